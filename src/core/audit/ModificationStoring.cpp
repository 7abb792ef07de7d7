/*
 * Reads from a target object the value that a modification record keeps, as a text or a number.
 * Store picks the route by storing type: nothing, a direct field read in StoreDirect, or a
 * procedure set at run time. StoreDirect finds the field by column id in the target's own class
 * and converts it by field type. The procedure is not among the fields registered in InitMetadata,
 * unlike the column id, format and storing type.
 */
#include "core/audit/ModificationStoring.h"

#include "core/audit/ModificationFilter.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/model/ModelObject.h"
#include "core/time/DateTime.h"

#include <cstdio>

namespace kord {

int32_t _ModificationStoring = -1;
int32_t _ModificationStoring_ColumnId = -1;
int32_t _ModificationStoring_Format = -1;
int32_t _ModificationStoring_StoringType = -1;

const char* const SModificationDateTimeFormat = "dd.mm.yy HH:nn:ss";

static TAutoInitMetadata<TModificationStoring> ModificationStoringMetadata;

namespace {

// Column id 0 stands for no field, so it ends the search before any field could match it.
const TFieldDefinition* FindFieldByColumn(int32_t classId, int32_t columnId) {
    if (columnId == 0) return nullptr;
    TFieldDefinitionEnumerator fields(classId, fcfSimple | fcfComplex);
    while (fields.MoveNext())
        if (fields.GetCurrent().ColumnId == columnId) return &fields.GetCurrent();
    return nullptr;
}

// A double as the shortest text that reads back the same, up to 15 significant digits.
std::string FloatToText(double value) {
    // The longest result has 22 characters (sign, 15 digits, point, and an exponent such as
    // e-308), so 32 bytes leave room for the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

} // namespace

void TModificationStoring::InitMetadata() {
    RegisterClass<TModificationStoring, TOBPersistent>(_ModificationStoring, "TModificationStoring")
        .Integer(_ModificationStoring_ColumnId, &TModificationStoring::FColumnId, "FColumnId")
        .String(_ModificationStoring_Format, &TModificationStoring::FFormat, "FFormat")
        .Integer(_ModificationStoring_StoringType, &TModificationStoring::FStoringType, "FStoringType");
}

TModificationStoring* TModificationStoring::Create(int32_t fieldId, TStoringType storingType) {
    return New<TModificationStoring>(nullptr, [&](TModificationStoring& storing) {
        storing.FColumnId = kord::GetColumnId(fieldId);
        storing.FStoringType = storingType;
        // Field id -1 has no definition to look up; the format then stays as it was, as it does
        // for fields that are not date-times.
        const TFieldDefinition* field = fieldId == -1 ? nullptr : GetFieldDefPtr(fieldId);
        if (field && field->FieldTypeEx == fteDateTime) storing.FFormat = SModificationDateTimeFormat;
    });
}

void TModificationStoring::Store(TOBPersistent* target, std::string& text, int32_t& ordinal) const {
    switch (FStoringType) {
    case stDirect:
        StoreDirect(target, text, ordinal);
        break;
    case stCustom:
        if (FStoringProcedure) FStoringProcedure(*this, target, text, ordinal);
        break;
    case stNone:
        break;
    }
}

void TModificationStoring::StoreDirect(TOBPersistent* target, std::string& text, int32_t& ordinal) const {
    if (!target) return;
    // The lookup uses the target's actual class, so one rule can serve several classes. A class
    // without the column leaves both outputs untouched.
    const TFieldDefinition* field = FindFieldByColumn(target->GetClassId(), FColumnId);
    if (!field || field->ContainerType != ctSingle) return;
    const TFieldValue value = GetFieldValue(*target, field->FieldId);
    // Each std::get must name the alternative held for that field type; a mismatch throws
    // std::bad_variant_access.
    switch (field->FieldTypeEx) {
    case fteChar:
        text = std::string(1, static_cast<char>(std::get<int64_t>(value)));
        break;
    case fteBool:
    case fteByte:
    case fteWord:
    case fteInteger:
    case fteCardinal:
        ordinal = TModificationSingleFilter::GetOrdinalValue(target, FColumnId);
        break;
    case fteDouble:
        text = FloatToText(std::get<double>(value));
        break;
    case fteDateTime:
        text = FormatDateTime(FFormat, std::get<double>(value));
        break;
    case fteObjectId:
        text = ObjectIdToStr(std::get<TObjectId>(value));
        break;
    case fteObject:
        // The cast gives null for an empty reference and for an object that is not a model object,
        // and the text is then left alone.
        if (const auto* object = dynamic_cast<const TModelObject*>(std::get<TOBPersistent*>(value)))
            text = object->GetName();
        break;
    case fteString:
    case fteText:
        text = std::get<std::string>(value);
        break;
    case fteUnknown:
        break;
    }
}

} // namespace kord
