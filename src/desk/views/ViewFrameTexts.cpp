/*
 * Turns stored numbers into the texts that views show. A moment goes through ToDateTime and is
 * then written in the short form of the default locale. A battery or signal reading first picks a
 * format by its index in a fixed list, and the measured numbers are then put into that format.
 */
#include "desk/views/ViewFrameTexts.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <cmath>

// Marks a literal for the translation tools and leaves it unchanged; the lookup comes later, when
// DisplayText gets the literal.
#define KORD_TEXT(text) QT_TRANSLATE_NOOP("DisplayStrings", text)

namespace kord {

namespace {

// The floor keeps the time part from being negative: -0.25 becomes day -1 and 0.75 of a day, 29
// December 1899 18:00. A fraction that rounds up to a full day carries into the next date through
// addMSecs.
QDateTime ToDateTime(double moment) {
    const double days = std::floor(moment);
    const auto milliseconds = static_cast<qint64>(std::llround((moment - days) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0))
        .addMSecs(milliseconds);
}

// The first entry of each list is the unknown value, which shows nothing.
const std::array<const char*, 5> BatteryLevelFormats = {"", KORD_TEXT("Low critical (%1v)"),
                                                        KORD_TEXT("Low (%1v)"), KORD_TEXT("Normal (%1v)"),
                                                        KORD_TEXT("Absent")};
const std::array<const char*, 4> SignalStrengthFormats = {"", KORD_TEXT("Weak (%1/%2, %3/%4 dBm)"),
                                                          KORD_TEXT("Normal (%1/%2, %3/%4 dBm)"),
                                                          KORD_TEXT("Good (%1/%2, %3/%4 dBm)")};

// The shift is done on an unsigned value, so no sign bits are drawn in, and the byte is then read
// as signed: 0x32C4 gives -60 at shift 0 and 50 at shift 8.
int SignedByte(int32_t value, int shift) {
    return static_cast<int8_t>(static_cast<uint8_t>((static_cast<uint32_t>(value) >> shift) & 0xFF));
}

} // namespace

QString ShortDateText(double moment) {
    return QLocale().toString(ToDateTime(moment).date(), QLocale::ShortFormat);
}

QString ShortDateTimeText(double moment) {
    return QLocale().toString(ToDateTime(moment), QLocale::ShortFormat);
}

QString SynchronizationTimeText(double moment) {
    return moment == 0 ? DisplayText(KORD_TEXT("Never")) : ShortDateTimeText(moment);
}

// 3700 millivolts are written as 3.7. "Absent" and the empty text have no place for a number and
// are returned as they are.
QString BatteryLevelText(int64_t level, int32_t millivolts) {
    const QString format = EnumerationText(BatteryLevelFormats, level);
    if (!format.contains("%1")) return format;
    return format.arg(static_cast<double>(millivolts) / 1000.0, 0, 'f', 1);
}

// Each arg call fills the lowest marker left, so the order of the calls decides which byte lands
// where: the low byte of a level, then its second byte.
QString SignalStrengthText(int64_t strength, int32_t level1, int32_t level2) {
    const QString format = EnumerationText(SignalStrengthFormats, strength);
    if (format.isEmpty()) return format;
    return format.arg(SignedByte(level1, 0))
        .arg(SignedByte(level1, 8))
        .arg(SignedByte(level2, 0))
        .arg(SignedByte(level2, 8));
}

} // namespace kord
