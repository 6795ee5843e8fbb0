// Every sample device describes itself, and what it describes is what it does: the directions
// that a channel finds, and for each option the default, the range and the choices that init
// applies and enforces. The description is read as the module exports it and as tovan-stream
// shows it.
#include "ModuleFile.hpp"
#include "ToolProcess.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/DeviceDescription.hpp>

#include <bravok/BkException.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Options = std::map<std::string, std::string>;

// A CSV recording for the file device to replay at init: a file of this test's own, since the
// tests run at once in processes of their own (and other runs may share the folder).
class Recording {
public:
    Recording()
        : path(std::filesystem::path(::testing::TempDir()) /
               ("tovan-description-" + std::to_string(std::random_device()()) + ".csv")) {
        std::ofstream(path) << "sample\n0.5\n-0.25\n";
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }

    const std::filesystem::path path;
};

// Where an option needs a recording to replay, its value in SampleDevice::needed.
const char* const A_RECORDING = "(a recording)";

struct SampleDevice {
    const char* name; // as tovan-stream finds it
    const char* path;
    // What init needs besides the option tried (that option, when named here, is replaced).
    Options needed;
    // The option whose default init refuses, as the device's own rule, with this identifier.
    const char* neededOption;
    const char* neededIdentifier;
};

void PrintTo(const SampleDevice& device, std::ostream* out) { *out << device.name; }

std::vector<SampleDevice> sampleDevices() {
    std::vector<SampleDevice> devices{
        {"signal", SIGNAL_DEVICE_PATH, {}, "", ""},
        {"loopback", LOOPBACK_DEVICE_PATH, {}, "", ""},
        {"skeleton", SKELETON_DEVICE_PATH, {}, "", ""},
        // Init takes every option alone; only open needs a peer or a port, so nothing is needed.
        {"tcp", TCP_DEVICE_PATH, {}, "", ""},
        {"udp", UDP_DEVICE_PATH, {}, "", ""},
        {"serial", SERIAL_DEVICE_PATH, {}, "", ""},
    };
    if (std::strlen(FILE_DEVICE_PATH) > 0) {
        devices.push_back(SampleDevice{
            "file",
            FILE_DEVICE_PATH,
            // Recording, init reports the settings themselves; replaying, those of the file.
            {{"Path", A_RECORDING}, {"Direction", "out"}},
            "Path",
            "tovan:file:missingPath"});
    }
    return devices;
}

// The text that the module's describeDevice returns, copied before the module is unloaded.
std::string exportedDescription(const std::string& path) {
    const tovanstream::ModuleFile module(path);
    EXPECT_TRUE(module.isLoaded()) << module.failure();
    const auto describe = reinterpret_cast<tovandevkit::DescribeDeviceFcn>(
        module.function(tovandevkit::DESCRIBE_DEVICE_FCN));
    if (describe == nullptr) {
        ADD_FAILURE() << path << " exports no " << tovandevkit::DESCRIBE_DEVICE_FCN;
        return "";
    }
    return describe();
}

std::string takeText(void* value) {
    const std::unique_ptr<char[]> text(static_cast<char*>(value));
    return text ? text.get() : "(null)";
}

// init of a new channel with the options as text: the custom properties, or the identifier and
// message of what init threw.
struct InitResult {
    std::map<std::string, std::string> properties;
    std::string identifier;
    std::string message;
};

