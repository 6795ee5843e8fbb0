// The CSV reader on texts that other programs write: every line ending, a byte order mark, a
// header row or none; a bad row named by its line and column; and memory that stays bounded
// whatever the file holds.
#include "RecordingTestSupport.hpp"

#include <tovanrecording/formats/CsvReader.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using recordingtest::failureOf;
using recordingtest::readAll;

std::unique_ptr<tovanrecording::CsvReader> readerOf(const std::string& text) {
    return std::make_unique<tovanrecording::CsvReader>(std::make_unique<std::istringstream>(text),
                                                       "test.csv");
}

struct GoodText {
    const char* name;
    std::string text;
    unsigned int channels;
    std::vector<double> samples;
};

TEST(CsvReaderTest, ReadsEveryLineEndingAByteOrderMarkAndAHeaderOnlyOfNames) {
    const GoodText cases[] = {
        {"LF", "a,b\n1,2\n3,4\n", 2, {1, 2, 3, 4}},
        {"CR only", "a,b\r1,2\r3,4\r", 2, {1, 2, 3, 4}},
        {"CR LF", "a,b\r\n1,2\r\n3,4\r\n", 2, {1, 2, 3, 4}},
        {"endings mixed, blank lines, no final ending", "a\r\n\r\n1\r\r2\n\n3", 1, {1, 2, 3}},
        {"no header", "1,2\n3,4\n", 2, {1, 2, 3, 4}},
        {"byte order mark, no header",
         "\xEF\xBB\xBF"
         "1,2\n3,4\n",
         2,
         {1, 2, 3, 4}},
        {"byte order mark and header",
         "\xEF\xBB\xBF"
         "x,y\r\n5,6\r\n",
         2,
         {5, 6}},
        {"header of names with blanks and an empty one", " left , ,right\n1,2,3\n", 3, {1, 2, 3}},
        {"header only", "channel1\r\n", 1, {}},
        {"blanks around numbers", " 1 ,\t2\t\n", 2, {1, 2}},
    };
    for (const GoodText& each : cases) {
        SCOPED_TRACE(each.name);
        const auto reader = readerOf(each.text);
        EXPECT_EQ(reader->format().channels, each.channels);
        EXPECT_EQ(readAll(*reader, 2 * each.channels), each.samples);
    }
}

struct BadText {
    const char* name;
    std::string text;
    const char* reason; // part of the message
};

TEST(CsvReaderTest, RefusesABadRowNamingItsLineAndColumn) {
    const BadText cases[] = {
        {"a typo in a first row of numbers is no header", "1,2x\n3,4\n",
         "'2x' on line 1, column 2, which is not a number"},
        {"a name among numbers after a byte order mark",
         "\xEF\xBB\xBF"
         "1,b,3\n",
         "'b' on line 1, column 2"},
        {"a bad field later", "a,b\n1,2\n3,4y\n", "'4y' on line 3, column 2"},
        {"a bad field after CR-only lines", "a,b\r1,2\r3,x\r", "'x' on line 3, column 2"},
        {"an empty field", "1,2\n3,\n", "'' on line 2, column 2"},
        {"a row too short", "a,b\r1,2\r3\r",
         "1 fields on line 3 where the first line has 2, so column 2 is missing"},
        {"a row too long", "a\n1\n2,3\n",
         "more fields on line 3 than the 1 of its first row: column 2 is one too many"},
        {"a first row of more columns than any recording", std::string(65535, ','),
         "more than 65535 columns on line 1"},
        {"a line longer than the longest", "1\n" + std::string(5 * 1024 * 1024, ' ') + "\n",
         "has a line longer than 4194304 bytes: line 2 goes on past column 4194304"},
    };
    for (const BadText& each : cases) {
        SCOPED_TRACE(each.name);
        const recordingtest::Failure failure = failureOf([&] {
            const auto reader = readerOf(each.text);
            readAll(*reader, 64);
        });
        EXPECT_EQ(failure.identifier, "tovan:recording:corruptFile") << failure.message;
        EXPECT_NE(failure.message.find("'test.csv'"), std::string::npos) << failure.message;
        EXPECT_NE(failure.message.find(each.reason), std::string::npos) << failure.message;
    }
}

// A text that never ends, of one byte over and over: what /dev/zero gives, or a line of commas
// as long as one likes.
class EndlessText : public std::streambuf {
public:
    explicit EndlessText(char byte) : bytes(65536, byte) {}

protected:
    int_type underflow() override {
        setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
        return traits_type::to_int_type(bytes[0]);
    }

private:
    std::vector<char> bytes;
};

// What reading an endless text ends with: 0 for the error that names the line, 1 for another
// error, 2 for running out of memory.
int readEndless(char byte) {
    EndlessText text(byte);
    try {
        auto stream = std::make_unique<std::istream>(&text);
        tovanrecording::CsvReader reader(std::move(stream), "endless.csv");
        readAll(reader, 64);
    } catch (const bravok::BkException& error) {
        const std::string message = error.getMessage();
        return message.find("line 1 goes on past column 4194304") != std::string::npos ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 1;
}

// Under a sanitizer, which reserves far more address space than it uses, no limit is set: the
// reader's bound alone keeps the run short.
#if defined(TOVAN_TESTS_SANITIZED) && TOVAN_TESTS_SANITIZED
constexpr bool LIMIT_MEMORY = false;
#else
constexpr bool LIMIT_MEMORY = true;
#endif

// A line of commas, or of NUL bytes, never ending: the reader stops at its bound on the line's
// length, with an error that names the line, in a process of 1 GiB of address space, where the
// whole line kept in memory, or a field list of 16 bytes per comma, would not fit.
TEST(CsvReaderTest, AnEndlessLineIsAnErrorWithinBoundedMemory) {
    for (const char byte : {',', '\0', '7'}) {
        SCOPED_TRACE(static_cast<int>(byte));
#if defined(_WIN32)
        EXPECT_EQ(readEndless(byte), 0);
#else
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (LIMIT_MEMORY) {
                const rlim_t bytes = 1024ULL * 1024 * 1024;
                const rlimit limit{bytes, bytes};
                setrlimit(RLIMIT_AS, &limit);
            }
            _exit(readEndless(byte));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the reader ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another error, 2: out of memory";
#endif
    }
}

} // namespace
