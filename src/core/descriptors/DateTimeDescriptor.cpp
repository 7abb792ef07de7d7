/*
 * Holds one date, time or duration as a double counted in days, turns it into text, and reads
 * typed filter bounds back into the same unit. Bind copies the value and leaves the text pending;
 * the first GetBoundText then calls RenderBoundText, which uses the format, kind and hide settings
 * of that moment. For that reason the setters read the text before they change a setting. Range
 * filters work on texts instead: IsValidBound and CompareValues parse them with the duration
 * reader or with the scanners here, depending on the kind.
 */
#include "core/descriptors/DateTimeDescriptor.h"

#include "core/descriptors/Durations.h"
#include "core/time/DateTime.h"
#include "rtl/StringUtils.h"

#include <cstring>

namespace kord {

int32_t _DateTimeDescriptor = -1;
int32_t _DateTimeDescriptor_DateTimeFormat = -1;
int32_t _DateTimeDescriptor_DateTimeKind = -1;
int32_t _DateTimeDescriptor_HideSubZero = -1;

const char* const SDefaultDateTimeFormat = "dd.mm.yy HH:nn:ss";
// Indexed by the kind in SetDateTimeKind, so the order of the entries must follow the enum's
// values.
const std::array<const char*, 4> DateTimeFormats = {"dd.mm.yy HH:nn", "dd.mm.yy", "HH:nn", "HH:nn"};

namespace {

TAutoInitMetadata<TDateTimeDescriptor> DateTimeDescriptorMetadata;

// Digits of a date or time part; at most four.
bool ScanDateTimeNumber(std::string_view text, size_t& at, int32_t& value, size_t& digits) {
    digits = 0;
    value = 0;
    // Stopping after four digits keeps the value at 9999 or less. A fifth digit stays unread at
    // the position, where the callers expect a separator or the end, so the text is rejected.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
        value = value * 10 + (text[at++] - '0');
        ++digits;
    }
    return digits > 0;
}

bool ScanDateTimeTime(std::string_view text, size_t& at, double& time) {
    int32_t hours = 0, minutes = 0, seconds = 0, ms = 0;
    size_t digits = 0;
    if (!ScanDateTimeNumber(text, at, hours, digits) || at >= text.size() || text[at] != ':') return false;
    ++at;
    if (!ScanDateTimeNumber(text, at, minutes, digits)) return false;
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!ScanDateTimeNumber(text, at, seconds, digits)) return false;
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!ScanDateTimeNumber(text, at, ms, digits)) return false;
        }
    }
    if (hours > 23 || minutes > 59 || seconds > 59 || ms > 999) return false;
    // The result is a fraction of a day: 18:00 gives 64800000 / 86400000 = 0.75.
    time = (((hours * 60.0 + minutes) * 60 + seconds) * 1000 + ms) / 86400000.0;
    return true;
}

bool ScanDateTimeDate(std::string_view text, size_t& at, double& date) {
    int32_t parts[3] = {0, 0, 0};
    size_t digits[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        if (!ScanDateTimeNumber(text, at, parts[count], digits[count])) return false;
        ++count;
        // A text such as "12:30" stops here after one part and fails the count check below, which
        // lets the caller try it as a time.
        if (count == 3 || at >= text.size() || text[at] != '.') break;
        ++at;
    }
    if (count < 2) return false;
    int32_t todayYear = 0, month = 0, day = 0;
    DecodeDate(Today(), todayYear, month, day);
    int32_t year = count == 3 ? parts[2] : todayYear;
    if (count == 3 && digits[2] <= 2) {
        // Two digits: the year within fifty years around today.
        const int32_t centuryBase = todayYear - 50;
        // With today in 2024 the base is 1974 and the century 1900: "74" stays 1974, while "73"
        // gives 1973, falls below the base and becomes 2073.
        year += centuryBase / 100 * 100;
        if (year < centuryBase) year += 100;
    }
    // The month is checked before DaysInMonth is called with it. Without a typed year, 29.2 passes
    // only when the current year is a leap year.
    if (year < 1 || parts[1] < 1 || parts[1] > 12 || parts[0] < 1 || parts[0] > DaysInMonth(year, parts[1]))
        return false;
    date = EncodeDate(year, parts[1], parts[0]);
    return true;
}

} // namespace

