#pragma once

#include <cstddef>

namespace tovanserve {

// The bytes the server holds for its clients on the wire, against one budget for the whole
// server: input sent to a client until the client has credited it back and ZeroMQ has let its
// frame go (so a client that credits what it did not read cannot grow ZeroMQ's queue), and
// client output held for a device's full queue. The server thread alone uses it.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : most(limit) {}

    // Takes bytes when they fit; false, taking nothing, when they do not.
    bool reserve(std::size_t bytes) {
        if (bytes > most - used) {
            return false;
        }
        used += bytes;
        return true;
    }
    void release(std::size_t bytes) { used -= bytes < used ? bytes : used; }

    std::size_t inUse() const { return used; }
    std::size_t limit() const { return most; }

private:
    const std::size_t most;
    std::size_t used = 0;
};

// What one session holds of the budget, with a limit of its own. A session that holds nothing
// may take one frame above its own limit (so a device of large buffers still streams, a frame at
// a time), never above the server's.
class SessionMemory {
public:
    SessionMemory(MemoryBudget& budget, std::size_t limit) : budget(budget), most(limit) {}
    SessionMemory(const SessionMemory&) = delete;
    SessionMemory& operator=(const SessionMemory&) = delete;
    ~SessionMemory() { budget.release(held); }

    bool reserve(std::size_t bytes) {
        if (held > 0 && bytes > most - (held < most ? held : most)) {
            return false;
        }
        if (!budget.reserve(bytes)) {
            return false;
        }
        held += bytes;
        return true;
    }
    void release(std::size_t bytes) {
        const std::size_t freed = bytes < held ? bytes : held;
        held -= freed;
        budget.release(freed);
    }
    // Whether a frame of bytes could ever be taken: not when it is above the server's budget.
    bool canEverHold(std::size_t bytes) const { return bytes <= budget.limit(); }
    std::size_t inUse() const { return held; }

private:
    MemoryBudget& budget;
    const std::size_t most;
    std::size_t held = 0;
};

} // namespace tovanserve
