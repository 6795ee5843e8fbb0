// The client's reads and writes: how many buffers each call moves, what it converts and releases.
#include "ApiTest.hpp"

#include <ostream>

using api::RecordingHandler;
using fixture::InjectedFault;
using fixture::TestDevice;
using Kind = RecordingHandler::Kind;

namespace {

// n one-count buffers or elements; and the tags first..last.
std::vector<unsigned int> oneCountEach(std::size_t n) { return std::vector<unsigned int>(n, 1); }
std::vector<int> tagRange(int first, int last) {
    std::vector<int> tags;
    for (int tag = first; tag <= last; ++tag) {
        tags.push_back(tag);
    }
    return tags;
}

struct ReadCase {
    const char* name;
    std::vector<unsigned int> pushed; // counts the device pushes, tagged 1, 2, ...
    int unconvertible;                // tag of the buffer the converter refuses, or 0
    unsigned int request;
    std::size_t taken; // buffers taken out of the stream, the first ones pushed
    std::vector<int> tagsRead;
    unsigned int countRead;
    unsigned int left; // counts still queued afterwards
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }

const ReadCase READ_CASES[] = {
    {"CountZeroTakesNothing", {100}, 0, 0, 0, {}, 0, 100},
    {"EmptyStreamGivesNothing", {}, 0, 100, 0, {}, 0, 0},
    {"StopsOnceTheCountIsReached", {100, 100, 100}, 0, 150, 2, {1, 2}, 200, 100},
    {"TakesAFirstBufferWhole", {100}, 0, 50, 1, {1}, 100, 0},
    {"StopsAtExactlyTheCount", {10, 20, 30}, 0, 30, 2, {1, 2}, 30, 30},
    {"TakesWhatThereIsWhenShort", {10, 20}, 0, 1000, 2, {1, 2}, 30, 0},
    {"ZeroCountBuffersComeInTheirTurn", {0, 0, 5}, 0, 10, 3, {1, 2, 3}, 5, 0},
    {"ConversionFailureInTheMiddle", {100, 100, 100}, 2, 300, 3, {1}, 300, 0},
    // The exact stopping rule: go on while the counts taken are below the count asked for.
    {"OneCountBuffersFewerThanTheCount", {1, 1, 1}, 0, 5, 3, {1, 2, 3}, 3, 0},
    {"OneCountBuffersExactlyTheCount", {1, 1, 1}, 0, 3, 3, {1, 2, 3}, 3, 0},
    {"OneCountBuffersMoreThanTheCount", {1, 1, 1, 1, 1}, 0, 3, 3, {1, 2, 3}, 3, 2},
    {"SizesThatReachTheCountExactly", {4, 5, 1, 3}, 0, 10, 3, {1, 2, 3}, 10, 3},
    {"SizesThatPassTheCountOneShortOfIt", {4, 5, 7, 2}, 0, 10, 3, {1, 2, 3}, 16, 2},
    {"SizesThatStayBelowTheCount", {4, 5}, 0, 10, 2, {1, 2}, 9, 0},
    // More buffers than one take of the pipe has room for at first.
    {"ManyBuffersAllTaken", oneCountEach(300), 0, 1000, 300, tagRange(1, 300), 300, 0},
    {"ManyBuffersUpToTheCount", oneCountEach(300), 0, 170, 170, tagRange(1, 170), 170, 130},
    {"ConversionFailureAfterManyBuffers", oneCountEach(60), 40, 100, 60, tagRange(1, 39), 60, 0},
};

} // namespace

class ReadTest : public api::ApiTest, public ::testing::WithParamInterface<ReadCase> {
protected:
    void faultAtEveryCallOfARead(int pushedCount, unsigned int request);
};

