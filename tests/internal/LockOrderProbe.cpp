// Takes two of the library's locks first in one order and then in the other, on one thread, for
// ThreadSanitizer to report as a lock-order inversion. Prints what it did and ends normally when
// nothing stops it.
#include <Vornic/System/CriticalSection.hpp>
#include <Vornic/System/TLockGuard.hpp>

#include <cstdio>

using Section = Vornic::System::CriticalSection;
using SectionGuard = Vornic::System::TLockGuard<Section>;

int main() {
    Section first;
    Section second;
    {
        SectionGuard outer(first);
        SectionGuard again(first); // re-entrant: no report
        SectionGuard inner(second);
    }
    {
        SectionGuard outer(second);
        SectionGuard inner(first); // the other order: the inversion
    }
    std::puts("took both locks in both orders");
    return 0;
}