// Accepts a date, a date and time separated by blanks, or a time alone, and leaves value untouched
// on failure.
bool TryStrToDescriptorDateTime(const std::string& text, double& value) {
    const std::string_view trimmed = StrTrim(text);
    size_t at = 0;
    double date = 0, time = 0;
    if (ScanDateTimeDate(trimmed, at, date)) {
        if (at < trimmed.size()) {
            if (trimmed[at] != ' ') return false;
            while (at < trimmed.size() && trimmed[at] == ' ')
                ++at;
            if (!ScanDateTimeTime(trimmed, at, time)) return false;
        }
    } else {
        // The failed date scan has already moved the position, so the time scan must start over.
        at = 0;
        date = 0;
        if (!ScanDateTimeTime(trimmed, at, time)) return false;
    }
    if (at != trimmed.size()) return false;
    // Before day zero the time counts away from zero: day -1 at 06:00 is -1.25, not -0.75.
    value = date >= 0 ? date + time : date - time;
    return true;
}

void TDateTimeDescriptor::InitMetadata() {
    RegisterModelClass<TDateTimeDescriptor, TDataDescriptor>(_DateTimeDescriptor, "TDateTimeDescriptor")
        .String(_DateTimeDescriptor_DateTimeFormat, &TDateTimeDescriptor::FDateTimeFormat, "FDateTimeFormat")
        .Byte(_DateTimeDescriptor_DateTimeKind, &TDateTimeDescriptor::FDateTimeKind, "FDateTimeKind")
        .Boolean(_DateTimeDescriptor_HideSubZero, &TDateTimeDescriptor::FHideSubZero, "FHideSubZero");
}

void TDateTimeDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    FDateTimeFormat = SDefaultDateTimeFormat;
    SetRowFlags(DateTimeCellFormat);
}

void TDateTimeDescriptor::Bind(const void* data, size_t size) {
    // The base class merely returns when disabled, so without this check the copy below would
    // still overwrite the value.
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    // Must follow the base call, which checks the size and unbinds; Unbind sets the value to zero.
    std::memcpy(&FValue, data, sizeof FValue);
    // Most bound rows are filtered, stored or sorted by value and never shown: format on reading.
    SetBoundTextPending();
}

std::string TDateTimeDescriptor::RenderBoundText() const {
    // Zero is hidden too, not just negative values.
    if (FValue <= 0 && FHideSubZero) return {};
    if (FDateTimeKind == dtkDuration) return FormatDuration(false, false, FValue);
    return FormatDateTime(FDateTimeFormat, FValue);
}

void TDateTimeDescriptor::Unbind() {
    TDataDescriptor::Unbind();
    FValue = 0;
}

void TDateTimeDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    std::memcpy(buffer, &FValue, sizeof FValue);
}

int TDateTimeDescriptor::CompareData(const void* a, const void* b) const {
    double first = 0, second = 0;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    return CompareDateTime(first, second);
}

bool TDateTimeDescriptor::IsValidBound(const std::string& text) const {
    double value = 0;
    return FDateTimeKind == dtkDuration ? TryStrToDuration(text, value)
                                        : TryStrToDescriptorDateTime(text, value);
}

int TDateTimeDescriptor::CompareValues(const std::string& a, const std::string& b) const {
    double first = 0, second = 0;
    if (FDateTimeKind == dtkDuration) {
        // An unreadable text compares as equal, so callers need IsValidBound to tell it from a
        // real match.
        if (!TryStrToDuration(a, first) || !TryStrToDuration(b, second)) return 0;
        return CompareDateTime(first, second);
    }
    if (!TryStrToDescriptorDateTime(a, first) || !TryStrToDescriptorDateTime(b, second)) return 0;
    // A date alone as the upper bound stands for the whole of that day.
    if (TimeOf(second) == 0 && b.find("0:0") == std::string::npos) second += 1 - OneMillisecond;
    return CompareDateTime(first, second);
}

void TDateTimeDescriptor::SetDateTimeFormat(const std::string& value) {
    GetBoundText(); // a row bound before keeps the text of the format it was bound with
    if (SetField(_DateTimeDescriptor_DateTimeFormat, FDateTimeFormat, value)) DoChange(nmChanged);
}

void TDateTimeDescriptor::SetDateTimeKind(TDateTimeKind value) {
    // Setting the same kind again keeps a format chosen through SetDateTimeFormat; a different
    // kind replaces it, so set the kind first.
    if (value == FDateTimeKind) return;
    GetBoundText();
    TNotificationLock lock(*this);
    SetField(_DateTimeDescriptor_DateTimeKind, FDateTimeKind, value);
    SetField(_DateTimeDescriptor_DateTimeFormat, FDateTimeFormat, std::string(DateTimeFormats[value]));
    DoChange(nmChanged);
}

void TDateTimeDescriptor::SetHideSubZero(bool value) {
    GetBoundText();
    if (SetField(_DateTimeDescriptor_HideSubZero, FHideSubZero, value)) DoChange(nmChanged);
}

} // namespace kord
