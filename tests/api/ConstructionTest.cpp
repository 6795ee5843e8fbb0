// Building converters and channels: every way it can fail, and the library's identity.
#include "ApiTest.hpp"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <stdexcept>

using fixture::FactoryOutcome;
using fixture::InjectedFault;
using fixture::TestConverter;
using fixture::TestDevice;

namespace {

// One way for a module's factory to run and yet leave no object. A reported failure and a success
// that hands out nothing must look alike to the client, in identifier and message.
struct FactoryCase {
    const char* name;
    bool deviceFactory; // else the converter's
    FactoryOutcome outcome;
    const char* identifier;
    const char* message;
};
// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FactoryCase& c) { return out << c.name; }
const FactoryCase FACTORY_CASES[] = {
    {"DeviceFactoryFails", true, FactoryOutcome::Fail, "tovan:channel:couldNotCreateDevice",
     "Failure to create the device object."},
    {"DeviceFactoryGivesNoDevice", true, FactoryOutcome::SucceedWithoutObject,
     "tovan:channel:couldNotCreateDevice", "Failure to create the device object."},
    {"ConverterFactoryFails", false, FactoryOutcome::Fail,
     "tovan:converter:couldNotCreateConverter", "Failure to create the converter object."},
    {"ConverterFactoryGivesNoConverter", false, FactoryOutcome::SucceedWithoutObject,
     "tovan:converter:couldNotCreateConverter", "Failure to create the converter object."},
};

} // namespace

class FactoryTest : public api::ApiTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryTest, FactoryThatMakesNothingIsReported) {
    const FactoryCase& c = GetParam();
    if (c.deviceFactory) {
        // The converter is made and kept first, so build() reuses it and the device's factory is
        // the one left to fail.
        theConverter();
        TestDevice::script().factory = c.outcome;
    } else {
        // No converter exists yet: build() asks for one while gathering the channel's arguments,
        // so the error leaves before the channel's constructor starts.
        TestConverter::script().factory = c.outcome;
    }

    const bravok::BkException error = api::thrownBy([&] { build(100, 100); });

    EXPECT_STREQ(error.getIdentifier(), c.identifier);
    EXPECT_STREQ(error.getMessage(), c.message);
    // One call shows that the scripted factory was really reached and that its failure is not
    // followed by another try.
    EXPECT_EQ(calls().occurrences(c.deviceFactory ? "device.create" : "converter.create"), 1);
    EXPECT_EQ(TestDevice::last(), nullptr);
}

// The case's name becomes part of the test's name, so GoogleTest needs it to be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Factories, FactoryTest, ::testing::ValuesIn(FACTORY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A path that gives no factory: the file is missing, is no module, or is a module that lacks the
// function. Only the last kind has a function to name.
struct LoaderCase {
    const char* name;
    bool channel; // else a converter
    const char* path;
    const char* identifier;
    const char* function; // named in the message, or null
};
std::ostream& operator<<(std::ostream& out, const LoaderCase& c) { return out << c.name; }
const LoaderCase LOADER_CASES[] = {
    {"ChannelModuleWithoutFactory", true, FIXTURE_EMPTY_PATH,
     "bravok:pluginloader:functionNotFound", "createDevice"},
    {"ChannelFileThatIsNoModule", true, FIXTURE_NOT_A_MODULE_PATH,
     "bravok:pluginloader:couldNotLoad", nullptr},
    {"ChannelMissingFile", true, "no-such-device-module.so", "bravok:pluginloader:couldNotLoad",
     nullptr},
    {"ConverterModuleWithoutFactory", false, FIXTURE_EMPTY_PATH,
     "bravok:pluginloader:functionNotFound", "createConverter"},
    {"ConverterFileThatIsNoModule", false, FIXTURE_NOT_A_MODULE_PATH,
     "bravok:pluginloader:couldNotLoad", nullptr},
};

} // namespace

class LoaderTest : public api::ApiTest, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderTest, LoaderErrorsReachTheClient) {
    const LoaderCase& c = GetParam();

    // For a channel, theConverter() loads its own good module first, so the error that arrives is
    // about c.path; the search for the path in the message confirms it.
    const bravok::BkException error = api::thrownBy([&] {
        if (c.channel) {
            tovancore::Channel channel(c.path, theConverter(), handler, 100, 100);
        } else {
            tovancore::Converter converter(c.path);
        }
    });

