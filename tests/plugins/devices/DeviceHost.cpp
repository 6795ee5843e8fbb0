/*
 * Runs a device in a channel with the numeric converter, logs the events it reports and moves its
 * samples as vectors of doubles. Events enter the log under a mutex, and the waiting calls poll
 * copies of it. Most reads and writes poll too, until enough has moved, the device is done or the
 * deadline passes, so a silent device fails a test instead of hanging it. The channel must be open
 * before samples are read or written, and the destructor closes it.
 */
#include "DeviceHost.hpp"

#include "ClientData.hpp"
#include "Eventually.hpp"
#include "SampleHost.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace devicetest {

using samplehost::takeText;

void EventLog::messageEventReceived(tovanplugin::IMessageInfo* info) {
    // The fields are read before release() gives the record up; the other two handlers keep the
    // same order.
    keep(Event{"message", info->getType(), info->getIdentifier(), info->getText()});
    info->release();
}

void EventLog::propertyEventReceived(tovanplugin::IPropertyInfo* info) {
    // The property's name goes into the identifier field, where awaitProperty looks for it.
    keep(Event{"property", "", info->getName(), takeText(converter.convertPropertyToClient(info))});
    info->release();
}

void EventLog::customEventReceived(tovanplugin::ICustomInfo* info) {
    keep(Event{"custom", "", info->getType(), takeText(converter.convertCustomEvent(info))});
    info->release();
}

std::vector<Event> EventLog::events() const {
    // Hands out a copy, so callers can walk through it without the lock while handlers go on
    // adding events.
    std::lock_guard<std::mutex> guard(mutex);
    return kept;
}

std::size_t EventLog::count(const std::string& identifier) const {
    const std::vector<Event> all = events();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Event& event) {
        // A property or custom event of the same name does not count.
        return event.kind == "message" && event.identifier == identifier;
    }));
}

bool EventLog::awaitMessage(const std::string& identifier) const {
    return fixture::eventually([&] { return saw(identifier); });
}

std::string EventLog::awaitProperty(const std::string& name) const {
    std::string value;
    fixture::eventually([&] {
        for (const Event& event : events()) {
            if (event.kind == "property" && event.identifier == name) {
                // There is no break, so the latest event wins: after "1" and then "2" the value is
                // "2". An empty text counts as not yet arrived, and an empty result means that the
                // deadline passed.
                value = event.text;
            }
        }
        return !value.empty();
    });
    return value;
}

std::string EventLog::dump() const {
    std::string text;
    for (const Event& event : events()) {
        text += event.kind + " " + event.type + " " + event.identifier + ": " + event.text + "\n";
    }
    return text;
}

void EventLog::keep(Event event) {
    // The event was built, and its value converted, before this lock is taken, so the lock covers
    // the push alone.
    std::lock_guard<std::mutex> guard(mutex);
    kept.push_back(std::move(event));
}

// Members are built in the order of their declaration, so converter has to be declared before log,
// and both before channel.
DeviceHost::DeviceHost(const char* device, unsigned int inputLimit, unsigned int outputLimit)
    : converter(NUMERIC_CONVERTER_PATH), log(converter),
      channel(device, converter, log, inputLimit, outputLimit) {}

DeviceHost::~DeviceHost() {
    // This runs while the log and the converter still exist, so events that arrive during the
    // closing have somewhere to go.
    channel.close();
    channel.term();
}

std::map<std::string, std::string> DeviceHost::init(const Options& options) {
    return samplehost::initChannel(channel, options);
}

void DeviceHost::open(const Options& options) { channel.open(samplehost::valuesOf(options)); }

namespace {

// Appends to into, so repeated polls gather one sequence. Each datum is a vector that now belongs
// to the reader, and the unique_ptr frees it even if the insert throws.
void readOnce(tovancore::InputStream& input, std::vector<double>& into) {
    std::vector<void*> data;
    unsigned int countRead = 0;
    input.read(100000, data, countRead);
    for (void* datum : data) {
        const std::unique_ptr<std::vector<double>> samples(
            static_cast<std::vector<double>*>(datum));
        into.insert(into.end(), samples->begin(), samples->end());
    }
}

} // namespace

