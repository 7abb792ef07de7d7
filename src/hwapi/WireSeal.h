#pragma once
// The seals of the wire protocol. An E1 datagram is nonce | ChaCha20-Poly1305 ciphertext | tag under a key
// derived from a 32-byte device-protocol key; a T53 frame (unenciphered serial devices) is message | CRC-16.
// Open verifies the seal before anything of the message is looked at.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kord::qhx {

using TKeyBytes = std::array<uint8_t, 32>;

constexpr std::size_t SealNonceSize = 12;
constexpr std::size_t SealTagSize = 16;

class TWireKey {
public:
    // The AEAD key is HKDF-SHA256 of the device-protocol key, so the stored key never enciphers directly.
    explicit TWireKey(const TKeyBytes& deviceProtocolKey);
    TWireKey(const TWireKey& other);

    std::vector<uint8_t> Seal(std::span<const uint8_t> plain) const;
    // False (and plain untouched) when the datagram is not authentic under this key.
    bool Open(std::span<const uint8_t> datagram, std::vector<uint8_t>& plain) const;
    const TKeyBytes& GetSource() const { return FSource; }

private:
    TKeyBytes FSource;
    TKeyBytes FKey{};
    // one key object serves one thread at a time: its contexts and nonce counter are reused
    struct TContexts;
    std::shared_ptr<TContexts> FContexts;
};

std::vector<uint8_t> SealCrc(std::span<const uint8_t> plain);
bool OpenCrc(std::span<const uint8_t> frame, std::vector<uint8_t>& plain);

// SLIP framing (RFC 1055) of sealed frames on serial lines.
std::vector<uint8_t> SlipEncode(std::span<const uint8_t> frame);

class TSlipDecoder {
public:
    // Feeds received bytes; Frame is called for every complete frame of at most maxFrame bytes. Longer
    // frames are skipped up to their end and counted.
    template <class F>
    void Feed(std::span<const uint8_t> bytes, std::size_t maxFrame, F&& frame) {
        for (uint8_t b : bytes) {
            if (b == 0xC0) {
                if (!FOverflow && !FBuffer.empty()) frame(std::span<const uint8_t>(FBuffer));
                if (FOverflow) ++FOversized;
                FBuffer.clear();
                FOverflow = false;
                FEscape = false;
                continue;
            }
            if (FEscape) {
                b = b == 0xDC ? 0xC0 : b == 0xDD ? 0xDB : b;
                FEscape = false;
            } else if (b == 0xDB) {
                FEscape = true;
                continue;
            }
            if (FBuffer.size() >= maxFrame) {
                FOverflow = true;
                continue;
            }
            FBuffer.push_back(b);
        }
    }
    uint64_t GetOversized() const { return FOversized; }
    uint64_t TakeOversized() {
        uint64_t n = FOversized;
        FOversized = 0;
        return n;
    }

private:
    std::vector<uint8_t> FBuffer;
    bool FEscape = false;
    bool FOverflow = false;
    uint64_t FOversized = 0;
};

// The receiver's window over a peer's sequence numbers: accepts each number once, and nothing more than 64
// below the highest seen.
class TReplayWindow {
public:
    bool Fresh(uint64_t sequence) const {
        if (sequence > FHighest) return true;
        uint64_t back = FHighest - sequence;
        return back < 64 && (FSeen & (uint64_t(1) << back)) == 0;
    }
    void Accept(uint64_t sequence) {
        if (sequence > FHighest) {
            uint64_t shift = sequence - FHighest;
            FSeen = shift >= 64 ? 0 : FSeen << shift;
            FHighest = sequence;
            FSeen |= 1;
        } else {
            FSeen |= uint64_t(1) << (FHighest - sequence);
        }
    }

private:
    uint64_t FHighest = 0;
    uint64_t FSeen = 0;
};

} // namespace kord::qhx
