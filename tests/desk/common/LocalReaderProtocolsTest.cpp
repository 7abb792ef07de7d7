// The desktop reader's two protocols as bytes in, codes out: one line per card technology, the frames
// and their faults, and what the reader does with a peer that never ends its line.
#include "desk/common/LocalReaderProtocols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kord;

namespace {

// A frame of the framed protocol: "#", the ten nibbles as 0x30 + nibble, the check, the end byte.
std::string Frame(const std::string& code, int checkDelta = 0, char end = '\r') {
    std::string frame = "#";
    int check = 0;
    for (char digit : code) {
        const int nibble = std::stoi(std::string(1, digit), nullptr, 16);
        check ^= nibble;
        frame += static_cast<char>(0x30 + nibble);
    }
    frame += static_cast<char>(0x30 + ((check + checkDelta) & 0x0F));
    frame += end;
    return frame;
}

std::vector<std::string> FramedCodes(const std::string& bytes) {
    TFramedProtocol protocol;
    std::vector<std::string> codes;
    for (char byte : bytes)
        if (auto code = protocol.Feed(static_cast<uint8_t>(byte))) codes.push_back(*code);
    return codes;
}

// The codes the line protocol reports for the bytes, as the reader reports them.
std::vector<std::string> LineCodes(const std::string& bytes) {
    TLineProtocol lines;
    TCardLineFilter cards;
    std::vector<std::string> codes;
    for (char byte : bytes)
        if (auto line = lines.Feed(static_cast<uint8_t>(byte)))
            if (auto code = cards.Feed(*line)) codes.push_back(*code);
    return codes;
}

TEST(LocalReaderProtocolsTest, EachTechnologysLineGivesItsCodeOrNone) {
    const struct {
        const char* Line;
        const char* Code;
    } cases[] = {
        {"Em-Marine[0A1B] 012,34567", "0A1B0C8707"},
        {"Em-Marine[0a1b] 255,65535", "0A1BFFFFFF"}, // codes are upper case whatever came
        {"Em-Marine[0A1B] 256,34567", ""},           // facility out of range
        {"Em-Marine[0A1B] 012,65536", ""},           // number out of range
        {"Em-Marine[0A1B] 12,34567", ""},            // facility of two digits
        {"Em-Marine[0A1G] 012,34567", ""},           // not hexadecimal
        {"AWID[00FF] 001,00001", "00FF010001"},
        {"GPROX[1234] 100,00100", "1234640064"},
        {"INNAR[ABCD] 000,00000", "ABCD000000"},
        {"SPP[ABCD] 000,00002", "ABCD000002"},
        {"HID[12AB34CD] 01234", "AB34CD04D2"},     // 8 digits: the last six and the number
        {"HID[1234AB78CDEF] 65535", "0000ABFFFF"}, // 12 digits: digits 5..6 and the number
        {"HID[12AB34CD] 65536", ""},
        {"HID[12AB34] 01234", ""},
        {"Mifare[04A1B2C3] 0,0 1K", "00C3B2A104"}, // the bytes reversed
        {"Mifare[04A1B2C3] 0,0 4K extra", "00C3B2A104"},
        {"Mifare[04A1B2C3] 0,0  (0004,09)", "00C3B2A104"}, // no kind: the answer to select decides
        {"Mifare[04A1B2C3] 0,0  (0004,28)", "00C3B2A104"},
        {"Mifare[04A1B2C3] 0,0  (0004,10)", ""},
        {"Mifare[04A1B2C3] 0,0 XX", ""},
        {"Mifare[04A1B2C3D4E5F6] 0,0 UL", "04A1D4E5F6"}, // 14 digits: the first four and the last six
        {"Mifare[04A1B2C3D4E5F6] 0,0 1K", ""},
        {"CryptedMifare[0123456789] 0,0 1K", "0123456789"}, // not taken by the Mifare rule
        {"MobileID[0011223344556677] 0,0", "3344556677"},
        {"MobileID[00112233445566] 0,0", ""},
        {"Proximity[0A1B] 012,34567", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeCardLine(c.Line), c.Code) << c.Line;
}

TEST(LocalReaderProtocolsTest, FramesReportWhenWholeAndChecked) {
    EXPECT_EQ(FramedCodes(Frame("0123456789")), std::vector<std::string>{"0123456789"});
    EXPECT_EQ(FramedCodes(Frame("FEDCBA9876")), std::vector<std::string>{"FEDCBA9876"});
    EXPECT_TRUE(FramedCodes(Frame("0123456789", 1)).empty());       // wrong check
    EXPECT_TRUE(FramedCodes(Frame("0123456789", 0, '\n')).empty()); // no CR at the end
    // A "#" inside a broken frame starts the next one.
    EXPECT_EQ(FramedCodes("#0123" + Frame("AB00001701")), std::vector<std::string>{"AB00001701"});
    // Noise between frames is skipped; a card held on the reader reports every frame.
    EXPECT_EQ(FramedCodes("xx" + Frame("AB00001701") + "\r\n" + Frame("AB00001701")),
              (std::vector<std::string>{"AB00001701", "AB00001701"}));
}

TEST(LocalReaderProtocolsTest, ACardHeldOnTheReaderReportsOnceUntilAnotherLine) {
    const std::string first = "Em-Marine[0A1B] 012,34567\r\n";
    const std::string second = "Mifare[04A1B2C3] 0,0 1K\r\n";
    EXPECT_EQ(LineCodes(first + first), std::vector<std::string>{"0A1B0C8707"});
    EXPECT_EQ(LineCodes(first + second + first),
              (std::vector<std::string>{"0A1B0C8707", "00C3B2A104", "0A1B0C8707"}));
    // A line without a code ends the run.
    EXPECT_EQ(LineCodes(first + "no card\r\n" + first),
              (std::vector<std::string>{"0A1B0C8707", "0A1B0C8707"}));
    // A line not ended by CR LF is no line yet.
    EXPECT_TRUE(LineCodes("Em-Marine[0A1B] 012,34567\r").empty());
}

// Reads end wherever the port's driver had bytes: a stream cut in two anywhere gives the codes of the
// whole.
TEST(LocalReaderProtocolsTest, TheSameBytesSplitAtEveryBoundaryGiveTheSameCodes) {
    const std::string lines = "USB Z-2\r\nEm-Marine[0A1B] 012,34567\r\nEm-Marine[0A1B] 012,34567\r\n"
                              "HID[12AB34CD] 01234\r\nMobileID[0011223344556677] 0,0\r\n";
    const std::string frames =
        "x" + Frame("AB00001701") + Frame("AB00001701", 2) + "#01" + Frame("0123456789");
    const auto chunked = [](const std::string& bytes, size_t cut, auto feed) {
        std::vector<std::string> codes;
        for (const std::string& chunk : {bytes.substr(0, cut), bytes.substr(cut)})
            feed(chunk, codes);
        return codes;
    };
    const std::vector<std::string> wholeLines = LineCodes(lines);
    const std::vector<std::string> wholeFrames = FramedCodes(frames);
    ASSERT_EQ(wholeLines, (std::vector<std::string>{"0A1B0C8707", "AB34CD04D2", "3344556677"}));
    ASSERT_EQ(wholeFrames, (std::vector<std::string>{"AB00001701", "0123456789"}));
    for (size_t cut = 0; cut <= lines.size(); ++cut) {
        TLineProtocol protocol;
        TCardLineFilter filter;
        EXPECT_EQ(chunked(lines, cut,
                          [&](const std::string& chunk, std::vector<std::string>& codes) {
                              for (char byte : chunk)
                                  if (auto line = protocol.Feed(static_cast<uint8_t>(byte)))
                                      if (auto code = filter.Feed(*line)) codes.push_back(*code);
                          }),
                  wholeLines)
            << "cut at " << cut;
    }
    for (size_t cut = 0; cut <= frames.size(); ++cut) {
        TFramedProtocol protocol;
        EXPECT_EQ(chunked(frames, cut,
                          [&](const std::string& chunk, std::vector<std::string>& codes) {
                              for (char byte : chunk)
                                  if (auto code = protocol.Feed(static_cast<uint8_t>(byte)))
                                      codes.push_back(*code);
                          }),
                  wholeFrames)
            << "cut at " << cut;
    }
}

TEST(LocalReaderProtocolsTest, AnOverlongLineIsDroppedAndTheNextLineDecodes) {
    // Ten kilobytes of card lines that never end: as one line it would decode to the first card.
    std::string flood;
    while (flood.size() < 10240)
        flood += "Em-Marine[0A1B] 012,34567 ";
    EXPECT_EQ(LineCodes(flood + "\r\nMifare[04A1B2C3] 0,0 1K\r\n"), std::vector<std::string>{"00C3B2A104"});
    // The limit itself: 256 bytes before the CR LF pass, 257 do not.
    const std::string card = "Em-Marine[0A1B] 012,34567";
    EXPECT_EQ(LineCodes(card + std::string(256 - card.size(), ' ') + "\r\n"),
              std::vector<std::string>{"0A1B0C8707"});
    EXPECT_TRUE(LineCodes(card + std::string(257 - card.size(), ' ') + "\r\n").empty());
    // The dropped line's own CR LF ends the dropping.
    EXPECT_EQ(LineCodes(std::string(300, 'x') + "\r" + "\nMifare[04A1B2C3] 0,0 1K\r\n"),
              std::vector<std::string>{"00C3B2A104"});
}

TEST(LocalReaderProtocolsTest, IdentificationAnswersAndIndicationBytes) {
    std::array<std::string, 5> expected;
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = ReaderIdentificationAnswers[i];
    EXPECT_EQ(MatchIdentificationAnswer("USB Z-2 v3.1", expected), 1);
    EXPECT_EQ(MatchIdentificationAnswer(">USB TESSOR RS DESKTOP READER 2.0", expected), 3);
    EXPECT_EQ(MatchIdentificationAnswer("usb z-2", expected), 0); // case counts
    expected[0].clear();
    EXPECT_EQ(MatchIdentificationAnswer("USB Z-2", expected), 0); // an empty answer is skipped
    EXPECT_EQ(IndicationBytes(0x8000), (std::array<uint8_t, 3>{0x49, 0x00, 0x80}));
    EXPECT_EQ(IndicationBytes(0x2000), (std::array<uint8_t, 3>{0x49, 0x00, 0x20}));
    EXPECT_EQ(IndicationBytes(0xFFFF), (std::array<uint8_t, 3>{0x49, 0x2A, 0xA7}));
}

} // namespace
