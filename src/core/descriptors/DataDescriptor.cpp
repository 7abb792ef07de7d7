/*
 * Keeps a tree of columns in which the leaves carry text and filters and the inner nodes group
 * them. A derived row binds a datum through Bind, fills its children by position with
 * BindChildText or BindChildTextPending, and is cleared by Unbind before the next datum. Layout,
 * captions, order and filters are stored fields changed between BeforeChange or SetField and
 * DoChange, while the binding itself is not stored. Sorting by reference goes through
 * CompareReferences, which keeps the names it has read between BeginCompare and EndCompare.
 */
#include "core/descriptors/DataDescriptor.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/OBStorage.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/descriptors/TextCollation.h"
#include "core/model/Root.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <cstring>

namespace kord {

int32_t _DataDescriptor = -1;
int32_t _DataDescriptor_Children = -1;
int32_t _DataDescriptor_CustomObject = -1;
int32_t _DataDescriptor_Parent = -1;
int32_t _DataDescriptor_RowFlags = -1;
int32_t _DataDescriptor_OrderMode = -1;
int32_t _DataDescriptor_Caption = -1;
int32_t _DataDescriptor_SuppressRepeatedValues = -1;
int32_t _DataDescriptor_FilterValue = -1;
int32_t _DataDescriptor_IsInternal = -1;
int32_t _DataDescriptorSet = -1;

TDataDescriptorSet* DataDescriptors = nullptr;

const char* const SInvalidRequestedDataSize = "Invalid requested data size";
const char* const SFieldCodeFormat = "[%s]";

const uint32_t HeadCellFormat = MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 1, haCenter, vaCenter);
const uint32_t DateTimeCellFormat = MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 0, haRight, vaTop);
const uint32_t TextCellFormat = MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 0, haLeft, vaTop);
const uint32_t NumberCellFormat = MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 0, haLeft, vaTop);
const uint32_t BoldFont = MakeWCFormat(ltNone, ltNone, ltNone, ltNone, 1, haLeft, vaTop);

void InitializeDataDescriptors() {
    // Comes before the collection is provided, because the collection is given the class id that
    // this registers.
    TDataDescriptor::InitMetadata();
    DataDescriptors = ProvideRootCollection<TDataDescriptorSet>(
        _DataDescriptor, [] { return TDataDescriptorSet::Create(nullptr); });
    // Children an upgrade makes are current already: only what was there at the start is visited.
    const int32_t count = DataDescriptors->GetCount();
    for (int32_t i = 0; i < count; ++i)
        if (TDataDescriptor* descriptor = DataDescriptors->GetDataDescriptor(i)) descriptor->Upgrade();
}

namespace {

TAutoInitMetadata<TDataDescriptor> DataDescriptorMetadata;
TAutoInitMetadata<TDataDescriptorSet> DataDescriptorSetMetadata;
TRootInitialization DataDescriptorsInitialization(InitializeDataDescriptors,
                                                  [] { DataDescriptors = nullptr; });

const char* const SRangeSeparator = "..";

} // namespace

// What is registered here is the stored state. The bound text, the pending mark and the enabled
// flag are not in the list, so they do not survive a reload.
void TDataDescriptor::InitMetadata() {
    RegisterModelClass<TDataDescriptor, TModelObject>(_DataDescriptor, "TDataDescriptor")
        .ObjectArray<TDataDescriptor>(_DataDescriptor_Children, &TDataDescriptor::FChildren, "FChildren")
        .Object<TOBPersistent>(_DataDescriptor_CustomObject, &TDataDescriptor::FCustomObject, "FCustomObject")
        .Object<TDataDescriptor>(_DataDescriptor_Parent, &TDataDescriptor::FParent, "FParent")
        .Cardinal(_DataDescriptor_RowFlags, &TDataDescriptor::FRowFlags, "FRowFlags")
        .Byte(_DataDescriptor_OrderMode, &TDataDescriptor::FOrderMode, "FOrderMode")
        .String(_DataDescriptor_Caption, &TDataDescriptor::FCaption, "FCaption")
        .Boolean(_DataDescriptor_SuppressRepeatedValues, &TDataDescriptor::FSuppressRepeatedValues,
                 "FSuppressRepeatedValues")
        .String(_DataDescriptor_FilterValue, &TDataDescriptor::FFilterValue, "FFilterValue")
        .Boolean(_DataDescriptor_IsInternal, &TDataDescriptor::FIsInternal, "FIsInternal");
}

void TDataDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // The caption starts equal to the full name, and TCardHolderDescriptor later compares the two
    // to tell whether the caption may follow a renamed field.
    FCaption = GetFullName();
}

// The row is unbound while its children are still in place, so that what they hold is let go as
// well. The list is then swapped out, so a child being destroyed finds itself in no list of its
// parent, and one already in destruction is not destroyed twice.
void TDataDescriptor::DoDestroy() {
    Unbind();
    TModelObject::DoDestroy();
    std::vector<TDataDescriptor*> children;
    children.swap(FChildren);
    for (TDataDescriptor* child : children)
        if (child && child->GetState() != osDestruction) child->Destroy();
}

// Throws for an index out of range, but a slot within range may still be null, so callers have to
// test the result.
TDataDescriptor* TDataDescriptor::GetChild(int32_t index) const {
    if (index < 0 || index >= GetChildCount()) throw TOBException(ecInvalidIndex);
    return FChildren[static_cast<size_t>(index)];
}

// Gives -1 for a descriptor that is not a direct child; deeper descendants are not searched.
int32_t TDataDescriptor::IndexOfChild(const TDataDescriptor* descriptor) const {
    const auto it = std::find(FChildren.begin(), FChildren.end(), descriptor);
    return it == FChildren.end() ? -1 : static_cast<int32_t>(it - FChildren.begin());
}

// Looks at the ancestors alone, so a descriptor does not count as a child of itself.
bool TDataDescriptor::IsChildOf(const TDataDescriptor* descriptor) const {
    for (const TDataDescriptor* ancestor = FParent; ancestor; ancestor = ancestor->FParent)
        if (ancestor == descriptor) return true;
    return false;
}

// Walks down one name at a time, ignoring spaces around the names: "Card . Code" finds the child
// Card and then its child Code. Among children of the same name the first wins. An empty path
// gives this descriptor itself, which callers have to exclude if they mean a column.
TDataDescriptor* TDataDescriptor::GetChildByName(const std::string& path) const {
    const TDataDescriptor* current = this;
    std::string_view rest = path;
    while (!rest.empty()) {
        const size_t point = rest.find('.');
        const std::string_view segment = StrTrim(rest.substr(0, point));
        rest = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
        const TDataDescriptor* next = nullptr;
        for (const TDataDescriptor* child : current->FChildren)
            if (child && StrTrim(child->GetName()) == segment) {
                next = child;
                break;
            }
        if (!next) return nullptr;
        current = next;
    }
    return const_cast<TDataDescriptor*>(current);
}

void TDataDescriptor::DeleteChild(int32_t index) {
    // Checks the index before the change begins, so a bad one throws with nothing altered.
    TDataDescriptor* child = GetChild(index);
    BeforeChange(_DataDescriptor_Children);
    // Taken out of the list before it is destroyed, so the list does not hold a dying child during
    // Destroy.
    FChildren.erase(FChildren.begin() + index);
    if (child) child->Destroy();
    DoChange(nmChanged);
}

// Lists the leaves depth first, in column order. A descriptor without children is its own single
// leaf.
std::vector<TDataDescriptor*> TDataDescriptor::GetLeafChildren() {
    std::vector<TDataDescriptor*> leaves;
    const std::function<void(TDataDescriptor*)> walk = [&](TDataDescriptor* descriptor) {
        if (descriptor->FChildren.empty()) {
            leaves.push_back(descriptor);
            return;
        }
        for (TDataDescriptor* child : descriptor->FChildren)
            if (child) walk(child);
    };
    walk(this);
    return leaves;
}

std::vector<TDataDescriptor*> TDataDescriptor::GetChildrenWithStringFilter() {
    std::vector<TDataDescriptor*> leaves = GetLeafChildren();
    std::erase_if(leaves, [](const TDataDescriptor* leaf) { return leaf->FFilterValue.empty(); });
    return leaves;
}

