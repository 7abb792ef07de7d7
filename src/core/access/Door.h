#pragma once
// Doors: the logical passages of the premises, with an entrance and, when two-sided, an exit. Points
// named after the door follow its name; the door can be a member of a door group.
#include "core/access/AccessPoint.h"
#include "core/model/ModelStrings.h"

#include <array>

namespace kord {

class TDoorGroup;

extern int32_t _Door;
extern int32_t _Door_DoorType;
extern int32_t _Door_ParentGroup;
extern int32_t _Door_Exit;
extern int32_t _Door_Entrance;
extern int32_t _DoorSet;

enum TDoorType : int32_t {
    dtOneSided,
    dtTwoSided
};

inline constexpr std::array<const char*, 2> DoorTypeStrings = {ModelString(sSingleSided),
                                                               ModelString(sDoubleSided)};
// The type whose display text is exactly text; one-sided for any other text.
TDoorType StrToDoorType(const std::string& text);

class TDoor : public TModelObject {
public:
    static void InitMetadata();

    TDoorType GetDoorType() const { return FDoorType; }
    // A new exit is also placed in the rooms its entrance leads into and out of.
    virtual void SetDoorType(TDoorType type);
    virtual std::string GetDoorTypeString() const;
    TDoorGroup* GetParentGroup() const;
    void SetParentGroup(TDoorGroup* group);
    TAccessPoint* GetEntrance() const { return FEntrance; }
    TAccessPoint* GetExit() const { return FExit; }
    // 0 the entrance, 1 the exit (none for a one-sided door); other indexes raise "Invalid index".
    TAccessPoint* GetAccessPoint(int32_t index) const;
    int32_t GetAccessPointCount() const { return FDoorType == dtTwoSided ? 2 : 1; }
    // The group is the door's group or one above it.
    bool IsMemberOf(const TDoor* group) const;
    // Points still named after the old name take the new one.
    void SetName(const std::string& name) override;

    virtual void AccessPointNameChanged(TAccessPoint* /*point*/) {}

protected:
    virtual TAccessPoint* CreateAccessPoint(const std::string& name);
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    friend class TDoorGroup;
    // The field only (the group's children set follows it).
    void AssignParentGroup(TDoor* group);
    void PlaceExitInRooms();

    TDoorType FDoorType = dtOneSided;
    TDoor* FParentGroup = nullptr; // a TDoorGroup
    TAccessPoint* FExit = nullptr;
    TAccessPoint* FEntrance = nullptr;
};

class TDoorSet : public TModelSet {
public:
    static void InitMetadata();
    static TDoorSet* Create(TModelObject* owner, bool uniqueNames);

    TDoor* GetDoor(int32_t index) const { return GetItemsAs<TDoor>(index); }
};

// The root collection of doors (unique names); none before the root is initialised.
extern TDoorSet* Doors;

} // namespace kord
