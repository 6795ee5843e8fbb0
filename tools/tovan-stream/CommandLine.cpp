/*
 * Turns the command line of tovan-stream into StreamSettings and prints the help from the same
 * table of flags. Each row of the table holds a flag's names, its help and a function that writes
 * its value into the settings. Parser registers the rows with CLI11, collects the values as text,
 * refuses unknown words, then runs the rows' functions in table order on default settings and
 * refuses flags that do not fit together. A new row therefore shows up in both the parser and the
 * help, and its place in the table matters.
 */
#include "CommandLine.hpp"

#include "NumberText.hpp"

#include <bravok/BkException.hpp>
#include <tovanrecording/Recordings.hpp>

#include <CLI/CLI.hpp>

#include <deque>
#include <limits>
#include <memory>
#include <sstream>

namespace tovanstream {

namespace {

using Flag = CommandLine::Flag;

// The largest value an unsigned int holds, so that the narrowing cast in count loses nothing.
constexpr unsigned long long MAX_COUNT = std::numeric_limits<unsigned int>::max();
constexpr unsigned long long MAX_CHUNK = 1048576;
constexpr double MAX_SECONDS = 1.0e9;

// Gives each refusal made in this file the same identifier. Being noreturn, it lets a caller go on
// as if the bad case were gone, without a return after it.
[[noreturn]] void refuse(const std::string& message) {
    throw bravok::BkException("tovan:stream:badArgument", message.c_str());
}

// max must not exceed MAX_COUNT: the cast would cut a larger value down without a word. The range
// check itself is left to NumberText::whole.
unsigned int count(const std::string& flag, const std::string& value, unsigned long long min,
                   unsigned long long max) {
    return static_cast<unsigned int>(NumberText::whole(flag, value, min, max));
}

// Splits at the first '=', so the value may hold more of them or be empty. A name given twice
// keeps its last value: "rate=1" followed by "rate=2" leaves 2.
void option(const std::string&, const std::string& value, StreamSettings& settings) {
    const std::string::size_type equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
        refuse("The option '" + value + "' is not of the form NAME=VALUE.");
    }
    settings.options[value.substr(0, equals)] = value.substr(equals + 1);
}

// The match is exact, so "IN" is refused. Without the flag the default direction of StreamSettings
// stays.
void direction(const std::string&, const std::string& value, StreamSettings& settings) {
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

// "a,b,c" -> {"a", "b", "c"}; an empty name is kept, for the recording to refuse.
std::vector<std::string> namesIn(const std::string& list) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = list.find(',', start);
        // Without a further comma the count passed to substr is far too large, and substr clips it
        // to the end of the list. For "a,,b" start takes the values 0, 2 and 3, which gives a, an
        // empty name and b. An empty list gives one empty name, so the result is never empty.
        names.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) {
            return names;
        }
        start = comma + 1;
    }
}

std::string withDefault(const std::string& help, const std::string& value) {
    return help + " (default " + value + ")";
}

std::string shortReal(double value) { return NumberText::plain(value); }

// The extensions of the recordings this build knows: ".wav, .flac, .csv or .raw".
std::string recordingFormats() {
    const std::vector<std::string> extensions = tovanrecording::recordingExtensions();
    std::string text;
    for (std::size_t index = 0; index < extensions.size(); ++index) {
        // The last extension is joined with " or ", those between with a comma: four give "a, b, c
        // or d", two give "a or b", and one stands alone.
        text += index == 0 ? "" : index + 1 == extensions.size() ? " or " : ", ";
        text += extensions[index];
    }
    return text;
}

