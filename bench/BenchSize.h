#pragma once
// The sizes of the benchmarks' sites: the full one, or, with KORD_BENCH_SMALLEST=1 (the run that only
// proves that every benchmark runs to its end, as CI does), the smallest one.
#include <cstdlib>

namespace kord::bench {

inline bool SmallestSizes() {
    const char* value = std::getenv("KORD_BENCH_SMALLEST");
    return value && value[0] == '1' && value[1] == '\0';
}

template <class T>
T SizeOf(T full, T smallest) {
    return SmallestSizes() ? smallest : full;
}

} // namespace kord::bench
