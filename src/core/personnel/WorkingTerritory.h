#pragma once
// The rooms that count as a scheme's working territory, and the rooms adjoining it.
#include "core/model/ModelObject.h"

namespace kord {

class TAccessPoint;
class TRoom;
class TRoomSet;

extern int32_t _WorkingTerritory;
extern int32_t _WorkingTerritory_AdjoiningTerritory;
extern int32_t _WorkingTerritory_WorkingRooms;

enum TWorkingTerritoryType : int32_t {
    wttOutside,
    wttAdjoiningTerritory,
    wttWorkingRooms
};

extern const char* const SWorkingRooms;       // "Working Rooms"
extern const char* const SAdjoiningTerritory; // "Adjoining Territory"

class TWorkingTerritory : public TModelObject {
public:
    static void InitMetadata();

    // Both sets share the rooms of the model.
    TRoomSet* GetAdjoiningTerritory() const { return FAdjoiningTerritory; }
    TRoomSet* GetWorkingRooms() const { return FWorkingRooms; }

    // Both room sets hold the source's rooms (the same room objects).
    void Assign(TModelObject* source) override;
    TWorkingTerritoryType GetTerritoryType(TRoom* room) const;
    // Sets the flags when the point enters (leaves) a working room; never clears them, so the caller
    // starts them false.
    void CheckWorkAccessPoint(TAccessPoint* point, bool& isEntrance, bool& isExit) const;
    // "Working Rooms: a, b" and, on a new line, "Adjoining Territory: c"; a line without rooms is left out.
    std::string GetDescription() const;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TRoomSet* FAdjoiningTerritory = nullptr;
    TRoomSet* FWorkingRooms = nullptr;
};

} // namespace kord