// The order of the rows is the order of the help and also the order in which the values are
// applied, whatever the order on the command line. Where two rows write the same setting, the
// later row wins. A null value name marks a flag that takes no value; the bool says whether a flag
// may repeat and keep all its values.
std::vector<Flag> makeFlags() {
    // The defaults shown in the help are read from a fresh StreamSettings, so they follow any
    // change made there.
    const StreamSettings defaults;
    return {
        {"--device", "NAME|PATH", false,
         withDefault("device plug-in: a short name (signal, loopback, file, skeleton, tcp, udp, "
                     "serial), a file or a "
                     "path",
                     defaults.device),
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.device = value;
         }},
        {"--converter", "NAME|PATH", false,
         withDefault("converter plug-in, found like the device", defaults.converter),
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.converter = value;
         }},
        {"--plugin-dir", "DIR", true,
         "a folder searched for plug-ins after the installed one and TOVAN_PLUGIN_PATH; "
         "repeatable",
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.pluginFolders.push_back(value);
         }},
        {"--option", "NAME=VALUE", true, "a device option, given to init; repeatable", option},
        {"--input-limit", "COUNTS", false,
         withDefault("input queue limit; 0 = synchronous", std::to_string(defaults.inputLimit)),
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             settings.inputLimit = count(flag, value, 0, MAX_COUNT);
         }},
        {"--output-limit", "COUNTS", false,
         withDefault("output queue limit; 0 = synchronous", std::to_string(defaults.outputLimit)),
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             settings.outputLimit = count(flag, value, 0, MAX_COUNT);
         }},
        {"--queue-ahead", "COUNTS", false,
         withDefault("at most this many samples wait in the output queue, and are taken in one "
                     "read, whatever the limits: what the tool holds at once, about 8 bytes a "
                     "sample",
                     std::to_string(defaults.queueAhead)),
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             // Starts at 1, unlike the two queue limits, where 0 has a meaning of its own.
             settings.queueAhead = count(flag, value, 1, MAX_COUNT);
         }},
        {"--direction", "in|out|both", false,
         "what to stream (default: every direction the device serves)", direction},
        {"--duration", "SECONDS", false,
         withDefault("stop after this long; 0 = until Ctrl-C, SIGTERM or the device is done",
                     shortReal(defaults.duration) + "; 0 with --samples"),
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             settings.duration = NumberText::real(flag, value, 0.0, MAX_SECONDS, "seconds");
             // The duration alone cannot tell a typed default from a missing flag, and
             // Parser::parse clears it for --samples only when it was not typed.
             settings.durationGiven = true;
         }},
        {"--samples", "N", false, "stop each direction after N samples (whole buffers)",
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             settings.samples =
                 NumberText::whole(flag, value, 0, std::numeric_limits<unsigned long long>::max());
         }},
        {"--chunk", "N", false,
         withDefault("samples per datum written", std::to_string(defaults.chunk)),
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             settings.chunk = count(flag, value, 1, MAX_CHUNK);
         }},
        {"--tone-frequency", "HZ", false,
         withDefault("frequency of the tone written, at the device's SampleRate (48000 if it "
                     "reports none)",
                     shortReal(defaults.toneFrequency)),
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             settings.toneFrequency = NumberText::real(flag, value, 0.0, 1.0e9, "hertz");
         }},
        {"--tone-amplitude", "A", false,
         withDefault("peak of the tone written", shortReal(defaults.toneAmplitude)),
         [](const std::string& flag, const std::string& value, StreamSettings& settings) {
             settings.toneAmplitude = NumberText::real(flag, value, 0.0, 1.0e9, "units");
         }},
        {"--record", "FILE", false,
         "record the samples read to FILE, of the format its extension names: " +
             recordingFormats() +
             " (with a .json sidecar); as the device's SampleFormat, SampleRate and Channels "
             "say, else float64 at 48000 Hz, 1 channel. FILE - is standard output, in the "
             "--format given; all other text then goes to standard error",
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.recordPath = value;
         }},
        {"--format", "csv|raw", false,
         "what --record - writes: CSV text, or raw little-endian samples (without a sidecar)",
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             // Only the word is checked here. Whether it goes with --record is left to
             // refuseConflicts, which sees the finished settings.
             if (value != "csv" && value != "raw") {
                 refuse("The value '" + value + "' of --format is not one of csv, raw.");
             }
             settings.recordType = value;
         }},
        {"--time-column", nullptr, false,
         "a CSV recording starts each line with the frame's time in seconds from the first "
         "frame, at the recording's sample rate",
         [](const std::string&, const std::string&, StreamSettings& settings) {
             settings.timeColumn = true;
         }},
        {"--channel-names", "NAME,...", false,
         "the names of a CSV recording's channels in its header, one for each channel "
         "(default channel1,channel2,...)",
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.channelNames = namesIn(value);
         }},
        {"--play", "FILE", false,
         "write the samples of FILE (" + recordingFormats() +
             ") instead of the tone; output ends at the end of the file, once the device has "
             "taken what is queued",
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.playPath = value;
         }},
        {"--plot", "FILE.svg", false,
         "after the run, draw the input and output waveforms, the throughput and the queue "
         "fill into an SVG picture",
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.plotPath = value;
         }},
        {"--json", nullptr, false, "print the summary, the list, the probe or an error as JSON",
         [](const std::string&, const std::string&, StreamSettings& settings) {
             settings.json = true;
         }},
        {"-q,--quiet", nullptr, false, "print no device events and no device properties",
         [](const std::string&, const std::string&, StreamSettings& settings) {
             settings.quiet = true;
         }},
        {"--list", nullptr, false,
         "list every plug-in module on the search path: device or converter, file, description",
         [](const std::string&, const std::string&, StreamSettings& settings) {
             // --list, --probe, --version and --help all write the same field, so when several are
             // given the one lowest in the table wins: "--help --list" prints the help.
             settings.action = Action::LIST;
         }},
        {"--probe", "DEVICE", false,
         "show a device's directions and options (name, type, range, default, help); with "
         "--option, also what init with them reports",
         [](const std::string&, const std::string& value, StreamSettings& settings) {
             settings.action = Action::PROBE;
             // This row comes after --device and so replaces its value: "--probe file --device
             // signal" probes file.
             settings.device = value;
         }},
        {"--version", nullptr, false, "print the library's version",
         [](const std::string&, const std::string&, StreamSettings& settings) {
             settings.action = Action::VERSION;
         }},
        {"-h,--help", nullptr, false, "print this text",
         [](const std::string&, const std::string&, StreamSettings& settings) {
             settings.action = Action::HELP;
         }},
    };
}

