/*
 * Shows a double through a printf-like format and reads numbers typed as filter bounds. The format
 * text is parsed into checked parts, from which the conversion for snprintf is rebuilt, so the
 * text itself never reaches snprintf as a format. SetNumberFormat refuses text that doesn't parse,
 * while Bind falls back to the default for a bad format already in the field. CompareData orders
 * raw datums; CompareValues and IsValidBound work on texts through the same number reader.
 */
#include "core/descriptors/NumberDescriptor.h"

#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace kord {

int32_t _NumberDescriptor = -1;
int32_t _NumberDescriptor_NumberFormat = -1;
int32_t _NumberDescriptor_HideZero = -1;
int32_t _NumberDescriptor_HideNegative = -1;

const char* const SDefaultNumberFormat = "%2.2f";
const char* const SInvalidNumberFormat =
    "Invalid number format \"%s\": one conversion %f, %e or %g is expected";

namespace {

TAutoInitMetadata<TNumberDescriptor> NumberDescriptorMetadata;

// Literal text up to the conversion's "%", with "%%" read as one "%". False at a "%" of anything else.
bool ScanNumberFormatLiteral(const std::string& text, size_t& at, std::string& literal,
                             bool stopAtConversion) {
    while (at < text.size()) {
        if (text[at] != '%') {
            literal += text[at++];
            continue;
        }
        if (at + 1 < text.size() && text[at + 1] == '%') {
            literal += '%';
            at += 2;
            continue;
        }
        // A lone "%" ends the prefix but makes the suffix fail, which limits a format to one
        // conversion. The position stays on the "%".
        return stopAtConversion;
    }
    return true;
}

bool ScanNumberFormatInt(const std::string& text, size_t& at, int32_t limit, int32_t& value) {
    value = 0;
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        // Checked after each digit, so a long run of digits stops before value overflows; this
        // needs limits well below a tenth of the int32_t range.
        if (value > limit) return false;
    }
    return at > start;
}

} // namespace

// For example, "Load %05.1f%%" gives the prefix "Load ", flag "0", width 5, precision 1,
// conversion f and suffix "%".
std::optional<TNumberFormat> TNumberFormat::Parse(const std::string& text) {
    TNumberFormat format;
    size_t at = 0;
    // The scan also succeeds at the end of the text, so the second test catches a format without a
    // conversion.
    if (!ScanNumberFormatLiteral(text, at, format.Prefix, true) || at >= text.size()) return std::nullopt;
    ++at; // the conversion's "%"
    // strchr also matches the terminating null, hence the extra test for a null character inside
    // the text. A leading 0 is taken as a flag, not as part of the width, and a repeated flag is
    // refused.
    while (at < text.size() && std::strchr("-+ #0", text[at]) && text[at] != '\0') {
        if (format.Flags.find(text[at]) != std::string::npos) return std::nullopt;
        format.Flags += text[at++];
    }
    if (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
        !ScanNumberFormatInt(text, at, MaxWidth, format.Width))
        return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        ++at;
        // A point without digits means precision 0, as in printf.
        format.Precision = 0;
        if (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
            !ScanNumberFormatInt(text, at, MaxPrecision, format.Precision))
            return std::nullopt;
    }
    // Anything else, such as "s", "d" or "*", would make snprintf read an argument of another type
    // or one more than Format passes.
    if (at >= text.size() || !std::strchr("feEgG", text[at]) || text[at] == '\0') return std::nullopt;
    format.Conversion = text[at++];
    if (!ScanNumberFormatLiteral(text, at, format.Suffix, false)) return std::nullopt;
    return format;
}

