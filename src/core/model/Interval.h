#pragma once
// A span of date-time (days since 30 December 1899, the fraction the time of day) and the bounds of
// the model's time axis.
namespace kord {

struct TInterval {
    double Start = 0;
    double Finish = 0;
};

// 29 December 1899 and 31 December 9999, 00:00: the ends of the time axis.
inline constexpr double PastInfinity = -1.0;
inline constexpr double FutureInfinity = 2958465.0;
inline constexpr TInterval TimeUniversum{PastInfinity, FutureInfinity};

} // namespace kord
