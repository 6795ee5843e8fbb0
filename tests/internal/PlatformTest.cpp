#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include <bravok/BkException.hpp>
#include <bravok/CycleThread.hpp>
#include <bravok/PluginLoader.hpp>
#include <tovanplugin/factories.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using internal::eventually;
using internal::settle;

// ---- PluginLoader

struct LoaderFailure {
    const char* name;
    std::string path;
    const char* function;
    const char* identifier;
};

// Test names show the case, not the bytes of the parameter.
void PrintTo(const LoaderFailure& param, std::ostream* out) { *out << param.name; }

class PluginLoaderFailureTest : public ::testing::TestWithParam<LoaderFailure> {};

TEST_P(PluginLoaderFailureTest, ThrowsAMessageNamingPathFunctionAndReason) {
    const LoaderFailure& failure = GetParam();
    try {
        bravok::PluginLoader loader(failure.path.c_str(), failure.function);
        FAIL() << "the loader was built";
    } catch (const bravok::BkException& error) {
        const std::string message = error.getMessage();
        EXPECT_STREQ(error.getIdentifier(), failure.identifier);
        EXPECT_NE(message.find("'" + failure.path + "'"), std::string::npos) << message;
        const bool missingFunction =
            std::string(failure.identifier) == "bravok:pluginloader:functionNotFound";
        EXPECT_EQ(message.find(std::string("'") + failure.function + "'") != std::string::npos,
                  missingFunction)
            << message;
        // The system's reason follows the names: "...': <reason>."
        const std::size_t reason = message.rfind("': ");
        ASSERT_NE(reason, std::string::npos) << message;
        EXPECT_GT(message.size(), reason + 4) << message;
        EXPECT_EQ(message.back(), '.') << message;
        // Windows names the module in some reasons as an insert ("%1 is not a valid ...").
        EXPECT_EQ(message.find("%1"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginLoaderFailureTest,
    ::testing::Values(LoaderFailure{"MissingFile", std::string(FIXTURE_EMPTY_PATH) + ".missing",
                                    "createDevice", "bravok:pluginloader:couldNotLoad"},
                      LoaderFailure{"NotAModule", FIXTURE_NOT_A_MODULE_PATH, "createDevice",
                                    "bravok:pluginloader:couldNotLoad"},
                      LoaderFailure{"FunctionMissing", FIXTURE_EMPTY_PATH, "createDevice",
                                    "bravok:pluginloader:functionNotFound"},
                      LoaderFailure{"BareName", "tovan_no_such_module.so", "createDevice",
                                    "bravok:pluginloader:couldNotLoad"}),
    [](const ::testing::TestParamInfo<LoaderFailure>& info) { return info.param.name; });

// A name without a folder is looked for where the system looks for libraries, never as a file of
// the current folder by surprise: the error says where it looked and how to name such a file.
struct BareNameCase {
    const char* name;
    std::string path;
    bool bare;
};
void PrintTo(const BareNameCase& param, std::ostream* out) { *out << param.name; }

class PluginLoaderBareNameTest : public ::testing::TestWithParam<BareNameCase> {};

TEST_P(PluginLoaderBareNameTest, ErrorSaysWhereABareNameWasSearched) {
    const BareNameCase& c = GetParam();
    try {
        bravok::PluginLoader loader(c.path.c_str(), "createDevice");
        FAIL() << "the loader was built";
    } catch (const bravok::BkException& error) {
        const std::string message = error.getMessage();
        EXPECT_STREQ(error.getIdentifier(), "bravok:pluginloader:couldNotLoad");
        EXPECT_EQ(message.find("searched for ") != std::string::npos, c.bare) << message;
        EXPECT_EQ(message.find("'./" + c.path + "' names the file in the current folder") !=
                      std::string::npos,
                  c.bare)
            << message;
        EXPECT_EQ(message.back(), '.') << message;
        EXPECT_EQ(message.find(". "), std::string::npos) << "one sentence: " << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginLoaderBareNameTest,
    ::testing::Values(BareNameCase{"BareName", "tovan_no_such_module.so", true},
                      BareNameCase{"InTheCurrentFolder", "./tovan_no_such_module.so", false},
                      BareNameCase{"WithAFolder", std::string(FIXTURE_EMPTY_PATH) + ".missing",
                                   false}),
    [](const ::testing::TestParamInfo<BareNameCase>& info) { return info.param.name; });

class PluginLoaderTest : public fixture::FixtureTest {};

TEST_F(PluginLoaderTest, ResolvesTheNamedFunctionOfTheModule) {
    bravok::PluginLoader loader(FIXTURE_DEVICE_PATH, "createDevice");
    const auto createDevice = reinterpret_cast<tovanplugin::CreateDeviceFcn>(loader.getFunction());
    ASSERT_NE(createDevice, nullptr);
    fixture::TestDevice::script().factory = fixture::FactoryOutcome::Fail;
    tovanplugin::device::IDevice* device = nullptr;
    EXPECT_FALSE(createDevice(nullptr, &device));
    EXPECT_EQ(calls().entries(), std::vector<std::string>{"device.create"});
}

TEST_F(PluginLoaderTest, UnloadsWhenDestroyedUnlessAnExceptionIsPassing) {
    const std::string path = FIXTURE_EMPTY_PATH;
    ASSERT_FALSE(internal::isModuleLoaded(path));
    {
        bravok::PluginLoader loader(path.c_str(), "fixtureEmptyModule");
        EXPECT_TRUE(internal::isModuleLoaded(path));
    }
    EXPECT_FALSE(internal::isModuleLoaded(path));

    try {
        bravok::PluginLoader loader(path.c_str(), "fixtureEmptyModule");
        throw std::runtime_error("passing");
    } catch (const std::runtime_error&) {
        EXPECT_TRUE(internal::isModuleLoaded(path)); // the exception might have been the module's
    }
    internal::dropKeptModule(path);
    EXPECT_FALSE(internal::isModuleLoaded(path));
}

// The library lies beside the module only: on Windows it is in neither the test program's folder,
// the current folder nor PATH.
TEST_F(PluginLoaderTest, LoadsAModuleThatNeedsALibraryBesideIt) {
    try {
        bravok::PluginLoader loader(FIXTURE_SIBLING_MODULE_PATH, "fixtureSiblingModule");
        const auto value = reinterpret_cast<int (*)()>(loader.getFunction());
        EXPECT_EQ(value(), 42);
    } catch (const bravok::BkException& error) {
        FAIL() << error.getIdentifier() << ": " << error.getMessage();
    }
}

// ---- CycleThread

// A cycle thread whose cycle() is a step of the test's choosing; counts cycles and ended runs.
class ScriptedCycle : public bravok::CycleThread {
public:
    using Step = std::function<bool(ScriptedCycle& thread, int cycleNumber)>;
    static constexpr double INFINITE = INFINITE_SECONDS;

    explicit ScriptedCycle(Step step)
        : bravok::CycleThread(MINIMUM_CYCLE_SECONDS), step(std::move(step)) {}
    // Stopped here: the thread calls cycle(), which must not outlive this object.
    ~ScriptedCycle() override { stop(); }

    int cycles() const { return cycleCount.load(); }
    int runsEnded() const { return endedRuns.load(); }

protected:
    bool cycle() override { return step(*this, ++cycleCount); }
    bool run() override {
        const bool completed = bravok::CycleThread::run();
        ++endedRuns; // after the run has marked itself inactive
        return completed;
    }

private:
    const Step step;
    std::atomic<int> cycleCount{0};
    std::atomic<int> endedRuns{0};
};

ScriptedCycle::Step idleFor(double seconds) {
    return [seconds](ScriptedCycle& thread, int) {
        thread.setCycleTime(seconds);
        return true;
    };
}

struct QuickCycle {
    const char* name;
    bool result;
    double cycleTime;
};

// Test names show the case, not the bytes of the parameter.
void PrintTo(const QuickCycle& param, std::ostream* out) { *out << param.name; }

class CycleThreadRepeatTest : public ::testing::TestWithParam<QuickCycle> {};

// After a cycle that moved something, or an idle one with a cycle time below the minimum, the
// next cycle comes without a long wait: five cycles arrive well before the deadline.
TEST_P(CycleThreadRepeatTest, RunsTheNextCycleWithoutALongWait) {
    const QuickCycle quick = GetParam();
    ScriptedCycle thread([quick](ScriptedCycle& self, int) {
        self.setCycleTime(quick.cycleTime);
        return quick.result;
    });
    thread.start();
    EXPECT_TRUE(eventually([&] { return thread.cycles() >= 5; }));
    thread.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleThreadRepeatTest,
                         ::testing::Values(QuickCycle{"MovedWithALongCycleTime", false, 1000.0},
                                           QuickCycle{"IdleWithZero", true, 0.0},
                                           QuickCycle{"IdleWithNegative", true, -1.0},
                                           QuickCycle{"IdleBelowMinimum", true, 1e-6},
                                           QuickCycle{"IdleWithNotANumber", true,
                                                      std::numeric_limits<double>::quiet_NaN()}),
                         [](const ::testing::TestParamInfo<QuickCycle>& info) {
                             return info.param.name;
                         });

class CycleThreadIdleTest : public ::testing::TestWithParam<double> {};

TEST_P(CycleThreadIdleTest, WaitsAfterAnIdleCycleUntilWokenOrStopped) {
    ScriptedCycle thread(idleFor(GetParam()));
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.cycles() == 1; })); // the first cycle runs at once
    settle();
    EXPECT_EQ(thread.cycles(), 1);

    thread.wake();
    ASSERT_TRUE(eventually([&] { return thread.cycles() == 2; }));
    settle();
    EXPECT_EQ(thread.cycles(), 2);

    thread.stop(); // cuts the long wait short
    EXPECT_EQ(thread.cycles(), 2);

    thread.start(); // the last cycle time set does not delay the first cycle of a new run
    EXPECT_TRUE(eventually([&] { return thread.cycles() == 3; }));
    thread.stop();
    EXPECT_EQ(thread.cycles(), 3);
}

std::string idleCaseName(const ::testing::TestParamInfo<double>& info) {
    const char* const names[] = {"Long", "BeyondTheClock", "Huge", "Infinite"};
    return names[info.index];
}

// 1e12 s and 1e300 s are more than the clock's count of nanoseconds can hold.
INSTANTIATE_TEST_SUITE_P(Cases, CycleThreadIdleTest,
                         ::testing::Values(1000.0, 1e12, 1e300, ScriptedCycle::INFINITE),
                         idleCaseName);

// An idle cycle that outlasts its cycle time is never followed by another at once: the cycles
// missed are not made up in a burst.
TEST(CycleThreadTest, WaitsAWholeCycleTimeAfterAnIdleCycleThatRanLate) {
    using Clock = std::chrono::steady_clock;
    constexpr auto CYCLE_TIME = std::chrono::milliseconds(5);
    std::vector<Clock::time_point> starts;
    std::vector<Clock::time_point> ends;
    std::atomic<int> recorded{0};
    ScriptedCycle thread([&](ScriptedCycle& self, int number) {
        if (number > 6) {
            self.setCycleTime(ScriptedCycle::INFINITE);
            return true;
        }
        starts.push_back(Clock::now());
        // Every other cycle takes three cycle times.
        if (number % 2 == 0) {
            std::this_thread::sleep_for(3 * CYCLE_TIME);
        }
        ends.push_back(Clock::now());
        self.setCycleTime(std::chrono::duration<double>(CYCLE_TIME).count());
        recorded.store(number);
        return true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return recorded.load() == 6; }));
    thread.stop();
    // Cycle number n is at index n - 1; the slow ones are the even numbers.
    for (std::size_t next = 2; next < starts.size(); next += 2) {
        const auto gap = starts[next] - ends[next - 1];
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(gap).count(),
                  std::chrono::microseconds(CYCLE_TIME).count())
            << "cycle " << next + 1;
    }
}

