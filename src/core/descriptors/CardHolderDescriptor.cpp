/*
 * Builds and fills a row for a cardholder or a visitor. The layout is kept by position: fixed
 * columns first, then one column per user field, recognised by its custom object. Binding keeps
 * the id and a reference to the holder, writes the name, the first card and a visitor's own
 * columns at once, and marks the other texts as pending. RenderChildText makes those later from
 * the held holder, so Unbind has to drop the pending texts together with the reference.
 */
#include "core/descriptors/CardHolderDescriptor.h"

#include "core/access/Room.h"
#include "core/descriptors/CardDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBFieldObjectName.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/registry/KordRegistry.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace kord {

int32_t _CardHolderDescriptor = -1;
int32_t _VisitorDescriptor = -1;

const char* const SCardHolderName = "Name";
const char* const SCardHolderClass = "Class";
const char* const SCardHolderGroupName = "Department";
const char* const SCardHolderAccessGroupName = "Access group";
const char* const SCardHolderWorktimeSchemeName = "Worktime scheme";
const char* const SCardHolderBadgeName = "Badge";
const char* const SCardHolderFieldGroupName = "Fields group";
const char* const SCardHolderFirstCard = "Card";
const char* const SCardHolderRoomOwner = "Room owner";
const char* const SCardHolderEmployee = "Employee";
const char* const SCardHolderVisitor = "Visitor";
const char* const SCardHolderGroup = "Group";
const char* const SUnknownCardHolderClass = "Unknown card holder class";
const char* const SCardHolderColumnsMismatch = "Internal error CHD.CCAFSE. Contact vendor.";
const char* const SVisitorValidFrom = "Valid from";
const char* const SVisitorExpires = "Expires";
const char* const SVisitorDestinationPerson = "Destination person";
const char* const SVisitorResponsiblePerson = "Responsible person";
const char* const SVisitorDirectionDate = "Direction date";
const char* const SVisitorHasCards = "Has cards";

namespace {
TAutoInitMetadata<TCardHolderDescriptor> CardHolderDescriptorMetadata;
TAutoInitMetadata<TVisitorDescriptor> VisitorDescriptorMetadata;

std::string NameOf(const TModelObject* object) {
    return GetModelObjectName(object, "");
}

// Null means a class the row cannot show, and FillFrom rejects such a holder. The casts run
// visitor, group, employee, so an object that matched more than one would get the earliest.
const char* ClassText(const TCardHolder& holder) {
    // Nearly every holder is an employee: told by its exact class, without a failing cast or two for
    // each row bound.
    if (typeid(holder) == typeid(TPerson)) return SCardHolderEmployee;
    if (dynamic_cast<const TVisitor*>(&holder)) return SCardHolderVisitor;
    if (dynamic_cast<const TPersonGroup*>(&holder)) return SCardHolderGroup;
    if (dynamic_cast<const TPerson*>(&holder)) return SCardHolderEmployee;
    return nullptr;
}
} // namespace

void TCardHolderDescriptor::InitMetadata() {
    RegisterModelClass<TCardHolderDescriptor, TDataDescriptor>(_CardHolderDescriptor,
                                                               "TCardHolderDescriptor");
}

// The fixed columns have to stand before PrepareFields sorts the rest, since it takes everything
// from GetFirstFieldIndex on for a user-field column.
void TCardHolderDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    ProvideFixedChildren();
    PrepareFields();
}

