/*
 * Classifies each number by its distance from the expected one, modulo the counter's range, so
 * wrapping needs no case of its own.
 */
#include "SequenceTracker.hpp"

namespace tovansamples {

SequenceTracker::SequenceTracker(unsigned int bits)
    : mask(bits >= 64 ? ~0ULL : (1ULL << bits) - 1) {}

SequenceTracker::Verdict SequenceTracker::accept(unsigned long long number) {
    number &= mask;
    if (!started) {
        started = true;
        expected = (number + 1) & mask;
        return Verdict{Verdict::Kind::NEXT, 0};
    }
    // With 32 bits, expected 4294967295 and number 1 give ahead 2: two were lost across the wrap.
    const unsigned long long ahead = (number - expected) & mask;
    const unsigned long long half = (mask >> 1) + 1;
    if (ahead >= half) {
        const unsigned long long behind = (expected - number) & mask; // 1: the last one seen
        // A late number leaves expected as it was.
        if (behind <= LATE_WINDOW) {
            return Verdict{Verdict::Kind::LATE, 0};
        }
        expected = (number + 1) & mask;
        return Verdict{Verdict::Kind::RESTART, 0};
    }
    expected = (number + 1) & mask;
    return ahead == 0 ? Verdict{Verdict::Kind::NEXT, 0} : Verdict{Verdict::Kind::AFTER_GAP, ahead};
}

} // namespace tovansamples
