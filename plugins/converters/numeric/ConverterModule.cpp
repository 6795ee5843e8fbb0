// The converter module's factory, and how a client reads what a buffer said about its samples.
#include "NumericConverter.hpp"

#include <new>
#include <type_traits>

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter** converter) {
    // The nothrow form keeps bad_alloc from crossing the C interface; a failed allocation returns
    // false and leaves *converter as it was.
    tovansamples::NumericConverter* const made =
        new (std::nothrow) tovansamples::NumericConverter();
    if (made == nullptr) {
        return false;
    }
    *converter = made;
    return true;
}

extern "C" TOVANPLUGIN_EXPORT bool
describeConvertedSamples(const void* samples, tovandevkit::SampleDescription* description) {
    // The null test comes first because the pointer is dereferenced into a reference for
    // describeConverted.
    return description != nullptr &&
           tovansamples::NumericConverter::describeConverted(samples, *description);
}
// A client casts the looked-up symbol to this type, so a changed signature must fail here at build
// time.
static_assert(std::is_same<decltype(&describeConvertedSamples),
                           tovansamples::DescribeConvertedSamplesFcn>::value,
              "the export is what NumericConverter.hpp says");