// The index is the column's final position in the row, not a count of columns made so far. The
// default case makes the room owner column, so callers must pass only indexes of fixed columns.
TDataDescriptor* TCardHolderDescriptor::MakeFixedChild(int32_t index) {
    switch (index) {
    case chdName:
        return MakeChild<TPCharDescriptor>(SCardHolderName);
    case chdClass:
        return MakeChild<TPCharDescriptor>(SCardHolderClass);
    case chdGroupName:
        return MakeChild<TPCharDescriptor>(SCardHolderGroupName);
    case chdAccessGroupName:
        return MakeChild<TPCharDescriptor>(SCardHolderAccessGroupName);
    case chdWorktimeSchemeName:
        return MakeChild<TPCharDescriptor>(SCardHolderWorktimeSchemeName);
    case chdBadgeName:
        return MakeChild<TPCharDescriptor>(SCardHolderBadgeName);
    case chdFieldGroupName:
        return MakeChild<TPCharDescriptor>(SCardHolderFieldGroupName);
    case chdFirstCard:
        return MakeChild<TCardDescriptor>(SCardHolderFirstCard);
    default:
        return MakeChild<TPCharDescriptor>(SCardHolderRoomOwner);
    }
}

bool TCardHolderDescriptor::IsUserFieldColumn(const TDataDescriptor* column) const {
    // By the reference alone: the field it names may be gone already (Prepare drops such columns).
    return column && column->GetCustomObject();
}

void TCardHolderDescriptor::ProvideFixedChildren() {
    // The fixed columns are those before the first user-field column; a row stored in a shorter layout
    // (the name alone) gets the missing ones at their places, its own columns keeping theirs.
    int32_t fixed = 0;
    // An empty slot counts as fixed here, because IsUserFieldColumn is false for null.
    while (fixed < GetChildCount() && !IsUserFieldColumn(FindChild(fixed)))
        ++fixed;
    if (fixed >= GetFirstFieldIndex()) return;
    std::vector<TDataDescriptor*> children;
    for (int32_t i = 0; i < GetChildCount(); ++i)
        children.push_back(FindChild(i));
    std::vector<TDataDescriptor*> made;
    // Example for a cardholder row that holds the name and two field columns: fixed is 1, columns
    // 1 to 8 are made and inserted at 1, and the field columns move from 1 and 2 to 9 and 10.
    for (int32_t i = fixed; i < GetFirstFieldIndex(); ++i)
        made.push_back(MakeFixedChild(i));
    children.insert(children.begin() + fixed, made.begin(), made.end());
    SetChildren(std::move(children));
}

// Touches the fixed columns alone; the user-field columns wait for Prepare.
void TCardHolderDescriptor::Upgrade() {
    ProvideFixedChildren();
}

std::vector<TOBField*> TCardHolderDescriptor::GetAcceptableFields() const {
    std::vector<TOBField*> fields;
    // A descriptor that has no storage accepts the fields of whichever storage Fields belongs to.
    if (!Fields || (GetStorage() && Fields->GetStorage() != GetStorage())) return fields;
    for (int32_t i = 0; i < Fields->GetCount(); ++i)
        if (TOBField* field = Fields->GetField(i); field && !dynamic_cast<TOBFieldObjectName*>(field))
            fields.push_back(field);
    return fields;
}

