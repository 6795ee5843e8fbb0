#pragma once

#include <map>
#include <string>

namespace tovanstream {

enum class Direction { SERVED, IN, OUT, BOTH };

// What one run of the tool does, as the command line asked for it.
struct StreamSettings {
    std::string converterPath;
    std::string devicePath;
    // Handed to the device's init, name to text.
    std::map<std::string, std::string> options;
    unsigned int inputLimit = 4096;  // counts; 0: synchronous
    unsigned int outputLimit = 4096; // counts; 0: synchronous
    // Seconds from open until the run stops; 0: until Ctrl-C or the device is done.
    double duration = 2.0;
    // Samples after which each direction stops; 0: no such bound.
    unsigned long long samples = 0;
    Direction direction = Direction::SERVED;
    unsigned int chunk = 256; // samples per datum written
    bool json = false;
    bool help = false;
    bool version = false;
};

} // namespace tovanstream
