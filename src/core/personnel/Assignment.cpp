/*
 * Creates and destroys assignments, each with its own holder set and a shared or own worktime
 * scheme, and answers which assignments a holder has. The assignment set builds its holder index
 * on the first question, then keeps it current from DoModify and from the holder changes that
 * assignments pass on. Changes it cannot follow only mark the index as not built, and the next
 * question builds it again. If the set holds an assignment owned elsewhere, questions are answered
 * by walking the set.
 */
#include "core/personnel/Assignment.h"

#include "core/personnel/CardHolder.h"
#include "core/personnel/WTScheme.h"
#include "core/time/IntervalFields.h"
#include "core/time/Intervals.h"

#include <algorithm>

namespace kord {

int32_t _Assignment = -1;
int32_t _Assignment_Interval_Start = -1;
int32_t _Assignment_Interval_Finish = -1;
int32_t _Assignment_WorktimeScheme = -1;
int32_t _Assignment_OwnWorktimeScheme = -1;
int32_t _Assignment_CardHolders = -1;
int32_t _AssignmentSet = -1;

TAssignmentSet* Assignments = nullptr;

void TAssignment::InitMetadata() {
    auto registration = RegisterModelClass<TAssignment, TModelObject>(_Assignment, "TAssignment");
    if (!registration.IsNew()) return;
    RegisterIntervalFields(registration.ClassId(), &TAssignment::FInterval, "FInterval",
                           _Assignment_Interval_Start, _Assignment_Interval_Finish);
    registration
        .Object<TWTScheme>(_Assignment_WorktimeScheme, &TAssignment::FWorktimeScheme, "FWorktimeScheme")
        .Boolean(_Assignment_OwnWorktimeScheme, &TAssignment::FOwnWorktimeScheme, "FOwnWorktimeScheme")
        .Object<TCardHolderSet>(_Assignment_CardHolders, &TAssignment::FCardHolders, "FCardHolders");
}

TAssignment* TAssignment::Create(TModelSet* set, const std::string& name, TWTScheme* scheme,
                                 const TInterval& interval) {
    return New<TAssignment>(set ? set->GetStorage() : nullptr, [&](TAssignment& assignment) {
        assignment.Construct(set, name);
        if (scheme) {
            assignment.FWorktimeScheme = scheme;
        } else {
            const std::string schemeName = WorktimeSchemes ? WorktimeSchemes->MakeUniqueName(name) : name;
            // The flag set below makes DoDestroy remove this scheme with the assignment; a scheme
            // passed in is left alone.
            assignment.FWorktimeScheme = TModelObject::Create<TWTScheme>(WorktimeSchemes, schemeName);
            assignment.FOwnWorktimeScheme = true;
        }
        // Written directly, not through SetInterval, so creation announces no separate interval
        // change.
        assignment.FInterval = interval;
    });
}

void TAssignment::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FCardHolders = TCardHolderSet::Create(this, false);
}

void TAssignment::DoDestroy() {
    // Out of the set (and its index) while the holders are still there.
    TModelObject::DoDestroy();
    // The state checks here and below keep an object that is already being destroyed from being
    // destroyed a second time.
    if (FOwnWorktimeScheme && FWorktimeScheme && FWorktimeScheme->GetState() != osDestruction)
        FWorktimeScheme->Destroy();
    if (FCardHolders && FCardHolders->GetState() != osDestruction) FCardHolders->Destroy();
}

void TAssignment::SetInterval(const TInterval& interval) {
    // The interval is stored as two fields, so both are announced before either is overwritten.
    // The index needs no update, since SelectAssignments reads the interval when asked.
    BeforeChange(_Assignment_Interval_Start);
    BeforeChange(_Assignment_Interval_Finish);
    FInterval = interval;
    DoChange(nmChanged);
}

TAssignmentSet* TAssignment::OwnerSet() const {
    return dynamic_cast<TAssignmentSet*>(GetOwner());
}

void TAssignment::HolderModified(TCardHolder* holder, TOBSetModifyAction action) {
    if (TAssignmentSet* set = OwnerSet()) set->IndexHolder(this, holder, action);
}

void TAssignment::HoldersChangedElsewhere() {
    if (TAssignmentSet* set = OwnerSet()) set->InvalidateIndex();
}

void TAssignmentSet::InitMetadata() {
    RegisterClass<TAssignmentSet, TModelSet>(_AssignmentSet, "TAssignmentSet");
}

TAssignmentSet* TAssignmentSet::Create(TModelObject* owner) {
    // Comes first because the set is created with the class id that this registration supplies.
    TAssignment::InitMetadata();
    return TModelSet::Create<TAssignmentSet>(owner, _Assignment, false);
}

