#pragma once
// The members of a set frame's virtual list and their order. The members are kept in the order they
// were added; the order shown is built from them only when it is asked for after a change (a member
// added, renamed or removed, another sort column or direction), so that a burst of changes costs one
// sort. The position of each member in that order is kept in a map, so that finding an object's row
// never walks the list.
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kord {

class TModelObject;

// Sort directions of a set frame.
inline constexpr int32_t sdAscending = 1;
inline constexpr int32_t sdDescending = 2;

class TListItemObjectSet {
public:
    // The text by which a member is ordered in a column.
    using TTextCallback = std::function<QString(TModelObject* object, int32_t column)>;

    void SetTextCallback(TTextCallback callback) { FTextCallback = std::move(callback); }

    // Room for that many members.
    void Reserve(size_t count);
    // Adding a member twice keeps it once.
    void Add(TModelObject* object);
    // Nothing when the object is not a member.
    void Delete(TModelObject* object);
    void Clear();
    bool Contains(const TModelObject* object) const { return FEntries.count(object) > 0; }
    int32_t GetCount() const { return static_cast<int32_t>(FMembers.size()); }

    // No sort column (-1): the members in the order they were added.
    void SetSort(int32_t column, int32_t direction);
    int32_t GetSortColumn() const { return FSortColumn; }
    int32_t GetSortDirection() const { return FSortDirection; }

    void Invalidate() { FValid = false; }
    bool GetIndexValid() const { return FValid; }
    // Builds the order again when it is not valid.
    void EnsureIndex();
    // The member at the position of the current order.
    TModelObject* GetOrderedItem(int32_t position);
    // The position in the current order; -1 when the object is not a member.
    int32_t IndexOfOrdered(const TModelObject* object);
    // The order as it was last built, without building it again (the rows a view still shows while a
    // rebuild waits); positions beyond it answer none.
    TModelObject* GetBuiltItem(int32_t position) const;
    int32_t GetBuiltCount() const { return static_cast<int32_t>(FOrder.size()); }
    // How often the order has been built (for measurements and tests).
    int64_t GetRebuildCount() const { return FRebuilds; }

private:
    // Where a member is among the members, and in the order last built (-1: not in it yet).
    struct TEntry {
        size_t Member;
        int32_t Position;
    };

    TTextCallback FTextCallback;
    std::vector<TModelObject*> FMembers;
    std::vector<TModelObject*> FOrder;
    std::unordered_map<const TModelObject*, TEntry> FEntries;
    int32_t FSortColumn = -1;
    int32_t FSortDirection = sdAscending;
    bool FValid = true;
    int64_t FRebuilds = 0;
};

} // namespace kord
