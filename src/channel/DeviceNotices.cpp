#include "channel/DeviceNotices.hpp"

#include <thread>

namespace tovancore {

void DeviceNotices::attach(tovanplugin::device::IStreamNotices* notices) {
    target.store(notices, std::memory_order_seq_cst);
}

void DeviceNotices::outputWritten() noexcept {
    send(&tovanplugin::device::IStreamNotices::outputWritten);
}

void DeviceNotices::inputSpaceFreed() noexcept {
    send(&tovanplugin::device::IStreamNotices::inputSpaceFreed);
}

void DeviceNotices::send(Notice notice) noexcept {
    // Notices already stopped cost no more than this look.
    if (target.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    sending.fetch_add(1, std::memory_order_seq_cst);
    tovanplugin::device::IStreamNotices* const notices = target.load(std::memory_order_seq_cst);
    if (notices != nullptr) {
        try {
            (notices->*notice)();
        } catch (...) {
        }
    }
    sending.fetch_sub(1, std::memory_order_seq_cst);
}

// A notice only signals the device's thread and returns, so the wait is short.
void DeviceNotices::stop() noexcept {
    target.store(nullptr, std::memory_order_seq_cst);
    while (sending.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}

} // namespace tovancore
