/*
 * Holds one process-wide header key behind a mutex, handed over by copy so that no reader sees a
 * half-written key, and appends packets by value to packet arrays.
 */
#include "link/framework/Packet95.h"

#include <mutex>

namespace kord {

namespace {

std::mutex HeaderKeyLock;
TPacket95HeaderKey HeaderKey{};

} // namespace

TPacket95HeaderKey GetPacket95HeaderKey() {
    std::lock_guard lock(HeaderKeyLock);
    return HeaderKey;
}

void SetPacket95HeaderKey(const TPacket95HeaderKey& key) {
    std::lock_guard lock(HeaderKeyLock);
    HeaderKey = key;
}

int32_t AddPacket95ToArray(TPacket95Array& array, const TPacket95& packet) {
    array.push_back(packet);
    // The new packet's index is the old size: 0 for an empty array.
    return static_cast<int32_t>(array.size() - 1);
}

void AddPacket95ArrayToArray(TPacket95Array& array, const TPacket95Array& source) {
    // A vector may not insert a range of its own elements, so doubling an array goes through a
    // copy.
    if (&array == &source) {
        const TPacket95Array copy = source;
        array.insert(array.end(), copy.begin(), copy.end());
        return;
    }
    array.insert(array.end(), source.begin(), source.end());
}

} // namespace kord
