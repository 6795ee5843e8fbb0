#include <Vornic/System/ParkingLot.hpp>

#include <cstdint>

namespace Vornic::System {

ParkingLot::Bucket& ParkingLot::bucketOf(const void* lock) {
    // Never destroyed: a lock may still be used by a static destructor that runs late.
    static Bucket* const buckets = new Bucket[BUCKETS];
    // Locks that lie within one cache line of each other share a bucket; neighbouring lines do not.
    constexpr std::uintptr_t LINE = 64;
    return buckets[(reinterpret_cast<std::uintptr_t>(lock) / LINE) % BUCKETS];
}

} // namespace Vornic::System