// The device pushes, so every buffer is in the stream before the client reads.
TEST_P(ReadTest, TakesWholeBuffersAndReleasesEachOnce) {
    const ReadCase& c = GetParam();
    TestDevice::script().polledInput = false;
    build(1000, 100);
    std::vector<fixture::TestBuffer*> pushed;
    for (std::size_t index = 0; index < c.pushed.size(); ++index) {
        const int tag = static_cast<int>(index) + 1;
        pushed.push_back(buffer(c.pushed[index], tag));
        pushed.back()->convertible = tag != c.unconvertible;
        ASSERT_TRUE(channelSink().write(pushed.back()));
    }
    const std::size_t notifications = handler.dataNotifications();
    // Left over from an earlier read: dropped without a call.
    std::vector<void*> data{datum(1, 91), datum(1, 92)};
    unsigned int countRead = 77;

    if (c.unconvertible != 0) {
        const bravok::BkException error =
            api::thrownBy([&] { input().read(c.request, data, countRead); });
        EXPECT_STREQ(error.getIdentifier(), "tovan:read:couldNotConvert");
        EXPECT_STREQ(error.getMessage(), "Device could not convert the given data when reading.");
    } else {
        input().read(c.request, data, countRead);
    }

    EXPECT_EQ(tagsOf(data), c.tagsRead);
    EXPECT_EQ(countRead, c.countRead);
    EXPECT_EQ(input().getDataAvailable(), c.left);
    for (std::size_t index = 0; index < pushed.size(); ++index) {
        EXPECT_EQ(pushed[index]->releaseCount(), index < c.taken ? 1 : 0) << "buffer " << index + 1;
    }
    const int conversions = static_cast<int>(c.tagsRead.size()) + (c.unconvertible != 0 ? 1 : 0);
    EXPECT_EQ(calls().occurrences("converter.convertDataToClient"), conversions);
    EXPECT_EQ(handler.dataNotifications(), notifications) << "a client read notifies nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTest, ::testing::ValuesIn(READ_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault thrown at each call of a read in turn (the converter's, at every buffer, as well as
// the buffers' own), reading request counts of pushedCount buffers of 10: the client keeps what
// was converted, and every buffer, the one whose conversion threw included, is released exactly
// once, by the read or by the flush after it.
void ReadTest::faultAtEveryCallOfARead(int pushedCount, unsigned int request) {
    TestDevice::script().polledInput = false;
    build(1000, 100);
    const int converted = static_cast<int>(request / 10);
    int conversionFaults = 0;
    for (int failing = 1; failing <= 100000; ++failing) {
        std::vector<fixture::TestBuffer*> pushed;
        for (int tag = 1; tag <= pushedCount; ++tag) {
            pushed.push_back(buffer(10, tag));
            ASSERT_TRUE(channelSink().write(pushed.back()));
        }
        std::vector<void*> data;
        unsigned int countRead = 0;
        calls().failAt(failing);
        try {
            input().read(request, data, countRead);
        } catch (const InjectedFault&) {
        }
        const bool fired = calls().faultFired();
        const bool inConversion = fired && calls().firedCall() == "converter.convertDataToClient";
        calls().failAt(0);
        if (inConversion) {
            ++conversionFaults;
            EXPECT_EQ(input().getDataAvailable(),
                      10u * static_cast<unsigned int>(pushedCount - converted))
                << "at call " << failing;
        }
        for (std::size_t index = 0; index < pushed.size(); ++index) {
            EXPECT_LE(pushed[index]->releaseCount(), 1)
                << "buffer " << index + 1 << ", call " << failing;
        }
        input().flush();
        for (std::size_t index = 0; index < pushed.size(); ++index) {
            EXPECT_EQ(pushed[index]->releaseCount(), 1)
                << "buffer " << index + 1 << ", call " << failing;
        }
        if (!fired) {
            break; // the read ran through: every call has had its fault
        }
    }
    EXPECT_EQ(conversionFaults, converted) << "a fault in each of the conversions";
}

// The read of three buffers of four, a fault at the first, a middle or the last conversion.
TEST_F(ReadTest, AFaultAtAnyCallOfAReadLeavesEveryBufferReleasedOnce) {
    faultAtEveryCallOfARead(4, 30); // the first three buffers
}

// The same for a read of more buffers than the reader's stack holds (16), whose room grows into
// the thread's own storage while it takes, and then again by more than that storage held.
TEST_F(ReadTest, AFaultAtAnyCallOfALongReadLeavesEveryBufferReleasedOnce) {
    faultAtEveryCallOfARead(40, 370);  // 37 buffers: the room grows from the stack
    faultAtEveryCallOfARead(100, 990); // 99: the thread's storage grows again
}

namespace {

struct WriteCase {
    const char* name;
    std::vector<unsigned int> before; // written, and accepted, by an earlier call
    std::vector<unsigned int> counts; // this call's elements, tagged 1, 2, ...
    int unconvertible;                // tag of the element the converter refuses, or 0
    unsigned int accepted;
    std::vector<int> releasedTags; // buffers of this call that the stream released
    int conversions;               // elements of this call converted
    unsigned int queued;           // counts in the stream afterwards
    std::vector<int> pulledTags;   // what the device then pulls, in order
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.name; }

const WriteCase WRITE_CASES[] = {
    {"EmptyVectorConvertsNothing", {}, {}, 0, 0, {}, 0, 0, {}},
    {"RefusedBufferStopsTheCall", {}, {60, 60, 60}, 0, 120, {3}, 3, 120, {1, 2}},
    {"FullStreamRefusesTheFirst", {100}, {10, 20}, 0, 0, {1}, 1, 100, {0}},
    {"ZeroCountBuffersAreAccepted", {}, {0, 0}, 0, 0, {}, 2, 0, {}},
    {"ZeroCountBufferGoesOutWithTheNext", {}, {0, 7}, 0, 7, {}, 2, 7, {1, 2}},
    {"ConversionFailureKeepsWhatWasQueued", {}, {10, 20, 30}, 2, 0, {}, 2, 10, {1}},
    // Many elements: converted up to the first one refused, each accepted one pulled in order.
    {"ManyBuffersUpToTheLimit", {}, oneCountEach(150), 0, 100, {101}, 101, 100, tagRange(1, 100)},
    {"ManyBuffersOnTopOfQueued", {50}, oneCountEach(80), 0, 50, {51}, 51, 100, tagRange(0, 50)},
    {"ConversionFailureAfterManyBuffers", {}, oneCountEach(90), 70, 0, {}, 70, 69, tagRange(1, 69)},
};

} // namespace

class WriteTest : public api::ApiTest, public ::testing::WithParamInterface<WriteCase> {};

// The device pulls, so nothing leaves the stream until the test pulls as the device.
TEST_P(WriteTest, QueuesUntilABufferIsRefused) {
    const WriteCase& c = GetParam();
    TestDevice::script().polledOutput = false;
    build(100, 100);
    std::vector<void*> before;
    for (const unsigned int count : c.before) {
        before.push_back(datum(count, 0));
    }
    ASSERT_EQ(output().write(before), c.before.empty() ? 0u : c.before[0]);
    const int buffersBefore = ledger().buffersMade();
    const int conversionsBefore = calls().occurrences("converter.convertDataFromClient");
    std::vector<void*> data;
    for (std::size_t index = 0; index < c.counts.size(); ++index) {
        fixture::TestDatum* const element = datum(c.counts[index], static_cast<int>(index) + 1);
        element->convertible = element->tag != c.unconvertible;
        data.push_back(element);
    }
    const std::vector<void*> given = data;

    if (c.unconvertible != 0) {
        const bravok::BkException error = api::thrownBy([&] { output().write(data); });
        EXPECT_STREQ(error.getIdentifier(), "tovan:write:couldNotConvert");
        EXPECT_STREQ(error.getMessage(), "Device could not convert the given data when writing.");
    } else {
        EXPECT_EQ(output().write(data), c.accepted);
    }

    EXPECT_EQ(data, given) << "the client's vector is left as it was";
    EXPECT_EQ(calls().occurrences("converter.convertDataFromClient") - conversionsBefore,
              c.conversions);
    EXPECT_EQ(output().getDataAvailable(), c.queued);
    std::vector<int> released;
    const std::vector<fixture::TestBuffer*> made = ledger().buffers();
    for (std::size_t index = static_cast<std::size_t>(buffersBefore); index < made.size();
         ++index) {
        EXPECT_LE(made[index]->releaseCount(), 1);
        if (made[index]->releaseCount() == 1) {
            released.push_back(made[index]->getTag());
        }
    }
    EXPECT_EQ(released, c.releasedTags);
    EXPECT_EQ(handler.dataNotifications(), 0u) << "a client write notifies nothing";

    std::vector<int> pulled;
    while (tovanplugin::IDataBuffer* const taken = channelSource().read()) {
        pulled.push_back(static_cast<fixture::TestBuffer*>(taken)->getTag());
        taken->release();
    }
    EXPECT_EQ(pulled, c.pulledTags);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteTest, ::testing::ValuesIn(WRITE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamTest : public api::ApiTest {};

TEST_F(StreamTest, CountDimensionsComeFromTheConverterForEachDirection) {
    fixture::TestConverter::script().countDimensionToClient = 3;
    fixture::TestConverter::script().countDimensionFromClient = 5;
    build(100, 100);

    EXPECT_EQ(input().getCountDimension(), 3u);
    EXPECT_EQ(output().getCountDimension(), 5u);
}

TEST_F(StreamTest, DeviceDoneIsTheDevicesOwnAnswer) {
    withoutPumps();
    build(100, 100);
    devicePolledWhileClosed = true; // the client asks the device itself

    for (const bool done : {true, false}) {
        device().input().setDone(done);
        device().output().setDone(!done);
        EXPECT_EQ(input().isDeviceDone(), done);
        EXPECT_EQ(output().isDeviceDone(), !done);
    }
}

namespace {
struct CountFaultCase {
    const char* name;
    unsigned int outputLimit;
    std::vector<unsigned int> counts; // the element whose count throws is tagged 2
    unsigned int queued;
    int conversions;
};
std::ostream& operator<<(std::ostream& out, const CountFaultCase& c) { return out << c.name; }
const CountFaultCase COUNT_FAULT_CASES[] = {
    {"Queued", 100, {10, 20, 30}, 10, 2},
    {"Synchronous", 0, {10, 20}, 0, 1},
};
} // namespace

class CountFaultTest : public api::ApiTest, public ::testing::WithParamInterface<CountFaultCase> {};

// A buffer that throws when asked its count never reached the stream's pipe or the device, so
// the stream ends it; the exception reaches the client unchanged. In the synchronous case the
// first element is the one whose count throws.
TEST_P(CountFaultTest, BufferWhoseCountThrowsIsReleasedOnce) {
    const CountFaultCase& c = GetParam();
    TestDevice::script().polledOutput = c.outputLimit == 0;
    build(100, c.outputLimit);
    channel->open({});
    std::vector<void*> data;
    for (std::size_t index = 0; index < c.counts.size(); ++index) {
        data.push_back(datum(c.counts[index], static_cast<int>(index) + 1));
    }
    fixture::TestDatum* const faulty =
        static_cast<fixture::TestDatum*>(data[c.outputLimit == 0 ? 0 : 1]);
    faulty->countThrows = true;

    try {
        output().write(data);
        ADD_FAILURE() << "the buffer's exception did not pass";
    } catch (const InjectedFault& fault) {
        EXPECT_EQ(fault.getWhere(), "buffer.getCount");
    }

    fixture::TestBuffer* const thrower = ledger().buffers().back();
    EXPECT_EQ(thrower->getTag(), faulty->tag);
    EXPECT_EQ(thrower->releaseCount(), 1);
    EXPECT_EQ(calls().occurrences("converter.convertDataFromClient"), c.conversions);
    EXPECT_EQ(output().getDataAvailable(), c.queued);
    EXPECT_EQ(device().output().writes(), 0);
    channel->close();
}

INSTANTIATE_TEST_SUITE_P(Modes, CountFaultTest, ::testing::ValuesIn(COUNT_FAULT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A device whose polled write throws has not taken the buffer: the stream's pipe ends it, once,
// and the exception reaches the client unchanged.
TEST_F(StreamTest, SynchronousWriteThatThrowsEndsTheBufferOnce) {
    build(100, 0);
    channel->open({});
    calls().failOn("output.write");

    try {
        output().write({datum(10, 1), datum(20, 2)});
        ADD_FAILURE() << "the device's exception did not pass";
    } catch (const InjectedFault& fault) {
        EXPECT_EQ(fault.getWhere(), "output.write");
    }

    EXPECT_TRUE(device().output().taken().empty());
    ASSERT_EQ(ledger().buffersMade(), 1);
    EXPECT_EQ(ledger().buffers()[0]->releaseCount(), 1);
    channel->close();
}