void TAssignmentSet::BuildIndex() {
    FByHolder.clear();
    FOrder.clear();
    // Both flags are set before the loop because IndexHolder does nothing while either is false.
    FIndexBuilt = true;
    FIndexUsable = true;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TAssignment* assignment = GetAssignemnt(i);
        if (!assignment) continue;
        if (assignment->GetOwner() != this) {
            // Assignments owned elsewhere tell their own set of changes, not this one.
            FIndexUsable = false;
            // FIndexBuilt stays true, so later questions go straight to the walk instead of trying
            // to build again, until the index is invalidated.
            FByHolder.clear();
            FOrder.clear();
            return;
        }
        // Must precede IndexAssignment: IndexHolder looks the place up and would otherwise mark
        // the index as not built.
        FOrder[assignment] = i;
        IndexAssignment(assignment, maAdd);
    }
    FNextOrder = GetCount();
}

void TAssignmentSet::IndexHolder(TAssignment* assignment, const TCardHolder* holder,
                                 TOBSetModifyAction action) {
    if (!FIndexBuilt || !FIndexUsable || !holder) return;
    auto order = FOrder.find(assignment);
    if (order == FOrder.end()) {
        FIndexBuilt = false;
        return;
    }
    std::vector<TAssignment*>& list = FByHolder[holder];
    auto position = std::find(list.begin(), list.end(), assignment);
    if (action == maAdd) {
        if (position != list.end()) return;
        // Keeps the list in set order: with places 1 and 4 in the list, an assignment at place 2
        // goes between them.
        auto later = std::find_if(list.begin(), list.end(),
                                  [&](const TAssignment* other) { return FOrder[other] > order->second; });
        list.insert(later, assignment);
    } else {
        if (position != list.end()) list.erase(position);
        // Also removes the empty list that the lookup above creates for a holder not yet indexed.
        if (list.empty()) FByHolder.erase(holder);
    }
}

void TAssignmentSet::IndexAssignment(TAssignment* assignment, TOBSetModifyAction action) {
    TCardHolderSet* holders = assignment->GetCardHolders();
    for (int32_t i = 0; holders && i < holders->GetCount(); ++i)
        IndexHolder(assignment, holders->GetCardHolder(i), action);
}

// The returned reference points into the index, to FScratch or to a shared empty list, so use or
// copy it before the set changes or is asked again.
const std::vector<TAssignment*>& TAssignmentSet::AssignmentsOf(const TCardHolder* holder) {
    static const std::vector<TAssignment*> none;
    if (!FIndexBuilt) BuildIndex();
    if (FIndexUsable) {
        auto it = FByHolder.find(holder);
        return it == FByHolder.end() ? none : it->second;
    }
    FScratch.clear();
    for (int32_t i = 0; i < GetCount(); ++i) {
        TAssignment* assignment = GetAssignemnt(i);
        if (assignment && assignment->GetCardHolders() &&
            assignment->GetCardHolders()->IsContain(const_cast<TCardHolder*>(holder)))
            FScratch.push_back(assignment);
    }
    return FScratch;
}

void TAssignmentSet::SelectAssignments(const TCardHolder* holder, const TInterval& interval,
                                       TModelSet& result) {
    result.Clear();
    result.SetSharedObjects(true);
    if (!holder) return;
    // Copied: adding to the result may be adding to this set.
    const std::vector<TAssignment*> assignments = AssignmentsOf(holder);
    for (TAssignment* assignment : assignments)
        if (!IsEmptyInterval(IntersectIntervals(assignment->GetInterval(), interval))) result.Add(assignment);
}

void TAssignmentSet::DoModify(TOBPersistent* object, TOBSetModifyAction action) {
    if (auto* assignment = dynamic_cast<TAssignment*>(object); assignment && FIndexBuilt && FIndexUsable) {
        if (action == maDelete) {
            IndexAssignment(assignment, maDelete);
            // Forgotten only after the holders are unindexed, since IndexHolder still needs the
            // place.
            FOrder.erase(assignment);
        } else if (assignment->GetOwner() == this && GetCount() > 0 && GetItems(GetCount() - 1) == object) {
            // Numbers are not reused. Three assignments get 0, 1 and 2; after the middle one is
            // deleted, the next one appended gets 3 and still sorts last.
            FOrder[assignment] = FNextOrder++;
            IndexAssignment(assignment, maAdd);
        } else {
            // Put in the middle, or owned elsewhere: built again when next asked.
            FIndexBuilt = false;
        }
    }
    TModelSet::DoModify(object, action);
}

void TAssignmentSet::Swap(int32_t i, int32_t j) {
    TModelSet::Swap(i, j);
    // The lists are sorted by the old places, so a swap makes their order stale.
    InvalidateIndex();
}

void TAssignmentSet::ObjectChanged() {
    TModelSet::ObjectChanged();
    InvalidateIndex();
}

void TAssignmentSet::TransactionFinished(bool success) {
    TModelSet::TransactionFinished(success);
    // After a success the index already reflects the changes it was told of; after a failure it is
    // rebuilt from what the set then holds.
    if (!success) InvalidateIndex();
}

} // namespace kord