std::string TNumberFormat::Format(double value) const {
    // Built from checked parts only: flags, a bounded width and precision, one floating conversion.
    std::string conversion = "%" + Flags;
    if (Width >= 0) conversion += std::to_string(Width);
    if (Precision >= 0) conversion += "." + std::to_string(Precision);
    conversion += Conversion;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // This first call only measures. The second writes the digits, with its closing null landing
    // on the string's own terminator, which is why it gets size() + 1.
    const int length = std::snprintf(nullptr, 0, conversion.c_str(), value);
    std::string number(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(number.data(), number.size() + 1, conversion.c_str(), value);
#pragma GCC diagnostic pop
    // snprintf uses the decimal separator of the C locale; a comma becomes a point, the form
    // TryStrToDescriptorNumber reads.
    return StrReplace(Prefix + number + Suffix, ",", ".");
}

bool TryStrToDescriptorNumber(const std::string& text, double& value) {
    std::string_view trimmed = StrTrim(text);
    // from_chars accepts a minus but no leading plus, so the plus is removed first.
    if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
    if (trimmed.empty()) return false;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // The whole text must be used up: "12.5" passes, "12,5" and "12 kg" don't. value may have been
    // written even then, so use it only after true.
    return error == std::errc() && end == trimmed.data() + trimmed.size();
}

void TNumberDescriptor::InitMetadata() {
    RegisterModelClass<TNumberDescriptor, TDataDescriptor>(_NumberDescriptor, "TNumberDescriptor")
        .String(_NumberDescriptor_NumberFormat, &TNumberDescriptor::FNumberFormat, "FNumberFormat")
        .Boolean(_NumberDescriptor_HideZero, &TNumberDescriptor::FHideZero, "FHideZero")
        .Boolean(_NumberDescriptor_HideNegative, &TNumberDescriptor::FHideNegative, "FHideNegative");
}

void TNumberDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    FNumberFormat = SDefaultNumberFormat;
    SetRowFlags(NumberCellFormat);
}

void TNumberDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    std::memcpy(&FValue, data, sizeof FValue);
    // The test is on the value, not its text, so 0.001 still shows as 0.00 with FHideZero set.
    // FValue is kept when the text is blank, and GetData still returns it.
    if ((FHideZero && FValue == 0) || (FHideNegative && FValue < 0)) {
        SetBoundText("");
        return;
    }
    std::optional<TNumberFormat> format = TNumberFormat::Parse(FNumberFormat);
    if (!format) {
        // A stored format that is not one of ours: the value still shows, in the default format.
        Trace(StrFormat(SInvalidNumberFormat, {FNumberFormat}));
        // The default format must itself parse, as the result is used below without another check.
        format = TNumberFormat::Parse(SDefaultNumberFormat);
    }
    SetBoundText(format->Format(FValue));
}

void TNumberDescriptor::Unbind() {
    TDataDescriptor::Unbind();
    // GetData copies FValue whether or not a row is bound, so the reset keeps the last row's
    // number from showing up there.
    FValue = 0;
}

void TNumberDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    std::memcpy(buffer, &FValue, sizeof FValue);
}

int TNumberDescriptor::CompareData(const void* a, const void* b) const {
    double first = 0, second = 0;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    return first < second ? -1 : first > second ? 1 : 0;
}

bool TNumberDescriptor::IsValidBound(const std::string& text) const {
    double value = 0;
    return TryStrToDescriptorNumber(text, value);
}

int TNumberDescriptor::CompareValues(const std::string& a, const std::string& b) const {
    double first = 0, second = 0;
    // A text that isn't a number compares as equal to everything, so 0 alone doesn't prove two
    // equal values; IsValidBound tells them apart.
    if (!TryStrToDescriptorNumber(a, first) || !TryStrToDescriptorNumber(b, second)) return 0;
    return first < second ? -1 : first > second ? 1 : 0;
}

void TNumberDescriptor::SetNumberFormat(const std::string& value) {
    if (value == FNumberFormat) return;
    // Checked before the field is touched, so a refused format leaves the old one in place and
    // sends no change notice.
    if (!TNumberFormat::Parse(value)) throw Exception(StrFormat(SInvalidNumberFormat, {value}));
    SetField(_NumberDescriptor_NumberFormat, FNumberFormat, value);
    DoChange(nmChanged);
}

void TNumberDescriptor::SetHideZero(bool value) {
    // Setting the same value again sends no notice.
    if (SetField(_NumberDescriptor_HideZero, FHideZero, value)) DoChange(nmChanged);
}

void TNumberDescriptor::SetHideNegative(bool value) {
    if (SetField(_NumberDescriptor_HideNegative, FHideNegative, value)) DoChange(nmChanged);
}

} // namespace kord
