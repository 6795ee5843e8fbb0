#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/IValueProperty.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <string>
#include <utility>
#include <vector>

namespace tovansamples {

// Reads the options whose values are free text (a host name, an address, a port's path), which
// the devkit's OptionReader has no binding for, and hands every other option on to an
// OptionReader. Same rules and identifiers as OptionReader: a record not made by a devkit
// converter is "<area>:unreadableOption". Runs on the caller's thread; records are borrowed.
class TextOptions {
public:
    explicit TextOptions(std::string area) : area(std::move(area)) {}

    TextOptions& text(const char* name, std::string& target) {
        bindings.emplace_back(name, &target);
        return *this;
    }

    // Reads the text options into their targets and the rest through others.
    void read(const tovanplugin::device::PropertyList& options,
              const tovandevkit::OptionReader& others) const {
        tovanplugin::device::PropertyList rest;
        for (const tovanplugin::IPropertyInfo* const record : options) {
            const std::string name = record->getName();
            const tovandevkit::IValueProperty* const value = tovandevkit::asValueProperty(record);
            if (value == nullptr) {
                const std::string identifier = area + ":unreadableOption";
                const std::string message =
                    "The option '" + name + "' was not made by a converter of this devkit version.";
                throw bravok::BkException(identifier.c_str(), message.c_str());
            }
            std::string* const target = targetOf(name);
            if (target != nullptr) {
                *target = value->getText();
            } else {
                rest.push_back(
                    new tovandevkit::PropertyRecord(name, value->getText(), value->getValueType()));
            }
        }
        others.read(rest);
    }

private:
    std::string* targetOf(const std::string& name) const {
        for (const auto& binding : bindings) {
            if (binding.first == name) {
                return binding.second;
            }
        }
        return nullptr;
    }

    std::string area;
    std::vector<std::pair<std::string, std::string*>> bindings;
};

} // namespace tovansamples
