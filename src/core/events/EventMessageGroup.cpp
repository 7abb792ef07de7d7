/*
 * Keeps a message's parent pointer in step with the children sets of the groups: adding a message
 * to one group's set takes it out of its former group, and removing it clears the parent.
 */
#include "core/events/EventMessageGroup.h"

namespace kord {

int32_t _EventMessageGroup = -1;
int32_t _EventMessageGroup_Children = -1;
int32_t _EventMessageGroupSet = -1;

TEventMessageGroupSet* MessageGroups = nullptr;

static TAutoInitMetadata<TEventMessageGroup> EventMessageGroupMetadata;
static TAutoInitMetadata<TEventMessageGroupSet> EventMessageGroupSetMetadata;

void TEventMessageGroup::InitMetadata() {
    RegisterModelClass<TEventMessageGroup, TModelObject>(_EventMessageGroup, "TEventMessageGroup")
        .Object<TEventMessageSet>(_EventMessageGroup_Children, &TEventMessageGroup::FChildren, "FChildren");
}

void TEventMessageGroup::ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) {
    auto* message = dynamic_cast<TEventMessage*>(object);
    if (!message) return;
    if (action == maAdd) {
        if (message->GetParent() != this) {
            // A message is in one group at a time.
            if (TEventMessageGroup* old = message->GetParent(); old && old->GetChildren())
                old->GetChildren()->Delete(message);
            // Assigned after the deletion from the old group, so a parent cleared by that removal
            // cannot overwrite the new one.
            message->AssignParent(this);
        }
    } else if (message->GetParent() == this) {
        // Cleared only while this group is still the parent; a message already claimed by another
        // group keeps its new parent.
        message->AssignParent(nullptr);
    }
}

void TEventMessageGroupSet::InitMetadata() {
    RegisterClass<TEventMessageGroupSet, TModelSet>(_EventMessageGroupSet, "TEventMessageGroupSet");
}

TEventMessageGroupSet* TEventMessageGroupSet::Create(TModelObject* owner, bool uniqueNames) {
    // The group class is registered first because its id, -1 until then, is passed below as the
    // item class of the set.
    TEventMessageGroup::InitMetadata();
    return TModelSet::Create<TEventMessageGroupSet>(owner, _EventMessageGroup, uniqueNames);
}

} // namespace kord
