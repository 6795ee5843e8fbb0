// The option reader's text and true/false options, and what it says of an unknown option.
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include "CommaDecimalLocale.hpp"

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

// A host with a decimal comma still writes its options with a point, and a device shows its
// ranges with one: both read the same as in the "C" locale, and "0,5" stays no number.
TEST(OptionReaderTest, RealReadsAPointWhateverTheHostsLocale) {
    CommaDecimalLocale comma;
    if (!comma.isSet()) {
        GTEST_SKIP() << "no locale with a decimal comma here, and none could be made";
    }
    Settings settings;
    EXPECT_EQ(readOption("Gain", "0.5", settings), "");
    EXPECT_EQ(settings.gain, 0.5);
    std::string message;
    EXPECT_EQ(readOption("Gain", "0,5", settings, &message), "tovan:test:badOptionValue");
    EXPECT_NE(message.find("from 0 to 10"), std::string::npos) << message;
    EXPECT_EQ(tovandevkit::realText(0.1), "0.1");
}

// The reading of a number's text, as the C library's reading takes it: leading space and one
// sign, nothing after the number, nothing a double cannot hold.
TEST(OptionReaderTest, ParseRealTakesTheWholeTextAsOneFiniteNumber) {
    const std::pair<const char*, double> accepted[] = {
        {"1.5", 1.5}, {"-2", -2.0}, {"+3.25", 3.25}, {"  4e2", 400.0}, {".5", 0.5}, {"6.", 6.0}};
    for (const auto& each : accepted) {
        double value = 0.0;
        EXPECT_TRUE(tovandevkit::parseReal(each.first, value)) << each.first;
        EXPECT_EQ(value, each.second) << each.first;
    }
    for (const char* refused :
         {"", " ", "1.5 ", "1,5", "+-1", "++1", "abc", "1e999", "1e-999", "inf", "nan", "+"}) {
        double value = 7.0;
        EXPECT_FALSE(tovandevkit::parseReal(refused, value)) << refused;
        EXPECT_EQ(value, 7.0) << refused;
    }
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
