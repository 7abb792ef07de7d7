#pragma once
// The personnel location window: its columns, the rooms and people it follows, the period it looks
// back over, its work-time flags and whether it is locked.
#include "core/reports/DesktopConfiguration.h"

namespace kord {

class TCardHolderSet;
class THardwareEventFilter;
class TRoomSet;
class TTableDescriptor;

extern int32_t _PersonnelLocationWindowConfiguration;
extern int32_t _PersonnelLocationWindowConfiguration_HardwareEventFilter;
extern int32_t _PersonnelLocationWindowConfiguration_TableDescriptor;
extern int32_t _PersonnelLocationWindowConfiguration_Rooms;
extern int32_t _PersonnelLocationWindowConfiguration_CardHolders;
extern int32_t _PersonnelLocationWindowConfiguration_PeriodLength;
extern int32_t _PersonnelLocationWindowConfiguration_WorktimeFilter;
extern int32_t _PersonnelLocationWindowConfiguration_AllRoomsSelected;
extern int32_t _PersonnelLocationWindowConfiguration_Locked;

class TPersonnelLocationWindowConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();

    // Takes the window's parts as they are, without change records (the configuration is new in the
    // same transaction), and the table descriptor's name; the lock stays as it is.
    void Initialize(THardwareEventFilter* filter, TTableDescriptor* tableDescriptor, TRoomSet* rooms,
                    TCardHolderSet* cardHolders, double periodLength, uint32_t worktimeFilter,
                    bool allRoomsSelected);
    // A configuration stored without its people gets an empty set (the root's initialization).
    void EnsureCardHolders();

    THardwareEventFilter* GetHardwareEventFilter() const { return FHardwareEventFilter; }
    TTableDescriptor* GetTableDescriptor() const { return FTableDescriptor; }
    TRoomSet* GetRooms() const { return FRooms; }
    TCardHolderSet* GetCardHolders() const { return FCardHolders; }
    // A date-time span.
    double GetPeriodLength() const { return FPeriodLength; }
    uint32_t GetWorktimeFilter() const { return FWorktimeFilter; }
    bool GetAllRoomsSelected() const { return FAllRoomsSelected; }
    bool GetLocked() const { return FLocked; }

    void SetAllRoomsSelected(bool value);
    void SetLocked(bool value);
    void SetPeriodLength(double value);
    void SetWorktimeFilter(uint32_t value);

private:
    THardwareEventFilter* FHardwareEventFilter = nullptr;
    TTableDescriptor* FTableDescriptor = nullptr;
    TRoomSet* FRooms = nullptr;
    TCardHolderSet* FCardHolders = nullptr;
    double FPeriodLength = 0;
    uint32_t FWorktimeFilter = 0;
    bool FAllRoomsSelected = false;
    bool FLocked = false;
};

} // namespace kord
