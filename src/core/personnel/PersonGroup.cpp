/*
 * Keeps a group's child set and its children's parent links in step, and passes refreshes down the
 * tree. An add is first checked by the handler set in AfterConstruction; ChildrenModified then
 * sets or clears the holder's parent. Destroying a group destroys what it holds.
 */
#include "core/personnel/PersonGroup.h"

#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

namespace kord {

int32_t _PersonGroup = -1;
int32_t _PersonGroup_Children = -1;
int32_t _PersonnelTrash = -1;

TPersonnelTrash* PersonnelTrash = nullptr;

void TPersonGroup::InitMetadata() {
    RegisterModelClass<TPersonGroup, TCardHolder>(_PersonGroup, "TPersonGroup")
        .Object<TCardHolderSet>(_PersonGroup_Children, &TPersonGroup::FChildren, "FChildren");
}

void TPersonnelTrash::InitMetadata() {
    RegisterModelClass<TPersonnelTrash, TPersonGroup>(_PersonnelTrash, "TPersonnelTrash");
}

void TPersonGroup::AfterConstruction() {
    TModelGroup::AfterConstruction();
    if (!FChildren) return;
    // Throwing is how the add is refused; the handler's bool argument stays unused. Other actions
    // pass unchecked.
    FChildren->SetOnModifying([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action, bool&) {
        auto* holder = dynamic_cast<TCardHolder*>(object);
        if (action == maAdd && holder && !holder->ValidateParent(this))
            throw Exception(StrFormat(SGroupCannotInclude, {GetName(), holder->GetName()}));
    });
}

void TPersonGroup::ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) {
    auto* holder = dynamic_cast<TCardHolder*>(object);
    if (!holder) return;
    // The parent is cleared only while it is still this group. A holder whose parent is already
    // group B keeps B when group A drops it.
    if (action == maAdd)
        holder->SetParent(this);
    else if (holder->GetParent() == this)
        holder->SetParent(nullptr);
}

void TPersonGroup::DoDestroy() {
    if (FChildren) {
        // A destroyed child may take itself or others out of the set, hence the walk from the end
        // and the second check of the index. Children already in destruction are skipped, so none
        // is destroyed twice.
        for (int32_t i = FChildren->GetCount() - 1; i >= 0; --i)
            if (i < FChildren->GetCount())
                if (TCardHolder* child = FChildren->GetCardHolder(i);
                    child && child->GetState() != osDestruction)
                    child->Destroy();
        if (FChildren->GetState() != osDestruction) FChildren->Destroy();
    }
    // Not the group's own: its children are gone, not just out of the set.
    TCardHolder::DoDestroy();
}

// A child group runs this same override, so the refresh goes down level by level and stops at a
// holder with access of its own.
void TPersonGroup::RefreshAccess() {
    TCardHolder::RefreshAccess();
    for (int32_t i = 0; FChildren && i < FChildren->GetCount(); ++i)
        if (TCardHolder* child = FChildren->GetCardHolder(i); child && !child->GetOwnAccess())
            child->RefreshAccess();
}

void TPersonGroup::RefreshWorktimeScheme() {
    TCardHolder::RefreshWorktimeScheme();
    for (int32_t i = 0; FChildren && i < FChildren->GetCount(); ++i)
        if (TCardHolder* child = FChildren->GetCardHolder(i); child && !child->GetOwnWorktimeScheme())
            child->RefreshWorktimeScheme();
}

void TPersonGroup::RefreshOwningRooms() {
    TCardHolder::RefreshOwningRooms();
    for (int32_t i = 0; FChildren && i < FChildren->GetCount(); ++i)
        if (TCardHolder* child = FChildren->GetCardHolder(i); child && !child->GetIndividualOwningRooms())
            child->RefreshOwningRooms();
}

} // namespace kord
