#pragma once
// The personnel import's text file: read whole, its encoding told by its byte order mark (UTF-8,
// UTF-16 little or big endian), else UTF-8 when the bytes are valid UTF-8, else a code page the operator
// chooses; each line decoded on its own, so that a line that cannot be decoded is known by its number.
// The separated fields of a line are split as RFC 4180 has them (a quoted field may hold the separator
// and doubled quotes), without trimming, an empty field between two separators staying empty.
#include <cstdint>
#include <string>
#include <vector>

namespace kord {

extern const char* const SCannotReadImportFile;   // "Cannot read the file \"%s\": %s"
extern const char* const SUndecodableLine;        // "The line cannot be read as %s"
extern const char* const SUnterminatedQuote;      // "A quoted field is not closed"
extern const char* const SMisplacedQuote;         // "A field with quotes must be quoted whole, ..."
extern const char* const SInvalidImportSeparator; // "The registry value \"CsvDelimiter\" must be ..."

// One line of the file: its number (from 1) and its text in UTF-8, or why it could not be decoded.
struct TImportLine {
    int32_t Number = 0;
    std::string Text;
    std::string DecodeError;
};

class TPersonnelImportFile {
public:
    enum TEncoding {
        eUtf8,
        eUtf16LE,
        eUtf16BE,
        // Neither a byte order mark nor valid UTF-8: a code page must be chosen.
        eCodePage
    };

    // Raises SCannotReadImportFile with the system's reason.
    static TPersonnelImportFile Read(const std::string& path);
    static TPersonnelImportFile FromBytes(std::string bytes);

    // The code pages offered for a file that is not UTF-8, as iconv names them.
    static const std::vector<std::string>& CodePages();

    TEncoding GetEncoding() const { return FEncoding; }
    // Every line; codePage (one of CodePages) is used only for eCodePage files.
    std::vector<TImportLine> Decode(const std::string& codePage) const;

private:
    std::string FBytes;
    TEncoding FEncoding = eUtf8;
    // Where the text begins after its byte order mark.
    size_t FStart = 0;
};

// The separator from "CsvDelimiter": one character that is neither a quote nor a line end, else
// SInvalidImportSeparator is raised.
char ImportSeparator(const std::string& registryValue);
// The fields of one line; raises SUnterminatedQuote for a quoted field that the line does not close and
// SMisplacedQuote for a quote inside an unquoted field or after a quoted one.
std::vector<std::string> SplitImportLine(const std::string& line, char separator);
// The number of characters of UTF-8 text.
size_t Utf8Length(const std::string& text);
// Leading and trailing blanks (control characters and spaces) removed.
std::string TrimBlanks(const std::string& text);

} // namespace kord
