#pragma once
// The connection manager's traces of what passes to and from the native hardware library: records field
// by field and data buffers as hexadecimal dumps. Card PINs show as "***" and never as digits.
#include "hwapi/QhxApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kord {

inline constexpr std::string_view QhxTraceSubsystem = "QhxConnectionManager";

// Level of "QhxConnectionManagerDebugLevel" now.
int QhxTraceLevel();

// A line break, 32 '-', a line break, then per 16 bytes the offset (6 hexadecimal digits), two blanks
// and the bytes as hexadecimal pairs, and 32 '-' with a line break at the end. Bytes for which
// hidden(offset) answers true show as "**".
std::string QhxTraceDump(const uint8_t* data, std::size_t size, bool (*hidden)(std::size_t, std::size_t),
                         std::size_t recordSize = 0);

// "%d bytes at %p is verified for read" (or write) when tracing is on; from dumpLevel on (above level 2
// unless told) the bytes follow.
void QhxTraceBuffer(const uint8_t* data, std::size_t size, bool forWrite, int dumpLevel = 3);

// Temporary card records as handed to the library: identifier, "***" for the PIN, dates, flags, pass
// counts and the entries of further groups. Above level 2 their dump follows, PIN bytes as "**".
void QhxTraceTemporaryCards(const uint8_t* records, std::size_t recordSize, std::size_t count);

// A published log record, its present fields one by one; a log record carries no PIN.
std::string QhxTraceLogRecordText(int32_t index, const TQhxNativeMcLogRecord& record);

// Source states and announces as published, field by field (only above level 1).
std::string QhxTraceSourceStateText(int32_t index, const TQhxNativeMcSourceState& state);
std::string QhxTraceAnnounceText(const TQhxNativeMcDeviceAnnounceParameters& parameters);

// The library's text of its last error.
std::string QhxLastError();
// A handle the library made, traced at level 1; a failed creation raises with the library's reason.
QhxHandle QhxChecked(const std::string& call, QhxHandle handle);
// The same without the trace.
QhxHandle QhxRequired(const std::string& call, QhxHandle handle);
// A handle the library made, traced at level 1; a failed creation is traced as an error with the
// library's reason and answered as it is (0).
QhxHandle QhxCreated(const std::string& call, QhxHandle handle);
// A failed creation traced as an error with the library's reason; the handle is answered as it is.
QhxHandle QhxTraced(const std::string& call, QhxHandle handle);

// A date-time of the library (days since 1899-12-30) as "yyyy-mm-dd hh:nn:ss".
std::string QhxTraceDateTime(double moment);

} // namespace kord