const char* const DESCRIPTION =
    "Streams between this tool and a device plug-in through tovancore, shows device events and "
    "progress, then prints a summary.";

// Paragraphs after the flags, each wrapped like the flags' help.
const char* const FOOTER[] = {
    "Plug-ins are searched for in the installed plug-in folder beside the tool, then in the "
    "folders of TOVAN_PLUGIN_PATH, then in each --plugin-dir. A short name NAME is the module "
    "tovan_NAME_device (or tovan_NAME_converter), or NAME itself, there; a file in the current "
    "folder is taken as it is; a path is used as given.",
    "Memory: the tool queues at most --queue-ahead samples ahead of the device (and never more "
    "than the output limit), and takes at most as many in one read.",
    "Exit status: 0 after a run (also one ended by Ctrl-C, SIGTERM or SIGHUP), 1 when it failed "
    "or its output could not be written, 2 for a bad command line."};

// text in lines of at most width columns, each after the first indented by indent.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    // The caller has already written the first line up to indent, which is why column starts
    // there; column equal to indent means that the line holds no word yet. A word too long for a
    // line is never cut but gets a line of its own. With indent 2 and width 7, "aa bb cc" fills
    // the first line with "aa bb", which ends at column 7, and cc moves to the next line after two
    // spaces.
    std::string result;
    std::size_t column = indent;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (column > indent && column + 1 + word.size() > width) {
            result += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            result += ' ';
            ++column;
        }
        result += word;
        column += word.size();
    }
    return result;
}