InitResult initWith(const std::string& device, const Options& options) {
    tovancore::Converter converter(NUMERIC_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(device.c_str(), converter, handler, 1000, 1000);
    std::map<std::string, void*> values;
    for (const auto& option : options) {
        values[option.first] = const_cast<char*>(option.second.c_str());
    }
    InitResult result;
    std::map<std::string, void*> custom;
    try {
        channel.init(values, custom);
    } catch (const bravok::BkException& error) {
        result.identifier = error.getIdentifier();
        result.message = error.getMessage();
    }
    for (const auto& property : custom) {
        result.properties[property.first] = takeText(property.second);
    }
    channel.term();
    return result;
}

// How the channel finds a direction: none without its stream, pushing when a synchronous stream
// (limit 0) is refused, polled otherwise.
std::string directionOf(const std::string& device, bool input) {
    tovancore::Converter converter(NUMERIC_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    {
        tovancore::Channel channel(device.c_str(), converter, handler, 1000, 1000);
        const bool served =
            input ? channel.getInputStream() != nullptr : channel.getOutputStream() != nullptr;
        channel.term();
        if (!served) {
            return "none";
        }
    }
    try {
        tovancore::Channel channel(device.c_str(), converter, handler, input ? 0 : 1000,
                                   input ? 1000 : 0);
        channel.term();
    } catch (const bravok::BkException& error) {
        const char* const refusal = input ? "tovan:inputstream:synchronousInputNotPossible"
                                          : "tovan:outputstream:synchronousOutputNotPossible";
        EXPECT_STREQ(error.getIdentifier(), refusal);
        return "pushing";
    }
    return "polled";
}

// A number of a description as the text a host would give back as an option.
std::string optionText(const json& number) {
    if (number.is_number_float()) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", number.get<double>());
        return text;
    }
    return number.dump();
}

// The nearest number outside a real range's end, as text: one that must be refused.
std::string justOutside(double end, double direction) {
    double outside = std::nextafter(end, direction);
    if (std::fabs(outside) < DBL_MIN) {
        outside = std::copysign(DBL_MIN, direction); // keep clear of subnormal numbers
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", outside);
    return text;
}

// A value that init must accept, or refuse with the reader's error naming what it expects.
struct Trial {
    std::string value;
    bool accepted;
    std::string expected; // refused: the end of the message, "... is not <expected>."
};

std::vector<Trial> trialsOf(const json& option) {
    const std::string type = option.at("type");
    std::vector<Trial> trials{{option.at("default").get<std::string>(), true, ""}};
    if (type == "real" || type == "whole") {
        const json& min = option.at("min");
        const json& max = option.at("max");
        const std::string range = (type == "real" ? "a number from " : "a whole number from ") +
                                  min.dump() + " to " + max.dump();
        trials.push_back({optionText(min), true, ""});
        trials.push_back({optionText(max), true, ""});
        if (type == "real") {
            trials.push_back({justOutside(min.get<double>(), -HUGE_VAL), false, range});
            trials.push_back({justOutside(max.get<double>(), HUGE_VAL), false, range});
        } else {
            if (min.get<unsigned long long>() > 0) {
                trials.push_back({std::to_string(min.get<unsigned long long>() - 1), false, range});
            }
            if (max.get<unsigned long long>() < std::numeric_limits<unsigned long long>::max()) {
                trials.push_back({std::to_string(max.get<unsigned long long>() + 1), false, range});
            }
            trials.push_back({"1.5", false, range});
        }
        trials.push_back({"", false, range});
    } else if (type == "word") {
        std::string words = "one of";
        for (const json& choice : option.at("choices")) {
            trials.push_back({choice.get<std::string>(), true, ""});
            words += (words == "one of" ? " " : ", ") + choice.get<std::string>();
        }
        trials.push_back({option.at("choices").at(0).get<std::string>() + "x", false, words});
        trials.push_back({"", false, words});
    } else if (type == "flag") {
        trials.push_back({"true", true, ""});
        trials.push_back({"false", true, ""});
        trials.push_back({"maybe", false, "true or false"});
    }
    return trials;
}

// The area of the device's identifiers: "tovan:signal" for the signal device.
std::string areaOf(const SampleDevice& device) { return std::string("tovan:") + device.name; }

class SampleDescription : public ::testing::TestWithParam<SampleDevice> {
protected:
    void SetUp() override {
        text = exportedDescription(GetParam().path);
        description = json::parse(text); // throws, and fails the test, on text that is not JSON
        for (auto& option : needed) {
            if (option.second == A_RECORDING) {
                option.second = recording.emplace().path.string();
            }
        }
    }

    std::optional<Recording> recording;
    Options needed = GetParam().needed;
    std::string text;
    json description;
};

// The text is JSON of the documented shape, made once: every call gives the same text.
TEST_P(SampleDescription, IsJsonOfTheDocumentedShape) {
    EXPECT_EQ(description.at("contract"), tovandevkit::DESCRIPTION_CONTRACT);
    const std::string line = description.at("description");
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const std::set<std::string> directions{"polled", "pushing", "none"};
    EXPECT_EQ(directions.count(description.at("input").get<std::string>()), 1u);
    EXPECT_EQ(directions.count(description.at("output").get<std::string>()), 1u);
    EXPECT_EQ(description.size(), 5u) << text;
    ASSERT_FALSE(description.at("options").empty());
    for (const json& option : description.at("options")) {
        SCOPED_TRACE(option.dump());
        const std::string type = option.at("type");
        const bool ranged = type == "real" || type == "whole";
        EXPECT_TRUE(option.at("name").is_string());
        EXPECT_TRUE(option.at("default").is_string());
        EXPECT_FALSE(option.at("help").get<std::string>().empty());
        EXPECT_EQ(option.contains("min"), ranged);
        EXPECT_EQ(option.contains("max"), ranged);
        EXPECT_EQ(option.contains("choices"), type == "word");
        EXPECT_EQ(option.size(), 4u + (ranged ? 2u : 0u) + (type == "word" ? 1u : 0u));
    }

    const tovanstream::ModuleFile module(GetParam().path);
    const auto describe = reinterpret_cast<tovandevkit::DescribeDeviceFcn>(
        module.function(tovandevkit::DESCRIBE_DEVICE_FCN));
    ASSERT_NE(describe, nullptr);
    const char* seen[2] = {nullptr, nullptr};
    std::thread other([&seen, describe] { seen[1] = describe(); });
    seen[0] = describe();
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], text);
}

