// The heap that the benchmark program takes, and its peak: every allocation of the process (the
// program's own, the C++ library's, SQLite's and libpq's) goes through these wrappers of the C
// library's allocator, which count the usable size of each block while counting is on. Timed runs
// leave it off, so that the count costs them nothing.
//
// Under AddressSanitizer, which has an allocator of its own, there are no wrappers: the figure is then
// the sanitizer's count of the bytes held at the stop beyond those held at the start (that build only
// proves that the benchmarks run).
#include "HeapPeak.h"

// GCC says so with a macro, Clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KORD_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORD_HEAP_SANITIZED 1
#endif
#endif

#if defined(KORD_HEAP_SANITIZED)

#include <algorithm>
#include <cstddef>

// The sanitizer runtime's count (its header is not installed with the compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace {

size_t SanitizedHeapAtStart = 0;
size_t SanitizedHeapAtStop = 0;

} // namespace

namespace kord::bench {

void StartHeapCount() {
    SanitizedHeapAtStart = __sanitizer_get_current_allocated_bytes();
    SanitizedHeapAtStop = SanitizedHeapAtStart;
}

void StopHeapCount() {
    SanitizedHeapAtStop = __sanitizer_get_current_allocated_bytes();
}

int64_t HeapPeak() {
    return static_cast<int64_t>(std::max(SanitizedHeapAtStop, SanitizedHeapAtStart) - SanitizedHeapAtStart);
}

} // namespace kord::bench

#else

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> Counting{false};
std::atomic<int64_t> Live{0};
std::atomic<int64_t> Peak{0};

void* Counted(void* block) noexcept {
    if (!block || !Counting.load(std::memory_order_relaxed)) return block;
    const auto now =
        Live.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed) +
        static_cast<int64_t>(malloc_usable_size(block));
    int64_t peak = Peak.load(std::memory_order_relaxed);
    while (now > peak && !Peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
    return block;
}

void Uncount(void* block) noexcept {
    if (block && Counting.load(std::memory_order_relaxed))
        Live.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(size_t size) {
    return Counted(__libc_malloc(size));
}

void free(void* block) {
    Uncount(block);
    __libc_free(block);
}

void* calloc(size_t count, size_t size) {
    return Counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) {
    const auto before = block ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (!moved) return moved;
    if (Counting.load(std::memory_order_relaxed)) Live.fetch_sub(before, std::memory_order_relaxed);
    return Counted(moved);
}

void* memalign(size_t alignment, size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    if (!block) return 12; // ENOMEM
    *result = Counted(block);
    return 0;
}

void* valloc(size_t size) {
    return Counted(__libc_memalign(4096, size));
}

void* pvalloc(size_t size) {
    return Counted(__libc_memalign(4096, (size + 4095) & ~size_t{4095}));
}

} // extern "C"

namespace kord::bench {

void StartHeapCount() {
    Live.store(0, std::memory_order_relaxed);
    Peak.store(0, std::memory_order_relaxed);
    Counting.store(true, std::memory_order_seq_cst);
}

void StopHeapCount() {
    Counting.store(false, std::memory_order_seq_cst);
}

int64_t HeapPeak() {
    return Peak.load(std::memory_order_relaxed);
}

} // namespace kord::bench

#endif
