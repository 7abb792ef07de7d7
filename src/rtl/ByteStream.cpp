/*
 * Reads and writes typed values at a moving position in a block of bytes, little-endian whatever
 * the machine. The Put and Get overloads turn values into bytes and pass them through SetData and
 * GetData, or read Memory directly; the derived classes supply the storage, TByteStream a buffer
 * of its own that grows and TByteStreamMapped a fixed block of the caller's. Values carry no type
 * mark, so a reader must get them in the order and with the types they were put. The checks rely
 * on FPosition never exceeding GetSize.
 */
#include "rtl/ByteStream.h"

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace kord {

namespace {

// Shifts an unsigned copy, so the byte order does not depend on the machine and negative values
// keep their two's complement bits: the int32_t -2 becomes FE FF FF FF.
template <class T>
void EncodeLittleEndian(T value, unsigned char* out) {
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<unsigned char>(u >> (8 * i));
}

// The inverse: 34 12 read as uint16_t gives 0x1234. Each byte is widened before the shift, so the
// high bytes of a 64-bit value are not lost.
template <class T>
T DecodeLittleEndian(const unsigned char* in) {
    std::make_unsigned_t<T> u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u = static_cast<std::make_unsigned_t<T>>(u |
                                                 (static_cast<std::make_unsigned_t<T>>(in[i]) << (8 * i)));
    return static_cast<T>(u);
}

} // namespace

// The end itself is allowed, which is where appending starts.
void TByteStreamAbstract::SetPosition(std::size_t position) {
    if (position > GetSize())
        throw EByteStreamError("Byte stream position " + std::to_string(position) + " is beyond its end (" +
                               std::to_string(GetSize()) + " bytes)");
    FPosition = position;
}

void TByteStreamAbstract::CheckRead(std::size_t size) const {
    // Compares with the bytes left instead of adding to the position, since the sum could overflow
    // for a huge size.
    if (size > GetSize() - FPosition)
        throw EByteStreamError("Cannot read " + std::to_string(size) + " bytes at position " +
                               std::to_string(FPosition) + ": the byte stream ends at " +
                               std::to_string(GetSize()));
}

// Checks before copying, so a failed read changes neither the buffer nor the position. Size 0
// skips memcpy, whose pointers must be valid even then.
void TByteStreamAbstract::GetData(void* buffer, std::size_t size) {
    CheckRead(size);
    if (size > 0) std::memcpy(buffer, Memory() + FPosition, size);
    FPosition += size;
}

void TByteStreamAbstract::Put(bool value) {
    Put(static_cast<uint8_t>(value ? 1 : 0));
}

void TByteStreamAbstract::Put(uint8_t value) {
    SetData(&value, 1);
}

void TByteStreamAbstract::Put(uint16_t value) {
    unsigned char bytes[2];
    EncodeLittleEndian(value, bytes);
    SetData(bytes, sizeof(bytes));
}

void TByteStreamAbstract::Put(int32_t value) {
    unsigned char bytes[4];
    EncodeLittleEndian(value, bytes);
    SetData(bytes, sizeof(bytes));
}

void TByteStreamAbstract::Put(int64_t value) {
    unsigned char bytes[8];
    EncodeLittleEndian(value, bytes);
    SetData(bytes, sizeof(bytes));
}

// Stores the IEEE 754 bits as a 64-bit integer, so every value returns bit for bit: 1.0 becomes 00
// 00 00 00 00 00 F0 3F.
void TByteStreamAbstract::Put(double value) {
    static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    unsigned char bytes[8];
    EncodeLittleEndian(bits, bytes);
    SetData(bytes, sizeof(bytes));
}

// Writes a 4-byte length and then the bytes without a terminator: "abc" becomes 03 00 00 00 61 62
// 63. The length is a signed 32-bit number, hence the limit.
void TByteStreamAbstract::Put(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw EByteStreamError("Text of " + std::to_string(text.size()) +
                               " bytes is too long for a byte stream");
    Put(static_cast<int32_t>(text.size()));
    SetData(text.data(), text.size());
}

// Same layout as text, so the two cannot be told apart in the stream.
void TByteStreamAbstract::Put(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw EByteStreamError("Byte array of " + std::to_string(bytes.size()) +
                               " bytes is too long for a byte stream");
    Put(static_cast<int32_t>(bytes.size()));
    SetData(bytes.data(), bytes.size());
}

void TByteStreamAbstract::Get(bool& value) {
    uint8_t b;
    Get(b);
    // Any non-zero byte counts as true, though Put writes only 1.
    value = b != 0;
}

void TByteStreamAbstract::Get(uint8_t& value) {
    GetData(&value, 1);
}

void TByteStreamAbstract::Get(uint16_t& value) {
    unsigned char bytes[2];
    GetData(bytes, sizeof(bytes));
    value = DecodeLittleEndian<uint16_t>(bytes);
}

void TByteStreamAbstract::Get(int32_t& value) {
    unsigned char bytes[4];
    GetData(bytes, sizeof(bytes));
    value = DecodeLittleEndian<int32_t>(bytes);
}

void TByteStreamAbstract::Get(int64_t& value) {
    unsigned char bytes[8];
    GetData(bytes, sizeof(bytes));
    value = DecodeLittleEndian<int64_t>(bytes);
}

void TByteStreamAbstract::Get(double& value) {
    unsigned char bytes[8];
    GetData(bytes, sizeof(bytes));
    uint64_t bits = DecodeLittleEndian<uint64_t>(bytes);
    std::memcpy(&value, &bits, sizeof(value));
}

void TByteStreamAbstract::Get(std::string& text) {
    // Remembered from before the length, so a failed read can go back and the caller can try again
    // from the same place. With fewer than 4 bytes left, Get(length) raises without having moved.
    const std::size_t start = FPosition;
    int32_t length;
    Get(length);
    // A damaged length must neither allocate wildly nor leave the position inside the text.
    if (length < 0 || static_cast<std::size_t>(length) > GetSize() - FPosition) {
        FPosition = start;
        throw EByteStreamError("Byte stream text of " + std::to_string(length) + " bytes at position " +
                               std::to_string(start) + " runs past its end (" + std::to_string(GetSize()) +
                               " bytes)");
    }
    text.assign(reinterpret_cast<const char*>(Memory() + FPosition), static_cast<std::size_t>(length));
    FPosition += static_cast<std::size_t>(length);
}

void TByteStreamAbstract::Get(std::vector<uint8_t>& bytes) {
    const std::size_t start = FPosition;
    int32_t length;
    Get(length);
    // A negative length must be caught first: cast to size_t it would be huge. For example, length
    // 10 with 6 bytes left raises, and bytes keeps its old content.
    if (length < 0 || static_cast<std::size_t>(length) > GetSize() - FPosition) {
        FPosition = start;
        throw EByteStreamError("Byte stream array of " + std::to_string(length) + " bytes at position " +
                               std::to_string(start) + " runs past its end (" + std::to_string(GetSize()) +
                               " bytes)");
    }
    bytes.assign(Memory() + FPosition, Memory() + FPosition + length);
    FPosition += static_cast<std::size_t>(length);
}

TByteStream::TByteStream(const void* buffer, std::size_t size) {
    Initialize(buffer, size);
}

void TByteStream::Initialize() {
    FBytes.clear();
    FPosition = 0;
}

// Copies the bytes, so the caller's buffer is not needed afterwards; reading starts at the first
// one.
void TByteStream::Initialize(const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    FBytes.assign(bytes, bytes + size);
    FPosition = 0;
}

void TByteStream::SetData(const void* buffer, std::size_t size) {
    if (size == 0) return;
    // Overwrites in place and grows only past the end: 4 bytes written at position 8 of 10 replace
    // two and add two. The buffer must not lie inside this stream, because resize may move the
    // storage.
    if (FPosition + size > FBytes.size()) FBytes.resize(FPosition + size);
    std::memcpy(FBytes.data() + FPosition, buffer, size);
    FPosition += size;
}

// Nothing is copied, so the memory must outlive its use through this stream. A null pointer gives
// an empty stream whatever the size.
void TByteStreamMapped::Initialize(void* memory, std::size_t size) {
    FWritable = static_cast<unsigned char*>(memory);
    FMemory = FWritable;
    FSize = memory ? size : 0;
    FPosition = 0;
}

void TByteStreamMapped::Initialize(const void* memory, std::size_t size) {
    // A null FWritable marks the stream as read-only, and SetData then refuses to write. The
    // constness of the caller's pointer selects this overload.
    FWritable = nullptr;
    FMemory = static_cast<const unsigned char*>(memory);
    FSize = memory ? size : 0;
    FPosition = 0;
}

void TByteStreamMapped::SetData(const void* buffer, std::size_t size) {
    if (size == 0) return;
    if (!FWritable) throw EByteStreamError("The byte stream is mapped over read-only memory");
    // Mapped memory cannot grow, so a write that does not fit raises before a byte is copied: with
    // 10 bytes mapped and position 8, writing 4 fails and the last two stay as they were.
    if (size > FSize - FPosition)
        throw EByteStreamError("Cannot write " + std::to_string(size) + " bytes at position " +
                               std::to_string(FPosition) + ": the mapped memory ends at " +
                               std::to_string(FSize));
    std::memcpy(FWritable + FPosition, buffer, size);
    FPosition += size;
}

} // namespace kord
