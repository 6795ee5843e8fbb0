/*
 * Turns a description's JSON text into a DeviceProfile, checking it from the outside in. read()
 * parses the document, checks its contract and fills the profile, while the helpers fetch single
 * members and check their kinds. Whatever fails a check ends in refuse(), which throws, so a
 * caller gets either a complete profile or an exception. The path is left empty here; DeviceProbe
 * fills it in.
 */
#include "DeviceDescriptionReader.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/DeviceDescription.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovanstream {

namespace {

using nlohmann::json;

// Callers rely on this never returning: text(), for one, dereferences its iterator right after the
// check. `what` must continue the sentence "The device's description ..." and carry no full stop.
[[noreturn]] void refuse(const std::string& what) {
    const std::string message = "The device's description " + what + ".";
    throw bravok::BkException("tovan:stream:badDescription", message.c_str());
}

std::string text(const json& object, const char* member, const std::string& where) {
    const auto found = object.find(member);
    if (found == object.end() || !found->is_string()) {
        refuse("has no text \"" + std::string(member) + "\"" + where);
    }
    return found->get<std::string>();
}

std::string direction(const json& object, const char* member) {
    const std::string value = text(object, member, "");
    if (value != "polled" && value != "pushing" && value != "none") {
        refuse("gives \"" + std::string(member) + "\" as '" + value +
               "', not polled, pushing or none");
    }
    return value;
}

// An absent member gives empty text, but one that is present and not a number, null included, is
// refused. The number is kept as its JSON text, so 0.50 in the description becomes "0.5".
std::string number(const json& option, const char* member, const std::string& where) {
    const auto found = option.find(member);
    if (found == option.end()) {
        return "";
    }
    if (!found->is_number()) {
        refuse("gives \"" + std::string(member) + "\" as something other than a number" + where);
    }
    return found->dump();
}

// `index` counts from 0 and messages count from 1, so the first entry is reported as option 1.
// Name, type, default and help are required; min, max and choices may be absent.
OptionProfile option(const json& entry, std::size_t index) {
    const std::string where = " for option " + std::to_string(index + 1);
    if (!entry.is_object()) {
        refuse("has an option that is not an object" + where);
    }
    OptionProfile option;
    option.name = text(entry, "name", where);
    option.type = text(entry, "type", where);
    const char* const types[] = {"real", "whole", "word", "text", "flag"};
    if (std::find(std::begin(types), std::end(types), option.type) == std::end(types)) {
        refuse("gives the type '" + option.type + "'" + where +
               ", not real, whole, word, text or flag");
    }
    option.min = number(entry, "min", where);
    option.max = number(entry, "max", where);
    const auto choices = entry.find("choices");
    if (choices != entry.end()) {
        if (!choices->is_array()) {
            refuse("gives \"choices\" that are not a list" + where);
        }
        for (const json& choice : *choices) {
            if (!choice.is_string()) {
                refuse("gives a choice that is not text" + where);
            }
            option.choices.push_back(choice.get<std::string>());
        }
    }
    option.defaultValue = text(entry, "default", where);
    option.help = text(entry, "help", where);
    return option;
}

} // namespace

DeviceProfile DeviceDescriptionReader::read(const std::string& description) {
    // The false turns parse errors into a discarded value instead of a nlohmann exception, so that
    // malformed text is refused with the same identifier as any other fault.
    const json document = json::parse(description, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        refuse("is not a JSON object");
    }
    const auto contract = document.find("contract");
    // The checks run left to right: get() is reached only for a non-negative JSON integer. A
    // contract written as 1.0 or "1" is refused before any comparison.
    if (contract == document.end() || !contract->is_number_unsigned() ||
        contract->get<unsigned int>() != tovandevkit::DESCRIPTION_CONTRACT) {
        refuse("is not of contract " + std::to_string(tovandevkit::DESCRIPTION_CONTRACT));
    }
    DeviceProfile profile;
    profile.described = true;
    profile.description = text(document, "description", "");
    profile.input = direction(document, "input");
    profile.output = direction(document, "output");
    const auto options = document.find("options");
    if (options == document.end() || !options->is_array()) {
        refuse("has no list \"options\"");
    }
    // The options keep the description's order, and one bad option refuses the whole description.
    for (std::size_t index = 0; index < options->size(); ++index) {
        profile.options.push_back(option((*options)[index], index));
    }
    return profile;
}

} // namespace tovanstream
