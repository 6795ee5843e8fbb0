#pragma once

#include <tovandevkit/contract.hpp>
#include <tovanplugin/IConverter.hpp>

#include <string>

namespace tovanserve {

// The converter of tovan-serve's channels: the server passes buffers and records to the network
// as they are, so its client data is the wire's own bytes. Client data, and who frees it:
//
//   data from the device     new tovanremote::WirePayload: the frames of a DATA message for the
//                            buffer (tovanremote::payloadOf), its head (sequence number 0, for
//                            the server to set) and its samples, copied, or shared without a
//                            copy when the buffer is one this converter made over received
//                            samples (a device that passes its output on as input). The server
//                            deletes it once its frames are sent.
//   data to the device       const tovanremote::WirePayload*: a received head and samples frame,
//                            which become a devkit buffer of the same element type, samples and
//                            description; the buffer shares the samples frame's bytes (ZeroMQ
//                            counts their references) instead of copying them, and the frames are
//                            left as they were. A payload that does not decode converts to null
//                            (the write is refused).
//   option values            const WireValue*, read during init or open.
//   property values          new WireValue, which the server deletes.
//   custom event data        new std::string, the event's text, which the server deletes.
//
// A buffer, record or custom event that no devkit module made is refused with bravok::BkException
// "tovan:wire:unreadable...". It keeps no state, so every operation may run on any thread at once.
struct WireValue {
    tovandevkit::ValueType type = tovandevkit::ValueType::TEXT;
    std::string text;
};

class WireConverter : public tovanplugin::IConverter {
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
    ~WireConverter() override = default; // ended by term() only
};

} // namespace tovanserve
