/*
 * Holds a group's two sets, members and definitions, and passes their changes on to the member
 * objects. Handlers bound after construction turn a member added or removed into a SetFieldGroup
 * call on that object, and a removed definition into the destruction of each member's copy. The
 * root initialisation supplies the collections Fields and FieldGroups and the name field that new
 * objects and fields look up.
 */
#include "core/fields/OBFieldGroup.h"

#include "core/fields/ModelObjectWithFields.h"
#include "core/fields/OBFieldObjectName.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"

namespace kord {

int32_t _OBFieldGroup = -1;
int32_t _OBFieldGroup_Objects = -1;
int32_t _OBFieldGroup_Fields = -1;
int32_t _OBFieldGroupSet = -1;

TOBFieldGroupSet* FieldGroups = nullptr;

static TAutoInitMetadata<TOBFieldGroup> OBFieldGroupMetadata;
static TAutoInitMetadata<TOBFieldGroupSet> OBFieldGroupSetMetadata;
// The second function only forgets the three pointers; it destroys nothing.
static TRootInitialization FieldCollectionsInitialization(InitializeFieldCollections, [] {
    FieldGroups = nullptr;
    Fields = nullptr;
    NameField = nullptr;
});

void TOBFieldGroup::InitMetadata() {
    RegisterModelClass<TOBFieldGroup, TModelObject>(_OBFieldGroup, "TOBFieldGroup")
        .Object<TModelSet>(_OBFieldGroup_Objects, &TOBFieldGroup::FObjects, "FObjects")
        .Object<TOBFieldSet>(_OBFieldGroup_Fields, &TOBFieldGroup::FFields, "FFields");
}

void TOBFieldGroup::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FFields = TOBFieldSet::Create(this, true);
    // Registers the member class before its id is used as the item class below. Unlike the
    // definitions, members may share a name.
    TModelObjectWithFields::InitMetadata();
    FObjects = TModelSet::Create<TModelSet>(this, _ModelObjectWithFields, false);
}

void TOBFieldGroup::AfterConstruction() {
    TModelObject::AfterConstruction();
    BindHandlers();
}

// The handlers capture this and are not among the registered fields, so they have to be bound
// again for each group object, loaded ones included.
void TOBFieldGroup::BindHandlers() {
    if (FObjects)
        FObjects->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
            ObjectsModified(object, action);
        });
    if (FFields)
        FFields->SetOnModify([this](TOBSet&, TOBPersistent* field, TOBSetModifyAction action) {
            FieldsModified(field, action);
        });
}

// When SetFieldGroup itself changed the set, this call finds nothing to do. When the set was
// changed directly, it brings the object's group pointer and fields into line. In a move from
// group A to B, the object already points to B when A's handler runs, so its fields are not
// cleared.
void TOBFieldGroup::ObjectsModified(TOBPersistent* object, TOBSetModifyAction action) {
    auto* member = dynamic_cast<TModelObjectWithFields*>(object);
    if (!member) return;
    if (action == maAdd)
        member->SetFieldGroup(this);
    else if (member->GetFieldGroup() == this) // not when it left for another group
        member->SetFieldGroup(nullptr);
}

// A removed definition takes the members' copies and their values with it. An added one is only
// announced: present members get no field here, since copies are created when an object joins.
void TOBFieldGroup::FieldsModified(TOBPersistent* field, TOBSetModifyAction action) {
    if (action == maDelete && FObjects) {
        auto* definition = dynamic_cast<TOBField*>(field);
        for (int32_t i = 0; i < FObjects->GetCount(); ++i) {
            auto* member = FObjects->GetItemsAs<TModelObjectWithFields>(i);
            if (!member || !member->GetFields()) continue;
            if (TOBField* own = member->GetFields()->GetFieldByParent(definition)) own->Destroy();
        }
    }
    DoChange(nmChanged);
}

void TOBFieldGroup::DoDestroy() {
    TModelObject::DoDestroy();
    // The state test keeps a set that is already being destroyed from being destroyed a second
    // time.
    if (FObjects && FObjects->GetState() != osDestruction) {
        FObjects->Clear();
        FObjects->Destroy();
    }
    if (FFields && FFields->GetState() != osDestruction) {
        FFields->Clear();
        FFields->Destroy();
    }
}

void TOBFieldGroupSet::InitMetadata() {
    RegisterClass<TOBFieldGroupSet, TModelSet>(_OBFieldGroupSet, "TOBFieldGroupSet");
}

TOBFieldGroupSet* TOBFieldGroupSet::Create(TModelObject* owner, bool uniqueNames) {
    TOBFieldGroup::InitMetadata();
    return TModelSet::Create<TOBFieldGroupSet>(owner, _OBFieldGroup, uniqueNames);
}

void InitializeFieldCollections() {
    FieldGroups = ProvideRootCollection<TOBFieldGroupSet>(
        _OBFieldGroup, [] { return TOBFieldGroupSet::Create(nullptr, true); });
    Fields = ProvideRootCollection<TOBFieldSet>(_OBField, [] { return TOBFieldSet::Create(nullptr, true); });
    // Reset first, because the loop runs only while this is null and an old pointer would stop the
    // search.
    NameField = nullptr;
    // Searches by class, not by name, so a renamed name field is still found and no second one is
    // created.
    for (int32_t i = 0; i < Fields->GetCount() && !NameField; ++i)
        NameField = Fields->GetItemsAs<TOBFieldObjectName>(i);
    if (!NameField) NameField = TModelObject::Create<TOBFieldObjectName>(Fields, ModelString(sName));
}

} // namespace kord
