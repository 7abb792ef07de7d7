/*
 * Maintains the tree of people and groups. A holder either has its own access group, worktime
 * scheme and owning rooms or borrows the parent's; three flags say which, SetOwnObject switches a
 * flag together with its object, and the Refresh methods fetch the parent's current object after a
 * move. Links with two ends, card to holder and child to group, are cleared on one end before the
 * other is changed, so that callbacks find nothing to do. The set class counts, expands and
 * compares branches of the tree and reports its changes to an assignment that owns it.
 */
#include "core/personnel/CardHolder.h"

#include "core/access/Room.h"
#include "core/database/objects/OBStorage.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/WTScheme.h"
#include "core/settings/WebAccess.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <vector>

namespace kord {

int32_t _CardHolder = -1;
int32_t _CardHolder_OwnAccess = -1;
int32_t _CardHolder_Cards = -1;
int32_t _CardHolder_Access = -1;
int32_t _CardHolder_WorktimeScheme = -1;
int32_t _CardHolder_OwnWorkTimeScheme = -1;
int32_t _CardHolder_OwningRooms = -1;
int32_t _CardHolder_IndividualOwningRooms = -1;
int32_t _CardHolder_Parent = -1;
int32_t _CardHolder_PhotoId = -1;
int32_t _CardHolder_Badge = -1;
int32_t _CardHolder_CommentCount = -1;
int32_t _CardHolder_WebAccess = -1;
int32_t _CardHolderSet = -1;

TCardHolderSet* Personnel = nullptr;

const char* const SOwnAccessName = "%s access";
const char* const SOwnWorktimeSchemeName = "%s worktime scheme";
const char* const SCannotShareWithoutParent = "Error";
const char* const SGroupCannotInclude = "Group %s cannot include of %s";

namespace {

// An object already in destruction is left alone, so that its teardown does not start a second
// time.
void DestroyObject(TOBPersistent* object) {
    if (object && object->GetState() != osDestruction) object->Destroy();
}

} // namespace

void TCardHolder::InitMetadata() {
    RegisterModelClass<TCardHolder, TModelObjectWithFields>(_CardHolder, "TCardHolder")
        .Boolean(_CardHolder_OwnAccess, &TCardHolder::FOwnAccess, "FOwnAccess")
        .Object<TCardSet>(_CardHolder_Cards, &TCardHolder::FCards, "FCards")
        .Object<TAccessGroup>(_CardHolder_Access, &TCardHolder::FAccess, "FAccess")
        .Object<TOBPersistent>(_CardHolder_WorktimeScheme, &TCardHolder::FWorktimeScheme, "FWorktimeScheme")
        .Boolean(_CardHolder_OwnWorkTimeScheme, &TCardHolder::FOwnWorkTimeScheme, "FOwnWorkTimeScheme")
        .Object<TRoomSet>(_CardHolder_OwningRooms, &TCardHolder::FOwningRooms, "FOwningRooms")
        .Boolean(_CardHolder_IndividualOwningRooms, &TCardHolder::FIndividualOwningRooms,
                 "FIndividualOwningRooms")
        .Object<TOBPersistent>(_CardHolder_Parent, &TCardHolder::FParent, "FParent")
        .ObjectId(_CardHolder_PhotoId, &TCardHolder::FPhotoId, "FPhotoId")
        .Object<TModelObject>(_CardHolder_Badge, &TCardHolder::FBadge, "FBadge")
        .Integer(_CardHolder_CommentCount, &TCardHolder::FCommentCount, "FCommentCount")
        .Object<TWebAccess>(_CardHolder_WebAccess, &TCardHolder::FWebAccess, "FWebAccess");
}

void TCardHolder::DoCreate(TModelSet* set, const std::string& name) {
    TModelObjectWithFields::DoCreate(set, name);
    FCards = TCardSet::Create(this, false);
}

// A child starts out with the parent's three objects; a root has nobody to share with and makes
// its own.
void TCardHolder::DoCreateInTree(TPersonGroup* parent) {
    FParent = parent;
    if (parent) {
        if (parent->GetChildren()) parent->GetChildren()->Add(this);
        FAccess = parent->GetAccess();
        FWorktimeScheme = parent->GetWorktimeScheme();
        FOwningRooms = parent->GetOwningRooms();
        return;
    }
    SetOwnAccess(true);
    SetOwnWorktimeScheme(true);
    SetIndividualOwningRooms(true);
}

void TCardHolder::AfterConstruction() {
    TModelObjectWithFields::AfterConstruction();
    // A card put into the holder's set gets the holder; one taken out loses it.
    if (FCards)
        FCards->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
            auto* card = dynamic_cast<TCard*>(object);
            if (!card) return;
            // SetCardHolder clears the card's reference before it deletes the card from the old
            // set. The holder test below leaves such a card alone and never takes away a holder
            // other than this one.
            if (action == maAdd)
                card->SetCardHolder(this);
            else if (card->GetCardHolder() == this)
                card->SetCardHolder(nullptr);
        });
}

