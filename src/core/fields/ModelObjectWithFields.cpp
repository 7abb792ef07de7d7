/*
 * Keeps an object's own fields in step with its field group. Joining or leaving goes through
 * SetFieldGroup, called directly or by the handler of the group's member set, and ends in
 * MatchFieldsOfGroup, which deletes and creates fields. A field is matched to its definition by
 * parent pointer, not by name.
 */
#include "core/fields/ModelObjectWithFields.h"

#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBFieldObjectName.h"

namespace kord {

int32_t _ModelObjectWithFields = -1;
int32_t _ModelObjectWithFields_Fields = -1;
int32_t _ModelObjectWithFields_FieldGroup = -1;

static TAutoInitMetadata<TModelObjectWithFields> ModelObjectWithFieldsMetadata;

void TModelObjectWithFields::InitMetadata() {
    RegisterModelClass<TModelObjectWithFields, TModelObject>(_ModelObjectWithFields, "TModelObjectWithFields")
        .Object<TOBFieldSet>(_ModelObjectWithFields_Fields, &TModelObjectWithFields::FFields, "FFields")
        .Object<TOBFieldGroup>(_ModelObjectWithFields_FieldGroup, &TModelObjectWithFields::FFieldGroup,
                               "FFieldGroup");
}

void TModelObjectWithFields::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FFields = TOBFieldSet::Create(this, true);
    if (NameField && NameField->GetStorage() == GetStorage())
        TModelObject::Create<TOBFieldObjectName>(FFields, NameField->GetName());
}

void TModelObjectWithFields::AfterConstruction() {
    TModelObject::AfterConstruction();
    if (!FFields) return;
    // Fields are found through their objects; a deleted definition need not search every object's set.
    TOBSet::UnregisterSet(FFields);
    // A definition renamed from Phone to Mobile passes its new name on to the object's copy here.
    for (int32_t i = 0; i < FFields->GetCount(); ++i) {
        TOBField* field = FFields->GetField(i);
        if (field && field->GetParent() && field->GetParent()->GetName() != field->GetName())
            field->TakeName(field->GetParent()->GetName());
    }
}

void TModelObjectWithFields::SetFieldGroup(TOBFieldGroup* group) {
    if (group == FFieldGroup) return;
    TNotificationLock lock(*this);
    TOBFieldGroup* old = FFieldGroup;
    // Must precede the two set changes below, because the groups' handlers read it: the old group
    // finds that the object no longer points to it and leaves it alone, and the new group's call
    // back into SetFieldGroup ends at the equality test.
    SetField(_ModelObjectWithFields_FieldGroup, FFieldGroup, group);
    if (old && old->GetObjects()) old->GetObjects()->Delete(this);
    if (group && group->GetObjects()) group->GetObjects()->Add(this);
    MatchFieldsOfGroup(group);
    DoChange(nmChanged);
}

// With own fields Name, A and B and definitions B and C, the first loop deletes A, the second
// creates C, and B keeps its value.
void TModelObjectWithFields::MatchFieldsOfGroup(TOBFieldGroup* group) {
    if (!FFields) return;
    if (!group) {
        FFields->Clear();
        return;
    }
    TOBFieldSet* definitions = group->GetFields();
    // Runs backwards so that a deletion does not move the fields still to be visited.
    for (int32_t i = FFields->GetCount() - 1; i >= 0; --i) {
        TOBField* field = FFields->GetField(i);
        if (dynamic_cast<TOBFieldObjectName*>(field)) continue;
        if (field && field->GetParent() && definitions && definitions->IsContain(field->GetParent()))
            continue;
        FFields->Delete(i);
    }
    if (!definitions) return;
    for (int32_t i = 0; i < definitions->GetCount(); ++i) {
        TOBField* definition = definitions->GetField(i);
        if (!definition || FFields->GetFieldByParent(definition)) continue;
        // The definition's name is needed here: DoCreate finds the parent by it, and a field
        // without that parent would be deleted at the next match.
        auto* field = dynamic_cast<TOBField*>(
            TModelObject::CreateOfClass(definition->GetClassId(), FFields, definition->GetName()));
        // The name field shows the object's name; the definition has no value to give it.
        if (field && !dynamic_cast<TOBFieldObjectName*>(field)) field->SetAsString(definition->GetAsString());
    }
}

void TModelObjectWithFields::DoFieldChange() {
    DoChange(nmChanged);
}

void TModelObjectWithFields::DoDestroy() {
    // Comes before the base destruction, so that the group's member set drops the object while it
    // is still intact; without a group it returns at once.
    SetFieldGroup(nullptr);
    TModelObject::DoDestroy();
    if (FFields && FFields->GetState() != osDestruction) FFields->Destroy();
}

} // namespace kord