TEST(CycleThreadTest, StopAndWakeAreHarmlessWhenNotRunning) {
    ScriptedCycle thread(idleFor(ScriptedCycle::INFINITE));
    thread.stop();
    thread.wake();
    thread.stop();
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.cycles() == 1; }));
    settle();
    EXPECT_EQ(thread.cycles(), 1); // the wake before start() left nothing behind
    thread.stop();
    thread.stop();
    EXPECT_EQ(thread.runsEnded(), 1);
}

TEST(CycleThreadTest, StopFromInsideACycleEndsTheRunAfterThatCycle) {
    // false would ask for the next cycle at once; the stop wins.
    ScriptedCycle thread([](ScriptedCycle& self, int) {
        self.stop();
        return false;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.runsEnded() == 1; }));
    EXPECT_EQ(thread.cycles(), 1);

    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.runsEnded() == 2; }));
    EXPECT_EQ(thread.cycles(), 2);
    thread.stop();
}

TEST(CycleThreadTest, AnExceptionFromACycleEndsTheRunAndStartBeginsAnother) {
    ScriptedCycle thread([](ScriptedCycle& self, int cycleNumber) -> bool {
        if (cycleNumber == 1) {
            throw std::runtime_error("cycle failed");
        }
        self.setCycleTime(ScriptedCycle::INFINITE);
        return true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.runsEnded() == 1; }));
    EXPECT_EQ(thread.cycles(), 1);
    thread.wake(); // no run: nothing happens
    settle();
    EXPECT_EQ(thread.cycles(), 1);

    thread.start();
    EXPECT_TRUE(eventually([&] { return thread.cycles() == 2; }));
    thread.stop();
    EXPECT_EQ(thread.runsEnded(), 2);
}

