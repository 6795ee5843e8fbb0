#pragma once

#include <tovanplugin/IMessageInfo.hpp>

#include <string>
#include <utility>

namespace tovandevkit {

// A message event: a type ("info", "warning", "error"), an identifier of the form
// "tovan:area:condition" and one sentence. Made with new by the device, which gives it up in
// sendMessageEvent; the client's handler ends it with release(), which deletes it in the device's
// module.
class MessageRecord final : public tovanplugin::IMessageInfo {
public:
    MessageRecord(std::string type, std::string identifier, std::string text)
        : type(std::move(type)), identifier(std::move(identifier)), text(std::move(text)) {}

    const char* getType() const override { return type.c_str(); }
    const char* getIdentifier() const override { return identifier.c_str(); }
    const char* getText() const override { return text.c_str(); }
    void release() override { delete this; }

private:
    ~MessageRecord() override = default; // ended by release() only

    std::string type;
    std::string identifier;
    std::string text;
};

} // namespace tovandevkit
