#pragma once

#include <tovandevkit/FrameBlock.hpp>
#include <tovandevkit/tovandevkit.hpp>

namespace tovansamples {

// The frames converter: typed, multichannel frames with their time, both ways. Client data, and
// who frees it:
//
//   data from the device     tovandevkit::FrameBlock*, one per buffer: the device's own samples
//                            in its own element type, held without a copy whenever the buffer
//                            shares them, with the buffer's description. The client ends it
//                            with release() before the channel and this converter are gone.
//   data to the device       const tovandevkit::FrameBlock*, read during write() and left to
//                            the client. Each becomes one devkit buffer of the block's
//                            deviceElementType, floats scaled to the full scale of integer
//                            types (+-1.0 is full scale, as libsndfile converts).
//   option values            const char*, as the numeric converter takes them: a
//                            NUL-terminated text read during init or open and left to the
//                            client; a null value makes no record.
//   property values          new char[], NUL-terminated, a copy of the record's text. The client
//   custom event data        deletes it with delete[].
//
// tovandevkit/FrameBlock.hpp is the whole contract of a block: its layout, when its samples are
// the device's, and every rule of the value conversions. One count is one value (a complex
// sample counts two) in both directions. A buffer, property record or custom event of a device
// that follows no devkit is refused with bravok::BkException "tovan:frames:unreadableBuffer",
// "tovan:frames:unreadableProperty" or "tovan:frames:unreadableCustomEvent"; a buffer of an
// element type this devkit does not know converts to null; a block it cannot write throws
// "tovan:frames:badBlock". It keeps no state, so every operation may run on any thread, several
// at once.
class FramesConverter : public tovanplugin::IConverter {
public:
    void* convertDataToClient(const tovanplugin::IDataBuffer* buffer) override;
    unsigned int getCountDimensionToClient() const override;
    tovanplugin::IDataBuffer* convertDataFromClient(const void* data) override;
    unsigned int getCountDimensionFromClient() const override;
    void* convertPropertyToClient(const tovanplugin::IPropertyInfo* property) override;
    tovanplugin::IPropertyInfo* convertPropertyFromClient(const char* name,
                                                          const void* value) override;
    void* convertCustomEvent(const tovanplugin::ICustomInfo* info) override;
    void term() override;

private:
    ~FramesConverter() override = default; // ended by term() only
};

} // namespace tovansamples
