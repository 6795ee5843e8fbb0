// Client data is an unsigned int count, made with new; the client deletes what it receives.
#include "ConsumerBuffer.hpp"

namespace {

// Carries a bare count across the plug-in boundary in both directions: a buffer of 10 samples
// becomes a heap unsigned int of 10, and a client's 25 becomes a ConsumerBuffer of 25.
class ConsumerConverter : public tovanplugin::IConverter {
public:
    void* convertDataToClient(const tovanplugin::IDataBuffer* buffer) override {
        return new unsigned int(buffer->getCount());
    }
    unsigned int getCountDimensionToClient() const override { return 1; }
    tovanplugin::IDataBuffer* convertDataFromClient(const void* data) override {
        // Copies the number, so the client keeps its datum; the new buffer lives until its
        // release.
        return new ConsumerBuffer(*static_cast<const unsigned int*>(data));
    }
    unsigned int getCountDimensionFromClient() const override { return 1; }
    void* convertPropertyToClient(const tovanplugin::IPropertyInfo*) override { return nullptr; }
    tovanplugin::IPropertyInfo* convertPropertyFromClient(const char*, const void*) override {
        return nullptr;
    }
    void* convertCustomEvent(const tovanplugin::ICustomInfo*) override { return nullptr; }
    // Deletes itself, so it must come from new.
    void term() override { delete this; }
};

} // namespace

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter** converter) {
    *converter = new ConsumerConverter();
    return true;
}
