#pragma once

#include <tovandevkit/SampleDescription.hpp>
#include <tovandevkit/contract.hpp>

#include <cstddef>

namespace tovandevkit {

// A converter whose client data are FrameBlocks of this layout exports a function of this name
// and type (extern "C") that returns FRAME_BLOCK_LAYOUT. A host that is handed any converter
// looks for it to learn what a datum is, rather than going by the module's file name: a renamed
// copy of a converter stays what it is. The layout number changes with the block's members.
constexpr int FRAME_BLOCK_LAYOUT = 1;
constexpr const char* FRAME_BLOCK_LAYOUT_EXPORT = "frameBlockLayout";
using FrameBlockLayoutFcn = int (*)();

// Frames of interleaved samples with what the device said about them: the client datum of a
// frames converter (the sample tovan_frames_converter), both ways.
//
// Reading. InputStream::read hands out one FrameBlock* per buffer, made by the converter; the
// client owns it and ends it with release(), exactly once, on any thread. samples points to
// frames * valuesPerFrame() values of elementType, the device's own element type, interleaved:
// frame f, channel c is value f * valuesPerFrame() + c (a complex channel c is the pair at
// 2 * c, in-phase first). They are valid, and do not change, until release(). They are the
// device's own samples, not a copy, whenever the device's buffer can share them (a devkit buffer
// of contract version 4 or later: every tovandevkit::SampleBuffer<T>); the block then holds that
// buffer and release() gives it back. Any other buffer (an older devkit's, or one that wraps
// another's) is copied once, into the block. description is the buffer's (describeSamples()):
// the time of the first sample and its clock, the rate, the gap before it with its origin and
// lost count, overflow and end of stream; its channelCount counts each complex channel twice, as
// a reader of version 3 does. Release every block before the channel that read it and the
// converter that made it are destroyed: release() runs code of both modules.
//
// Writing. The client makes a FrameBlock of its own (the constructor below), hands its address
// to OutputStream::write and keeps it: the converter reads it during the call only and never
// releases it. It makes one device buffer of frames * valuesPerFrame() values of
// deviceElementType, carrying description with the block's channel count (each complex channel
// twice) and complex flag. Values change type as libsndfile converts them:
//
//   float to float     the value, rounded to the nearest float when narrowed (infinite
//                      beyond the narrower type's range)
//   float to int16     value * 32767, rounded to the nearest integer, clipped to
//   float to int32     [-32768, 32767] or [-2147483648, 2147483647]; NaN becomes 0:
//                      +1.0 is full scale (and -1.0 its negative), beyond ±1.0 clips
//   int16 to float     value / 32768, int32 to float value / 2147483648: -1.0 to just below +1.0
//   int16 to int32     value * 65536
//   int32 to int16     value / 65536, rounded down (the low 16 bits dropped)
//
// A block the converter cannot take (no samples but frames, no channel, an element type this
// devkit does not know, more values than one buffer counts) is refused with
// bravok::BkException "tovan:frames:badBlock".
class FrameBlock {
public:
    FrameBlock() = default;
    // A block to write: frames frames of channels channels at samples (complex: each channel an
    // in-phase and a quadrature value), which stay the caller's. The device's buffer gets
    // the same element type unless deviceElementType is set.
    template <typename T>
    FrameBlock(const T* samples, unsigned int channels, unsigned int frames, bool complex = false)
        : elementType(ElementTypeOf<T>::value), complexSamples(complex), channels(channels),
          frames(frames), samples(samples), deviceElementType(ElementTypeOf<T>::value) {}
    // A copy is a view that holds nothing: its samples are valid while the block copied is.
    FrameBlock(const FrameBlock&) = default;
    FrameBlock& operator=(const FrameBlock&) = default;
    // A block that a converter handed out ends with release(), never by delete.
    virtual ~FrameBlock() = default;

    // The values at samples, interleaved (see above).
    ElementType elementType = ElementType::FLOAT64;
    // Each channel is a complex one: two values, in-phase then quadrature.
    bool complexSamples = false;
    // Channels per frame, complex ones counted once; at least 1.
    unsigned int channels = 1;
    unsigned int frames = 0;
    const void* samples = nullptr;
    // What the device said about the samples (reading), or what the device's buffer is to say
    // (writing; its channelCount is then taken from channels and complexSamples).
    SampleDescription description;
    // Writing: the element type of the device's buffer. Reading: elementType.
    ElementType deviceElementType = ElementType::FLOAT64;

    // Values per frame: channels, twice that for complex channels.
    unsigned int valuesPerFrame() const { return complexSamples ? 2 * channels : channels; }
    std::size_t valueCount() const { return static_cast<std::size_t>(frames) * valuesPerFrame(); }
    // The values as T, or null when they are of another element type.
    template <typename T>
    const T* samplesAs() const {
        return elementType == ElementTypeOf<T>::value ? static_cast<const T*>(samples) : nullptr;
    }

    // Ends a block that a converter handed out, and with it its hold on the device's buffer;
    // nothing for a block the client made itself. Any thread, exactly once.
    virtual void release() {}
};

// Ends a block held by a smart pointer (std::unique_ptr<FrameBlock, FrameBlockDeleter>).
struct FrameBlockDeleter {
    void operator()(FrameBlock* block) const noexcept {
        if (block != nullptr) {
            block->release();
        }
    }
};

} // namespace tovandevkit
