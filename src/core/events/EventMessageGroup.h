#pragma once
// A group of the event-message catalogue (the operator's trees show messages by group). The messages
// stay in Messages; the group's children set only holds them, and a message's parent follows it.
#include "core/events/EventMessage.h"
#include "core/model/ModelGroup.h"

namespace kord {

extern int32_t _EventMessageGroup;
extern int32_t _EventMessageGroup_Children;
extern int32_t _EventMessageGroupSet;

class TEventMessageGroup : public TModelGroup<TModelObject, TEventMessageSet> {
public:
    static void InitMetadata();

protected:
    // A message is in one group at a time; one that leaves stays in the catalogue, outside any group.
    void ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) override;
};

class TEventMessageGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TEventMessageGroupSet* Create(TModelObject* owner, bool uniqueNames);

    TEventMessageGroup* GetEventMessageGroup(int32_t index) const {
        return GetItemsAs<TEventMessageGroup>(index);
    }
};

extern TEventMessageGroupSet* MessageGroups;

} // namespace kord
