#pragma once

#include <tovanplugin/ICustomInfo.hpp>

#include <string>
#include <utility>

namespace tovandevkit {

// A custom event. By the devkit contract getData() of a devkit custom record points to
// NUL-terminated text whose meaning the type names ("tovan.signal.done"); it holds no pointer, so
// any module may read it. Made with new by the device, which gives it up in sendCustomEvent; the
// client's handler ends it with release(), which deletes it in the device's module.
class CustomRecord final : public tovanplugin::ICustomInfo {
public:
    CustomRecord(std::string type, std::string text)
        : type(std::move(type)), text(std::move(text)) {}

    const char* getType() const override { return type.c_str(); }
    const void* getData() const override { return text.c_str(); }
    void release() override { delete this; }

private:
    ~CustomRecord() override = default; // ended by release() only

    std::string type;
    std::string text;
};

} // namespace tovandevkit
