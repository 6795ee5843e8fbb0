/*
 * Checks DataPipe, a bounded queue of IDataBuffer pointers that measures its content by the
 * buffers' getCount() and tells a handler about changes. Buffers enter through write() or
 * writeAll() and leave through read() or readInto(), and ownership moves with them: a queued
 * buffer is the pipe's until it is handed out, flushed or destroyed with the pipe, while a refused
 * one stays the writer's. An event such as "written 30" holds the kind of change and the total
 * afterwards, so one comparison checks both order and running total. Ledger buffers must end with
 * exactly one release, which the fixture checks after the test.
 */
#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include "transport/DataPipe.hpp"

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using fixture::TestBuffer;
using internal::RecordingPipeHandler;
using tovancore::DataPipe;
using Events = std::vector<std::string>;

// Base of the pipe tests. The handler is a member and the pipes are locals of the test bodies, so
// the handler outlives the pipes that point to it.
class DataPipeTest : public fixture::FixtureTest {
protected:
    // Reads one buffer, which the test then owns; null when the pipe refused.
    static TestBuffer* take(DataPipe& pipe) {
        tovanplugin::IDataBuffer* buffer = nullptr;
        const bool taken = pipe.read(buffer);
        // read() must return true exactly when it sets a buffer. A mismatch is recorded here, but
        // the test goes on.
        EXPECT_EQ(taken, buffer != nullptr);
        // The cast holds only for ledger buffers; tests that queue a LocalBuffer call read()
        // directly.
        return static_cast<TestBuffer*>(buffer);
    }

    RecordingPipeHandler handler;
};

// One write against a pipe in a prepared state. A buffer is admitted while the total is below the
// limit, however large the buffer is, provided the new total still fits an unsigned int.
struct Admission {
    const char* name;
    unsigned int limit;
    std::vector<unsigned int> queued; // written before, all accepted
    unsigned int written;
    bool accepted;
    unsigned int dataAfter;
    // The limit less the total, but 0 once the total has passed the limit: at limit 100 and total
    // 349 a plain unsigned subtraction would wrap to a huge value.
    unsigned int spaceAfter;
    Events events; // from the last write only
};

// Test names show the case, not the bytes of the parameter.
void PrintTo(const Admission& param, std::ostream* out) { *out << param.name; }

class DataPipeAdmissionTest : public DataPipeTest,
                              public ::testing::WithParamInterface<Admission> {};

TEST_P(DataPipeAdmissionTest, AdmitsWhileOneCountOfSpaceIsLeftAndNeverWrapsTheTotal) {
    const Admission& admission = GetParam();
    DataPipe pipe(admission.limit, &handler);
    for (const unsigned int count : admission.queued) {
        ASSERT_TRUE(pipe.write(ledger().makeBuffer(count, 0)));
    }
    handler.events.clear();

    TestBuffer* const buffer = ledger().makeBuffer(admission.written, 1);
    EXPECT_EQ(pipe.write(buffer), admission.accepted);
    EXPECT_EQ(pipe.getDataAvailable(), admission.dataAfter);
    EXPECT_EQ(pipe.getSpaceAvailable(), admission.spaceAfter);
    EXPECT_EQ(pipe.getDataLimit(), admission.limit);
    EXPECT_EQ(handler.events, admission.events);
    // An accepted buffer is released by the pipe's destructor when the test ends; a refused one
    // has no other owner than the test.
    if (!admission.accepted) {
        EXPECT_EQ(buffer->releaseCount(), 0); // untouched, still the writer's
        buffer->release();
    }
}

// The largest 32-bit unsigned value. With MAX_COUNT - 5 queued, 5 more reach it exactly and are
// accepted; 6 more would wrap to 0, so they are refused although 5 counts of space are left. In
// the last row 99 + (MAX_COUNT - 50) would wrap to 48 and look like a pipe with room.
constexpr unsigned int MAX_COUNT = 4294967295u;

