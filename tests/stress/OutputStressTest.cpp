// The client writes data of random counts into an asynchronous output stream while the device
// takes buffers out: device threads pulling through the stream's source, with or without the
// output pump handing buffers to the device's polled output as well.
#include "StressSupport.hpp"

using fixture::TestDatum;
using fixture::TestDevice;
using stress::CheckingHandler;
using stress::CountSource;
using stress::Delivery;

namespace {

struct OutputCase {
    const char* name;
    bool polled; // the output pump hands buffers to the device's polled output
    int pullers; // device threads taking buffers through the stream's source themselves
    int data;    // data the client writes, each until accepted
};

void PrintTo(const OutputCase& param, std::ostream* out) { *out << param.name; }

constexpr unsigned int LIMIT = 256;

class OutputStress : public fixture::FixtureTest,
                     public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputStress, HandsEveryDatumToTheDeviceOnceInOrder) {
    const OutputCase& param = GetParam();
    TestDevice::script().hasSource = false;
    TestDevice::script().polledOutput = param.polled;

    stress::StressRig rig(0, LIMIT);
    CheckingHandler& handler = rig.handler;
    TestDevice& device = rig.device;
    tovancore::OutputStream& stream = rig.output();
    tovanplugin::channel::IDataSource& source = rig.source();
    // The queue never holds more than the limit allows: one buffer past it at most.
    handler.sentModel = [](unsigned int total) { return total < LIMIT + 64; };

    // Each puller keeps what it took in order; a buffer that reaches the device is consumed there.
    std::vector<std::vector<int>> pulled(param.pullers);
    std::atomic<int> taken{0};
    std::atomic<bool> writing{true};
    for (int puller = 0; puller < param.pullers; ++puller) {
        rig.spawn([&, puller] {
            while (writing.load() || source.isDataAvailable()) {
                tovanplugin::IDataBuffer* const buffer = source.read();
                if (buffer == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                pulled[puller].push_back(static_cast<fixture::TestBuffer*>(buffer)->getTag());
                buffer->release();
                ++taken;
            }
        });
    }

    SCOPED_TRACE("phase: writing and taking");
    rig.channel.open({});
    std::vector<TestDatum*> data;
    data.reserve(param.data);
    CountSource counts(5);
    for (int index = 0; index < param.data; ++index) {
        data.push_back(ledger().makeDatum(counts.next(), stress::tagOf(0, index)));
    }
    // Writes in batches of random length; a refused datum is written again in the next batch.
    stress::BatchWriter writer(stream, data);
    while (!writer.done() && writer.wrongResultCount() == 0) {
        writer.write(counts.between(1, 8));
        std::this_thread::yield();
    }
    const int refusedWrites = writer.refusals();
    EXPECT_EQ(writer.wrongResultCount(), 0) << "a result was no sum of the counts of a prefix";
    EXPECT_TRUE(stress::eventually([&] { return stream.getDataAvailable() == 0; }));
    writing = false;
    rig.joinThreads();
    ASSERT_FALSE(HasFailure());
    rig.channel.close();

    SCOPED_TRACE("phase: checking what reached the device");

    Delivery delivery(1, param.data);
    Delivery pumped(1, param.data);
    for (const int tag : device.output().taken()) {
        pumped.deliver(tag);
    }
    for (const auto& tags : pulled) {
        Delivery perPuller(1, param.data);
        for (const int tag : tags) {
            perPuller.deliver(tag);
        }
        EXPECT_EQ(perPuller.outOfOrderCount(), 0) << "a puller took buffers out of order";
    }
    for (const auto& tags : pulled) {
        for (const int tag : tags) {
            delivery.deliver(tag);
        }
    }
    for (const int tag : device.output().taken()) {
        delivery.deliver(tag);
    }
    for (int index = 0; index < param.data; ++index) {
        ASSERT_EQ(delivery.timesDelivered(0, index), 1) << "datum " << index;
    }
    EXPECT_EQ(pumped.outOfOrderCount(), 0) << "the pump handed buffers over out of order";
    EXPECT_EQ(handler.sent.load(), param.data) << "one notification per buffer taken";
    EXPECT_EQ(handler.wrongTotals.load(), 0);
    EXPECT_EQ(handler.onClientThread.load(), 0);
    // Every buffer made beyond one per datum was refused and released by the stream.
    EXPECT_EQ(ledger().buffersMade() - param.data, refusedWrites);
    rig.channel.term();
    stress::reportFigures(param.name, param.pullers + (param.polled ? 2 : 1),
                          ledger().buffersMade(), param.data, refusedWrites);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputStress,
                         ::testing::Values(OutputCase{"PulledByTwoDeviceThreads", false, 2, 20000},
                                           OutputCase{"PumpedAndPulledByOne", true, 1, 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