// Works in four steps that rely on each other: drop stale and doubled columns, rename the
// remaining ones, add columns for new fields, then put all of them in the collection's order.
// After the first step each remaining column names a distinct acceptable field, which the later
// steps count on.
void TCardHolderDescriptor::PrepareFields() {
    ProvideFixedChildren();
    // Leaving here matters: GetAcceptableFields would give an empty list in the same case, and the
    // deletion loop below would then destroy every user-field column.
    if (!Fields || (GetStorage() && Fields->GetStorage() != GetStorage())) return;
    const std::vector<TOBField*> acceptable = GetAcceptableFields();
    const int32_t first = GetFirstFieldIndex();
    // A slot left empty in a stored array shows no field, and goes.
    auto fieldOf = [](const TDataDescriptor* column) { return column ? column->GetCustomObject() : nullptr; };
    auto isAcceptable = [&](const TOBPersistent* object) {
        return std::find(acceptable.begin(), acceptable.end(), object) != acceptable.end();
    };

    // Columns of fields that went, from the last up; a second column of one field goes too (two
    // workstations that appended a field's column at once leave two).
    for (int32_t i = GetChildCount() - 1; i >= first; --i) {
        // Going downwards keeps the indexes still to be visited valid after a deletion. With
        // columns for A, B, A the last one finds A before it and goes, while the first A has
        // nothing before it and stays.
        const TDataDescriptor* column = GetChild(i);
        bool shownBefore = false;
        for (int32_t j = first; j < i && !shownBefore; ++j)
            shownBefore = fieldOf(GetChild(j)) == fieldOf(column);
        if (!isAcceptable(fieldOf(column)) || shownBefore) DeleteChild(i);
    }

    // Renamed fields: the column takes the new name; a caption still showing the old one follows.
    for (int32_t i = first; i < GetChildCount(); ++i) {
        TDataDescriptor* column = GetChild(i);
        // The cast needs no check, as the loop above has deleted each column whose object is not
        // among the acceptable fields.
        const auto* field = static_cast<const TOBField*>(fieldOf(column));
        if (column->GetName() == field->GetName()) continue;
        // Taken before SetName, because GetFullName is built from the name. When the field "Phone"
        // becomes "Mobile", a caption "Phone" turns into "Mobile", but a caption "Tel." is left
        // alone.
        const bool captionFollows = column->GetCaption() == column->GetFullName();
        column->SetName(field->GetName());
        if (captionFollows) column->SetCaption(column->GetFullName());
    }

    // New fields, at the end; then every user-field column in the collection's order.
    std::vector<TDataDescriptor*> fixed, columns;
    // Splits the row at the first user-field index, so that the fixed columns keep their order
    // whatever happens to the rest.
    for (int32_t i = 0; i < GetChildCount(); ++i)
        (i < first ? fixed : columns).push_back(GetChild(i));
    for (TOBField* field : acceptable)
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const TDataDescriptor* column) { return fieldOf(column) == field; })) {
            TDataDescriptor* column = MakeChild<TPCharDescriptor>(field->GetName());
            // This reference is what makes the column a user-field column, both for
            // IsUserFieldColumn and for the search by field below.
            column->SetCustomObject(field);
            columns.push_back(column);
        }
    // One column per field is expected by now. Throwing before SetChildren leaves the present
    // order of the row as it was.
    if (columns.size() != acceptable.size()) throw Exception(SCardHolderColumnsMismatch);
    std::vector<TDataDescriptor*> ordered = fixed;
    for (TOBField* field : acceptable) {
        const auto it = std::find_if(columns.begin(), columns.end(),
                                     [&](const TDataDescriptor* column) { return fieldOf(column) == field; });
        if (it == columns.end()) throw Exception(SCardHolderColumnsMismatch);
        ordered.push_back(*it);
    }
    // SetChildren does nothing for an unchanged list, so preparing a row that is already in step
    // sends no change notice from here.
    SetChildren(std::move(ordered));
}

// The columns are settled first, so that the base call prepares the newly made ones too.
void TCardHolderDescriptor::Prepare() {
    PrepareFields();
    TDataDescriptor::Prepare();
}

void TCardHolderDescriptor::BindCardHolder(TCardHolder* holder) {
    if (!IsEnabled()) return;
    const TObjectId id = TOBPersistent::GetPersistentObjectId(holder);
    TDataDescriptor::Bind(&id, sizeof id);
    // Has to follow the base Bind, which may run Unbind and with it clear FBoundId and release the
    // previous holder.
    FBoundId = id;
    FillFrom(holder);
}

void TCardHolderDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    std::memcpy(&FBoundId, data, sizeof FBoundId);
    // An id without a cardholder behind it gives null here. The row then stays bound to that id
    // with its columns empty, and GetData still returns the id.
    FillFrom(dynamic_cast<TCardHolder*>(FindStoredObject(FBoundId)));
}

void TCardHolderDescriptor::FillFrom(TCardHolder* holder) {
    if (!holder) return;
    if (!ClassText(*holder)) {
        // Undoes the binding begun by the caller, so the exception leaves neither an id nor a
        // holder behind.
        Unbind();
        throw EDataDescriptorBindException(SUnknownCardHolderClass);
    }
    if (FHolder) FHolder->_Release();
    FHolder = holder;
    // Unbind gives this reference back. Without it the holder could go before a pending column is
    // read.
    FHolder->_AddRef();
    FillColumns(*holder);
}

