#pragma once
// The limits of the event-log chain, one object in the main database: when a new part starts (its
// size) and when an old part is dropped (the age of its newest event).
#include "core/database/objects/OBPersistent.h"

namespace kord {

enum TOutdatedIntervalUnit : int32_t {
    ouDay = 0,
    ouMonth = 1
};

extern int32_t _EventLogSettings;
extern int32_t _EventLogSettings_MaximalFileSizeEnabled;
extern int32_t _EventLogSettings_MaximalFileSizeMB;
extern int32_t _EventLogSettings_OutdatedFileDeletionEnabled;
extern int32_t _EventLogSettings_OutdatedIntervalEnd;
extern int32_t _EventLogSettings_OutdatedIntervalUnit;

class TEventLogSettings : public TOBPersistent {
public:
    static void InitMetadata();
    // New settings with the defaults in the storage.
    static TEventLogSettings* Create(TOBStorage* storage);

    bool GetMaximalFileSizeEnabled() const { return FMaximalFileSizeEnabled; }
    int32_t GetMaximalFileSizeMB() const { return FMaximalFileSizeMB; }
    bool GetOutdatedFileDeletionEnabled() const { return FOutdatedFileDeletionEnabled; }
    int32_t GetOutdatedIntervalEnd() const { return FOutdatedIntervalEnd; }
    TOutdatedIntervalUnit GetOutdatedIntervalUnit() const { return FOutdatedIntervalUnit; }

    void SetMaximalFileSizeEnabled(bool value) {
        SetField(_EventLogSettings_MaximalFileSizeEnabled, FMaximalFileSizeEnabled, value);
    }
    void SetMaximalFileSizeMB(int32_t value) {
        SetField(_EventLogSettings_MaximalFileSizeMB, FMaximalFileSizeMB, value);
    }
    void SetOutdatedFileDeletionEnabled(bool value) {
        SetField(_EventLogSettings_OutdatedFileDeletionEnabled, FOutdatedFileDeletionEnabled, value);
    }
    void SetOutdatedIntervalEnd(int32_t value) {
        SetField(_EventLogSettings_OutdatedIntervalEnd, FOutdatedIntervalEnd, value);
    }
    void SetOutdatedIntervalUnit(TOutdatedIntervalUnit value) {
        SetField(_EventLogSettings_OutdatedIntervalUnit, FOutdatedIntervalUnit, value);
    }

    // Whether a part whose newest event is at `newest` is to be dropped on `today`: its age limit
    // (newest plus the interval, calendar months for ouMonth) falls on or before today's date.
    bool IsOutdatedFileDeletionRequired(double newest, double today) const;

private:
    bool FMaximalFileSizeEnabled = true;
    int32_t FMaximalFileSizeMB = 1600;
    bool FOutdatedFileDeletionEnabled = false;
    int32_t FOutdatedIntervalEnd = 12;
    TOutdatedIntervalUnit FOutdatedIntervalUnit = ouMonth;
};

} // namespace kord
