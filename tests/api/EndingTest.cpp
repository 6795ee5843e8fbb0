// How a channel ends: the queries after term, a channel destroyed from its own handler on a pump
// thread, waits that begin while close() runs, and a pump's failure that the client keeps past
// the channel.
#include "ApiTest.hpp"

#include <exception>
#include <ostream>
#include <stdexcept>

using api::eventually;
using fixture::SelfContainedPoll;
using fixture::TestDevice;

namespace {

constexpr double BOUNDED_SECONDS = 30.0;

struct AfterTermCase {
    const char* name;
    unsigned int limit; // of both streams; 0: synchronous
};
std::ostream& operator<<(std::ostream& out, const AfterTermCase& c) { return out << c.name; }
const AfterTermCase AFTER_TERM_CASES[] = {{"Pumped", 100}, {"Synchronous", 0}};

} // namespace

class AfterTermTest : public api::ApiTest, public ::testing::WithParamInterface<AfterTermCase> {};

// The device is gone after term: the queries answer without it (the fixture counts any call on
// a termed device as a misuse), done, with the counts as they are, and the waits return at once.
TEST_P(AfterTermTest, TheQueriesAnswerWithoutTheDevice) {
    const AfterTermCase& c = GetParam();
    build(c.limit, c.limit);
    channel->open({});
    channel->close();
    channel->term();

    EXPECT_TRUE(input().isDeviceDone());
    EXPECT_TRUE(output().isDeviceDone());
    EXPECT_EQ(input().getDataAvailable(), 0u);
    EXPECT_EQ(output().getDataAvailable(), 0u);
    EXPECT_EQ(output().getSpaceAvailable(), c.limit);
    EXPECT_EQ(input().getDataLimit(), c.limit);
    EXPECT_FALSE(input().waitForData(1, BOUNDED_SECONDS));
    EXPECT_EQ(output().waitForSpace(1, BOUNDED_SECONDS), c.limit > 0);
    EXPECT_EQ(ledger().misuses(), 0) << "the termed device was called";
}