void TCardHolder::DoDestroy() {
    // Comes first, while the holder still has the storage in which SetPhotoId looks up the photo
    // object to destroy it.
    SetPhotoId(EmptyObjectId);
    if (TPersonGroup* parent = GetParent()) {
        BeforeChange(_CardHolder_Parent);
        // Cleared first: the group's children set then finds nothing more to do.
        FParent = nullptr;
        if (parent->GetChildren()) parent->GetChildren()->Delete(this);
    }
    // The flags decide what is destroyed. A borrowed object belongs further up the tree, where the
    // parent and its other children still use it.
    if (FOwnWorkTimeScheme) DestroyObject(FWorktimeScheme);
    if (FOwnAccess) DestroyObject(FAccess);
    if (FIndividualOwningRooms) DestroyObject(FOwningRooms);
    // The cards stay, without a holder.
    if (FCards) {
        FCards->Clear();
        DestroyObject(FCards);
    }
    DestroyObject(FWebAccess);
    TModelObjectWithFields::DoDestroy();
}

TWTScheme* TCardHolder::GetWorktimeScheme() const {
    return dynamic_cast<TWTScheme*>(FWorktimeScheme);
}

TPersonGroup* TCardHolder::GetParent() const {
    return dynamic_cast<TPersonGroup*>(FParent);
}

TCardHolder* TCardHolder::ParentHolder() const {
    return dynamic_cast<TCardHolder*>(FParent);
}

std::string TCardHolder::MakeOwnAccessName() const {
    return StrFormat(SOwnAccessName, {GetName()});
}

std::string TCardHolder::MakeOwnWorktimeSchemeName() const {
    return StrFormat(SOwnWorktimeSchemeName, {GetName()});
}

// Changes the reference alone: the ownership flag stays, and the group held before is not
// destroyed.
void TCardHolder::AssignAccess(TAccessGroup* group) {
    SetField(_CardHolder_Access, FAccess, group);
}

// From here on DoDestroy leaves the access group alone, although FAccess still points at it.
void TCardHolder::DisownAccess() {
    SetField(_CardHolder_OwnAccess, FOwnAccess, false);
}

// The refusal comes before anything is announced or written, so a root that asks to share stays as
// it was. When sharing, the field is pointed at the parent's object before the own one is
// destroyed, so it does not name an object in teardown. The result is false when the flag already
// had the value, and callers then skip their refresh.
template <class T, class Shared, class Make>
bool TCardHolder::SetOwnObject(bool value, bool& flag, int32_t flagField, T*& object, int32_t objectField,
                               Shared shared, Make make) {
    if (value == flag) return false;
    TCardHolder* parent = ParentHolder();
    // At the root there is nothing to share: the holder keeps its own object.
    if (!value && !parent) throw Exception(SCannotShareWithoutParent);
    BeforeChange(flagField);
    BeforeChange(objectField);
    if (value) {
        // The callers' make functions build a new object; nothing of the borrowed one is copied
        // into it.
        object = make();
    } else {
        T* own = object;
        object = shared(*parent);
        DestroyObject(own);
    }
    flag = value;
    return true;
}