// One parser for the table: each flag's values are kept as text, in the order given, and
// applied once the whole line has been read.
class Parser {
public:
    Parser() : app(DESCRIPTION, "tovan-stream") {
        // Called without arguments this removes the help flag CLI11 adds by itself, which would
        // clash with the table's own -h,--help row.
        app.set_help_flag();
        // Unknown words are collected instead of raising an error, so that refuseExtras can word
        // the refusal.
        app.allow_extras();
        for (const Flag& flag : CommandLine::flags()) {
            // Added for plain flags too, though theirs stays empty, so that values and the table
            // share one row number.
            values.emplace_back();
            if (flag.valueName == nullptr) {
                app.add_flag(flag.names, flag.help);
                continue;
            }
            // CLI11 keeps a reference to this entry and fills it during the parse. One value for
            // each flag makes the b in "--play a b" a stray word instead of a second file. Where a
            // flag that is not repeatable is given twice, only its last value is kept.
            app.add_option(flag.names, values.back(), flag.help)
                ->type_name(flag.valueName)
                ->expected(1)
                ->allow_extra_args(false)
                ->multi_option_policy(flag.repeatable ? CLI::MultiOptionPolicy::TakeAll
                                                      : CLI::MultiOptionPolicy::TakeLast);
        }
    }

    StreamSettings parse(int argc, const char* const* argv) {
        try {
            app.parse(argc, argv);
        } catch (const CLI::ArgumentMismatch& error) {
            // Takes the text before the first colon as the flag's name; if there is no colon,
            // substr keeps the whole text. This handler has to come before the one for ParseError,
            // which is the base class and would catch the mismatch as well.
            const std::string what = error.what();
            refuse("The flag " + what.substr(0, what.find(':')) + " needs a value.");
        } catch (const CLI::ParseError& error) {
            refuse(std::string("The command line is not understood: ") + error.what() + ".");
        }
        // Done before any value is applied, so that an unknown flag is reported ahead of a bad
        // value elsewhere on the line.
        refuseExtras();
        StreamSettings settings;
        const std::vector<Flag>& flags = CommandLine::flags();
        for (std::size_t row = 0; row < flags.size(); ++row) {
            const CLI::Option* const given = app.get_option(longName(flags[row]));
            // A flag without a value leaves nothing in values, so its count shows whether it was
            // given. It is applied once, however often it was repeated.
            if (flags[row].valueName == nullptr && given->count() > 0) {
                flags[row].apply(longName(flags[row]), "", settings);
            }
            // Empty for a flag that was not given, which leaves the default in place. The values
            // of a repeatable flag are applied in the order typed.
            for (const std::string& value : values[row]) {
                flags[row].apply(longName(flags[row]), value, settings);
            }
        }
        // Waits until all rows are applied, since a conflict can only be seen once both of its
        // flags are in the settings. It runs whatever the action is, so a conflicting line is
        // refused even with --help.
        refuseConflicts(settings);
        // --samples alone runs until the samples have moved (or the device is done).
        if (settings.samples > 0 && !settings.durationGiven) {
            // "--samples 100" alone therefore has no time limit, while "--samples 100 --duration
            // 5" keeps both limits.
            settings.duration = 0.0;
        }
        return settings;
    }

private:
    static std::string longName(const Flag& flag) {
        // "-q,--quiet" gives "--quiet". Without a comma find_last_of returns npos, and npos + 1
        // wraps round to 0, so the whole text is kept.
        const std::string names = flag.names;
        return names.substr(names.find_last_of(',') + 1);
    }

