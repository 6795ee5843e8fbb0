// Reads its input as a channel's configuration and then a sequence of operations, by the client
// (reads, writes, flushes, open, close, term) and by the device (pushes into the input stream,
// pulls from the output stream, input queued on its polled side, events). Each operation runs on
// a channel with the fixture plug-ins and is checked at once against a model of the two queues:
// results, totals, order, the client's data notifications, and who owns every buffer. Everything
// runs on one thread, so the model is exact; the streams are pushed, pulled or synchronous.
#include <tovancore/tovancore.hpp>

#include <bravok/BkException.hpp>

#include "CallLog.hpp"
#include "Ledger.hpp"
#include "TestConverter.hpp"
#include "TestDevice.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using fixture::Ledger;
using fixture::TestBuffer;
using fixture::TestDatum;
using fixture::TestDevice;

namespace {

// A mismatch between the channel and its model ends the run as a crash, which libFuzzer reports
// with the input that caused it.
[[noreturn]] void mismatch(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "model mismatch at %s:%d: %s\n", file, line, condition);
    std::abort();
}

#define MODEL_CHECK(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            mismatch(__FILE__, __LINE__, #condition);                                              \
        }                                                                                          \
    } while (false)

constexpr unsigned int MAX_COUNT = std::numeric_limits<unsigned int>::max();

// The input, front to back; past its end every byte reads as 0.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool empty() const { return position >= size; }
    std::uint8_t byte() { return position < size ? data[position++] : 0; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<std::uint32_t>(byte()) << shift;
        }
        return value;
    }
    // Mostly small counts; now and then any 32-bit count, to reach the largest totals.
    unsigned int count() {
        const std::uint8_t first = byte();
        return first >= 250 ? word() : first % 100u;
    }

private:
    const std::uint8_t* const data;
    const std::size_t size;
    std::size_t position = 0;
};

enum Operation : std::uint8_t {
    PUSH,               // device: a buffer into the input stream's sink
    PUSH_UNCONVERTIBLE, // the same, a buffer the converter cannot convert
    QUEUE_POLLED,       // device: a buffer onto its polled input (synchronous input only)
    READ,               // client: InputStream::read
    WRITE,              // client: OutputStream::write of one to four data
    WRITE_UNCONVERTIBLE,
    PULL, // device: a buffer out of the output stream's source
    FLUSH_INPUT,
    FLUSH_OUTPUT,
    OPEN,
    CLOSE,
    TERM,
    REFUSE_OUTPUT, // device: its polled output accepts or refuses from now on
    EVENT,         // device: one event of each kind
    OPERATION_COUNT
};

struct Notification {
    bool received; // dataReceived, else dataSent
    unsigned int total;
    bool operator==(const Notification& other) const {
        return received == other.received && total == other.total;
    }
};

// Records the data notifications and releases every event record, as a client must.
class RecordingHandler : public tovancore::Channel::IEventHandler {
public:
    std::vector<Notification> notifications;
    int records = 0;

private:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override {
        ++records;
        info->release();
    }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override {
        ++records;
        info->release();
    }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override {
        ++records;
        info->release();
    }
    void dataReceived(unsigned int total) override { notifications.push_back({true, total}); }
    void dataSent(unsigned int total) override { notifications.push_back({false, total}); }
};

// One queue as the model sees it: the buffers in order and their total.
struct QueueModel {
    unsigned int limit = 0;
    std::deque<TestBuffer*> buffers;
    unsigned int total = 0;

    bool admits(unsigned int count) const { return total < limit && count <= MAX_COUNT - total; }
    unsigned int space() const { return total < limit ? limit - total : 0; }
};

class Session {
public:
    explicit Session(Reader& reader) : in(reader) {}

    void run() {
        configure();
        tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
        {
            tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, handler, inputQueue.limit,
                                       outputQueue.limit);
            this->channel = &channel;
            device = TestDevice::last();
            input = channel.getInputStream();
            output = channel.getOutputStream();
            MODEL_CHECK(input != nullptr && output != nullptr);
            while (!in.empty()) {
                step(static_cast<Operation>(in.byte() % OPERATION_COUNT));
                checkQueues();
            }
            this->channel = nullptr;
        }
        // The channel's end releases what is queued; what waits on the device's polled input is
        // still the device's own.
        for (TestBuffer* const buffer : polledQueue) {
            MODEL_CHECK(buffer->releaseCount() == 0);
            buffer->release();
        }
        polledQueue.clear();
        for (TestBuffer* const buffer : inputQueue.buffers) {
            released.push_back(buffer);
        }
        for (TestBuffer* const buffer : outputQueue.buffers) {
            released.push_back(buffer);
        }
        checkReleasedOnce();
        MODEL_CHECK(fixture::CallLog::instance().occurrences("device.term") == 1);
    }