void TCardHolder::SetOwnAccess(bool value) {
    if (SetOwnObject(
            value, FOwnAccess, _CardHolder_OwnAccess, FAccess, _CardHolder_Access,
            [](TCardHolder& parent) { return parent.GetAccess(); },
            [this] { return TModelObject::Create<TAccessGroup>(Accesses, MakeOwnAccessName()); }))
        RefreshAccess();
}

void TCardHolder::SetOwnWorktimeScheme(bool value) {
    if (SetOwnObject(
            value, FOwnWorkTimeScheme, _CardHolder_OwnWorkTimeScheme, FWorktimeScheme,
            _CardHolder_WorktimeScheme,
            [](TCardHolder& parent) { return static_cast<TOBPersistent*>(parent.GetWorktimeScheme()); },
            [this] {
                return static_cast<TOBPersistent*>(
                    TModelObject::Create<TWTScheme>(WorktimeSchemes, MakeOwnWorktimeSchemeName()));
            }))
        RefreshWorktimeScheme();
}

void TCardHolder::SetIndividualOwningRooms(bool value) {
    if (!SetOwnObject(
            value, FIndividualOwningRooms, _CardHolder_IndividualOwningRooms, FOwningRooms,
            _CardHolder_OwningRooms, [](TCardHolder& parent) { return parent.GetOwningRooms(); },
            [this] { return TRoomSet::Create(this, false); }))
        return;
    DoChange(nmChanged);
    RefreshOwningRooms();
}

// Copies across one level: the parent must already hold the right object, so a branch has to be
// refreshed from the top down. With an own object or without a parent nothing changes.
void TCardHolder::RefreshAccess() {
    if (TCardHolder* parent = ParentHolder(); parent && !FOwnAccess)
        SetField(_CardHolder_Access, FAccess, parent->GetAccess());
}

void TCardHolder::RefreshWorktimeScheme() {
    if (TCardHolder* parent = ParentHolder(); parent && !FOwnWorkTimeScheme)
        SetField(_CardHolder_WorktimeScheme, FWorktimeScheme,
                 static_cast<TOBPersistent*>(parent->GetWorktimeScheme()));
}

void TCardHolder::RefreshOwningRooms() {
    if (TCardHolder* parent = ParentHolder(); parent && !FIndividualOwningRooms)
        SetField(_CardHolder_OwningRooms, FOwningRooms, parent->GetOwningRooms());
}

// Looks upwards to any depth, but a holder is not its own child. Null stands for the level above
// the roots, so everyone is a child of it.
bool TCardHolder::IsChildOf(const TCardHolder* holder) const {
    if (!holder) return true;
    for (const TCardHolder* parent = ParentHolder(); parent; parent = parent->ParentHolder())
        if (parent == holder) return true;
    return false;
}

// Prevents cycles, in which the walks along the parents would never end. If B is below A, making B
// the parent of A is refused because B is a child of A.
bool TCardHolder::ValidateParent(const TCardHolder* group) const {
    if (!group) return true;
    return group != this && !group->IsChildOf(this);
}

bool TCardHolder::IsRelatedWithSet(TOBSet* set) const {
    if (!set) return false;
    if (TCardHolder* parent = ParentHolder(); parent && parent->IsRelatedWithSet(set)) return true;
    return set->IsContain(const_cast<TCardHolder*>(this));
}

bool TCardHolder::IsDismissed() const {
    // Needed because IsChildOf(nullptr) is true: without a trash group everyone would count as
    // dismissed.
    if (!PersonnelTrash) return false;
    return this == PersonnelTrash || IsChildOf(PersonnelTrash);
}

// Gives the first holder on the way up, itself included, whose flag marks the access as its own,
// or null when none does. The two methods below walk the same way with their own flags.
TCardHolder* TCardHolder::GetAccessOwner() const {
    for (auto* holder = const_cast<TCardHolder*>(this); holder; holder = holder->ParentHolder())
        if (holder->FOwnAccess) return holder;
    return nullptr;
}

TCardHolder* TCardHolder::GetWorktimeSchemeOwner() const {
    for (auto* holder = const_cast<TCardHolder*>(this); holder; holder = holder->ParentHolder())
        if (holder->FOwnWorkTimeScheme) return holder;
    return nullptr;
}

