// tovan-stream finding and describing plug-ins: the search path, --list and --probe.
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using nlohmann::json;
using tooltest::ToolOptions;
using tooltest::ToolProcess;
using tooltest::ToolResult;

using Arguments = std::vector<std::string>;

#if defined(_WIN32)
// Stands between the folders of TOVAN_PLUGIN_PATH, which the search path test joins with it. On
// Windows a colon follows the drive letter, as in C:, so it could not part one folder from the
// next there.
const char PATH_SEPARATOR = ';';
#else
const char PATH_SEPARATOR = ':';
#endif

// Sets TOVAN_PLUGIN_PATH for the tools started meanwhile (they inherit the environment).
class PluginPathVariable {
public:
    // The variable belongs to the whole process, so the object must be made before the tool is
    // started and live until that run is over.
    explicit PluginPathVariable(const std::string& value) { set(value); }
    // Clears the variable and does not bring back an earlier value. Nested objects would therefore
    // not work: the end of the inner one also ends the setting of the outer one.
    ~PluginPathVariable() { set(""); }

private:
    static void set(const std::string& value) {
#if defined(_WIN32)
        // With an empty value _putenv_s removes the variable, so Windows needs no branch of its
        // own for clearing.
        _putenv_s("TOVAN_PLUGIN_PATH", value.c_str());
#else
        // On POSIX, setenv with an empty string would leave the variable defined but empty, so
        // clearing takes unsetenv.
        if (value.empty()) {
            unsetenv("TOVAN_PLUGIN_PATH");
        } else {
            setenv("TOVAN_PLUGIN_PATH", value.c_str(), 1);
        }
#endif
    }
};

// Drops the folder, so that modules can be compared by file name however the path to them is
// spelled.
std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Runs the tool and parses its standard output. A wrong exit code is recorded with the tool's
// error text but does not stop the function, because the fatal assertions of GoogleTest need a
// void function. Output that is not JSON then makes json::parse throw, which fails the calling
// test.
json runJson(const Arguments& arguments, int exitCode = 0,
             const ToolOptions& options = ToolOptions()) {
    const ToolResult result = ToolProcess::run(arguments, options);
    EXPECT_EQ(result.exitCode, exitCode) << result.err;
    return json::parse(result.out);
}

// A folder of the test's own holding one file that is not a module at all.
std::string folderWithBrokenModule() {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "tovan-stream-broken";
    // The folder has a fixed name and stays after the test. An existing folder is no error here,
    // and the stream below truncates an old file, so a repeated run finds the same content.
    std::filesystem::create_directories(folder);
    // The stream is a temporary, destroyed at the end of this statement, so the text is written
    // and the file closed before a tool looks at it.
    std::ofstream(folder / (std::string("broken") + MODULE_SUFFIX)) << "not a module\n";
    return folder.string();
}

// Returns a pointer into the list that was passed, or null if no module has that file name. The
// list must outlive the pointer, so do not pass a temporary. If two folders hold the same file
// name, the first entry is returned.
const json* moduleNamed(const json& list, const std::string& name) {
    for (const json& module : list.at("modules")) {
        if (fileName(module.at("path")) == name) {
            return &module;
        }
    }
    return nullptr;
}

// Every module on the path is listed with what it is; one that cannot be loaded is listed with
// the loader's reason, one whose description does not read with why.
TEST(ToolList, ShowsEveryModuleOnTheSearchPath) {
    const std::string broken = folderWithBrokenModule();
    const json list =
        runJson({"--list", "--json", "--plugin-dir", TOOL_MODULE_FOLDER, "--plugin-dir", broken});
    // Two folders are given and a third, the installed one, comes before them, so the broken
    // folder has index 2. The count must be fatal: indexing a const JSON array past its end is
    // undefined. A TOVAN_PLUGIN_PATH set outside the test could add folders and change the count.
    ASSERT_EQ(list.at("folders").size(), 3u) << list;
    EXPECT_EQ(list.at("folders")[2], broken);
    struct Expected {
        std::string name;
        const char* kind;
        // Null where the test does not check the description.
        const char* description;
    };
    const std::vector<Expected> expected{
        {fileName(SIGNAL_DEVICE_PATH), "device", nullptr},
        {fileName(NUMERIC_CONVERTER_PATH), "converter", nullptr},
        {fileName(DESCRIBED_DEVICE_PATH), "device", "A device that only describes itself"},
        {fileName(FAILING_FACTORY_PATH), "device and converter", nullptr},
        {fileName(MISDESCRIBED_DEVICE_PATH), "device", nullptr},
        {std::string("broken") + MODULE_SUFFIX, "not loadable", nullptr}};
    for (const Expected& each : expected) {
        SCOPED_TRACE(each.name);
        const json* const module = moduleNamed(list, each.name);
        // Fatal, since the lines below dereference the pointer. It also lets the checks after the
        // loop use moduleNamed without a null test: both names they look up are in the table.
        ASSERT_NE(module, nullptr) << list.dump(2);
        EXPECT_EQ(module->at("kind"), each.kind);
        if (each.description != nullptr) {
            EXPECT_EQ(module->at("description"), each.description);
        }
    }
    // The reason comes from the platform's loader and its wording differs between systems, so it
    // is enough that there is one.
    EXPECT_FALSE(moduleNamed(list, std::string("broken") + MODULE_SUFFIX)
                     ->at("failure")
                     .get<std::string>()
                     .empty());
    EXPECT_NE(moduleNamed(list, fileName(MISDESCRIBED_DEVICE_PATH))
                  ->at("failure")
                  .get<std::string>()
                  .find("The device's description gives \"input\" as 'sideways'"),
              std::string::npos);

    const ToolResult text = ToolProcess::run({"--list", "--plugin-dir", TOOL_MODULE_FOLDER});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("A device that only describes itself"), std::string::npos) << text.out;
}

