#pragma once

#include <tovancore/Channel.hpp>

#include <map>
#include <string>

namespace tovanbench {

// Inits the channel with options given as text (the numeric converter's form), frees the custom
// properties the device reports, and opens it with the same options.
inline void initAndOpen(tovancore::Channel& channel,
                        const std::map<std::string, std::string>& options) {
    std::map<std::string, void*> values;
    for (const auto& option : options) {
        values[option.first] = const_cast<char*>(option.second.c_str());
    }
    std::map<std::string, void*> customProperties;
    channel.init(values, customProperties);
    for (auto& property : customProperties) {
        delete[] static_cast<char*>(property.second);
    }
    channel.open(values);
}

} // namespace tovanbench