TCardHolder* TCardHolder::GetOwningRoomsObject() const {
    for (auto* holder = const_cast<TCardHolder*>(this); holder; holder = holder->ParentHolder())
        if (holder->FIndividualOwningRooms) return holder;
    return nullptr;
}

// Also reports how long the answer holds. With periods 10 to 20 and 30 to 40 and date 25, no
// scheme is found and the interval is cut to 20 to 30. With 10 to 40 followed by 30 to 50, the
// first gives the scheme and the second trims the interval to 10 to 30, because from 30 on the
// later one wins.
void TCardHolder::GetWorktimeSchemeForDate(double date, TWTScheme*& scheme, TInterval& interval) const {
    scheme = nullptr;
    interval = TimeUniversum;
    if (!Assignments) return;
    // Only the holder's own assignments, in set order: the last one covering the date wins.
    for (TAssignment* assignment : Assignments->AssignmentsOf(this)) {
        const TInterval& period = assignment->GetInterval();
        if (IsInsideInterval(period, date)) {
            scheme = assignment->GetWorktimeScheme();
            interval = period;
        } else if (date < period.Start) {
            interval.Finish = std::min(period.Start, interval.Finish);
        } else {
            // Over by the date (half-open: also one that ends exactly there).
            interval.Start = std::max(period.Finish, interval.Start);
        }
    }
}

// Own objects carry the holder's name in theirs and are renamed along; borrowed ones keep the name
// they have. The cards come last, since their issue records are compared with the holder's new
// name.
void TCardHolder::SetName(const std::string& name) {
    if (name == GetName()) return;
    TModelObjectWithFields::SetName(name);
    if (FOwnAccess && FAccess) FAccess->SetName(MakeOwnAccessName());
    if (TWTScheme* scheme = GetWorktimeScheme(); FOwnWorkTimeScheme && scheme)
        scheme->SetName(MakeOwnWorktimeSchemeName());
    if (FCards)
        for (int32_t i = 0; i < FCards->GetCount(); ++i)
            if (TCard* card = FCards->GetCard(i)) card->RegisterCardIssue();
}

void TCardHolder::SetParent(TPersonGroup* group) {
    TPersonGroup* old = GetParent();
    if (group == old) return;
    // Null passes ValidateParent, so group can be dereferenced for the message.
    if (!ValidateParent(group))
        throw Exception(StrFormat(SGroupCannotInclude, {group->GetName(), GetName()}));
    TNotificationLock lock(*this);
    BeforeChange(_CardHolder_Parent);
    // Cleared first: the old group's children set then finds nothing more to do.
    FParent = nullptr;
    if (old && old->GetChildren()) old->GetChildren()->Delete(this);
    FParent = group;
    if (group) {
        if (group->GetChildren()) group->GetChildren()->Add(this);
        // Borrowed objects now come from the new group; own ones move along unchanged.
        RefreshAccess();
        RefreshWorktimeScheme();
        RefreshOwningRooms();
    } else {
        // A root cannot share, so whatever was borrowed is replaced by newly made objects. Where
        // the flag was already set, the own object stays.
        SetOwnAccess(true);
        SetOwnWorktimeScheme(true);
        SetIndividualOwningRooms(true);
    }
    DoChange(nmChanged);
}

void TCardHolder::SetPhotoId(TObjectId id) {
    if (id == FPhotoId) return;
    // The holder owns its photo, so the old object is destroyed before its id is lost. Without a
    // storage there is nowhere to look it up and just the id changes.
    if (FPhotoId != EmptyObjectId && GetStorage()) DestroyObject(GetStorage()->GetObject(FPhotoId));
    BeforeChange(_CardHolder_PhotoId);
    FPhotoId = id;
}

void TCardHolder::SetBadge(TModelObject* badge) {
    if (SetField(_CardHolder_Badge, FBadge, badge)) DoChange(nmChanged);
}

void TCardHolder::SetCommentCount(int32_t count) {
    if (SetField(_CardHolder_CommentCount, FCommentCount, count)) DoChange(nmChanged);
}

