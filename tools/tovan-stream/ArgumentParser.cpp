/*
 * Reads the command line from left to right into a StreamSettings, one flag at a time. parse
 * splits off an inline value, asks isKnown and takesValue how to read the flag, and lets apply
 * convert the text and store it. The device and converter names are held back and turned into
 * paths by the locator after the loop. Malformed input leaves through refuse as an exception, so
 * the caller gets complete settings or none. A new flag needs an entry in isKnown and a branch in
 * apply, and one in takesValue if it stands alone.
 */
#include "ArgumentParser.hpp"

#include <bravok/BkException.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tovanstream {

namespace {

// Does not return, so code after a failed check can rely on the value being good.
[[noreturn]] void refuse(const std::string& message) {
    throw bravok::BkException("tovan:stream:badArgument", message.c_str());
}

unsigned long long wholeNumber(const std::string& flag, const std::string& text,
                               unsigned long long max) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // refuse a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull by itself skips leading blanks and accepts a sign, turning "-1" into the largest
    // value, so the first character must be a digit. The test of *end refuses trailing text, as in
    // "12x", and ERANGE refuses numbers too large for the type.
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno == ERANGE ||
        value > max) {
        refuse("The value '" + text + "' of " + flag + " is not a whole number from 0 to " +
               std::to_string(max) + ".");
    }
    return value;
}

double seconds(const std::string& flag, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan", which isfinite turns away; "0.5" and "0" pass.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value < 0.0) {
        refuse("The value '" + text + "' of " + flag + " is not a number of seconds.");
    }
    return value;
}

} // namespace

// Only a reference is kept, so the locator must outlive the parser.
ArgumentParser::ArgumentParser(const PluginLocator& locator) : locator(locator) {}

std::string ArgumentParser::usage() {
    return "usage: tovan-stream [flags]\n"
           "Streams between this tool and a device plug-in through tovancore, then prints a "
           "summary.\n"
           "  --converter NAME|PATH   converter plug-in (default: numeric)\n"
           "  --device NAME|PATH      device plug-in: signal, loopback, skeleton or a path "
           "(default: signal)\n"
           "  --option NAME=VALUE     a device option, given to init; repeatable\n"
           "  --input-limit COUNTS    input queue limit; 0 = synchronous (default 4096)\n"
           "  --output-limit COUNTS   output queue limit; 0 = synchronous (default 4096)\n"
           "  --direction in|out|both what to stream (default: every direction the device "
           "serves)\n"
           "  --duration SECONDS      stop after this long; 0 = until Ctrl-C or the device is "
           "done (default 2)\n"
           "  --samples N             stop each direction after N samples (whole buffers)\n"
           "  --chunk N               samples per datum written (default 256)\n"
           "  --json                  print the summary as JSON\n"
           "  --version               print the library's version\n"
           "  --help                  print this text\n"
           "A NAME is a sample plug-in in the plug-in folder beside the tool.\n";
}

StreamSettings ArgumentParser::parse(int argc, const char* const* argv) const {
    StreamSettings settings;
    std::string device = "signal";
    std::string converter = "numeric";
    bool durationGiven = false;
    for (int index = 1; index < argc; ++index) {
        std::string flag = argv[index];
        std::string value;
        const std::string::size_type equals = flag.find('=');
        // Only names that start with "--" are split, and at the first '=': "--option=rate=8000"
        // gives the flag "--option" and the value "rate=8000", while "-h=1" stays whole and is
        // refused as not known.
        const bool inlineValue = flag.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inlineValue) {
            value = flag.substr(equals + 1);
            flag = flag.substr(0, equals);
        }
        // This has to come before takesValue, which answers true for every name it does not list.
        if (!isKnown(flag)) {
            refuse("The flag '" + flag + "' is not known; --help lists the flags.");
        }
        if (!takesValue(flag)) {
            if (inlineValue) {
                refuse("The flag " + flag + " takes no value.");
            }
            apply(flag, "", settings);
            continue;
        }
        if (!inlineValue) {
            if (index + 1 >= argc) {
                refuse("The flag " + flag + " needs a value.");
            }
            // The increment moves the loop past the value. The next argument is taken whatever it
            // looks like, so "--duration -1" gets as far as seconds(), which refuses it.
            value = argv[++index];
        }
        if (flag == "--device") {
            device = value;
        } else if (flag == "--converter") {
            converter = value;
        } else {
            // Noted separately because a duration equal to the default looks the same as none
            // given.
            durationGiven = durationGiven || flag == "--duration";
            apply(flag, value, settings);
        }
    }
    // --samples alone runs until the samples have moved (or the device is done).
    if (settings.samples > 0 && !durationGiven) {
        settings.duration = 0.0;
    }
    // Looked up after the loop, so when a flag is repeated only its last name is resolved.
    settings.devicePath = locator.device(device);
    settings.converterPath = locator.converter(converter);
    return settings;
}

bool ArgumentParser::isKnown(const std::string& flag) {
    static const char* const known[] = {
        "--converter", "--device",   "--option",  "--input-limit", "--output-limit",
        "--direction", "--duration", "--samples", "--chunk",       "--json",
        "--version",   "--help",     "-h"};
    for (const char* name : known) {
        if (flag == name) {
            return true;
        }
    }
    return false;
}

bool ArgumentParser::takesValue(const std::string& flag) {
    return flag != "--json" && flag != "--help" && flag != "-h" && flag != "--version";
}

void ArgumentParser::apply(const std::string& flag, const std::string& value,
                           StreamSettings& settings) const {
    // Held in the wider type so the comparison comes before the cast: with a 32-bit unsigned int,
    // 4294967296 is refused instead of becoming 0.
    const unsigned long long maxCount = std::numeric_limits<unsigned int>::max();
    if (flag == "--json") {
        settings.json = true;
    } else if (flag == "--help" || flag == "-h") {
        settings.help = true;
    } else if (flag == "--version") {
        settings.version = true;
    } else if (flag == "--option") {
        // The first '=' ends the name: "path=a=b" sets "path" to "a=b", "path=" sets it to empty
        // text, and "=b" is refused. A name given twice keeps its later value.
        const std::string::size_type equals = value.find('=');
        if (equals == std::string::npos || equals == 0) {
            refuse("The option '" + value + "' is not of the form NAME=VALUE.");
        }
        settings.options[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (flag == "--input-limit") {
        settings.inputLimit = static_cast<unsigned int>(wholeNumber(flag, value, maxCount));
    } else if (flag == "--output-limit") {
        settings.outputLimit = static_cast<unsigned int>(wholeNumber(flag, value, maxCount));
    } else if (flag == "--duration") {
        settings.duration = seconds(flag, value);
    } else if (flag == "--samples") {
        settings.samples = wholeNumber(flag, value, std::numeric_limits<unsigned long long>::max());
    } else if (flag == "--chunk") {
        settings.chunk = static_cast<unsigned int>(wholeNumber(flag, value, 1048576));
        // wholeNumber accepts 0, so the lower bound needs its own check.
        if (settings.chunk == 0) {
            refuse("The value of --chunk must be at least 1.");
        }
    } else if (flag == "--direction") {
        if (value == "in") {
            settings.direction = Direction::IN;
        } else if (value == "out") {
            settings.direction = Direction::OUT;
        } else if (value == "both") {
            settings.direction = Direction::BOTH;
        } else {
            refuse("The value '" + value + "' of --direction is not one of in, out, both.");
        }
    }
}

} // namespace tovanstream
