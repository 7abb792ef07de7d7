/*
 * Keeps a set of objects together with a lazily built display order. Changes to the members or the
 * sort mostly just mark the order as invalid; the next ordered query rebuilds it, and a deletion
 * patches the built order in place instead. The map entry of each object ties the two lists
 * together, holding its slot among the members and its row in the order, so both must be updated
 * whenever an object moves. The set stores plain pointers and does not own the objects.
 */
#include "desk/common/ListItemObjectSet.h"

#include <QtCore/QCollator>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <numeric>

namespace kord {

namespace {

// Rows are ordered as people read them: letters without regard to case, digits by value.
QCollator ListItemCollator() {
    QCollator collator;
    // With numeric mode "Door 2" comes before "Door 10".
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// The hourglass while a long order is built, restored however the build ends.
class TListItemWaitCursor {
public:
    // Whether the cursor was set is remembered, because Qt stacks override cursors and each set
    // needs exactly one restore.
    explicit TListItemWaitCursor(bool show) : FShown(show && QGuiApplication::instance()) {
        if (FShown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TListItemWaitCursor() {
        if (FShown) QGuiApplication::restoreOverrideCursor();
    }
    TListItemWaitCursor(const TListItemWaitCursor&) = delete;
    TListItemWaitCursor& operator=(const TListItemWaitCursor&) = delete;

private:
    bool FShown;
};

// Orders of fewer members are built before anyone could see the cursor.
constexpr size_t ListItemWaitCursorCount = 20000;

} // namespace

void TListItemObjectSet::Reserve(size_t count) {
    FMembers.reserve(count);
    FEntries.reserve(count);
}

void TListItemObjectSet::Add(TModelObject* object) {
    // The slot is the count before the object is appended, and -1 says it has no row yet. A failed
    // insertion means it is already a member, and the order stays as it was.
    if (!object || !FEntries.emplace(object, TEntry{FMembers.size(), -1}).second) return;
    FMembers.push_back(object);
    FValid = false;
}

void TListItemObjectSet::Delete(TModelObject* object) {
    const auto found = FEntries.find(object);
    if (found == FEntries.end()) return;
    // The entry is copied because erasing it from the map ends the life of the original.
    const TEntry entry = found->second;
    FEntries.erase(found);
    // The last member takes the place of the deleted one.
    if (entry.Member + 1 != FMembers.size()) {
        FMembers[entry.Member] = FMembers.back();
        // The moved member's entry must follow it to the new slot, or deleting that member later
        // would remove another one.
        FEntries.at(FMembers[entry.Member]).Member = entry.Member;
    }
    FMembers.pop_back();
    // A built order without the object stays valid: only the positions behind it move.
    if (entry.Position < 0 || static_cast<size_t>(entry.Position) >= FOrder.size() ||
        FOrder[static_cast<size_t>(entry.Position)] != object)
        return;
    const auto at = static_cast<size_t>(entry.Position);
    FOrder.erase(FOrder.begin() + static_cast<std::ptrdiff_t>(at));
    // Each row behind the gap moves up by one, so its stored position is renewed; the cost grows
    // with the number of rows behind.
    for (size_t i = at; i < FOrder.size(); ++i)
        if (const auto moved = FEntries.find(FOrder[i]); moved != FEntries.end())
            moved->second.Position = static_cast<int32_t>(i);
}

void TListItemObjectSet::Clear() {
    FMembers.clear();
    FEntries.clear();
    FOrder.clear();
    // An empty order matches an empty set, so there is nothing to rebuild.
    FValid = true;
}

void TListItemObjectSet::SetSort(int32_t column, int32_t direction) {
    FSortColumn = column;
    // Any value other than sdDescending counts as ascending.
    FSortDirection = direction == sdDescending ? sdDescending : sdAscending;
    FValid = false;
}

void TListItemObjectSet::EnsureIndex() {
    if (FValid) return;
    TListItemWaitCursor wait(FMembers.size() >= ListItemWaitCursorCount);
    ++FRebuilds;
    FOrder = FMembers;
    if (FSortColumn >= 0 && FTextCallback) {
        // One key per member, made once; the sort compares keys only.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(FMembers.size());
        const QCollator collator = ListItemCollator();
        // The callback must not add or delete members, since that would change the list being
        // walked here.
        for (TModelObject* member : FMembers)
            keys.push_back(collator.sortKey(FTextCallback(member, FSortColumn)));
        std::vector<uint32_t> order(FMembers.size());
        std::iota(order.begin(), order.end(), 0u);
        // Indices are sorted rather than members, so each key stays at its member's slot. Members
        // with equal texts keep their member order; descending reverses the whole result, ties
        // included: keys b, a, a give 1, 2, 0 ascending and 0, 2, 1 descending.
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
        if (FSortDirection == sdDescending) std::reverse(order.begin(), order.end());
        for (size_t i = 0; i < order.size(); ++i) {
            FOrder[i] = FMembers[order[i]];
            FEntries.at(FOrder[i]).Position = static_cast<int32_t>(i);
        }
    } else {
        for (size_t i = 0; i < FOrder.size(); ++i)
            FEntries.at(FOrder[i]).Position = static_cast<int32_t>(i);
    }
    FValid = true;
}

TModelObject* TListItemObjectSet::GetOrderedItem(int32_t position) {
    EnsureIndex();
    return GetBuiltItem(position);
}

int32_t TListItemObjectSet::IndexOfOrdered(const TModelObject* object) {
    // Asking about a non-member is answered before the order is built, so it never costs a sort.
    if (!Contains(object)) return -1;
    EnsureIndex();
    return FEntries.at(object).Position;
}

TModelObject* TListItemObjectSet::GetBuiltItem(int32_t position) const {
    if (position < 0 || static_cast<size_t>(position) >= FOrder.size()) return nullptr;
    return FOrder[static_cast<size_t>(position)];
}

} // namespace kord
