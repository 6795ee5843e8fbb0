#pragma once

#include "StreamSettings.hpp"

#include <string>
#include <vector>

namespace tovanstream {

// The command line, from one table of flags: the parser, the --help text and (through a test)
// the README's list of flags all come from it. parse() throws bravok::BkException
// "tovan:stream:badArgument" with a sentence that names the flag: for a flag that is not known,
// a missing value or a value that does not parse.
class CommandLine {
public:
    struct Flag {
        const char* names;     // "--duration", or "-q,--quiet" with a short name first
        const char* valueName; // "SECONDS"; null for a flag that takes no value
        bool repeatable;
        std::string help;
        // Stores the value (empty for a flag without one) into the settings.
        void (*apply)(const std::string& flag, const std::string& value, StreamSettings& settings);
    };

    static const std::vector<Flag>& flags();
    static StreamSettings parse(int argc, const char* const* argv);
    static std::string help();
};

} // namespace tovanstream
