#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace tovansamples::stream {

// When the bytes of a stream arrived, by their place in it (framing::ByteQueue::position()):
// one mark for each receive, at the first byte it brought. Asked for the byte that begins a
// buffer's first sample, it gives the time of the receive that brought that byte. Marks before
// the bytes still staged are let go, so it holds one mark for each receive still staged. Not
// thread-safe: its owner's lock guards it.
class ArrivalTimes {
public:
    using Clock = std::chrono::steady_clock;

    // A receive brought the bytes from position on, at time.
    void note(std::uint64_t position, Clock::time_point time) {
        marks.push_back(Mark{position, time});
    }

    // When the byte at position arrived; the first mark's time for a byte before every mark.
    Clock::time_point of(std::uint64_t position) const {
        Clock::time_point time = marks.empty() ? Clock::now() : marks.front().time;
        for (const Mark& mark : marks) {
            if (mark.position > position) {
                break;
            }
            time = mark.time;
        }
        return time;
    }

    // The bytes before position are decoded: only the mark that covers position, and later
    // ones, are still needed.
    void forgetBefore(std::uint64_t position) {
        while (marks.size() > 1 && marks[1].position <= position) {
            marks.pop_front();
        }
    }

    void clear() { marks.clear(); }
    // Receives still marked.
    std::size_t size() const { return marks.size(); }

private:
    struct Mark {
        std::uint64_t position;
        Clock::time_point time;
    };
    std::deque<Mark> marks;
};

} // namespace tovansamples::stream