std::vector<double> DeviceHost::readSamples(std::size_t count) {
    std::vector<double> all;
    tovancore::InputStream& input = *channel.getInputStream();
    const bool ended = fixture::eventually([&] {
        readOnce(input, all);
        // The count is a minimum and the result is not trimmed: asked for 100 with blocks of 64,
        // this may return 128. A device that is done with nothing left queued ends the wait early.
        return all.size() >= count || (input.isDeviceDone() && input.getDataAvailable() == 0);
    });
    EXPECT_TRUE(ended) << "only " << all.size() << " samples arrived\n" << log.dump();
    // Samples may still have been queued between the last poll's read and the device's end, so one
    // more read collects them.
    if (input.isDeviceDone()) {
        readOnce(input, all);
    }
    return all;
}

std::vector<DescribedBuffer> DeviceHost::readDescribed(std::size_t count) {
    const tovanstream::SampleDescriptions descriptions(NUMERIC_CONVERTER_PATH);
    EXPECT_TRUE(descriptions.isAvailable());
    std::vector<DescribedBuffer> buffers;
    std::size_t samples = 0;
    tovancore::InputStream& input = *channel.getInputStream();
    const auto readOnce = [&] {
        std::vector<void*> data;
        unsigned int countRead = 0;
        // The numeric converter keeps the descriptions of a thread's last 1024 conversions only:
        // a read of more one-sample buffers than that would find the first ones forgotten.
        input.read(1024, data, countRead);
        for (void* datum : data) {
            DescribedBuffer buffer;
            buffer.described = descriptions.of(datum, buffer.description); // before it is freed
            // This takes the datum over and frees it once the samples are copied, so datum must
            // not be used after this line.
            buffer.samples = *tovanstream::takeSamples(datum);
            // Counted before the move below, which leaves buffer without its samples.
            samples += buffer.samples.size();
            buffers.push_back(std::move(buffer));
        }
    };
    const bool ended = fixture::eventually([&] {
        readOnce();
        return samples >= count || (input.isDeviceDone() && input.getDataAvailable() == 0);
    });
    EXPECT_TRUE(ended) << "only " << samples << " samples arrived\n" << log.dump();
    if (input.isDeviceDone()) {
        readOnce();
    }
    return buffers;
}

std::vector<double> DeviceHost::readFor(double seconds) {
    std::vector<double> all;
    tovancore::InputStream& input = *channel.getInputStream();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Runs for the whole time even if the device is done, and returns whatever came, possibly
    // nothing, without failing the test.
    while (std::chrono::steady_clock::now() < until) {
        readOnce(input, all);
        // The pause keeps the loop from spinning; the end may be overrun by about its length.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

bool DeviceHost::writeSamples(const std::vector<double>& samples, std::size_t blockSize) {
    tovancore::OutputStream& output = *channel.getOutputStream();
    // Kept outside the lambda so that a new poll resumes where the last one stopped. With 10
    // samples and a blockSize of 4 the blocks are 0-3, 4-7 and 8-9; if the second is refused, the
    // next poll starts at 4. blockSize must be above 0, or next would never advance.
    std::size_t next = 0;
    return fixture::eventually([&] {
        while (next < samples.size()) {
            const std::size_t end = std::min(samples.size(), next + blockSize);
            std::vector<double> block(samples.begin() + static_cast<std::ptrdiff_t>(next),
                                      samples.begin() + static_cast<std::ptrdiff_t>(end));
            if (output.write({&block}) == 0) {
                // A result of 0 means that the block was not taken: next stays put, and the same
                // block is built again at the next poll.
                return false;
            }
            next = end;
        }
        return true;
    });
}

bool DeviceHost::inputDone() {
    tovancore::InputStream& input = *channel.getInputStream();
    return fixture::eventually([&] { return input.isDeviceDone(); });
}

// Returns the identifier of the BkException that action threw, or an empty string when it ended
// without one. Exceptions of other types pass through to the caller.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const bravok::BkException& error) {
        const std::string message = error.getMessage();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.back(), '.') << message;
        return error.getIdentifier();
    }
    return "";
}

} // namespace devicetest
