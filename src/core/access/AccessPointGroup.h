#pragma once
// The access point of a door group: the points of its side of the group's immediate children, and the
// plain points of that side of every door at any depth below the group.
#include "core/access/AccessPoint.h"

namespace kord {

class TDoorGroup;

extern int32_t _AccessPointGroup;
extern int32_t _AccessPointGroup_LinkedAccessPoints;
extern int32_t _AccessPointGroup_Children;

class TAccessPointGroup : public TAccessPoint {
public:
    static void InitMetadata();
    // A door that is not a door group raises "Door group must be specified".
    static TAccessPointGroup* Create(TDoor* door, const std::string& name);

    // The group the point belongs to.
    TDoorGroup* GetDoor() const;
    TAccessPointSet* GetLinkedAccessPoints() const { return FLinkedAccessPoints; }
    TAccessPointSet* GetChildren() const { return FChildren; }

protected:
    // New or loaded: the linked points can only follow the membership of their doors.
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    TAccessPointSet* FLinkedAccessPoints = nullptr;
    TAccessPointSet* FChildren = nullptr;
};

} // namespace kord
