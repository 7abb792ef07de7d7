#pragma once
// The recorders keep their clocks in local standard time: never shifted for daylight saving. These
// convert between that and universal time (TDateTime, days), with the standard offset of the
// process's time zone.
namespace kord {

double DateTimeToLocalStandardDateTime(double universalTime);
double LocalStandardDateTimeToDateTime(double localStandardTime);

} // namespace kord
