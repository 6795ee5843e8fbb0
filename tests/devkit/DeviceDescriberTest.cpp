// The description that the devkit makes of a device from its option table: valid JSON of the
// documented shape whatever the texts hold, made once for every thread.
#include <tovandevkit/DeviceDescriber.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using tovandevkit::DeviceDescriber;
using tovandevkit::Direction;
using tovandevkit::OptionTable;

// The members only give the tables something to bind to. No test here reads a value into them: the
// description comes from the declarations alone.
struct Settings {
    double rate{};
    unsigned long long size{};
    std::string shape;
    std::string host;
    bool enabled{};
};

// json::parse throws on text that is not JSON, ill-formed UTF-8 included.
json describe(const std::string& description, const OptionTable<Settings>& options) {
    // The directions are fixed as polled in and pushing out, and differ so that swapping them
    // would show in the expected JSON.
    return json::parse(
        DeviceDescriber::text(description, Direction::POLLED, Direction::PUSHING, options));
}

TEST(DeviceDescriberTest, DescribesEveryOptionOfTheTableInItsOrder) {
    // One option of each type. The upper limit of BufferSize is the largest 64-bit unsigned value,
    // so the range is tried at its extreme.
    const auto options =
        OptionTable<Settings>("tovan:test")
            .real("SampleRate", &Settings::rate, {0.5, 192000.0}, 48000.0, "samples per second")
            .whole("BufferSize", &Settings::size, {1, 18446744073709551615ULL}, 256, "per buffer")
            .word("Waveform", &Settings::shape, {"sine", "square"}, "sine", "the shape")
            .text("Host", &Settings::host, "localhost", "where to connect")
            .flag("Enabled", &Settings::enabled, true, "on or off");
    // The comparison is of parsed values, so the order of keys and the spacing do not matter,
    // while the order of the options array does. Limits are JSON numbers, but each default is a
    // string, whatever the option's type: 48000.0 is expected as "48000".
    const json expected = json::parse(R"({
        "contract": 1,
        "description": "A device of every option type",
        "input": "polled",
        "output": "pushing",
        "options": [
          {"name": "SampleRate", "type": "real", "min": 0.5, "max": 192000, "default": "48000",
           "help": "samples per second"},
          {"name": "BufferSize", "type": "whole", "min": 1, "max": 18446744073709551615,
           "default": "256", "help": "per buffer"},
          {"name": "Waveform", "type": "word", "choices": ["sine", "square"], "default": "sine",
           "help": "the shape"},
          {"name": "Host", "type": "text", "default": "localhost", "help": "where to connect"},
          {"name": "Enabled", "type": "flag", "default": "true", "help": "on or off"}]})");
    EXPECT_EQ(describe("A device of every option type", options), expected);

    // A table without options must still give an empty array, so that a reader can loop over it
    // without first asking whether the key is there.
    const json none = describe("No options", OptionTable<Settings>("tovan:test"));
    EXPECT_EQ(none.at("options"), json::array());
    EXPECT_EQ(none.at("contract"), tovandevkit::DESCRIPTION_CONTRACT);
}

TEST(DeviceDescriberTest, NamesEachDirection) {
    const OptionTable<Settings> options("tovan:test");
    const std::pair<Direction, const char*> directions[] = {
        {Direction::POLLED, "polled"}, {Direction::PUSHING, "pushing"}, {Direction::NONE, "none"}};
    // All nine pairs are tried. In the six where the two directions differ, a mix-up of input and
    // output would fail.
    for (const auto& in : directions) {
        for (const auto& out : directions) {
            const json description =
                json::parse(DeviceDescriber::text("d", in.first, out.first, options));
            EXPECT_EQ(description.at("input"), in.second);
            EXPECT_EQ(description.at("output"), out.second);
        }
    }
}

