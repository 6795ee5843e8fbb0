#include "ChannelRegistry.hpp"

#include "ChannelHandle.hpp"

#include <algorithm>

namespace tovanpython {

ChannelRegistry& ChannelRegistry::instance() {
    static ChannelRegistry* const registry = new ChannelRegistry;
    return *registry;
}

// The ones already gone are forgotten here, so the list stays as long as the live channels.
void ChannelRegistry::add(const std::shared_ptr<ChannelHandle>& channel) {
    const std::lock_guard<std::mutex> guard(mutex);
    channels.erase(
        std::remove_if(channels.begin(), channels.end(),
                       [](const std::weak_ptr<ChannelHandle>& kept) { return kept.expired(); }),
        channels.end());
    channels.push_back(channel);
}

// Ended outside the mutex: a channel's end may drop the last hold on another.
void ChannelRegistry::endAll() {
    std::vector<std::shared_ptr<ChannelHandle>> alive;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        for (const auto& kept : channels) {
            if (auto channel = kept.lock()) {
                alive.push_back(std::move(channel));
            }
        }
    }
    for (const auto& channel : alive) {
        channel->endQuietly();
    }
}

} // namespace tovanpython
