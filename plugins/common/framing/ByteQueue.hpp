#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace tovansamples::framing {

// Bytes from the wire that wait to be decoded, taken from the front. Data arrives straight into
// room() at the back, so a receive needs no copy of its own, and room is not cleared first.
class ByteQueue {
public:
    // Room for size more bytes at the back, valid until the next call; commit(n) keeps the
    // first n of them.
    unsigned char* room(std::size_t size) {
        compact();
        if (end + size > capacity) {
            grow(end + size);
        }
        return bytes.get() + end;
    }
    void commit(std::size_t arrived) { end += arrived; }

    const unsigned char* data() const { return bytes.get() + start; }
    std::size_t size() const { return end - start; }
    bool empty() const { return size() == 0; }
    void consume(std::size_t count) {
        start += count;
        if (start >= end) {
            clear();
        }
    }
    void clear() {
        start = 0;
        end = 0;
    }

private:
    void compact() {
        if (start == 0) {
            return;
        }
        std::memmove(bytes.get(), bytes.get() + start, end - start);
        end -= start;
        start = 0;
    }
    void grow(std::size_t needed) {
        std::unique_ptr<unsigned char[]> larger(new unsigned char[needed]);
        if (end > 0) {
            std::memcpy(larger.get(), bytes.get(), end);
        }
        bytes = std::move(larger);
        capacity = needed;
    }

    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity = 0;
    std::size_t start = 0;
    std::size_t end = 0;
};

} // namespace tovansamples::framing
