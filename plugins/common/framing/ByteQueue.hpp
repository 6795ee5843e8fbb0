#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tovansamples::framing {

// Bytes from the wire that wait to be decoded, taken from the front. Data arrives straight into
// room() at the back, so a receive needs no copy of its own, and room is not cleared first. Each
// byte keeps its place in the stream (position()), so that what is known about it when it
// arrived can be found again when it is decoded.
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
    // How many bytes of the stream came before data(): those consumed or cleared.
    std::uint64_t position() const { return taken; }
    void consume(std::size_t count) {
        taken += count;
        start += count;
        if (start >= end) {
            start = 0;
            end = 0;
        }
    }
    // Drops what is staged; the bytes still count in position().
    void clear() { consume(size()); }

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
    std::uint64_t taken = 0;
};

} // namespace tovansamples::framing
