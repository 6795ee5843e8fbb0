#pragma once

#include "PluginLocator.hpp"
#include "StreamSettings.hpp"

#include <string>
#include <vector>

namespace tovanstream {

// Turns the command line into StreamSettings. A flag that is not known, a missing value or a
// value that does not parse throws bravok::BkException "tovan:stream:badArgument" with a sentence
// that names the flag.
class ArgumentParser {
public:
    explicit ArgumentParser(const PluginLocator& locator);

    StreamSettings parse(int argc, const char* const* argv) const;
    static std::string usage();

private:
    void apply(const std::string& flag, const std::string& value, StreamSettings& settings) const;
    static bool isKnown(const std::string& flag);
    static bool takesValue(const std::string& flag);

    const PluginLocator& locator;
};

} // namespace tovanstream
