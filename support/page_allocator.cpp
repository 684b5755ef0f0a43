#include "support/page_allocator.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace support {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

constexpr size_t huge_page = size_t{2} << 20;

// Below this, or under the address sanitizer (which then still sees every overrun), the C
// heap serves: calloc hands out zeroed blocks and skips the clearing for fresh ones.
bool from_heap(size_t bytes) { return address_sanitizer || bytes < huge_page; }

std::atomic<size_t> largest_request{0};

void note_request(size_t bytes) {
    size_t seen = largest_request.load(std::memory_order_relaxed);
    while (bytes > seen && !largest_request.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
    }
}

size_t mapped_size(size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }

}  // namespace

void* allocate_pages(size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
    note_request(bytes);
    if (from_heap(bytes)) return std::calloc(1, bytes);
    const size_t size = mapped_size(bytes);
    if (size < bytes || size + huge_page < size) return nullptr;
    // Mapped one huge page larger, then trimmed to an aligned block: the kernel backs only
    // aligned 2 MB spans with huge pages.
    void* mapped = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + huge_page - 1) & ~static_cast<uintptr_t>(huge_page - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t tail = aligned + size;
    const uintptr_t end = start + size + huge_page;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, size, MADV_HUGEPAGE);  // only advice: without it the block works the same
#endif
    return block;
}

void release_pages(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes == 0) bytes = 1;
    if (from_heap(bytes))
        std::free(block);
    else
        munmap(block, mapped_size(bytes));
}

size_t largest_page_request() noexcept { return largest_request.load(std::memory_order_relaxed); }

void forget_page_requests() noexcept { largest_request.store(0, std::memory_order_relaxed); }

}  // namespace support
