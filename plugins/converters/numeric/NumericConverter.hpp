#pragma once

#include <tovandevkit/tovandevkit.hpp>

#include <cstddef>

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
// What a buffer from the device says about its samples (tovandevkit::SampleDescription: time of
// the first sample, rate, channels, gap, end and overflow) does not fit in a vector of doubles,
// and clients rely on that vector. So the converter keeps the description of each datum it made
// from a buffer, and the client asks for it by the datum, through a function that the module
// exports beside createConverter:
//
//   extern "C" bool describeConvertedSamples(const void* samples,
//                                            tovandevkit::SampleDescription* description);
//
// samples is a datum that convertDataToClient returned on the calling thread (the library
// converts inside InputStream::read, on the client's thread, so ask on the thread that read);
// true fills *description. Each thread keeps the descriptions of its last KEPT_DESCRIPTIONS
// conversions only, so ask right after the read that returned the datum and before deleting it
// (an address is known only while its datum lives). False for a pointer that the converter did
// not hand out on this thread. The description of a buffer that says nothing (a devkit buffer of
// version 2) is the defaults: time unknown, one channel, no flags. A client that never asks
// pays one copy of the description per buffer, and each reading thread a fixed table.
//
// One count is one sample in both directions. Buffers and records are read through the devkit
// contract, so the converter pairs with any device built on the devkit; a buffer, property record
// or custom event of any other device is refused with bravok::BkException
// "tovan:numeric:unreadableBuffer", "tovan:numeric:unreadableProperty" or
// "tovan:numeric:unreadableCustomEvent" (a null one converts to null). It keeps no state shared
// between threads (the descriptions are each thread's own), so every operation may run on any
// thread, also on several at once (an event handler on a device thread may convert property
// records while the client's thread converts data).

// The type of the exported describeConvertedSamples, and its name.
using DescribeConvertedSamplesFcn = bool (*)(const void* samples,
                                             tovandevkit::SampleDescription* description);
constexpr const char* DESCRIBE_CONVERTED_SAMPLES_FCN = "describeConvertedSamples";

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

    // How many descriptions each thread keeps (see above).
    static constexpr std::size_t KEPT_DESCRIPTIONS = 1024;
    // What describeConvertedSamples() answers (see above).
    static bool describeConverted(const void* samples, tovandevkit::SampleDescription& description);

private:
    ~NumericConverter() override = default; // ended by term() only
};

} // namespace tovansamples
