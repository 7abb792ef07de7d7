#pragma once
// Arrays of 95-protocol packets: each packet is a 1024-byte record.
#include <array>
#include <cstdint>
#include <vector>

namespace kord {

using TPacket95 = std::array<uint8_t, 1024>;
using TPacket95Array = std::vector<TPacket95>;

// Appends the packet; answers its index.
int32_t AddPacket95ToArray(TPacket95Array& array, const TPacket95& packet);
// Appends every packet of the source.
void AddPacket95ArrayToArray(TPacket95Array& array, const TPacket95Array& source);

} // namespace kord
