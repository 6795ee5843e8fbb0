#pragma once

#include <tovanplugin/device/IStreamNotices.hpp>

#include <atomic>

namespace tovancore {

// The channel's side of the stream notices (tovanplugin/device/IStreamNotices.hpp): holds the
// notices that the device offered, if any, sends them for the streams on the threads of the
// client's calls, and stops them before the device's term(). Owned by the channel; its streams
// borrow it, and only when the device offered notices.
class DeviceNotices {
public:
    DeviceNotices() = default;
    DeviceNotices(const DeviceNotices&) = delete;
    DeviceNotices& operator=(const DeviceNotices&) = delete;

    // The device's notices, borrowed until stop(); null sends nothing. Called by the channel on
    // the client's thread before it builds the streams.
    void attach(tovanplugin::device::IStreamNotices* notices);
    // Whether the device offered notices; a stream is handed this object only then, so that a
    // stream of a device without them pays no call on its hot paths. Asked before any stop().
    bool offered() const { return target.load(std::memory_order_relaxed) != nullptr; }

    // Called by the streams once the pipe's lock is given back. A notice that throws is dropped:
    // the stream's call has done its work and must return as it would have.
    void outputWritten() noexcept;
    void inputSpaceFreed() noexcept;

    // No notice begins from now on; returns once every notice that other threads are running has
    // returned. Called by the channel before the device's term(), never from a notice.
    void stop() noexcept;

private:
    using Notice = void (tovanplugin::device::IStreamNotices::*)();

    void send(Notice notice) noexcept;

    // A sender counts itself in before it looks at target, and stop() clears target before it
    // looks at the count (both sequentially consistent), so each sees the other: a sender that
    // still finds the notices is one that stop() waits for.
    std::atomic<tovanplugin::device::IStreamNotices*> target{nullptr};
    std::atomic<unsigned int> sending{0};
};

} // namespace tovancore
