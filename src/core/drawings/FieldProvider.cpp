/*
 * Gives text fields of drawings the name and value of a data field and the set of fields they can
 * show; a value comes from the object's own field made from the definition, else from the
 * definition itself.
 */
#include "core/drawings/FieldProvider.h"

#include "core/fields/ModelObjectWithFields.h"
#include "core/fields/OBField.h"

namespace kord {

std::shared_ptr<IFieldProvider> FieldProvider;

std::string TOBFieldProvider::GetFieldName(const TOBField* field) const {
    return field ? field->GetName() : std::string();
}

std::string TOBFieldProvider::GetFieldValue(const TOBField* field, const TModelObject* object) const {
    if (!field || !object) return {};
    if (const auto* owner = dynamic_cast<const TModelObjectWithFields*>(object); owner && owner->GetFields())
        if (const TOBField* own = owner->GetFields()->GetFieldByParent(field)) return own->GetAsString();
    return field->GetAsString();
}

TOBFieldSet* TOBFieldProvider::GetFields() const {
    TOBFieldSet* set = TOBFieldSet::Create(nullptr, false);
    // Without the root set Fields the caller still gets a set, just an empty one.
    if (Fields)
        for (int32_t i = 0; i < Fields->GetCount(); ++i)
            set->Add(Fields->GetItems(i));
    return set;
}

TOBField* TOBFieldProvider::GetNameField() const {
    return NameField;
}

} // namespace kord
