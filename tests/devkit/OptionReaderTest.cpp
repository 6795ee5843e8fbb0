// The option reader's text and true/false options, and what it says of an unknown option.
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Settings {
    std::string path = "default";
    bool loop = false;
    double gain = 1.0;
};

// Reads one option into a copy of settings; the identifier of the error, or "" and the result.
std::string readOption(const char* name, const char* value, Settings& settings,
                       std::string* message = nullptr) {
    tovanplugin::device::PropertyList options;
    options.push_back(new tovandevkit::PropertyRecord(name, value));
    Settings changed = settings;
    try {
        tovandevkit::OptionReader("tovan:test")
            .text("Path", changed.path)
            .flag("Loop", changed.loop)
            .real("Gain", changed.gain, 0.0, 10.0)
            .read(options);
    } catch (const bravok::BkException& error) {
        if (message != nullptr) {
            *message = error.getMessage();
        }
        return error.getIdentifier();
    }
    settings = changed;
    return "";
}

TEST(OptionReaderTest, TextTakesAnyTextAsItIs) {
    for (const char* text : {"C:\\data\\a b.wav", "", "  spaced  ", "ünïcode/päth.csv"}) {
        Settings settings;
        EXPECT_EQ(readOption("Path", text, settings), "");
        EXPECT_EQ(settings.path, text);
    }
}

TEST(OptionReaderTest, FlagTakesTrueAndFalseInThreeSpellingsAndNothingElse) {
    const std::pair<const char*, bool> accepted[] = {{"true", true},   {"yes", true}, {"1", true},
                                                     {"false", false}, {"no", false}, {"0", false}};
    for (const auto& each : accepted) {
        Settings settings;
        settings.loop = !each.second;
        EXPECT_EQ(readOption("Loop", each.first, settings), "") << each.first;
        EXPECT_EQ(settings.loop, each.second) << each.first;
    }
    for (const char* refused : {"True", "on", "2", "", " yes", "yes "}) {
        Settings settings;
        std::string message;
        EXPECT_EQ(readOption("Loop", refused, settings, &message), "tovan:test:badOptionValue")
            << refused;
        EXPECT_NE(message.find("is not true or false."), std::string::npos) << message;
        EXPECT_FALSE(settings.loop);
    }
}

TEST(OptionReaderTest, AnUnknownOptionsErrorListsTheKnownNames) {
    Settings settings;
    std::string message;
    EXPECT_EQ(readOption("path", "x", settings, &message), "tovan:test:unknownOption");
    EXPECT_EQ(message,
              "The option 'path' is not known to this device, which knows Path, Loop and Gain.");

    tovanplugin::device::PropertyList options;
    options.push_back(new tovandevkit::PropertyRecord("Any", "1"));
    try {
        tovandevkit::OptionReader("tovan:none").read(options);
        FAIL() << "no error";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getMessage(),
                     "The option 'Any' is not known to this device, which knows no options.");
    }
}

} // namespace
