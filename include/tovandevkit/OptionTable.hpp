#pragma once

#include <tovandevkit/OptionReader.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tovandevkit {

// The smallest and the largest value that a real or whole option accepts, both included.
template <typename T>
struct OptionRange {
    T min;
    T max;
};

// One option as a device's description shows it (DeviceDescription.hpp), every part as text:
// min and max are numbers in the text of OptionReader's messages, empty where they do not apply.
struct DescribedOption {
    std::string name;
    std::string type; // real, whole, word, text or flag (a keyed option is a text)
    std::string min;
    std::string max;
    std::vector<std::string> choices; // word only
    std::string defaultText;          // as an option would give it
    std::string help;
};

// A device's options, each declared once: its name, type, range or choices, default and one
// line of help, bound to a member of the device's settings. The device reads its options through
// the table (read) and starts from its defaults (defaults), and its description is made from the
// same table (DeviceDescriber.hpp): a device cannot read an option that it does not describe,
// nor describe one that it does not read, nor check another range or start from another default
// than the ones it shows. Options are read and described in the order of their declaration.
//
// Build the table once, in a function-local static (C++ makes its initialisation thread-safe),
// and share it between the device and its description:
//
//   const tovandevkit::OptionTable<Settings>& Settings::options() {
//       static const auto table = tovandevkit::OptionTable<Settings>("tovan:skeleton")
//           .real("Value", &Settings::value, {-1.0e9, 1.0e9}, 0.0, "the value of every sample");
//       return table;
//   }
//
// A declaration that contradicts itself (a default outside the range or the choices, a range
// upside down, a name given twice, a help of more than one line) is the device author's mistake
// and throws std::invalid_argument when the table is built. After that the table is only read,
// so any thread may use it.
template <typename Settings>
class OptionTable {
public:
    // area: the first two fields of OptionReader's identifiers, e.g. "tovan:signal".
    explicit OptionTable(std::string area) : area(std::move(area)) {}

    OptionTable& real(const char* name, double Settings::*member, OptionRange<double> range,
                      double defaultValue, const char* help) {
        require(std::isfinite(range.min) && std::isfinite(range.max) && range.min <= range.max,
                name, "a range of finite numbers, the smallest first");
        require(range.min <= defaultValue && defaultValue <= range.max, name,
                "a default inside its range");
        return add(
            {name,
             "real",
             realText(range.min),
             realText(range.max),
             {},
             realText(defaultValue),
             help},
            [=, key = std::string(name)](OptionReader& reader, Settings& settings) {
                reader.real(key.c_str(), settings.*member, range.min, range.max);
            },
            [=](Settings& settings) { settings.*member = defaultValue; });
    }

    OptionTable& whole(const char* name, unsigned long long Settings::*member,
                       OptionRange<unsigned long long> range, unsigned long long defaultValue,
                       const char* help) {
        require(range.min <= range.max, name, "a range with the smallest first");
        require(range.min <= defaultValue && defaultValue <= range.max, name,
                "a default inside its range");
        return add(
            {name,
             "whole",
             std::to_string(range.min),
             std::to_string(range.max),
             {},
             std::to_string(defaultValue),
             help},
            [=, key = std::string(name)](OptionReader& reader, Settings& settings) {
                reader.whole(key.c_str(), settings.*member, range.min, range.max);
            },
            [=](Settings& settings) { settings.*member = defaultValue; });
    }

    OptionTable& word(const char* name, std::string Settings::*member,
                      std::vector<std::string> choices, const std::string& defaultValue,
                      const char* help) {
        require(std::find(choices.begin(), choices.end(), defaultValue) != choices.end(), name,
                "a default among its choices");
        return add(
            {name, "word", "", "", choices, defaultValue, help},
            [=, key = std::string(name)](OptionReader& reader, Settings& settings) {
                reader.word(key.c_str(), settings.*member, choices);
            },
            [=](Settings& settings) { settings.*member = defaultValue; });
    }

    // Any text, e.g. a file path or a host name; the device judges what it names.
    OptionTable& text(const char* name, std::string Settings::*member,
                      const std::string& defaultValue, const char* help) {
        return add(
            {name, "text", "", "", {}, defaultValue, help},
            [=, key = std::string(name)](OptionReader& reader, Settings& settings) {
                reader.text(key.c_str(), settings.*member);
            },
            [=](Settings& settings) { settings.*member = defaultValue; });
    }

    // true or false (OptionReader also takes yes, no, 1 and 0).
    OptionTable& flag(const char* name, bool Settings::*member, bool defaultValue,
                      const char* help) {
        return add(
            {name, "flag", "", "", {}, defaultValue ? "true" : "false", help},
            [=, key = std::string(name)](OptionReader& reader, Settings& settings) {
                reader.flag(key.c_str(), settings.*member);
            },
            [=](Settings& settings) { settings.*member = defaultValue; });
    }

    // Options named prefix and a key of the client's (e.g. "Setting.agc" for "Setting."), any
    // number of them, each a text kept in member under its key; empty by default. Described once,
    // as a text named "<prefix><key>".
    OptionTable& keyed(const char* prefix, std::map<std::string, std::string> Settings::*member,
                       const char* help) {
        require(*prefix != '\0', "", "a prefix");
        return add(
            {std::string(prefix) + "<key>", "text", "", "", {}, "", help},
            [=, key = std::string(prefix)](OptionReader& reader, Settings& settings) {
                reader.keyed(key.c_str(), settings.*member);
            },
            [=](Settings& settings) { (settings.*member).clear(); });
    }

    // Value-initialised settings with every option at its default.
    Settings defaults() const {
        Settings settings{};
        for (const Row& row : rows) {
            row.applyDefault(settings);
        }
        return settings;
    }

    // current changed by the options (the list given to init or open), or the exception of
    // OptionReader: the options are read into a copy, so a failed option changes nothing.
    Settings read(const Settings& current, const tovanplugin::device::PropertyList& options) const {
        Settings changed = current;
        OptionReader reader(area);
        for (const Row& row : rows) {
            row.bind(reader, changed);
        }
        reader.read(options);
        return changed;
    }

    // What the description shows, in the order of declaration.
    std::vector<DescribedOption> describedOptions() const {
        std::vector<DescribedOption> described;
        for (const Row& row : rows) {
            described.push_back(row.described);
        }
        return described;
    }

private:
    struct Row {
        DescribedOption described;
        std::function<void(OptionReader&, Settings&)> bind;
        std::function<void(Settings&)> applyDefault;
    };

    OptionTable& add(DescribedOption described, std::function<void(OptionReader&, Settings&)> bind,
                     std::function<void(Settings&)> applyDefault) {
        const std::string& name = described.name;
        require(!name.empty(), "", "a name");
        require(std::none_of(rows.begin(), rows.end(),
                             [&name](const Row& row) { return row.described.name == name; }),
                name.c_str(), "a name of its own");
        require(described.help.find_first_of("\r\n") == std::string::npos, name.c_str(),
                "a help of one line");
        rows.push_back(Row{std::move(described), std::move(bind), std::move(applyDefault)});
        return *this;
    }

    void require(bool holds, const char* name, const char* what) const {
        if (!holds) {
            throw std::invalid_argument("The option '" + std::string(name) + "' of " + area +
                                        " is declared without " + what + ".");
        }
    }

    std::string area;
    std::vector<Row> rows;
};

} // namespace tovandevkit