// A description is read as the module gives it, member by member.
TEST(ToolProbe, ReadsTheDevicesDescription) {
    const json probe = runJson({"--probe", DESCRIBED_DEVICE_PATH, "--json"});
    EXPECT_EQ(probe.at("source"), "describeDevice");
    EXPECT_EQ(probe.at("description"), "A device that only describes itself");
    EXPECT_EQ(probe.at("input"), "polled");
    EXPECT_EQ(probe.at("output"), "pushing");
    const json expected = json::parse(R"([
        {"name": "SampleRate", "type": "real", "min": 1, "max": 192000, "default": "48000",
         "help": "samples per second"},
        {"name": "BufferSize", "type": "whole", "min": 1, "max": 65536, "default": "256",
         "help": "samples per buffer"},
        {"name": "Waveform", "type": "word", "choices": ["sine", "square"], "default": "sine",
         "help": "the shape"},
        {"name": "Host", "type": "text", "default": "localhost", "help": "where to connect"},
        {"name": "Enabled", "type": "flag", "default": "true", "help": "on in \u00b5s"}])");
    EXPECT_EQ(probe.at("options"), expected);

    const ToolResult text = ToolProcess::run({"--probe", DESCRIBED_DEVICE_PATH});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The text form joins the limits 1 and 192000 as 1..192000 and the choices with a bar. The
    // micro sign is looked for as its two UTF-8 bytes. The escape \xB5 ends before the s because s
    // is no hexadecimal digit; a letter from a to f there would be read as part of it.
    for (const char* shown : {"input   polled", "output  pushing", "SampleRate", "1..192000",
                              "sine|square", "default localhost", "on in \xC2\xB5s"}) {
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
    }
}

// The signal device's sample formats make its longest range: every default still starts in
// one column.
TEST(ToolProbe, TextLinesUpEveryOptionsDefault) {
    const ToolResult text = ToolProcess::run({"--probe", SIGNAL_DEVICE_PATH});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    std::istringstream lines(text.out);
    // A set keeps each column once, so lines that agree leave a single entry. Expecting exactly
    // one also fails when no line shows a default, as the set is then empty.
    std::set<std::size_t> columns;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t column = line.find(" default ");
        if (column != std::string::npos) {
            columns.insert(column);
        }
    }
    // Makes sure that the long range really is in the output, as the alignment is meant to be
    // tested against it.
    EXPECT_NE(text.out.find("float64|float32|int32|int16"), std::string::npos) << text.out;
    EXPECT_EQ(columns.size(), 1u) << text.out;
}

// The same module that --list shows with its failure, while still exiting with 0, makes --probe
// fail with 1 and the reason on standard error.
TEST(ToolProbe, RefusesADescriptionThatDoesNotRead) {
    const ToolResult result = ToolProcess::run({"--probe", MISDESCRIBED_DEVICE_PATH});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("tovan-stream: tovan:stream:badDescription: The device's "
                              "description gives \"input\" as 'sideways', not polled, pushing "
                              "or none."),
              std::string::npos)
        << result.err;
}

