/*
 * Stores a field's value as text and converts it on each typed read, which raises when the text
 * does not fit. The setters all meet in SetAsString, which records and announces the change.
 */
#include "core/fields/OBStringField.h"

#include "core/fields/ModelObjectWithFields.h"

namespace kord {

int32_t _OBStringField = -1;
int32_t _OBStringField_String = -1;

static TAutoInitMetadata<TOBStringField> OBStringFieldMetadata;

void TOBStringField::InitMetadata() {
    RegisterModelClass<TOBStringField, TOBField>(_OBStringField, "TOBStringField")
        .String(_OBStringField_String, &TOBStringField::FString, "FString");
}

// An unchanged text ends here, so neither the field nor its owner reports a change.
void TOBStringField::SetAsString(const std::string& text) {
    if (!SetField(_OBStringField_String, FString, text)) return;
    DoChange(nmChanged);
    if (TModelObjectWithFields* owner = GetOwnerObject()) owner->DoFieldChange();
}

// Through SetAsString, so the value is saved like any other.
void TOBStringField::SetAsDate(double date) {
    SetAsString(FieldDateToText(date));
}

void TOBStringField::SetAsInteger(int32_t value) {
    SetAsString(std::to_string(value));
}

double TOBStringField::GetAsDate() const {
    return FieldTextToDate(FString);
}

int32_t TOBStringField::GetAsInteger() const {
    return FieldTextToInteger(FString);
}

// Works across field classes through GetAsString: a name field as source gives its owner's name.
// Unlike SetAsString, it does not itself notify the owner object.
void TOBStringField::Assign(TModelObject* source) {
    if (auto* field = dynamic_cast<TOBField*>(source))
        SetField(_OBStringField_String, FString, field->GetAsString());
    TOBField::Assign(source);
}

} // namespace kord
