#pragma once

#include <sys/resource.h>

namespace tovanbench {

// The processor time that every thread of this process has used so far, user and system, in
// seconds (the scheduler's account, getrusage).
inline double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace tovanbench
