/*
 * Turns native buffers, records and results into trace text, and turns a zero handle into either
 * an exception or a logged error. The buffer and card functions ask for the trace level first and
 * return before any formatting when it is below 1; the record functions only build a string and
 * leave the tracing to their caller. Dates and hex fields go through shared helpers, and failures
 * take their reason from QhxLastError. Card PINs are masked both in the dump and in the field
 * list, so a new way of printing those records has to mask them as well.
 */
#include "link/wire/QhxNativeTrace.h"

#include "core/time/DateTime.h"
#include "rtl/HexText.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kord {

namespace {

std::string QhxTraceHex(const uint8_t* bytes, std::size_t size) {
    return HexEncode(std::span(bytes, size));
}

// Copies instead of casting the pointer, because fields may lie at odd addresses: the first
// group's counters start at bytes 41 and 43 of a card record. The bytes are taken in the machine's
// own order.
template <class T>
T QhxTraceRead(const uint8_t* at) {
    T value{};
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// The PIN of a temporary card record: bytes 5 to 7 of its first 40.
bool QhxTraceIsPinByte(std::size_t offset, std::size_t recordSize) {
    // The offset counts from the start of the whole dump, so it is reduced to a place within one
    // record: with records of 50 bytes, offset 56 gives 6 and is hidden. A record size of 0 means
    // a single record and avoids dividing by zero.
    const std::size_t inRecord = recordSize ? offset % recordSize : offset;
    return inRecord >= 5 && inRecord < 8;
}

} // namespace

int QhxTraceLevel() {
    return TTracer::GetInstance().GetDebugLevel(QhxTraceSubsystem);
}

std::string QhxTraceDump(const uint8_t* data, std::size_t size, bool (*hidden)(std::size_t, std::size_t),
                         std::size_t recordSize) {
    const std::string rule(32, '-');
    std::string text = "\n" + rule + "\n";
    for (std::size_t line = 0; line < size; line += 16) {
        char offset[24];
        std::snprintf(offset, sizeof offset, "%06zX", line);
        text += offset;
        text += "  ";
        for (std::size_t i = line; i < size && i < line + 16; ++i) {
            // The mask is two characters wide like a hex byte, so the columns stay aligned.
            if (hidden && hidden(i, recordSize))
                text += "**";
            else
                text += QhxTraceHex(data + i, 1);
            if (i + 1 < size && i + 1 < line + 16) text += ' ';
        }
        text += '\n';
    }
    return text + rule + "\n";
}

void QhxTraceBuffer(const uint8_t* data, std::size_t size, bool forWrite, int dumpLevel) {
    const int level = QhxTraceLevel();
    if (level < 1) return;
    char head[96];
    std::snprintf(head, sizeof head, "%zu bytes at %p is verified for %s", size,
                  static_cast<const void*>(data), forWrite ? "write" : "read");
    // The head line is traced even for a null buffer; only the dump needs both a pointer and a
    // level of at least dumpLevel.
    TraceDebug(QhxTraceSubsystem, 1,
               level >= dumpLevel && data ? head + QhxTraceDump(data, size, nullptr) : head);
}

// Each record must have at least 36 bytes, as the fixed fields are read up to the counter at 34
// without a check against recordSize. Null records trace nothing at all, not even the head line.
void QhxTraceTemporaryCards(const uint8_t* records, std::size_t recordSize, std::size_t count) {
    const int level = QhxTraceLevel();
    if (level < 1 || records == nullptr) return;
    char head[96];
    std::snprintf(head, sizeof head, "%zu bytes at %p is verified for read", recordSize * count,
                  static_cast<const void*>(records));
    std::string text = head;
    // Passing recordSize lets the mask find the PIN in every record, not only in the first.
    if (level > 2) text += QhxTraceDump(records, recordSize * count, QhxTraceIsPinByte, recordSize);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* r = records + i * recordSize;
        text += "\n  #" + std::to_string(i) + "\n    FCardId = " + QhxTraceHex(r, 5) +
                // the PIN is the holder's secret: the trace only tells that the field is there
                "\n    FPIN = ***" + "\n    FValidTo = " + QhxTraceDateTime(QhxTraceRead<double>(r + 8)) +
                "\n    FShiftIndex = " + std::to_string(r[16]) + "\n    FFlag0 = " + std::to_string(r[17]) +
                "\n    FFlag1 = " + std::to_string(r[18]) +
                "\n    FValidFrom = " + QhxTraceDateTime(QhxTraceRead<double>(r + 24)) +
                "\n    FPassCountA = " + std::to_string(QhxTraceRead<uint16_t>(r + 32)) +
                "\n    FPassCountB = " + std::to_string(QhxTraceRead<uint16_t>(r + 34));
        // Groups of five bytes fill the rest of the record: one byte of shift index, then two
        // 16-bit counters. With a record size of 52 they start at 40 and 45; the next would end at
        // 55, so the last two bytes are left out. A size of 40 has no groups.
        for (std::size_t at = 40, g = 1; at + 5 <= recordSize; at += 5, ++g)
            text += "\n    FGroup[" + std::to_string(g) + "] = (FShiftIndex = " + std::to_string(r[at]) +
                    ", FPassCountA = " + std::to_string(QhxTraceRead<uint16_t>(r + at + 1)) +
                    ", FPassCountB = " + std::to_string(QhxTraceRead<uint16_t>(r + at + 3)) + ")";
    }
    TraceDebug(QhxTraceSubsystem, 1, text);
}

