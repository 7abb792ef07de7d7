#pragma once
// Small system services.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kord {

// This computer's host name.
std::string GetHostName();
// Writes the text into a new file (replacing one of that name) that its owner alone can read; raises on
// failure. For secrets the system makes (first passwords, credentials).
void WriteOwnerOnlyFile(const std::filesystem::path& file, const std::string& text);
// True when the text is an IPv4 or IPv6 address of one of this computer's interfaces (loopback included).
bool IsHostIP(std::string_view text);
// The workstation name written into remote calls and audit records.
std::string GetGGWorkstationName();

// Milliseconds of a monotonic clock (not wall time).
int64_t MonotonicMilliseconds();
// True once interval milliseconds have passed since time (a MonotonicMilliseconds value); time then
// moves on to now.
bool WaitInterval(int64_t& time, int64_t interval);

// The new capacity of a growing array: current when it already holds needed items, else current grown
// by whole steps until it does (needed itself when step is 0).
std::size_t GetReallocMemorySize(std::size_t current, std::size_t needed, std::size_t step);

// a is unassigned or is b.
template <class A, class B>
bool EqualOrUnassinged(const A* a, const B* b) {
    return a == nullptr || a == b;
}

// The sign of the first unequal byte (bytes compared unsigned); 0 when equal.
int CompareMemory(const void* a, const void* b, std::size_t size);

// Dates are days from 1899-12-30. Answers StartDate + k * period for the whole k that puts it on or
// before reference and less than one period before it (the latest such date not after reference).
// A period that is not positive (or any value that is not finite) answers startDate.
double NormalizeDate(double reference, double startDate, double period);

// The text with every character that is not allowed in a file name on Linux or the common file systems
// ('/', '\\', ':', '*', '?', '"', '<', '>', '|', control characters) replaced by '_'. Never "", "." or
// "..", so the result always names a file inside a folder.
std::string MakeValidFileName(std::string_view text);

// Writes the bytes as the file name (made valid) in the "debug" folder under the program-data folder.
// Never throws: a failure is traced.
void SaveDebugInfo(std::string_view name, const void* buffer, std::size_t size) noexcept;

} // namespace kord