struct ProbedDevice {
    const char* name;
    const char* path;
    const char* input;
    const char* output;
    const char* property; // one custom property that init with no options reports
    const char* value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProbedDevice. Without it a parameter would be printed as the raw bytes of its pointers.
void PrintTo(const ProbedDevice& device, std::ostream* out) { *out << device.name; }

class ToolProbeByChannel : public ::testing::TestWithParam<ProbedDevice> {};

// A device without a description (a sample device built without it) is tried: its streams,
// whether a synchronous channel can be built for each, and init's custom properties.
TEST_P(ToolProbeByChannel, FindsDirectionsAndProperties) {
    const ProbedDevice& device = GetParam();
    const json probe = runJson({"--probe", device.path, "--json"});
    EXPECT_EQ(probe.at("source"), "probed");
    EXPECT_EQ(probe.at("input"), device.input);
    EXPECT_EQ(probe.at("output"), device.output);
    // Property values are compared as strings: a JSON number 1000 would not equal the expected
    // "1000".
    EXPECT_EQ(probe.at("properties").at(device.property), device.value) << probe;
}

// The last argument makes the device's name the end of the test's name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    SampleDevices, ToolProbeByChannel,
    ::testing::Values(ProbedDevice{"signal", UNDESCRIBED_SIGNAL_PATH, "polled", "polled",
                                   "SampleRate", "1000"},
                      ProbedDevice{"loopback", UNDESCRIBED_LOOPBACK_PATH, "pushing", "pushing",
                                   "DeviceName", "loopback"}),
    [](const ::testing::TestParamInfo<ProbedDevice>& info) { return info.param.name; });

// Gives the path of the module that the tool settled on, as the tool itself spells it.
std::string probedPath(const Arguments& arguments, const ToolOptions& options = ToolOptions()) {
    return runJson(arguments, 0, options).at("device").get<std::string>();
}

// A short name in the installed folder, TOVAN_PLUGIN_PATH and --plugin-dir, in that order; a
// path as given; a file in the current folder as that file.
TEST(ToolSearchPath, FindsModulesWhereTheyAre) {
    // Just the file name is compared, because the installed folder may be spelled differently from
    // the path the test was built with.
    EXPECT_EQ(fileName(probedPath({"--probe", "signal", "--json"})), fileName(SIGNAL_DEVICE_PATH));
    EXPECT_EQ(probedPath({"--probe", DESCRIBED_DEVICE_PATH, "--json"}), DESCRIBED_DEVICE_PATH);
    EXPECT_EQ(probedPath({"--probe", "described", "--json", "--plugin-dir", TOOL_MODULE_FOLDER}),
              std::string(TOOL_MODULE_FOLDER) + "/" + fileName(DESCRIBED_DEVICE_PATH));
    {
        // The first folder does not exist on purpose: the search must go on to the next one, and
        // --list must still name it. The variable is cleared at the end of this block, before the
        // probe in the current folder.
        const PluginPathVariable variable(std::string("no-such-folder") + PATH_SEPARATOR +
                                          TOOL_MODULE_FOLDER);
        EXPECT_EQ(probedPath({"--probe", "described", "--json"}),
                  std::string(TOOL_MODULE_FOLDER) + "/" + fileName(DESCRIBED_DEVICE_PATH));
        const json list = runJson({"--list", "--json"});
        ASSERT_EQ(list.at("folders").size(), 3u) << list;
        EXPECT_EQ(list.at("folders")[1], "no-such-folder");
        EXPECT_EQ(list.at("folders")[2], TOOL_MODULE_FOLDER);
    }
    ToolOptions inModuleFolder;
    inModuleFolder.workingFolder = TOOL_MODULE_FOLDER;
    EXPECT_EQ(probedPath({"--probe", fileName(DESCRIBED_DEVICE_PATH), "--json"}, inModuleFolder),
              "./" + fileName(DESCRIBED_DEVICE_PATH));
}

