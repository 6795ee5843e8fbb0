#pragma once

#include <tovandevkit/tovandevkit.hpp>

namespace tovansamples {

// The sample converter. Client data, and who frees it:
//
//   data from the device     new std::vector<double>*, one element per sample, whatever the
//                            buffer's element type. The client deletes it with delete.
//   data to the device       const std::vector<double>*, read during write() and left to the
//                            client. Each becomes a SampleBuffer<double> of as many samples.
//   option values            const char*, a NUL-terminated text read during init or open and
//                            left to the client; a null value makes no record (the channel then
//                            refuses the option).
//   property values          new char[], NUL-terminated, a copy of the record's text. The client
//   custom event data        deletes it with delete[].
//
// One count is one sample in both directions. Buffers and records are read through the devkit
// contract, so the converter pairs with any device built on the devkit; a buffer, property record
// or custom event of any other device is refused with bravok::BkException
// "tovan:numeric:unreadableBuffer", "tovan:numeric:unreadableProperty" or
// "tovan:numeric:unreadableCustomEvent" (a null one converts to null). It keeps no state, so
// every operation may run on any thread, also on several at once (an event handler on a device
// thread may convert property records while the client's thread converts data).
class NumericConverter : public tovanplugin::IConverter {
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
    ~NumericConverter() override = default; // ended by term() only
};

} // namespace tovansamples
