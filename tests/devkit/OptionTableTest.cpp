// The option table: what a device reads through it, the defaults it starts from, and the
// declarations it refuses.
#include <tovandevkit/OptionTable.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using tovandevkit::OptionTable;

// One member for each kind of option the table below declares. The table reaches them through
// pointers to members, so a member's type has to suit the call that binds it.
struct Settings {
    double gain{};
    unsigned long long size{};
    std::string shape;
    std::string path;
    bool loop{};
};

// Built on the first call and shared by the tests after that, so a declaration that throws fails
// inside the calling test instead of before main. Every default differs from what an empty
// Settings holds (0, an empty string, false), so a default that was never applied shows up in the
// tests.
const OptionTable<Settings>& table() {
    static const auto options =
        OptionTable<Settings>("tovan:test")
            .real("Gain", &Settings::gain, {1.0e-9, 2.5}, 0.5, "gain")
            .whole("Size", &Settings::size, {2, 8}, 4, "size")
            .word("Shape", &Settings::shape, {"sine", "square"}, "square", "shape")
            .text("Path", &Settings::path, "a.csv", "path")
            .flag("Loop", &Settings::loop, true, "loop");
    return options;
}

using Options = std::vector<std::pair<const char*, const char*>>;

// The settings read from current, or the identifier and message of the error.
struct Outcome {
    Settings settings;
    std::string identifier;
    std::string message;
};

// Starts from a copy of current and replaces it only once read has returned. An exception leaves
// that copy in place and fills identifier and message, so an empty identifier means the read
// succeeded.
Outcome readOptions(const Settings& current, const Options& given) {
    tovanplugin::device::PropertyList options;
    for (const auto& option : given) {
        options.push_back(new tovandevkit::PropertyRecord(option.first, option.second));
    }
    Outcome outcome{current, "", ""};
    try {
        outcome.settings = table().read(current, options);
    } catch (const bravok::BkException& error) {
        outcome.identifier = error.getIdentifier();
        outcome.message = error.getMessage();
    }
    return outcome;
}

TEST(OptionTableTest, DefaultsAreTheDeclaredOnes) {
    const Settings defaults = table().defaults();
    EXPECT_EQ(defaults.gain, 0.5);
    EXPECT_EQ(defaults.size, 4u);
    EXPECT_EQ(defaults.shape, "square");
    EXPECT_EQ(defaults.path, "a.csv");
    EXPECT_TRUE(defaults.loop);
}

// Every bound member is read; an option left out keeps its current value.
TEST(OptionTableTest, ReadsEveryOptionIntoItsMember) {
    // Gain 2.5 is the top of its range and Size 2 the bottom of its own, so both ends count as
    // inside. Path is the option left out.
    const Outcome read = readOptions(
        table().defaults(), {{"Gain", "2.5"}, {"Size", "2"}, {"Shape", "sine"}, {"Loop", "no"}});
    ASSERT_EQ(read.identifier, "") << read.message;
    EXPECT_EQ(read.settings.gain, 2.5);
    EXPECT_EQ(read.settings.size, 2u);
    EXPECT_EQ(read.settings.shape, "sine");
    EXPECT_EQ(read.settings.path, "a.csv");
    EXPECT_FALSE(read.settings.loop);
}

// A bad option anywhere in the list leaves the settings as they were, also the options before it.
TEST(OptionTableTest, AFailedReadChangesNothing) {
    const Settings current = table().defaults();
    struct Case {
        Options options;
        const char* identifier;
        const char* message;
    };
    // Each case puts a valid option that would change a default before the one that fails: Gain
    // would go from 0.5 to 1 before Size 9 exceeds 8. The last message lists the known names in
    // the order of their declaration.
    const Case cases[] = {
        {{{"Gain", "1"}, {"Size", "9"}},
         "tovan:test:badOptionValue",
         "The value '9' of the option 'Size' is not a whole number from 2 to 8."},
        {{{"Shape", "sine"}, {"Gain", "0"}},
         "tovan:test:badOptionValue",
         "The value '0' of the option 'Gain' is not a number from 1e-09 to 2.5."},
        {{{"Loop", "false"}, {"Colour", "red"}},
         "tovan:test:unknownOption",
         "The option 'Colour' is not known to this device, which knows Gain, Size, Shape, Path and "
         "Loop."},
    };
    for (const Case& each : cases) {
        const Outcome read = readOptions(current, each.options);
        EXPECT_EQ(read.identifier, each.identifier);
        EXPECT_EQ(read.message, each.message);
        EXPECT_EQ(read.settings.gain, current.gain);
        EXPECT_EQ(read.settings.shape, current.shape);
        EXPECT_EQ(read.settings.loop, current.loop);
    }
}

