#pragma once

namespace tovansamples {

// Follows the sequence numbers that a peer puts at the head of its datagrams (u32 or u64,
// counting up by one and wrapping), to tell lost and late datagrams apart from the next one.
// A number ahead of the expected one by less than half the range means that the ones between
// were lost; one behind it by at most LATE_WINDOW (or equal to one seen) arrived late or twice;
// one further behind means that the peer started counting afresh (it restarted), and is taken
// as the next.
class SequenceTracker {
public:
    static constexpr unsigned long long LATE_WINDOW = 1024;

    struct Verdict {
        enum class Kind { NEXT, AFTER_GAP, LATE, RESTART };
        Kind kind;
        unsigned long long lost; // datagrams missing before this one (AFTER_GAP)
    };

    explicit SequenceTracker(unsigned int bits);

    Verdict accept(unsigned long long number);
    void reset() { started = false; }

private:
    unsigned long long mask;
    unsigned long long expected = 0;
    bool started = false;
};

} // namespace tovansamples
