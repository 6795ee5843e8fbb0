#pragma once

#include "EventBatch.hpp"

#include <chrono>
#include <map>
#include <string>

namespace tovansamples {

// Warnings of one kind told at most once an interval, so that a burst of faults (a peer that
// restarts, a flood of short datagrams) is a few events rather than one a datagram: the first of
// a kind goes out at once; those that follow within the interval are added up and go out as one,
// with the first of them, once the interval is over (at the next flushDue) or at flushAll. Not
// thread-safe: its owner's lock guards it.
class GroupedWarnings {
public:
    using Clock = std::chrono::steady_clock;

    // Identifiers are area + ":" + kind ("tovan:udp" and "lateDatagram").
    GroupedWarnings(std::string area, double intervalSeconds);

    void warn(const std::string& kind, const std::string& text, EventBatch& events);
    // Tells what was held of each kind whose interval is over.
    void flushDue(EventBatch& events);
    // Tells everything held, and starts afresh.
    void flushAll(EventBatch& events);

private:
    struct Group {
        Clock::time_point toldAt;
        unsigned long long held = 0;
        std::string firstHeld;
    };

    void tellHeld(const std::string& kind, Group& group, EventBatch& events);

    std::string area;
    Clock::duration interval;
    std::map<std::string, Group> groups;
};

} // namespace tovansamples
