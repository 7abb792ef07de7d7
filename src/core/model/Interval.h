#pragma once
// A span of date-time (days since 30 December 1899, the fraction the time of day) and the bounds of
// the model's time axis. The interval routines and time lines build on it in core/time.
namespace kord {

// Half-open: it holds X when Start <= X < Finish; empty when Start >= Finish.
struct TInterval {
    double Start = 0;
    double Finish = 0;
    // Exact comparison of both ends (IsEqual in core/time is the tolerant one).
    friend constexpr bool operator==(const TInterval&, const TInterval&) = default;
};

// 29 December 1899 and 31 December 9999, 00:00: the ends of the time axis.
inline constexpr double PastInfinity = -1.0;
inline constexpr double FutureInfinity = 2958465.0;
inline constexpr TInterval TimeUniversum{PastInfinity, FutureInfinity};
inline constexpr TInterval ReverseTimeUniversum{FutureInfinity, PastInfinity};
// The smallest span the model tells apart: 3 milliseconds, in days.
inline constexpr double MinimalTimeSpan = 3.0 / 86400000.0;

} // namespace kord
