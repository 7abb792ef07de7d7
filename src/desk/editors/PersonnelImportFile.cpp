/*
 * Reads a personnel file whole, works out its encoding, cuts it into numbered UTF-8 lines and
 * splits a line into fields with libcsv. Read passes the bytes to FromBytes, which settles the
 * encoding and the start of the text; Decode can then be repeated with another code page without
 * reading the file again. A line that cannot be decoded is kept and marked with its error, while
 * an unreadable file, a bad separator or wrong quoting throws.
 */
#include "desk/editors/PersonnelImportFile.h"

#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <csv.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace kord {

const char* const SCannotReadImportFile = "Cannot read the file \"%s\": %s";
const char* const SUndecodableLine = "The line cannot be read as %s";
const char* const SUnterminatedQuote = "A quoted field is not closed";
const char* const SMisplacedQuote = "A field with quotes must be quoted whole, each of its quotes doubled";
const char* const SInvalidImportSeparator =
    "The registry value \"CsvDelimiter\" must be one character other than a quote or a line end: \"%s\"";

namespace {

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        char32_t code = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        if ((byte & 0xE0) == 0xC0) {
            extra = 1;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            extra = 2;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            extra = 3;
            code = byte & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a character cut off by the end of
        // the text is refused before the loop reads past it.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: 0xD0 0x96 starts as 0x10 and becomes 0x10 * 64
            // + 0x16 = 0x416.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode's end are not UTF-8.
        static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by the number of continuation bytes. 0xC0 0x80 decodes to 0, below
        // the 0x80 a two-byte form must reach, and is refused.
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// One conversion of iconv, reset for every line.
class TConverter {
public:
    explicit TConverter(const std::string& from) : FHandle(iconv_open("UTF-8", from.c_str())) {}
    ~TConverter() {
        if (FHandle != reinterpret_cast<iconv_t>(-1)) iconv_close(FHandle);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    // False when the bytes are not text of the encoding.
    bool Convert(std::string_view bytes, std::string& text) {
        text.clear();
        // Returns the converter to its initial state, since the line before may have failed
        // halfway.
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        std::string input(bytes);
        char* in = input.data();
        size_t inLeft = input.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(FHandle, &in, &inLeft, &out, &outLeft);
            text.append(buffer, static_cast<size_t>(out - buffer));
            // E2BIG only means that the buffer is full; iconv has moved in and inLeft on, so the
            // next round continues from there. 2000 Cyrillic letters in CP866 become 4000 bytes
            // and take four rounds. A character cut off at the end of the input counts as a
            // failure.
            if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
        }
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        // A call without input writes out whatever a stateful encoding still holds back.
        if (iconv(FHandle, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return false;
        text.append(buffer, static_cast<size_t>(out - buffer));
        return true;
    }

private:
    iconv_t FHandle;
};

std::string WithoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

} // namespace

TPersonnelImportFile TPersonnelImportFile::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception(StrFormat(SCannotReadImportFile, {path, std::strerror(errno)}));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw Exception(StrFormat(SCannotReadImportFile, {path, std::strerror(errno)}));
    return FromBytes(std::move(bytes).str());
}

TPersonnelImportFile TPersonnelImportFile::FromBytes(std::string bytes) {
    TPersonnelImportFile file;
    file.FBytes = std::move(bytes);
    const std::string_view text = file.FBytes;
    // Byte order marks are tested first because they settle the encoding by themselves; FStart
    // then keeps the mark out of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        file.FStart = 3;
    } else if (text.substr(0, 2) == "\xFF\xFE") {
        file.FEncoding = eUtf16LE;
        file.FStart = 2;
    } else if (text.substr(0, 2) == "\xFE\xFF") {
        file.FEncoding = eUtf16BE;
        file.FStart = 2;
    } else if (!IsValidUtf8(text)) {
        // One invalid sequence anywhere sends the whole file to the code page: a byte 0xE9
        // followed by a comma is enough.
        file.FEncoding = eCodePage;
    }
    return file;
}

const std::vector<std::string>& TPersonnelImportFile::CodePages() {
    static const std::vector<std::string> pages = {"WINDOWS-1251", "WINDOWS-1252", "CP866",
                                                   "KOI8-R",       "ISO-8859-1",   "ISO-8859-5"};
    return pages;
}

// The code page matters only for a file that has neither a mark nor valid UTF-8. Lines are
// numbered from 1, and undecodable ones count too, so the numbers match the file.
std::vector<TImportLine> TPersonnelImportFile::Decode(const std::string& codePage) const {
    std::vector<TImportLine> lines;
    const std::string_view text = std::string_view(FBytes).substr(FStart);
    if (FEncoding == eUtf16LE || FEncoding == eUtf16BE) {
        // Lines end at the code unit 0x000A, whichever its byte order.
        const bool little = FEncoding == eUtf16LE;
        TConverter converter(little ? "UTF-16LE" : "UTF-16BE");
        size_t start = 0;
        for (size_t at = 0;; at += 2) {
            // No whole code unit left: the last line ends here.
            const bool end = at + 1 >= text.size();
            // Both bytes of the unit are compared, because 0x0A alone can be half of another
            // character: U+040A is stored as 0A 04 in little-endian order.
            const bool newline = !end && (little ? text[at] == '\n' && text[at + 1] == 0
                                                 : text[at] == 0 && text[at + 1] == '\n');
            if (!end && !newline) continue;
            // An odd byte at the end of the file goes into the last line, which then fails to
            // convert and is marked.
            const std::string_view bytes = text.substr(start, (end ? text.size() : at) - start);
            // A final newline starts no further line, but an empty file still gives one empty
            // line.
            if (end && bytes.empty() && !lines.empty()) break;
            TImportLine line;
            line.Number = static_cast<int32_t>(lines.size()) + 1;
            if (!converter.Convert(bytes, line.Text))
                line.DecodeError = StrFormat(SUndecodableLine, {"UTF-16"});
            // Done after the conversion, when the carriage return is a single byte.
            line.Text = WithoutCarriageReturn(line.Text);
            lines.push_back(std::move(line));
            if (end) break;
            start = at + 2;
        }
        return lines;
    }
    std::unique_ptr<TConverter> converter;
    // A name iconv does not know does not throw here; each line is marked as undecodable instead.
    if (FEncoding == eCodePage) converter = std::make_unique<TConverter>(codePage);
    size_t start = 0;
    // The bound includes the size so that empty text gives one line. For "a\n" the second pass
    // starts at 2, finds nothing and stops at the break; for "a" the start becomes 2, past the
    // size 1, and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        // The end of the last line is not a line of its own.
        if (last && start == end && !lines.empty()) break;
        TImportLine line;
        line.Number = static_cast<int32_t>(lines.size()) + 1;
        const std::string raw = WithoutCarriageReturn(text.substr(start, end - start));
        if (!converter) {
            line.Text = raw;
            if (!IsValidUtf8(raw)) line.DecodeError = StrFormat(SUndecodableLine, {"UTF-8"});
        } else if (!converter->Valid() || !converter->Convert(raw, line.Text)) {
            line.DecodeError = StrFormat(SUndecodableLine, {codePage});
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Bytes from 0x80 up are refused because in UTF-8 they are parts of longer characters, which such
// a separator would cut apart.
char ImportSeparator(const std::string& registryValue) {
    if (registryValue.size() != 1 || registryValue[0] == '"' || registryValue[0] == '\r' ||
        registryValue[0] == '\n' || static_cast<unsigned char>(registryValue[0]) >= 0x80)
        throw Exception(StrFormat(SInvalidImportSeparator, {registryValue}));
    return registryValue[0];
}

namespace {

struct TSplitting {
    std::vector<std::string> Fields;
};

void AddField(void* data, size_t size, void* state) {
    // Copies by length, since the data belongs to the parser's buffer and is reused for the next
    // field.
    static_cast<TSplitting*>(state)->Fields.emplace_back(static_cast<const char*>(data), size);
}

void EndRecord(int, void*) {}

// Nothing is trimmed: the fields are taken exactly as they stand between the separators.
int NoSpace(unsigned char) {
    return 0;
}

} // namespace

std::vector<std::string> SplitImportLine(const std::string& line, char separator) {
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    // The parser itself is on the stack; csv_free releases only its buffer, also when one of the
    // throws below leaves the function.
    std::unique_ptr<csv_parser, void (*)(csv_parser*)> owned(&parser, csv_free);
    csv_set_delim(&parser, static_cast<unsigned char>(separator));
    csv_set_space_func(&parser, NoSpace);
    TSplitting splitting;
    // The strict parser stops at a misplaced quote and reports fewer bytes than it was given, as
    // with a"b.
    if (csv_parse(&parser, line.data(), line.size(), AddField, EndRecord, &splitting) != line.size())
        throw Exception(SMisplacedQuote);
    // The line carries no newline, so its last field arrives only here: of a;b split at the
    // semicolon, csv_parse delivers a and csv_fini b.
    if (csv_fini(&parser, AddField, EndRecord, &splitting) != 0) throw Exception(SUnterminatedQuote);
    // A line of nothing is one empty field.
    if (splitting.Fields.empty()) splitting.Fields.emplace_back();
    // A member of a local object is not moved on return by itself, hence the explicit move.
    return std::move(splitting.Fields);
}

// Counts code points by skipping continuation bytes: D0 96 31 counts as 2.
size_t Utf8Length(const std::string& text) {
    size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string TrimBlanks(const std::string& text) {
    return std::string(StrTrim(text));
}

} // namespace kord
