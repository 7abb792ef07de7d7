#include "rtl/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace kord {

void TFileDescriptor::Reset(int descriptor) noexcept {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (FDescriptor >= 0) ::close(FDescriptor);
    FDescriptor = descriptor;
}

int TFileDescriptor::Close() noexcept {
    const int descriptor = Release();
    if (descriptor < 0) return 0;
    return ::close(descriptor) == 0 ? 0 : errno;
}

} // namespace kord
