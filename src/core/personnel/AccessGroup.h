#pragma once
// Access groups: the rights a cardholder holds, its own or shared with other holders, and the groups
// offered to visitors with their default. A group also remembers, per controller, the table elements
// that carry it there, so that groups whose loading is identical can share them.
#include "core/model/ModelSet.h"

#include <string>
#include <vector>

namespace kord {

class TAccess;
class TAccessLoadingCache;
class TAccessPoint;
class TAccessSet;
class TController;
class TControllerGroup;
class TControllerLoadedElement;
class TPhysicalAccessPoint;
class TOBShortSet;

extern int32_t _AccessGroup;
extern int32_t _AccessGroup_Accesses;
extern int32_t _AccessGroup_LoadedElements;
extern int32_t _AccessGroupSet;
extern int32_t _VisitorAccessGroup;
extern int32_t _VisitorAccessGroupSet;
extern int32_t _VisitorAccessGroupSet_DefaultGroup;

extern const char* const SDefaultVisitorAccessGroup; // "Default visitor access group"
// "Separate access for group "%s" and its part "%s" is inadmissible"
extern const char* const SSeparateAccessForGroupAndPart;

class TAccessGroup : public TModelObject {
public:
    static void InitMetadata();

    TAccessSet* GetAccesses() const { return FAccesses; }
    // The loaded elements (owned); none in a group stored before groups had them, until start-up.
    TOBShortSet* GetLoadedElements() const { return FLoadedElements; }

    // Copies of the source's accesses, then the name; loaded elements are not copied.
    void Assign(TModelObject* source) override;

    // From the last to the first.
    void DeleteAccessesByReferencedAccessPoint(const TAccessPoint* point);
    // The first access for the point itself or for a group linking it; none for none.
    TAccess* GetAccessForAccessPoint(const TAccessPoint* point) const;
    // The first access for an access-point group that is the point itself or, when the point is a
    // group with children, links the point's first child; none for none.
    TAccess* GetAccessForAccessPointOfControllerDoorGroup(const TAccessPoint* point) const;
    // The first access whose point the physical access point is linked to.
    TAccess* GetAccessForPhysicalAccessPoint(const TPhysicalAccessPoint* physicalPoint) const;
    // The pass limits of the accesses of the controller's first (entrance) and second (exit) reader;
    // 65535 where passes are not limited or there is no such reader or access.
    void GetPassCountsForController(const TController* controller, uint16_t& entranceCount,
                                    uint16_t& exitCount) const;
    // The pass limits of the accesses of the group's door group points (0 without an access), swapped
    // when the first reader of the controller serves the exit of the group's first door.
    void GetPassCountsForGroup(const TControllerGroup* group, uint16_t& entranceCount,
                               uint16_t& exitCount) const;
    // The accesses' descriptions, one a line.
    std::string GetDescription() const;
    // One line for each access to a point that another access of the group already covers as part of
    // its access-point group. Answers whether there is any.
    bool GetErrors(std::vector<std::string>& list) const;
    static bool GetErrorsForAccesses(const TAccessSet& set, std::vector<std::string>& list);
    TControllerLoadedElement* GetLoadedElement(const TController* controller, int32_t groupIndex) const;

    // Copies, for every controller whose calculation of this group is equal to that of another group
    // and which has no element of this group yet, the other group's elements of that controller. The
    // cache (when given) keeps the groups' calculations between calls.
    void SelectAlreadyLoadedElements(TAccessLoadingCache* cache = nullptr);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    friend void InitializeAccessGroupLoadedElements();

    TAccessSet* FAccesses = nullptr;
    TOBShortSet* FLoadedElements = nullptr;
};

class TVisitorAccessGroup : public TAccessGroup {
public:
    static void InitMetadata();
};

class TAccessGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TAccessGroupSet* Create(TModelObject* owner, bool uniqueNames);
    TAccessGroup* GetAccessGroup(int32_t index) const { return GetItemsAs<TAccessGroup>(index); }
};

// The groups offered to visitors. Its default group lives in Accesses, not in this set.
class TVisitorAccessGroupSet : public TModelSet {
public:
    static void InitMetadata();
    // The set and its default group, made in Accesses.
    static TVisitorAccessGroupSet* Create(TModelObject* owner);
    TVisitorAccessGroup* GetVisitorAccessGroup(int32_t index) const {
        return GetItemsAs<TVisitorAccessGroup>(index);
    }
    TVisitorAccessGroup* GetDefaultGroup() const { return FDefaultGroup; }

private:
    TVisitorAccessGroup* FDefaultGroup = nullptr;
};

// The root collections; none before the personnel is initialised.
extern TAccessGroupSet* Accesses;
extern TVisitorAccessGroupSet* VisitorAccessGroups;

// Gives every group of Accesses stored without loaded elements an empty set of them.
void InitializeAccessGroupLoadedElements();

} // namespace kord