// The exception that ended a run is kept as thrown and handed out once; a later run's own
// exception waits until the first one has been taken.
TEST(CycleThreadTest, TheExceptionThatEndedARunIsHandedOutOnce) {
    ScriptedCycle thread([](ScriptedCycle&, int cycleNumber) -> bool {
        throw std::runtime_error("cycle " + std::to_string(cycleNumber) + " failed");
    });
    EXPECT_FALSE(thread.takeFailure());
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.runsEnded() == 1; }));
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.runsEnded() == 2; }));

    EXPECT_TRUE(thread.hasFailure());
    EXPECT_TRUE(thread.runEndedOnFailure());
    const std::exception_ptr failure = thread.takeFailure();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(thread.hasFailure()) << "taken: no wait may find it still kept";
    EXPECT_TRUE(thread.runEndedOnFailure()) << "the run ended on it all the same";
    EXPECT_FALSE(thread.takeFailure());
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cycle 1 failed");
    }
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.runsEnded() == 3; }));
    EXPECT_TRUE(thread.takeFailure());
}

// A wait that the cycle marked as not wakeable ends only at its time or at stop(); the next
// cycle's choice counts for the next wait.
TEST(CycleThreadTest, AWaitThatIsNotWakeableIgnoresWakes) {
    ScriptedCycle thread([](ScriptedCycle& self, int cycleNumber) {
        self.setCycleTime(ScriptedCycle::INFINITE);
        self.setWakeable(cycleNumber != 1);
        return true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.cycles() == 1; }));
    for (int wakes = 0; wakes < 5; ++wakes) {
        thread.wake();
    }
    settle();
    EXPECT_EQ(thread.cycles(), 1);
    thread.stop(); // ends the endless wait
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.cycles() == 2; }));
    thread.wake(); // the second cycle's wait is wakeable
    EXPECT_TRUE(eventually([&] { return thread.cycles() == 3; }));
    thread.stop();
}