    // Flags that each make sense but not together.
    static void refuseConflicts(const StreamSettings& settings) {
        // Only a typed --direction out conflicts. Without the flag the directions depend on the
        // device, which is not known yet at this point.
        if (!settings.recordPath.empty() && settings.direction == Direction::OUT) {
            refuse("--record records the input, which --direction out does not stream.");
        }
        if (!settings.playPath.empty() && settings.direction == Direction::IN) {
            refuse("--play writes the output, which --direction in does not stream.");
        }
        if (!settings.recordPath.empty() && settings.recordPath == settings.playPath) {
            refuse("--record and --play name the same file '" + settings.recordPath + "'.");
        }
        // This check and the next make --record - and --format a pair: neither is accepted without
        // the other. Without --record the path is empty, which also differs from "-", so --format
        // on its own is refused below.
        if (settings.recordPath == "-" && settings.recordType.empty()) {
            refuse("--record - writes to standard output, and needs --format csv or --format raw "
                   "to say how.");
        }
        if (settings.recordPath != "-" && !settings.recordType.empty()) {
            refuse("--format says what --record - writes; a file's extension names its format.");
        }
        // An empty list of names means that the flag was not given, because namesIn returns at
        // least one name.
        if ((settings.timeColumn || !settings.channelNames.empty()) &&
            settings.recordPath.empty()) {
            refuse("--time-column and --channel-names shape a CSV recording, and need --record.");
        }
    }

    void refuseExtras() const {
        const std::vector<std::string> extras = app.remaining();
        if (extras.empty()) {
            return;
        }
        const std::string& first = extras.front();
        // rfind with position 0 looks at the start of the word only. A leading dash makes it an
        // unknown flag, reported without its value: "--colour=red" is named as "--colour". Any
        // other word, such as "song.wav", gets the second message. Only the first stray word is
        // reported.
        if (first.rfind("-", 0) == 0) {
            refuse("The flag '" + first.substr(0, first.find('=')) +
                   "' is not known; --help lists the flags.");
        }
        refuse("The argument '" + first + "' is not a flag; --help lists the flags.");
    }

    CLI::App app;
    // values[row]: the texts given to flags()[row]; a deque keeps each in place for CLI11.
    std::deque<std::vector<std::string>> values;
};

} // namespace

// Built on the first call and kept until the program ends, so references to the rows stay valid.
// Building it late also keeps the call for the recording extensions out of static initialization,
// whose order across libraries is not fixed.
const std::vector<Flag>& CommandLine::flags() {
    static const std::vector<Flag> table = makeFlags();
    return table;
}

StreamSettings CommandLine::parse(int argc, const char* const* argv) {
    // Uses a new Parser each time, so no values are carried over from an earlier call.
    return Parser().parse(argc, argv);
}

// The flags with their values in a column, each help wrapped beside it to fit 80 columns.
std::string CommandLine::help() {
    // The column where each help text begins. The width of 79 leaves the last of 80 columns free,
    // so that a terminal does not break a full line by itself.
    constexpr std::size_t COLUMN = 28;
    constexpr std::size_t WIDTH = 79;
    std::string text = "usage: tovan-stream [flags]\n" + wrapped(DESCRIPTION, 0, WIDTH) + "\n";
    for (const Flag& flag : flags()) {
        std::string names = std::string("  ") + flag.names;
        if (flag.valueName != nullptr) {
            names += std::string(" ") + flag.valueName;
        }
        // Names of up to 26 characters are padded to the column, which leaves at least two spaces
        // before the help: "  --channel-names NAME,..." has exactly 26 and gets two. Anything
        // longer stands on a line of its own, with the help starting on the next.
        text += names.size() + 1 < COLUMN ? names + std::string(COLUMN - names.size(), ' ')
                                          : names + "\n" + std::string(COLUMN, ' ');
        // wrapped assumes that the text already stands at COLUMN, so both branches above have to
        // end exactly there.
        text += wrapped(flag.help, COLUMN, WIDTH) + "\n";
    }
    for (const char* const paragraph : FOOTER) {
        text += "\n" + wrapped(paragraph, 0, WIDTH) + "\n";
    }
    return text;
}

} // namespace tovanstream
