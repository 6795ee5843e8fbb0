#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/contract.hpp>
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

    // The marked operation (contract.hpp): answers a reader's question, and gives the type.
    const char* getType() const override {
        const MarkAnswer answer(static_cast<const tovanplugin::ICustomInfo*>(this));
        return type.c_str();
    }
    const void* getData() const override { return text.c_str(); }
    void release() override { delete this; }

private:
    ~CustomRecord() override = default; // ended by release() only

    std::string type;
    std::string text;
};

// The text of a custom event when a devkit module of a readable contract version (contract.hpp)
// made it; null when info is null or any other custom event, whose data may be anything.
inline const char* customText(const tovanplugin::ICustomInfo* info) {
    if (info == nullptr ||
        !isReadableVersion(askMark(info, [info] { static_cast<void>(info->getType()); }))) {
        return nullptr;
    }
    return static_cast<const char*>(info->getData());
}

// The text of a custom event, or bravok::BkException "<area>:unreadableCustomEvent" naming its
// type when it is no devkit custom event that this version can read.
inline const char* readCustomText(const tovanplugin::ICustomInfo& info, const std::string& area) {
    const char* const text = customText(&info);
    if (text == nullptr) {
        const std::string identifier = area + ":unreadableCustomEvent";
        const std::string message = "The custom event '" + std::string(info.getType()) +
                                    "' was not made by a module of this devkit version.";
        throw bravok::BkException(identifier.c_str(), message.c_str());
    }
    return text;
}

} // namespace tovandevkit
