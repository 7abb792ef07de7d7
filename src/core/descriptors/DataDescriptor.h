#pragma once
// A data descriptor is a stored node of a column tree that describes one row of data (a report row, a
// line of an event window, a badge text field). A leaf is one column (a text, a date, a number); a
// composite describes an object and owns one child per column the object offers. Every descriptor binds
// one datum of a fixed size, renders it to its bound text, tests that text against the column's filter
// and compares two data for sorting. Caption, filter, sort order, cell format and children are stored,
// so each report, table layout and alert keeps its own columns; binding lives in memory only.
//
// Every stored descriptor, roots and children alike, belongs to the root collection DataDescriptors; a
// composite makes its children in the set that holds it. A descriptor's full name is the path of Names
// from below its root down to it, joined by ".".
#include "core/descriptors/WorksheetCellFormat.h"
#include "core/model/ModelSet.h"
#include "rtl/Exception.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kord {

class TDataDescriptorSet;

extern int32_t _DataDescriptor;
extern int32_t _DataDescriptor_Children;
extern int32_t _DataDescriptor_CustomObject;
extern int32_t _DataDescriptor_Parent;
extern int32_t _DataDescriptor_RowFlags;
extern int32_t _DataDescriptor_OrderMode;
extern int32_t _DataDescriptor_Caption;
extern int32_t _DataDescriptor_SuppressRepeatedValues;
extern int32_t _DataDescriptor_FilterValue;
extern int32_t _DataDescriptor_IsInternal;
extern int32_t _DataDescriptorSet;

// Every stored descriptor; set by the unit's root initialization.
extern TDataDescriptorSet* DataDescriptors;

extern const char* const SInvalidRequestedDataSize;
extern const char* const SFieldCodeFormat;

// The default cell formats of the columns and the report heading.
extern const uint32_t HeadCellFormat;
extern const uint32_t DateTimeCellFormat;
extern const uint32_t TextCellFormat;
extern const uint32_t NumberCellFormat;
extern const uint32_t BoldFont;

enum TOrderMode : uint8_t {
    smNone,
    smAsc,
    smDesc
};

// Binding or reading a datum of the wrong size.
class EDataDescriptorBindException : public Exception {
public:
    using Exception::Exception;
};

class TDataDescriptor : public TModelObject {
public:
    static void InitMetadata();

    // A new descriptor of class T named name in set (none: a working descriptor outside any storage),
    // under parent (none: a root). Its caption starts as its full name.
    template <class T>
    static T* Create(TModelSet* set, const std::string& name, TDataDescriptor* parent);

    TDataDescriptor* GetParent() const { return FParent; }
    int32_t GetChildCount() const { return static_cast<int32_t>(FChildren.size()); }
    // Raises for an index outside the children.
    TDataDescriptor* GetChild(int32_t index) const;
    int32_t IndexOfChild(const TDataDescriptor* descriptor) const;
    // True when descriptor is the parent or a further ancestor.
    bool IsChildOf(const TDataDescriptor* descriptor) const;
    // Walks down a path of Names separated by "." (each segment and each Name trimmed, compared
    // exactly); none when a segment matches no child; this descriptor for an empty path.
    TDataDescriptor* GetChildByName(const std::string& path) const;
    // Frees the child and closes the gap.
    void DeleteChild(int32_t index);
    // The leaves below, depth first in child order; a descriptor without children gives itself.
    std::vector<TDataDescriptor*> GetLeafChildren();
    // The leaves that have a filter text.
    std::vector<TDataDescriptor*> GetChildrenWithStringFilter();
    std::string GetFullName() const;
    // The bound text of the column at the path; a path that ends at a composite takes its first column,
    // down to a leaf (a text naming the whole group, "Card", shows the card's name). Empty when the
    // path names no column.
    std::string GetFieldText(const std::string& path) const;
    // A leaf: its filter text in single quotes, quotes inside doubled. A composite: for each child a
    // blank and the child's full filter string.
    std::string GetFullFilterString() const;

