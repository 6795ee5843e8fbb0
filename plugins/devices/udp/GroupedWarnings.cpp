/*
 * Each kind of warning has its own group: warn either emits a message at once or counts it in the
 * group, and flushDue or flushAll later emits one summary of what was counted. No timer runs here,
 * so held warnings wait until the owner calls one of the flushes.
 */
#include "GroupedWarnings.hpp"

#include <tovandevkit/MessageRecord.hpp>

#include <utility>

namespace tovansamples {

GroupedWarnings::GroupedWarnings(std::string area, double intervalSeconds)
    : area(std::move(area)), interval(std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(intervalSeconds))) {}

void GroupedWarnings::warn(const std::string& kind, const std::string& text, EventBatch& events) {
    const Clock::time_point now = Clock::now();
    const auto found = groups.find(kind);
    // Once something is held, further warnings of that kind are held too, even after the interval,
    // so the summary goes out before any newer warning.
    if (found == groups.end() ||
        (found->second.held == 0 && now - found->second.toldAt >= interval)) {
        groups[kind].toldAt = now;
        events.add(new tovandevkit::MessageRecord("warning", area + ":" + kind, text));
        return;
    }
    Group& group = found->second;
    if (group.held == 0) {
        group.firstHeld = text;
    }
    ++group.held;
}

void GroupedWarnings::flushDue(EventBatch& events) {
    const Clock::time_point now = Clock::now();
    for (auto& [kind, group] : groups) {
        if (group.held > 0 && now - group.toldAt >= interval) {
            // The summary starts a new interval, so warnings right after it are held again.
            group.toldAt = now;
            tellHeld(kind, group, events);
        }
    }
}

void GroupedWarnings::flushAll(EventBatch& events) {
    for (auto& [kind, group] : groups) {
        if (group.held > 0) {
            tellHeld(kind, group, events);
        }
    }
    groups.clear();
}

void GroupedWarnings::tellHeld(const std::string& kind, Group& group, EventBatch& events) {
    const std::string count = std::to_string(group.held);
    events.add(new tovandevkit::MessageRecord(
        "warning", area + ":" + kind,
        count + (group.held == 1 ? " more warning" : " more warnings") +
            " of this kind since the last one; the first: " + group.firstHeld));
    group.held = 0;
    group.firstHeld.clear();
}

} // namespace tovansamples