void TCardHolder::SetWebAccess(TWebAccess* webAccess) {
    if (SetField(_CardHolder_WebAccess, FWebAccess, webAccess)) DoChange(nmChanged);
}

void TCardHolderSet::InitMetadata() {
    RegisterClass<TCardHolderSet, TModelSet>(_CardHolderSet, "TCardHolderSet");
}

TCardHolderSet* TCardHolderSet::Create(TModelObject* owner, bool uniqueNames) {
    TCardHolder::InitMetadata();
    return TModelSet::Create<TCardHolderSet>(owner, _CardHolder, uniqueNames);
}

// Groups themselves are not counted. Two people and a group of three give 2, or 5 with recursive.
// A person who is in the set and also below a group in it is then counted twice.
int32_t TCardHolderSet::GetEmployeeCount(bool recursive) const {
    int32_t count = 0;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TOBPersistent* member = GetItems(i);
        if (auto* group = dynamic_cast<TPersonGroup*>(member)) {
            if (recursive && group->GetChildren()) count += group->GetChildren()->GetEmployeeCount(true);
        } else if (member) {
            ++count;
        }
    }
    return count;
}

// The groups are gathered first because Add changes the set the loop runs over. The stack then
// walks the branches without recursion, and it runs empty because ValidateParent keeps cycles out
// of the tree.
void TCardHolderSet::IncludeChildren() {
    std::vector<TPersonGroup*> pending;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* group = dynamic_cast<TPersonGroup*>(GetItems(i))) pending.push_back(group);
    while (!pending.empty()) {
        TPersonGroup* group = pending.back();
        pending.pop_back();
        TCardHolderSet* children = group->GetChildren();
        for (int32_t i = 0; children && i < children->GetCount(); ++i) {
            TCardHolder* child = children->GetCardHolder(i);
            if (!child) continue;
            Add(child);
            if (auto* childGroup = dynamic_cast<TPersonGroup*>(child)) pending.push_back(childGroup);
        }
    }
}

// Say A holds the groups A1 and A2, and the set has a person from each. The candidate starts as
// A1; A2 is not below it, so it climbs to A, which covers both. A group in the set stands for
// itself, not for its parent. An empty set gives null.
TCardHolder* TCardHolderSet::GetLeastCommonGroup() const {
    TCardHolder* candidate = nullptr;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TCardHolder* member = GetCardHolder(i);
        if (!member) continue;
        TCardHolder* group = dynamic_cast<TPersonGroup*>(member) ? member : member->GetParent();
        if (!group) return nullptr;
        if (!candidate || candidate->IsChildOf(group)) {
            candidate = group;
            continue;
        }
        // Climbing stops at the first ancestor that is or contains the group; running out of
        // parents means there is no common one.
        while (candidate != group && !group->IsChildOf(candidate)) {
            candidate = candidate->GetParent();
            if (!candidate) return nullptr;
        }
    }
    return candidate;
}

// The assignment hears of the change before the base class handles it, and gets null for an object
// that is not a holder.
void TCardHolderSet::DoModify(TOBPersistent* object, TOBSetModifyAction action) {
    // An assignment's holders: its set's index of assignments by holder follows.
    if (auto* assignment = dynamic_cast<TAssignment*>(GetOwner()))
        assignment->HolderModified(dynamic_cast<TCardHolder*>(object), action);
    TModelSet::DoModify(object, action);
}

// No single holder is named here, so the assignment is told of a change as a whole.
void TCardHolderSet::ObjectChanged() {
    TModelSet::ObjectChanged();
    if (auto* assignment = dynamic_cast<TAssignment*>(GetOwner())) assignment->HoldersChangedElsewhere();
}

// A rollback can undo changes that DoModify has already reported to the assignment.
void TCardHolderSet::TransactionFinished(bool success) {
    TModelSet::TransactionFinished(success);
    if (auto* assignment = dynamic_cast<TAssignment*>(GetOwner()); assignment && !success)
        assignment->HoldersChangedElsewhere();
}

} // namespace kord
