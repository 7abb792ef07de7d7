#pragma once
// The groups of the report tree. A group lies under its parent group (none at the top); deleting a
// group deletes its subgroups and their reports with it.
#include "core/model/ModelSet.h"

namespace kord {

extern int32_t _ReportGroup;
extern int32_t _ReportGroup_Parent;
extern int32_t _ReportGroupSet;

extern const char* const SReportGroupUnderItself; // "A report group cannot be placed under itself"

class TReportGroup : public TModelObject {
public:
    static void InitMetadata();

    TReportGroup* GetParent() const { return FParent; }
    // Refuses a parent that is this group or lies below it: the tree would become a ring.
    void SetParent(TReportGroup* group);
    // Whether object is one of this group's ancestors.
    bool IsChildOf(const TModelObject* object) const;

protected:
    void DoDestroy() override;

private:
    TReportGroup* FParent = nullptr;
};

class TReportGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TReportGroupSet* Create(TModelObject* owner, bool uniqueNames);

    TReportGroup* GetReportGroup(int32_t index) const { return GetItemsAs<TReportGroup>(index); }
};

// The root collection of every report group (unique names); none before the root is initialised.
extern TReportGroupSet* ReportGroups;
// Finds or creates Reports and ReportGroups. Registered with the root at load time.
void InitializeReportCollections();

// Whether set holds the report or group itself or one of the groups it lies under; false for none.
bool IsContainReportOrReportGroup(TOBSet* set, TOBPersistent* object);

} // namespace kord
