#pragma once

#include <tovancore/InputStream.hpp>
#include <tovandevkit/FrameBlock.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tovanpython {

// A block the frames converter handed out, shared by every array that views its samples: its
// release() runs when the last share goes, on whichever thread drops it.
using SharedBlock = std::shared_ptr<tovandevkit::FrameBlock>;

// A run of frames of one block: frames firstFrame to firstFrame + frames - 1.
struct FramePiece {
    SharedBlock block;
    unsigned int firstFrame = 0;
    unsigned int frames = 0;
    // Whether the piece begins the block: the block's gap and overflow belong to it.
    bool beginsBlock() const { return firstFrame == 0; }
    // Whether the piece ends the block: the block's end of stream belongs to it.
    bool endsBlock() const { return firstFrame + frames == block->frames; }
};

// Reads frames from an input stream on the frames converter's contract (one FrameBlock* per
// buffer). The stream hands out whole buffers; the reader holds them and gives out runs of
// frames of one shape (element type, complex flag, channels): a read stops where the shape
// changes, and what it leaves of a block is held for the next. Knows nothing of Python. Reads are
// serialised by a mutex of the reader's own; heldValues() may be asked by any thread at any time
// (the waits do, while another thread reads).
class FrameReader {
public:
    explicit FrameReader(tovancore::InputStream& stream) : stream(stream) {}

    // What fill found: the read is complete (frames frames are held, or the held blocks end the
    // stream or change shape before them), or it took buffers and is not yet, or the stream had
    // none.
    enum class Filled { COMPLETE, TOOK, NONE };
    // Unless the read of frames frames is complete, takes buffers from the stream (without
    // waiting), as many as make up frames frames of the leading shape.
    Filled fill(std::size_t frames);
    // Up to frames frames of the leading shape from the held blocks, in order; blocks of no
    // frame that lie between them come along for their gap and end. lastShape becomes the shape
    // (element type, complex flag, channels) of the last block with frames seen, a float64
    // channel before the first; its samples are not to be read.
    std::vector<FramePiece> take(std::size_t frames, tovandevkit::FrameBlock& lastShape);
    // Releases every block held.
    void discard();
    // Values held (every channel's, a complex channel counting two), as the stream counts.
    std::size_t heldValues() const { return heldCount.load(std::memory_order_acquire); }
    // Values per frame of the last block seen, 0 before the first.
    unsigned int lastValuesPerFrame() const { return lastShape.load(std::memory_order_acquire); }
    // The frames left of the first held block that has frames, 0 when none is held.
    std::size_t frontFrames() const;

private:
    struct Held {
        SharedBlock block;
        unsigned int from = 0; // frames before it are taken
    };
    // Frames of the leading shape held, and whether they stop at a change or an end.
    std::size_t leadingFrames(bool& stopped) const; // under mutex
    void publish();                                 // under mutex
    void keep(std::vector<void*>& taken);           // under mutex

    tovancore::InputStream& stream;
    mutable std::mutex mutex;
    std::deque<Held> held;            // guarded by mutex
    tovandevkit::FrameBlock lastSeen; // guarded by mutex; its shape only
    std::vector<void*> data;          // guarded by mutex: what a read hands out, kept for its room
    std::atomic<std::size_t> heldCount{0};
    std::atomic<unsigned int> lastShape{0};
};

// Whether two blocks' frames can lie in one array: the same element type, complex flag and
// channels. A block of no frame matches any.
bool sameShape(const tovandevkit::FrameBlock& one, const tovandevkit::FrameBlock& other);

} // namespace tovanpython
