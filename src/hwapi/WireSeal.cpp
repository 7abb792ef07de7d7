#include "hwapi/WireSeal.h"

#include "rtl/Exception.h"
#include "rtl/Hash.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace kord::qhx {

namespace {

constexpr uint8_t Aad[] = {'K', 'Q', 'X', '1'};

struct TCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

} // namespace

TWireKey::TWireKey(const TKeyBytes& source) : FSource(source) {
    std::unique_ptr<EVP_PKEY_CTX, TCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    static const unsigned char salt[] = "kord-qhx-wire";
    static const unsigned char info[] = "e1 datagram key";
    std::size_t length = FKey.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt, sizeof salt - 1) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), source.data(), static_cast<int>(source.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), info, sizeof info - 1) <= 0 ||
        EVP_PKEY_derive(ctx.get(), FKey.data(), &length) <= 0)
        throw Exception("Cannot derive the device protocol key");
}

std::vector<uint8_t> TWireKey::Seal(std::span<const uint8_t> plain) const {
    std::vector<uint8_t> out(SealNonceSize + plain.size() + SealTagSize);
    if (RAND_bytes(out.data(), SealNonceSize) != 1) throw Exception("No random nonce available");
    std::unique_ptr<EVP_CIPHER_CTX, TCtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, FKey.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, Aad, sizeof Aad) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + SealNonceSize, &len, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + SealNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, SealTagSize,
                            out.data() + SealNonceSize + plain.size()) != 1)
        throw Exception("Cannot encipher a datagram");
    return out;
}

bool TWireKey::Open(std::span<const uint8_t> datagram, std::vector<uint8_t>& plain) const {
    if (datagram.size() < SealNonceSize + SealTagSize) return false;
    std::size_t size = datagram.size() - SealNonceSize - SealTagSize;
    std::vector<uint8_t> out(size);
    std::unique_ptr<EVP_CIPHER_CTX, TCtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    uint8_t tag[SealTagSize];
    std::copy(datagram.end() - SealTagSize, datagram.end(), tag);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, FKey.data(), datagram.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, Aad, sizeof Aad) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &len, datagram.data() + SealNonceSize,
                          static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, SealTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &len) != 1)
        return false;
    plain = std::move(out);
    return true;
}

std::vector<uint8_t> SealCrc(std::span<const uint8_t> plain) {
    std::vector<uint8_t> out(plain.begin(), plain.end());
    uint16_t crc = TCRC16::GetInstanceStandard().CalculateThreadSafe(plain.data(), plain.size());
    out.push_back(static_cast<uint8_t>(crc));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    return out;
}

bool OpenCrc(std::span<const uint8_t> frame, std::vector<uint8_t>& plain) {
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
