#pragma once

#include "Eventually.hpp"
#include "FixtureTest.hpp"

#include <tovancore/tovancore.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace api {

// A client's handler that keeps what reaches it. The device and the pumps call it from their own
// threads, so every member is guarded. It owns the event records it receives and releases them
// in releaseRecords(), so that a test can first look at them untouched.
class RecordingHandler : public tovancore::Channel::IEventHandler {
public:
    enum class Kind { Message, Property, Custom, Received, Sent };

    struct Event {
        Kind kind;
        const void* record; // null for the data notifications
        unsigned int total; // 0 for the record events
        std::thread::id thread;
        int releasesOnArrival; // how often the record had been released when it arrived
    };

    ~RecordingHandler() override { releaseRecords(); }

    void messageEventReceived(tovanplugin::IMessageInfo* const info) override {
        const int releases = static_cast<fixture::TestMessage*>(info)->releaseCount();
        keep(Kind::Message, info, releases, [info] { info->release(); });
    }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override {
        const int releases = static_cast<fixture::TestProperty*>(info)->releaseCount();
        keep(Kind::Property, info, releases, [info] { info->release(); });
    }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override {
        const int releases = static_cast<fixture::TestCustom*>(info)->releaseCount();
        keep(Kind::Custom, info, releases, [info] { info->release(); });
    }
    void dataReceived(unsigned int total) override {
        note(Kind::Received, total);
        if (onReceived) {
            onReceived(total);
        }
    }
    void dataSent(unsigned int total) override {
        note(Kind::Sent, total);
        if (onSent) {
            onSent(total);
        }
    }

    // Run after a data notification was noted, on the notifying thread and under the stream's
    // pipe lock; set before the channel is opened.
    std::function<void(unsigned int)> onReceived;
    std::function<void(unsigned int)> onSent;

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> guard(mutex);
        return all;
    }
    std::vector<Event> events(Kind kind) const {
        std::vector<Event> chosen;
        for (const Event& event : events()) {
            if (event.kind == kind) {
                chosen.push_back(event);
            }
        }
        return chosen;
    }
    // The totals of the notifications of one kind, in the order they came.
    std::vector<unsigned int> totals(Kind kind) const {
        std::vector<unsigned int> values;
        for (const Event& event : events(kind)) {
            values.push_back(event.total);
        }
        return values;
    }
    std::size_t dataNotifications() const {
        return events(Kind::Received).size() + events(Kind::Sent).size();
    }

    void releaseRecords() {
        std::vector<std::function<void()>> releases;
        {
            std::lock_guard<std::mutex> guard(mutex);
            releases.swap(pendingReleases);
        }
        for (const auto& release : releases) {
            release();
        }
    }

private:
    void keep(Kind kind, const void* record, int releases, std::function<void()> release) {
        std::lock_guard<std::mutex> guard(mutex);
        all.push_back({kind, record, 0, std::this_thread::get_id(), releases});
        pendingReleases.push_back(std::move(release));
    }
    void note(Kind kind, unsigned int total) {
        std::lock_guard<std::mutex> guard(mutex);
        all.push_back({kind, nullptr, total, std::this_thread::get_id(), 0});
    }

    mutable std::mutex mutex;
    std::vector<Event> all;
    std::vector<std::function<void()>> pendingReleases;
};

using fixture::eventually;

// Runs call and hands back the BkException it throws; fails the test when it throws none.
template <typename Call>
bravok::BkException thrownBy(Call call) {
    try {
        call();
    } catch (const bravok::BkException& error) {
        return error;
    }
    ADD_FAILURE() << "no BkException was thrown";
    return bravok::BkException("", "");
}

// A client of the public API on the fixture plug-ins. A test scripts the device and converter,
// builds the channel, and drives the device's side through the device that the module made.
// The channel and converter end before the fixture checks that every plug-in object was ended
// exactly once.
class ApiTest : public fixture::FixtureTest {
protected:
    void TearDown() override {
        channel.reset();
        converter.reset();
        handler.releaseRecords();
        // A pump runs only while its device is open: between the device's open and close.
        if (fixture::TestDevice::last() != nullptr && !devicePolledWhileClosed) {
            EXPECT_EQ(device().input().callsWhileClosed(), 0) << "input polled while closed";
            EXPECT_EQ(device().output().callsWhileClosed(), 0) << "output polled while closed";
        }
        fixture::FixtureTest::TearDown();
    }

    tovancore::Converter& theConverter() {
        if (!converter) {
            converter = std::make_unique<tovancore::Converter>(FIXTURE_CONVERTER_PATH);
        }
        return *converter;
    }

    tovancore::Channel& build(unsigned int inputLimit, unsigned int outputLimit) {
        return build(inputLimit, outputLimit, handler);
    }
    tovancore::Channel& build(unsigned int inputLimit, unsigned int outputLimit,
                              tovancore::Channel::IEventHandler& clientHandler) {
        return buildFrom(FIXTURE_DEVICE_PATH, inputLimit, outputLimit, clientHandler);
    }
    // The same over another fixture module.
    tovancore::Channel& buildFrom(const char* path, unsigned int inputLimit,
                                  unsigned int outputLimit,
                                  tovancore::Channel::IEventHandler& clientHandler) {
        channel = std::make_unique<tovancore::Channel>(path, theConverter(), clientHandler,
                                                       inputLimit, outputLimit);
        return *channel;
    }

    // The next device pushes its input and pulls its output itself: no pump thread ever runs,
    // so every call comes from the test's own threads.
    static void withoutPumps() {
        fixture::TestDevice::script().polledInput = false;
        fixture::TestDevice::script().polledOutput = false;
    }

    static fixture::TestDevice& device() { return *fixture::TestDevice::last(); }
    // The channel's sides as the device sees them.
    static tovanplugin::channel::IDataSink& channelSink() {
        return *device().control()->getDataSink();
    }
    static tovanplugin::channel::IDataSource& channelSource() {
        return *device().control()->getDataSource();
    }
    tovancore::InputStream& input() { return *channel->getInputStream(); }
    tovancore::OutputStream& output() { return *channel->getOutputStream(); }

    static fixture::TestBuffer* buffer(unsigned int count, int tag) {
        return ledger().makeBuffer(count, tag);
    }
    static fixture::TestDatum* datum(unsigned int count, int tag) {
        return ledger().makeDatum(count, tag);
    }
    static std::vector<int> tagsOf(const std::vector<void*>& data) {
        std::vector<int> tags;
        for (void* const element : data) {
            tags.push_back(static_cast<fixture::TestDatum*>(element)->tag);
        }
        return tags;
    }
    // The device's lifecycle calls logged from entry `from` on.
    static std::vector<std::string> lifecycleCalls(std::size_t from = 0) {
        std::vector<std::string> chosen;
        const std::vector<std::string> all = calls().entries();
        for (std::size_t index = from; index < all.size(); ++index) {
            const std::string& entry = all[index];
            if (entry == "device.init" || entry == "device.open" || entry == "device.close" ||
                entry == "device.term") {
                chosen.push_back(entry);
            }
        }
        return chosen;
    }

    // Both handlers outlive the channel, as a client's must.
    RecordingHandler handler;
    tovancore::NullEventHandler nullHandler;
    std::unique_ptr<tovancore::Converter> converter;
    std::unique_ptr<tovancore::Channel> channel;
    // Set by a test that itself asks a closed device's sides (isDeviceDone, a synchronous read).
    bool devicePolledWhileClosed = false;
};

} // namespace api
