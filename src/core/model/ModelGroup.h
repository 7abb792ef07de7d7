#pragma once
// What the model's group classes share: a set of children made with the group, a handler for the
// changes of that set installed on every new or loaded group, and the children let go before the group
// itself goes. TBase is the kind the group belongs to (a door group is a door); TChildSet has
// Create(owner, uniqueNames) and does not own the children.
#include "core/model/ModelObject.h"

#include <string>

namespace kord {

template <typename TBase, typename TChildSet>
class TModelGroup : public TBase {
public:
    TChildSet* GetChildren() const { return FChildren; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override {
        TBase::DoCreate(set, name);
        FChildren = TChildSet::Create(this, false);
    }
    // New or loaded: the group follows its children set.
    void AfterConstruction() override {
        TBase::AfterConstruction();
        if (FChildren)
            FChildren->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
                ChildrenModified(object, action);
            });
    }
    // The children leave first, while the group is whole.
    void DoDestroy() override {
        if (FChildren && FChildren->GetState() != osDestruction) {
            FChildren->Clear();
            FChildren->Destroy();
        }
        TBase::DoDestroy();
    }

    // A child joined (maAdd) or left the children set.
    virtual void ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) = 0;

    TChildSet* FChildren = nullptr;
};

} // namespace kord
