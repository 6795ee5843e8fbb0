#pragma once

#include <cstddef>
#include <new>

namespace tovancore {

// An allocator for one small, short-lived block: the first allocation that fits is served from
// storage that the caller keeps on its stack, and only a larger or second one from the heap.
// InputStream::read gives it to the shared ownership of each buffer it converts, whose control
// block then costs no heap allocation. The storage must outlive every block served from it; the
// allocator does not own it. Copies (the shared ownership keeps one) share the storage.
// Local storage for one block of up to SIZE bytes.
struct LocalBlockStorage {
    static constexpr std::size_t SIZE = 64;
    alignas(std::max_align_t) unsigned char bytes[SIZE];
    bool used = false;
};

template <typename T>
class LocalBlockAllocator {
public:
    using value_type = T;
    using Storage = LocalBlockStorage;

    explicit LocalBlockAllocator(Storage& storage) noexcept : storage(&storage) {}
    template <typename U>
    LocalBlockAllocator(const LocalBlockAllocator<U>& other) noexcept : storage(other.storage) {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (!storage->used && bytes <= Storage::SIZE && alignof(T) <= alignof(std::max_align_t)) {
            storage->used = true;
            return reinterpret_cast<T*>(storage->bytes);
        }
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* block, std::size_t) noexcept {
        if (reinterpret_cast<unsigned char*>(block) == storage->bytes) {
            storage->used = false;
        } else {
            ::operator delete(block);
        }
    }

    template <typename U>
    bool operator==(const LocalBlockAllocator<U>& other) const noexcept {
        return storage == other.storage;
    }
    template <typename U>
    bool operator!=(const LocalBlockAllocator<U>& other) const noexcept {
        return storage != other.storage;
    }

private:
    template <typename U>
    friend class LocalBlockAllocator;

    Storage* storage;
};

} // namespace tovancore
