#pragma once
// The bytes the process takes from its heap, counted by the benchmark program's allocator wrappers
// between a start and a stop: blocks freed meanwhile that were taken before the start count against
// the figure, so a counted run should free little of what it did not take itself.
#include <cstdint>

namespace kord::bench {

// Starts counting from zero.
void StartHeapCount();
void StopHeapCount();
// The most bytes held at once since the start.
int64_t HeapPeak();

} // namespace kord::bench
