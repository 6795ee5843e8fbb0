#pragma once

#include "BenchExport.hpp"

#include <tovanplugin/tovanplugin.hpp>

namespace tovanbench {

// The converter of the bench module, which does nothing: the client's datum is a pointer to the
// buffer itself, both ways. Properties and custom events convert to nothing.
class TOVAN_BENCH_API BenchConverter final : public tovanplugin::IConverter {
public:
    void* convertDataToClient(const tovanplugin::IDataBuffer* buffer) override;
    unsigned int getCountDimensionToClient() const override { return 1; }
    tovanplugin::IDataBuffer* convertDataFromClient(const void* data) override;
    unsigned int getCountDimensionFromClient() const override { return 1; }
    void* convertPropertyToClient(const tovanplugin::IPropertyInfo*) override { return nullptr; }
    tovanplugin::IPropertyInfo* convertPropertyFromClient(const char*, const void*) override {
        return nullptr;
    }
    void* convertCustomEvent(const tovanplugin::ICustomInfo*) override { return nullptr; }
    void term() override { delete this; }
};

} // namespace tovanbench
