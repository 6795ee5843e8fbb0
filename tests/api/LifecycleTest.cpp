// What init, open, close, term and destruction do to the device and the streams in each state.
#include "ApiTest.hpp"

#include <atomic>
#include <mutex>
#include <ostream>

using api::RecordingHandler;
using fixture::InjectedFault;
using fixture::TestDevice;

namespace {

enum class State { Closed, Open, TermedClosed, TermedOpen };
enum class Operation { Init, Open, Close, Term, Destroy };

struct LifecycleCase {
    const char* name;
    State from;
    Operation operation;
    std::vector<std::string> deviceCalls; // what the device sees during the operation
    bool openAfter;                       // not asked after Destroy
};

std::ostream& operator<<(std::ostream& out, const LifecycleCase& c) { return out << c.name; }

const std::vector<std::string> NONE;

const LifecycleCase LIFECYCLE_CASES[] = {
    {"ClosedInit", State::Closed, Operation::Init, {"device.init"}, false},
    {"ClosedOpen", State::Closed, Operation::Open, {"device.open"}, true},
    {"ClosedClose", State::Closed, Operation::Close, NONE, false},
    {"ClosedTerm", State::Closed, Operation::Term, {"device.term"}, false},
    {"ClosedDestroy", State::Closed, Operation::Destroy, {"device.term"}, false},
    {"OpenInit", State::Open, Operation::Init, {"device.init"}, true},
    {"OpenOpen", State::Open, Operation::Open, NONE, true},
    {"OpenClose", State::Open, Operation::Close, {"device.close"}, false},
    {"OpenTerm", State::Open, Operation::Term, {"device.term"}, true},
    {"OpenDestroy", State::Open, Operation::Destroy, {"device.term"}, true},
    {"TermedInit", State::TermedClosed, Operation::Init, NONE, false},
    {"TermedOpen", State::TermedClosed, Operation::Open, NONE, false},
    {"TermedClose", State::TermedClosed, Operation::Close, NONE, false},
    {"TermedTerm", State::TermedClosed, Operation::Term, NONE, false},
    {"TermedDestroy", State::TermedClosed, Operation::Destroy, NONE, false},
    {"TermedWhileOpenClose", State::TermedOpen, Operation::Close, NONE, true},
    {"TermedWhileOpenOpen", State::TermedOpen, Operation::Open, NONE, true},
    {"TermedWhileOpenDestroy", State::TermedOpen, Operation::Destroy, NONE, true},
};

} // namespace

class LifecycleTest : public api::ApiTest, public ::testing::WithParamInterface<LifecycleCase> {};

