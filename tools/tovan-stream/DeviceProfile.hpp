#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovanstream {

// One option that a device accepts, as its description gives it. min and max are the numbers'
// text, empty where they do not apply.
struct OptionProfile {
    std::string name;
    std::string type; // real, whole, word, text or flag
    std::string min;
    std::string max;
    std::vector<std::string> choices;
    std::string defaultValue;
    std::string help;
};

// What the tool learnt of a device, from its description or by trying it.
struct DeviceProfile {
    std::string path;
    bool described = false; // from describeDevice; otherwise probed through a channel
    std::string description;
    std::string input;  // polled, pushing or none
    std::string output; // likewise
    std::vector<OptionProfile> options;
    // Probed only: the custom properties that init with no options reported.
    std::map<std::string, std::string> properties;
    // Probed with options: those options, and the custom properties that init with them reported.
    std::map<std::string, std::string> optionsGiven;
    std::map<std::string, std::string> propertiesWithOptions;
};

} // namespace tovanstream