// Joins the names from below the topmost ancestor downwards, leaving that one out. A code column
// inside the card group of a holder row gives "Card.Code", without the row's name; a descriptor
// without a parent gives its own name.
std::string TDataDescriptor::GetFullName() const {
    std::string result = GetName();
    for (const TDataDescriptor* ancestor = FParent; ancestor && ancestor->FParent;
         ancestor = ancestor->FParent)
        result = ancestor->GetName() + "." + result;
    return result;
}

std::string TDataDescriptor::GetFieldText(const std::string& path) const {
    const TDataDescriptor* column = GetChildByName(path);
    // A group has no text of its own here, so it is read through its first column, as deep as
    // needed: "Card" gives the text of the card's name.
    while (column && !column->FChildren.empty())
        column = column->FChildren.front();
    return column ? column->GetBoundText() : std::string();
}

// A leaf gives its filter in single quotes with inner quotes doubled, so O'Neil becomes 'O''Neil'
// and an empty filter becomes ''. A group joins its children's strings, with a space before each.
std::string TDataDescriptor::GetFullFilterString() const {
    if (FChildren.empty()) return "'" + StrReplace(FFilterValue, "'", "''") + "'";
    std::string result;
    for (const TDataDescriptor* child : FChildren)
        if (child) result += " " + child->GetFullFilterString();
    return result;
}

// Like the setters after it, this sends the change notice only when SetField returns true.
void TDataDescriptor::SetCustomObject(TOBPersistent* object) {
    if (SetField(_DataDescriptor_CustomObject, FCustomObject, object)) DoChange(nmChanged);
}

void TDataDescriptor::SetRowFlags(uint32_t value) {
    if (SetField(_DataDescriptor_RowFlags, FRowFlags, value)) DoChange(nmChanged);
}

void TDataDescriptor::SetOrderMode(TOrderMode value) {
    if (SetField(_DataDescriptor_OrderMode, FOrderMode, value)) DoChange(nmChanged);
}

void TDataDescriptor::SetCaption(const std::string& value) {
    if (SetField(_DataDescriptor_Caption, FCaption, value)) DoChange(nmChanged);
}

void TDataDescriptor::SetSuppressRepeatedValues(bool value) {
    if (SetField(_DataDescriptor_SuppressRepeatedValues, FSuppressRepeatedValues, value)) DoChange(nmChanged);
}

void TDataDescriptor::SetFilterValue(const std::string& value) {
    if (SetField(_DataDescriptor_FilterValue, FFilterValue, value)) DoChange(nmChanged);
}

void TDataDescriptor::SetIsInternal(bool value) {
    if (SetField(_DataDescriptor_IsInternal, FIsInternal, value)) DoChange(nmChanged);
}

void TDataDescriptor::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    for (TDataDescriptor* child : FChildren)
        if (child) child->SetEnabled(true);
}

// A group passes when its present children pass, and a filter set on the group itself is not
// looked at. For a leaf an empty filter passes, one with ".." is tested as a range, and other text
// has to occur in the bound text exactly as written, case included.
bool TDataDescriptor::GetPassFilter() const {
    if (!FChildren.empty())
        return std::all_of(FChildren.begin(), FChildren.end(),
                           [](const TDataDescriptor* child) { return !child || child->GetPassFilter(); });
    if (FFilterValue.empty()) return true;
    if (FFilterValue.find(SRangeSeparator) != std::string::npos)
        return TestRangeFilter(FFilterValue, GetBoundText());
    return GetBoundText().find(FFilterValue) != std::string::npos;
}

// Both ends belong to the range, and an empty end is open: "5.." sets no upper limit. A bound that
// IsValidBound refuses lets no value through. Derived columns change the meaning of the range
// through CompareValues and IsValidBound.
bool TDataDescriptor::TestRangeFilter(const std::string& filter, const std::string& value) const {
    const size_t at = filter.find(SRangeSeparator);
    if (at == std::string::npos) return false;
    const std::string low = filter.substr(0, at);
    // Skips the two characters of the separator. The split is at the first one, so a second ".."
    // would become part of the upper bound.
    const std::string high = filter.substr(at + 2);
    if (!low.empty() && (!IsValidBound(low) || CompareValues(low, value) > 0)) return false;
    if (!high.empty() && (!IsValidBound(high) || CompareValues(value, high) > 0)) return false;
    return true;
}

