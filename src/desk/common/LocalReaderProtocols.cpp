/*
 * Turns the raw bytes of card readers into card codes of ten hexadecimal digits, and builds the
 * bytes of an indication command. Two byte-fed state machines cover the two kinds of input: one
 * yields a code from a framed message directly, the other yields text lines, which then have to be
 * decoded by the keyword of their card technology. A filter on top of the line decoding suppresses
 * repeats. The machines and the filter carry state from call to call, so each input stream needs
 * its own instance and its bytes in order.
 */
#include "desk/common/LocalReaderProtocols.h"

#include "rtl/HexText.h"
#include "rtl/StringUtils.h"

#include <cctype>
#include <cstdio>

namespace kord {

namespace {

constexpr uint8_t FrameStart = '#';
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

// A data or check byte carries its nibble as 0x30 + nibble.
bool IsNibbleByte(uint8_t byte) {
    return (byte & 0xF0) == 0x30;
}

bool IsHex(const std::string& text) {
    // An empty text is not a number, so a missing field fails here.
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A decimal field of exactly width digits within 0..max.
std::optional<uint32_t> Decimal(const std::string& text, std::size_t width, uint32_t max) {
    // The width is checked first, which also keeps the sum from overflowing: the widest field used
    // here has five digits.
    if (text.size() != width) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

std::string HexNumber(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The technologies in the order they are searched: "CryptedMifare" before "Mifare", which it contains.
enum TCardTechnology {
    ctEmMarine,
    ctHid,
    ctCryptedMifare,
    ctMifare,
    ctAwid,
    ctGprox,
    ctInnar,
    ctSpp,
    ctMobileId
};
// The position in this list is cast to TCardTechnology, so both must keep the same order and
// length.
constexpr std::array<const char*, 9> TechnologyKeywords = {
    "Em-Marine", "HID", "CryptedMifare", "Mifare", "AWID", "GPROX", "INNAR", "SPP", "MobileID"};

std::string BuildCode(TCardTechnology technology, const std::string& hex, const std::string& left,
                      const std::string& right, const std::string& kind, const std::string& tail) {
    switch (technology) {
    case ctEmMarine:
    case ctAwid:
    case ctGprox:
    case ctInnar:
    case ctSpp: {
        const auto facility = Decimal(left, 3, 255);
        const auto number = Decimal(right, 5, 65535);
        // Four hex digits, two for the facility and four for the number make ten: "0012", 123 and
        // 45678 give "00127BB26E".
        if (hex.size() != 4 || !IsHex(hex) || !facility || !number) return {};
        return hex + HexNumber(*facility, 2) + HexNumber(*number, 4);
    }
    case ctHid: {
        const auto number = Decimal(left, 5, 65535);
        if (!number) return {};
        // Six digits of the hex field are kept after skipping two: "AB123456" with 00258 gives
        // "1234560102". The longer form keeps only its fifth and sixth digits and is padded with
        // zeros in front.
        if (hex.size() == 8 && IsHex(hex.substr(2, 6))) return hex.substr(2, 6) + HexNumber(*number, 4);
        if (hex.size() == 12 && IsHex(hex.substr(4, 2)))
            return "0000" + hex.substr(4, 2) + HexNumber(*number, 4);
        return {};
    }
    case ctCryptedMifare:
        // Only the length is checked here; the caller checks that the digits are hexadecimal.
        return hex.size() == 10 ? hex : std::string();
    case ctMifare:
        if (hex.size() == 8) {
            // "12345678" becomes "0078563412" once one of these kinds or tails has been accepted.
            const bool kindAccepted =
                kind == "1K" || kind == "4K" || kind == "MM" || kind == "UN" || kind == "DF";
            const bool tailAccepted = kind.empty() && (tail == "(0004,09)" || tail == "(0004,28)");
            if (!kindAccepted && !tailAccepted) return {};
            // the bytes come least significant first
            return "00" + hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2);
        }
        // The first four and the last six digits are kept: "0123456789ABCD" gives "012389ABCD".
        if (hex.size() == 14 && (kind == "DF" || kind == "UL" || kind == "MP"))
            return hex.substr(0, 4) + hex.substr(8, 6);
        return {};
    case ctMobileId:
        return hex.size() == 16 ? hex.substr(6, 10) : std::string();
    }
    return {};
}

} // namespace

// State 0 waits for the start byte, 1 to 10 take the ten code digits, 11 takes the check byte and
// 12 the closing CR. The check is the XOR of the digits: for 0000001234 it is 4, sent as 0x34.
std::optional<std::string> TFramedProtocol::Feed(uint8_t byte) {
    // The byte is not dropped after the reset: a start byte in the middle of a broken frame opens
    // the next frame at once.
    if (FState >= 1 && FState <= 11 && !IsNibbleByte(byte)) FState = 0; // and the byte starts afresh
    switch (FState) {
    case 0:
        if (byte == FrameStart) {
            FCheck = 0;
            FCode.clear();
            FState = 1;
        }
        return std::nullopt;
    case 11:
        FState = (byte & 0x0F) == FCheck ? 12 : 0;
        return std::nullopt;
    case 12:
        FState = 0;
        if (byte == CR) return FCode;
        return std::nullopt;
    default:
        FCheck ^= byte & 0x0F;
        FCode += HexDigit(byte & 0x0F);
        ++FState;
        return std::nullopt;
    }
}

std::optional<std::string> TLineProtocol::Feed(uint8_t byte) {
    const bool lineEnd = FLast == CR && byte == LF;
    // The last byte is recorded even while discarding, or the CR LF that ends an overlong line
    // would go unnoticed.
    FLast = byte;
    if (FDiscarding) {
        if (lineEnd) FDiscarding = false;
        return std::nullopt;
    }
    FBuffer.push_back(static_cast<char>(byte));
    if (lineEnd) {
        std::string line = FBuffer.substr(0, FBuffer.size() - 2);
        FBuffer.clear();
        if (line.empty()) return std::nullopt;
        return line;
    }
    // Room is left for the CR LF after MaxLength bytes, no more.
    const bool crPending = byte == CR;
    // A line of exactly MaxLength bytes still passes: its CR is allowed for here, and its LF was
    // handled above. One more text byte drops the whole line up to its CR LF, so no cut-off line
    // is ever reported.
    if (FBuffer.size() > MaxLength + (crPending ? 1 : 0)) {
        FBuffer.clear();
        FBuffer.shrink_to_fit();
        FDiscarding = true;
    }
    return std::nullopt;
}

std::string DecodeCardLine(const std::string& line) {
    for (std::size_t t = 0; t < TechnologyKeywords.size(); ++t) {
        const std::string keyword = TechnologyKeywords[t];
        if (line.find(keyword) == std::string::npos) continue;
        std::string rest = line;
        // Each step cuts its piece off what the previous ones left in the rest, so their order
        // must follow the layout of the line: hex field in brackets, number pair, kind, tail.
        StrGetToken(rest, keyword + "[");
        const std::string hex = StrGetToken(rest, "]");
        StrGetToken(rest, " ");
        std::string pair = StrGetToken(rest, " ");
        const std::string left = StrGetToken(pair, ",");
        const std::string& right = pair;
        const std::string kind = StrGetToken(rest, " ");
        const std::string code = BuildCode(static_cast<TCardTechnology>(t), hex, left, right, kind, rest);
        // Whatever the rule copied from the line must be a card code of ours.
        return code.size() == 10 && IsHex(code) ? Upper(code) : std::string();
    }
    return {};
}

std::optional<std::string> TCardLineFilter::Feed(const std::string& line) {
    std::string code = DecodeCardLine(line);
    const bool repeated = code == FPrevious;
    // An empty code is remembered too, so an undecodable line ends the repetition: card A, A,
    // unreadable, A reports A on the first and the last line only.
    FPrevious = code;
    if (code.empty() || repeated) return std::nullopt;
    return code;
}

int MatchIdentificationAnswer(const std::string& line, const std::array<std::string, 5>& expected) {
    // Empty entries are skipped because an empty text is found in every line. The first match wins
    // and is numbered from 1, which leaves 0 for no match.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!expected[i].empty() && line.find(expected[i]) != std::string::npos)
            return static_cast<int>(i) + 1;
    return 0;
}

// The low byte of the state goes out before the high byte, and each mask lets only its own bits
// through: 0xFFFF gives 0x49, 0x2A, 0xA7.
std::array<uint8_t, 3> IndicationBytes(uint16_t state) {
    return {0x49, static_cast<uint8_t>(state & 0x2A), static_cast<uint8_t>((state >> 8) & 0xA7)};
}

} // namespace kord
