/*
 * Describes the two layout counts to the object database, tying each field number to its member
 * and stored name.
 */
#include "link/tables/WeekzoneLayout.h"

namespace kord {

int32_t _AccessSpecific = -1;
int32_t _AccessSpecific_DaysPerWeekCount = -1;
int32_t _AccessSpecific_IntervalsPerDayCount = -1;

static TAutoInitMetadata<TAccessSpecific> AccessSpecificMetadata;

void TAccessSpecific::InitMetadata() {
    RegisterClass<TAccessSpecific, TOBPersistent>(_AccessSpecific, "TAccessSpecific")
        .Integer(_AccessSpecific_DaysPerWeekCount, &TAccessSpecific::FDaysPerWeekCount, "FDaysPerWeekCount")
        .Integer(_AccessSpecific_IntervalsPerDayCount, &TAccessSpecific::FIntervalsPerDayCount,
                 "FIntervalsPerDayCount");
}

TAccessSpecific* TAccessSpecific::Create(TOBStorage* storage) {
    // Both counts start at 0, which matches no week-zone list, as its DaysPerWeek is at least 1.
    return New<TAccessSpecific>(storage);
}

} // namespace kord
