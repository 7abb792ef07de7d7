/*
 * Passes reads and writes through to the name of the object that owns the field's set. Dates and
 * integers travel as text, so reading one raises unless the name happens to have that form.
 */
#include "core/fields/OBFieldObjectName.h"

#include "core/fields/ModelObjectWithFields.h"

namespace kord {

int32_t _OBFieldObjectName = -1;

static TAutoInitMetadata<TOBFieldObjectName> OBFieldObjectNameMetadata;

void TOBFieldObjectName::InitMetadata() {
    RegisterModelClass<TOBFieldObjectName, TOBField>(_OBFieldObjectName, "TOBFieldObjectName");
}

// Does nothing without an owner object, as with the definition in Fields.
void TOBFieldObjectName::SetAsString(const std::string& text) {
    if (TModelObjectWithFields* owner = GetOwnerObject()) owner->SetName(text);
}

void TOBFieldObjectName::SetAsDate(double date) {
    SetAsString(FieldDateToText(date));
}

void TOBFieldObjectName::SetAsInteger(int32_t value) {
    SetAsString(std::to_string(value));
}

std::string TOBFieldObjectName::GetAsString() const {
    const TModelObjectWithFields* owner = GetOwnerObject();
    return owner ? owner->GetName() : std::string();
}

double TOBFieldObjectName::GetAsDate() const {
    return FieldTextToDate(GetAsString());
}

int32_t TOBFieldObjectName::GetAsInteger() const {
    return FieldTextToInteger(GetAsString());
}

} // namespace kord
