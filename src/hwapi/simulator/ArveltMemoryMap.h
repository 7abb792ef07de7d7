#pragma once
// Where an Arvelt controller keeps what its device addresses name: two card banks, then a few parameter
// bytes and the reaction tables, laid out one after the other in the simulated memory.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kord::qhx {

// The offset in the memory of a device range that lies wholly inside one region; none for any other
// range. The bank stride follows from the memory size (two banks and 519 parameter bytes).
std::optional<std::size_t> ArveltMemoryOffset(std::size_t memorySize, uint32_t address, std::size_t size);

} // namespace kord::qhx
