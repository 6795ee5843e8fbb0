#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/IValueProperty.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <functional>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tovandevkit {

// The shortest text, of 15 to 17 significant digits, that parseReal reads back as value, written
// without the locale: how the devkit shows a number to a person (OptionReader's messages) and to
// a host (a device's description), so that the range shown is the range checked.
inline std::string realText(double value) {
    std::string text;
    for (int digits = 15; digits <= 17; ++digits) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(digits);
        out << value;
        text = out.str();
        double back = 0.0;
        if (parseReal(text.c_str(), back) && back == value) {
            break;
        }
    }
    return text;
}

// Reads a device's options (the list given to init or open) into variables of the device: each
// accepted name is bound to a variable and a range or a set of words. An option whose name is not
// bound, or whose value does not parse, is an error and never ignored: read() throws
// bravok::BkException with the identifier "<area>:unknownOption", "<area>:badOptionValue" or
// "<area>:unreadableOption" (a record that no devkit converter of this contract version or a
// later one made: any other converter's record is asked, never read, see contract.hpp) and one
// sentence that names the option. Bind variables of a copy of the device's settings and keep the
// copy only when read() returns, so a failed option changes nothing. Runs on the caller's thread;
// the option records are only borrowed during read(). A device that also describes its options
// declares them in an OptionTable (OptionTable.hpp), which reads them through this reader.
class OptionReader {
public:
    // area: the first two fields of the identifiers, e.g. "tovan:signal".
    explicit OptionReader(std::string area) : area(std::move(area)) {}

    OptionReader& real(const char* name, double& target, double min, double max) {
        const std::string expected = "a number from " + realText(min) + " to " + realText(max);
        return bind(name, expected, [&target, min, max](const char* text) {
            double value = 0.0;
            if (!parseReal(text, value) || value < min || value > max) {
                return false;
            }
            target = value;
            return true;
        });
    }

    OptionReader& whole(const char* name, unsigned long long& target, unsigned long long min,
                        unsigned long long max) {
        const std::string expected =
            "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        return bind(name, expected, [&target, min, max](const char* text) {
            unsigned long long value = 0;
            if (!parseUnsigned(text, max, value) || value < min) {
                return false;
            }
            target = value;
            return true;
        });
    }

    OptionReader& word(const char* name, std::string& target, std::vector<std::string> words) {
        std::string expected = "one of";
        for (std::size_t i = 0; i < words.size(); ++i) {
            expected += (i == 0 ? " " : ", ") + words[i];
        }
        return bind(name, expected, [&target, words](const char* text) {
            for (const std::string& word : words) {
                if (word == text) {
                    target = word;
                    return true;
                }
            }
            return false;
        });
    }

    // Any text, e.g. a file path or a host name; the device judges what it names.
    OptionReader& text(const char* name, std::string& target) {
        return bind(name, "a text", [&target](const char* text) {
            target = text;
            return true;
        });
    }

    // true or false; yes, no, 1 and 0 as well.
    OptionReader& flag(const char* name, bool& target) {
        return bind(name, "true or false", [&target](const char* text) {
            const std::string value = text;
            if (value == "true" || value == "yes" || value == "1") {
                target = true;
            } else if (value == "false" || value == "no" || value == "0") {
                target = false;
            } else {
                return false;
            }
            return true;
        });
    }

    // Any number of options named prefix and a key (e.g. "Setting." and "Setting.agc"), each a
    // text kept in target under its key, which must not be empty.
    OptionReader& keyed(const char* prefix, std::map<std::string, std::string>& target) {
        keyedBindings.push_back(KeyedBinding{prefix, &target});
        return *this;
    }

    void read(const tovanplugin::device::PropertyList& options) const {
        for (const tovanplugin::IPropertyInfo* const record : options) {
            readOne(*record);
        }
    }

private:
    struct Binding {
        std::string name;
        std::string expected;
        std::function<bool(const char*)> parse;
    };

    struct KeyedBinding {
        std::string prefix;
        std::map<std::string, std::string>* target;
    };

    OptionReader& bind(const char* name, std::string expected,
                       std::function<bool(const char*)> parse) {
        bindings.push_back(Binding{name, std::move(expected), std::move(parse)});
        return *this;
    }

    void readOne(const tovanplugin::IPropertyInfo& record) const {
        const std::string name = record.getName();
        const IValueProperty* const value = asValueProperty(&record);
        if (value == nullptr) {
            fail("unreadableOption",
                 "The option '" + name + "' was not made by a converter of this devkit version.");
        }
        for (const Binding& binding : bindings) {
            if (binding.name != name) {
                continue;
            }
            if (!binding.parse(value->getText())) {
                fail("badOptionValue", "The value '" + std::string(value->getText()) +
                                           "' of the option '" + name + "' is not " +
                                           binding.expected + ".");
            }
            return;
        }
        for (const KeyedBinding& binding : keyedBindings) {
            if (name.size() > binding.prefix.size() &&
                name.compare(0, binding.prefix.size(), binding.prefix) == 0) {
                (*binding.target)[name.substr(binding.prefix.size())] = value->getText();
                return;
            }
        }
        fail("unknownOption", "The option '" + name +
                                  "' is not known to this device, which knows " + knownNames() +
                                  ".");
    }

    std::string knownNames() const {
        std::vector<std::string> known;
        for (const Binding& binding : bindings) {
            known.push_back(binding.name);
        }
        for (const KeyedBinding& binding : keyedBindings) {
            known.push_back(binding.prefix + "<key>");
        }
        if (known.empty()) {
            return "no options";
        }
        std::string names;
        for (std::size_t i = 0; i < known.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == known.size() ? " and " : ", ") + known[i];
        }
        return names;
    }

    [[noreturn]] void fail(const char* condition, const std::string& message) const {
        const std::string identifier = area + ":" + condition;
        throw bravok::BkException(identifier.c_str(), message.c_str());
    }

    std::string area;
    std::vector<Binding> bindings;
    std::vector<KeyedBinding> keyedBindings;
};

} // namespace tovandevkit
