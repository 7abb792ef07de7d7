/*
 * Registers the event-log limits as a persistent class and works out whether an old part of the
 * log has passed its age limit. The answer comes from the stored fields and the two dates given,
 * and changes nothing.
 */
#include "core/events/EventLogSettings.h"

#include "core/time/DateTime.h"

namespace kord {

int32_t _EventLogSettings = -1;
int32_t _EventLogSettings_MaximalFileSizeEnabled = -1;
int32_t _EventLogSettings_MaximalFileSizeMB = -1;
int32_t _EventLogSettings_OutdatedFileDeletionEnabled = -1;
int32_t _EventLogSettings_OutdatedIntervalEnd = -1;
int32_t _EventLogSettings_OutdatedIntervalUnit = -1;

static TAutoInitMetadata<TEventLogSettings> EventLogSettingsMetadata;

void TEventLogSettings::InitMetadata() {
    RegisterClass<TEventLogSettings, TOBPersistent>(_EventLogSettings, "TEventLogSettings")
        .Boolean(_EventLogSettings_MaximalFileSizeEnabled, &TEventLogSettings::FMaximalFileSizeEnabled,
                 "FMaximalFileSizeEnabled")
        .Integer(_EventLogSettings_MaximalFileSizeMB, &TEventLogSettings::FMaximalFileSizeMB,
                 "FMaximalFileSizeMB")
        .Boolean(_EventLogSettings_OutdatedFileDeletionEnabled,
                 &TEventLogSettings::FOutdatedFileDeletionEnabled, "FOutdatedFileDeletionEnabled")
        .Integer(_EventLogSettings_OutdatedIntervalEnd, &TEventLogSettings::FOutdatedIntervalEnd,
                 "FOutdatedIntervalEnd")
        .Integer(_EventLogSettings_OutdatedIntervalUnit, &TEventLogSettings::FOutdatedIntervalUnit,
                 "FOutdatedIntervalUnit");
}

TEventLogSettings* TEventLogSettings::Create(TOBStorage* storage) {
    return New<TEventLogSettings>(storage);
}

bool TEventLogSettings::IsOutdatedFileDeletionRequired(double newest, double today) const {
    if (!FOutdatedFileDeletionEnabled) return false;
    // Any unit other than ouDay is counted in months. With 30 days, a newest event at 45000.75
    // gives the limit 45030.75. Both sides are cut to whole dates below, so the answer is already
    // true at 45030.25, earlier in the day than the event's own time.
    const double limit = FOutdatedIntervalUnit == ouDay ? newest + FOutdatedIntervalEnd
                                                        : IncMonth(newest, FOutdatedIntervalEnd);
    return DateOf(limit) <= DateOf(today);
}

} // namespace kord
