#include "ChannelHandle.hpp"

#include "Forks.hpp"

#include <bravok/BkException.hpp>

#include <memory>
#include <vector>

namespace tovanpython {

namespace {

// The texts the channel reads during the call; they stay ours.
std::map<std::string, void*> textOptions(const Options& options) {
    std::map<std::string, void*> converted;
    for (const auto& option : options) {
        converted[option.first] = const_cast<char*>(option.second.c_str());
    }
    return converted;
}

} // namespace

ConverterHandle::ConverterHandle(const std::string& path)
    : path(path), converter(bravok::BkString(path.c_str())) {}

ChannelHandle::ChannelHandle(const std::string& devicePath,
                             std::shared_ptr<ConverterHandle> converter, unsigned int inputLimit,
                             unsigned int outputLimit)
    : converterHandle(std::move(converter)), eventQueue(converterHandle->get()),
      channel(std::make_unique<tovancore::Channel>(bravok::BkString(devicePath.c_str()),
                                                   converterHandle->get(), eventQueue, inputLimit,
                                                   outputLimit)),
      forkGeneration(Forks::generation()) {}

// Before the event queue and the converter, which the channel uses until it is gone. Waits on
// other threads see the channel closed first, and the destructor ends what is left of them. The
// device's close comes before its term, as a client's own calls would have it (a recording is
// finished by close). In a forked child the parent's threads are not there to be stopped: the
// channel is left as it is.
ChannelHandle::~ChannelHandle() {
    if (isForked()) {
        static_cast<void>(channel.release());
        return;
    }
    endQuietly();
    channel.reset();
}

void ChannelHandle::endQuietly() noexcept {
    if (isForked()) {
        return;
    }
    opened.store(false, std::memory_order_release);
    try {
        channel->close();
    } catch (...) {
        // The device's own error: the channel still ends.
    }
    termed.store(true, std::memory_order_release);
    try {
        channel->term();
    } catch (...) {
        // The destructor finishes what term left.
    }
}

bool ChannelHandle::isForked() const { return Forks::generation() != forkGeneration; }

void ChannelHandle::checkProcess() const {
    if (isForked()) {
        throw bravok::BkException("tovan:python:forked",
                                  "This channel was made before the process forked: it belongs "
                                  "to the parent process and cannot be used in the child.");
    }
}

void ChannelHandle::checkLive(const char* call) const {
    checkProcess();
    if (isTermed()) {
        const std::string message =
            std::string("The channel has been termed: ") + call + " is no longer possible.";
        throw bravok::BkException("tovan:python:termed", message.c_str());
    }
}

// The device's custom properties, each a text that the converter made with new[].
Options ChannelHandle::init(const Options& options) {
    checkLive("init");
    std::map<std::string, void*> properties;
    struct Deleter {
        std::map<std::string, void*>& values;
        ~Deleter() {
            for (auto& value : values) {
                delete[] static_cast<char*>(value.second);
            }
        }
    } deleter{properties};
    channel->init(textOptions(options), properties);
    Options texts;
    for (const auto& property : properties) {
        const char* const text = static_cast<const char*>(property.second);
        texts[property.first] = text != nullptr ? text : "";
    }
    return texts;
}

void ChannelHandle::open(const Options& options) {
    checkLive("open");
    channel->open(textOptions(options));
    opened.store(channel->isOpen(), std::memory_order_release);
}

// Marked closed before the channel ends the waits, so that a sliced wait woken by it stops.
void ChannelHandle::close() {
    checkProcess();
    opened.store(false, std::memory_order_release);
    channel->close();
}

// Marked termed first: a wait on another thread then answers from the queue alone.
void ChannelHandle::term() {
    checkProcess();
    opened.store(false, std::memory_order_release);
    termed.store(true, std::memory_order_release);
    channel->term();
}

} // namespace tovanpython
