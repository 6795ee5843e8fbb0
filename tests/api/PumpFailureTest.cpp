// A pump that stops on an exception: the client's next call on that stream throws it, once.
#include "ApiTest.hpp"

#include <atomic>
#include <functional>
#include <ostream>
#include <stdexcept>

using api::eventually;
using fixture::InjectedFault;
using fixture::TestDevice;

namespace {

enum class Fault {
    DEVICE_CALL,    // the device's polled call named `call` throws InjectedFault(call)
    CLIENT_HANDLER, // the client's dataReceived or dataSent throws std::runtime_error("handler")
};

struct PumpFailure {
    const char* name;
    bool output; // which stream's pump fails
    Fault fault;
    const char* call;
    std::vector<int> beforeReopen; // tags that reach the far end before close and open
    std::vector<int> afterReopen;  // tags that reach it once the pump runs again
};

std::ostream& operator<<(std::ostream& out, const PumpFailure& c) { return out << c.name; }

// What the exception that call throws says; empty when it throws none.
std::string thrownFrom(const std::function<void()>& call) {
    try {
        call();
    } catch (const InjectedFault& fault) {
        return fault.getWhere();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Two buffers (tags 1 and 2) wait to be moved by each pump when it starts.
const PumpFailure FAILURES[] = {
    {"InputDevicePoll", false, Fault::DEVICE_CALL, "input.isDataAvailable", {}, {1, 2}},
    {"InputDeviceRead", false, Fault::DEVICE_CALL, "input.read", {}, {1, 2}},
    // dataReceived comes once the buffer is queued, so it stays there for the client.
    {"DataReceived", false, Fault::CLIENT_HANDLER, "", {1}, {2}},
    {"OutputDeviceSpace", true, Fault::DEVICE_CALL, "output.isSpaceAvailable", {}, {1, 2}},
    // The device did not take the buffer that it threw on; the pump has ended it.
    {"OutputDeviceWrite", true, Fault::DEVICE_CALL, "output.write", {}, {2}},
    // dataSent comes once the buffer has left the queue; the stream ends it.
    {"DataSent", true, Fault::CLIENT_HANDLER, "", {}, {2}},
};

} // namespace

class PumpFailureTest : public api::ApiTest, public ::testing::WithParamInterface<PumpFailure> {
protected:
    // What reached the far end: the tags the client reads, or the device takes.
    std::vector<int> arrived(bool output) {
        if (output) {
            return device().output().taken();
        }
        std::vector<void*> data;
        unsigned int countRead = 0;
        input().read(1000, data, countRead);
        return tagsOf(data);
    }
    bool allArrived(bool output, std::vector<int>& tags, std::size_t count) {
        for (int tag : arrived(output)) {
            tags.push_back(tag);
        }
        return (output ? device().output().taken().size() : tags.size()) >= count;
    }
};

TEST_P(PumpFailureTest, TheNextCallThrowsItOnceAndAReopenedChannelPumpsAgain) {
    const PumpFailure& c = GetParam();
    build(100, 100);
    if (c.output) {
        ASSERT_EQ(output().write({datum(10, 1), datum(10, 2)}), 20u);
    } else {
        device().input().queue(buffer(10, 1));
        device().input().queue(buffer(10, 2));
    }
    if (c.fault == Fault::DEVICE_CALL) {
        calls().failOn(c.call);
    } else {
        auto thrown = std::make_shared<std::atomic<bool>>(false);
        (c.output ? handler.onSent : handler.onReceived) = [thrown](unsigned int) {
            if (!thrown->exchange(true)) {
                throw std::runtime_error("handler");
            }
        };
    }
    // Calls that move nothing, so that asking again until the failure shows changes nothing.
    const std::function<void()> nextCall = [&] {
        if (c.output) {
            output().write({});
        } else {
            std::vector<void*> data;
            unsigned int countRead = 0;
            input().read(0, data, countRead);
        }
    };
    channel->open({});

    std::string where;
    ASSERT_TRUE(eventually([&] { return !(where = thrownFrom(nextCall)).empty(); }));
    EXPECT_EQ(where, c.fault == Fault::DEVICE_CALL ? c.call : "handler");
    EXPECT_EQ(thrownFrom(nextCall), "") << "thrown once only";
    EXPECT_TRUE(channel->isOpen());
    EXPECT_EQ(arrived(c.output), c.beforeReopen);

    channel->close();
    channel->open({});
    std::vector<int> tags;
    ASSERT_TRUE(eventually([&] { return allArrived(c.output, tags, c.afterReopen.size()); }));
    channel->close();
    EXPECT_EQ(c.output ? device().output().taken() : tags, c.afterReopen);
    EXPECT_EQ(thrownFrom(nextCall), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, PumpFailureTest, ::testing::ValuesIn(FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

// flush tells of the failure instead of releasing the queue; the next flush releases it. The
// failure outlasts close, which waits for the pump's thread to end.
TEST_F(PumpFailureTest, FlushOnTheOutputStreamThrowsTheFailureBeforeItReleasesAnything) {
    build(100, 100);
    ASSERT_EQ(output().write({datum(10, 1), datum(10, 2)}), 20u);
    calls().failOn("output.isSpaceAvailable");
    channel->open({});
    ASSERT_TRUE(eventually([&] { return calls().faultFired(); }));
    channel->close();

    EXPECT_EQ(thrownFrom([&] { output().flush(); }), "output.isSpaceAvailable");
    EXPECT_EQ(output().getDataAvailable(), 20u);
    output().flush();
    EXPECT_EQ(output().getDataAvailable(), 0u);
}
