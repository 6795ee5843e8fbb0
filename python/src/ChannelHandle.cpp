#include "ChannelHandle.hpp"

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
                                                   outputLimit)) {}

// Before the event queue and the converter, which the channel uses until it is gone. Waits on
// other threads see the channel closed first, and the destructor ends what is left of them.
ChannelHandle::~ChannelHandle() {
    opened.store(false, std::memory_order_release);
    channel.reset();
}

// The device's custom properties, each a text that the converter made with new[].
Options ChannelHandle::init(const Options& options) {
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
    channel->open(textOptions(options));
    opened.store(channel->isOpen(), std::memory_order_release);
}

// Marked closed before the channel ends the waits, so that a sliced wait woken by it stops.
void ChannelHandle::close() {
    opened.store(false, std::memory_order_release);
    channel->close();
}

void ChannelHandle::term() {
    opened.store(false, std::memory_order_release);
    channel->term();
}

} // namespace tovanpython
