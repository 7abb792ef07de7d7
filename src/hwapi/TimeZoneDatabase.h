#pragma once
// The time-zone database of the library: the IANA locations of the system's tzdata and their UTC-offset
// intervals, read through the date library.
#include "hwapi/ApiObjects.h"

#include <string>
#include <vector>

namespace kord::qhx {

class TTimeZoneDatabase : public TApiObject {
public:
    TTimeZoneDatabase();
    bool KeepAtShutdown() const override { return true; }
    std::vector<std::string> Locations; // sorted identifiers
};

class TTimeZoneIntervals : public TApiObject {
public:
    // The intervals of the location from 1970-01-01 to 2038-01-01.
    explicit TTimeZoneIntervals(const std::string& location);
    bool KeepAtShutdown() const override { return true; }
    std::vector<TQcxApiTimeZoneInterval> Intervals;
    TQcxApiDateTime UtcToLocal(TQcxApiDateTime utc) const;
};

} // namespace kord::qhx