// Keyed options: any key after the prefix is kept; the prefix alone, or a name that only starts
// like it, is no option of the table.
TEST(OptionTableTest, KeyedOptionsKeepEveryKeyAfterTheirPrefix) {
    struct Keyed {
        double rate{};
        std::map<std::string, std::string> settings;
    };
    // Static, so the lambda below can use it without capturing it.
    static const auto keyedTable = OptionTable<Keyed>("tovan:test")
                                       .real("Rate", &Keyed::rate, {0.0, 10.0}, 1.0, "rate")
                                       .keyed("Setting.", &Keyed::settings, "a setting");
    // Returns the error's message, or an empty string on success. Each call starts from the
    // defaults, so keys of an earlier call do not carry over, and a failed call leaves into
    // untouched.
    const auto read = [](const Options& given, Keyed& into) {
        tovanplugin::device::PropertyList options;
        for (const auto& option : given) {
            options.push_back(new tovandevkit::PropertyRecord(option.first, option.second));
        }
        try {
            into = keyedTable.read(keyedTable.defaults(), options);
            return std::string();
        } catch (const bravok::BkException& error) {
            return std::string(error.getMessage());
        }
    };
    Keyed settings;
    // Only the prefix is cut off, so Setting.x.y gives the key x.y with its dot. An empty value
    // still makes an entry, and a plain option may stand between keyed ones.
    ASSERT_EQ(read({{"Setting.agc", "on"}, {"Rate", "2"}, {"Setting.x.y", ""}}, settings), "");
    EXPECT_EQ(settings.rate, 2.0);
    EXPECT_EQ(settings.settings, (std::map<std::string, std::string>{{"agc", "on"}, {"x.y", ""}}));
    // In turn: an empty key, no dot, and an s where the dot belongs.
    for (const char* name : {"Setting.", "Setting", "Settings.agc"}) {
        EXPECT_EQ(read({{name, "1"}}, settings),
                  "The option '" + std::string(name) +
                      "' is not known to this device, which knows Rate and Setting.<key>.");
    }
    EXPECT_EQ(keyedTable.describedOptions().back().name, "Setting.<key>");
    EXPECT_TRUE(keyedTable.defaults().settings.empty());
}

// The text of a number is the shortest that reads back as the very same number, so a range shown
// in a message or a description is the range checked.
TEST(OptionTableTest, NumbersAreShownAsTextThatReadsBackExactly) {
    // Large and small magnitudes, both ends of the normal range, and fractions with no exact
    // binary form. The last value is one step above 1 and needs 17 significant digits, so text cut
    // any shorter would read back as 1.
    const double values[] = {0.0,     1.0,     -1.0e9,   10000000.0,    0.0001,
                             1.0e-9,  0.1,     1.0 / 3,  2.0 / 3,       1.0e300,
                             DBL_MIN, DBL_MAX, -DBL_MIN, 123456789.125, std::nextafter(1.0, 2.0)};
    for (const double value : values) {
        const std::string text = tovandevkit::realText(value);
        // A value not in the list, so a parse that reports success without storing a number fails
        // the comparison.
        double back = -7.0;
        ASSERT_TRUE(tovandevkit::parseReal(text.c_str(), back)) << text;
        EXPECT_EQ(back, value) << text;
    }
    EXPECT_EQ(tovandevkit::realText(10000000.0), "10000000");
    EXPECT_EQ(tovandevkit::realText(-1.0e9), "-1000000000");
    EXPECT_EQ(tovandevkit::realText(0.0001), "0.0001");
    EXPECT_EQ(tovandevkit::realText(0.1), "0.1");
}

// A declaration that contradicts itself is refused when the table is built, naming the option.
TEST(OptionTableTest, RefusesADeclarationThatContradictsItself) {
    using Declare = std::function<void(OptionTable<Settings>&)>;
    // Comparisons with NaN are false, so a check that only asks whether the largest is below the
    // smallest would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case pairs a declaration with the words its error must carry after "without".
    const std::pair<const char*, Declare> cases[] = {
        {"a default inside its range",
         [](OptionTable<Settings>& t) {
             t.real("Gain", &Settings::gain, {0.0, 1.0}, 1.5, "g");
         }},
        {"a default inside its range",
         [](OptionTable<Settings>& t) {
             t.whole("Size", &Settings::size, {2, 8}, 1, "s");
         }},
        {"a range with the smallest first",
         [](OptionTable<Settings>& t) {
             // The default 4 is not inside 8 to 2 either, so the range has to be checked before
             // the default for this message to appear.
             t.whole("Size", &Settings::size, {8, 2}, 4, "s");
         }},
        {"a range of finite numbers, the smallest first",
         [nan](OptionTable<Settings>& t) {
             t.real("Gain", &Settings::gain, {0.0, nan}, 0.0, "g");
         }},
        {"a default among its choices",
         [](OptionTable<Settings>& t) {
             t.word("Shape", &Settings::shape, {"a", "b"}, "c", "s");
         }},
        {"a name of its own",
         [](OptionTable<Settings>& t) {
             // The second Path binds another member of another type, yet is refused: names are
             // unique across all kinds of option.
             t.text("Path", &Settings::path, "", "p").flag("Path", &Settings::loop, false, "l");
         }},
        {"a help of one line",
         [](OptionTable<Settings>& t) { t.flag("Loop", &Settings::loop, false, "one\ntwo"); }},
    };
    for (const auto& each : cases) {
        // A fresh table for each case, since several reuse a name and a repeated name is itself an
        // error.
        OptionTable<Settings> options("tovan:test");
        try {
            each.second(options);
            ADD_FAILURE() << "accepted a declaration without " << each.first;
        } catch (const std::invalid_argument& error) {
            // The closing full stop ties the match to the end of the phrase, so a longer reason
            // that merely begins alike does not pass.
            EXPECT_NE(std::string(error.what()).find(std::string("without ") + each.first + "."),
                      std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("of tovan:test"), std::string::npos);
        }
    }
}

} // namespace