// Splits the filter as TestRangeFilter does, and the two have to stay alike. Filter text without
// ".." is a plain search and cannot be invalid.
bool TDataDescriptor::IsFilterValid() const {
    const size_t at = FFilterValue.find(SRangeSeparator);
    if (at == std::string::npos) return true;
    const std::string low = FFilterValue.substr(0, at);
    const std::string high = FFilterValue.substr(at + 2);
    return (low.empty() || IsValidBound(low)) && (high.empty() || IsValidBound(high));
}

int TDataDescriptor::CompareValues(const std::string& a, const std::string& b) const {
    return CompareTexts(a, b);
}

bool TDataDescriptor::IsValidBound(const std::string& /*text*/) const {
    return true;
}

void TDataDescriptor::CheckDataSize(size_t size) const {
    if (size != GetDataSize()) throw EDataDescriptorBindException(SInvalidRequestedDataSize);
}

// The base step of a derived Bind. A disabled descriptor ignores the call. The old binding is
// undone before the size is checked, so a wrong size throws and leaves the descriptor unbound. As
// Unbind is virtual, derived classes must store their own datum after this call, not before.
void TDataDescriptor::Bind(const void* /*data*/, size_t size) {
    if (!FEnabled) return;
    if (FBound) Unbind();
    CheckDataSize(size);
    SetBound(true);
}

void TDataDescriptor::BindString(const std::string& text) {
    SetBoundText(text);
}

void TDataDescriptor::Prepare() {
    for (TDataDescriptor* child : FChildren)
        if (child) child->Prepare();
}

// Visits just the children marked as holding a binding, and through their own virtual Unbind, so
// nested groups release what they keep.
void TDataDescriptor::Unbind() {
    FBound = false;
    for (TDataDescriptor* child : FChildren)
        if (child && child->FHoldsBinding) child->Unbind();
    FBoundText.clear();
    FTextPending = false;
    FHoldsBinding = false;
}

void TDataDescriptor::GetData(void* /*buffer*/, size_t size) const {
    CheckDataSize(size);
}

// Adds columns at the end until there are count of them; create gets the position each new one
// will have. A row that is already long enough is left alone, without a change notice.
void TDataDescriptor::GrowChildren(int32_t count,
                                   const std::function<TDataDescriptor*(int32_t index)>& create) {
    if (GetChildCount() >= count) return;
    BeforeChange(_DataDescriptor_Children);
    for (int32_t i = GetChildCount(); i < count; ++i)
        FChildren.push_back(create(i));
    DoChange(nmChanged);
}

void TDataDescriptor::BindChildText(int32_t index, const std::string& text) {
    TDataDescriptor* child = FindChild(index);
    if (!child) return;
    // A text column takes it as its datum (up to a zero inside, which a datum cannot hold).
    if (child->IsTextColumn()) {
        // The datum includes the closing zero, so "Ann" is bound as 4 bytes.
        const size_t length = std::strlen(text.c_str());
        static_cast<TPCharDescriptor*>(child)->Bind(text.c_str(), length + 1);
    } else if (child->IsEnabled()) {
        child->BindString(text);
    }
}

// Marks the text as owed without making it; the row supplies it from RenderChildText when it is
// read. Children that are no text columns, or are disabled, are passed over.
void TDataDescriptor::BindChildTextPending(int32_t index) {
    TDataDescriptor* child = FindChild(index);
    if (child && child->IsTextColumn() && child->IsEnabled()) child->SetBoundTextPending();
}

std::string TDataDescriptor::RenderChildText(const TDataDescriptor& /*child*/) const {
    return {};
}

// An equal list causes no change. Columns left out of the new list are not destroyed here; the
// caller stays responsible for them.
void TDataDescriptor::SetChildren(std::vector<TDataDescriptor*> children) {
    if (children == FChildren) return;
    BeforeChange(_DataDescriptor_Children);
    FChildren = std::move(children);
    DoChange(nmChanged);
}

// Gives null for an empty id, a descriptor without storage or an object the storage does not have.
TOBPersistent* TDataDescriptor::FindStoredObject(TObjectId id) const {
    if (id.IsEmpty() || !GetStorage()) return nullptr;
    try {
        return GetStorage()->GetObject(id);
    } catch (const Exception& e) {
        // Only a missing object is none; a failing database is the caller's to hear of.
        if (e.what() != TOBStorage::ObjectIsNotFound(id)) throw;
        return nullptr;
    }
}

