#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Vornic::System {

// Where threads sleep while they wait for a lock: a fixed table of buckets, each a mutex and a
// condition variable, chosen by the address of the lock. Many locks share a bucket, so a lock
// needs no waiting room of its own and can be destroyed at any time it is free: a bucket is
// never destroyed, and finding one only computes with the lock's address.
class ParkingLot {
public:
    struct Bucket {
        std::mutex mutex;
        std::condition_variable woken;
    };

    static constexpr std::size_t BUCKETS = 64;

    // The bucket of the lock at this address; the same one for the life of the process.
    static Bucket& bucketOf(const void* lock);
};

} // namespace Vornic::System