INSTANTIATE_TEST_SUITE_P(Modes, AfterTermTest, ::testing::ValuesIn(AFTER_TERM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct HandlerEndCase {
    const char* name;
    bool inputPump; // destroyed from dataReceived on the input pump, else dataSent on the output's
};
std::ostream& operator<<(std::ostream& out, const HandlerEndCase& c) { return out << c.name; }
const HandlerEndCase HANDLER_END_CASES[] = {{"FromDataReceived", true}, {"FromDataSent", false}};

// The device's calls, the handler's mark after the destructor and the unloading, in order.
std::vector<std::string> endingCalls(const std::vector<std::string>& entries) {
    std::vector<std::string> chosen;
    for (const std::string& entry : entries) {
        if (entry.rfind("selfContained.", 0) == 0 || entry == "handler.destroyed") {
            chosen.push_back(entry);
        }
    }
    return chosen;
}

} // namespace

class HandlerEndTest : public api::ApiTest, public ::testing::WithParamInterface<HandlerEndCase> {};

// A host that ends its channel when a notification comes, on the pump's thread: the destructor
// stops the other pump, closes and terms the device, and returns; the pump's thread ends after the
// handler, and only then is the device's module unloaded. Every buffer is released once.
TEST_P(HandlerEndTest, DestroyingTheChannelFromItsHandlerOnAPumpThreadIsSafe) {
    const HandlerEndCase& c = GetParam();
    std::atomic<bool> opened{false};
    std::atomic<bool> ended{false};
    const auto endChannel = [&](unsigned int) {
        // Not before open() has returned on the test's thread.
        if (!eventually([&] { return opened.load(); }) || ended.exchange(true)) {
            return;
        }
        channel.reset();
        calls().record("handler.destroyed");
    };
    (c.inputPump ? handler.onReceived : handler.onSent) = endChannel;
    buildFrom(FIXTURE_SELF_CONTAINED_PATH, 100, 100, handler);
    if (!c.inputPump) {
        ASSERT_EQ(output().write({datum(10, 1)}), 10u);
    }
    channel->open({});
    opened = true;

    ASSERT_TRUE(eventually([&] { return calls().occurrences("selfContained.unloaded") == 1; }));
    EXPECT_EQ(
        endingCalls(calls().entries()),
        (std::vector<std::string>{"selfContained.open", "selfContained.close", "selfContained.term",
                                  "handler.destroyed", "selfContained.unloaded"}));
}

INSTANTIATE_TEST_SUITE_P(Pumps, HandlerEndTest, ::testing::ValuesIn(HANDLER_END_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class EndingTest : public api::ApiTest {};

// One wait is inside, held by the pipe's lock that the pump's handler keeps; close() waits for it,
// and four waits that begin meanwhile are held at the door. The destructor follows close() at
// once: it ends those four too and returns only once they have left (else they would wake on
// what it freed, which the sanitizers and the allocator see).
TEST_F(EndingTest, WaitsHeldAtTheDoorDuringCloseEndBeforeTheDestructorReturns) {
    build(100, 100);
    std::atomic<bool> inHandler{false};
    std::atomic<bool> letGo{false};
    handler.onReceived = [&](unsigned int) {
        inHandler = true;
        eventually([&] { return letGo.load(); });
    };
    device().input().queue(buffer(10, 1));
    channel->open({});
    ASSERT_TRUE(eventually([&] { return inHandler.load(); }));

    std::atomic<int> returned{0};
    const auto waitOnce = [&] {
        EXPECT_FALSE(input().waitForData(1000, BOUNDED_SECONDS));
        ++returned;
    };
    std::thread inside(waitOnce);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // lets it come in first
    std::atomic<int> starting{0};
    std::vector<std::thread> held;
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // close() has begun
        for (int index = 0; index < 4; ++index) {
            held.emplace_back([&] {
                ++starting;
                waitOnce();
            });
        }
        eventually([&] { return starting.load() == 4; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // they reach the door
        letGo = true;
    });
    channel->close();
    channel.reset();
    starter.join();
    inside.join();
    for (std::thread& thread : held) {
        thread.join();
    }
    EXPECT_EQ(returned.load(), 5);
}

// After one thread's read has thrown the pump's failure, another thread's wait does not sleep
// until its timeout: the pump has stopped and brings nothing more until the channel is reopened.
// A failure that was taken is gone: once the channel is reopened a wait waits again.
TEST_F(EndingTest, AWaitEndsOnceThePumpHasStoppedWhoeverTookTheFailure) {
    build(100, 100);
    calls().failOn("input.isDataAvailable");
    channel->open({});
    std::vector<void*> data;
    unsigned int countRead = 0;
    bool thrown = false;
    ASSERT_TRUE(eventually([&] {
        try {
            input().read(1, data, countRead);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        return thrown;
    }));
    bool answer = false;
    std::thread other([&] { answer = input().waitForData(1, BOUNDED_SECONDS); });
    other.join();
    EXPECT_TRUE(answer) << "the wait slept until its timeout";

    channel->close();
    channel->open({});
    EXPECT_FALSE(input().waitForData(1, 0.0)) << "a taken failure still ends every wait";
    channel->close();
}

namespace {

struct KeptFailureCase {
    const char* name;
    SelfContainedPoll poll;
};
std::ostream& operator<<(std::ostream& out, const KeptFailureCase& c) { return out << c.name; }
const KeptFailureCase KEPT_FAILURE_CASES[] = {
    {"ModulesOwnType", SelfContainedPoll::ThrowModuleError},
    {"BkExceptionMadeInTheModule", SelfContainedPoll::ThrowBkException},
};

// What the rethrown exception says: "identifier: message" or what().
std::string described(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const bravok::BkException& error) {
        return std::string(error.getIdentifier()) + ": " + error.getMessage();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

} // namespace

class KeptFailureTest : public api::ApiTest,
                        public ::testing::WithParamInterface<KeptFailureCase> {};

// A client keeps the pump's failure (std::current_exception), ends the channel, which unloads the
// device's module, and only then rethrows it: what it holds is the library's copy, with the same
// identifier and message, or what(), and none of the module's code.
TEST_P(KeptFailureTest, APumpsFailureKeptByTheClientOutlivesTheModule) {
    const KeptFailureCase& c = GetParam();
    TestDevice::script().selfContainedPoll = c.poll;
    buildFrom(FIXTURE_SELF_CONTAINED_PATH, 100, 100, handler);
    channel->open({});
    std::exception_ptr kept;
    ASSERT_TRUE(eventually([&] {
        try {
            std::vector<void*> data;
            unsigned int countRead = 0;
            input().read(1, data, countRead);
        } catch (...) {
            kept = std::current_exception();
        }
        return kept != nullptr;
    }));
    channel->close();
    channel.reset();
    ASSERT_EQ(calls().occurrences("selfContained.unloaded"), 1);

    EXPECT_EQ(described(kept), c.poll == SelfContainedPoll::ThrowBkException
                                   ? "fixture:selfContained:pollFailed: Thrown by the module's "
                                     "polled input."
                                   : "thrown by the module's polled input");
    kept = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Failures, KeptFailureTest, ::testing::ValuesIn(KEPT_FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
struct ClientError {
    int code;
};
} // namespace

// The client's own exception from its handler on the pump's thread is its own code: it comes back
// as it was thrown, of its own type.
TEST_F(EndingTest, TheClientsOwnExceptionFromItsHandlerComesBackUnchanged) {
    build(100, 100);
    std::atomic<bool> thrown{false};
    handler.onReceived = [&](unsigned int) {
        if (!thrown.exchange(true)) {
            throw ClientError{42};
        }
    };
    device().input().queue(buffer(10, 1));
    channel->open({});
    int code = 0;
    ASSERT_TRUE(eventually([&] {
        try {
            std::vector<void*> data;
            unsigned int countRead = 0;
            input().read(0, data, countRead);
        } catch (const ClientError& error) {
            code = error.code;
        }
        return code != 0;
    }));
    EXPECT_EQ(code, 42);
    channel->close();
}