// Each row on a device with polled input and output, so that pumps run while the channel is open:
// the fixture's checks then also show that no pump calls the device outside open and close or
// after its term().
TEST_P(LifecycleTest, CallsTheDeviceAsTheStateRequires) {
    const LifecycleCase& c = GetParam();
    build(100, 100);
    if (c.from == State::Open || c.from == State::TermedOpen) {
        channel->open({});
    }
    if (c.from == State::TermedClosed || c.from == State::TermedOpen) {
        channel->term();
    }
    const std::size_t mark = calls().entries().size();
    std::map<std::string, void*> options{{"Rate", const_cast<char*>("48000")}};
    std::map<std::string, void*> custom;

    switch (c.operation) {
    case Operation::Init:
        channel->init(options, custom);
        break;
    case Operation::Open:
        channel->open(options);
        break;
    case Operation::Close:
        channel->close();
        break;
    case Operation::Term:
        channel->term();
        break;
    case Operation::Destroy:
        channel.reset();
        break;
    }

    EXPECT_EQ(lifecycleCalls(mark), c.deviceCalls);
    const bool converts = !c.deviceCalls.empty() &&
                          (c.deviceCalls[0] == "device.init" || c.deviceCalls[0] == "device.open");
    EXPECT_EQ(calls().occurrences("converter.convertPropertyFromClient"), converts ? 1 : 0);
    if (channel) {
        EXPECT_EQ(channel->isOpen(), c.openAfter);
        EXPECT_NE(channel->getInputStream(), nullptr);
        EXPECT_NE(channel->getOutputStream(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(States, LifecycleTest, ::testing::ValuesIn(LIFECYCLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct EndCase {
    const char* name;
    bool closeFirst;
    bool byDestructor;
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }

const EndCase END_CASES[] = {
    {"TermOnOpenChannel", false, false},
    {"TermOnClosedChannel", true, false},
    {"DestroyOpenChannel", false, true},
    {"DestroyClosedChannel", true, true},
};

} // namespace

class EndTest : public api::ApiTest, public ::testing::WithParamInterface<EndCase> {};

// Ending a channel that holds data on both sides: the input stream is flushed first, then the
// output stream, then the device is termed, without a notification and without a close that the
// client did not ask for. Pumps still running are stopped before any of it.
TEST_P(EndTest, FlushesInputThenOutputThenTermsTheDevice) {
    const EndCase& c = GetParam();
    build(100, 100);
    device().output().setSpace(false); // the output pump holds back, so the buffer stays queued
    channel->open({});
    fixture::TestBuffer* const incoming = buffer(10, 1);
    device().input().queue(incoming);
    ASSERT_TRUE(api::eventually([&] { return input().getDataAvailable() == 10; }));
    ASSERT_EQ(output().write({datum(20, 2)}), 20u);
    fixture::TestBuffer* const outgoing = ledger().buffers().back();
    if (c.closeFirst) {
        channel->close();
    }
    const std::size_t mark = calls().entries().size();
    const std::size_t notifications = handler.dataNotifications();

    if (c.byDestructor) {
        channel.reset();
    } else {
        channel->term();
        EXPECT_EQ(channel->isOpen(), !c.closeFirst);
        EXPECT_EQ(input().getDataAvailable(), 0u);
        EXPECT_EQ(output().getDataAvailable(), 0u);
    }

    EXPECT_EQ(lifecycleCalls(mark), std::vector<std::string>{"device.term"});
    EXPECT_EQ(incoming->releaseCount(), 1);
    EXPECT_EQ(outgoing->releaseCount(), 1);
    EXPECT_GT(incoming->releaseStamp(), 0);
    EXPECT_LT(incoming->releaseStamp(), outgoing->releaseStamp());
    EXPECT_LT(outgoing->releaseStamp(), device().termStamp());
    EXPECT_EQ(handler.dataNotifications(), notifications);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndTest, ::testing::ValuesIn(END_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class ReopenTest : public api::ApiTest {};

TEST_F(ReopenTest, ReopenedChannelMovesDataAgain) {
    build(100, 100);
    channel->open({});
    channel->close();
    channel->open({});

    device().input().queue(buffer(10, 1));
    EXPECT_EQ(output().write({datum(20, 2)}), 20u);

    EXPECT_TRUE(api::eventually([&] { return input().getDataAvailable() == 10; }));
    EXPECT_TRUE(api::eventually([&] { return device().output().taken().size() == 1; }));
    EXPECT_TRUE(channel->isOpen());
    EXPECT_EQ(lifecycleCalls(),
              (std::vector<std::string>{"device.open", "device.close", "device.open"}));
    channel->close();
}

namespace {
struct DirectionsCase {
    const char* name;
    bool hasSource;
    bool hasSink;
};
std::ostream& operator<<(std::ostream& out, const DirectionsCase& c) { return out << c.name; }
const DirectionsCase DIRECTIONS_CASES[] = {
    {"Both", true, true},
    {"InputOnly", true, false},
    {"OutputOnly", false, true},
    {"Neither", false, false},
};
} // namespace

class DirectionsTest : public api::ApiTest, public ::testing::WithParamInterface<DirectionsCase> {};

// A direction that the device does not serve has no stream for the client and no interface for
// the device; the lifecycle reaches the device all the same.
TEST_P(DirectionsTest, OffersAStreamForEachDirectionTheDeviceServes) {
    const DirectionsCase& c = GetParam();
    TestDevice::script().hasSource = c.hasSource;
    TestDevice::script().hasSink = c.hasSink;
    build(100, 100);

    EXPECT_EQ(channel->getInputStream() != nullptr, c.hasSource);
    EXPECT_EQ(channel->getOutputStream() != nullptr, c.hasSink);
    EXPECT_EQ(device().control()->getDataSink() != nullptr, c.hasSource);
    EXPECT_EQ(device().control()->getDataSource() != nullptr, c.hasSink);

    channel->open({});
    channel->close();
    channel->term();
    EXPECT_EQ(lifecycleCalls(),
              (std::vector<std::string>{"device.open", "device.close", "device.term"}));
}

INSTANTIATE_TEST_SUITE_P(Devices, DirectionsTest, ::testing::ValuesIn(DIRECTIONS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class DeviceFailureTest : public api::ApiTest {
protected:
    void SetUp() override {
        api::ApiTest::SetUp();
        // No pumps: every counted call comes from the test's own thread, so failAt is exact.
        withoutPumps();
    }
};

TEST_F(DeviceFailureTest, FailedOpenLeavesTheChannelClosedAndCanBeRetried) {
    build(100, 100);
    calls().failAt(2); // the option's conversion, then the device's open
    EXPECT_THROW(channel->open({{"Rate", const_cast<char*>("1")}}), InjectedFault);
    EXPECT_TRUE(calls().faultFired());
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(ledger().propertyRecords().at(0)->releaseCount(), 1);

    channel->open({});
    EXPECT_TRUE(channel->isOpen());
    EXPECT_EQ(lifecycleCalls(), (std::vector<std::string>{"device.open", "device.open"}));
    channel->close();
}

class TermFailureTest : public DeviceFailureTest, public ::testing::WithParamInterface<bool> {};

// A device whose term() throws is forgotten all the same: term() is never called twice, neither
// by a later term() nor by the destructor, which drops the exception.
TEST_P(TermFailureTest, DeviceWhoseTermThrowsIsTermedOnlyOnce) {
    const bool byDestructor = GetParam();
    build(100, 100);
    calls().failAt(1);
    if (byDestructor) {
        EXPECT_NO_THROW(channel.reset());
    } else {
        EXPECT_THROW(channel->term(), InjectedFault);
        channel->term();
        channel->close();
        channel.reset();
    }
    EXPECT_TRUE(calls().faultFired());
    EXPECT_EQ(calls().occurrences("device.term"), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, TermFailureTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Destructor" : "Term"; });

namespace {

struct PumpThreadCase {
    const char* name;
    bool inputPump; // the handler runs on the input pump's thread (dataReceived), else the output's
    Operation operation;
};
std::ostream& operator<<(std::ostream& out, const PumpThreadCase& c) { return out << c.name; }
const PumpThreadCase PUMP_THREAD_CASES[] = {
    {"InputPumpOpens", true, Operation::Open},     {"InputPumpCloses", true, Operation::Close},
    {"InputPumpTerms", true, Operation::Term},     {"OutputPumpOpens", false, Operation::Open},
    {"OutputPumpCloses", false, Operation::Close}, {"OutputPumpTerms", false, Operation::Term},
};

} // namespace

class PumpThreadTest : public api::ApiTest, public ::testing::WithParamInterface<PumpThreadCase> {
protected:
    // Runs the operation on the calling thread and keeps what it threw.
    void attempt(Operation operation) {
        std::string outcome = "returned";
        try {
            switch (operation) {
            case Operation::Open:
                channel->open({});
                break;
            case Operation::Close:
                channel->close();
                break;
            default:
                channel->term();
                break;
            }
        } catch (const bravok::BkException& error) {
            outcome = std::string(error.getIdentifier()) + " " + error.getMessage();
        }
        std::lock_guard<std::mutex> guard(mutex);
        outcomes.push_back(outcome);
    }
    std::vector<std::string> attempts() const {
        std::lock_guard<std::mutex> guard(mutex);
        return outcomes;
    }

    mutable std::mutex mutex;
    std::vector<std::string> outcomes;
};

// The handler runs on a pump's thread: a pump cannot stop, restart or outlive itself, so open,
// close and term are refused there, and the channel goes on as if they had not been called.
TEST_P(PumpThreadTest, LifecycleCallFromThePumpsThreadIsRefused) {
    const PumpThreadCase& c = GetParam();
    build(100, 100);
    std::atomic<bool> attempted{false};
    const auto attemptOnce = [&](unsigned int) {
        if (!attempted.exchange(true)) {
            attempt(c.operation);
        }
    };
    (c.inputPump ? handler.onReceived : handler.onSent) = attemptOnce;
    channel->open({});
    const auto moveOne = [&](int tag) {
        if (c.inputPump) {
            device().input().queue(buffer(10, tag));
        } else {
            EXPECT_EQ(output().write({datum(10, tag)}), 10u);
        }
    };
    const auto moved = [&](std::size_t buffers) {
        return c.inputPump ? input().getDataAvailable() == 10 * buffers
                           : device().output().taken().size() == buffers;
    };

    moveOne(1);
    ASSERT_TRUE(api::eventually([&] { return attempts().size() == 1; }));
    EXPECT_EQ(attempts()[0], "tovan:channel:calledFromPumpThread The channel cannot be opened, "
                             "closed or termed from one of its pump threads.");
    EXPECT_TRUE(api::eventually([&] { return moved(1); }));
    EXPECT_TRUE(channel->isOpen());
    moveOne(2);
    EXPECT_TRUE(api::eventually([&] { return moved(2); })) << "the pump goes on";
    channel->close();
    channel->term();

    EXPECT_EQ(lifecycleCalls(),
              (std::vector<std::string>{"device.open", "device.close", "device.term"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, PumpThreadTest, ::testing::ValuesIn(PUMP_THREAD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });
