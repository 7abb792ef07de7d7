/*
 * Protects encoded messages for two kinds of link: TWireKey enciphers and authenticates datagrams,
 * while the CRC pair detects damage in serial frames, which SlipEncode then delimits. A TWireKey
 * derives its cipher key once and loads it into two reusable contexts, so Seal and Open set just
 * the nonce. Both are const yet change those shared contexts, so one object must not be used by
 * two threads at once.
 */
#include "hwapi/WireSeal.h"

#include "rtl/Exception.h"
#include "rtl/Hash.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kord::qhx {

namespace {

// Authenticated with each datagram but not sent; both ends must use the same four bytes or Open
// fails.
constexpr uint8_t Aad[] = {'K', 'Q', 'X', '1'};

struct TCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

struct TWireKey::TContexts {
    std::unique_ptr<EVP_CIPHER_CTX, TCtxFree> Encrypt{EVP_CIPHER_CTX_new()};
    std::unique_ptr<EVP_CIPHER_CTX, TCtxFree> Decrypt{EVP_CIPHER_CTX_new()};
    // nonces count up from a random start, so senders that share a key never meet
    uint8_t Nonce[SealNonceSize];
};

// Delegates to the deriving constructor so that the copy gets its own contexts and a new random
// nonce start. A memberwise copy would share them through the shared_ptr.
TWireKey::TWireKey(const TWireKey& other) : TWireKey(other.FSource) {}

TWireKey::TWireKey(const TKeyBytes& source) : FSource(source), FContexts(std::make_shared<TContexts>()) {
    HkdfSha256(source, "kord-qhx-wire", "e1 datagram key", FKey, "Cannot derive the device protocol key");
    if (!FContexts->Encrypt || !FContexts->Decrypt || RAND_bytes(FContexts->Nonce, SealNonceSize) != 1 ||
        EVP_EncryptInit_ex(FContexts->Encrypt.get(), EVP_chacha20_poly1305(), nullptr, FKey.data(),
                           nullptr) != 1 ||
        EVP_DecryptInit_ex(FContexts->Decrypt.get(), EVP_chacha20_poly1305(), nullptr, FKey.data(),
                           nullptr) != 1)
        throw Exception("Cannot set up the datagram cipher");
}

std::vector<uint8_t> TWireKey::Seal(std::span<const uint8_t> plain) const {
    std::vector<uint8_t> out(SealNonceSize + plain.size() + SealTagSize);
    uint8_t* nonce = FContexts->Nonce;
    // Adds one to the nonce as a little-endian number, going on to the next byte only on a carry:
    // FF 00 becomes 00 01. This comes before use, because a nonce must not repeat under one key.
    for (std::size_t i = 0; i < SealNonceSize && ++nonce[i] == 0; ++i) {}
    std::copy(nonce, nonce + SealNonceSize, out.data());
    EVP_CIPHER_CTX* ctx = FContexts->Encrypt.get();
    int len = 0;
    // The null cipher and key keep what the constructor loaded; this call sets the nonce alone.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, out.data()) != 1 ||
        EVP_EncryptUpdate(ctx, nullptr, &len, Aad, sizeof Aad) != 1 ||
        EVP_EncryptUpdate(ctx, out.data() + SealNonceSize, &len, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + SealNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, SealTagSize,
                            out.data() + SealNonceSize + plain.size()) != 1)
        throw Exception("Cannot encipher a datagram");
    return out;
}

bool TWireKey::Open(std::span<const uint8_t> datagram, std::vector<uint8_t>& plain) const {
    if (datagram.size() < SealNonceSize + SealTagSize) return false;
    std::size_t size = datagram.size() - SealNonceSize - SealTagSize;
    std::vector<uint8_t> out(size);
    EVP_CIPHER_CTX* ctx = FContexts->Decrypt.get();
    int len = 0;
    uint8_t tag[SealTagSize];
    std::copy(datagram.end() - SealTagSize, datagram.end(), tag);
    // The plaintext stays in a local buffer until the final call has checked the tag, so a failure
    // leaves the caller's vector as it was.
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, datagram.data()) != 1 ||
        EVP_DecryptUpdate(ctx, nullptr, &len, Aad, sizeof Aad) != 1 ||
        EVP_DecryptUpdate(ctx, out.data(), &len, datagram.data() + SealNonceSize, static_cast<int>(size)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, SealTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx, out.data() + len, &len) != 1)
        return false;
    plain = std::move(out);
    return true;
}

std::vector<uint8_t> SealCrc(std::span<const uint8_t> plain) {
    std::vector<uint8_t> out(plain.begin(), plain.end());
    uint16_t crc = TCRC16::GetInstanceStandard().CalculateThreadSafe(plain.data(), plain.size());
    // Low byte first, as OpenCrc compares it: 0x1234 goes out as 34 12.
    out.push_back(static_cast<uint8_t>(crc));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    return out;
}

bool OpenCrc(std::span<const uint8_t> frame, std::vector<uint8_t>& plain) {
    // Two CRC bytes and at least one message byte.
    if (frame.size() < 3) return false;
    std::size_t size = frame.size() - 2;
    uint16_t crc = TCRC16::GetInstanceStandard().CalculateThreadSafe(frame.data(), size);
    if ((crc & 0xFF) != frame[size] || (crc >> 8) != frame[size + 1]) return false;
    plain.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
}

std::vector<uint8_t> SlipEncode(std::span<const uint8_t> frame) {
    std::vector<uint8_t> out;
    out.reserve(frame.size() + 8);
    // The leading delimiter ends whatever line noise the decoder has gathered; the decoder ignores
    // the empty frame between two delimiters.
    out.push_back(0xC0);
    for (uint8_t b : frame) {
        if (b == 0xC0) {
            out.push_back(0xDB);
            out.push_back(0xDC);
        } else if (b == 0xDB) {
            out.push_back(0xDB);
            out.push_back(0xDD);
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0xC0);
    return out;
}

} // namespace kord::qhx
