// Input that a client or a plug-in may hand over although it makes little sense: null results of
// the conversions that report none as an error, unconvertible data on synchronous streams,
// options and properties with empty names and values, and an empty module path.
#include "FixtureTest.hpp"

#include <tovancore/tovancore.hpp>

#include <bravok/BkException.hpp>
#include <tovanplugin/tovanplugin.hpp>

#include <atomic>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using fixture::TestConverter;
using fixture::TestDevice;

namespace {

// The test program exports factories of its own, as a host may. A loader that took an empty path
// for the host program would find them.
std::atomic<int> hostFactoryCalls{0};

} // namespace

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter**) {
    ++hostFactoryCalls;
    return false;
}

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice**) {
    ++hostFactoryCalls;
    return false;
}

namespace {

class BadInput : public fixture::FixtureTest {
protected:
    char* text(const char* value) { return const_cast<char*>(ledger().makeText(value)); }
};

// A null client value is a value like any other: it is stored, replacing what stood there.
TEST_F(BadInput, CustomPropertyConvertedToNullIsStoredAsNull) {
    TestConverter::script().propertyToClientIsNull = true;
    TestDevice::script().customProperties = {{"Gain", "5"}, {"Serial", "A7"}};
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, handler, 10, 10);
    char* const untouched = text("kept");
    std::map<std::string, void*> customProperties{{"Gain", text("old")}, {"Other", untouched}};

    channel.init({}, customProperties);

    const std::map<std::string, void*> expected{
        {"Gain", nullptr}, {"Other", untouched}, {"Serial", nullptr}};
    EXPECT_EQ(customProperties, expected);
    for (const fixture::TestProperty* const record : ledger().propertyRecords()) {
        EXPECT_EQ(record->releaseCount(), 1);
    }
}

// The converter passes a null result of the two conversions that only the client calls on
// without an error of its own; the record stays the caller's.
TEST_F(BadInput, ConverterPassesNullClientDataOfRecordsBack) {
    TestConverter::script().propertyToClientIsNull = true;
    TestConverter::script().customEventIsNull = true;
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    fixture::TestProperty* const property = ledger().makeProperty("Gain", "5");
    fixture::TestCustom* const custom = ledger().makeCustom(3);

    EXPECT_EQ(converter.convertPropertyToClient(property), nullptr);
    EXPECT_EQ(converter.convertCustomEvent(custom), nullptr);

    EXPECT_EQ(property->releaseCount(), 0);
    EXPECT_EQ(custom->releaseCount(), 0);
    property->release();
    custom->release();
}

struct OptionCase {
    const char* name;
    bool byOpen;
};

void PrintTo(const OptionCase& param, std::ostream* out) { *out << param.name; }

class EmptyOptionTest : public BadInput, public ::testing::WithParamInterface<OptionCase> {};

// An empty name sorts first; empty names and values reach the device as they are.
TEST_P(EmptyOptionTest, EmptyNamesAndValuesReachTheDeviceAsTheyAre) {
    TestDevice::script().customProperties = {{"", ""}, {"Gain", ""}};
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, handler, 10, 10);
    const std::map<std::string, void*> options{
        {"", text("x")}, {"Mode", text("")}, {"Rate", text("7")}};
    std::map<std::string, void*> customProperties;

    if (GetParam().byOpen) {
        channel.open(options);
    } else {
        channel.init(options, customProperties);
    }

    EXPECT_EQ(TestDevice::last()->lastOptions(),
              std::vector<std::string>({"=x", "Mode=", "Rate=7"}));
    if (!GetParam().byOpen) {
        ASSERT_EQ(customProperties.size(), 2u);
        EXPECT_STREQ(static_cast<const char*>(customProperties.at("")), "");
        EXPECT_STREQ(static_cast<const char*>(customProperties.at("Gain")), "");
    }
    for (const fixture::TestProperty* const record : ledger().propertyRecords()) {
        EXPECT_EQ(record->releaseCount(), 1);
    }
    channel.close();
}

INSTANTIATE_TEST_SUITE_P(Operations, EmptyOptionTest,
                         ::testing::Values(OptionCase{"Init", false}, OptionCase{"Open", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Synchronous streams have no queue: the buffer that cannot be converted is released at once,
// and nothing else moves.
TEST_F(BadInput, SynchronousStreamsReportDataThatCannotBeConverted) {
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, handler, 0, 0);
    TestDevice& device = *TestDevice::last();
    fixture::TestBuffer* const unconvertible = ledger().makeBuffer(4, 1);
    unconvertible->convertible = false;
    fixture::TestBuffer* const next = ledger().makeBuffer(5, 2);
    device.input().queue(unconvertible);
    device.input().queue(next);
    fixture::TestDatum* const refused = ledger().makeDatum(6, 3);
    refused->convertible = false;
    fixture::TestDatum* const after = ledger().makeDatum(7, 4);

    std::vector<void*> data;
    unsigned int countRead = 0;
    try {
        channel.getInputStream()->read(100, data, countRead);
        ADD_FAILURE() << "read converted what the converter cannot";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), "tovan:read:couldNotConvert");
    }
    try {
        channel.getOutputStream()->write({refused, after});
        ADD_FAILURE() << "write converted what the converter cannot";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), "tovan:write:couldNotConvert");
    }

    EXPECT_EQ(unconvertible->releaseCount(), 1);
    EXPECT_EQ(device.input().queued(), 1u) << "one read takes one buffer";
    EXPECT_EQ(calls().occurrences("converter.convertDataFromClient"), 1);
    EXPECT_TRUE(device.output().taken().empty());
    EXPECT_EQ(device.output().writes(), 0);
    EXPECT_EQ(ledger().buffersMade(), 2) << "no buffer made for unconvertible data";
    channel.term();
    next->release(); // still the device's own
}

struct PathCase {
    const char* name;
    bool channel; // else the converter
    const char* path;
};

void PrintTo(const PathCase& param, std::ostream* out) { *out << param.name; }

class EmptyPathTest : public BadInput, public ::testing::WithParamInterface<PathCase> {};

// An empty path (a null one is empty too) names no module. The system would open the host program
// itself for it, and the host's own function of the factory's name would pass for a plug-in's.
TEST_P(EmptyPathTest, EmptyPathIsAModuleThatCannotBeLoaded) {
    hostFactoryCalls = 0;
    try {
        if (GetParam().channel) {
            tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
            tovancore::NullEventHandler handler;
            tovancore::Channel channel(GetParam().path, converter, handler, 10, 10);
        } else {
            tovancore::Converter converter(GetParam().path);
        }
        ADD_FAILURE() << "an empty path was loaded";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), "bravok:pluginloader:couldNotLoad");
        EXPECT_NE(std::strstr(error.getMessage(), "''"), nullptr) << error.getMessage();
    }
    EXPECT_EQ(hostFactoryCalls.load(), 0);
    EXPECT_EQ(calls().occurrences("device.create"), 0);
}

INSTANTIATE_TEST_SUITE_P(Owners, EmptyPathTest,
                         ::testing::Values(PathCase{"ChannelEmpty", true, ""},
                                           PathCase{"ChannelNull", true, nullptr},
                                           PathCase{"ConverterEmpty", false, ""},
                                           PathCase{"ConverterNull", false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
