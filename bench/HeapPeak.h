#pragma once
// The bytes the process holds on its heap, counted by the benchmark program's allocator wrappers.
#include <cstdint>

namespace kord::bench {

int64_t HeapInUse();
// Starts a new peak at the bytes in use now, and answers them.
int64_t ResetHeapPeak();
// The most bytes in use since the last reset.
int64_t HeapPeak();

} // namespace kord::bench