private:
    void configure() {
        const std::uint8_t modes = in.byte();
        synchronousInput = (modes & 1) != 0;
        synchronousOutput = (modes & 2) != 0;
        inputQueue.limit = synchronousInput ? 0 : limitFrom(in.byte());
        outputQueue.limit = synchronousOutput ? 0 : limitFrom(in.byte());
        TestDevice::script().polledInput = synchronousInput;
        TestDevice::script().polledOutput = synchronousOutput;
    }

    static unsigned int limitFrom(std::uint8_t byte) {
        return byte == 255 ? tovancore::Channel::maxLimit() : 1u + byte * 2u;
    }

    void step(Operation operation) {
        const bool clientMayAct = !termed;
        switch (operation) {
        case PUSH:
        case PUSH_UNCONVERTIBLE:
            if (clientMayAct) {
                push(in.count(), operation == PUSH);
            }
            break;
        case QUEUE_POLLED:
            if (clientMayAct && synchronousInput) {
                TestBuffer* const buffer = makeBuffer(in.count(), true);
                device->input().queue(buffer);
                polledQueue.push_back(buffer);
            }
            break;
        case READ:
            if (clientMayAct) {
                read(in.count());
            }
            break;
        case WRITE:
        case WRITE_UNCONVERTIBLE:
            if (clientMayAct) {
                write(operation == WRITE_UNCONVERTIBLE);
            }
            break;
        case PULL:
            if (clientMayAct) {
                pull();
            }
            break;
        case FLUSH_INPUT:
        case FLUSH_OUTPUT:
            if (clientMayAct) {
                flush(operation == FLUSH_INPUT);
            }
            break;
        case OPEN:
        case CLOSE:
        case TERM:
            lifecycle(operation);
            break;
        case REFUSE_OUTPUT:
            if (clientMayAct) {
                outputAccepting = (in.byte() & 1) == 0;
                device->output().setAccepting(outputAccepting);
            }
            break;
        case EVENT:
            if (clientMayAct) {
                event();
            }
            break;
        case OPERATION_COUNT:
            break;
        }
    }

    TestBuffer* makeBuffer(unsigned int count, bool convertible) {
        TestBuffer* const buffer = Ledger::instance().makeBuffer(count, nextTag++);
        buffer->convertible = convertible;
        return buffer;
    }

    // The device pushes: accepted while one count of space is left and the total stays within 32
    // bits, and then notified with the new total; refused (never when synchronous: no queue)
    // and then already released.
    void push(unsigned int count, bool convertible) {
        TestBuffer* const buffer = makeBuffer(count, convertible);
        const bool expected = inputQueue.admits(count);
        const std::size_t before = handler.notifications.size();
        const bool accepted = device->control()->getDataSink()->write(buffer);
        MODEL_CHECK(accepted == expected);
        if (accepted) {
            inputQueue.buffers.push_back(buffer);
            inputQueue.total += count;
            MODEL_CHECK(handler.notifications.size() == before + 1);
            MODEL_CHECK((handler.notifications.back() == Notification{true, inputQueue.total}));
            MODEL_CHECK(buffer->releaseCount() == 0);
        } else {
            MODEL_CHECK(handler.notifications.size() == before);
            MODEL_CHECK(buffer->releaseCount() == 1);
            released.push_back(buffer);
        }
    }

    // Whole buffers until at least count counts are taken or none is left, one at most when
    // synchronous; each converted and released. An unconvertible one fails the read, and then
    // every buffer the read took has been released all the same.
    void read(unsigned int count) {
        // Counts are asked here, while every buffer is still queued: a buffer's getCount() after
        // its release would count as a misuse.
        std::vector<TestBuffer*> expected;
        std::vector<unsigned int> expectedCounts;
        unsigned int expectedCount = 0;
        if (count > 0) {
            std::deque<TestBuffer*>& source = synchronousInput ? polledQueue : inputQueue.buffers;
            do {
                if (source.empty()) {
                    break;
                }
                TestBuffer* const buffer = source.front();
                // A queued buffer of 0 counts is out of reach while the total says no data.
                if (!synchronousInput && inputQueue.total == 0) {
                    break;
                }
                source.pop_front();
                if (!synchronousInput) {
                    inputQueue.total -= buffer->getCount();
                }
                expected.push_back(buffer);
                expectedCounts.push_back(buffer->getCount());
                expectedCount += buffer->getCount();
            } while (!synchronousInput && expectedCount < count);
        }
        bool convertible = true;
        for (TestBuffer* const buffer : expected) {
            convertible = convertible && buffer->convertible;
        }
        const std::size_t before = handler.notifications.size();
        std::vector<void*> data;
        unsigned int countRead = 12345;
        try {
            input->read(count, data, countRead);
            MODEL_CHECK(convertible);
            MODEL_CHECK(countRead == expectedCount);
            MODEL_CHECK(data.size() == expected.size());
            for (std::size_t index = 0; index < data.size(); ++index) {
                const auto* const datum = static_cast<TestDatum*>(data[index]);
                MODEL_CHECK(datum->tag == expected[index]->getTag());
                MODEL_CHECK(datum->count == expectedCounts[index]);
            }
        } catch (const bravok::BkException& error) {
            MODEL_CHECK(!convertible);
            MODEL_CHECK(std::strcmp(error.getIdentifier(), "tovan:read:couldNotConvert") == 0);
        }
        MODEL_CHECK(handler.notifications.size() == before);
        for (TestBuffer* const buffer : expected) {
            MODEL_CHECK(buffer->releaseCount() == 1);
            released.push_back(buffer);
        }
    }

    // Converts and queues element after element until one is refused (released) or cannot be
    // converted (an error; what was queued stays); the first element only when synchronous,
    // handed straight to the device's polled output.
    void write(bool withUnconvertible) {
        const int elements = 1 + in.byte() % 4;
        const int unconvertibleAt = withUnconvertible ? in.byte() % elements : -1;
        std::vector<void*> data;
        std::vector<TestDatum*> datums;
        for (int index = 0; index < elements; ++index) {
            TestDatum* const datum = Ledger::instance().makeDatum(in.count(), nextTag++);
            datum->convertible = index != unconvertibleAt;
            data.push_back(datum);
            datums.push_back(datum);
        }
        unsigned int expectedResult = 0;
        bool expectError = false;
        std::vector<int> expectedTaken = device->output().taken();
        int buffersExpected = 0;
        QueueModel after = outputQueue;
        for (TestDatum* const datum : datums) {
            if (!datum->convertible) {
                expectError = true;
                break;
            }
            ++buffersExpected;
            if (synchronousOutput) {
                if (outputAccepting) {
                    expectedTaken.push_back(datum->tag);
                    expectedResult += datum->count;
                }
                break;
            }
            if (!after.admits(datum->count)) {
                break;
            }
            after.total += datum->count;
            expectedResult += datum->count;
        }
        const int madeBefore = Ledger::instance().buffersMade();
        const std::size_t notifiedBefore = handler.notifications.size();
        try {
            const unsigned int result = output->write(data);
            MODEL_CHECK(!expectError);
            MODEL_CHECK(result == expectedResult);
        } catch (const bravok::BkException& error) {
            MODEL_CHECK(expectError);
            MODEL_CHECK(std::strcmp(error.getIdentifier(), "tovan:write:couldNotConvert") == 0);
        }
        MODEL_CHECK(handler.notifications.size() == notifiedBefore);
        MODEL_CHECK(device->output().taken() == expectedTaken);
        const std::vector<TestBuffer*> all = Ledger::instance().buffers();
        MODEL_CHECK(static_cast<int>(all.size()) == madeBefore + buffersExpected);
        for (std::size_t index = madeBefore; index < all.size(); ++index) {
            TestBuffer* const buffer = all[index];
            const unsigned int count = datums[index - madeBefore]->count;
            const bool queued = !synchronousOutput && outputQueue.admits(count);
            if (queued) {
                outputQueue.buffers.push_back(buffer);
                outputQueue.total += count;
                MODEL_CHECK(buffer->releaseCount() == 0);
            } else {
                // refused by the queue or by the device, or consumed by the device
                MODEL_CHECK(buffer->releaseCount() == 1);
                released.push_back(buffer);
            }
        }
    }

    // The device takes the oldest buffer (none when synchronous or when the total says no
    // data), which the client hears of with the total still queued; the device then ends it.
    void pull() {
        const std::size_t before = handler.notifications.size();
        MODEL_CHECK(device->control()->getDataSource()->isDataAvailable() ==
                    (outputQueue.total != 0));
        tovanplugin::IDataBuffer* const taken = device->control()->getDataSource()->read();
        if (outputQueue.total == 0) {
            MODEL_CHECK(taken == nullptr);
            MODEL_CHECK(handler.notifications.size() == before);
            return;
        }
        TestBuffer* const expected = outputQueue.buffers.front();
        MODEL_CHECK(taken == expected);
        outputQueue.buffers.pop_front();
        outputQueue.total -= expected->getCount();
        MODEL_CHECK(handler.notifications.size() == before + 1);
        MODEL_CHECK((handler.notifications.back() == Notification{false, outputQueue.total}));
        MODEL_CHECK(expected->releaseCount() == 0);
        taken->release();
        released.push_back(expected);
    }

    // Every queued buffer released, and no notification.
    void flush(bool inputSide) {
        QueueModel& queue = inputSide ? inputQueue : outputQueue;
        const std::size_t before = handler.notifications.size();
        (inputSide ? static_cast<tovancore::Stream*>(input) : output)->flush();
        MODEL_CHECK(handler.notifications.size() == before);
        emptied(queue);
    }

    // open and close follow the status; term flushes both queues, ends the device and leaves
    // the status; after term nothing reaches the device.
    void lifecycle(Operation operation) {
        const std::vector<std::string> logBefore = fixture::CallLog::instance().entries();
        const std::size_t notifiedBefore = handler.notifications.size();
        std::string expectedCall;
        if (operation == OPEN) {
            channel->open({});
            expectedCall = termed || open ? "" : "device.open";
            open = open || !termed;
        } else if (operation == CLOSE) {
            channel->close();
            expectedCall = termed || !open ? "" : "device.close";
            open = open && termed;
        } else {
            channel->term();
            expectedCall = termed ? "" : "device.term";
            if (!termed) {
                emptied(inputQueue);
                emptied(outputQueue);
            }
            termed = true;
        }
        std::vector<std::string> expectedLog = logBefore;
        if (!expectedCall.empty()) {
            expectedLog.push_back(expectedCall);
        }
        MODEL_CHECK(fixture::CallLog::instance().entries() == expectedLog);
        MODEL_CHECK(channel->isOpen() == open);
        MODEL_CHECK(handler.notifications.size() == notifiedBefore);
    }

    // The queue has been flushed: each of its buffers released once.
    void emptied(QueueModel& queue) {
        for (TestBuffer* const buffer : queue.buffers) {
            MODEL_CHECK(buffer->releaseCount() == 1);
            released.push_back(buffer);
        }
        queue.buffers.clear();
        queue.total = 0;
    }

    // Each record reaches the client's handler during the device's call, which releases it.
    void event() {
        const int before = handler.records;
        fixture::TestMessage* const message = Ledger::instance().makeMessage("fuzz");
        fixture::TestCustom* const custom = Ledger::instance().makeCustom(nextTag);
        device->control()->sendMessageEvent(message);
        device->control()->sendCustomEvent(custom);
        MODEL_CHECK(handler.records == before + 2);
        MODEL_CHECK(message->releaseCount() == 1 && custom->releaseCount() == 1);
    }

    void checkQueues() const {
        if (termed) {
            return;
        }
        // Without a queue, the answers are the device's: whether its polled input holds a
        // buffer, and whether its polled output has space (it always has, here).
        MODEL_CHECK(input->getDataAvailable() ==
                    (synchronousInput ? (polledQueue.empty() ? 0u : 1u) : inputQueue.total));
        MODEL_CHECK(output->getDataAvailable() == outputQueue.total);
        MODEL_CHECK(input->getSpaceAvailable() == inputQueue.space());
        MODEL_CHECK(output->getSpaceAvailable() == (synchronousOutput ? 1u : outputQueue.space()));
        MODEL_CHECK(input->getDataLimit() == inputQueue.limit);
        MODEL_CHECK(output->getDataLimit() == outputQueue.limit);
    }

    void checkReleasedOnce() const {
        for (TestBuffer* const buffer : released) {
            MODEL_CHECK(buffer->releaseCount() == 1);
        }
        MODEL_CHECK(Ledger::instance().unreleased() == 0);
        MODEL_CHECK(Ledger::instance().releasedTwice() == 0);
        MODEL_CHECK(Ledger::instance().misuses() == 0);
    }

    Reader& in;
    RecordingHandler handler;
    tovancore::Channel* channel = nullptr;
    TestDevice* device = nullptr;
    tovancore::InputStream* input = nullptr;
    tovancore::OutputStream* output = nullptr;
    bool synchronousInput = false;
    bool synchronousOutput = false;
    bool open = false;
    bool termed = false;
    bool outputAccepting = true;
    QueueModel inputQueue;
    QueueModel outputQueue;
    std::deque<TestBuffer*> polledQueue; // the device's own, synchronous input only
    std::vector<TestBuffer*> released;
    int nextTag = 1;
};

void resetFixtures() {
    Ledger::instance().reset();
    fixture::CallLog::instance().reset();
    TestDevice::resetAll();
    fixture::TestConverter::resetAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetFixtures();
    Reader reader(data, size);
    Session(reader).run();
    resetFixtures();
    return 0;
}
