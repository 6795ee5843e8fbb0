#pragma once

#include <tovandevkit/IValueProperty.hpp>

#include <string>
#include <utility>

namespace tovandevkit {

// A named value, as an option record (made by a converter), a custom property or a property
// event (made by a device). Copies both texts. Made with new; release() deletes it in the module
// that made it.
class PropertyRecord final : public IValueProperty {
public:
    PropertyRecord(std::string name, std::string text, ValueType type = ValueType::TEXT)
        : name(std::move(name)), text(std::move(text)), type(type) {}

    const char* getPropertyName() const override { return name.c_str(); }
    void release() override { delete this; }
    ValueType getValueType() const override { return type; }
    const char* getText() const override { return text.c_str(); }

    static PropertyRecord* integer(std::string name, unsigned long long value) {
        return new PropertyRecord(std::move(name), std::to_string(value), ValueType::INTEGER);
    }

private:
    ~PropertyRecord() override = default; // ended by release() only

    std::string name;
    std::string text;
    ValueType type;
};

} // namespace tovandevkit