    EXPECT_STREQ(error.getIdentifier(), c.identifier);
    const std::string message = error.getMessage();
    EXPECT_NE(message.find(c.path), std::string::npos) << message;
    if (c.function != nullptr) {
        EXPECT_NE(message.find(c.function), std::string::npos) << message;
    }
    // back() on an empty string is undefined, so the test stops here rather than go on.
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '.');
    EXPECT_EQ(TestDevice::last(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modules, LoaderTest, ::testing::ValuesIn(LOADER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class ModuleExceptionTest : public api::ApiTest {};

// The exception's type and text live in the module: it reaches the client intact only if the
// module stays loaded while it passes.
TEST_F(ModuleExceptionTest, ExceptionOfTheModuleReachesTheClientIntact) {
    // An exception of another type would pass this catch and fail the test, so the type is checked
    // too. When what() is read, the constructor has already been unwound.
    try {
        tovancore::Channel channel(FIXTURE_THROWING_PATH, theConverter(), handler, 100, 100);
        ADD_FAILURE() << "the device module's exception did not pass";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "thrown by the device module");
    }
    try {
        tovancore::Converter converter(FIXTURE_THROWING_PATH);
        ADD_FAILURE() << "the converter module's exception did not pass";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "thrown by the converter module");
    }
}

TEST_F(ModuleExceptionTest, ExceptionOfTheDeviceFactoryPassesUnchanged) {
    theConverter();
    TestDevice::script().factory = FactoryOutcome::Throw;
    try {
        build(100, 100);
        ADD_FAILURE() << "the factory's exception did not pass";
    } catch (const InjectedFault& fault) {
        EXPECT_EQ(fault.getWhere(), "device.create");
    }
}

namespace {

struct LateFailureCase {
    const char* name;
    unsigned int inputLimit;
    unsigned int outputLimit;
    void (*script)(fixture::DeviceScript&);
    const char* identifier; // a BkException's, or null for the device's own exception
    const char* message;    // or where the device threw
};
std::ostream& operator<<(std::ostream& out, const LateFailureCase& c) { return out << c.name; }
// A limit of 0 makes that stream synchronous, which needs the device's polled side. The row with
// limits 0 and 100 takes polled input away, so only the input can fail; the next row mirrors it.
// With 100 and 100 the scripted exception is the only cause.
const LateFailureCase LATE_FAILURE_CASES[] = {
    {"SynchronousInputWithoutPolledInput", 0, 100,
     [](fixture::DeviceScript& s) { s.polledInput = false; },
     "tovan:inputstream:synchronousInputNotPossible",
     "Synchronous input is not possible because device does not support polled input."},
    {"SynchronousOutputWithoutPolledOutput", 100, 0,
     [](fixture::DeviceScript& s) { s.polledOutput = false; },
     "tovan:outputstream:synchronousOutputNotPossible",
     "Synchronous output is not possible because device does not support polled output."},
    {"DataSourceThrows", 100, 100,
     [](fixture::DeviceScript& s) { s.throwFromGetDataSource = true; }, nullptr,
     "device.getDataSource"},
    {"DataSinkThrows", 100, 100, [](fixture::DeviceScript& s) { s.throwFromGetDataSink = true; },
     nullptr, "device.getDataSink"},
};

} // namespace

class LateFailureTest : public api::ApiTest,
                        public ::testing::WithParamInterface<LateFailureCase> {};

// A failure after the device was made: the exception reaches the client unchanged, and the
// device has been termed once, while its module was still loaded.
TEST_P(LateFailureTest, DeviceIsTermedOnceBeforeTheErrorLeaves) {
    const LateFailureCase& c = GetParam();
    c.script(TestDevice::script());

    try {
        build(c.inputLimit, c.outputLimit);
        ADD_FAILURE() << "the channel was built";
    } catch (const bravok::BkException& error) {
        // A row without an identifier expects the device's own exception, so a BkException is
        // wrong there; stopping also keeps the null out of the comparisons below.
        ASSERT_NE(c.identifier, nullptr) << error.getIdentifier();
        EXPECT_STREQ(error.getIdentifier(), c.identifier);
        EXPECT_STREQ(error.getMessage(), c.message);
    } catch (const InjectedFault& fault) {
        ASSERT_EQ(c.identifier, nullptr) << fault.getWhere();
        EXPECT_EQ(fault.getWhere(), c.message);
    }

    // device() dereferences last() without a check, so a missing device has to end the test first.
    ASSERT_NE(TestDevice::last(), nullptr);
    EXPECT_TRUE(device().isTermed());
    EXPECT_EQ(calls().occurrences("device.term"), 1);
    EXPECT_EQ(calls().entries().back(), "device.term") << "nothing called after term";
}

INSTANTIATE_TEST_SUITE_P(Steps, LateFailureTest, ::testing::ValuesIn(LATE_FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryTest, LargestLimitIsTheLargestUnsigned32BitValue) {
    // The value is 2^32 - 1, written out so that the expectation stays the same whatever width
    // unsigned int has.
    EXPECT_EQ(tovancore::Channel::maxLimit(), 4294967295u);
}

namespace {
// all_of is true for an empty range, so empty text is refused first. The cast is needed because
// isdigit is undefined for negative char values other than EOF.
bool isDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}
} // namespace

TEST(LibraryTest, VersionIsFourNumbers) {
    ASSERT_NE(tovancore_version, nullptr);
    std::vector<std::string> numbers(1);
    for (const char* c = tovancore_version; *c != '\0'; ++c) {
        if (*c == '.') {
            numbers.emplace_back();
        } else {
            numbers.back() += *c;
        }
    }
    EXPECT_EQ(numbers.size(), 4u) << tovancore_version;
    EXPECT_TRUE(std::all_of(numbers.begin(), numbers.end(), isDigits)) << tovancore_version;
}

// "Mmm dd yyyy", the day padded with a blank.
TEST(LibraryTest, BuildDateIsMonthDayYear) {
    ASSERT_NE(tovancore_build_date, nullptr);
    const std::string date = tovancore_build_date;
    // The length is 3 + 1 + 2 + 1 + 4. The fixed positions read below rely on it, so a wrong
    // length ends the test.
    ASSERT_EQ(date.size(), 11u) << date;
    const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    // The names start at multiples of 4 in this string: "Mar" is found at 8 and passes, while a
    // shifted piece such as "ar " is found at 9 and fails.
    const std::size_t month = months.find(date.substr(0, 3));
    EXPECT_TRUE(month != std::string::npos && month % 4 == 0) << date;
    EXPECT_EQ(date[3], ' ');
    // For the 5th this place is a blank and the next one holds 5; for the 23rd they hold 2 and 3.
    EXPECT_TRUE(date[4] == ' ' || (date[4] >= '0' && date[4] <= '3')) << date;
    EXPECT_TRUE(isDigits(date.substr(5, 1))) << date;
    EXPECT_EQ(date[6], ' ');
    EXPECT_TRUE(isDigits(date.substr(7))) << date;
}