// Relies on the row having been unbound before: what is not written here, such as the card group
// of a holder without cards, is expected to be empty already.
void TCardHolderDescriptor::FillColumns(TCardHolder& holder) {
    // The name is kept and sorted by nearly always; the other texts wait until they are read.
    BindChildText(chdName, holder.GetName());
    for (int32_t i : {chdClass, chdGroupName, chdAccessGroupName, chdWorktimeSchemeName, chdBadgeName,
                      chdFieldGroupName, chdRoomOwner})
        BindChildTextPending(i);
    // Told by the exact class first: every row binds it, and a cast compares type names.
    TDataDescriptor* firstCard = FindChild(chdFirstCard);
    if (auto* card = firstCard && typeid(*firstCard) == typeid(TCardDescriptor)
                         ? static_cast<TCardDescriptor*>(firstCard)
                         : dynamic_cast<TCardDescriptor*>(firstCard);
        card && holder.GetCards() && holder.GetCards()->GetCount() > 0)
        card->BindCard(holder.GetCards()->GetCard(0));
    // The start index is virtual. A visitor row begins at 15 here, which leaves its own columns 9
    // to 14 to the override.
    for (int32_t i = GetFirstFieldIndex(); i < GetChildCount(); ++i)
        BindChildTextPending(i);
}

// Finds the text by the position of the child, so it depends on the same order as MakeFixedChild.
// Called without a bound holder, or for a descriptor that is no child of this row, it gives empty
// text.
std::string TCardHolderDescriptor::RenderChildText(const TDataDescriptor& child) const {
    if (!FHolder) return {};
    TCardHolder& holder = *FHolder;
    const int32_t index = IndexOfChild(&child);
    switch (index) {
    case chdClass:
        // Cannot be null here, since FillFrom holds on to a holder only after ClassText has
        // recognised it.
        return ClassText(holder);
    case chdGroupName:
        return holder.GetParent() ? NameOf(holder.GetParent()) : std::string();
    case chdAccessGroupName:
        // A registry setting decides whether the group is shown by its description or by its name;
        // it is read at the moment of rendering, not of binding.
        if (TAccessGroup* access = holder.GetAccess())
            return KordRegistry().Data()->AccessDescriptionEnabled ? access->GetDescription()
                                                                   : access->GetName();
        return {};
    case chdWorktimeSchemeName:
        return holder.GetWorktimeScheme() ? NameOf(holder.GetWorktimeScheme()) : std::string();
    case chdBadgeName:
        return holder.GetBadge() ? NameOf(holder.GetBadge()) : std::string();
    case chdFieldGroupName:
        return holder.GetFieldGroup() ? NameOf(holder.GetFieldGroup()) : std::string();
    case chdRoomOwner:
        // A visitor's rooms are its host's business, never its own.
        if (TRoomSet* rooms = holder.GetOwningRooms();
            !dynamic_cast<TVisitor*>(&holder) && rooms && rooms->GetCount() > 0)
            return ModelObjectSetToString(rooms, 0, "", "\r\n");
        return {};
    default:
        break;
    }
    // Covers the name, a visitor's own columns and the index -1 of a stranger; the first two are
    // bound with their values in FillColumns.
    if (index < GetFirstFieldIndex()) return {};
    auto* field = dynamic_cast<TOBField*>(child.GetCustomObject());
    if (!field) return {};
    // The holder's own value, found through the field definition, comes first. Failing that, the
    // definition's text is shown, but only if the holder's field group contains the field;
    // otherwise the column is empty.
    if (TOBField* value = holder.GetFields() ? holder.GetFields()->GetFieldByParent(field) : nullptr)
        return value->GetAsString();
    TOBFieldGroup* fieldGroup = holder.GetFieldGroup();
    if (fieldGroup && fieldGroup->GetFields() && fieldGroup->GetFields()->IndexOf(field) >= 0)
        return field->GetAsString();
    return {};
}

