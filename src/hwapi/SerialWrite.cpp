/*
 * Pushes a span of bytes into a non-blocking descriptor by alternating write and poll until the
 * bytes are gone, a call fails or one overall deadline passes, and reports how far it came.
 */
#include "hwapi/SerialWrite.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace kord::qhx {

std::string TWriteResult::Message(std::size_t size) const {
    return "the line took " + std::to_string(Written) + " of " + std::to_string(size) +
           " bytes: " + (Error == ETIMEDOUT ? std::string("no room came in time") : std::strerror(Error));
}

TWriteResult WriteAll(int fd, std::span<const uint8_t> bytes, int timeoutMs) {
    using TClock = std::chrono::steady_clock;
    // Fixed once for the whole frame, so partial writes do not extend it: of 200 ms, a wait of 150
    // leaves 50.
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    TWriteResult result;
    while (result.Written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + result.Written, bytes.size() - result.Written);
        if (n > 0) {
            result.Written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result.Error = errno;
            return result;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        // A negative timeout would make poll wait without limit. The check comes after the write,
        // so even timeoutMs 0 gets one attempt.
        if (left <= 0) {
            result.Error = ETIMEDOUT;
            return result;
        }
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            result.Error = errno;
            return result;
        }
    }
    return result;
}

} // namespace kord::qhx
