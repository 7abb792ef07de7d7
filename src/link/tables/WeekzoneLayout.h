#pragma once
// The week-zone layout last loaded into a controller, kept in the controller's driver-specific record so
// that the next load can tell whether the layout changed.
#include "core/database/objects/OBPersistent.h"

namespace kord {

extern int32_t _AccessSpecific;
extern int32_t _AccessSpecific_DaysPerWeekCount;
extern int32_t _AccessSpecific_IntervalsPerDayCount;

class TAccessSpecific : public TOBPersistent {
public:
    static void InitMetadata();
    static TAccessSpecific* Create(TOBStorage* storage);

    int32_t GetDaysPerWeekCount() const { return FDaysPerWeekCount; }
    int32_t GetIntervalsPerDayCount() const { return FIntervalsPerDayCount; }
    // Store the value without a change record: the driver writes them while it loads the controller.
    void SetDaysPerWeekCount(int32_t value) { FDaysPerWeekCount = value; }
    void SetIntervalsPerDayCount(int32_t value) { FIntervalsPerDayCount = value; }

private:
    int32_t FDaysPerWeekCount = 0;
    int32_t FIntervalsPerDayCount = 0;
};

} // namespace kord
