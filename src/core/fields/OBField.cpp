/*
 * Ties each field to its definition and converts field texts to dates and integers. DoCreate looks
 * the definition up by name; from then on the parent pointer is the link, which AfterConstruction
 * uses to refresh the name and GetFieldByParent to find an object's copy. Both field classes share
 * the text conversions, which raise on bad input.
 */
#include "core/fields/OBField.h"

#include "core/fields/ModelObjectWithFields.h"
#include "core/time/DateTime.h"
#include "rtl/Exception.h"

#include <charconv>
#include <cstdio>

namespace kord {

int32_t _OBField = -1;
int32_t _OBField_Parent = -1;
int32_t _OBFieldSet = -1;

TOBFieldSet* Fields = nullptr;
TOBField* NameField = nullptr;

static TAutoInitMetadata<TOBField> OBFieldMetadata;
static TAutoInitMetadata<TOBFieldSet> OBFieldSetMetadata;

void TOBField::InitMetadata() {
    RegisterModelClass<TOBField, TModelObject>(_OBField, "TOBField")
        .Object<TOBField>(_OBField_Parent, &TOBField::FParent, "FParent");
}

// A definition is made in Fields itself and so gets no parent; neither does a field made while
// Fields is still null.
void TOBField::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // Only a definition of the same storage: Fields belongs to the client that initialised last.
    if (set && set != Fields && Fields && Fields->GetStorage() == set->GetStorage())
        FParent = dynamic_cast<TOBField*>(Fields->GetItemByName(name));
}

void TOBField::AfterConstruction() {
    TModelObject::AfterConstruction();
    if (FParent && FParent->GetName() != GetName()) TakeName(FParent->GetName());
}

// Goes up two steps, from the field to its set and from the set to that set's owner; callers must
// expect null.
TModelObjectWithFields* TOBField::GetOwnerObject() const {
    auto* set = dynamic_cast<TModelSet*>(GetOwner());
    return set ? dynamic_cast<TModelObjectWithFields*>(set->GetOwner()) : nullptr;
}

void TOBFieldSet::InitMetadata() {
    RegisterClass<TOBFieldSet, TModelSet>(_OBFieldSet, "TOBFieldSet");
}

// The field class is registered first because its id, which starts at -1, is passed on as the item
// class.
TOBFieldSet* TOBFieldSet::Create(TModelObject* owner, bool uniqueNames) {
    TOBField::InitMetadata();
    return TModelSet::Create<TOBFieldSet>(owner, _OBField, uniqueNames);
}

TOBField* TOBFieldSet::GetFieldByParent(const TOBField* definition) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TOBField* field = GetField(i); field && field->GetParent() == definition) return field;
    return nullptr;
}

// The %n count is not part of the result 3, so it is compared with the length to refuse trailing
// text: 05.11.2024 consumes 10 of 10 characters, while 05.11.2024x consumes 10 of 11 and raises.
double FieldTextToDate(const std::string& text) {
    int day = 0, month = 0, year = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%2d.%2d.%4d%n", &day, &month, &year, &consumed) != 3 ||
        consumed != static_cast<int>(text.size()))
        throw Exception("'" + text + "' is not a valid date");
    return EncodeDate(year, month, day);
}

std::string FieldDateToText(double date) {
    return FormatDate("dd.mm.yyyy", date);
}

// The whole text must be a number that fits 32 bits: -5 passes, while 12a stops before the end and
// 2147483648 is out of range, so both raise, as do a leading plus sign or blank.
int32_t FieldTextToInteger(const std::string& text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end)
        throw Exception("'" + text + "' is not a valid integer value");
    return value;
}

} // namespace kord
