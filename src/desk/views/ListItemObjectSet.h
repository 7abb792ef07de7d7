#pragma once
// The members of a set frame's virtual list and their order. The members are kept in the order they
// were added; the order shown is built from them only when it is asked for after a change (a member
// added, renamed or removed, another sort column or direction), so that a burst of changes costs one
// sort. The order and each member's place in it are kept by member number, and the map from an object
// to its number is made only when an object is first looked up: showing and sorting a list never hash
// its members.
#include <QtCore/QCollator>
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

// Rows are ordered as people read them: letters without regard to case, digits by value (also where
// the program runs in the C locale).
QCollator ListItemCollator();

class TListItemObjectSet {
public:
    // The text by which a member is ordered in a column.
    using TTextCallback = std::function<QString(TModelObject* object, int32_t column)>;

    void SetTextCallback(TTextCallback callback) { FTextCallback = std::move(callback); }

    // Room for that many members.
    void Reserve(size_t count);
    // Adding a member twice keeps it once.
    void Add(TModelObject* object);
    // A member that the caller knows is not stored yet (the members of a set being listed).
    void AddNew(TModelObject* object);
    // Nothing when the object is not a member.
    void Delete(TModelObject* object);
    void Clear();
    bool Contains(const TModelObject* object) const { return MemberIndex(object) >= 0; }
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
    // The member's number; -1 when the object is not a member. Makes the map when it is missing.
    int32_t MemberIndex(const TModelObject* object) const;

    TTextCallback FTextCallback;
    std::vector<TModelObject*> FMembers;
    // Per member: its position in the order last built, -1 when it is not in it yet.
    std::vector<int32_t> FPositions;
    // The order last built, as member numbers.
    std::vector<uint32_t> FOrder;
    // Object -> member number; made on the first look-up after members were added in bulk.
    mutable std::unordered_map<const TModelObject*, uint32_t> FIndexOf;
    mutable bool FIndexOfValid = true;
    int32_t FSortColumn = -1;
    int32_t FSortDirection = sdAscending;
    bool FValid = true;
    int64_t FRebuilds = 0;
};

} // namespace kord