// One row per case.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DataPipeAdmissionTest,
    ::testing::Values(
        Admission{"OvershootsTheLimitByOneBuffer", 100, {99}, 250, true, 349, 0, {"written 349"}},
        Admission{"ExactlyFullRefuses", 100, {60, 40}, 1, false, 100, 0, {}},
        Admission{"LimitZeroRefusesAll", 0, {}, 1, false, 0, 0, {}},
        Admission{"ZeroCountTakesNoSpace", 100, {30}, 0, true, 30, 70, {"written 30"}},
        Admission{"TotalReachesTheMaximum", MAX_COUNT, {MAX_COUNT - 5}, 5, true, MAX_COUNT, 0,
                  {"written 4294967295"}},
        Admission{"TotalWouldWrap", MAX_COUNT, {MAX_COUNT - 5}, 6, false, MAX_COUNT - 5, 5, {}},
        Admission{"OvershootWouldWrap", 100, {99}, MAX_COUNT - 50, false, 99, 1, {}}),
    [](const ::testing::TestParamInfo<Admission>& info) { return info.param.name; });
// clang-format on

TEST_F(DataPipeTest, HandsBuffersOutInTheOrderWrittenAndReportsTheTotalLeft) {
    DataPipe pipe(100, &handler);
    TestBuffer* const first = ledger().makeBuffer(10, 1);
    TestBuffer* const second = ledger().makeBuffer(20, 2);
    ASSERT_TRUE(pipe.write(first));
    ASSERT_TRUE(pipe.write(second));
    TestBuffer* const firstOut = take(pipe);
    TestBuffer* const secondOut = take(pipe);
    EXPECT_EQ(firstOut, first);
    EXPECT_EQ(secondOut, second);
    EXPECT_EQ(take(pipe), nullptr); // empty: nothing is sent
    // The totals run 10, 10 + 20 = 30, 30 - 10 = 20, then 0.
    EXPECT_EQ(handler.events, (Events{"written 10", "written 30", "read 20", "read 0"}));
    first->release();
    second->release();
}

TEST_F(DataPipeTest, KeepsTheOrderWhileItsQueueWrapsAroundAndGrows) {
    // Also covers a pipe without a handler. The buffers count 1 each and at most 114 are queued at
    // a time, so the limit of 1000 never refuses a write.
    DataPipe pipe(1000, nullptr);
    int nextTag = 0;
    int expectedTag = 0;
    const auto writeSome = [&](int buffers) {
        for (int made = 0; made < buffers; ++made) {
            // A failed ASSERT leaves only this lambda, not the test around it.
            ASSERT_TRUE(pipe.write(ledger().makeBuffer(1, nextTag++)));
        }
    };
    const auto readSome = [&](int buffers) {
        for (int read = 0; read < buffers; ++read) {
            TestBuffer* const buffer = take(pipe);
            ASSERT_NE(buffer, nullptr);
            // Tags are given out in writing order, so a buffer lost, doubled or moved while the
            // queue grows breaks the sequence.
            EXPECT_EQ(buffer->getTag(), expectedTag++);
            buffer->release();
        }
    };
    // Reads move the front along, so later writes wrap around and growth must unwrap them.
    writeSome(12);
    readSome(8);
    writeSome(30);
    readSome(20);
    writeSome(100);
    // 142 buffers written less 28 read leaves 114 to drain.
    readSome(nextTag - expectedTag);
    EXPECT_EQ(pipe.getDataAvailable(), 0u);
}

TEST_F(DataPipeTest, ZeroCountBuffersWaitForDataBehindThemAndLeaveInTurn) {
    DataPipe pipe(100, &handler);
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(0, 1)));
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(0, 2)));
    EXPECT_EQ(pipe.getDataAvailable(), 0u);
    // Two buffers are queued, but with a total of 0 the pipe refuses to read, just as if it were
    // empty.
    EXPECT_EQ(take(pipe), nullptr);
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(5, 3)));

    std::vector<int> tags;
    while (TestBuffer* const buffer = take(pipe)) {
        tags.push_back(buffer->getTag());
        buffer->release();
    }
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3}));
    // Taking the two empty buffers leaves the total at 5 both times; only the third read brings it
    // to 0.
    EXPECT_EQ(handler.events,
              (Events{"written 0", "written 0", "written 5", "read 5", "read 5", "read 0"}));
}

// A buffer of the test's own: notes the order of releases, and may change its count while
// queued, as a faulty plug-in's buffer might.
class LocalBuffer : public tovanplugin::IDataBuffer {
public:
    LocalBuffer(int tag, std::vector<int>& releases) : tag(tag), releases(releases) {}
    unsigned int getCount() const override { return count; }
    // Only notes the tag and frees nothing: the test keeps the object, so a second release shows
    // up as a repeated tag instead of touching freed memory.
    void release() override { releases.push_back(tag); }

    // The pipe asks for the count on the way in and again on the way out, so a change in between
    // makes its total drift.
    unsigned int count = 10;

private:
    const int tag;
    std::vector<int>& releases;
};

