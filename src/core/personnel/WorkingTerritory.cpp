/*
 * Classifies rooms and access points against two room sets, the working rooms and the adjoining
 * territory. The territory owns the sets, creating and destroying them with itself, while the
 * rooms inside are shared with the model. Assign therefore refills the sets with the same room
 * objects and makes no copies of them.
 */
#include "core/personnel/WorkingTerritory.h"

#include "core/access/Room.h"
#include "rtl/StringUtils.h"

namespace kord {

int32_t _WorkingTerritory = -1;
int32_t _WorkingTerritory_AdjoiningTerritory = -1;
int32_t _WorkingTerritory_WorkingRooms = -1;

const char* const SWorkingRooms = "Working Rooms";
const char* const SAdjoiningTerritory = "Adjoining Territory";

void TWorkingTerritory::InitMetadata() {
    RegisterModelClass<TWorkingTerritory, TModelObject>(_WorkingTerritory, "TWorkingTerritory")
        .Object<TRoomSet>(_WorkingTerritory_AdjoiningTerritory, &TWorkingTerritory::FAdjoiningTerritory,
                          "FAdjoiningTerritory")
        .Object<TRoomSet>(_WorkingTerritory_WorkingRooms, &TWorkingTerritory::FWorkingRooms, "FWorkingRooms");
}

void TWorkingTerritory::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FAdjoiningTerritory = TRoomSet::Create(this, false);
    FWorkingRooms = TRoomSet::Create(this, false);
}

void TWorkingTerritory::DoDestroy() {
    TModelObject::DoDestroy();
    // Skips a set that is absent or already being destroyed, so none is destroyed twice.
    for (TRoomSet* rooms : {FAdjoiningTerritory, FWorkingRooms})
        if (rooms && rooms->GetState() != osDestruction) rooms->Destroy();
}

void TWorkingTerritory::Assign(TModelObject* source) {
    TModelObject::Assign(source);
    auto* territory = dynamic_cast<TWorkingTerritory*>(source);
    // The self check matters: clearing a set before adding it to itself would lose all its rooms.
    if (!territory || territory == this) return;
    const std::pair<TRoomSet*, TRoomSet*> pairs[] = {{FAdjoiningTerritory, territory->FAdjoiningTerritory},
                                                     {FWorkingRooms, territory->FWorkingRooms}};
    for (const auto& [mine, theirs] : pairs) {
        if (!mine) continue;
        // Cleared even when the source has no such set, so the result matches the source instead
        // of keeping old rooms.
        mine->Clear();
        if (theirs) mine->AddSet(*theirs);
    }
}

// Working rooms are tested first, so a room in both sets counts as a working room. A room in
// neither is outside.
TWorkingTerritoryType TWorkingTerritory::GetTerritoryType(TRoom* room) const {
    if (FWorkingRooms && FWorkingRooms->IsContain(room)) return wttWorkingRooms;
    if (FAdjoiningTerritory && FAdjoiningTerritory->IsContain(room)) return wttAdjoiningTerritory;
    return wttOutside;
}

// One point can set both flags through different rooms: a door that is an exit of working room A
// and an entrance of working room B is reported as both, although passing it never leaves the
// working rooms.
void TWorkingTerritory::CheckWorkAccessPoint(TAccessPoint* point, bool& isEntrance, bool& isExit) const {
    for (int32_t i = 0; FWorkingRooms && i < FWorkingRooms->GetCount(); ++i) {
        TRoom* room = FWorkingRooms->GetRoom(i);
        if (!room) continue;
        if (room->GetEntrances() && room->GetEntrances()->IsContain(point)) isEntrance = true;
        if (room->GetExits() && room->GetExits()->IsContain(point)) isExit = true;
        // Nothing more can change once both flags are set, so the remaining rooms are not
        // searched.
        if (isEntrance && isExit) return;
    }
}

// Working rooms come first whatever the field order, and a territory without rooms gives an empty
// string.
std::string TWorkingTerritory::GetDescription() const {
    std::string text;
    const std::pair<const char*, TRoomSet*> lines[] = {{SWorkingRooms, FWorkingRooms},
                                                       {SAdjoiningTerritory, FAdjoiningTerritory}};
    for (const auto& [caption, rooms] : lines)
        if (rooms && rooms->GetCount() > 0)
            text = StrAddTail(text, "\r\n",
                              std::string(caption) + ": " + ModelObjectSetToString(rooms, 0, "", ", "));
    return text;
}

} // namespace kord