    TOBPersistent* GetCustomObject() const { return FCustomObject; }
    void SetCustomObject(TOBPersistent* object);
    uint32_t GetRowFlags() const { return FRowFlags; }
    void SetRowFlags(uint32_t value);
    TOrderMode GetOrderMode() const { return FOrderMode; }
    void SetOrderMode(TOrderMode value);
    const std::string& GetCaption() const { return FCaption; }
    void SetCaption(const std::string& value);
    bool GetSuppressRepeatedValues() const { return FSuppressRepeatedValues; }
    void SetSuppressRepeatedValues(bool value);
    const std::string& GetFilterValue() const { return FFilterValue; }
    virtual void SetFilterValue(const std::string& value);
    bool GetIsInternal() const { return FIsInternal; }
    void SetIsInternal(bool value);

    // A column that defers its text renders it on the first reading after a bind.
    const std::string& GetBoundText() const {
        if (FTextPending) {
            FBoundText = RenderBoundText();
            FTextPending = false;
        }
        return FBoundText;
    }
    bool IsBound() const { return FBound; }
    bool IsEnabled() const { return FEnabled; }
    // Enabling or disabling enables every child again; a disabled descriptor ignores Bind.
    void SetEnabled(bool value);

    // True when the bound row passes every filter of the tree.
    bool GetPassFilter() const;
    // "low..high", both inclusive, either open when empty. A bound that this column cannot read lets
    // nothing pass (see IsFilterValid).
    bool TestRangeFilter(const std::string& filter, const std::string& value) const;
    // False when the filter is a range with a bound this column cannot read.
    bool IsFilterValid() const;

    // Compares two texts of this column for range filters (texts by the collation; value kinds as
    // values).
    virtual int CompareValues(const std::string& a, const std::string& b) const;
    // Whether a range bound can be read as a value of this column.
    virtual bool IsValidBound(const std::string& text) const;
    virtual int32_t GetMaterializationPassCount() const { return 1; }
    // Brings a descriptor stored in an older layout up to the current one; a second run changes nothing.
    virtual void Upgrade() {}
    // Compares two data of this column for sorting.
    virtual int CompareData(const void* a, const void* b) const = 0;
    // Between the two, the names of the objects that comparisons of references read are kept: a sort
    // compares every row many times, and each reading may go to the database. Nesting is counted.
    void BeginCompare() const;
    void EndCompare() const;
    // Ignored while disabled; otherwise unbinds, checks the size and marks the descriptor bound.
    virtual void Bind(const void* data, size_t size);
    virtual void BindString(const std::string& text);
    virtual void MaterializeData() {}
    // Before a series of binds.
    virtual void Prepare();
    virtual void Unbind();
    // Raises when size is not GetDataSize.
    virtual void GetData(void* buffer, size_t size) const;
    virtual size_t GetDataSize() const = 0;
    // Whether a report keeps this column's datum in its rows.
    virtual bool IsStorable() const { return false; }
    // Whether this is a text column (TPCharDescriptor), told without a cast on every bind.
    virtual bool IsTextColumn() const { return false; }
    // The text of a child text column left pending by BindChildTextPending, made when the column is
    // first read; empty by default.
    virtual std::string RenderChildText(const TDataDescriptor& child) const;

protected:
    // Sets the caption to the full name; composites then make their children.
    void DoCreate(TModelSet* set, const std::string& name) override;
    // Unbinds and frees the children.
    void DoDestroy() override;