std::string QhxTraceLogRecordText(int32_t index, const TQhxNativeMcLogRecord& r) {
    // The qhxNativeMcLogParameter constants are used as bit numbers, not as masks. A field whose
    // bit is clear is left out, so a stale value is not mistaken for a reported one; the code and
    // the time have no test and are printed in any case.
    const auto has = [&](int bit) { return (r.AssignedValues >> bit & 1) != 0; };
    std::string text =
        "  #" + std::to_string(index) + "\n    FAssignedValues = " + std::to_string(r.AssignedValues);
    if (has(qhxNativeMcLogParameterAccount)) text += "\n    FAccount = " + std::to_string(r.Account);
    if (has(qhxNativeMcLogParameterAux)) text += "\n    FAux = " + std::to_string(r.Aux);
    if (has(qhxNativeMcLogParameterBusId)) text += "\n    FBusId = " + std::to_string(r.BusId);
    if (has(qhxNativeMcLogParameterCardId)) text += "\n    FCardId = " + QhxTraceHex(r.CardId, 5);
    if (has(qhxNativeMcLogParameterSerial)) text += "\n    FSerial = " + QhxTraceHex(r.Serial, 6);
    text += "\n    FCode = " + std::to_string(r.Code) + "\n    FDateTime = " + QhxTraceDateTime(r.DateTime);
    // One bit stands for all three scheduled item fields.
    if (has(qhxNativeMcLogParameterScheduledItem))
        text += "\n    FScheduledItemAction = " + std::to_string(r.ScheduledItemAction) +
                "\n    FScheduledItemId = " + std::to_string(r.ScheduledItemId) +
                "\n    FScheduledItemType = " + std::to_string(r.ScheduledItemType);
    return text;
}

std::string QhxTraceSourceStateText(int32_t index, const TQhxNativeMcSourceState& s) {
    const auto has = [&](int bit) { return (s.AssignedValues >> bit & 1) != 0; };
    std::string text =
        "  #" + std::to_string(index) + "\n    FAssignedValues = " + std::to_string(s.AssignedValues);
    if (has(qhxNativeMcSourceStateAssignedCardId)) text += "\n    FCardId = " + QhxTraceHex(s.CardId, 5);
    if (has(qhxNativeMcSourceStateAssignedLevel1)) text += "\n    FLevel1 = " + std::to_string(s.Level1);
    if (has(qhxNativeMcSourceStateAssignedLevel2)) text += "\n    FLevel2 = " + std::to_string(s.Level2);
    if (has(qhxNativeMcSourceStateAssignedLogId)) text += "\n    FLogId = " + std::to_string(s.LogId);
    text += "\n    FSource = " + std::to_string(s.Source) + "\n    FSourceId = " + std::to_string(s.SourceId);
    if (has(qhxNativeMcSourceStateAssignedStates)) {
        text += "\n    FStates = [";
        bool first = true;
        // Lists the numbers of the set bits over five bytes, lowest bit first: bytes 05 01 00 00
        // 00 give [0, 2, 8]. With the field assigned but no bit set the list is [].
        for (int bit = 0; bit < 40; ++bit)
            if (s.States[bit / 8] >> (bit % 8) & 1) {
                text += (first ? "" : ", ") + std::to_string(bit);
                first = false;
            }
        text += "]";
    }
    return text;
}