class DataPipeEndingTest : public DataPipeTest, public ::testing::WithParamInterface<bool> {};

// Flushing (true) or destroying (false) a pipe releases each buffer once, oldest first; only a
// flush tells the handler, and it does so also when there was nothing to release.
TEST_P(DataPipeEndingTest, ReleasesEveryBufferOnceOldestFirst) {
    const bool flush = GetParam();
    for (const int buffers : {3, 0}) {
        std::vector<int> releases;
        // Declared outside the pipe's scope, because the pipe's destructor still calls release()
        // on these objects.
        std::vector<std::unique_ptr<LocalBuffer>> made;
        handler.events.clear();
        {
            DataPipe pipe(100, &handler);
            for (int tag = 1; tag <= buffers; ++tag) {
                made.push_back(std::make_unique<LocalBuffer>(tag, releases));
                ASSERT_TRUE(pipe.write(made.back().get()));
            }
            // Drops the events of the writes, so that only those of the ending remain.
            handler.events.clear();
            if (flush) {
                pipe.flush();
                EXPECT_EQ(pipe.getDataAvailable(), 0u);
                EXPECT_EQ(pipe.getSpaceAvailable(), 100u);
                tovanplugin::IDataBuffer* buffer = nullptr;
                EXPECT_FALSE(pipe.read(buffer));
            }
        }
        std::vector<int> expected;
        for (int tag = 1; tag <= buffers; ++tag) {
            expected.push_back(tag);
        }
        // In the flush case the pipe has been flushed and then destroyed by now, so tags 1, 2, 3
        // once each also show that the destructor releases nothing a second time.
        EXPECT_EQ(releases, expected) << buffers << " buffers";
        // Compared after the destructor has run, so a notification sent from there would show as
        // well.
        EXPECT_EQ(handler.events, flush ? Events{"flushed 0"} : Events{}) << buffers << " buffers";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataPipeEndingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Flush") : "Destruction";
                         });

TEST_F(DataPipeTest, RefusesToReadWhenTheTotalSaysDataButNoBufferIsQueued) {
    std::vector<int> releases;
    LocalBuffer buffer(1, releases);
    DataPipe pipe(100, &handler);
    ASSERT_TRUE(pipe.write(&buffer));
    buffer.count = 4; // shrinks while queued: 6 counts stay behind with no buffer
    tovanplugin::IDataBuffer* taken = nullptr;
    ASSERT_TRUE(pipe.read(taken));
    EXPECT_EQ(pipe.getDataAvailable(), 6u);
    // A total above 0 is not enough to read: without a check of the queue itself, this call would
    // take from an empty one.
    EXPECT_FALSE(pipe.read(taken));
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(handler.events, (Events{"written 10", "read 6"}));
}

TEST_F(DataPipeTest, ReleasesABufferWhoseCountCannotBeAskedOnTheWayIn) {
    DataPipe pipe(100, &handler);
    TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    buffer->throwOnGetCount = true;
    EXPECT_THROW(pipe.write(buffer), fixture::InjectedFault);
    // Once write() has thrown, the caller no longer owns the buffer. Here the pipe has released
    // it; where the handler throws instead, the pipe has it queued. Releasing it again in the
    // caller would be a double release.
    EXPECT_EQ(buffer->releaseCount(), 1);
    EXPECT_EQ(pipe.getDataAvailable(), 0u);
    EXPECT_TRUE(handler.events.empty());
}

TEST_F(DataPipeTest, KeepsABufferQueuedWhoseCountCannotBeAskedOnTheWayOut) {
    DataPipe pipe(100, &handler);
    TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    ASSERT_TRUE(pipe.write(buffer));
    buffer->throwOnGetCount = true;
    // Starts as non-null, so that the null check below shows read() clearing it before the
    // exception leaves.
    tovanplugin::IDataBuffer* taken = buffer;
    EXPECT_THROW(pipe.read(taken), fixture::InjectedFault);
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(pipe.getDataAvailable(), 10u);
    buffer->throwOnGetCount = false;
    // The failed read changed neither queue nor total, so the same buffer comes out once its count
    // can be asked.
    EXPECT_EQ(take(pipe), buffer);
    buffer->release();
}

class DataPipeFailingReleaseTest : public DataPipeTest,
                                   public ::testing::WithParamInterface<bool> {};