#if defined(__linux__)
// The times the kernel has put the thread to sleep of its own accord (each futex wait that
// sleeps is one): a wait that a wake() does not end must not be woken by it at all.
long voluntarySwitchesOf(long threadId) {
    std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

// A wake() that cannot end the wait leaves the sleeping thread asleep: a pump waiting on its
// device is not made to wake up and sleep again at every client call.
TEST(CycleThreadTest, AWakeDoesNotDisturbAWaitThatIsNotWakeable) {
    std::atomic<long> threadId{0};
    ScriptedCycle thread([&](ScriptedCycle& self, int) {
        threadId = static_cast<long>(syscall(SYS_gettid));
        self.setCycleTime(ScriptedCycle::INFINITE);
        self.setWakeable(false);
        return true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.cycles() == 1; }));
    settle(); // asleep in its wait by now
    const long before = voluntarySwitchesOf(threadId);
    ASSERT_GE(before, 0);
    constexpr int WAKES = 50;
    for (int wakes = 0; wakes < WAKES; ++wakes) {
        thread.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // asleep again, if woken
    }
    EXPECT_LT(voluntarySwitchesOf(threadId) - before, WAKES / 5);
    EXPECT_EQ(thread.cycles(), 1);
    thread.stop();
}

struct LenientWaits {
    const char* name;
    std::vector<double> cycleTimes; // set by the cycles one after another
    // The thread's timer slack in each cycle, in nanoseconds: the first cycle's, before any
    // wait, then the slack that each wait has left.
    std::vector<long> slacks;
};

