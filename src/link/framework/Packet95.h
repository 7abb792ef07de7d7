#pragma once
// Arrays of 95-protocol packets: each packet is a 1024-byte record.
#include <array>
#include <cstdint>
#include <vector>

namespace kord {

using TPacket95 = std::array<uint8_t, 1024>;
using TPacket95Array = std::vector<TPacket95>;

// The header key of the 95-protocol packets, which the device manager fills at its start (all zero
// before). Any thread.
using TPacket95HeaderKey = std::array<uint8_t, 9>;
TPacket95HeaderKey GetPacket95HeaderKey();
void SetPacket95HeaderKey(const TPacket95HeaderKey& key);

// Appends the packet; answers its index.
int32_t AddPacket95ToArray(TPacket95Array& array, const TPacket95& packet);
// Appends every packet of the source.
void AddPacket95ArrayToArray(TPacket95Array& array, const TPacket95Array& source);

} // namespace kord