std::string QhxTraceAnnounceText(const TQhxNativeMcDeviceAnnounceParameters& p) {
    const auto has = [&](int bit) { return (p.AssignedValues >> bit & 1) != 0; };
    std::string text = "    FAssignedValues = " + std::to_string(p.AssignedValues);
    if (has(qhxNativeMcDeviceAnnounceBusId)) text += "\n    FBusId = " + std::to_string(p.BusId);
    // The name is taken by its length, not up to a terminating zero, and a length beyond the array
    // is cut to the array's size.
    if (has(qhxNativeMcDeviceAnnounceName))
        text +=
            "\n    FName = '" + std::string(p.Name, std::min<std::size_t>(p.NameLength, sizeof p.Name)) + "'";
    if (has(qhxNativeMcDeviceAnnounceSerial)) text += "\n    FSerial = " + QhxTraceHex(p.Serial, 6);
    if (has(qhxNativeMcDeviceAnnounceTypeId)) text += "\n    FTypeId = " + std::to_string(p.TypeId);
    if (has(qhxNativeMcDeviceAnnounceVersion)) text += "\n    FVersion = " + std::to_string(p.Version);
    return text;
}

std::string QhxTraceDateTime(double moment) {
    // a controller's record may carry any bytes: what is no date of years 1..9999 shows as a number
    constexpr double FirstDay = -693593.0;
    constexpr double LastDay = 2958466.0;
    // The finite test is needed for NaN, which compares false with both limits and would reach the
    // formatter. Both limits are themselves excluded: 2958465.5 is formatted as a date, 2958466.0
    // comes out as a plain number.
    if (!std::isfinite(moment) || moment <= FirstDay || moment >= LastDay) return std::to_string(moment);
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", moment);
}

// length goes in as the room in the buffer and comes back as the size of the message. If the first
// call fails, the buffer is resized to that size and the call made once more.
std::string QhxLastError() {
    std::string text(1024, '\0');
    auto length = static_cast<int32_t>(text.size());
    if (!QhxApiGetLastErrorMessage(text.data(), &length)) {
        text.assign(static_cast<std::size_t>(length), '\0');
        QhxApiGetLastErrorMessage(text.data(), &length);
    }
    // The length is counted with the terminating zero, which is dropped: 6 leaves five characters.
    // A length of 0 or less gives an empty text, and min keeps resize from growing the string past
    // what was read into.
    text.resize(length > 0 ? std::min(static_cast<std::size_t>(length - 1), text.size()) : 0);
    return text;
}

// call is only text for the message: the native call has already run when its handle is passed in.
// The reason is fetched here, so another library call in between could replace it.
QhxHandle QhxRequired(const std::string& call, QhxHandle handle) {
    if (handle == 0) throw std::runtime_error(call + " failed: " + QhxLastError());
    return handle;
}

QhxHandle QhxChecked(const std::string& call, QhxHandle handle) {
    // Traced before the check, so a failed call still leaves its "returns 0" line ahead of the
    // exception.
    TraceDebug(QhxTraceSubsystem, 1, call + " returns " + std::to_string(handle));
    return QhxRequired(call, handle);
}

// For callers that go on without the object: the failure is logged as an error and the 0 is passed
// back for them to test. It does not trace the result, which suits QhxMasterCreated, where
// QhxMasterCall has already done so.
QhxHandle QhxTraced(const std::string& call, QhxHandle handle) {
    if (handle == 0) Trace(call + " failed: " + QhxLastError(), tlError);
    return handle;
}

// The counterpart of QhxChecked that does not throw on 0: the result is traced first, then a zero
// handle is logged with its reason and returned.
QhxHandle QhxCreated(const std::string& call, QhxHandle handle) {
    TraceDebug(QhxTraceSubsystem, 1, call + " returns " + std::to_string(handle));
    return QhxTraced(call, handle);
}

} // namespace kord
