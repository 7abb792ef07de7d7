#pragma once
// The moment an operator means by a time of 23:59 in the editors whose pickers stop at the minute: the
// very end of that day, so that an interval "to 23:59" takes in the day's last minute.
namespace kord {

// A moment whose time of day is 23:59:00 or later becomes the next midnight less MinimalTimeSpan; any
// other moment is answered as it is.
double AdjustToEndOfDay(double moment);

} // namespace kord
