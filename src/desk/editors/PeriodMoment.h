#pragma once
// The moment a date picker and an "HH:mm" time picker stand for. The pickers cannot show the last
// instant of a day, so 23:59 and later mean the end of that day: the next midnight less the model's
// smallest span, which keeps the moment inside its own day.
#include <QtCore/QDate>
#include <QtCore/QTime>

namespace kord {

// The first time of day that means the end of the day, 23:59, in milliseconds.
inline constexpr int EndOfDayFromMs = (23 * 60 + 59) * 60 * 1000;

// A model moment (days from 1899-12-30) whose time of day is 23:59 or later becomes the end of its day;
// any other moment stays as it is.
double ToEndOfDay(double moment);
// The date plus the time of day, then ToEndOfDay.
double PeriodMoment(const QDate& date, const QTime& time);
// The time of day of a model moment, to the millisecond, for a time picker.
QTime TimeOfDayOf(double moment);

} // namespace kord
