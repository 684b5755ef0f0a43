// Storage for buffers of many megabytes (a ROM set's regions). On this kind of host
// every fresh page costs a fault, and a set touches tens of thousands of them, which dominated
// the time to the first frame. Two things keep that down:
// - storage comes straight from the system, already zero, and a resize writes nothing into it,
//   so the parts of a region no file covers are never touched at all;
// - large blocks are 2 MB aligned and the kernel is asked for huge pages, where it offers them.
// Growing within capacity therefore leaves the old bytes in the new elements, not zeros: a
// buffer is filled whole after a resize, or resized once from empty.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace support {

// Zero-filled storage of `bytes` bytes, or null; released with the same size.
void* allocate_pages(size_t bytes) noexcept;
void release_pages(void* block, size_t bytes) noexcept;

// The largest block asked for since the last `forget_page_requests`: lets a check see that a
// refused input cost no large buffer.
size_t largest_page_request() noexcept;
void forget_page_requests() noexcept;

template <class T>
struct page_allocator {
    using value_type = T;

    page_allocator() = default;
    template <class U>
    page_allocator(const page_allocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* block = allocate_pages(n * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept { release_pages(block, n * sizeof(T)); }

    // Default-initialised, so trivial elements keep what the storage holds.
    template <class U>
    void construct(U* at) noexcept(noexcept(::new (static_cast<void*>(at)) U)) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const page_allocator&, const page_allocator&) noexcept { return true; }
};

template <class T>
using page_vector = std::vector<T, page_allocator<T>>;

}  // namespace support
