#pragma once
// What a desktop card reader sends, turned into card codes (10 upper-case hexadecimal digits): the
// framed protocol of the older readers ("#", ten data bytes, a check byte, CR) and the line protocol of
// the newer ones (text lines ended by CR LF that name the card technology). No I/O here: the reader's
// thread feeds the bytes it reads, in order, whatever the reads' boundaries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kord {

// One frame at a time; every valid frame is a read, the same code twice included.
class TFramedProtocol {
public:
    // The code when the byte completes a valid frame.
    std::optional<std::string> Feed(uint8_t byte);

private:
    int FState = 0; // 0 waiting for "#", 1..10 data, 11 check, 12 the CR
    uint8_t FCheck = 0;
    std::string FCode;
};

// The lines of the line protocol, without their CR LF. A line longer than MaxLength is the peer's fault
// or noise: it is dropped whole, and the next line after its CR LF is taken again.
class TLineProtocol {
public:
    static constexpr std::size_t MaxLength = 256;

    // The line when the byte ends one (empty lines are not reported).
    std::optional<std::string> Feed(uint8_t byte);

private:
    std::string FBuffer;
    bool FDiscarding = false;
    uint8_t FLast = 0;
};

// The code of a card line ("Em-Marine[0A1B] 012,34567"); empty when the line names no technology or
// breaks its rule.
std::string DecodeCardLine(const std::string& line);

// A card line reports only a code that differs from the one before it: a card held on the reader is
// one read. A line without a code ends the run, so the same card reports again after it.
class TCardLineFilter {
public:
    std::optional<std::string> Feed(const std::string& line);

private:
    std::string FPrevious;
};

// The answers a reader gives to "i", by model number 1..5 (the model is the position).
inline constexpr std::array<const char*, 5> ReaderIdentificationAnswers = {
    "USB Z-2", "USB TESSOR DESKTOP READER", "USB TESSOR RS DESKTOP READER", "USB TESSOR BLE DESKTOP READER",
    "MODEL DESKTOP READER"};
// The model whose answer speaks the framed protocol at 9600 baud.
inline constexpr int FramedAt9600Model = 3;

// The first of the expected answers (empty ones skipped) that the line contains, as its position from 1;
// 0 for none.
int MatchIdentificationAnswer(const std::string& line, const std::array<std::string, 5>& expected);

// The three bytes that set a framed reader's indication state.
std::array<uint8_t, 3> IndicationBytes(uint16_t state);

} // namespace kord
