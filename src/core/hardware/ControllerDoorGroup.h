#pragma once
// The door group of a controller group: it holds the doors of the group's member controllers and lives
// in DoorGroups like any door group. Its points are always named after the group.
#include "core/access/DoorGroup.h"

namespace kord {

class TControllerGroup;

extern int32_t _ControllerDoorGroup;
extern int32_t _ControllerDoorGroup_ControllerGroup;

extern const char* const SDoorGroupOfController; // "%s of %s"

class TControllerDoorGroup : public TDoorGroup {
public:
    static void InitMetadata();
    // A new door group in DoorGroups for the controller group.
    static TControllerDoorGroup* Create(TControllerGroup* group, const std::string& name);

    TControllerGroup* GetControllerGroup() const { return FControllerGroup; }
    // "<name> of <controller>" when the group has a controller, else the plain name.
    std::string GetCaption() const;
    // The door's renaming; then the group points take "Entrance of <name>" and "Exit of <name>"
    // whatever they were called before.
    void SetName(const std::string& name) override;

private:
    TControllerGroup* FControllerGroup = nullptr;
};

} // namespace kord
