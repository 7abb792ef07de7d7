#pragma once
// A group of the event-message catalogue (the operator's trees show messages by group). The messages
// stay in Messages; the group's children set only holds them, and a message's parent follows it.
#include "core/events/EventMessage.h"

namespace kord {

extern int32_t _EventMessageGroup;
extern int32_t _EventMessageGroup_Children;
extern int32_t _EventMessageGroupSet;

class TEventMessageGroup : public TModelObject {
public:
    static void InitMetadata();

    TEventMessageSet* GetChildren() const { return FChildren; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void ChildrenModified(TOBPersistent* object, TOBSetModifyAction action);

    TEventMessageSet* FChildren = nullptr;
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
