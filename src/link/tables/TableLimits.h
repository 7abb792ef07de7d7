#pragma once
// What every builder of controller tables shares: the limit failure that names the control panel, and
// the check that a table is never written past its destination.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kord {

class TController;

// Raises EOMRemoteCallFailure with the text (its "%s" the controller's name, then the limit).
[[noreturn]] void RaiseTableLimit(const char* text, const TController* controller, int64_t limit);
// Raises EAssertionFailed when the destination holds fewer than size bytes.
void CheckTableSize(std::span<const uint8_t> dest, std::size_t size);

} // namespace kord