// Orders two ids by the names of their objects, then by the ids, so different objects with the
// same name still have a fixed order. An empty id compares with an empty name.
int TDataDescriptor::CompareReferences(const void* a, const void* b) const {
    TObjectId ids[2];
    // Copied out because the addresses passed in need not be aligned for an object id.
    std::memcpy(&ids[0], a, sizeof(TObjectId));
    std::memcpy(&ids[1], b, sizeof(TObjectId));
    // Names kept for the sort are compared where they are kept, not copied for every comparison.
    std::string read[2];
    const std::string* names[2] = {&read[0], &read[1]};
    for (int i = 0; i < 2; ++i) {
        if (ids[i].IsEmpty() || !GetStorage()) continue;
        if (FCompareNames) {
            if (const auto kept = FCompareNames->find(ids[i].Value); kept != FCompareNames->end()) {
                // Pointers to elements of an unordered_map survive a rehash, so this one stays
                // valid when the second name is added to the map.
                names[i] = &kept->second;
                continue;
            }
        }
        try {
            read[i] = GetModelObjectName(dynamic_cast<TModelObject*>(GetStorage()->GetObject(ids[i])), "");
        } catch (const Exception&) {
            // An object deleted meanwhile sorts as one without a name.
        }
        // Also keeps the empty name of an object that could not be read, so it is looked up once
        // in a sort, not at each comparison.
        if (FCompareNames) names[i] = &FCompareNames->emplace(ids[i].Value, read[i]).first->second;
    }
    if (const int byName = CompareTexts(*names[0], *names[1]); byName != 0) return byName;
    return CompareObjectIds(ids[0], ids[1]);
}

// Calls may nest: the outermost BeginCompare makes the map of names and its matching EndCompare
// drops it, so a later sort reads the names afresh. An EndCompare without a beginning does
// nothing.
void TDataDescriptor::BeginCompare() const {
    if (FCompareDepth++ == 0) FCompareNames = std::make_unique<std::unordered_map<int64_t, std::string>>();
}

void TDataDescriptor::EndCompare() const {
    if (FCompareDepth > 0 && --FCompareDepth == 0) FCompareNames.reset();
}

void TDataDescriptorSet::InitMetadata() {
    RegisterClass<TDataDescriptorSet, TModelSet>(_DataDescriptorSet, "TDataDescriptorSet");
}

TDataDescriptorSet* TDataDescriptorSet::Create(TModelObject* owner) {
    TDataDescriptor::InitMetadata();
    return TModelSet::Create<TDataDescriptorSet>(owner, _DataDescriptor, false);
}

// Moves by swapping neighbours, which keeps the others in their order: in A, B, C, D moving 0 to 2
// gives B, A, C, D and then B, C, A, D. A target past the end means the last place.
void TDataDescriptorSet::MoveItem(int32_t from, int32_t to) {
    if (to >= GetCount()) to = GetCount() - 1;
    while (from < to) {
        Swap(from, from + 1);
        ++from;
    }
    while (from > to) {
        Swap(from, from - 1);
        --from;
    }
}

std::string MakeFieldCode(const std::string& name) {
    return StrFormat(SFieldCodeFormat, {name});
}

// Replaces each [name] that leads to a column of the row with its text: "No. [Code]!" with the
// code 17 gives "No. 17!". An unknown name stays as written, brackets included, and inserted text
// is not searched for further codes.
std::string FillFieldCodes(const std::string& text, const TDataDescriptor& row) {
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('[', at);
        const size_t close = open == std::string::npos ? open : text.find(']', open + 1);
        // Without a complete pair of brackets ahead there is nothing more to replace, and the rest
        // is copied after the loop.
        if (close == std::string::npos) break;
        result.append(text, at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        // The test for an empty name is needed, because GetChildByName would return the row itself
        // for it and "[]" would be replaced by the first column's text.
        if (!name.empty() && row.GetChildByName(name))
            result += row.GetFieldText(name);
        else
            result.append(text, open, close - open + 1);
        at = close + 1;
    }
    result.append(text, std::min(at, text.size()), std::string::npos);
    return result;
}

} // namespace kord