void TCardHolderDescriptor::Unbind() {
    TDataDescriptor::Unbind();
    FBoundId = EmptyObjectId;
    // FHolder is already null when _Release runs, so code reached from there does not find a
    // holder this row no longer keeps.
    if (TCardHolder* holder = std::exchange(FHolder, nullptr)) holder->_Release();
}

void TCardHolderDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    std::memcpy(buffer, &FBoundId, sizeof FBoundId);
}

int TCardHolderDescriptor::CompareData(const void* a, const void* b) const {
    return CompareReferences(a, b);
}

void TVisitorDescriptor::InitMetadata() {
    RegisterModelClass<TVisitorDescriptor, TCardHolderDescriptor>(_VisitorDescriptor, "TVisitorDescriptor");
}

// Takes the visitor's columns after shifting the index by chdCount: 9 becomes vdValidFrom and 14
// becomes vdHasCards. Indexes 0 to 8 turn negative, match no case and go to the base class with
// the index unshifted.
TDataDescriptor* TVisitorDescriptor::MakeFixedChild(int32_t index) {
    auto person = [this](const char* caption) {
        auto* column = MakeChild<TCardHolderDescriptor>(caption);
        // The name column of the nested group takes the group's caption in place of the one set at
        // its creation. It exists by now, because DoCreate provides the fixed columns.
        column->GetChild(chdName)->SetCaption(caption);
        return column;
    };
    auto date = [this](const char* caption) { return MakeChild<TDateTimeDescriptor>(caption); };
    switch (index - chdCount) {
    case vdValidFrom:
        return date(SVisitorValidFrom);
    case vdExpires:
        return date(SVisitorExpires);
    case vdDestinationPerson:
        return person(SVisitorDestinationPerson);
    case vdResponsiblePerson:
        return person(SVisitorResponsiblePerson);
    case vdDirectionDate:
        return date(SVisitorDirectionDate);
    case vdHasCards:
        return MakeChild<TPCharDescriptor>(SVisitorHasCards);
    default:
        return TCardHolderDescriptor::MakeFixedChild(index);
    }
}

// The base fill comes first and covers the common columns. A holder that is no visitor can still
// be bound to this row, and its visitor columns are then left unfilled.
void TVisitorDescriptor::FillColumns(TCardHolder& holder) {
    TCardHolderDescriptor::FillColumns(holder);
    auto* visitor = dynamic_cast<TVisitor*>(&holder);
    if (!visitor) return;
    auto bindDate = [this](int32_t child, double value) {
        if (auto* column = dynamic_cast<TDateTimeDescriptor*>(FindChild(chdCount + child)))
            column->BindTime(value);
    };
    auto bindPerson = [this](int32_t child, TCardHolder* person) {
        // The nested group binds the person like a row of its own, with its own id and its own
        // reference, and a missing person leaves its columns empty.
        if (auto* column = dynamic_cast<TCardHolderDescriptor*>(FindChild(chdCount + child)))
            column->BindCardHolder(person);
    };
    bindDate(vdValidFrom, visitor->GetValidFrom());
    bindDate(vdExpires, visitor->GetExpires());
    bindPerson(vdDestinationPerson, visitor->GetDestinationPerson());
    bindPerson(vdResponsiblePerson, visitor->GetResponsiblePerson());
    bindDate(vdDirectionDate, visitor->GetInvitationDate());
    // The braces turn both enumerators into plain integers before adding, as arithmetic between
    // two different enumeration types is deprecated in C++20. The sum is 9 + 5 = 14.
    BindChildText(int32_t{chdCount} + int32_t{vdHasCards},
                  BooleanStrings[visitor->GetCards() && visitor->GetCards()->GetCount() > 0 ? 1 : 0]);
}

} // namespace kord
