// Options going to the device in init and open, and the device's custom properties coming back.
#include "ApiTest.hpp"

#include <algorithm>
#include <ostream>

using fixture::TestDevice;

namespace {

void* text(const char* value) { return const_cast<char*>(value); }

using Options = std::map<std::string, void*>;

// init and open share the conversion of options; each row runs through both.
void deliver(tovancore::Channel& channel, bool byOpen, const Options& options) {
    if (byOpen) {
        channel.open(options);
    } else {
        Options custom;
        channel.init(options, custom);
    }
}

struct OptionCase {
    const char* name;
    bool byOpen;
};
std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.name; }
const OptionCase OPTION_CASES[] = {{"Init", false}, {"Open", true}};

} // namespace

class OptionTest : public api::ApiTest, public ::testing::WithParamInterface<OptionCase> {
protected:
    void SetUp() override {
        api::ApiTest::SetUp();
        withoutPumps();
    }
};

TEST_P(OptionTest, OptionsReachTheDeviceInAscendingOrderOfTheirNames) {
    build(100, 100);
    Options options;
    options["Zeta"] = text("1");
    options["Alpha"] = text("2");
    options["Mid"] = text("3");

    deliver(*channel, GetParam().byOpen, options);

    EXPECT_EQ(device().lastOptions(), (std::vector<std::string>{"Alpha=2", "Mid=3", "Zeta=1"}));
    // The values, in the order the converter made the records; a released record's name is no
    // longer to be asked.
    std::vector<std::string> converted;
    for (fixture::TestProperty* const record : ledger().propertyRecords()) {
        converted.push_back(record->getValue());
        EXPECT_EQ(record->releaseCount(), 1) << record->getValue();
    }
    EXPECT_EQ(converted, (std::vector<std::string>{"2", "3", "1"}));
}

TEST_P(OptionTest, EmptyOptionsCallNoConverter) {
    build(100, 100);

    deliver(*channel, GetParam().byOpen, {});

    EXPECT_EQ(calls().occurrences(GetParam().byOpen ? "device.open" : "device.init"), 1);
    EXPECT_TRUE(device().lastOptions().empty());
    EXPECT_EQ(calls().occurrences("converter.convertPropertyFromClient"), 0);
}

// The fixture converter makes no record for a null value. The device is not called, and the
// records made so far are released.
TEST_P(OptionTest, OptionWithoutARecordFailsBeforeTheDeviceIsCalled) {
    build(100, 100);
    const Options options{{"A", text("1")}, {"B", nullptr}, {"C", text("3")}};

    const bravok::BkException error =
        api::thrownBy([&] { deliver(*channel, GetParam().byOpen, options); });

    EXPECT_STREQ(error.getIdentifier(), "tovan:channel:couldNotConvertProperty");
    EXPECT_STREQ(error.getMessage(), "Device could not convert the given property.");
    EXPECT_EQ(calls().occurrences("device.init") + calls().occurrences("device.open"), 0);
    EXPECT_EQ(calls().occurrences("converter.convertPropertyFromClient"), 2);
    ASSERT_EQ(ledger().propertyRecords().size(), 1u);
    EXPECT_EQ(ledger().propertyRecords()[0]->releaseCount(), 1);
    EXPECT_FALSE(channel->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Operations, OptionTest, ::testing::ValuesIn(OPTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class CustomPropertyTest : public api::ApiTest {};

// Reported names replace their entries, the later of two records with one name wins, other
// entries stay; every record is released once after the device's init, the custom ones first.
TEST_F(CustomPropertyTest, CustomPropertiesUpdateTheClientsMap) {
    TestDevice::script().customProperties = {{"Gain", "5"}, {"Mode", "fast"}, {"Gain", "7"}};
    build(100, 100);
    int kept = 0;
    int replaced = 0;
    Options custom{{"Gain", &replaced}, {"Kept", &kept}};

    channel->init({{"Rate", text("rate")}}, custom);

    ASSERT_EQ(custom.size(), 3u);
    EXPECT_STREQ(static_cast<const char*>(custom.at("Gain")), "7");
    EXPECT_STREQ(static_cast<const char*>(custom.at("Mode")), "fast");
    EXPECT_EQ(custom.at("Kept"), &kept);
    EXPECT_EQ(calls().occurrences("converter.convertPropertyToClient"), 3);

    int latestCustom = 0;
    int optionStamp = 0;
    for (fixture::TestProperty* const record : ledger().propertyRecords()) {
        EXPECT_EQ(record->releaseCount(), 1) << record->getValue();
        if (record->getValue() == "rate") {
            optionStamp = record->releaseStamp();
        } else {
            latestCustom = std::max(latestCustom, record->releaseStamp());
        }
    }
    EXPECT_EQ(ledger().propertyRecords().size(), 4u);
    EXPECT_GT(latestCustom, 0);
    EXPECT_LT(latestCustom, optionStamp);
}

TEST_F(CustomPropertyTest, DeviceWithoutCustomPropertiesLeavesTheMapAsItWas) {
    build(100, 100);
    int kept = 0;
    Options custom{{"Kept", &kept}};

    channel->init({}, custom);

    EXPECT_EQ(custom, (Options{{"Kept", &kept}}));
    EXPECT_EQ(calls().occurrences("converter.convertPropertyToClient"), 0);
}
