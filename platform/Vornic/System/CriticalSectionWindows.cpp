/*
 * Builds the system's lock in place inside the object's own bytes, where the destructor, enter()
 * and leave() reach it through native().
 */
#include <Vornic/System/CriticalSection.hpp>

#include <windows.h>

#include <new>

namespace Vornic::System {

namespace {
CRITICAL_SECTION* native(unsigned char* storage) {
    // The bytes held no lock when the array was created, so std::launder is needed to reach the
    // one placed there later.
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
} // namespace

CriticalSection::CriticalSection() {
    // With 8-byte pointers and a 4-byte long, 4 * 8 + 2 * 4 = 40 bytes.
    static_assert(sizeof(section) == sizeof(CRITICAL_SECTION), "room for CRITICAL_SECTION");
    static_assert(alignof(CRITICAL_SECTION) <= alignof(void*), "alignment of CRITICAL_SECTION");
    InitializeCriticalSection(new (section) CRITICAL_SECTION);
}
CriticalSection::~CriticalSection() { DeleteCriticalSection(native(section)); }
void CriticalSection::enter() { EnterCriticalSection(native(section)); }
void CriticalSection::leave() { LeaveCriticalSection(native(section)); }

} // namespace Vornic::System
