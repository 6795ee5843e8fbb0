#pragma once

#include "EventQueue.hpp"

#include <tovancore/tovancore.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace tovanpython {

// A converter plug-in, shared by the channels built on it: each keeps it alive, so it ends only
// after the last of them, in whatever order Python drops them.
class ConverterHandle {
public:
    explicit ConverterHandle(const std::string& path);
    tovancore::Converter& get() { return converter; }
    const std::string& getPath() const { return path; }

private:
    std::string path;
    tovancore::Converter converter;
};

using Options = std::map<std::string, std::string>;

// One channel on the numeric converter's contract: option and property values are texts. Knows
// nothing of Python; the bindings release the interpreter's lock around every call that may
// block. The channel ends first when the handle goes (closed, then termed), then its event queue,
// then its hold on the converter. After term, init and open are refused: the device is gone.
// In a process forked after the handle was made, every call is refused and the handle's end
// leaves the parent's channel alone.
class ChannelHandle {
public:
    ChannelHandle(const std::string& devicePath, std::shared_ptr<ConverterHandle> converter,
                  unsigned int inputLimit, unsigned int outputLimit);
    ChannelHandle(const ChannelHandle&) = delete;
    ChannelHandle& operator=(const ChannelHandle&) = delete;
    ~ChannelHandle();

    Options init(const Options& options);
    void open(const Options& options);
    void close();
    void term();
    // Close, then term, whatever state the channel is in; errors are dropped. Not in a forked
    // child.
    void endQuietly() noexcept;
    // Whether the channel is open, as the handle's own calls left it: read by waits on other
    // threads, which end once it is false.
    bool isOpen() const { return opened.load(std::memory_order_acquire); }
    bool isTermed() const { return termed.load(std::memory_order_acquire); }
    // Whether the process has forked since the handle was made.
    bool isForked() const;
    // Throws BkException "tovan:python:forked" in a process forked after the handle was made.
    void checkProcess() const;
    // checkProcess, then BkException "tovan:python:termed" (naming call) after term.
    void checkLive(const char* call) const;

    tovancore::InputStream* input() const { return channel->getInputStream(); }
    tovancore::OutputStream* output() const { return channel->getOutputStream(); }
    EventQueue& events() { return eventQueue; }
    tovancore::Converter& converter() { return converterHandle->get(); }

private:
    std::shared_ptr<ConverterHandle> converterHandle;
    EventQueue eventQueue;
    std::unique_ptr<tovancore::Channel> channel;
    std::atomic<bool> opened{false};
    std::atomic<bool> termed{false};
    unsigned long forkGeneration;
};

} // namespace tovanpython