// The middle release() throws: flushing (true) passes it on after releasing the others and sends
// nothing; destroying (false) drops it.
TEST_P(DataPipeFailingReleaseTest, StillReleasesTheOthers) {
    const bool flush = GetParam();
    {
        DataPipe pipe(100, &handler);
        for (int tag = 1; tag <= 3; ++tag) {
            ASSERT_TRUE(pipe.write(ledger().makeBuffer(10, tag)));
        }
        // Index 1 is the buffer with tag 2, so one release comes before the fault and one after
        // it.
        ledger().buffers()[1]->throwOnRelease = true;
        handler.events.clear();
        // Without a flush, the releases happen in the destructor at the closing brace, and a fault
        // that escaped from there would fail the test.
        if (flush) {
            EXPECT_THROW(pipe.flush(), fixture::InjectedFault);
            EXPECT_TRUE(handler.events.empty());
            // Empty although flush() threw, so the destructor finds nothing to release again.
            EXPECT_EQ(pipe.getDataAvailable(), 0u);
        }
    }
    // The ledger, checked after every test, holds each buffer to exactly one release.
}

INSTANTIATE_TEST_SUITE_P(Cases, DataPipeFailingReleaseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Flush") : "Destruction";
                         });

TEST_F(DataPipeTest, AThrowingHandlerLeavesTheChangeDone) {
    DataPipe pipe(100, &handler);
    TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    handler.throwOn = "written";
    EXPECT_THROW(pipe.write(buffer), std::runtime_error);
    EXPECT_EQ(pipe.getDataAvailable(), 10u); // queued and counted: the pipe owns it

    handler.throwOn = "read";
    tovanplugin::IDataBuffer* taken = nullptr;
    EXPECT_THROW(pipe.read(taken), std::runtime_error);
    EXPECT_EQ(taken, buffer); // handed out: the reader owns it
    EXPECT_EQ(pipe.getDataAvailable(), 0u);
    taken->release();
    // Both events are listed although the handler threw on each: it notes an event before it
    // throws.
    EXPECT_EQ(handler.events, (Events{"written 10", "read 0"}));
}

TEST_F(DataPipeTest, AHandlerMayCallBackIntoThePipeOnItsOwnThread) {
    DataPipe pipe(100, &handler);
    std::vector<unsigned int> seen;
    TestBuffer* takenInside = nullptr;
    // Runs inside write(), on the writing thread, so the pipe must not block a caller that comes
    // back in. The take() below sends a "read" event and enters this function again, where the
    // check of the kind ends the recursion.
    handler.reaction = [&](const std::string& kind) {
        if (kind == "written") {
            seen.push_back(pipe.getDataAvailable());
            seen.push_back(pipe.getSpaceAvailable());
            takenInside = take(pipe);
        }
    };
    TestBuffer* const buffer = ledger().makeBuffer(30, 1);
    // True although the buffer has already left the pipe: the result tells that it was accepted,
    // not that it is still queued.
    EXPECT_TRUE(pipe.write(buffer));
    EXPECT_EQ(seen, (std::vector<unsigned int>{30, 70}));
    EXPECT_EQ(takenInside, buffer);
    EXPECT_EQ(handler.events, (Events{"written 30", "read 0"}));
    buffer->release();
}

// Many buffers under one take of the lock: the same hand-outs, notifications and fault rules as
// one read() after another.
TEST_F(DataPipeTest, ReadIntoHandsOutAsReadsOneAfterAnotherWouldWithinItsRoom) {
    DataPipe pipe(100, &handler);
    std::vector<TestBuffer*> written;
    for (int tag = 1; tag <= 5; ++tag) {
        written.push_back(ledger().makeBuffer(10, tag));
        ASSERT_TRUE(pipe.write(written.back()));
    }
    handler.events.clear();
    tovanplugin::IDataBuffer* slots[3] = {};
    std::size_t taken = 0;
    unsigned int countRead = 0;

    pipe.readInto(15, slots, 3, taken, countRead); // stops once 15 counts are reached
    ASSERT_EQ(taken, 2u);
    EXPECT_EQ(countRead, 20u);
    // taken and countRead carry on from the call before, so the third buffer goes to slots[2] and
    // the first two slots stay as they were.
    pipe.readInto(100, slots, 3, taken, countRead); // stops when the room is used up
    ASSERT_EQ(taken, 3u);
    EXPECT_EQ(countRead, 30u);
    EXPECT_EQ(slots[0], written[0]);
    EXPECT_EQ(slots[1], written[1]);
    EXPECT_EQ(slots[2], written[2]);
    EXPECT_EQ(handler.events, (Events{"read 40", "read 30", "read 20"}));

    written[4]->throwOnGetCount = true;
    tovanplugin::IDataBuffer* more[3] = {};
    std::size_t takenMore = 0;
    // Tag 4 is handed out first, then the count of tag 5 throws. taken is kept up to date along
    // the way, since after an exception it is all that tells the caller which slots it owns.
    EXPECT_THROW(pipe.readInto(100, more, 3, takenMore, countRead), fixture::InjectedFault);
    ASSERT_EQ(takenMore, 1u); // handed out before the one whose count cannot be asked
    EXPECT_EQ(more[0], written[3]);
    EXPECT_EQ(pipe.getDataAvailable(), 10u);
    written[4]->throwOnGetCount = false;
    EXPECT_EQ(take(pipe), written[4]);
    // The reads have handed out all five buffers, so the test owns them and must release them.
    for (TestBuffer* const buffer : written) {
        buffer->release();
    }
}

