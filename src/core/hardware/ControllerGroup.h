#pragma once
// A group of the controllers connected below a controller that supports groups: its members, its index
// within the controller, what the members do while the connection to the master is lost, and the two
// service codes loaded into the members. Every such controller has one default group that cannot be
// deleted.
//
// The codes a group starts with are installation settings: the registry values "DefaultEngineerCode"
// and "DefaultChiefCode". Unset, they are the well-known factory codes, which anybody can look up, so
// the desktop warns while a group still uses one of them.
#include "core/model/ModelSet.h"

namespace kord {

class TController;
class TControllerDoorGroup;
class TDeviceSet;

enum TControllerGroupCLMType : uint32_t {
    cgClmDenyAll,
    cgClmGrantAll,
    cgClmLastKnown,
    cgClmPreloaded
};

extern int32_t _ControllerGroup;
extern int32_t _ControllerGroup_Controller;
extern int32_t _ControllerGroup_ChildControllers;
extern int32_t _ControllerGroup_ControllerDoorGroup;
extern int32_t _ControllerGroup_IsDefault;
extern int32_t _ControllerGroup_ControllerIndex;
extern int32_t _ControllerGroup_CLMType;
extern int32_t _ControllerGroup_ChiefCode;
extern int32_t _ControllerGroup_EngineerCode;
extern int32_t _ControllerGroupSet;

extern const char* const SControlPanelMustBeSpecified;
extern const char* const SCannotDeleteDefaultGroup;

// The factory codes, used while the installation sets none of its own.
extern const char* const BuiltInEngineerCode;
extern const char* const BuiltInChiefCode;
// The codes a new group gets (and a stored group with an empty code at start-up).
std::string DefaultEngineerCode();
std::string DefaultChiefCode();

// Whether a group of a controller in Devices still uses a factory code: the desktop warns while one does.
bool IsBuiltInGroupCodeInUse();

class TControllerGroup : public TModelObject {
public:
    static void InitMetadata();
    // "Control panel must be specified" without a controller. The name is made unique among the
    // controller's groups; the group's door group is made in DoorGroups.
    static TControllerGroup* Create(TController* controller, const std::string& name);

    TController* GetController() const { return FController; }
    TDeviceSet* GetChildControllers() const { return FChildControllers; }
    // Holds the doors of the member controllers.
    TControllerDoorGroup* GetControllerDoorGroup() const { return FControllerDoorGroup; }
    bool GetIsDefault() const { return FIsDefault; }
    int32_t GetControllerIndex() const { return FControllerIndex; }
    TControllerGroupCLMType GetCLMType() const { return FCLMType; }
    const std::string& GetChiefCode() const { return FChiefCode; }
    const std::string& GetEngineerCode() const { return FEngineerCode; }

    // The door group follows the new name.
    void SetName(const std::string& name) override;
    // "Doors of "<name>"", unique among the door groups.
    std::string MakeDoorGroupName() const;
    // The set holds the group, or the group's controller is an indirect member of it.
    bool IsIndirectMemberOf(const TOBSet* set) const;

    void SetIsDefault(bool value);
    void SetCLMType(TControllerGroupCLMType value);
    void SetControllerIndex(int32_t value);
    void SetChiefCode(const std::string& value);
    void SetEngineerCode(const std::string& value);
    // Whether either code is still a factory code.
    bool UsesBuiltInCodes() const;

protected:
    // New or loaded: a controller added to the members joins the group and its doors join the door
    // group; one removed leaves the group and its doors leave their door group.
    void AfterConstruction() override;
    // "Cannot delete default group" for the default group, before anything changes.
    void BeforeDestruction() override;
    void DoDestroy() override;

private:
    TController* FController = nullptr;
    TDeviceSet* FChildControllers = nullptr;
    TControllerDoorGroup* FControllerDoorGroup = nullptr;
    bool FIsDefault = false;
    int32_t FControllerIndex = 0;
    TControllerGroupCLMType FCLMType = cgClmDenyAll;
    std::string FChiefCode;
    std::string FEngineerCode;
};

class TControllerGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TControllerGroupSet* Create(TModelObject* owner);

    TControllerGroup* GetGroup(int32_t index) const { return GetItemsAs<TControllerGroup>(index); }
};

} // namespace kord
