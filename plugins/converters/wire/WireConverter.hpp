#pragma once

#include <tovandevkit/contract.hpp>
#include <tovanplugin/IConverter.hpp>

#include <string>

namespace tovanserve {

// The converter of tovan-serve's channels: the server passes buffers and records to the network
// as they are, so its client data is the wire's own bytes. Client data, and who frees it:
//
//   data from the device     new zmq::message_t: a frame holding the buffer's sample payload
//                            (tovanremote::payloadFrame), samples and description. The server
//                            deletes it once its bytes are sent.
//   data to the device       const zmq::message_t*: a received sample payload frame, which
//                            becomes a devkit buffer of the same element type, samples and
//                            description; the buffer shares the frame's bytes (ZeroMQ counts
//                            their references) instead of copying them, and the frame is left as
//                            it was. A payload that does not decode converts to null (the write
//                            is refused).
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