    // A new child of class T at the end of the children, made in the set that holds this descriptor.
    template <class T>
    T* AddChild(const std::string& name) {
        T* child = Create<T>(dynamic_cast<TModelSet*>(GetOwner()), name, this);
        FChildren.push_back(child);
        return child;
    }
    // Lengthens a children array stored in an older, shorter layout to count, create making the child
    // of each missing index; nothing when it is long enough.
    void GrowChildren(int32_t count, const std::function<TDataDescriptor*(int32_t index)>& create);
    template <class T>
    T* MakeChild(const std::string& name) {
        return Create<T>(dynamic_cast<TModelSet*>(GetOwner()), name, this);
    }
    // The child at the index, none past the end (a row stored in another layout).
    TDataDescriptor* FindChild(int32_t index) const {
        return index >= 0 && index < GetChildCount() ? FChildren[static_cast<size_t>(index)] : nullptr;
    }
    // Binds the text to the child at the index when it is a text column (BindString otherwise).
    void BindChildText(int32_t index, const std::string& text);
    // Binds the child text column at the index to the text RenderChildText gives when the column is
    // first read: a row binds many columns of which a report keeps a few. Whatever RenderChildText
    // reads must stay valid until this descriptor is unbound.
    void BindChildTextPending(int32_t index);
    // Puts the children in the given order, recording the change only when the order differs.
    void SetChildren(std::vector<TDataDescriptor*> children);
    void SetBoundText(std::string text) {
        FBoundText = std::move(text);
        FTextPending = false;
        MarkHoldsBinding();
    }
    // The same from a text's bytes, into the room the last text took: a column bound once a row
    // allocates nothing then.
    void AssignBoundText(const char* text, size_t length) {
        FBoundText.assign(text, length);
        FTextPending = false;
        MarkHoldsBinding();
    }
    // The bound text is made by RenderBoundText when it is first read: rows that are only filtered,
    // stored or sorted by datum never format it.
    void SetBoundTextPending() {
        FBoundText.clear();
        FTextPending = true;
        MarkHoldsBinding();
    }
    virtual std::string RenderBoundText() const { return {}; }
    void SetBound(bool value) {
        FBound = value;
        if (value) MarkHoldsBinding();
    }
    void CheckDataSize(size_t size) const;
    // The object of the id in this descriptor's storage; none for the empty id, without a storage, or
    // when the storage does not know the id (an object deleted since the row was made).
    TOBPersistent* FindStoredObject(TObjectId id) const;
    // Orders two data that are object ids by the objects' names (the collation), then by id.
    int CompareReferences(const void* a, const void* b) const;

private:
    // This descriptor and its ancestors may hold something of a bind, up to the first that says so
    // already.
    void MarkHoldsBinding() {
        for (TDataDescriptor* at = this; at && !at->FHoldsBinding; at = at->FParent)
            at->FHoldsBinding = true;
    }

    std::vector<TDataDescriptor*> FChildren;
    TOBPersistent* FCustomObject = nullptr;
    TDataDescriptor* FParent = nullptr;
    uint32_t FRowFlags = 0;
    TOrderMode FOrderMode = smNone;
    std::string FCaption;
    bool FSuppressRepeatedValues = false;
    std::string FFilterValue;
    bool FIsInternal = false;

    mutable std::string FBoundText;
    mutable bool FTextPending = false;
    bool FBound = false;
    bool FEnabled = true;
    // Set by every bind below or here, cleared by Unbind: a row unbinds only the columns it bound, not
    // the whole tree (an event row has some sixty columns, of which a report binds a dozen).
    bool FHoldsBinding = false;
    mutable int32_t FCompareDepth = 0;
    mutable std::unique_ptr<std::unordered_map<int64_t, std::string>> FCompareNames;
};

template <class T>
T* TDataDescriptor::Create(TModelSet* set, const std::string& name, TDataDescriptor* parent) {
    static_assert(std::is_base_of_v<TDataDescriptor, T>);
    TOBStorage* storage = set ? set->GetStorage() : parent ? parent->GetStorage() : nullptr;
    return New<T>(storage, [&](T& descriptor) {
        static_cast<TDataDescriptor&>(descriptor).FParent = parent;
        static_cast<TDataDescriptor&>(descriptor).Construct(set, name);
    });
}

// The column lists of reports, table layouts and quick requests; names need not be unique.
class TDataDescriptorSet : public TModelSet {
public:
    static void InitMetadata();
    static TDataDescriptorSet* Create(TModelObject* owner);

    TDataDescriptor* GetDataDescriptor(int32_t index) const { return GetItemsAs<TDataDescriptor>(index); }
    // Moves an item to index to (the last place when to is past the end), the items between shifting
    // by one.
    void MoveItem(int32_t from, int32_t to);
};

// The root initialization of the unit: finds or makes DataDescriptors and upgrades every descriptor it
// holds; running it again changes nothing.
void InitializeDataDescriptors();

// The code a template text uses for a data item: its name in square brackets ("[Date && time]").
std::string MakeFieldCode(const std::string& name);
// The text with every field code that names a column of the bound row replaced by the column's text
// (GetFieldText); a code that names no column stays as written.
std::string FillFieldCodes(const std::string& text, const TDataDescriptor& row);

} // namespace kord
