/*
 * Checks how values are laid out in a byte stream and read back, for a stream that owns its bytes
 * and for one mapped onto the caller's memory. Values carry no type marks, so a reader has to call
 * Get in the order and with the types of the Put calls. Both kinds share one position, which moves
 * on with each successful transfer. Tests that write and read through the same stream therefore
 * set it back to 0 first. A transfer that does not fit raises EByteStreamError.
 */
#include "rtl/ByteStream.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

using namespace kord;

TEST(ByteStream, RoundTripOfEveryKind) {
    TByteStream out;
    out.Put(true);
    out.Put(false);
    out.Put(uint8_t{0xAB});
    out.Put(uint16_t{0xBEEF});
    out.Put(int32_t{-123456789});
    out.Put(std::numeric_limits<int64_t>::min());
    out.Put(-1.5e300);
    out.Put("");
    out.Put(std::string("Grüße aus 東京"));
    const unsigned char raw[] = {0, 1, 2, 0xFF};
    // Raw data goes in without a count, so the reader must know its size, unlike the texts before
    // it.
    out.SetData(raw, sizeof(raw));

    TByteStream in(out.GetBytes().data(), out.GetSize());
    bool b1, b2;
    uint8_t byte;
    uint16_t word;
    int32_t i32;
    int64_t i64;
    double d;
    // Starts non-empty so that reading an empty text has to clear it.
    std::string empty = "x", text;
    unsigned char back[4];
    in.Get(b1);
    in.Get(b2);
    in.Get(byte);
    in.Get(word);
    in.Get(i32);
    in.Get(i64);
    in.Get(d);
    in.Get(empty);
    in.Get(text);
    in.GetData(back, sizeof(back));
    EXPECT_TRUE(b1);
    EXPECT_FALSE(b2);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(i32, -123456789);
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(d, -1.5e300);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(text, "Grüße aus 東京");
    EXPECT_EQ(std::vector<unsigned char>(back, back + 4), std::vector<unsigned char>(raw, raw + 4));
    EXPECT_EQ(in.GetPosition(), in.GetSize());
}

TEST(ByteStream, StoredLayoutIsLittleEndianWithByteCountedUtf8Texts) {
    TByteStream s;
    s.Put(int32_t{0x01020304});
    s.Put(uint16_t{0x0A0B});
    s.Put(true);
    s.Put("é");
    // Four bytes of integer, two of word, one of bool, then the text: a four-byte count of 2 and
    // the bytes C3 A9. The count is of bytes, not characters, as "é" is one character.
    EXPECT_EQ(s.GetBytes(), (std::vector<unsigned char>{0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A, 0x01, 0x02, 0x00,
                                                        0x00, 0x00, 0xC3, 0xA9}));
}

TEST(ByteStream, ReadingPastTheEndRaisesAndReadsNothing) {
    TByteStream s;
    s.Put(uint16_t{7});
    s.SetPosition(0);
    int32_t value = 0;
    EXPECT_THROW(s.Get(value), EByteStreamError);
    EXPECT_EQ(s.GetPosition(), 0u);
    EXPECT_THROW(s.SetPosition(3), EByteStreamError);

    // A text whose byte count runs past the end (a damaged stream).
    s.Initialize();
    // The 1000 is read as a text's byte count, but only six bytes follow: the count and two
    // letters of "ab". The failed Get also takes back the four count bytes, leaving the position
    // at 0.
    s.Put(int32_t{1000});
    s.Put("ab");
    s.SetPosition(0);
    std::string text;
    EXPECT_THROW(s.Get(text), EByteStreamError);
    EXPECT_EQ(s.GetPosition(), 0u);
    s.Initialize();
    s.Put(int32_t{-1});
    s.SetPosition(0);
    EXPECT_THROW(s.Get(text), EByteStreamError);
}

// Byte arrays (picture files in drawings) read back whole; a count that lies about what follows is
// refused before anything is allocated, the position left at the count.
TEST(ByteStream, ByteArraysRoundTripAndRefuseLyingLengths) {
    TByteStream s;
    const std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x00, 0xFF};
    s.Put(bytes);
    s.Put(std::vector<uint8_t>{});
    // Each array has a four-byte count before it, so the sizes are 4 + 6 and 4 + 0, 14 in all.
    EXPECT_EQ(s.GetSize(), 4u + bytes.size() + 4u);
    s.SetPosition(0);
    std::vector<uint8_t> back = {1}, empty = {1};
    s.Get(back);
    s.Get(empty);
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(empty.empty());

    // Six bytes follow the count: 7 is one too many, -1 is negative, and the maximum would
    // overflow a 32-bit sum of position and length.
    for (const int32_t length : {int32_t{7}, int32_t{-1}, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(length);
        s.Initialize();
        s.Put(length);
        s.SetData("\x01\x02\x03\x04\x05\x06", 6);
        s.SetPosition(0);
        EXPECT_THROW(s.Get(back), EByteStreamError);
        EXPECT_EQ(s.GetPosition(), 0u);
    }
}

TEST(ByteStreamMapped, WritesIntoTheCallersMemoryAndNotPastIt) {
    std::array<unsigned char, 6> memory{};
    TByteStreamMapped out(memory.data(), memory.size());
    out.Put(int32_t{-2});
    out.Put(uint16_t{0x1234});
    // The integer and the word fill the six bytes exactly, so a seventh is refused and the
    // position stays at 6.
    EXPECT_THROW(out.Put(uint8_t{1}), EByteStreamError);
    EXPECT_EQ(out.GetPosition(), 6u);
    EXPECT_EQ(memory, (std::array<unsigned char, 6>{0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));

    const unsigned char* readOnly = memory.data();
    // The pointer to const picks the read-only form of the stream.
    TByteStreamMapped in(static_cast<const void*>(readOnly), memory.size());
    int32_t i;
    uint16_t w;
    in.Get(i);
    in.Get(w);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(w, 0x1234);
    EXPECT_THROW(in.Get(w), EByteStreamError);
    // Back at 0 there is room for a byte, so the Put below fails because the stream is read-only,
    // not because it is full.
    in.Initialize();
    EXPECT_EQ(in.GetPosition(), 0u);
    EXPECT_THROW(in.Put(uint8_t{1}), EByteStreamError);
    EXPECT_EQ(memory[0], 0xFE);
}
