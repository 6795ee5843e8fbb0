#include "transport/DataPump.hpp"

namespace tovancore {

namespace {
constexpr int WAITING_FOR_DATA = 0;
constexpr int WAITING_FOR_SPACE = 1;
} // namespace

DataPump::DataPump(IDataSource* source, IDataSink* sink)
    : bravok::CycleThread(bravok::CycleThread::MINIMUM_CYCLE_SECONDS), source(source), sink(sink),
      phase(WAITING_FOR_DATA) {}

DataPump::~DataPump() { bravok::CycleThread::stop(); }

void DataPump::start() {
    phase = WAITING_FOR_DATA;
    bravok::CycleThread::start();
}

void DataPump::stop() { bravok::CycleThread::stop(); }

bool DataPump::cycle() {
    if (phase == WAITING_FOR_DATA && !waitForData()) {
        return true;
    }
    if (!waitForSpace()) {
        return true;
    }
    moveOneBuffer();
    wait(0.0);
    return false;
}

// True when data was seen; otherwise sets the cycle time from the source.
bool DataPump::waitForData() {
    if (source->isDataAvailable()) {
        phase = WAITING_FOR_SPACE;
        return true;
    }
    setCycleTime(source->isDone() ? INFINITE_SECONDS : source->getCycleTime());
    return false;
}

// True when space was found; otherwise sets the cycle time from the sink.
bool DataPump::waitForSpace() {
    if (sink->isSpaceAvailable()) {
        phase = WAITING_FOR_DATA;
        return true;
    }
    setCycleTime(sink->isDone() ? INFINITE_SECONDS : sink->getCycleTime());
    return false;
}

void DataPump::moveOneBuffer() {
    tovanplugin::IDataBuffer* const buffer = source->read();
    if (buffer != nullptr) {
        sink->write(buffer); // the sink has taken the buffer whatever it answers
    }
}

} // namespace tovancore
