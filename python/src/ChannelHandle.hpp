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
// block. The channel ends first when the handle goes (term included), then its event queue, then
// its hold on the converter.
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
    // Whether the channel is open, as the handle's own calls left it: read by waits on other
    // threads, which end once it is false.
    bool isOpen() const { return opened.load(std::memory_order_acquire); }

    tovancore::InputStream* input() const { return channel->getInputStream(); }
    tovancore::OutputStream* output() const { return channel->getOutputStream(); }
    EventQueue& events() { return eventQueue; }
    tovancore::Converter& converter() { return converterHandle->get(); }

private:
    std::shared_ptr<ConverterHandle> converterHandle;
    EventQueue eventQueue;
    std::unique_ptr<tovancore::Channel> channel;
    std::atomic<bool> opened{false};
};

} // namespace tovanpython
