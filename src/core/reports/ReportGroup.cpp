/*
 * Keeps the tree of report groups and the two root collections, Reports and ReportGroups. Links
 * run upward: a report or group names its parent, so ancestry is found by walking the parent
 * links, while children are found by scanning the collections. SetParent refuses a ring, and those
 * walks rely on that to end. Both collection pointers are null until InitializeReportCollections
 * has run, so DoDestroy tests them before it scans.
 */
#include "core/reports/ReportGroup.h"

#include "core/model/Root.h"
#include "core/reports/Report.h"
#include "rtl/Exception.h"

#include <vector>

namespace kord {

int32_t _ReportGroup = -1;
int32_t _ReportGroup_Parent = -1;
int32_t _ReportGroupSet = -1;

const char* const SReportGroupUnderItself = "A report group cannot be placed under itself";

TReportGroupSet* ReportGroups = nullptr;

static TAutoInitMetadata<TReportGroup> ReportGroupMetadata;
static TAutoInitMetadata<TReportGroupSet> ReportGroupSetMetadata;
static TRootInitialization ReportCollectionsInitialization(InitializeReportCollections, [] {
    Reports = nullptr;
    ReportGroups = nullptr;
});

void TReportGroup::InitMetadata() {
    RegisterModelClass<TReportGroup, TModelObject>(_ReportGroup, "TReportGroup")
        .Object<TReportGroup>(_ReportGroup_Parent, &TReportGroup::FParent, "FParent");
}

void TReportGroup::SetParent(TReportGroup* group) {
    if (group == FParent) return;
    // IsChildOf starts at the parent, so the group itself is tested separately. With A above B,
    // A.SetParent(B) finds B.IsChildOf(A) true and throws before the field is touched. A null
    // group passes and moves this one to the top.
    if (group == this || (group && group->IsChildOf(this))) throw Exception(SReportGroupUnderItself);
    if (SetField(_ReportGroup_Parent, FParent, group)) DoChange(nmChanged);
}

bool TReportGroup::IsChildOf(const TModelObject* object) const {
    if (!object) return false;
    for (const TReportGroup* group = FParent; group; group = group->FParent)
        if (group == object) return true;
    return false;
}

// The subtree goes first: nothing may still name this group as its parent when it is deleted.
void TReportGroup::DoDestroy() {
    // The children are gathered first and destroyed afterwards, because destroying one during the
    // scan could change the collection under the loop.
    std::vector<TModelObject*> children;
    if (ReportGroups)
        for (int32_t i = ReportGroups->GetCount() - 1; i >= 0; --i)
            if (TReportGroup* group = ReportGroups->GetReportGroup(i); group && group->FParent == this)
                children.push_back(group);
    if (Reports)
        for (int32_t i = Reports->GetCount() - 1; i >= 0; --i)
            if (TReport* report = Reports->GetReport(i); report && report->GetParent() == this)
                children.push_back(report);
    // A child whose destruction has already begun is passed over, so that it is not destroyed
    // twice.
    for (TModelObject* child : children)
        if (child->GetState() != osDestruction) child->Destroy();
    TModelObject::DoDestroy();
}

void TReportGroupSet::InitMetadata() {
    RegisterClass<TReportGroupSet, TModelSet>(_ReportGroupSet, "TReportGroupSet");
}

TReportGroupSet* TReportGroupSet::Create(TModelObject* owner, bool uniqueNames) {
    // Registers the item class first: its id is an argument of the next call and is -1 until then.
    TReportGroup::InitMetadata();
    return TModelSet::Create<TReportGroupSet>(owner, _ReportGroup, uniqueNames);
}

void InitializeReportCollections() {
    ReportGroups = ProvideRootCollection<TReportGroupSet>(
        _ReportGroup, [] { return TReportGroupSet::Create(nullptr, true); });
    Reports = ProvideRootCollection<TReportSet>(_Report, [] { return TReportSet::Create(nullptr, true); });
}

// Tests the object itself, then its groups from the nearest upward. An object that is neither a
// report nor a group leaves group null, so for it the direct test alone decides.
bool IsContainReportOrReportGroup(TOBSet* set, TOBPersistent* object) {
    if (!set || !object) return false;
    if (set->IsContain(object)) return true;
    TReportGroup* group = nullptr;
    if (auto* report = dynamic_cast<TReport*>(object))
        group = report->GetParent();
    else if (auto* asGroup = dynamic_cast<TReportGroup*>(object))
        group = asGroup->GetParent();
    for (; group; group = group->GetParent())
        if (set->IsContain(group)) return true;
    return false;
}

} // namespace kord
