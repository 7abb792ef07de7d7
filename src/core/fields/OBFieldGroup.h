#pragma once
// A field group: the definitions that its member objects carry as fields of their own. Members follow
// the group: joining adds the group's fields, leaving or a definition leaving the group removes them.
#include "core/fields/OBField.h"

namespace kord {

extern int32_t _OBFieldGroup;
extern int32_t _OBFieldGroup_Objects;
extern int32_t _OBFieldGroup_Fields;
extern int32_t _OBFieldGroupSet;

class TOBFieldGroup : public TModelObject {
public:
    static void InitMetadata();

    // The members (objects with fields); the set does not own them.
    TModelSet* GetObjects() const { return FObjects; }
    // The definitions of Fields the group uses; the set does not own them.
    TOBFieldSet* GetFields() const { return FFields; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    // New or loaded: the group follows changes of both sets.
    void AfterConstruction() override;
    // Members leave the group first.
    void DoDestroy() override;

private:
    void BindHandlers();
    void ObjectsModified(TOBPersistent* object, TOBSetModifyAction action);
    void FieldsModified(TOBPersistent* field, TOBSetModifyAction action);

    TModelSet* FObjects = nullptr;
    TOBFieldSet* FFields = nullptr;
};

class TOBFieldGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TOBFieldGroupSet* Create(TModelObject* owner, bool uniqueNames);

    TOBFieldGroup* GetFieldGroup(int32_t index) const { return GetItemsAs<TOBFieldGroup>(index); }
};

extern TOBFieldGroupSet* FieldGroups;
// Finds or creates FieldGroups and Fields and the name field "Name". Registered with the root at load
// time.
void InitializeFieldCollections();

} // namespace kord
