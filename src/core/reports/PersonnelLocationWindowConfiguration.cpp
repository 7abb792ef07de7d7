/*
 * Keeps the settings of one personnel location window as a persistent object. InitMetadata ties
 * each private member to a field id, and the setters name their field by that id when they record
 * a change. The setters go through SetField and notify only when it reports a change, while
 * Initialize writes the members directly and suits only a configuration that was just created.
 * EnsureCardHolders fills in the set of people where a configuration has none.
 */
#include "core/reports/PersonnelLocationWindowConfiguration.h"

#include "core/access/Room.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/personnel/CardHolder.h"
#include "core/reports/HardwareEventFilter.h"

namespace kord {

// These ids stay -1 until InitMetadata hands them to the registration, so no setter may run before
// that.
int32_t _PersonnelLocationWindowConfiguration = -1;
int32_t _PersonnelLocationWindowConfiguration_HardwareEventFilter = -1;
int32_t _PersonnelLocationWindowConfiguration_TableDescriptor = -1;
int32_t _PersonnelLocationWindowConfiguration_Rooms = -1;
int32_t _PersonnelLocationWindowConfiguration_CardHolders = -1;
int32_t _PersonnelLocationWindowConfiguration_PeriodLength = -1;
int32_t _PersonnelLocationWindowConfiguration_WorktimeFilter = -1;
int32_t _PersonnelLocationWindowConfiguration_AllRoomsSelected = -1;
int32_t _PersonnelLocationWindowConfiguration_Locked = -1;

static TAutoInitMetadata<TPersonnelLocationWindowConfiguration> PersonnelLocationWindowConfigurationMetadata;

void TPersonnelLocationWindowConfiguration::InitMetadata() {
    using C = TPersonnelLocationWindowConfiguration;
    // The quoted names are given to the registration apart from the member pointers: renaming a
    // C++ member leaves the registered name alone, while editing a string changes it.
    RegisterModelClass<C, TWindowConfiguration>(_PersonnelLocationWindowConfiguration,
                                                "TPersonnelLocationWindowConfiguration")
        .Object<THardwareEventFilter>(_PersonnelLocationWindowConfiguration_HardwareEventFilter,
                                      &C::FHardwareEventFilter, "FHardwareEventFilter")
        .Object<TTableDescriptor>(_PersonnelLocationWindowConfiguration_TableDescriptor, &C::FTableDescriptor,
                                  "FTableDescriptor")
        .Object<TRoomSet>(_PersonnelLocationWindowConfiguration_Rooms, &C::FRooms, "FRooms")
        .Object<TCardHolderSet>(_PersonnelLocationWindowConfiguration_CardHolders, &C::FCardHolders,
                                "FCardHolders")
        .Double(_PersonnelLocationWindowConfiguration_PeriodLength, &C::FPeriodLength, "FPeriodLength")
        .Cardinal(_PersonnelLocationWindowConfiguration_WorktimeFilter, &C::FWorktimeFilter,
                  "FWorktimeFilter")
        .Boolean(_PersonnelLocationWindowConfiguration_AllRoomsSelected, &C::FAllRoomsSelected,
                 "FAllRoomsSelected")
        .Boolean(_PersonnelLocationWindowConfiguration_Locked, &C::FLocked, "FLocked");
}

void TPersonnelLocationWindowConfiguration::Initialize(THardwareEventFilter* filter,
                                                       TTableDescriptor* tableDescriptor, TRoomSet* rooms,
                                                       TCardHolderSet* cardHolders, double periodLength,
                                                       uint32_t worktimeFilter, bool allRoomsSelected) {
    SetName(GetModelObjectName(tableDescriptor, ""));
    // From here on plain assignments: neither BeforeChange nor DoChange is called, and nothing
    // held before is destroyed.
    FHardwareEventFilter = filter;
    FTableDescriptor = tableDescriptor;
    FRooms = rooms;
    FCardHolders = cardHolders;
    FPeriodLength = periodLength;
    FWorktimeFilter = worktimeFilter;
    FAllRoomsSelected = allRoomsSelected;
}

void TPersonnelLocationWindowConfiguration::EnsureCardHolders() {
    // A set already present is kept, so a repeated call changes nothing.
    if (FCardHolders) return;
    // Announced before the assignment, while the field still holds its old null.
    BeforeChange(_PersonnelLocationWindowConfiguration_CardHolders);
    // The set is created without an owner and then put into the storage of the configuration that
    // refers to it.
    FCardHolders = TCardHolderSet::Create(nullptr, false);
    FCardHolders->SetStorage(GetStorage());
}

void TPersonnelLocationWindowConfiguration::SetAllRoomsSelected(bool value) {
    // SetField answers whether the value changed; setting the value already held sends no
    // notification. The other setters follow the same pattern.
    if (SetField(_PersonnelLocationWindowConfiguration_AllRoomsSelected, FAllRoomsSelected, value))
        DoChange(nmChanged);
}
void TPersonnelLocationWindowConfiguration::SetLocked(bool value) {
    if (SetField(_PersonnelLocationWindowConfiguration_Locked, FLocked, value)) DoChange(nmChanged);
}
void TPersonnelLocationWindowConfiguration::SetPeriodLength(double value) {
    if (SetField(_PersonnelLocationWindowConfiguration_PeriodLength, FPeriodLength, value))
        DoChange(nmChanged);
}
void TPersonnelLocationWindowConfiguration::SetWorktimeFilter(uint32_t value) {
    if (SetField(_PersonnelLocationWindowConfiguration_WorktimeFilter, FWorktimeFilter, value))
        DoChange(nmChanged);
}

} // namespace kord
