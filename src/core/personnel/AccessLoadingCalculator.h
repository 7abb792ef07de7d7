#pragma once
// Which items each controller must hold for an access set or access group: for every right that is to be
// loaded, the controller that serves its point, and whether the point is carried as a single reader
// point or as a whole controller door group.
//
// Items are keyed by their access point through an index, so a calculation costs time linear in its
// items (the walk over every earlier item per addition would be quadratic), and each calculation keeps
// its items per controller, so comparing two calculations for one controller looks only at that
// controller's items.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kord {

class TAccess;
class TAccessGroup;
class TAccessPoint;
class TAccessPointGroup;
class TAccessSet;
class TController;
class TControllerGroup;
class TSchedule;

extern const char* const SInvalidParameterAccessSet;   // "Invalid parameter AccessSet"
extern const char* const SInvalidParameterAccessGroup; // "Invalid parameter AccessGroup"

struct TAccessLoadingItem {
    // The right whose schedule the item loads.
    TAccess* Access = nullptr;
    // The key: a logical access point (simple item) or an access-point group (door group item).
    TAccessPoint* AccessPoint = nullptr;
    // The controller group of a door group item; none for a simple item.
    TControllerGroup* ControllerGroup = nullptr;
    TSchedule* HolidaySchedule = nullptr;
    TController* Controller = nullptr;

    // Same controller, controller group, holiday schedule, point and access schedule, and (with a
    // schedule) the same start within the schedule's cycle as seen from today.
    bool IsEqual(const TAccessLoadingItem& other) const;
    // The controller group's index; 0 for a simple item.
    int32_t GetControllerGroupIndex() const;
};

class TAccessLoadingCalculator {
public:
    // For one controller, or every controller with none. "Invalid parameter AccessSet" (resp.
    // "Invalid parameter AccessGroup") without a set (group).
    TAccessLoadingCalculator(TController* controller, TAccessSet* accessSet);
    TAccessLoadingCalculator(TController* controller, TAccessGroup* accessGroup);

    int32_t GetLoadingItemCount() const { return static_cast<int32_t>(FItems.size()); }
    const TAccessLoadingItem& GetLoadingItems(int32_t index) const { return FItems.at(index); }
    // At least one item was dropped because its schedule and holiday schedule were both empty.
    bool GetEmptyItemsDropped() const { return FEmptyItemsDropped; }
    TAccessSet* GetAccessSet() const { return FAccessSet; }
    TController* GetController() const { return FController; }
    // The distinct controllers of the items, in the order they first appear.
    const std::vector<TController*>& GetControllers() const { return FControllers; }

    // Both calculations hold the same items for the controller (also when neither holds any).
    bool IsEqualAccessForController(const TAccessLoadingCalculator& other,
                                    const TController* controller) const;

private:
    void Calculate();
    void AddItemForGroup(TAccess* access, TAccessPointGroup* group, TSchedule* holidaySchedule);
    void AddSimpleItem(TAccess* access, TAccessPoint* point, TSchedule* holidaySchedule);
    void AddItem(TController* controller, TControllerGroup* controllerGroup, TAccess* access,
                 TAccessPoint* point, TSchedule* holidaySchedule);
    void DropEmptyItems();
    void IndexControllers();
    bool Accepts(const TController* controller) const { return !FController || controller == FController; }

    TController* FController;
    TAccessSet* FAccessSet;
    std::vector<TAccessLoadingItem> FItems;
    bool FEmptyItemsDropped = false;
    // While calculating: the item of each point.
    std::unordered_map<const TAccessPoint*, std::size_t> FItemOfPoint;
    // After: the items of each controller, by point.
    std::unordered_map<const TController*, std::unordered_map<const TAccessPoint*, std::size_t>>
        FItemsOfController;
    std::vector<TController*> FControllers;
};

} // namespace kord