TEST_P(SampleDescription, GivesTheDirectionsThatAChannelFinds) {
    EXPECT_EQ(description.at("input"), directionOf(GetParam().path, true));
    EXPECT_EQ(description.at("output"), directionOf(GetParam().path, false));
}

// For each described option: init accepts its default, both ends of its range and every choice,
// and refuses just beyond each end, a word outside the choices and a value of the wrong type,
// with the documented error.
TEST_P(SampleDescription, IsWhatInitEnforces) {
    const SampleDevice& device = GetParam();
    for (const json& option : description.at("options")) {
        const std::string name = option.at("name");
        for (const Trial& trial : trialsOf(option)) {
            SCOPED_TRACE(name + "=" + trial.value);
            Options options = needed;
            options[name] = trial.value;
            const InitResult result = initWith(device.path, options);
            if (name == device.neededOption &&
                trial.value == option.at("default").get<std::string>()) {
                EXPECT_EQ(result.identifier, device.neededIdentifier) << result.message;
            } else if (trial.accepted) {
                EXPECT_EQ(result.identifier, "") << result.message;
            } else {
                EXPECT_EQ(result.identifier, areaOf(device) + ":badOptionValue");
                EXPECT_EQ(result.message, "The value '" + trial.value + "' of the option '" + name +
                                              "' is not " + trial.expected + ".");
            }
        }
    }
}

// What init reports of a setting without options is the described default.
TEST_P(SampleDescription, DefaultsAreTheOnesInitApplies) {
    const SampleDevice& device = GetParam();
    const InitResult result = initWith(device.path, needed);
    ASSERT_EQ(result.identifier, "") << result.message;
    for (const json& option : description.at("options")) {
        const std::string name = option.at("name");
        const auto reported = result.properties.find(name);
        if (reported == result.properties.end() || needed.count(name) > 0) {
            continue;
        }
        SCOPED_TRACE(name);
        const std::string defaultText = option.at("default");
        if (option.at("type") == "real") {
            EXPECT_EQ(std::stod(reported->second), std::stod(defaultText));
        } else {
            EXPECT_EQ(reported->second, defaultText);
        }
    }
}

// An option that the description does not name is unknown to init, which lists the described ones.
TEST_P(SampleDescription, NamesEveryOptionThatInitKnows) {
    const SampleDevice& device = GetParam();
    Options options = needed;
    options["NoSuchOption"] = "1";
    const InitResult result = initWith(device.path, options);
    EXPECT_EQ(result.identifier, areaOf(device) + ":unknownOption");
    std::string names;
    const json& described = description.at("options");
    for (std::size_t index = 0; index < described.size(); ++index) {
        names += (index == 0                      ? ""
                  : index + 1 == described.size() ? " and "
                                                  : ", ") +
                 described[index].at("name").get<std::string>();
    }
    EXPECT_EQ(result.message,
              "The option 'NoSuchOption' is not known to this device, which knows " + names + ".");
}

// tovan-stream --probe shows the description as the module gives it.
TEST_P(SampleDescription, IsWhatTheToolProbes) {
    const tooltest::ToolResult probe =
        tooltest::ToolProcess::run({"--probe", GetParam().name, "--json"});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const json shown = json::parse(probe.out);
    EXPECT_EQ(shown.at("source"), "describeDevice");
    for (const char* member : {"description", "input", "output", "options"}) {
        EXPECT_EQ(shown.at(member), description.at(member)) << member;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleDevices, SampleDescription, ::testing::ValuesIn(sampleDevices()),
                         [](const ::testing::TestParamInfo<SampleDevice>& info) {
                             return info.param.name;
                         });

// --list shows each sample device with the one line of its description.
TEST(SampleDescriptionList, ShowsEverySampleDevicesLine) {
    const tooltest::ToolResult listed = tooltest::ToolProcess::run({"--list", "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const json list = json::parse(listed.out);
    for (const SampleDevice& device : sampleDevices()) {
        SCOPED_TRACE(device.name);
        const std::string file = std::filesystem::path(device.path).filename().string();
        const json* found = nullptr;
        for (const json& module : list.at("modules")) {
            if (std::filesystem::path(module.at("path").get<std::string>()).filename() == file) {
                found = &module;
            }
        }
        ASSERT_NE(found, nullptr) << list.dump(2);
        EXPECT_EQ(found->at("kind"), "device");
        EXPECT_EQ(found->at("description"),
                  json::parse(exportedDescription(device.path)).at("description"));
    }
}

} // namespace
