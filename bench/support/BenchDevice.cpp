#include "BenchDevice.hpp"

namespace tovanbench {

namespace {
constexpr std::size_t RING_SIZE = 1 << 16; // a power of two, above any limit the benchmarks use
}

BenchDevice::BenchDevice(tovanplugin::channel::IControl* control, const DeviceSettings& settings)
    : control(control), settings(settings),
      input(*this, settings.input == DeviceSettings::Input::POLLED),
      output(*this, settings.output == DeviceSettings::Output::POLLED), ring(RING_SIZE) {}

BenchDevice::~BenchDevice() { stopThread(); }

void BenchDevice::init(const tovanplugin::device::PropertyList&,
                       tovanplugin::device::PropertyList&) {}

void BenchDevice::open(const tovanplugin::device::PropertyList&) {
    if (settings.input == DeviceSettings::Input::BY_PROGRAM) {
        probe().inputSink.store(control->getDataSink());
    }
    startThread();
}

void BenchDevice::close() { stopThread(); }

// The channel's term() on an open channel calls no close(): the thread ends here as well.
void BenchDevice::term() {
    stopThread();
    delete this;
}

tovanplugin::device::IDataSource* BenchDevice::getDataSource() {
    return settings.input == DeviceSettings::Input::NONE ? nullptr : &input;
}

tovanplugin::device::IDataSink* BenchDevice::getDataSink() {
    return settings.output == DeviceSettings::Output::NONE ? nullptr : &output;
}

void BenchDevice::startThread() {
    stopThread();
    stopping.store(false, std::memory_order_relaxed);
    if (settings.input == DeviceSettings::Input::PUSHED) {
        worker = std::thread([this] { pushInput(); });
    } else if (settings.input == DeviceSettings::Input::ON_DEMAND) {
        // Counted here, on the client's thread in open(): a request made right after open() is
        // served even when the thread starts late.
        const std::uint64_t served = probe().inputRequests.load(std::memory_order_acquire);
        worker = std::thread([this, served] { pushOnDemand(served); });
    } else if (settings.output == DeviceSettings::Output::DRAINED) {
        worker = std::thread([this] { drainOutput(); });
    }
}

void BenchDevice::stopThread() {
    stopping.store(true, std::memory_order_relaxed);
    if (worker.joinable()) {
        worker.join();
    }
}

// As fast as the input stream accepts: a refused buffer has been released by the stream, and
// the same one is offered again once the thread has let others run.
void BenchDevice::pushInput() {
    tovanplugin::channel::IDataSink* const sink = control->getDataSink();
    tovanplugin::IDataBuffer* buffer = nextBuffer();
    while (!stopping.load(std::memory_order_relaxed)) {
        if (sink->write(buffer)) {
            buffer = nextBuffer();
        } else {
            std::this_thread::yield();
        }
    }
}

// One buffer for each request, a while after it: the client has gone to sleep waiting for it.
void BenchDevice::pushOnDemand(std::uint64_t served) {
    tovanplugin::channel::IDataSink* const sink = control->getDataSink();
    Probe& shared = probe();
    while (!stopping.load(std::memory_order_relaxed)) {
        const std::uint64_t requested = shared.inputRequests.load(std::memory_order_acquire);
        if (requested == served) {
            std::this_thread::yield();
            continue;
        }
        served = requested;
        std::this_thread::sleep_for(WRITE_DELAY);
        shared.lastInputWriteNanoseconds.store(nowNanoseconds(), std::memory_order_release);
        sink->write(nextBuffer());
    }
}

// Every buffer as soon as it is there; an empty stream lets others run first.
void BenchDevice::drainOutput() {
    tovanplugin::channel::IDataSource* const source = control->getDataSource();
    while (!stopping.load(std::memory_order_relaxed)) {
        if (tovanplugin::IDataBuffer* const buffer = source->read()) {
            buffer->release();
        } else {
            std::this_thread::yield();
        }
    }
}

tovanplugin::IDataBuffer* BenchDevice::nextBuffer() { return &ring[next++ & (RING_SIZE - 1)]; }

tovanplugin::device::IPolledInput* BenchDevice::Input::getPolledInput() {
    return polled ? this : nullptr;
}

double BenchDevice::Input::getPollInterval() { return device.settings.inputPollInterval; }

bool BenchDevice::Input::isDataAvailable() {
    Probe& shared = probe();
    shared.inputPolls.fetch_add(1, std::memory_order_relaxed);
    return shared.inputPending.load(std::memory_order_acquire);
}

tovanplugin::IDataBuffer* BenchDevice::Input::read() {
    return probe().inputPending.exchange(false, std::memory_order_acq_rel) ? device.nextBuffer()
                                                                           : nullptr;
}

tovanplugin::device::IPolledOutput* BenchDevice::Output::getPolledOutput() {
    return polled ? this : nullptr;
}

double BenchDevice::Output::getPollInterval() { return device.settings.outputPollInterval; }

bool BenchDevice::Output::write(tovanplugin::IDataBuffer* buffer) {
    Probe& shared = probe();
    shared.lastOutputWriteNanoseconds.store(nowNanoseconds(), std::memory_order_relaxed);
    shared.outputWrites.fetch_add(1, std::memory_order_release);
    buffer->release();
    return true;
}

} // namespace tovanbench
