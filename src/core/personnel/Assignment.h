#pragma once
// Assignments of a worktime scheme to cardholders over a half-open interval. The set indexes its
// assignments by holder, so that the scheme of one holder for a date is found without walking every
// assignment (the time-and-attendance engines ask for each holder and day).
#include "core/model/Interval.h"
#include "core/model/ModelSet.h"

#include <unordered_map>
#include <vector>

namespace kord {

class TCardHolder;
class TCardHolderSet;
class TWTScheme;

extern int32_t _Assignment;
extern int32_t _Assignment_Interval_Start;
extern int32_t _Assignment_Interval_Finish;
extern int32_t _Assignment_WorktimeScheme;
extern int32_t _Assignment_OwnWorktimeScheme;
extern int32_t _Assignment_CardHolders;
extern int32_t _AssignmentSet;

class TAssignment : public TModelObject {
public:
    static void InitMetadata();

    // With a scheme the assignment shares it; without one it gets a scheme of its own in
    // WorktimeSchemes, named after it (made unique there).
    static TAssignment* Create(TModelSet* set, const std::string& name, TWTScheme* scheme,
                               const TInterval& interval);

    const TInterval& GetInterval() const { return FInterval; }
    // Announced and stored even when unchanged.
    void SetInterval(const TInterval& interval);
    TWTScheme* GetWorktimeScheme() const { return FWorktimeScheme; }
    bool GetOwnWorktimeScheme() const { return FOwnWorktimeScheme; }
    TCardHolderSet* GetCardHolders() const { return FCardHolders; }

    // Told by the holders set.
    void HolderModified(TCardHolder* holder, TOBSetModifyAction action);
    void HoldersChangedElsewhere();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    class TAssignmentSet* OwnerSet() const;

    TInterval FInterval;
    TWTScheme* FWorktimeScheme = nullptr;
    bool FOwnWorktimeScheme = false;
    TCardHolderSet* FCardHolders = nullptr;
};

class TAssignmentSet : public TModelSet {
public:
    static void InitMetadata();
    static TAssignmentSet* Create(TModelObject* owner);

    TAssignment* GetAssignemnt(int32_t index) const { return GetItemsAs<TAssignment>(index); }
    // Empties the result (which then shares its items) and adds, in order, the holder's assignments
    // that meet the interval.
    void SelectAssignments(const TCardHolder* holder, const TInterval& interval, TModelSet& result);
    // The holder's assignments in set order, through the index.
    const std::vector<TAssignment*>& AssignmentsOf(const TCardHolder* holder);

    // Bookkeeping of the index, told by the assignments this set holds.
    void IndexHolder(TAssignment* assignment, const TCardHolder* holder, TOBSetModifyAction action);
    void InvalidateIndex() { FIndexBuilt = false; }

    void Swap(int32_t i, int32_t j) override;
    void ObjectChanged() override;
    void TransactionFinished(bool success) override;

protected:
    void DoModify(TOBPersistent* object, TOBSetModifyAction action) override;

private:
    void BuildIndex();
    void IndexAssignment(TAssignment* assignment, TOBSetModifyAction action);

    // Holder -> its assignments, ordered by their place in the set (FOrder).
    std::unordered_map<const TCardHolder*, std::vector<TAssignment*>> FByHolder;
    std::unordered_map<const TAssignment*, int64_t> FOrder;
    int64_t FNextOrder = 0;
    bool FIndexBuilt = false;
    bool FIndexUsable = false;
    // The answer of AssignmentsOf when the index cannot be used.
    std::vector<TAssignment*> FScratch;
};

// The root collection of assignments; none before the personnel is initialised.
extern TAssignmentSet* Assignments;

} // namespace kord