// Each module of the list carries the short name that finds it again; one that an earlier
// folder's module of the same name hides carries none, and the text list shows the names in a
// column of their own.
TEST(ToolList, ShowsTheShortNameToTypeForEachModule) {
    const recordingtest::TempFolder folder;
    const std::filesystem::path shadow = folder.path("shadow");
    std::filesystem::create_directories(shadow);
    // The same file name as the original in a folder that is searched later, which is what makes
    // the copy hidden.
    const std::filesystem::path copy = shadow / fileName(SIGNAL_DEVICE_PATH);
    std::filesystem::copy_file(SIGNAL_DEVICE_PATH, copy,
                               std::filesystem::copy_options::overwrite_existing);
    const json list = runJson(
        {"--list", "--json", "--plugin-dir", TOOL_MODULE_FOLDER, "--plugin-dir", shadow.string()});
    for (const auto& [file, name, flag] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {SIGNAL_DEVICE_PATH, "signal", "--device"},
             {LOOPBACK_DEVICE_PATH, "loopback", "--device"},
             {NUMERIC_CONVERTER_PATH, "numeric", "--converter"},
             {DESCRIBED_DEVICE_PATH, "described", "--device"}}) {
        SCOPED_TRACE(name);
        const json* module = nullptr;
        for (const json& each : list.at("modules")) {
            // Compares the files themselves and not their names, since the copy in the shadow
            // folder has the same file name as the original. It throws if either path does not
            // exist.
            if (std::filesystem::equivalent(each.at("path").get<std::string>(), file)) {
                module = &each;
            }
        }
        ASSERT_NE(module, nullptr) << list.dump(2);
        // A module without a short name gives an empty string here, so it fails the comparison
        // with its dump shown and does not throw.
        ASSERT_EQ(module->value("name", ""), name) << module->dump();
        // The converter is left out because --probe looks for device modules.
        if (flag == "--device") {
            EXPECT_EQ(probedPath({"--probe", name, "--json", "--plugin-dir", TOOL_MODULE_FOLDER}),
                      module->at("path"));
        }
    }
    for (const json& each : list.at("modules")) {
        if (each.at("path") == copy.string()) {
            EXPECT_FALSE(each.contains("name")) << each.dump();
        }
    }
    const ToolResult text = ToolProcess::run({"--list"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    bool signalRow = false;
    for (std::istringstream lines(text.out); !lines.eof();) {
        std::string line;
        std::getline(lines, line);
        std::istringstream words(line);
        std::string name;
        std::string kind;
        std::string path;
        // Splits the row at white space, which suits the signal row as its kind is one word. A
        // path with a space in it would be cut there and its file name would not match.
        words >> name >> kind >> path;
        signalRow = signalRow || (name == "signal" && kind == "device" &&
                                  fileName(path) == fileName(SIGNAL_DEVICE_PATH));
    }
    EXPECT_TRUE(signalRow) << text.out;
}

struct Misspelling {
    const char* name;
    Arguments arguments;
    const char* suggestion; // null: none
};

class ToolMisspelledModule : public ::testing::TestWithParam<Misspelling> {};

// A name one slip away from a module's short name gets that name as a suggestion; one that is
// far from every name gets none.
TEST_P(ToolMisspelledModule, IsToldTheNearestName) {
    const ToolResult result = ToolProcess::run(GetParam().arguments);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("tovan:stream:moduleNotFound"), std::string::npos) << result.err;
    // Without an expected suggestion the question must be missing altogether, not merely name
    // another module.
    if (GetParam().suggestion == nullptr) {
        EXPECT_EQ(result.err.find("Did you mean"), std::string::npos) << result.err;
    } else {
        EXPECT_NE(result.err.find(std::string(". Did you mean '") + GetParam().suggestion + "'?"),
                  std::string::npos)
            << result.err;
    }
}

// The cases go through --device, --probe and --converter, so the suggestion is tested for each of
// them. They give no --plugin-dir, so the suggested modules must be in the installed folder. In
// "serail" two neighbouring letters are swapped, which a plain edit distance counts as two
// changes, yet "serial" must still be suggested.
INSTANTIATE_TEST_SUITE_P(
    Names, ToolMisspelledModule,
    ::testing::Values(Misspelling{"LetterDropped", {"--device", "signl"}, "signal"},
                      Misspelling{"LettersSwapped", {"--probe", "serail"}, "serial"},
                      Misspelling{"LetterChanged", {"--device", "loopbock"}, "loopback"},
                      Misspelling{"Converter", {"--converter", "numerik"}, "numeric"},
                      Misspelling{"FarFromEveryName", {"--device", "nothing"}, nullptr},
                      Misspelling{"TooShortToGuess", {"--device", "ab"}, nullptr}),
    [](const ::testing::TestParamInfo<Misspelling>& info) { return info.param.name; });

TEST(ToolSearchPath, NamesTheFoldersOfAModuleItCannotFind) {
    const ToolResult result =
        ToolProcess::run({"--probe", "nothing", "--plugin-dir", TOOL_MODULE_FOLDER});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("tovan-stream: tovan:stream:moduleNotFound: No device module "
                              "'nothing' was found in the plug-in folders "),
              std::string::npos)
        << result.err;
    // The comma before the folder and the full stop after it show that the given folder is named
    // last, after at least one other.
    EXPECT_NE(result.err.find(std::string(", ") + TOOL_MODULE_FOLDER + "."), std::string::npos)
        << result.err;
}

} // namespace
