#pragma once
// Writing a whole frame to a serial line (a port or a pseudo-terminal opened non-blocking): the library
// and the controller simulator both send their frames this way.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kord::qhx {

struct TWriteResult {
    std::size_t Written = 0;
    // errno of the failure; ETIMEDOUT when the line took no more bytes in time; 0 when the frame went whole
    int Error = 0;

    bool Complete() const { return Error == 0; }
    // "the line took 4096 of 10000 bytes: ..." for traces and error texts
    std::string Message(std::size_t size) const;
};

// Writes every byte, waiting for room on the line up to timeoutMs in all. A frame cut short is answered
// as such, never taken for sent: the peer that gets its start cannot use it.
[[nodiscard]] TWriteResult WriteAll(int fd, std::span<const uint8_t> bytes, int timeoutMs = 200);

} // namespace kord::qhx
