/*
 * Keeps a set of object pointers together with a sorted order that is built only when asked for.
 * FMembers holds the objects, FOrder maps a position to a member index, and FPositions maps the
 * index back, with -1 for members not yet ordered. Adding or changing the sort only marks the
 * order as stale, and EnsureIndex rebuilds it on the next ordered access. Deleting repairs all the
 * tables in place instead.
 */
#include "desk/views/ListItemObjectSet.h"

#include <QtCore/QCollator>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <numeric>

namespace kord {

namespace {

// The hourglass while a long order is built, restored however the build ends.
class TListItemWaitCursor {
public:
    // Without a GUI application there is no cursor to set, and the destructor then restores
    // nothing.
    explicit TListItemWaitCursor(bool show) : FShown(show && QGuiApplication::instance()) {
        if (FShown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TListItemWaitCursor() {
        if (FShown) QGuiApplication::restoreOverrideCursor();
    }
    // Override cursors are stacked, so a copy would restore one more than was set.
    TListItemWaitCursor(const TListItemWaitCursor&) = delete;
    TListItemWaitCursor& operator=(const TListItemWaitCursor&) = delete;

private:
    bool FShown;
};

// Orders of fewer members are built before anyone could see the cursor.
constexpr size_t ListItemWaitCursorCount = 20000;

} // namespace

// Numeric mode puts "Door 9" before "Door 10".
QCollator ListItemCollator() {
    // The C locale's collation compares code points: upper case before lower, "10" before "9".
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

void TListItemObjectSet::Reserve(size_t count) {
    FMembers.reserve(count);
    FPositions.reserve(count);
}

// Gives -1 for null or a non-member. The map is rebuilt here on first need after AddNew.
int32_t TListItemObjectSet::MemberIndex(const TModelObject* object) const {
    if (!object) return -1;
    if (!FIndexOfValid) {
        FIndexOf.clear();
        FIndexOf.reserve(FMembers.size());
        for (size_t i = 0; i < FMembers.size(); ++i)
            FIndexOf.emplace(FMembers[i], static_cast<uint32_t>(i));
        FIndexOfValid = true;
    }
    const auto found = FIndexOf.find(object);
    return found == FIndexOf.end() ? -1 : static_cast<int32_t>(found->second);
}

// MemberIndex has brought the map up to date by now, so the one new entry keeps it complete.
void TListItemObjectSet::Add(TModelObject* object) {
    if (!object || MemberIndex(object) >= 0) return;
    FIndexOf.emplace(object, static_cast<uint32_t>(FMembers.size()));
    FMembers.push_back(object);
    FPositions.push_back(-1);
    FValid = false;
}

// Skips the duplicate check and the map, which makes bulk filling cheap. The caller must know the
// object is new, or it will be listed twice.
void TListItemObjectSet::AddNew(TModelObject* object) {
    if (!object) return;
    FMembers.push_back(object);
    FPositions.push_back(-1);
    FIndexOfValid = false;
    FValid = false;
}

// With members A B C D and order 3 1 0 2 (D B A C), deleting B moves D to index 1. The order
// becomes 1 1 0 2, and without B's position 1 0 2, again D A C. A stale order is repaired as well,
// because GetBuiltItem still reads it.
void TListItemObjectSet::Delete(TModelObject* object) {
    const int32_t index = MemberIndex(object);
    if (index < 0) return;
    const auto member = static_cast<size_t>(index);
    const int32_t position = FPositions[member];
    FIndexOf.erase(object);
    // The last member takes the place of the deleted one, in the order too.
    const size_t last = FMembers.size() - 1;
    if (member != last) {
        FMembers[member] = FMembers[last];
        FPositions[member] = FPositions[last];
        FIndexOf[FMembers[member]] = static_cast<uint32_t>(member);
        if (FPositions[member] >= 0)
            FOrder[static_cast<size_t>(FPositions[member])] = static_cast<uint32_t>(member);
    }
    FMembers.pop_back();
    FPositions.pop_back();
    // A built order without the object stays valid: only the positions behind it move.
    if (position < 0) return;
    const auto at = static_cast<size_t>(position);
    FOrder.erase(FOrder.begin() + static_cast<std::ptrdiff_t>(at));
    for (size_t i = at; i < FOrder.size(); ++i)
        FPositions[FOrder[i]] = static_cast<int32_t>(i);
}

void TListItemObjectSet::Clear() {
    FMembers.clear();
    FPositions.clear();
    FOrder.clear();
    FIndexOf.clear();
    FIndexOfValid = true;
    FValid = true;
}

// A negative column means member order, whatever the direction.
void TListItemObjectSet::SetSort(int32_t column, int32_t direction) {
    FSortColumn = column;
    FSortDirection = direction == sdDescending ? sdDescending : sdAscending;
    FValid = false;
}

void TListItemObjectSet::EnsureIndex() {
    if (FValid) return;
    TListItemWaitCursor wait(FMembers.size() >= ListItemWaitCursorCount);
    ++FRebuilds;
    FOrder.resize(FMembers.size());
    // Starting from member order lets the stable sort keep equal texts in that order.
    std::iota(FOrder.begin(), FOrder.end(), 0u);
    if (FSortColumn >= 0 && FTextCallback) {
        // One key per member, made once; the sort compares keys only.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(FMembers.size());
        const QCollator collator = ListItemCollator();
        for (TModelObject* member : FMembers)
            keys.push_back(collator.sortKey(FTextCallback(member, FSortColumn)));
        std::stable_sort(FOrder.begin(), FOrder.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
        // Reversing turns ties round too: texts x, a, a give 1 2 0 ascending and 0 2 1 descending,
        // an exact mirror.
        if (FSortDirection == sdDescending) std::reverse(FOrder.begin(), FOrder.end());
    }
    for (size_t i = 0; i < FOrder.size(); ++i)
        FPositions[FOrder[i]] = static_cast<int32_t>(i);
    FValid = true;
}

TModelObject* TListItemObjectSet::GetOrderedItem(int32_t position) {
    EnsureIndex();
    return GetBuiltItem(position);
}

int32_t TListItemObjectSet::IndexOfOrdered(const TModelObject* object) {
    const int32_t index = MemberIndex(object);
    if (index < 0) return -1;
    // Rebuilding reorders positions only, so the member index found above still holds.
    EnsureIndex();
    return FPositions[static_cast<size_t>(index)];
}

// Reads the last built order without rebuilding, so a member added since then is not found here.
// Positions out of range give null.
TModelObject* TListItemObjectSet::GetBuiltItem(int32_t position) const {
    if (position < 0 || static_cast<size_t>(position) >= FOrder.size()) return nullptr;
    return FMembers[FOrder[static_cast<size_t>(position)]];
}

} // namespace kord
