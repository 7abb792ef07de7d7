#pragma once
// Cardholders: persons, visitors and the groups they are filed in, one tree (the root collection
// Personnel). Three things travel down the tree: the access group, the worktime scheme and the owning
// rooms. A holder owns its own object of each kind or shares the one of its nearest owning ancestor;
// a group's change reaches every descendant that shares. Dismissed people live under the personnel
// trash.
#include "core/fields/ModelObjectWithFields.h"
#include "core/model/Interval.h"

#include <string>

namespace kord {

class TAccessGroup;
class TCardSet;
class TPersonGroup;
class TRoomSet;
class TWTScheme;
class TWebAccess;

extern int32_t _CardHolder;
extern int32_t _CardHolder_OwnAccess;
extern int32_t _CardHolder_Cards;
extern int32_t _CardHolder_Access;
extern int32_t _CardHolder_WorktimeScheme;
extern int32_t _CardHolder_OwnWorkTimeScheme;
extern int32_t _CardHolder_OwningRooms;
extern int32_t _CardHolder_IndividualOwningRooms;
extern int32_t _CardHolder_Parent;
extern int32_t _CardHolder_PhotoId;
extern int32_t _CardHolder_Badge;
extern int32_t _CardHolder_CommentCount;
extern int32_t _CardHolder_WebAccess;
extern int32_t _CardHolderSet;

extern const char* const SOwnAccessName;            // "%s access"
extern const char* const SOwnWorktimeSchemeName;    // "%s worktime scheme"
extern const char* const SCannotShareWithoutParent; // "Error"
extern const char* const SGroupCannotInclude;       // "Group %s cannot include of %s"

class TCardHolder : public TModelObjectWithFields {
public:
    static void InitMetadata();

    // A holder of class T in the set, under the parent group (sharing its objects) or, without one, at
    // the root with objects of its own.
    template <class T>
    static T* Create(TModelSet* set, const std::string& name, TPersonGroup* parent);

    TCardSet* GetCards() const { return FCards; }
    bool GetOwnAccess() const { return FOwnAccess; }
    TAccessGroup* GetAccess() const { return FAccess; }
    bool GetOwnWorktimeScheme() const { return FOwnWorkTimeScheme; }
    TWTScheme* GetWorktimeScheme() const;
    bool GetIndividualOwningRooms() const { return FIndividualOwningRooms; }
    TRoomSet* GetOwningRooms() const { return FOwningRooms; }
    TPersonGroup* GetParent() const;
    TObjectId GetPhotoId() const { return FPhotoId; }
    TModelObject* GetBadge() const { return FBadge; }
    int32_t GetCommentCount() const { return FCommentCount; }
    TWebAccess* GetWebAccess() const { return FWebAccess; }

    virtual bool GetBadgeSupported() const { return false; }
    virtual bool GetWorktimeSupported() const { return false; }

    // Takes the parent's object again when sharing (groups pass it on to their sharing children).
    virtual void RefreshAccess();
    virtual void RefreshWorktimeScheme();
    virtual void RefreshOwningRooms();
    // True makes an own object; false (refused with "Error" at the root) frees it and shares the
    // parent's.
    virtual void SetOwnAccess(bool value);
    void SetOwnWorktimeScheme(bool value);
    void SetIndividualOwningRooms(bool value);
    virtual std::string MakeOwnAccessName() const;
    virtual std::string MakeOwnWorktimeSchemeName() const;

    // The holder is a strict ancestor of this one; every holder is a child of none.
    bool IsChildOf(const TCardHolder* holder) const;
    // False for this holder itself and for its descendants.
    bool ValidateParent(const TCardHolder* group) const;
    // This holder or one of its ancestors is in the set.
    bool IsRelatedWithSet(TOBSet* set) const;
    // The personnel trash or a holder under it.
    bool IsDismissed() const;
    // The nearest of this holder and its ancestors that owns the object; none when nobody does.
    TCardHolder* GetAccessOwner() const;
    TCardHolder* GetWorktimeSchemeOwner() const;
    TCardHolder* GetOwningRoomsObject() const;
    // The scheme of the last assignment of this holder covering the date (none without one), and the
    // interval it holds for: that assignment's, or the free gap between the neighbouring ones.
    void GetWorktimeSchemeForDate(double date, TWTScheme*& scheme, TInterval& interval) const;

    // Also renames the own access group and scheme and records the cards' issues.
    void SetName(const std::string& name) override;
    // Moves the holder (refused with "Group %s cannot include of %s" for a cycle) and derives its
    // shared objects again; to the root it takes objects of its own.
    void SetParent(TPersonGroup* group);
    // The previous photo object is destroyed.
    void SetPhotoId(TObjectId id);
    void SetBadge(TModelObject* badge);
    void SetCommentCount(int32_t count);
    void SetWebAccess(TWebAccess* webAccess);

protected:
    // What Create does after the model object is made: the place in the tree and the own or shared
    // objects. Descendants extend it, calling this first.
    virtual void DoCreateInTree(TPersonGroup* parent);
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

    // Shares the access group given (visitors choose theirs).
    void AssignAccess(TAccessGroup* group);
    // Forgets the own-access flag without freeing the group: a visitor's group is never its own.
    void DisownAccess();
    TCardHolder* ParentHolder() const;

private:
    // Makes (true) or frees (false) the own object of one kind, sharing the parent's then; answers
    // whether the flag changed.
    template <class T, class Shared, class Make>
    bool SetOwnObject(bool value, bool& flag, int32_t flagField, T*& object, int32_t objectField,
                      Shared shared, Make make);

    bool FOwnAccess = false;
    TCardSet* FCards = nullptr;
    TAccessGroup* FAccess = nullptr;
    TOBPersistent* FWorktimeScheme = nullptr; // a TWTScheme
    bool FOwnWorkTimeScheme = false;
    TRoomSet* FOwningRooms = nullptr;
    bool FIndividualOwningRooms = false;
    TOBPersistent* FParent = nullptr; // a TPersonGroup
    TObjectId FPhotoId;
    TModelObject* FBadge = nullptr;
    int32_t FCommentCount = 0;
    TWebAccess* FWebAccess = nullptr;
};

template <class T>
T* TCardHolder::Create(TModelSet* set, const std::string& name, TPersonGroup* parent) {
    static_assert(std::is_base_of_v<TCardHolder, T>);
    TOBStorage* storage = set ? set->GetStorage() : nullptr;
    return New<T>(storage, [&](T& holder) {
        auto& base = static_cast<TCardHolder&>(holder);
        base.Construct(set, name);
        base.DoCreateInTree(parent);
    });
}

class TCardHolderSet : public TModelSet {
public:
    static void InitMetadata();
    static TCardHolderSet* Create(TModelObject* owner, bool uniqueNames);

    TCardHolder* GetCardHolder(int32_t index) const { return GetItemsAs<TCardHolder>(index); }
    // Members that are not groups; recursive: with those of the member groups at any depth.
    int32_t GetEmployeeCount(bool recursive) const;
    // Adds every descendant of the member groups held when the call begins.
    void IncludeChildren();
    // The nearest group holding every member (a member group stands for itself); none when a member is
    // at the root or the set is empty.
    TCardHolder* GetLeastCommonGroup() const;

    void ObjectChanged() override;
    void TransactionFinished(bool success) override;

protected:
    void DoModify(TOBPersistent* object, TOBSetModifyAction action) override;
};

// The root collection of cardholders; none before the personnel is initialised.
extern TCardHolderSet* Personnel;

} // namespace kord