TEST_F(DataPipeTest, ReadIntoLeavesTheBufferWhoseNotificationThrewHandedOut) {
    DataPipe pipe(100, &handler);
    TestBuffer* const first = ledger().makeBuffer(10, 1);
    TestBuffer* const second = ledger().makeBuffer(10, 2);
    ASSERT_TRUE(pipe.write(first));
    ASSERT_TRUE(pipe.write(second));
    handler.throwOn = "read";
    tovanplugin::IDataBuffer* slots[2] = {};
    std::size_t taken = 0;
    unsigned int countRead = 0;
    EXPECT_THROW(pipe.readInto(100, slots, 2, taken, countRead), std::runtime_error);
    // The buffer is counted as taken before the handler is told; otherwise the throw would leave
    // it with no owner to release it.
    ASSERT_EQ(taken, 1u);
    EXPECT_EQ(slots[0], first);
    EXPECT_EQ(pipe.getDataAvailable(), 10u);
    // Only the first was handed out. The second is still queued and is released by the pipe's
    // destructor.
    first->release();
}

// Buffers whose counts the caller has asked, queued under one take of the lock: each told as it
// is queued, and the first refused one ends the call, it and those after it left untouched.
TEST_F(DataPipeTest, WriteAllQueuesInOrderUntilOneIsRefused) {
    DataPipe pipe(100, &handler);
    std::vector<DataPipe::CountedBuffer> items;
    for (int tag = 1; tag <= 4; ++tag) {
        // Each item carries the count beside the buffer, here the same 40 that the buffer itself
        // was made with.
        items.push_back({ledger().makeBuffer(40, tag), 40});
    }
    std::size_t queued = 0;
    // Totals before the four items are 0, 40, 80 and 120: the third still finds 20 counts of
    // space, the fourth finds none and ends the call.
    pipe.writeAll(items.data(), items.size(), queued);
    EXPECT_EQ(queued, 3u); // the third overshoots the limit, as a write() would let it
    EXPECT_EQ(pipe.getDataAvailable(), 120u);
    EXPECT_EQ(handler.events, (Events{"written 40", "written 80", "written 120"}));
    EXPECT_EQ(static_cast<TestBuffer*>(items[3].buffer)->releaseCount(), 0);
    for (int tag = 1; tag <= 3; ++tag) {
        TestBuffer* const buffer = take(pipe);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->getTag(), tag);
        buffer->release();
    }
    // The refused buffer was never the pipe's, so the caller releases it.
    items[3].buffer->release();
}

TEST_F(DataPipeTest, WriteAllCountsTheBufferWhoseNotificationThrewAsQueued) {
    DataPipe pipe(100, &handler);
    std::vector<DataPipe::CountedBuffer> items = {{ledger().makeBuffer(10, 1), 10},
                                                  {ledger().makeBuffer(10, 2), 10}};
    handler.throwOn = "written";
    std::size_t queued = 0;
    EXPECT_THROW(pipe.writeAll(items.data(), items.size(), queued), std::runtime_error);
    // As with readInto(), the number is right even when the call throws, so the caller still owns
    // exactly the items from index queued on.
    EXPECT_EQ(queued, 1u); // the pipe owns the first; the second is still the caller's
    EXPECT_EQ(pipe.getDataAvailable(), 10u);
    EXPECT_EQ(static_cast<TestBuffer*>(items[1].buffer)->releaseCount(), 0);
    items[1].buffer->release();
}
