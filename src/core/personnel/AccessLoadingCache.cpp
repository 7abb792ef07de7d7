/*
 * Keeps one calculation per access group together with a snapshot of the rights it was made from.
 * Calculation reads the rights afresh through RightOf, and IsCurrent compares them place by place
 * with the snapshot to decide between reuse and a new calculation.
 */
#include "core/personnel/AccessLoadingCache.h"

#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "rtl/Exception.h"

namespace kord {

TAccessLoadingCache::TRight TAccessLoadingCache::RightOf(const TAccess* access) {
    TSchedule* holidaySchedule = nullptr;
    bool isEmpty = false;
    // Called only for the holiday schedule and the emptiness it fills in; an empty slot gives a
    // right of nulls.
    if (access) access->ShouldBeLoaded(holidaySchedule, true, isEmpty);
    return {access, access ? access->GetAccessPoint() : nullptr, access ? access->GetSchedule() : nullptr,
            holidaySchedule, isEmpty};
}

bool TAccessLoadingCache::IsCurrent(const TEntry& entry, const TAccessGroup& group) {
    const TAccessSet* accesses = group.GetAccesses();
    if (!entry.Calculation || entry.Calculation->GetAccessSet() != accesses ||
        static_cast<int32_t>(entry.Rights.size()) != accesses->GetCount())
        return false;
    for (int32_t i = 0; i < accesses->GetCount(); ++i)
        if (!(RightOf(accesses->GetAccess(i)) == entry.Rights[i])) return false;
    return true;
}

const TAccessLoadingCalculator& TAccessLoadingCache::Calculation(TAccessGroup* group) {
    if (!group) throw Exception(SInvalidParameterAccessGroup);
    TEntry& entry = FEntries[group];
    if (group->GetAccesses() && IsCurrent(entry, *group)) return *entry.Calculation;
    // Throws for a group without accesses, so the loop below can rely on them.
    entry.Calculation = std::make_unique<TAccessLoadingCalculator>(nullptr, group);
    entry.Rights.clear();
    for (int32_t i = 0; i < group->GetAccesses()->GetCount(); ++i)
        entry.Rights.push_back(RightOf(group->GetAccesses()->GetAccess(i)));
    ++FCalculationCount;
    return *entry.Calculation;
}

} // namespace kord
