/*
 * Turns modifications into SQL along two paths: one object at a time as UPDATEs of rows that
 * already exist, or a batch of new objects as multi-row INSERTs. Both split an object's plain
 * fields by the table that holds them and send id arrays to side tables of owner, index and item.
 * The batch path first works out an order of tables in which rows can refer to each other, and
 * leaves references that fit no order to UPDATEs after the rows. The one-object path compares a
 * changed array with its stored rows and rewrites it from the first difference on. The texts of
 * the UPDATEs and of the item INSERTs are kept as members between calls.
 */
#include "core/database/storage/ADOObjectWriter.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/ClassEnumerators.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <variant>

namespace kord {

namespace {

const char* const SComplexFieldMustBeArray = "Complex field must be array";
const char* const SUnexpectedComplexField = "Unexpected complex field";

} // namespace

TADOObjectWriter::TADOObjectWriter(TMetadata& metadata) : TADOStorageHelper(metadata) {}

// Expects the object's rows to exist already. Plain fields are first gathered by table, so each
// table gets one UPDATE however many of its fields change, while array fields go to their side
// tables at once.
void TADOObjectWriter::UpdateObject(const TOBModification& modification, bool recordChange) {
    const TObjectId id = modification.GetObjectId();
    const int32_t classId = modification.GetClassId();
    const TClassDefinition* def = GetClassDefPtr(classId);
    if (!def) throw TOBException(ecInvalidObjectSpecified);
    const TModificationKind kind = modification.GetKind();
    // A class kept in the database parts has one flat table with the columns of its whole chain.
    TTableAssignments tables;
    // A null value pointer stands for a column that becomes NULL; a destruction passes it for each
    // plain field.
    auto assign = [&](const TFieldDefinition& field, const TFieldValue* value) {
        tables[def->InDatabaseParts ? classId : field.OwnerClassId].push_back({&field, value});
    };
    if (kind == mkDestruction) {
        // The committed record holds no values: every field of the chain is cleared.
        TFieldDefinitionEnumerator fields(classId, fcfSimple | fcfComplex);
        while (fields.MoveNext()) {
            const TFieldDefinition& field = fields.GetCurrent();
            if (IsComplexField(field))
                UpdateComplexField(field, nullptr, id, modification);
            else
                assign(field, nullptr);
        }
    } else {
        // Only a change is recorded here. With recordChange false the caller has to see to the
        // change row itself, for which RecordChanges writes many at once.
        if (kind == mkChanging && recordChange) InsertModificationRow(id, def->TypeId, mkChanging);
        for (const TModificationRecord& record : modification.Records()) {
            const TFieldDefinition* field = GetFieldDefPtr(record.FieldId);
            if (!field || !ClassInheritsFrom(classId, field->OwnerClassId))
                throw TOBException(ecInvalidFieldSpecified);
            if (IsComplexField(*field))
                UpdateComplexField(*field, &record, id, modification);
            else
                assign(*field, record.Value.get());
        }
    }
    for (auto& [tableClassId, assignments] : tables)
        UpdateTable(tableClassId, assignments, id);
}

namespace {

// The rows of one class table that have the same columns.
struct TRowGroup {
    // Starts with ObjectId, then the fields in ascending id order, the same order in which each
    // row's values are appended.
    std::string Columns;
    size_t ColumnCount = 0;
    // Row after row, ColumnCount values each. A field without a value is still appended as NULL,
    // or all later values would shift to wrong columns.
    TSqlParams Values;
};

bool IsSingleReference(const TFieldDefinition& field) {
    return field.ContainerType == ctSingle && (field.FieldType == ftObject || field.FieldType == ftObjectId);
}

} // namespace

// Keeps the ids sorted and without duplicates, as Contains needs for its range test and binary
// search.
TADOObjectWriter::TNewIds::TNewIds(const std::vector<const TOBModification*>& constructions) {
    FIds.reserve(constructions.size());
    for (const TOBModification* m : constructions)
        FIds.push_back(m->GetObjectId().Value);
    std::sort(FIds.begin(), FIds.end());
    FIds.erase(std::unique(FIds.begin(), FIds.end()), FIds.end());
    // With distinct sorted ids, the span tells whether there are holes: 7, 8, 9 span 2, which is 3
    // - 1, so they are consecutive; 7, 8, 10 span 3 and are not.
    FConsecutive = !FIds.empty() && static_cast<uint64_t>(FIds.back() - FIds.front()) == FIds.size() - 1;
}

// When the ids are consecutive the range test alone decides, which is the cheap case for a block
// of ids drawn together. The empty test must come first, as front and back need an element.
bool TADOObjectWriter::TNewIds::Contains(int64_t id) const {
    if (FIds.empty() || id < FIds.front() || id > FIds.back()) return false;
    return FConsecutive || std::binary_search(FIds.begin(), FIds.end(), id);
}

// Runs in two phases. The loop over the objects only sorts values into row groups, late
// references, side rows and change rows; the statements follow after it, in the order the foreign
// keys need. An object of an unknown class, or one that is not a construction, therefore throws
// before any row is sent.
void TADOObjectWriter::InsertObjects(const std::vector<const TOBModification*>& constructions) {
    if (constructions.empty()) return;
    const TNewIds newIds(constructions);
    // Used only to size the row buffers before they are filled.
    std::unordered_map<int32_t, size_t> objectsOfClass;
    for (const TOBModification* m : constructions)
        ++objectsOfClass[m->GetClassId()];
    TSqlParams rootRows, changeRows;
    rootRows.reserve(constructions.size() * 2);
    changeRows.reserve(constructions.size() * 3);
    // By table class, then by the table's fields present (the same for every object of a class the
    // commit wrote whole).
    std::map<int32_t, std::map<std::vector<int32_t>, TRowGroup>> tables;
    // The group each table's last row went to: the next object of the class mostly has the same fields.
    // A save writes to a few dozen tables: looked up along a short array.
    struct TLastGroup {
        int32_t TableClassId;
        std::vector<int32_t> Signature;
        TRowGroup* Group;
    };
    std::vector<TLastGroup> lastGroups;
    std::map<std::string, TSqlParams> sideRows;
    // The side table's rows by field, found by name once per field.
    std::vector<std::pair<int32_t, TSqlParams*>> sideRowsOfField;
    // References that cannot go in with the row, because the row they point to may not be there
    // yet. The field is left out of the INSERT and set by an UPDATE once all class rows are
    // written.
    struct TLateReferences {
        int32_t TableClassId;
        TObjectId Id;
        std::vector<TAssignment> Assignments;
    };
    std::vector<TLateReferences> late;
    // The tables of the object's chain with their fields; kept from object to object with their room.
    std::vector<std::pair<int32_t, std::vector<TAssignment>>> assignments;
    // Only the first tableCount entries of assignments belong to the current object; those behind
    // it are leftovers whose vectors are reused.
    size_t tableCount = 0;
    // Finds the table's field list or starts an empty one. Adding a table can move the outer
    // vector, so the returned reference must be used before the next call, as every caller here
    // does.
    const auto fieldsOf = [&](int32_t tableClassId) -> std::vector<TAssignment>& {
        for (size_t k = 0; k < tableCount; ++k)
            if (assignments[k].first == tableClassId) return assignments[k].second;
        if (tableCount == assignments.size()) assignments.emplace_back();
        assignments[tableCount].first = tableClassId;
        assignments[tableCount].second.clear();
        return assignments[tableCount++].second;
    };
    // Needed before the first row is built, since order.Before decides which references may stay
    // in their rows.
    const TTableOrder order = OrderTables(constructions, newIds);
    std::vector<int32_t> signature;
    for (const TOBModification* m : constructions) {
        const TObjectId id = m->GetObjectId();
        const int32_t classId = m->GetClassId();
        const TClassDefinition* def = GetClassDefPtr(classId);
        if (!def || m->GetKind() != mkConstruction) throw TOBException(ecInvalidObjectSpecified);
        if (!def->InDatabaseParts) {
            rootRows.emplace_back(id.Value);
            rootRows.emplace_back(def->TypeId.Get());
        }
        changeRows.emplace_back(id.Value);
        changeRows.emplace_back(def->TypeId.Get());
        changeRows.emplace_back(static_cast<int64_t>(mkConstruction));
        // Every table of the chain gets a row, also one without fields.
        tableCount = 0;
        if (def->InDatabaseParts)
            fieldsOf(classId);
        else
            for (int32_t ancestor = classId; ancestor != _OBPersistent;
                 ancestor = GetClassDefPtr(ancestor)->ParentClassId)
                fieldsOf(ancestor);
        for (const TModificationRecord& record : m->Records()) {
            const TFieldDefinition* field = GetFieldDefPtr(record.FieldId);
            if (!field || !ClassInheritsFrom(classId, field->OwnerClassId))
                throw TOBException(ecInvalidFieldSpecified);
            const TFieldValue* value = record.Value.get();
            if (IsComplexField(*field)) {
                const TObjectIdDynArray* items = ComplexItems(*field, value);
                // An empty array and a missing one look the same in the side table: neither has
                // rows.
                if (items->empty()) continue;
                auto side = std::find_if(sideRowsOfField.begin(), sideRowsOfField.end(),
                                         [&](const auto& entry) { return entry.first == field->FieldId; });
                // The pointer kept per field stays valid while other tables are added, because a
                // std::map does not move its elements.
                if (side == sideRowsOfField.end())
                    side = sideRowsOfField.insert(
                        side, {field->FieldId,
                               &sideRows[GetMetadata().GetTableNameForComplexField(field->FieldId)]});
                TSqlParams& rows = *side->second;
                for (size_t index = 0; index < items->size(); ++index) {
                    rows.emplace_back(id.Value);
                    rows.emplace_back(static_cast<int64_t>(index));
                    // Not a conditional of two temporaries: GCC 12 then warns of an uninitialised
                    // variant (a false alarm) when the file is compiled with others.
                    if ((*items)[index].IsEmpty())
                        rows.emplace_back();
                    else
                        rows.emplace_back((*items)[index].Value);
                }
                continue;
            }
            const int32_t tableClassId = def->InDatabaseParts ? classId : field->OwnerClassId;
            // A new object's row in the referenced class's table may come later than this one.
            if (value && IsSingleReference(*field) && field->ItemClassId >= tableClassId &&
                !order.Before.count({field->ItemClassId, tableClassId})) {
                // Only a reference to an object of this batch has to wait. A table is never listed
                // as coming before itself, so a reference from class 5 to a new object of class 5
                // goes to the late list, while one from class 5 to class 3 stays in the row.
                const auto* target = std::get_if<TObjectId>(value);
                if (target && newIds.Contains(target->Value)) {
                    // Joins only the entry added last. If an object's late references alternate
                    // between two tables, a table gets more than one UPDATE, each setting its own
                    // columns.
                    if (late.empty() || late.back().Id != id || late.back().TableClassId != tableClassId)
                        late.push_back({tableClassId, id, {}});
                    late.back().Assignments.push_back({field, value});
                    continue;
                }
            }
            fieldsOf(tableClassId).push_back({field, value});
        }
        for (size_t k = 0; k < tableCount; ++k) {
            const int32_t tableClassId = assignments[k].first;
            std::vector<TAssignment>& fields = assignments[k].second;
            // Records may come in any order: fields 12, 9 and fields 9, 12 both give the signature
            // 9, 12 and so share one group and one column list.
            std::sort(fields.begin(), fields.end(), [](const TAssignment& a, const TAssignment& b) {
                return a.Field->FieldId < b.Field->FieldId;
            });
            signature.clear();
            for (const TAssignment& assignment : fields)
                signature.push_back(assignment.Field->FieldId);
            auto lastOfTable =
                std::find_if(lastGroups.begin(), lastGroups.end(),
                             [&](const TLastGroup& entry) { return entry.TableClassId == tableClassId; });
            if (lastOfTable == lastGroups.end())
                lastOfTable = lastGroups.insert(lastOfTable, {tableClassId, {}, nullptr});
            TLastGroup& last = *lastOfTable;
            // A changed signature goes back to the map, which finds the earlier group again if the
            // table has had these fields before. The group pointers stay valid as the maps grow.
            if (!last.Group || last.Signature != signature) {
                TRowGroup& group = tables[tableClassId][signature];
                // Zero marks a group just created by the lookup. Once set up, the count is at
                // least 1 because of the id, so this runs once per group.
                if (group.ColumnCount == 0) {
                    group.Columns = "\"ObjectId\"";
                    for (const TAssignment& assignment : fields)
                        group.Columns +=
                            ", " +
                            QuoteIdentifier(TMetadata::GetColumnNameForField(assignment.Field->FieldId));
                    group.ColumnCount = fields.size() + 1;
                    // Room for a row of every object whose chain has the table.
                    size_t rows = 0;
                    // An upper bound: objects whose rows fall into another group of the same table
                    // are counted as well.
                    for (const auto& [objectClassId, count] : objectsOfClass)
                        if (objectClassId == tableClassId || ClassInheritsFrom(objectClassId, tableClassId))
                            rows += count;
                    group.Values.reserve(rows * group.ColumnCount);
                }
                last.Signature = signature;
                last.Group = &group;
            }
            TSqlParams& values = last.Group->Values;
            values.emplace_back(id.Value);
            for (const TAssignment& assignment : fields)
                values.emplace_back(assignment.Value ? FieldValueToSql(*assignment.Field, *assignment.Value)
                                                     : TSqlValue());
        }
    }
    // Class rows refer back to the root rows, so these go first.
    InsertRows(GetMetadata().GetBaseClassTableName(), "\"ObjectId\", \"TypeId\"", 2, std::move(rootRows));
    // Within one table the groups may go in any order, since references between new rows of the
    // same table were held back as late ones.
    for (const int32_t tableClassId : order.Tables) {
        const auto groups = tables.find(tableClassId);
        if (groups == tables.end()) continue;
        for (auto& [fields, group] : groups->second)
            InsertRows(GetMetadata().GetTableNameForClass(tableClassId), group.Columns, group.ColumnCount,
                       std::move(group.Values));
    }
    // Every class row of the batch is in place now, so the targets of these references exist.
    for (TLateReferences& references : late)
        UpdateTable(references.TableClassId, references.Assignments, references.Id);
    // Items may point to any new object, whatever its class, so the side rows also wait for all
    // the class rows.
    for (auto& [table, rows] : sideRows)
        InsertRows(table, "\"Owner\", \"Index\", \"Item\"", 3, std::move(rows));
    InsertModificationRows(std::move(changeRows));
}

// Builds a graph of which table must wait for which, from the class chains and from the references
// between the new objects, then sorts it topologically. Tables receives the resulting order, and
// Before the references that this order satisfies. The foreign keys of the class chains are always
// kept; references give way to them.
TADOObjectWriter::TTableOrder
TADOObjectWriter::OrderTables(const std::vector<const TOBModification*>& constructions,
                              const TNewIds& newIds) {
    // The tables the rows go to, each with the tables whose rows must be there before its own.
    std::map<int32_t, std::set<int32_t>> after;
    std::set<std::pair<int32_t, int32_t>> references; // (referenced class, table class)
    // A save holds a few classes: each one's chain is walked once.
    std::vector<int32_t> walked;
    for (const TOBModification* m : constructions) {
        const int32_t classId = m->GetClassId();
        const TClassDefinition* def = GetClassDefPtr(classId);
        if (!def) throw TOBException(ecInvalidObjectSpecified);
        if (std::find(walked.begin(), walked.end(), classId) == walked.end()) {
            walked.push_back(classId);
            if (def->InDatabaseParts) {
                // The lookup alone creates an entry with nothing to wait for. Without it the table
                // would be missing from the order and its rows would not be written.
                after[classId];
            } else {
                // For a chain of classes 2, 4, 7 with 2 at the top, this notes that 7 waits for 4
                // and 4 for 2, and enters 2 with nothing to wait for.
                for (int32_t table = classId; table != _OBPersistent;) {
                    const int32_t parent = GetClassDefPtr(table)->ParentClassId;
                    if (parent != _OBPersistent)
                        after[table].insert(parent);
                    else
                        after[table];
                    table = parent;
                }
            }
        }
        // Runs for every object, also when its class chain was walked before, because each object
        // may hold references that the others leave empty.
        for (const TModificationRecord& record : m->Records()) {
            const TFieldDefinition* field = GetFieldDefPtr(record.FieldId);
            if (!field || !record.Value || !IsSingleReference(*field)) continue;
            const auto* target = std::get_if<TObjectId>(record.Value.get());
            if (!target || !newIds.Contains(target->Value)) continue;
            references.insert({field->ItemClassId, def->InDatabaseParts ? classId : field->OwnerClassId});
        }
    }
    // Whether `from`'s rows already have to wait for `to`'s.
    const auto waitsFor = [&](int32_t from, int32_t to) {
        // A depth-first search along the waiting relation. The seen set keeps tables reached by
        // several ways from being searched twice.
        std::vector<int32_t> open{from};
        std::set<int32_t> seen{from};
        while (!open.empty()) {
            const int32_t table = open.back();
            open.pop_back();
            if (table == to) return true;
            // The lookup adds no entries: each table waited for is a key already, either as a
            // parent walked above or as a referenced table checked before its insertion.
            for (const int32_t earlier : after[table])
                if (seen.insert(earlier).second) open.push_back(earlier);
        }
        return false;
    };
    TTableOrder order;
    // References to earlier classes first: they agree with the order of the class chains. A reference
    // that would close a circle is left to an UPDATE.
    std::vector<std::pair<int32_t, int32_t>> sorted(references.begin(), references.end());
    std::stable_partition(sorted.begin(), sorted.end(), [](const auto& r) { return r.first < r.second; });
    for (const auto& [referenced, table] : sorted) {
        // Skips a table that refers to itself, a table that gets no rows in this batch, and a
        // reference that would close a circle. Say 5 already waits for 3 and the pair (5, 3) comes
        // up, where 3 refers to 5: waitsFor(5, 3) is true, so the pair stays out of Before and
        // InsertObjects sets the reference late.
        if (referenced == table || !after.count(referenced) || !after.count(table) ||
            waitsFor(referenced, table))
            continue;
        // The two inserts belong together: the first makes the sort respect the reference, the
        // second tells InsertObjects that it may stay in the row.
        after[table].insert(referenced);
        order.Before.insert({referenced, table});
    }
    // Each table once all it waits for is written, the lowest class first as the class order has it.
    std::map<int32_t, size_t> waiting;
    std::map<int32_t, std::vector<int32_t>> followers;
    for (const auto& [table, earlier] : after) {
        // The sets hold each earlier table once, so the count matches the number of times this
        // table is entered among the followers.
        waiting[table] = earlier.size();
        for (const int32_t e : earlier)
            followers[e].push_back(table);
    }
    std::set<int32_t> ready;
    for (const auto& [table, count] : waiting)
        if (count == 0) ready.insert(table);
    // Example: 3 waits for 2 and 5, and 5 waits for 2. The counts are 0 for 2, two for 3 and one
    // for 5. Writing 2 frees 5, and writing 5 frees 3, so the order is 2, 5, 3. As no accepted
    // reference closes a circle, every table comes out.
    while (!ready.empty()) {
        const int32_t table = *ready.begin();
        ready.erase(ready.begin());
        order.Tables.push_back(table);
        for (const int32_t next : followers[table])
            if (--waiting[next] == 0) ready.insert(next);
    }
    return order;
}

// Writes each row as a change without looking at the modification's kind, so the list must hold
// only changes. An unknown class throws before any row is inserted.
void TADOObjectWriter::RecordChanges(const std::vector<const TOBModification*>& changes) {
    TSqlParams rows;
    rows.reserve(changes.size() * 3);
    for (const TOBModification* m : changes) {
        const TClassDefinition* def = GetClassDefPtr(m->GetClassId());
        if (!def) throw TOBException(ecInvalidObjectSpecified);
        rows.emplace_back(m->GetObjectId().Value);
        rows.emplace_back(def->TypeId.Get());
        rows.emplace_back(static_cast<int64_t>(mkChanging));
    }
    InsertModificationRows(std::move(rows));
}

// The answer points into the given value or to a shared empty array, so it must not outlive the
// value. A missing value and an unset one both count as no items.
const TObjectIdDynArray* TADOObjectWriter::ComplexItems(const TFieldDefinition& field,
                                                        const TFieldValue* value) {
    if (field.ContainerType != ctArray) throw Exception(SComplexFieldMustBeArray);
    if (field.FieldType != ftObjectId && field.FieldType != ftObject)
        throw Exception(SUnexpectedComplexField);
    static const TObjectIdDynArray none;
    if (!value || std::holds_alternative<std::monostate>(*value)) return &none;
    const auto* items = std::get_if<TObjectIdDynArray>(value);
    if (!items) RaiseInvalidFieldValue("object id array");
    return items;
}

// Needs at least one assignment, or the SET list would be empty; the callers create a table's
// entry only together with its first field. The caller's vector is sorted in place.
void TADOObjectWriter::UpdateTable(int32_t classId, std::vector<TAssignment>& assignments, TObjectId id) {
    // The same fields give the same text, so one prepared command serves every object.
    std::sort(assignments.begin(), assignments.end(),
              [](const TAssignment& a, const TAssignment& b) { return a.Field->FieldId < b.Field->FieldId; });
    // The text by table and fields, each field with whether it becomes NULL.
    FUpdateKey.clear();
    FUpdateKey.push_back(classId);
    TSqlParams params;
    params.reserve(assignments.size() + 1);
    for (const TAssignment& assignment : assignments) {
        // Field 21 gives 42 when it has a value and 43 when it becomes NULL, so the two never
        // share a text. They must not, since a NULL takes no parameter.
        FUpdateKey.push_back(assignment.Field->FieldId * 2 + (assignment.Value ? 0 : 1));
        if (assignment.Value) params.emplace_back(FieldValueToSql(*assignment.Field, *assignment.Value));
    }
    // The id comes last, matching the number after the last value: with two values and one NULL
    // the values are $1 and $2 and the id is $3.
    params.emplace_back(id.Value);
    auto found = FUpdateTexts.find(FUpdateKey);
    if (found == FUpdateTexts.end()) {
        // Bounded as the prepared commands are: a long-running client changes many combinations.
        if (FUpdateTexts.size() >= MaxUpdateTexts) FUpdateTexts.clear();
        std::string columns;
        size_t parameter = 0;
        for (const TAssignment& assignment : assignments) {
            if (!columns.empty()) columns += ", ";
            columns += QuoteIdentifier(TMetadata::GetColumnNameForField(assignment.Field->FieldId)) + " = ";
            columns += assignment.Value ? "$" + std::to_string(++parameter) : std::string("NULL");
        }
        // The key is copied into the map, because FUpdateKey is reused by the next call.
        found = FUpdateTexts
                    .emplace(FUpdateKey,
                             TMetadata::UpdateTable(GetMetadata().GetTableNameForClass(classId), columns,
                                                    "\"ObjectId\" = $" + std::to_string(parameter + 1)))
                    .first;
    }
    ExecuteDeferred(found->second, std::move(params));
}

// A destruction removes all rows of the owner. A change finds how many leading items are stored as
// they should be, deletes the rows behind them and inserts the new ones from there. With A, B, C
// stored and A, B, D, E wanted, keep is 2 and stored is 3: the row at index 2 goes, and D and E
// are inserted at 2 and 3.
void TADOObjectWriter::UpdateComplexField(const TFieldDefinition& field, const TModificationRecord* record,
                                          TObjectId owner, const TOBModification& modification) {
    const TModificationKind kind = modification.GetKind();
    const TObjectIdDynArray* items = ComplexItems(field, record ? record->Value.get() : nullptr);
    const std::string table = GetMetadata().GetTableNameForComplexField(field.FieldId);
    if (kind == mkDestruction) {
        ExecuteDeferred("DELETE FROM " + table + " WHERE \"Owner\" = $1", {owner.Value});
        return;
    }
    // The index of items' first element: a record from an index on carries only the items from there.
    size_t base = record && record->From > 0 ? static_cast<size_t>(record->From) : 0;
    // A new object has no items yet; a changed one keeps the head its stored items share with the new.
    size_t keep = 0;
    // Owns the items once the pointer is moved to the whole value, so it has to live until the
    // inserts below are done.
    TObjectIdDynArray whole;
    if (kind == mkChanging) {
        size_t stored = 0;
        const TOBModification* before = modification.GetSource();
        // Tries the cheap way first, which reads only the tail. On failure keep and stored are
        // untouched and the whole array is read.
        if (!before || !KeepFromBefore(field, *before, *items, base, table, owner, keep, stored)) {
            if (base > 0) {
                // All rows from index 0 on are compared now, so a record that carries only the
                // later items has to be replaced by the full array.
                whole = std::get<TObjectIdDynArray>(modification.WholeValue(*record));
                items = &whole;
                base = 0;
            }
            bool beyondGap = false;
            const TObjectIdDynArray all = ReadFieldItems(table, owner, 0, beyondGap);
            keep = CommonHead(all, *items);
            // The extra one stands for the rows behind the gap. With rows at 0, 1 and 3 and two
            // wanted items that match the first two, keep is 2 and stored is 3, so the delete
            // still runs and removes the row at 3.
            stored = beyondGap ? all.size() + 1 : all.size();
        }
        // Must come before the inserts, which reuse the same indexes. An array that only grew
        // skips it.
        if (keep < stored)
            ExecuteDeferred("DELETE FROM " + table + " WHERE \"Owner\" = $1 AND \"Index\" >= $2",
                            {owner.Value, static_cast<int64_t>(keep)});
    }
    // Counts in indexes of the whole array, while the item pointer counts from base. With base 10,
    // five items and keep 12, the insert starts at index 12 with the third item and writes three
    // rows. In a change keep is never below base here.
    for (size_t first = keep; first < base + items->size(); first += MaxItemsPerStatement)
        InsertFieldItems(table, first, items->data() + (first - base),
                         std::min(MaxItemsPerStatement, base + items->size() - first), owner);
}

size_t TADOObjectWriter::CommonHead(const TObjectIdDynArray& a, const TObjectIdDynArray& b) {
    const size_t end = std::min(a.size(), b.size());
    size_t at = 0;
    while (at < end && a[at] == b[at])
        ++at;
    return at;
}

// Uses the array the modification started from as a guess at what is stored, and checks the guess
// against the rows from the last common item on. Believing A, B, C, D and wanting A, B, X, it
// reads from index 1, expects B, C, D, and answers keep 2 and stored 4. It returns false when the
// guess cannot be used, leaving both results unset.
bool TADOObjectWriter::KeepFromBefore(const TFieldDefinition& field, const TOBModification& before,
                                      const TObjectIdDynArray& items, size_t base, const std::string& table,
                                      TObjectId owner, size_t& keep, size_t& stored) {
    if (before.GetKind() != mkChanging) return false;
    const int32_t index = before.IndexOfField(field.FieldId);
    if (index < 0) return false;
    // Both must start at the same index.
    const TModificationRecord& record = before.Records()[index];
    // A different start would compare items that belong to different indexes.
    if ((record.From > 0 ? static_cast<size_t>(record.From) : 0) != base) return false;
    const TObjectIdDynArray* believed = ComplexItems(field, record.Value.get());
    const size_t common = CommonHead(*believed, items);
    // Nothing in common: every row is read anyway.
    if (common == 0) return false;
    // Read from the last common item on: the rows the change rewrites, and one before them that shows
    // the head is there. They must be the believed ones exactly, else every row is read.
    const size_t from = common - 1;
    bool beyondGap = false;
    const TObjectIdDynArray tail = ReadFieldItems(table, owner, base + from, beyondGap);
    // The sizes have to be compared before the items, because std::equal takes its length from the
    // tail alone and could run past the end of the believed array.
    if (beyondGap || tail.size() != believed->size() - from ||
        !std::equal(tail.begin(), tail.end(), believed->begin() + static_cast<std::ptrdiff_t>(from)))
        return false;
    keep = base + common;
    stored = base + believed->size();
    return true;
}

// Answers the items from index `from` up to the first gap. Rows at 4, 5 and 7 read from 4 give two
// items and set beyondGap; if the row at `from` itself is missing, the result is empty with
// beyondGap set.
TObjectIdDynArray TADOObjectWriter::ReadFieldItems(const std::string& table, TObjectId owner, size_t from,
                                                   bool& beyondGap) {
    TObjectIdDynArray items;
    beyondGap = false;
    auto reader = Query("SELECT \"Index\", \"Item\" FROM " + table +
                            " WHERE \"Owner\" = $1 AND \"Index\" >= $2 ORDER BY \"Index\"",
                        {owner.Value, static_cast<int64_t>(from)});
    while (reader->Next()) {
        // Rows after a gap in the indexes are not at their places: they are rewritten.
        if (reader->GetInt64(0) != static_cast<int64_t>(from + items.size())) {
            beyondGap = true;
            break;
        }
        // A NULL item becomes an empty id and keeps its place, so the items after it still match
        // their indexes.
        items.push_back(reader->IsNull(1) ? TObjectId() : TObjectId(reader->GetInt64(1)));
    }
    return items;
}

// Inserts count items at consecutive indexes from firstIndex on with one statement. The indexes
// must be free, which the caller's delete sees to.
void TADOObjectWriter::InsertFieldItems(const std::string& table, size_t firstIndex, const TObjectId* items,
                                        size_t count, TObjectId owner) {
    // Cached by table and row count: the full batches of a long array share one text, and a
    // shorter last batch has its own.
    std::string& text = FInsertTexts[{table, count}];
    if (text.empty()) {
        text = "INSERT INTO " + table + " (\"Owner\", \"Index\", \"Item\") VALUES ";
        for (size_t row = 0; row < count; ++row) {
            // Three parameters per row: the third row, at position 2, takes $7, $8 and $9. The
            // values below are appended in the same order.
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
        if (items[row].IsEmpty())
            params.emplace_back();
        else
            params.emplace_back(items[row].Value);
    }
    ExecuteDeferred(text, std::move(params));
}

} // namespace kord
