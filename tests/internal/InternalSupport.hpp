#pragma once

// What the internal suites share: waiting for another thread by condition, recording event
// handlers, and the channel-side ends of a stream (over a real pipe) for pump tests.

#include "Eventually.hpp"
#include "transport/DataPipe.hpp"

#include <tovancore/Channel.hpp>
#include <tovanplugin/channel/IDataSink.hpp>
#include <tovanplugin/channel/IDataSource.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace internal {

using fixture::eventually;

// Gives another thread the chance to do what it must not do, before the test checks that it has
// not done it. Nothing is asserted about how long anything took.
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// Whether the module at path is mapped into this process; asks without loading it. Defined in
// InternalSupport.cpp, so that the system's headers (<windows.h> and its macros) stay out of the
// tests.
bool isModuleLoaded(const std::string& path);

// Gives back the one reference to the module at path that a loader deliberately kept.
void dropKeptModule(const std::string& path);

// Records a pipe's notifications as "written 30", "read 0", "flushed 0"; may be told to throw
// from one kind after recording it, or to run a reaction inside the notification.
class RecordingPipeHandler : public tovancore::DataPipe::IEventHandler {
public:
    void dataWritten(unsigned int total) override { note("written", total); }
    void dataRead(unsigned int total) override { note("read", total); }
    void dataFlushed(unsigned int total) override { note("flushed", total); }

    std::vector<std::string> events;
    std::string throwOn;                              // a kind, e.g. "written"
    std::function<void(const std::string&)> reaction; // runs inside each notification

private:
    void note(const char* kind, unsigned int total) {
        events.push_back(std::string(kind) + " " + std::to_string(total));
        if (reaction) {
            reaction(kind);
        }
        if (throwOn == kind) {
            throw std::runtime_error(std::string("handler refused ") + kind);
        }
    }
};

// A client handler that records the data events (from any thread) and ends every record.
class RecordingClientHandler : public tovancore::Channel::IEventHandler {
public:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override { info->release(); }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override { info->release(); }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override { info->release(); }

    void dataReceived(unsigned int total) override { note(received, total); }
    void dataSent(unsigned int total) override { note(sent, total); }

    std::vector<unsigned int> receivedTotals() const { return copy(received); }
    std::vector<unsigned int> sentTotals() const { return copy(sent); }

    // Runs inside each data event, on the thread that sent it, while the pipe's lock is held.
    std::function<void(unsigned int)> reaction;

private:
    void note(std::vector<unsigned int>& totals, unsigned int total) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            totals.push_back(total);
        }
        if (reaction) {
            reaction(total);
        }
    }
    std::vector<unsigned int> copy(const std::vector<unsigned int>& totals) const {
        std::lock_guard<std::mutex> guard(mutex);
        return totals;
    }

    mutable std::mutex mutex;
    std::vector<unsigned int> received;
    std::vector<unsigned int> sent;
};

// The input stream's channel-side sink as a pump sees it, over a real pipe: releases what the
// pipe refuses, and counts the pump's questions.
class ChannelSideSink : public tovanplugin::channel::IDataSink {
public:
    explicit ChannelSideSink(tovancore::DataPipe& pipe) : pipe(pipe) {}

    bool isSpaceAvailable() const override {
        ++spaceQuestions;
        return pipe.getSpaceAvailable() != 0;
    }
    bool write(tovanplugin::IDataBuffer* buffer) override {
        if (pipe.write(buffer)) {
            return true;
        }
        buffer->release();
        return false;
    }

    mutable std::atomic<int> spaceQuestions{0};

private:
    tovancore::DataPipe& pipe;
};

// The output stream's channel-side source as a pump sees it, over a real pipe.
class ChannelSideSource : public tovanplugin::channel::IDataSource {
public:
    explicit ChannelSideSource(tovancore::DataPipe& pipe) : pipe(pipe) {}

    bool isDataAvailable() const override {
        ++dataQuestions;
        return pipe.getDataAvailable() != 0;
    }
    tovanplugin::IDataBuffer* read() override {
        tovanplugin::IDataBuffer* buffer = nullptr;
        pipe.read(buffer);
        return buffer;
    }

    mutable std::atomic<int> dataQuestions{0};

private:
    tovancore::DataPipe& pipe;
};

} // namespace internal
