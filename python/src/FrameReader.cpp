/*
 * Queues the blocks a stream delivers and hands them out as pieces of a requested number of
 * frames, sharing the blocks instead of copying samples. fill tops up the queue with at most one
 * read and tells whether its leading run is enough; take then cuts that run from the front. A run
 * ends where the sample shape changes or the stream ends, so one result never mixes shapes. The
 * queue is guarded by the mutex, and publish mirrors its size into an atomic after each change.
 */
#include "FrameReader.hpp"

#include <algorithm>
#include <limits>

namespace tovanpython {

// A block without frames matches any shape, so the relation does not carry over from neighbour to
// neighbour. Callers therefore compare with the last block that had frames, not simply with the
// previous one.
bool sameShape(const tovandevkit::FrameBlock& one, const tovandevkit::FrameBlock& other) {
    return one.frames == 0 || other.frames == 0 ||
           (one.elementType == other.elementType && one.complexSamples == other.complexSamples &&
            one.channels == other.channels);
}

// The mutex is held through the stream's read, so take, frontFrames and discard wait until it
// returns.
FrameReader::Filled FrameReader::fill(std::size_t frames) {
    const std::lock_guard<std::mutex> guard(mutex);
    bool stopped = false;
    const std::size_t have = leadingFrames(stopped);
    // A stopped run cannot grow by reading more, so it is complete even when it is shorter than
    // asked.
    if (stopped || have >= frames) {
        return Filled::COMPLETE;
    }
    // The stream counts values, not frames: with 100 frames wanted, 40 held and 2 values per
    // frame, it is asked for 120. A count of 0 is raised to 1, so that something is still
    // requested.
    const unsigned int perFrame = std::max(1u, lastShape.load(std::memory_order_relaxed));
    const std::size_t wanted =
        std::min<std::size_t>((frames - have) * perFrame, std::numeric_limits<unsigned int>::max());
    unsigned int countRead = 0;
    try {
        stream.read(static_cast<unsigned int>(std::max<std::size_t>(wanted, 1)), data, countRead);
    } catch (...) {
        // What was converted before the failure is the client's, and kept for the next read.
        keep(data);
        publish();
        throw;
    }
    // Asked before keep, which empties data.
    const bool took = !data.empty();
    keep(data);
    publish();
    if (!took) {
        return Filled::NONE;
    }
    stopped = false;
    // The left side runs first and sets stopped, which the right side then reads. TOOK means that
    // blocks came but the run is still short.
    return leadingFrames(stopped) >= frames || stopped ? Filled::COMPLETE : Filled::TOOK;
}

// Every datum the stream handed out is owned at once, so that none is lost when a later step
// throws: the ones not yet held are released there.
void FrameReader::keep(std::vector<void*>& taken) {
    for (std::size_t index = 0; index < taken.size(); ++index) {
        auto* const block = static_cast<tovandevkit::FrameBlock*>(taken[index]);
        // Nulled so that the cleanup below cannot release a block the shared pointer already owns.
        taken[index] = nullptr;
        if (block == nullptr) {
            continue;
        }
        try {
            // The shared pointer releases the block if it cannot be made, the entry if the
            // queue cannot take it.
            held.push_back(Held{SharedBlock(block, tovandevkit::FrameBlockDeleter()), 0});
        } catch (...) {
            for (void* const rest : taken) {
                tovandevkit::FrameBlockDeleter()(static_cast<tovandevkit::FrameBlock*>(rest));
            }
            taken.clear();
            publish();
            throw;
        }
        // A block without frames, such as a bare end of stream, leaves the last known shape in
        // place.
        if (block->frames != 0) {
            lastShape.store(block->valuesPerFrame(), std::memory_order_release);
            lastSeen.elementType = block->elementType;
            lastSeen.complexSamples = block->complexSamples;
            lastSeen.channels = block->channels;
        }
    }
    taken.clear();
}

// Counts the frames one take could return. With 200 left of a 2-channel block, then 50 more of the
// same shape, then a 4-channel block, it gives 250 and sets stopped. It never sets stopped to
// false, so callers do that first.
std::size_t FrameReader::leadingFrames(bool& stopped) const {
    std::size_t frames = 0;
    const tovandevkit::FrameBlock* shape = nullptr;
    for (const Held& entry : held) {
        if (shape != nullptr && !sameShape(*shape, *entry.block)) {
            stopped = true;
            return frames;
        }
        if (entry.block->frames != 0) {
            shape = entry.block.get();
        }
        frames += entry.block->frames - entry.from;
        if (entry.block->description.endOfStream) {
            stopped = true;
            return frames;
        }
    }
    return frames;
}

std::vector<FramePiece> FrameReader::take(std::size_t frames, tovandevkit::FrameBlock& lastShape) {
    const std::lock_guard<std::mutex> guard(mutex);
    // The parameter hides the member of the same name: the caller gets the last shape seen, even
    // when no piece is returned.
    lastShape = lastSeen;
    std::vector<FramePiece> pieces;
    const tovandevkit::FrameBlock* shape = nullptr;
    std::size_t taken = 0;
    while (!held.empty()) {
        Held& entry = held.front();
        const tovandevkit::FrameBlock& block = *entry.block;
        const bool empty = block.frames == 0;
        // Blocks without frames are still taken once the count is reached, so their descriptions
        // travel with this result; the next block with frames waits.
        if ((taken >= frames && !empty) || (shape != nullptr && !sameShape(*shape, block))) {
            break;
        }
        const auto used = static_cast<unsigned int>(
            std::min<std::size_t>(frames - taken, block.frames - entry.from));
        pieces.push_back(FramePiece{entry.block, entry.from, used});
        taken += used;
        if (!empty) {
            shape = &block;
        }
        // A block larger than the need stays in front: 250 taken of 300 leaves from at 250 and 50
        // frames for the next call.
        entry.from += used;
        const bool ends = block.description.endOfStream;
        // The piece shares the block, so block and shape stay valid after the entry is removed;
        // entry itself does not.
        if (entry.from == block.frames) {
            held.pop_front();
        }
        if (ends && pieces.back().endsBlock()) {
            break;
        }
    }
    publish();
    return pieces;
}

// Gives what is left of the first block that has frames. 0 stands both for an empty queue and for
// an end of stream that comes first.
std::size_t FrameReader::frontFrames() const {
    const std::lock_guard<std::mutex> guard(mutex);
    for (const Held& entry : held) {
        if (entry.block->frames != 0) {
            return entry.block->frames - entry.from;
        }
        if (entry.block->description.endOfStream) {
            return 0;
        }
    }
    return 0;
}

void FrameReader::discard() {
    const std::lock_guard<std::mutex> guard(mutex);
    // Pieces already taken keep their blocks alive.
    held.clear();
    publish();
}

// Called with the mutex held. The sum is in values: 50 frames left at 2 values each add 100. The
// cast widens the product before it could overflow an unsigned int.
void FrameReader::publish() {
    std::size_t values = 0;
    for (const Held& entry : held) {
        values += static_cast<std::size_t>(entry.block->frames - entry.from) *
                  entry.block->valuesPerFrame();
    }
    heldCount.store(values, std::memory_order_release);
}

} // namespace tovanpython