void PrintTo(const LenientWaits& param, std::ostream* out) { *out << param.name; }

class CycleThreadTimerTest : public ::testing::TestWithParam<LenientWaits> {};

// A wait between cycles may end a twentieth of its cycle time late, and never more than the
// system's default 50 us, so that the kernel can end the waits of many threads due at about the
// same time with one timer. The slack stays until the next wait asks for less, or for more than
// twice as much: waits of about the same length make no system call each.
TEST_P(CycleThreadTimerTest, AWaitMayEndATwentiethOfItsCycleTimeLate) {
    const LenientWaits waits = GetParam();
    std::vector<long> slacks;
    std::atomic<bool> done{false};
    ScriptedCycle thread([&](ScriptedCycle& self, int number) {
        const std::size_t index = static_cast<std::size_t>(number) - 1;
        if (index <= waits.cycleTimes.size()) {
            slacks.push_back(static_cast<long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)));
        }
        if (index < waits.cycleTimes.size()) {
            self.setCycleTime(waits.cycleTimes[index]);
        } else {
            self.setCycleTime(ScriptedCycle::INFINITE);
            done = true;
        }
        return true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    thread.stop();
    EXPECT_EQ(slacks, waits.slacks);
}

// 0.0 stands for the shortest cycle time, 50 us.
INSTANTIATE_TEST_SUITE_P(
    Cases, CycleThreadTimerTest,
    ::testing::Values(LenientWaits{"ALongWaitAsLateAsTheDefault", {0.1}, {1, 50000}},
                      LenientWaits{"OneMillisecondAsLateAsTheDefault", {0.001}, {1, 50000}},
                      LenientWaits{"ATwentiethOfAShortWait", {0.0002}, {1, 10000}},
                      LenientWaits{"ATwentiethOfTheShortestWait", {0.0}, {1, 2500}},
                      LenientWaits{"AShorterWaitLowersIt", {0.1, 0.0002}, {1, 50000, 10000}},
                      LenientWaits{"AMuchLongerWaitRaisesIt", {0.0002, 0.001}, {1, 10000, 50000}},
                      LenientWaits{"WaitsOfAboutTheSameLengthKeepIt",
                                   {0.0002, 0.00021, 0.00039},
                                   {1, 10000, 10000, 10000}}),
    [](const ::testing::TestParamInfo<LenientWaits>& info) { return info.param.name; });
#endif

// Thread creation that fails leaves the thread as it was: not running, and startable.
TEST(CycleThreadTest, AStartWhoseThreadCannotBeCreatedCanBeRetried) {
    ScriptedCycle thread(idleFor(ScriptedCycle::INFINITE));
    bravok::failThreadLaunch(1);
    EXPECT_THROW(thread.start(), std::system_error);
    thread.wake(); // not running: nothing is left pending
    thread.start();
    EXPECT_TRUE(eventually([&] { return thread.cycles() == 1; }));
    thread.stop();
    EXPECT_EQ(thread.runsEnded(), 1);
}

TEST(CycleThreadTest, AWakeDuringACycleCutsTheFollowingWaitShort) {
    std::atomic<bool> inFirstCycle{false};
    std::atomic<bool> finishFirstCycle{false};
    ScriptedCycle thread([&](ScriptedCycle& self, int cycleNumber) {
        if (cycleNumber == 1) {
            inFirstCycle = true;
            eventually([&] { return finishFirstCycle.load(); });
        }
        self.setCycleTime(ScriptedCycle::INFINITE);
        return true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return inFirstCycle.load(); }));
    thread.wake();
    finishFirstCycle = true;
    ASSERT_TRUE(eventually([&] { return thread.cycles() == 2; }));
    settle();
    EXPECT_EQ(thread.cycles(), 2); // the wake was used up by one wait
    thread.stop();
}
