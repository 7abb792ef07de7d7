#pragma once
// An open file descriptor owned by one scope: closed exactly once, however the scope is left.
namespace kord {

class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int descriptor) noexcept : FDescriptor(descriptor) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor&& other) noexcept : FDescriptor(other.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const noexcept { return FDescriptor; }
    // False for the failed open (-1) it was given, or once closed or released.
    explicit operator bool() const noexcept { return FDescriptor >= 0; }
    // Leaves the descriptor in the caller's care.
    [[nodiscard]] int Release() noexcept {
        const int descriptor = FDescriptor;
        FDescriptor = -1;
        return descriptor;
    }
    // Closes the descriptor held (ignoring how that went) and holds the new one.
    void Reset(int descriptor = -1) noexcept;
    // Closes now and answers close()'s errno, 0 when it succeeded: a file just written may report a
    // late write error only here.
    [[nodiscard]] int Close() noexcept;

private:
    int FDescriptor = -1;
};

} // namespace kord