// Quotes, backslashes and control characters are escaped, UTF-8 passes as it is, and a byte that
// is not well-formed UTF-8 becomes U+FFFD: the text is valid JSON whatever a device author wrote.
TEST(DeviceDescriberTest, EscapesEveryTextIntoValidJson) {
    struct Case {
        std::string written;
        std::string read;
    };
    // EF BF BD is U+FFFD in UTF-8. Each byte of an ill-formed sequence gets its own replacement:
    // the cut short E2 82 becomes two, the surrogate ED A0 80 three. The NUL is added as a char
    // because a string built from a literal alone would stop there.
    const Case cases[] = {
        {"say \"hi\" \\ there", "say \"hi\" \\ there"},
        {std::string("tab\tnew\nnul") + '\0' + "\x01\x1f\x7f",
         std::string("tab\tnew\nnul") + '\0' + "\x01\x1f\x7f"},
        {"\xC2\xB5s, \xE2\x82\xAC, \xF0\x9F\x8E\xB5", "\xC2\xB5s, \xE2\x82\xAC, \xF0\x9F\x8E\xB5"},
        {"lone \x80 continuation", "lone \xEF\xBF\xBD continuation"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond \xF4\x90\x80\x80", "beyond \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut short \xE2\x82", "cut short \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.read);
        EXPECT_EQ(json::parse(tovandevkit::jsonString(each.written)), each.read);
    }
    // Bytes from 128 up are never well-formed alone, so half of these need replacing. The counter
    // is an int because an unsigned char would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_NO_THROW(json::parse(tovandevkit::jsonString(one))) << byte;
    }

    // The same awkward characters now pass through a table, to show that names, choices and help
    // are escaped there as well.
    const auto options =
        OptionTable<Settings>("tovan:test")
            .word("Odd \"name\"", &Settings::shape, {"a\\b", "c\x80"}, "a\\b", "help \xC2\xB5\x01");
    const json option = describe("line \"one\"", options).at("options").at(0);
    EXPECT_EQ(option.at("name"), "Odd \"name\"");
    EXPECT_EQ(option.at("choices"), json({"a\\b", "c\xEF\xBF\xBD"}));
    EXPECT_EQ(option.at("help"), "help \xC2\xB5\x01");
}

// The export's text: made once, the same pointer for every caller on every thread.
TEST(DeviceDescriberTest, MakesTheTextOnceForEveryThread) {
    // Being static, the counter is usable in the inner lambda without a capture. It is atomic
    // because the lambda could run on several threads if once failed to hold them back.
    static std::atomic<int> made{0};
    const auto describeOnce = [] {
        return DeviceDescriber::once([] {
            ++made;
            return std::string(R"({"contract": 1})");
        });
    };
    // The vector has its full size before a thread starts and each thread writes only its own
    // element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    std::vector<const char*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        threads.emplace_back([&seen, index, describeOnce] { seen[index] = describeOnce(); });
    }
    // Joining first makes the threads' writes to seen visible here and ends their use of it.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const char* text : seen) {
        // This compares addresses, not characters: two equal copies of the text would fail.
        EXPECT_EQ(text, seen[0]);
    }
    EXPECT_STREQ(seen[0], R"({"contract": 1})");
    EXPECT_EQ(made.load(), 1);
}

// A description that cannot be made gives a valid one that says so, and is tried again.
TEST(DeviceDescriberTest, GivesAValidFallbackWhenTheTextCannotBeMade) {
    static int attempts = 0;
    const auto describeOnce = [] {
        return DeviceDescriber::once([]() -> std::string {
            // Only the first call throws. The second gives "{}", which has none of the fallback's
            // keys, so the two results cannot be confused.
            if (++attempts == 1) {
                throw std::invalid_argument("a bad table");
            }
            return "{}";
        });
    };
    // The exception must not leave once: the caller gets a parseable text with the usual keys, no
    // directions and no options.
    const json fallback = json::parse(describeOnce());
    EXPECT_EQ(fallback.at("contract"), tovandevkit::DESCRIPTION_CONTRACT);
    EXPECT_EQ(fallback.at("input"), "none");
    EXPECT_EQ(fallback.at("options"), json::array());
    EXPECT_FALSE(fallback.at("description").get<std::string>().empty());
    // The fallback must not be kept as the final text, so this second call runs the lambda again
    // and gets its result.
    EXPECT_STREQ(describeOnce(), "{}");
}

} // namespace
