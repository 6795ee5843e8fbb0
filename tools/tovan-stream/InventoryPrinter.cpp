/*
 * Prints the module list and the profile of one device, either as a JSON document or as aligned
 * text. The JSON branch builds its document with the helpers below and returns before any text is
 * written. The text branch goes over the entries twice, first to measure the columns and then to
 * print them. rangeOf() serves both passes, so the measured width fits what is printed.
 * printPropertiesWithOptions() ends both forms of the text probe.
 */
#include "InventoryPrinter.hpp"

#include "JsonText.hpp"

#include <algorithm>
#include <iomanip>

namespace tovanstream {

namespace {

using nlohmann::json;

// Path and kind are present in every module object; name, description and failure appear only when
// they have text, so a reader must test for those keys.
json moduleJson(const ModuleEntry& entry) {
    json module{{"path", entry.path}, {"kind", entry.kind}};
    if (!entry.name.empty()) {
        module["name"] = entry.name;
    }
    if (!entry.description.empty()) {
        module["description"] = entry.description;
    }
    if (!entry.failure.empty()) {
        module["failure"] = entry.failure;
    }
    return module;
}

json optionJson(const OptionProfile& option) {
    json entry{{"name", option.name}, {"type", option.type}};
    // The limits are held as JSON text, and parsing them makes "0.5" the number 0.5 rather than a
    // string. Text that is not valid JSON would throw nlohmann's parse_error from here.
    if (!option.min.empty()) {
        entry["min"] = json::parse(option.min);
    }
    if (!option.max.empty()) {
        entry["max"] = json::parse(option.max);
    }
    if (!option.choices.empty()) {
        entry["choices"] = option.choices;
    }
    entry["default"] = option.defaultValue;
    entry["help"] = option.help;
    return entry;
}

json profileJson(const DeviceProfile& profile) {
    json options = json::array();
    for (const OptionProfile& option : profile.options) {
        options.push_back(optionJson(option));
    }
    json document{{"device", profile.path},
                  {"source", profile.described ? "describeDevice" : "probed"},
                  {"input", profile.input},
                  {"output", profile.output}};
    // The two shapes exclude each other, and "source" tells a reader which one to expect:
    // description and options, or the properties found by probing.
    if (profile.described) {
        document["description"] = profile.description;
        document["options"] = options;
    } else {
        document["properties"] = profile.properties;
    }
    // Both keys depend on the options given, so an empty propertiesWithOptions means that init
    // reported nothing, while a missing one means that no options were tried.
    if (!profile.optionsGiven.empty()) {
        document["optionsGiven"] = profile.optionsGiven;
        document["propertiesWithOptions"] = profile.propertiesWithOptions;
    }
    return document;
}

} // namespace

void InventoryPrinter::printList(const std::vector<std::string>& folders,
                                 const std::vector<ModuleEntry>& modules, bool json,
                                 std::ostream& out) {
    if (json) {
        // The parameter `json` hides the alias of that name in this function, so the type is
        // spelled out.
        nlohmann::json list = nlohmann::json::array();
        for (const ModuleEntry& entry : modules) {
            list.push_back(moduleJson(entry));
        }
        JsonText::write({{"folders", folders}, {"modules", list}}, out);
        return;
    }
    out << "plug-in folders, searched in this order:\n";
    for (const std::string& folder : folders) {
        out << "  " << folder << "\n";
    }
    out << modules.size() << (modules.size() == 1 ? " module" : " modules")
        << " (NAME is what --device or --converter takes):\n";
    // The name column as wide as the longest name, so that every path starts under the one
    // before it.
    std::size_t nameWidth = 4;
    // The starting width of 4 is the length of the heading NAME. With "signal" as the longest name
    // it grows to 6.
    for (const ModuleEntry& entry : modules) {
        nameWidth = std::max(nameWidth, entry.name.size());
    }
    const auto width = static_cast<int>(nameWidth);
    // std::left stays set on the stream, so the rows below need not repeat it, but setw holds for
    // one item only and is given anew each time. The 20 is the length of "device and converter",
    // the longest kind that ModuleCatalog gives.
    out << "  " << std::left << std::setw(width) << "NAME"
        << "  " << std::setw(20) << "KIND"
        << " FILE\n";
    for (const ModuleEntry& entry : modules) {
        out << "  " << std::setw(width) << (entry.name.empty() ? "-" : entry.name) << "  "
            << std::setw(20) << entry.kind << " " << entry.path << "\n";
        // Puts the extra lines under the path. With a name width of 6 the indent is 29, and the 2
        // spaces printed before it make 31, which is where the path starts: 2 + 6 + 2 + 20 + 1.
        const std::string indent(static_cast<std::size_t>(width) + 2 + 20 + 1, ' ');
        if (!entry.description.empty()) {
            out << "  " << indent << entry.description << "\n";
        }
        if (!entry.failure.empty()) {
            out << "  " << indent << "failure: " << entry.failure << "\n";
        }
    }
}

void InventoryPrinter::printProbe(const DeviceProfile& profile, bool json, std::ostream& out) {
    if (json) {
        JsonText::write(profileJson(profile), out);
        return;
    }
    out << "device  " << profile.path << "\n";
    if (profile.described) {
        out << "  " << profile.description << "\n";
    }
    out << "  input   " << profile.input << "\n  output  " << profile.output << "\n";
    // A device without a description has no options to tabulate, so this branch ends the output
    // itself.
    if (!profile.described) {
        out << "  (no description: directions found by building channels; custom properties "
               "of init with no options)\n";
        for (const auto& property : profile.properties) {
            out << "  property " << property.first << " = " << property.second << "\n";
        }
        printPropertiesWithOptions(profile, out);
        return;
    }
    out << "  options\n";
    // Each column as wide as its longest entry, so that every option's default starts under the
    // one before it however long a device's names and choices are.
    std::size_t nameWidth = 16;
    std::size_t rangeWidth = 24;
    // The starting widths are minimums: choices such as "float64|float32|int32|int16" take 27
    // characters and widen the range column from 24 to 27.
    for (const OptionProfile& option : profile.options) {
        nameWidth = std::max(nameWidth, option.name.size());
        rangeWidth = std::max(rangeWidth, rangeOf(option).size());
    }
    for (const OptionProfile& option : profile.options) {
        out << "    " << std::left << std::setw(static_cast<int>(nameWidth)) << option.name << " "
            << std::setw(5) << option.type << " " << std::setw(static_cast<int>(rangeWidth))
            << rangeOf(option) << " default " << option.defaultValue << "\n"
            << "      " << option.help << "\n";
    }
    printPropertiesWithOptions(profile, out);
}

// What init reported with the options given, for a probe that gave some.
void InventoryPrinter::printPropertiesWithOptions(const DeviceProfile& profile, std::ostream& out) {
    // Tests the options given, not the properties, so a device that reported nothing still gets
    // its "init with" line.
    if (profile.optionsGiven.empty()) {
        return;
    }
    out << "  init with";
    for (const auto& option : profile.optionsGiven) {
        out << " " << option.first << "=" << option.second;
    }
    out << " reports\n";
    for (const auto& property : profile.propertiesWithOptions) {
        out << "    " << property.first << " = " << property.second << "\n";
    }
}

std::string InventoryPrinter::rangeOf(const OptionProfile& option) {
    // Choices take precedence over limits. The bar goes in only once there is a word before it, so
    // "sine" and "square" give "sine|square".
    if (!option.choices.empty()) {
        std::string words;
        for (const std::string& choice : option.choices) {
            words += (words.empty() ? "" : "|") + choice;
        }
        return words;
    }
    // One limit is enough, and the missing side stays blank: a minimum of 0 alone gives "0..", a
    // maximum of 10 alone "..10".
    if (!option.min.empty() || !option.max.empty()) {
        return (option.min.empty() ? "" : option.min) + ".." +
               (option.max.empty() ? "" : option.max);
    }
    return option.type == "flag" ? "true|false" : "";
}

} // namespace tovanstream
