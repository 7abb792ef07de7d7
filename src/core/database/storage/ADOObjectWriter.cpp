#include "core/database/storage/ADOObjectWriter.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/ClassEnumerators.h"

#include <algorithm>
#include <variant>

namespace kord {

namespace {

const char* const SComplexFieldMustBeArray = "Complex field must be array";
const char* const SUnexpectedComplexField = "Unexpected complex field";

} // namespace

TADOObjectWriter::TADOObjectWriter(TMetadata& metadata) : TADOStorageHelper(metadata) {}

void TADOObjectWriter::UpdateObject(const TOBModification& modification, bool recordChange) {
    const TObjectId id = modification.GetObjectId();
    const int32_t classId = modification.GetClassId();
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def) throw TOBException(ecInvalidObjectSpecified);
    const TModificationKind kind = modification.GetKind();
    // A class kept in the database parts has one flat table with the columns of its whole chain.
    TTableAssignments tables;
    auto assign = [&](const TFieldDefinition& field, const TFieldValue* value) {
        tables[def->InDatabaseParts ? classId : field.OwnerClassId].push_back({&field, value});
    };
    if (kind == mkDestruction) {
        // The committed record holds no values: every field of the chain is cleared.
        TFieldDefinitionEnumerator fields(classId, fcfSimple | fcfComplex);
        while (fields.MoveNext()) {
            const TFieldDefinition& field = fields.GetCurrent();
            if (IsComplexField(field))
                UpdateComplexField(field, nullptr, id, kind);
            else
                assign(field, nullptr);
        }
    } else {
        if (kind == mkChanging && recordChange) InsertModificationRow(id, def->TypeId, mkChanging);
        for (const TModificationRecord& record : modification.Records()) {
            const TFieldDefinition* field = GetFieldDefPtr(record.FieldId);
            if (!field || !ClassInheritsFrom(classId, field->OwnerClassId))
                throw TOBException(ecInvalidFieldSpecified);
            if (IsComplexField(*field))
                UpdateComplexField(*field, record.Value.get(), id, kind);
            else
                assign(*field, record.Value.get());
        }
    }
    for (auto& [tableClassId, assignments] : tables)
        UpdateTable(tableClassId, assignments, id);
}

void TADOObjectWriter::UpdateTable(int32_t classId, std::vector<TAssignment>& assignments, TObjectId id) {
    // The same fields give the same text, so one prepared command serves every object.
    std::sort(assignments.begin(), assignments.end(),
              [](const TAssignment& a, const TAssignment& b) { return a.Field->FieldId < b.Field->FieldId; });
    std::string columns;
    TSqlParams params;
    params.reserve(assignments.size() + 1);
    for (const TAssignment& assignment : assignments) {
        if (!columns.empty()) columns += ", ";
        columns += QuoteIdentifier(TMetadata::GetColumnNameForField(assignment.Field->FieldId)) + " = ";
        if (!assignment.Value) {
            columns += "NULL";
            continue;
        }
        params.emplace_back(FieldValueToSql(*assignment.Field, *assignment.Value));
        columns += "$" + std::to_string(params.size());
    }
    params.emplace_back(id.Value);
    const std::string text = TMetadata::UpdateTable(GetMetadata().GetTableNameForClass(classId), columns,
                                                    "\"ObjectId\" = $" + std::to_string(params.size()));
    ExecuteDeferred(text, std::move(params));
}

void TADOObjectWriter::UpdateComplexField(const TFieldDefinition& field, const TFieldValue* value,
                                          TObjectId owner, TModificationKind kind) {
    if (field.ContainerType != ctArray) throw Exception(SComplexFieldMustBeArray);
    if (field.FieldType != ftObjectId && field.FieldType != ftObject)
        throw Exception(SUnexpectedComplexField);
    static const TObjectIdDynArray none;
    const TObjectIdDynArray* items = &none;
    if (value && !std::holds_alternative<std::monostate>(*value)) {
        items = std::get_if<TObjectIdDynArray>(value);
        if (!items) RaiseInvalidFieldValue("object id array");
    }
    const std::string table = GetMetadata().GetTableNameForComplexField(field.FieldId);
    if (kind == mkDestruction) {
        ExecuteDeferred("DELETE FROM " + table + " WHERE \"Owner\" = $1", {owner.Value});
        return;
    }
    // A new object has no items yet; a changed one keeps the head its stored items share with the new.
    size_t keep = 0;
    if (kind == mkChanging) {
        const TObjectIdDynArray stored = ReadFieldItems(table, owner);
        while (keep < stored.size() && keep < items->size() && stored[keep] == (*items)[keep])
            ++keep;
        if (keep < stored.size())
            ExecuteDeferred("DELETE FROM " + table + " WHERE \"Owner\" = $1 AND \"Index\" >= $2",
                            {owner.Value, static_cast<int64_t>(keep)});
    }
    for (size_t first = keep; first < items->size(); first += MaxItemsPerStatement)
        InsertFieldItems(table, first, items->data() + first,
                         std::min(MaxItemsPerStatement, items->size() - first), owner);
}

TObjectIdDynArray TADOObjectWriter::ReadFieldItems(const std::string& table, TObjectId owner) {
    TObjectIdDynArray items;
    auto reader =
        Query("SELECT \"Item\" FROM " + table + " WHERE \"Owner\" = $1 ORDER BY \"Index\"", {owner.Value});
    while (reader->Next())
        items.push_back(TObjectId(reader->GetInt64(0)));
    return items;
}

void TADOObjectWriter::InsertFieldItems(const std::string& table, size_t firstIndex, const TObjectId* items,
                                        size_t count, TObjectId owner) {
    std::string& text = FInsertTexts[{table, count}];
    if (text.empty()) {
        text = "INSERT INTO " + table + " (\"Owner\", \"Index\", \"Item\") VALUES ";
        for (size_t row = 0; row < count; ++row) {
            const std::string first = std::to_string(row * 3 + 1);
            text += (row ? ", ($" : "($") + first + ", $" + std::to_string(row * 3 + 2) + ", $" +
                    std::to_string(row * 3 + 3) + ")";
        }
    }
    TSqlParams params;
    params.reserve(count * 3);
    for (size_t row = 0; row < count; ++row) {
        params.emplace_back(owner.Value);
        params.emplace_back(static_cast<int64_t>(firstIndex + row));
        params.emplace_back(items[row].IsEmpty() ? TSqlValue() : TSqlValue(items[row].Value));
    }
    ExecuteDeferred(text, std::move(params));
}

} // namespace kord
