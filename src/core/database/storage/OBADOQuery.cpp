#include "core/database/storage/OBADOQuery.h"

#include "core/database/base/OBException.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/schema/DatabaseLocker.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/PgConnection.h"
#include "core/database/sql/PgCursorReader.h"
#include "core/database/sql/SqlCommandHelpers.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/sql/SqliteConnection.h"
#include "core/database/storage/DetachedParts.h"
#include "core/database/storage/OBADOQueryReader.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/SqlQuerySite.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace kord {

const char* const SQueryIsActive = "Read error: cannot execute operation when query is active";
const char* const SCannotReadItemsOfSimpleField = "Read error: cannot read items of simple field ";

namespace {

const char* const SFieldNotInSelectedClass = "Field %s is not a field of the selected class %s";
const char* const SNoComplexFieldSelected = "The query selects no complex field";
const char* const SNotTheStoragesConnection = "The query does not run on the storage's connection";
const char* const SDeletionNeedsStorage =
    "A deletion runs under the storage's locks: the query has no storage";

// The names a group of parts is attached under, as the database keeps their side connections.
std::vector<std::string> DatabaseNames(const std::vector<const TMetadata*>& parts) {
    std::vector<std::string> names;
    names.reserve(parts.size());
    for (const TMetadata* part : parts)
        names.push_back(part->GetDatabaseName());
    return names;
}

bool SameBounds(const std::optional<TSelectionBoundsList>& a, const TSelectionBoundsList* b) {
    if (!a || !b) return !a && !b;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](const auto& x, const auto& y) {
        return x.PartName == y.PartName && x.Bounds.MinObjectId == y.Bounds.MinObjectId &&
               x.Bounds.MaxObjectId == y.Bounds.MaxObjectId;
    });
}

} // namespace

// Names the query's columns in one database part.
class TOBADOQuery::TResolver : public ISqlColumnResolver {
public:
    TResolver(const TOBADOQuery& query, const TMetadata& part) : FQuery(query), FPart(part) {}

    // Named once per part: every column of a part's class is qualified by it.
    const std::string& MainTable() const {
        if (FMainTable.empty())
            FMainTable =
                FQuery.FInParts ? FPart.GetTableNameForClass(FQuery.FClassId) : FPart.GetBaseClassTableName();
        return FMainTable;
    }
    std::string ObjectIdColumn() const { return MainTable() + "." + QuoteIdentifier("ObjectId"); }
    std::string SideTable() const {
        if (FQuery.FComplexFieldId < 0) throw Exception(SNoComplexFieldSelected);
        return FPart.GetTableNameForComplexField(FQuery.FComplexFieldId);
    }

    std::string ColumnName(const TSqlColumnRef& column, TSqlParamList& params) const override {
        switch (column.Kind) {
        case qcObjectId:
            return ObjectIdColumn();
        case qcTypeId:
            // A part's table holds one class: its type id is a constant of the query.
            if (FQuery.FInParts)
                return "CAST(" + params.Add(TSqlValue(GetTypeId(FQuery.FClassId))) + " AS INTEGER)";
            return FPart.GetBaseClassTableName() + "." + QuoteIdentifier("TypeId");
        case qcField: {
            const TFieldDefinition* field = GetFieldDefPtr(column.FieldId);
            if (!field || IsComplexField(*field)) throw TOBException(ecInvalidFieldSpecified);
            if (!FQuery.FInParts) return FPart.GetFullColumnNameForField(field->OwnerClassId, column.FieldId);
            if (!ClassInheritsFrom(FQuery.FClassId, field->OwnerClassId))
                throw TOBException(ecInvalidFieldSpecified,
                                   StrFormat(SFieldNotInSelectedClass,
                                             {field->Name, TMetadata::GetClassName(FQuery.FClassId)}));
            // A part's table holds the whole class: its columns are the main table's.
            return MainTable() + "." + QuoteIdentifier(TMetadata::GetColumnNameForField(column.FieldId));
        }
        case qcOwner:
            return SideTable() + "." + QuoteIdentifier("Owner");
        case qcIndex:
            return SideTable() + "." + QuoteIdentifier("Index");
        case qcItem:
            return SideTable() + "." + QuoteIdentifier("Item");
        }
        throw TOBException(ecInvalidFieldSpecified);
    }

    // A class kept in the parts has its side tables in each part; the others are in the main database,
    // which every part's statement reaches by the unqualified name.
    std::string FieldItemsTableName(int32_t complexFieldId) const override {
        const TFieldDefinition* field = GetFieldDefPtr(complexFieldId);
        if (!field || !IsComplexField(*field)) throw TOBException(ecInvalidFieldSpecified);
        const TClassDefinition* owner = GetClassDefPtr(field->OwnerClassId);
        const bool inParts = owner && owner->InDatabaseParts;
        return (inParts ? FPart : FQuery.FMainMetadata).GetTableNameForComplexField(complexFieldId);
    }

private:
    const TOBADOQuery& FQuery;
    const TMetadata& FPart;
    mutable std::string FMainTable;
};

// TOBADOQuery

TOBADOQuery::TOBADOQuery(TSqlConnection& connection, const TMetadata& mainMetadata,
                         std::vector<const TMetadata*> additionalParts, TOBDatabase* partsDatabase)
    : FPartsDatabase(partsDatabase), FConnection(connection), FMainMetadata(mainMetadata),
      FAdditionalParts(std::move(additionalParts)) {}

TOBADOQuery::TOBADOQuery(ISqlQuerySite& storage) : TOBADOQuery(storage, TakeConnection(storage)) {}

TOBADOQuery::TTakenConnection TOBADOQuery::TakeConnection(ISqlQuerySite& storage) {
    TTakenConnection taken;
    taken.Connection = storage.TakeReadConnection(taken.PartsGeneration);
    return taken;
}

TOBADOQuery::TOBADOQuery(ISqlQuerySite& storage, TTakenConnection taken)
    : FOwnConnection(std::move(taken.Connection)), FConnectionGeneration(taken.PartsGeneration),
      FStorage(&storage), FConnection(*FOwnConnection), FMainMetadata(storage.GetMainMetadata()),
      FAdditionalParts(storage.GetDatabase().GetEnabledAdditionalParts()) {}

TOBADOQuery::~TOBADOQuery() {
    Unprepare(false);
    // The reader's own statements run on the connection too; the derived queries' are gone already.
    FReader.reset();
    FKept = nullptr;
    FKeptShapes.clear();
    if (TOBDatabase* database = FStorage ? FStorage->FindDatabase() : nullptr)
        for (TKeptSide& side : FKeptSides)
            if (side.Connection)
                database->ReturnSideConnection(DatabaseNames(side.Parts), std::move(side.Connection),
                                               side.Generation);
    FKeptSides.clear();
    if (FStorage && FOwnConnection)
        FStorage->ReturnReadConnection(std::move(FOwnConnection), FConnectionGeneration);
}

void TOBADOQuery::SetAdditionalParts(std::vector<const TMetadata*> additionalParts) {
    SetPrepared(false);
    FAdditionalParts = std::move(additionalParts);
}

bool TOBADOQuery::IsConnectionCurrent() const {
    const TOBDatabase* database = FStorage ? FStorage->FindDatabase() : nullptr;
    return database && FOwnConnection && database->GetPartsGeneration() == FConnectionGeneration;
}

std::string TOBADOQuery::GetFirstEnabledAdditionalPartName() const {
    return FAdditionalParts.empty() ? std::string() : FAdditionalParts.front()->GetDatabaseName();
}

void TOBADOQuery::Where(TSqlCondition condition) {
    SetPrepared(false);
    FWhereList.push_back(std::move(condition));
}

void TOBADOQuery::OrderBy(TSqlColumnRef column, bool descending) {
    SetPrepared(false);
    FOrderList.push_back({column, descending});
}

TOBADOQuery& TOBADOQuery::SetTopRowCount(int32_t count) {
    count = std::max(count, 0);
    // The limit is part of the prepared statement.
    if (count != FTopRowCount) SetPrepared(false);
    FTopRowCount = count;
    return *this;
}

void TOBADOQuery::Initialize() {
    SetPrepared(false);
    FClassId = _OBPersistent;
    FInParts = false;
    FSelectList.clear();
    FComplexFieldId = -1;
    FWhereList.clear();
    FOrderList.clear();
}

void TOBADOQuery::NoteSelection(int32_t classId, std::vector<TSqlCondition> where) {
    FNotedClassId = classId;
    FNotedWhere = std::move(where);
}

bool TOBADOQuery::SelectedLast(int32_t classId, const std::vector<TSqlCondition>& where) const {
    return FNotedClassId == classId &&
           std::equal(FNotedWhere.begin(), FNotedWhere.end(), where.begin(), where.end(),
                      [](const TSqlCondition& a, const TSqlCondition& b) { return a.IsSameAs(b); });
}

void TOBADOQuery::SetParam(const std::string& name, TSqlValue value) {
    FParams[name] = std::move(value);
}

void TOBADOQuery::SetSelection(int32_t classId, std::vector<TSqlColumnRef> columns, int32_t complexFieldId) {
    SetPrepared(false);
    FClassId = classId;
    const TClassDefinition* def = GetClassDefPtr(classId);
    FInParts = def && def->InDatabaseParts;
    FSelectList = std::move(columns);
    FComplexFieldId = complexFieldId;
}

const TSelectionBounds* TOBADOQuery::FindBounds(const TSelectionBoundsList* bounds,
                                                const TMetadata& part) const {
    if (!bounds) return nullptr;
    for (const auto& item : *bounds)
        if (item.PartName == part.GetDatabaseName()) return &item.Bounds;
    return nullptr;
}

std::vector<int32_t> TOBADOQuery::JoinedClasses() const {
    std::vector<TSqlColumnRef> columns = FSelectList;
    for (const auto& condition : FWhereList)
        condition.CollectColumns(columns);
    for (const auto& term : FOrderList)
        columns.push_back(term.Column);
    std::vector<int32_t> classes;
    for (const auto& column : columns) {
        if (column.Kind != qcField) continue;
        const TFieldDefinition* field = GetFieldDefPtr(column.FieldId);
        if (!field) throw TOBException(ecInvalidFieldSpecified);
        if (std::find(classes.begin(), classes.end(), field->OwnerClassId) == classes.end())
            classes.push_back(field->OwnerClassId);
    }
    return classes;
}

std::string TOBADOQuery::MakeColumnList(const TResolver& resolver, TSqlParamList& params,
                                        const std::vector<TSqlColumnRef>& columns) const {
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto& column : columns) {
        std::string name = resolver.ColumnName(column, params);
        if (column.Kind == qcTypeId) name += " AS " + QuoteIdentifier("OBTypeId");
        names.push_back(std::move(name));
    }
    return StrJoin(names, ", ");
}

std::string TOBADOQuery::MakeFromWhere(const TMetadata& part, TSqlParamList& params,
                                       const TSelectionBounds* bounds, const TSqlCondition* replacement,
                                       size_t replacedAt) const {
    const TResolver resolver(*this, part);
    const std::string objectId = resolver.ObjectIdColumn();
    const std::string key = QuoteIdentifier("ObjectId");
    std::string text = " FROM " + resolver.MainTable();
    if (!FInParts)
        for (int32_t classId : JoinedClasses()) {
            const std::string table = part.GetTableNameForClass(classId);
            text += " JOIN " + table + " ON " + table + "." + key + " = " + objectId;
        }
    if (FComplexFieldId >= 0)
        text += " JOIN " + resolver.SideTable() + " ON " +
                resolver.ColumnName(TSqlColumnRef::Owner(), params) + " = " + objectId;
    std::vector<std::string> conditions;
    if (!FInParts) conditions.push_back(resolver.MainTable() + "." + QuoteIdentifier("Deleted") + " = 0");
    for (size_t i = 0; i < FWhereList.size(); ++i) {
        const TSqlCondition& condition = replacement && i == replacedAt ? *replacement : FWhereList[i];
        conditions.push_back("(" + condition.Render(resolver, params) + ")");
    }
    if (bounds) {
        const std::string low = params.Add(TSqlValue(bounds->MinObjectId));
        conditions.push_back("(" + objectId + " >= " + low + ") AND (" + objectId +
                             " <= " + params.Add(TSqlValue(bounds->MaxObjectId)) + ")");
    }
    if (!conditions.empty()) text += " WHERE " + StrJoin(conditions, " AND ");
    return text;
}

std::string TOBADOQuery::MakeOrderBy(const TResolver& resolver, TSqlParamList& params) const {
    if (FOrderList.empty()) return {};
    std::vector<std::string> terms;
    for (const auto& term : FOrderList)
        terms.push_back(resolver.ColumnName(term.Column, params) + (term.Descending ? " DESC" : " ASC"));
    return " ORDER BY " + StrJoin(terms, ", ");
}

std::vector<TSqlColumnRef>
TOBADOQuery::UnionColumns(std::vector<TMergedPartsReader::TOrderTerm>* order) const {
    // The union is sorted by the positions of its columns; sort columns not selected come last.
    std::vector<TSqlColumnRef> columns = FSelectList;
    for (const auto& term : FOrderList) {
        auto found = std::find(columns.begin(), columns.end(), term.Column);
        if (found == columns.end()) found = columns.insert(columns.end(), term.Column);
        if (order) order->push_back({static_cast<int>(found - columns.begin()), term.Descending});
    }
    return columns;
}

std::string TOBADOQuery::LimitClause() const {
    // Written out, not bound: a planner that sees the limit keeps one plan for the statement, where a
    // bound limit has PostgreSQL plan it anew at each run over a large part. Empty without a limit.
    return FTopRowCount > 0 ? " LIMIT " + std::to_string(FTopRowCount) : std::string();
}

std::optional<TOBADOQuery::TWhereSplit> TOBADOQuery::SplitWhere() const {
    // SQLite reads such a list value by value from the index already, each up to the limit; split, the
    // statement would only lose its place among a connection's kept statements.
    if (FTopRowCount == 0 || !FInParts || FOrderList.empty() || FOrderList.front().Column.Kind != qcField ||
        FConnection.Engine() != sePostgres)
        return std::nullopt;
    const int32_t sortField = FOrderList.front().Column.FieldId;
    auto indexed = [&](const TSqlColumnRef& column, size_t values) {
        if (column.Kind != qcField || values < 2 || values > MaxSplitValues) return false;
        for (int32_t classId = FClassId; classId != NoParentId;) {
            const TClassDefinition* def = GetClassDefPtr(classId);
            if (!def) break;
            for (const TComplexIndexDefinition& index : def->ComplexIndexes)
                if (index.Fields.size() == 2 && index.Fields[0] == column.FieldId &&
                    index.Fields[1] == sortField)
                    return true;
            classId = def->ParentClassId;
        }
        return false;
    };
    std::optional<TWhereSplit> best;
    for (size_t i = 0; i < FWhereList.size(); ++i) {
        std::vector<TSqlCondition> alternatives = FWhereList[i].SplitIn(indexed);
        if (!alternatives.empty() && (!best || alternatives.size() < best->Alternatives.size()))
            best = TWhereSplit{i, std::move(alternatives)};
    }
    return best;
}

std::string TOBADOQuery::MakePartSelect(const TMetadata& part, TSqlParamList& params,
                                        const TSelectionBounds* bounds,
                                        const std::vector<TSqlColumnRef>& columns, const TWhereSplit* split,
                                        const std::string& unionOrder) const {
    const TResolver resolver(*this, part);
    // One after the other: the parameters are numbered in the order they are made.
    auto select = [&](const TSqlCondition* alternative) {
        std::string text = "SELECT " + MakeColumnList(resolver, params, columns);
        text += MakeFromWhere(part, params, bounds, alternative, split ? split->At : 0);
        text += MakeOrderBy(resolver, params);
        return text + LimitClause();
    };
    if (!split) return select(nullptr);
    // Each value's rows are apart from the others': no row comes twice.
    std::string text;
    for (size_t i = 0; i < split->Alternatives.size(); ++i) {
        if (i) text += " UNION ALL ";
        text += "SELECT * FROM (" + select(&split->Alternatives[i]) + ") AS s" + std::to_string(i + 1);
    }
    return text + unionOrder + LimitClause();
}

std::string TOBADOQuery::MakeSelectionScript(const TSelectionBoundsList* bounds, TSqlParamList& params,
                                             const std::vector<const TMetadata*>& parts) const {
    params.Clear();
    if (!FInParts) {
        const TResolver resolver(*this, FMainMetadata);
        // One after the other: the parameters are numbered in the order they are made.
        std::string text = "SELECT " + MakeColumnList(resolver, params, FSelectList);
        text += MakeFromWhere(FMainMetadata, params, FindBounds(bounds, FMainMetadata));
        text += MakeOrderBy(resolver, params);
        text += LimitClause();
        return text;
    }
    if (parts.empty()) return "SELECT 0 WHERE 0 = 1";
    std::vector<TMergedPartsReader::TOrderTerm> order;
    const std::vector<TSqlColumnRef> columns = UnionColumns(&order);
    std::vector<std::string> outerOrder;
    for (const auto& term : order)
        outerOrder.push_back(std::to_string(term.Column + 1) + (term.Descending ? " DESC" : " ASC"));
    const std::string unionOrder =
        outerOrder.empty() ? std::string() : " ORDER BY " + StrJoin(outerOrder, ", ");
    const std::optional<TWhereSplit> split = SplitWhere();
    const TWhereSplit* const splitBy = split ? &*split : nullptr;
    // One part whose rows are told apart by their ids needs no union around its statement.
    if (parts.size() == 1 &&
        std::find(columns.begin(), columns.end(), TSqlColumnRef::ObjectId()) != columns.end())
        return MakePartSelect(*parts.front(), params, FindBounds(bounds, *parts.front()), columns, splitBy,
                              unionOrder);
    std::vector<std::string> selects;
    for (const TMetadata* part : parts) {
        // Each part gives at most the limit, in order; the union is cut to the limit again.
        if (FTopRowCount > 0) {
            selects.push_back(
                "SELECT * FROM (" +
                MakePartSelect(*part, params, FindBounds(bounds, *part), columns, splitBy, unionOrder) +
                ") AS t1");
            continue;
        }
        const TResolver resolver(*this, *part);
        std::string select = "SELECT " + MakeColumnList(resolver, params, columns);
        select += MakeFromWhere(*part, params, FindBounds(bounds, *part));
        selects.push_back(std::move(select));
    }
    std::string text = StrJoin(selects, " UNION ");
    text += unionOrder;
    text += LimitClause();
    return text;
}

void TOBADOQuery::SetPrepared(bool prepared) {
    if (prepared == GetPrepared()) return;
    if (prepared)
        Prepare(nullptr);
    else
        Unprepare(true);
}

void TOBADOQuery::Prepare(const TSelectionBoundsList* bounds) {
    if (GetPrepared()) {
        if (SameBounds(FPreparedBounds, bounds)) return;
        Unprepare(true);
    }
    TSqlParamList params;
    std::vector<const TMetadata*> here;
    std::vector<std::vector<const TMetadata*>> detached;
    const bool partByPart = IsReadPartByPart();
    if (!FInParts) {
        here = FAdditionalParts;
    } else if (FOwnConnection && !FAdditionalParts.empty() && FSplit.Parts == FAdditionalParts) {
        // The own connection attaches the same parts all its life.
        if (partByPart) {
            PreparePartByPart(bounds, FSplit.Here, FSplit.Detached, true);
            return;
        }
        here = FSplit.Here;
        detached = FSplit.Detached;
    } else {
        here = FAdditionalParts;
        detached = SplitDetachedParts(here);
        if (FOwnConnection) {
            FSplit = {FAdditionalParts, here, detached};
            FStatementsOfSplit = false;
        }
    }
    if (partByPart) {
        PreparePartByPart(bounds, here, detached, false);
        return;
    }
    ForgetPartStatements();
    const std::string text = MakeSelectionScript(bounds, params, here);
    // The parts that this connection cannot attach are read in groups on connections of their own.
    for (const auto& group : detached) {
        TSideQuery side;
        std::vector<std::string> names;
        for (const TMetadata* part : group)
            names.push_back(part->GetDatabaseName());
        side.Connection = TDetachedParts::OpenReadConnection(MainFileName(), names);
        side.Connection->Begin(tmSnapshot);
        side.Command = side.Connection->Prepare(MakeSelectionScript(bounds, side.Params, group));
        FSideQueries.push_back(std::move(side));
    }
    // On a connection of its own nothing else writes: the query and its items read one snapshot.
    auto transaction = TSqlTransaction::UnlessOpen(FConnection, FOwnConnection ? tmSnapshot : tmRead);
    FCommand = FConnection.Prepare(text);
    // Open while the query is prepared; Unprepare ends it.
    FOwnTransaction = transaction.Release();
    FCommandParams = std::move(params);
    if (bounds)
        FPreparedBounds = *bounds;
    else
        FPreparedBounds.reset();
}

bool TOBADOQuery::IsReadPartByPart() const {
    // One part too for a server's read without a limit, which reads it through a cursor, and on a
    // connection of its own, where the part's statement is kept from run to run (see PrepareKeptCommands
    // and OpenPartByPart) instead of being made again for each enumeration.
    const size_t least = FOwnConnection || (FTopRowCount == 0 && FConnection.Engine() == sePostgres) ? 1 : 2;
    return FInParts && FComplexFieldId < 0 && FAdditionalParts.size() >= least && !FOrderList.empty() &&
           FOrderList.front().Column.Kind == qcField;
}

std::string TOBADOQuery::MakeExtremesScript(const std::vector<const TMetadata*>& parts) const {
    const TOrderTerm& first = FOrderList.front();
    std::vector<std::string> values;
    for (const TMetadata* part : parts) {
        const TResolver resolver(*this, *part);
        TSqlParamList none;
        // Over the whole table: an index's end, whatever the conditions.
        values.push_back("(SELECT " + std::string(first.Descending ? "MAX(" : "MIN(") +
                         resolver.ColumnName(first.Column, none) + ") FROM " + resolver.MainTable() + ")");
    }
    return "SELECT " + StrJoin(values, ", ");
}

std::string TOBADOQuery::ExtremeKey() const {
    const TOrderTerm& first = FOrderList.front();
    return std::to_string(FClassId) + ":" + std::to_string(first.Column.FieldId) +
           (first.Descending ? ":max" : ":min");
}

const std::string& TOBADOQuery::PartsShapeKey(const TSelectionBoundsList* bounds) {
    if (!FPartsShapeKey.empty()) return FPartsShapeKey;
    // Made for every run of a query over the parts: numbers are appended in place, without a string
    // of their own each.
    std::string key;
    key.reserve(64 + 8 * FSelectList.size() + 8 * FOrderList.size());
    auto number = [&key](int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        key.append(digits, end);
    };
    number(FClassId);
    key += '/';
    number(FTopRowCount);
    key += '/';
    for (const TSqlColumnRef& column : FSelectList) {
        number(column.Kind);
        key += ':';
        number(column.FieldId);
        key += ',';
    }
    key += '/';
    for (const TOrderTerm& term : FOrderList) {
        number(term.Column.Kind);
        key += ':';
        number(term.Column.FieldId);
        key += term.Descending ? "d," : "a,";
    }
    // The conditions as the newest part's statement has them, with their values.
    TSqlParamList params;
    if (!FWhereList.empty()) {
        const TResolver resolver(*this, *FAdditionalParts.front());
        for (const TSqlCondition& condition : FWhereList) {
            key += '/';
            key += condition.Render(resolver, params);
        }
    }
    // Each value with its kind, texts and blobs with their length: no value reads as another.
    auto addValue = [&](const TSqlValue& value) {
        key += '/';
        number(value.Kind());
        key += ':';
        if (value.Kind() == vkDouble) {
            const double real = value.AsDouble();
            key.append(reinterpret_cast<const char*>(&real), sizeof(real));
        } else if (value.Kind() == vkText) {
            number(static_cast<int64_t>(value.AsText().size()));
            key += ':';
            key += value.AsText();
        } else if (value.Kind() == vkBlob) {
            number(static_cast<int64_t>(value.AsBlob().size()));
            key += ':';
            key.append(value.AsBlob().begin(), value.AsBlob().end());
        } else {
            key += value.ToString();
        }
    };
    for (const TSqlOperand& operand : params.GetItems()) {
        if (const auto* value = std::get_if<TSqlValue>(&operand)) {
            addValue(*value);
        } else {
            key += "/@";
            key += std::get<TSqlParamRef>(operand).Name;
        }
    }
    if (bounds)
        for (const TPartSelectionBounds& part : *bounds) {
            key += '/';
            key += part.PartName;
            key += ':';
            number(part.Bounds.MinObjectId);
            key += ':';
            number(part.Bounds.MaxObjectId);
        }
    FPartsShapeKey = std::move(key);
    return FPartsShapeKey;
}

void TOBADOQuery::ForgetPartStatements() {
    FPartStatements.clear();
    FSideQueries.clear();
    FStatementsOfSplit = false;
}

void TOBADOQuery::PreparePartByPart(const TSelectionBoundsList* bounds,
                                    const std::vector<const TMetadata*>& here,
                                    const std::vector<std::vector<const TMetadata*>>& detached,
                                    bool ofSplit) {
    // The same split as the last run's: its statements and groups are as that run left them (each
    // group's connection gone back, see Unprepare), and only the statements' runs are new.
    const bool same = ofSplit && FStatementsOfSplit && !FPartStatements.empty() &&
                      std::all_of(FSideQueries.begin(), FSideQueries.end(), [](const TSideQuery& side) {
                          return !side.Connection && !side.Command && !side.Parts.empty();
                      });
    if (!same) {
        ForgetPartStatements();
        MakePartStatements(here, detached);
        FStatementsOfSplit = ofSplit;
    }
    FPartByPart = true;
    if (bounds)
        FPreparedBounds = *bounds;
    else
        FPreparedBounds.reset();
    // On a server, a read of its own connection begins its snapshot only when it needs a second
    // statement (see OpenPartByPart): most reads are one statement, which reads a snapshot of its own.
    FSnapshotWhenNeeded = FOwnConnection && FConnection.Engine() == sePostgres && FTopRowCount > 0 &&
                          !FConnection.InTransaction() && !ReadsBeforeOpen();
    if (FSnapshotWhenNeeded) {
        FKept = nullptr;
        return;
    }
    FKept = nullptr;
    // On a server, a read of every row from one part is one statement, which reads a snapshot of its
    // own: a transaction around it would cost its end a round trip, and its statement a savepoint.
    if (FConnection.Engine() == sePostgres && FReadsEveryRow && FPartStatements.size() == 1 &&
        FSideQueries.empty() && !FConnection.InTransaction() && !ReadsBeforeOpen())
        return;
    // On SQLite, a read of its own connection with a limit from one part is one statement, whose steps
    // read one snapshot of their own: no transaction to begin and end around it.
    if (FOwnConnection && FConnection.Engine() == seSqlite && FTopRowCount > 0 &&
        FPartStatements.size() == 1 && FSideQueries.empty() && !FConnection.InTransaction() &&
        !ReadsBeforeOpen()) {
        if (!bounds) PrepareKeptCommands();
        return;
    }
    auto transaction = TSqlTransaction::UnlessOpen(FConnection, FOwnConnection ? tmSnapshot : tmRead);
    // Only the own connection lives as long as the query; with bounds each part has values of its own.
    if (FOwnConnection && !bounds && !FPartStatements.empty() && FConnection.Engine() == seSqlite)
        PrepareKeptCommands();
    FOwnTransaction = transaction.Release();
}

void TOBADOQuery::MakePartStatements(const std::vector<const TMetadata*>& here,
                                     const std::vector<std::vector<const TMetadata*>>& detached) {
    // The statements' texts are made when their parts are read: most reads stop at the newest parts.
    auto addParts = [&](const std::vector<const TMetadata*>& parts, size_t connection) {
        for (size_t place = 0; place < parts.size(); ++place) {
            const TMetadata* part = parts[place];
            TPartStatement statement;
            statement.Connection = connection;
            statement.Part = part;
            statement.Place = place;
            // New rows go to the newest part alone: the others' extremes hold once read (see
            // OpenPartByPart for the newest).
            statement.Unbounded = part == FAdditionalParts.front();
            FPartStatements.push_back(std::move(statement));
        }
    };
    FPartStatements.reserve(FAdditionalParts.size());
    addParts(here, 0);
    // A detached group costs a connection of its own: it is opened when one of its parts is read, or
    // when the database has not kept the extremes of its parts yet.
    for (const auto& group : detached) {
        TSideQuery side;
        side.Parts = group;
        FSideQueries.push_back(std::move(side));
        addParts(group, FSideQueries.size());
    }
}

void TOBADOQuery::PrepareKeptCommands() {
    std::vector<const TMetadata*> parts;
    std::vector<size_t> connections;
    parts.reserve(FPartStatements.size());
    connections.reserve(FPartStatements.size());
    for (const TPartStatement& statement : FPartStatements) {
        parts.push_back(statement.Part);
        connections.push_back(statement.Connection);
    }
    const TMetadata& first = *parts.front();
    const TResolver resolver(*this, first);
    // A shape whose conditions' parameters are their values alone is found again by comparing its
    // conditions node by node, and takes this run's values from them: nothing is rendered for a run.
    // The others compare the conditions' text, rendered when first needed.
    std::vector<TSqlOperand> operands;
    for (const TSqlCondition& condition : FWhereList)
        condition.CollectOperands(operands);
    TSqlParamList conditionParams;
    std::optional<std::string> rendered;
    auto conditions = [&]() -> const std::string& {
        if (!rendered) {
            rendered.emplace();
            for (const TSqlCondition& condition : FWhereList) {
                *rendered += '\n';
                *rendered += condition.Render(resolver, conditionParams);
            }
        }
        return *rendered;
    };
    auto sameOperand = [](const TSqlOperand& a, const TSqlOperand& b) {
        if (a.index() != b.index()) return false;
        if (const auto* value = std::get_if<TSqlValue>(&a))
            return value->Kind() == std::get<TSqlValue>(b).Kind() && *value == std::get<TSqlValue>(b);
        return std::get<TSqlParamRef>(a).Name == std::get<TSqlParamRef>(b).Name;
    };
    auto same = [&](const TKeptCommands& kept) {
        if (kept.ClassId != FClassId || kept.TopRowCount != FTopRowCount || kept.Select != FSelectList ||
            !std::equal(kept.Order.begin(), kept.Order.end(), FOrderList.begin(), FOrderList.end(),
                        [](const TOrderTerm& a, const TOrderTerm& b) {
                            return a.Column == b.Column && a.Descending == b.Descending;
                        }) ||
            kept.Parts != parts || kept.Connections != connections)
            return false;
        if (kept.ByShape)
            return std::equal(
                kept.Where.begin(), kept.Where.end(), FWhereList.begin(), FWhereList.end(),
                [](const TSqlCondition& a, const TSqlCondition& b) { return a.HasSameShape(b); });
        return kept.Conditions == conditions();
    };
    // The most recently run shape first.
    auto found = std::find_if(FKeptShapes.begin(), FKeptShapes.end(),
                              [&](const std::unique_ptr<TKeptCommands>& kept) { return same(*kept); });
    if (found != FKeptShapes.end()) {
        std::rotate(FKeptShapes.begin(), found, found + 1);
    } else {
        auto fresh = std::make_unique<TKeptCommands>();
        TKeptCommands& kept = *fresh;
        TSqlParamList params;
        MakeSelectionScript(nullptr, params, {&first});
        // The statement's parameters start with its columns', then come the conditions'.
        TSqlParamList columns;
        MakeColumnList(resolver, columns, UnionColumns(nullptr));
        const std::vector<TSqlOperand>& items = params.GetItems();
        const size_t at = columns.GetCount();
        conditions();
        const std::vector<TSqlOperand>& given = conditionParams.GetItems();
        if (at + given.size() > items.size() ||
            !std::equal(given.begin(), given.end(), items.begin() + static_cast<std::ptrdiff_t>(at),
                        sameOperand))
            return; // not as expected: every part runs by its text
        kept.ClassId = FClassId;
        kept.Select = FSelectList;
        kept.Order = FOrderList;
        kept.TopRowCount = FTopRowCount;
        kept.ByShape = std::equal(given.begin(), given.end(), operands.begin(), operands.end(), sameOperand);
        kept.Where = FWhereList;
        kept.Conditions = *rendered;
        kept.Items = items;
        kept.ConditionsAt = at;
        kept.ConditionsCount = given.size();
        kept.Commands.resize(parts.size());
        kept.Differs.assign(parts.size(), false);
        kept.Parts = std::move(parts);
        kept.Connections = std::move(connections);
        FKeptShapes.insert(FKeptShapes.begin(), std::move(fresh));
        if (FKeptShapes.size() > MaxKeptShapes) FKeptShapes.pop_back();
    }
    TKeptCommands& kept = *FKeptShapes.front();
    if (!kept.ByShape) conditions();
    const std::vector<TSqlOperand>& given = kept.ByShape ? operands : conditionParams.GetItems();
    // The values in place: most runs have as many as the last one.
    const auto& items = kept.Items;
    TSqlParams& values = kept.Values;
    values.clear();
    values.reserve(items.size());
    for (size_t i = 0; i < kept.ConditionsAt; ++i)
        values.push_back(TSqlParamList::ResolveOne(items[i], FParams));
    for (const TSqlOperand& item : given)
        values.push_back(TSqlParamList::ResolveOne(item, FParams));
    for (size_t i = kept.ConditionsAt + kept.ConditionsCount; i < items.size(); ++i)
        values.push_back(TSqlParamList::ResolveOne(items[i], FParams));
    FKept = &kept;
}

std::unique_ptr<TSqlReader> TOBADOQuery::RunKeptCommand(size_t index, TSqlConnection& connection) {
    TKeptCommands& kept = *FKept;
    const TPartStatement& statement = FPartStatements[index];
    // A side query's connection past the kept ones goes back to the database after the run.
    if (index >= kept.Commands.size() || kept.Parts[index] != statement.Part ||
        kept.Connections[index] != statement.Connection || statement.Connection > MaxKeptSides ||
        kept.Differs[index])
        return nullptr;
    std::unique_ptr<TSqlCommand>& command = kept.Commands[index];
    if (!command) {
        TSqlParamList params;
        const std::string text = MakeSelectionScript(nullptr, params, {statement.Part});
        // Never the case as statements are made now; should it ever be, the part runs by text.
        if (!SameBinding(params.Resolve(FParams), kept.Values)) {
            kept.Differs[index] = true;
            return nullptr;
        }
        command = connection.Prepare(text);
    }
    // The command keeps its values from run to run: mostly they are this run's already.
    if (!SameBinding(command->GetParams(), kept.Values)) command->BindAll(kept.Values);
    return command->ExecuteQuery();
}

size_t TOBADOQuery::PartsToJoin(size_t statementsRun, size_t partsRead, int64_t given) const {
    size_t parts = statementsRun >= 2 ? size_t(1) << std::min<size_t>(statementsRun - 1, 16) : 1;
    if (statementsRun == 0 || FTopRowCount <= given) return parts;
    // The parts read gave `given` rows between them: the rest of the limit needs about as many parts
    // again per row, rounded down so that no part is read that the rows at hand may make needless
    // (none found yet: the doubling alone).
    if (given > 0) {
        const int64_t missing = FTopRowCount - given;
        const auto read = static_cast<int64_t>(partsRead);
        parts = std::max(parts, static_cast<size_t>(missing * read / given));
    }
    return parts;
}

void TOBADOQuery::OpenPartByPart() {
    std::vector<TMergedPartsReader::TOrderTerm> order;
    UnionColumns(&order);
    const bool descending = order.front().Descending;
    // The newest part, where new rows go, is read first whatever its rows (its bound changes with
    // them), unless a read without a limit goes oldest first: that read would hold the newest part open
    // (on a server, its rows in memory) from its first row to its last, so it reads that part's bound
    // too, in its own snapshot, and keeps it for no other run. A lone part holds no other open: its bound
    // would cost a statement (on a server, a round trip) per run and order nothing.
    const bool newestBounded = FTopRowCount == 0 && !descending && FPartStatements.size() > 1;
    for (TPartStatement& statement : FPartStatements) {
        statement.Read = false;
        statement.Unbounded = statement.Part == FAdditionalParts.front() && !newestBounded;
    }
    // The parts' extremes and order as the last run over the same parts found them, while the
    // database kept every extreme it had then (a write into an older part forgets them all): the
    // run takes that run's lists as they are, without a step per part.
    TOBDatabase* const kept = FStorage ? FStorage->FindDatabase() : nullptr;
    const uint64_t version = kept ? kept->GetPartExtremesVersion() : 0;
    const TOrderTerm& firstTerm = FOrderList.front();
    std::shared_ptr<const std::vector<size_t>> sorted;
    std::shared_ptr<const std::vector<TMergedPartsReader::TLazySource>> sources;
    if (kept && FOwnConnection && !newestBounded && FPartOrder.Version == version &&
        FPartOrder.ClassId == FClassId && FPartOrder.First == firstTerm.Column &&
        FPartOrder.Descending == firstTerm.Descending && FPartOrder.Parts == FAdditionalParts &&
        FPartOrder.Statements == FPartStatements.size() && FPartOrder.Order && FPartOrder.Sources) {
        sorted = FPartOrder.Order;
        sources = FPartOrder.Sources;
    } else {
        ReadExtremes();
        auto indices = std::make_shared<std::vector<size_t>>();
        for (size_t i = 0; i < FPartStatements.size(); ++i)
            if (FPartStatements[i].Unbounded || !FPartStatements[i].Extreme.IsNull())
                indices->push_back(i); // else empty
        std::stable_sort(indices->begin(), indices->end(), [&](size_t x, size_t y) {
            const TPartStatement& a = FPartStatements[x];
            const TPartStatement& b = FPartStatements[y];
            if (a.Unbounded || b.Unbounded) return a.Unbounded && !b.Unbounded;
            const int c = TMergedPartsReader::Compare(a.Extreme, b.Extreme);
            return descending ? c > 0 : c < 0;
        });
        auto lazy = std::make_shared<std::vector<TMergedPartsReader::TLazySource>>();
        lazy->reserve(indices->size());
        for (size_t index : *indices)
            lazy->push_back({FPartStatements[index].Extreme, FPartStatements[index].Unbounded});
        sorted = std::move(indices);
        sources = std::move(lazy);
        FPartOrder = {};
        if (kept && FOwnConnection) {
            FPartOrder.Version = version;
            FPartOrder.ClassId = FClassId;
            FPartOrder.First = firstTerm.Column;
            FPartOrder.Descending = firstTerm.Descending;
            FPartOrder.Parts = FAdditionalParts;
            FPartOrder.Statements = FPartStatements.size();
            FPartOrder.Order = sorted;
            FPartOrder.Sources = sources;
        }
    }
    // On a server each statement costs a round trip, so the newest part is read alone and, when it
    // runs short, the next ones together in one statement (the merge takes their surplus rows in
    // order): as many as the rows found so far per part say the limit needs, and at least twice as
    // many each time. SQLite has no round trip, and a union of parts costs it more than the parts one
    // by one (it sorts the union and compares whole rows to drop repeated ones, which the merge does
    // by the sort keys): each part is its own statement, kept compiled by its connection.
    // A read without a limit streams: each part alone, its rows as they come, so that the first row does
    // not wait for the log's and no more rows are at hand than the parts open give one by one.
    const bool joinParts = FConnection.Engine() != seSqlite && FTopRowCount > 0;
    auto statementsRun = std::make_shared<size_t>(0);
    // How many parts (in the order read) the last run of the same query needed; this run counts its own.
    size_t predicted = 0;
    if (joinParts) {
        if (FPartsNeededOver != FAdditionalParts) {
            FPartsNeeded.clear();
            FPartsNeededOver = FAdditionalParts;
        }
        const std::string& shape = PartsShapeKey(FPreparedBounds ? &*FPreparedBounds : nullptr);
        auto found = std::find_if(FPartsNeeded.begin(), FPartsNeeded.end(),
                                  [&](const TPartsNeeded& item) { return item.Shape == shape; });
        if (found != FPartsNeeded.end()) {
            predicted = found->Count;
            std::rotate(FPartsNeeded.begin(), found, found + 1);
        } else {
            if (FPartsNeeded.size() >= MaxPartsNeeded) FPartsNeeded.pop_back();
            FPartsNeeded.insert(FPartsNeeded.begin(), {shape, 0});
        }
        FPartsNeeded.front().Count = 0;
    }
    // One opener for every part: most are never read.
    auto openPart = [this, sorted, sources, joinParts, statementsRun,
                     predicted](size_t index, int64_t given, bool& enough) -> std::unique_ptr<TSqlReader> {
        const std::vector<size_t>& ordered = *sorted;
        TPartStatement& statement = FPartStatements[ordered[index]];
        // The merge opens a part only when its rows may be needed.
        if (joinParts && !FPartsNeeded.empty())
            FPartsNeeded.front().Count = std::max(FPartsNeeded.front().Count, index + 1);
        if (statement.Read) // with an earlier part
            return std::make_unique<TMergedPartsReader>(std::vector<std::unique_ptr<TSqlReader>>(),
                                                        std::vector<TMergedPartsReader::TOrderTerm>(), 0);
        TSqlConnection& connection = statement.Connection
                                         ? ProvideSideConnection(FSideQueries[statement.Connection - 1])
                                         : FConnection;
        // SQLite reads each part alone, mostly by its kept statement: no list of parts to make.
        if (!joinParts && FKept)
            if (auto reader =
                    RunKeptCommand(static_cast<size_t>(&statement - FPartStatements.data()), connection)) {
                statement.Read = true;
                ++*statementsRun;
                return reader;
            }
        std::vector<const TMetadata*> group;
        size_t joined = joinParts ? PartsToJoin(*statementsRun, index, given) : 1;
        // The same query as the last run, over the same parts: the first statement reads as many parts
        // as that run needed, which saves a round trip per statement it ran after its first.
        if (joinParts && *statementsRun == 0 && predicted) joined = std::max(joined, predicted);
        ++*statementsRun;
        for (size_t next = index; next < ordered.size() && group.size() < joined; ++next) {
            TPartStatement& part = FPartStatements[ordered[next]];
            if (!part.Read && part.Connection == statement.Connection) {
                part.Read = true;
                group.push_back(part.Part);
            }
        }
        const TSelectionBoundsList* bounds = FPreparedBounds ? &*FPreparedBounds : nullptr;
        // The same query over the same parts again (the window refreshed, a Rewind) takes the
        // text made the first time.
        std::shared_ptr<const TOBDatabase::TPartStatementText> made;
        TOBDatabase* database = FStorage ? FStorage->FindDatabase() : nullptr;
        std::string key;
        if (database) {
            // Appended in place: a temporary per part would cost an allocation each on every query.
            const std::string& shape = PartsShapeKey(bounds);
            size_t length = shape.size();
            for (const TMetadata* part : group)
                length += 1 + part->GetDatabaseName().size();
            key.reserve(length);
            key = shape;
            for (const TMetadata* part : group) {
                key += '\n';
                key += part->GetDatabaseName();
            }
            made = database->FindPartStatement(key);
        }
        if (!made) {
            const uint64_t generation = database ? database->GetPartsGeneration() : 0;
            auto fresh = std::make_shared<TOBDatabase::TPartStatementText>();
            fresh->Text = MakeSelectionScript(bounds, fresh->Params, group);
            made = fresh;
            if (database) database->KeepPartStatement(key, made, generation);
        }
        const TSqlParams values = made->Params.Resolve(FParams);
        // The first statement of a read without its snapshot yet: should its rows not be all the read
        // gives, the read begins its snapshot and runs it again there, so that every statement of the
        // read sees the parts as they were at one moment (a row updated in every part in between would
        // otherwise come twice, its old and its new state).
        // A statement over several parts that meets a damaged one does not say which: each is read
        // alone then, in the read's snapshot, and the damaged ones are left out.
        const bool findsDamaged = group.size() > 1 && PartsDatabase();
        if (FSnapshotWhenNeeded && !FConnection.InTransaction()) {
            auto* server = *statementsRun == 1 ? dynamic_cast<TPgConnection*>(&connection) : nullptr;
            if (server) {
                std::unique_ptr<TPgRowsReader> whole;
                try {
                    whole = server->QueryWhole(made->Text, values);
                } catch (const ESqlError& error) {
                    if (!findsDamaged || !error.IsDamaged()) throw;
                }
                if (whole && IsWholeRead(*whole, ordered, *sources)) {
                    // The merge opens no later part: the parts the rows reached are counted here.
                    enough = true;
                    if (joinParts && !FPartsNeeded.empty())
                        FPartsNeeded.front().Count =
                            std::max(FPartsNeeded.front().Count, PartsReachedBy(*whole, *sources, index));
                    return whole;
                }
                if (!whole) {
                    FConnection.Begin(tmSnapshot);
                    FOwnTransaction = true;
                    return ReadPartsAlone(*server, group, bounds);
                }
            }
            FConnection.Begin(tmSnapshot);
            FOwnTransaction = true;
        }
        if (auto* server = dynamic_cast<TPgConnection*>(&connection); server && connection.InTransaction()) {
            // On a server a read without a limit goes through a cursor: planned for its first rows,
            // paged, and dropped at little cost when the read is given up (see TPgCursorReader).
            // Its first page is read alone by its kept statement when the cursor, declared after it, sees
            // the same rows in the same order: the query's own snapshot, a sort ending with the ids.
            if (FTopRowCount == 0 && !FReadsEveryRow)
                return std::make_unique<TPgCursorReader>(*server, made->Text, values,
                                                         FOwnConnection && FOwnTransaction &&
                                                             FOrderList.back().Column.Kind == qcObjectId);
            // In a savepoint of its own, so that a damaged part leaves the read's transaction usable.
            auto rows = server->SendRead({}, made->Text, values);
            if (!findsDamaged) return rows;
            try {
                rows->Wait();
                return rows;
            } catch (const ESqlError& error) {
                if (!error.IsDamaged()) throw;
            }
            return ReadPartsAlone(*server, group, bounds);
        }
        // Every row of a lone part outside a transaction (see PreparePartByPart): in one answer too.
        if (auto* server = dynamic_cast<TPgConnection*>(&connection); server && FReadsEveryRow)
            return server->QueryWhole(made->Text, values);
        // The connection keeps the compiled statement for the next query.
        return connection.Query(made->Text, values);
    };
    // A part read alone that is found damaged as the read meets it is left out, and the read goes on
    // with the others.
    const bool leavesOut = PartsDatabase() != nullptr;
    auto damaged = [this, sorted, leavesOut](size_t index, const std::exception& error) {
        const auto* sql = dynamic_cast<const ESqlError*>(&error);
        if (!leavesOut || !sql || !sql->IsDamaged()) return false;
        LeaveOutDamagedPart(*FPartStatements[(*sorted)[index]].Part, error.what());
        return true;
    };
    // The opener goes into the merge as it is: no copy of what it holds.
    TMergedPartsReader::TOpenPart open = [openPart = std::move(openPart),
                                          damaged](size_t index, int64_t given,
                                                   bool& enough) -> std::unique_ptr<TSqlReader> {
        try {
            return openPart(index, given, enough);
        } catch (const std::exception& error) {
            if (!damaged(index, error)) throw;
            return std::make_unique<TMergedPartsReader>(std::vector<std::unique_ptr<TSqlReader>>(),
                                                        std::vector<TMergedPartsReader::TOrderTerm>(), 0);
        }
    };
    auto merged = std::make_unique<TMergedPartsReader>(std::move(sources), std::move(open), std::move(order),
                                                       FTopRowCount);
    merged->SetOnPartFailure(damaged);
    // A group of parts read on a connection of its own gives it back once every part of it with rows
    // has been read: a long read holds the connections of the parts it is in, not of all it passed.
    // SQLite: a read without a limit lets go of the pages it read in a part as it leaves it, so that
    // the connections that outlive the read (the storage's, the groups kept) do not hold a page
    // cache for every part it passed.
    const bool releasesPages = FTopRowCount == 0 && FConnection.Engine() == seSqlite;
    if (!FSideQueries.empty() || releasesPages) {
        auto left = std::make_shared<std::vector<size_t>>(FSideQueries.size() + 1);
        for (size_t index : *sorted)
            ++(*left)[FPartStatements[index].Connection];
        merged->SetOnPartRead([this, sorted, left, releasesPages](size_t index) {
            const TPartStatement& statement = FPartStatements[(*sorted)[index]];
            const size_t connection = statement.Connection;
            if (releasesPages) ReleasePartPages(statement);
            if (connection && --(*left)[connection] == 0) ReleaseSideConnection(connection - 1);
        });
    }
    FRecordset = std::move(merged);
    MoveToFirstRow();
}

std::unique_ptr<TSqlReader> TOBADOQuery::ReadPartsAlone(TPgConnection& server,
                                                        const std::vector<const TMetadata*>& group,
                                                        const TSelectionBoundsList* bounds) {
    std::vector<std::unique_ptr<TSqlReader>> readers;
    for (const TMetadata* part : group) {
        TSqlParamList params;
        const std::string text = MakeSelectionScript(bounds, params, {part});
        auto rows = server.SendRead({}, text, params.Resolve(FParams));
        try {
            rows->Wait();
        } catch (const ESqlError& error) {
            if (!error.IsDamaged()) throw;
            LeaveOutDamagedPart(*part, error.what());
            continue;
        }
        readers.push_back(std::move(rows));
    }
    std::vector<TMergedPartsReader::TOrderTerm> order;
    UnionColumns(&order);
    return std::make_unique<TMergedPartsReader>(std::move(readers), std::move(order), FTopRowCount);
}

TOBDatabase* TOBADOQuery::PartsDatabase() const {
    if (FStorage) return FStorage->FindDatabase();
    return FPartsDatabase;
}

void TOBADOQuery::LeaveOutDamagedPart(const TMetadata& part, const std::string& detail) {
    TOBDatabase* const database = PartsDatabase();
    if (!database) return;
    database->NotePartDamaged(part.GetDatabaseName(), detail);
    if (!FRaisesOnDamage) return;
    const auto unavailable = database->GetUnavailableParts();
    const auto named = unavailable.find(part.GetDatabaseName());
    throw ESqlError(named != unavailable.end() ? named->second : detail, true);
}

bool TOBADOQuery::LeaveOutDamagedParts() {
    TOBDatabase* const database = PartsDatabase();
    if (!database || !FInParts) return false;
    // On a server inside a transaction, each part is read through a cursor, in a savepoint of its own
    // (see OpenCommand).
    auto* server = dynamic_cast<TPgConnection*>(&FConnection);
    if (server && !server->InTransaction()) server = nullptr;
    const TSelectionBoundsList* bounds = FPreparedBounds ? &*FPreparedBounds : nullptr;
    const std::vector<std::string> attached = AttachedHere();
    std::vector<const TMetadata*> whole;
    bool found = false;
    for (const TMetadata* part : FAdditionalParts) {
        TSqlParamList params;
        const std::string text = MakeSelectionScript(bounds, params, {part});
        const TSqlParams values = params.Resolve(FParams);
        // A part this connection has not attached is read on a connection of its own.
        std::unique_ptr<TSqlConnection> own;
        if (!IsAttachedHere(*part, attached))
            own = TDetachedParts::OpenReadConnection(MainFileName(), {part->GetDatabaseName()});
        TSqlConnection& connection = own ? *own : FConnection;
        try {
            // Read to its end: a damaged page may lie anywhere in what the statement reads.
            if (server) {
                for (TPgCursorReader rows(*server, text, values); rows.Next();) {}
            } else {
                for (auto rows = connection.Query(text, values); rows->Next();) {}
            }
            whole.push_back(part);
        } catch (const ESqlError& error) {
            if (!error.IsDamaged()) throw;
            LeaveOutDamagedPart(*part, error.what());
            found = true;
        }
    }
    if (!found) return false;
    std::optional<TSelectionBoundsList> preparedBounds = FPreparedBounds;
    SetAdditionalParts(std::move(whole));
    Prepare(preparedBounds ? &*preparedBounds : nullptr);
    return true;
}

void TOBADOQuery::ReleaseSideConnection(size_t index) {
    TSideQuery& side = FSideQueries[index];
    side.Command.reset();
    if (!side.Connection) return;
    side.Connection->Rollback();
    if (side.Parts.empty()) {
        side.Connection.reset();
        return;
    }
    // Part by part, a query on a connection of its own keeps its first groups' connections with
    // their statements for its next run.
    if (FOwnConnection && index < MaxKeptSides) {
        if (FKeptSides.size() <= index) FKeptSides.resize(index + 1);
        TKeptSide& kept = FKeptSides[index];
        if (kept.Parts != side.Parts) kept.Parts = side.Parts;
        kept.Generation = side.Generation;
        kept.Connection = std::move(side.Connection);
        return;
    }
    DropKeptCommands(index + 1);
    // A read without a limit goes through many groups: their connections, with the pages they read,
    // are let go rather than kept for later queries.
    if (FTopRowCount == 0) {
        side.Connection.reset();
        return;
    }
    // The group is the same for the next query over the same parts.
    if (TOBDatabase* database = FStorage ? FStorage->FindDatabase() : nullptr)
        database->ReturnSideConnection(side.PartNames(), std::move(side.Connection), side.Generation);
    side.Connection.reset();
}

void TOBADOQuery::ReleasePartPages(const TPartStatement& statement) noexcept {
    TSqlConnection* connection =
        statement.Connection ? FSideQueries[statement.Connection - 1].Connection.get() : &FConnection;
    auto* sqlite = dynamic_cast<TSqliteConnection*>(connection);
    if (!sqlite) return;
    try {
        sqlite->ReleaseCachedPages(statement.Part->GetDatabaseName());
    } catch (...) {
        // Only memory is at stake: the read goes on.
        TraceException("Cannot release the pages read in a database part");
    }
}

size_t TOBADOQuery::GetSideConnectionCount() const {
    return static_cast<size_t>(
        std::count_if(FSideQueries.begin(), FSideQueries.end(),
                      [](const TSideQuery& side) { return side.Connection != nullptr; }));
}

bool TOBADOQuery::IsWholeRead(const TPgRowsReader& rows, const std::vector<size_t>& ordered,
                              const std::vector<TMergedPartsReader::TLazySource>& extremes) const {
    // The first part in the order not read yet is the one the merge would open next (see
    // TMergedPartsReader::OpenNeededParts): it opens none while the row at hand goes before its extreme.
    // The extremes are the run's own list: a run that takes the last run's order reads none of them
    // into the part statements.
    size_t next = 0;
    while (next < ordered.size() && FPartStatements[ordered[next]].Read)
        ++next;
    if (next == ordered.size()) return true;
    const TMergedPartsReader::TLazySource& part = extremes[next];
    if (part.Unbounded || rows.GetRowCount() < FTopRowCount) return false;
    std::vector<TMergedPartsReader::TOrderTerm> order;
    UnionColumns(&order);
    const int c =
        TMergedPartsReader::Compare(rows.GetValueAt(FTopRowCount - 1, order.front().Column), part.Extreme);
    return order.front().Descending ? c > 0 : c < 0;
}

size_t TOBADOQuery::PartsReachedBy(const TPgRowsReader& rows,
                                   const std::vector<TMergedPartsReader::TLazySource>& extremes,
                                   size_t from) const {
    // Short of the limit, the merge goes on to every part after the rows.
    if (rows.GetRowCount() < FTopRowCount) return extremes.size();
    std::vector<TMergedPartsReader::TOrderTerm> order;
    UnionColumns(&order);
    const TSqlValue last = rows.GetValueAt(FTopRowCount - 1, order.front().Column);
    size_t reached = from + 1;
    for (; reached < extremes.size(); ++reached) {
        const TMergedPartsReader::TLazySource& part = extremes[reached];
        if (part.Unbounded) continue;
        const int c = TMergedPartsReader::Compare(last, part.Extreme);
        if (order.front().Descending ? c > 0 : c < 0) break;
    }
    return reached;
}

std::vector<std::string> TOBADOQuery::TSideQuery::PartNames() const {
    return DatabaseNames(Parts);
}

TSqlConnection& TOBADOQuery::ProvideSideConnection(TSideQuery& side) {
    if (!side.Connection) {
        TOBDatabase* database = FStorage ? FStorage->FindDatabase() : nullptr;
        const auto index = static_cast<size_t>(&side - FSideQueries.data());
        // The one the query kept from its last run, with the statements made on it, while it still
        // attaches the group's parts as they are.
        if (index < FKeptSides.size() && FKeptSides[index].Connection) {
            TKeptSide& kept = FKeptSides[index];
            if (database && kept.Parts == side.Parts && kept.Generation == database->GetPartsGeneration()) {
                side.Connection = std::move(kept.Connection);
                side.Generation = kept.Generation;
            } else {
                DropKeptCommands(index + 1);
                kept.Connection.reset();
            }
        }
        if (!side.Connection) {
            DropKeptCommands(index + 1);
            side.Connection =
                database ? database->TakeSideConnection(MainFileName(), side.PartNames(), side.Generation)
                         : TDetachedParts::OpenReadConnection(MainFileName(), side.PartNames());
        }
        side.Connection->Begin(tmSnapshot);
    }
    return *side.Connection;
}

void TOBADOQuery::DropKeptCommands(size_t connection) {
    for (const std::unique_ptr<TKeptCommands>& kept : FKeptShapes)
        for (size_t i = 0; i < kept->Commands.size(); ++i)
            if (kept->Connections[i] == connection) kept->Commands[i].reset();
}

void TOBADOQuery::ReadExtremes() {
    TOBDatabase* database = FStorage ? FStorage->FindDatabase() : nullptr;
    const std::string key = ExtremeKey();
    // The kept ones of every part at once; the others are read, one statement per connection.
    std::vector<const TMetadata*> bounded;
    std::vector<TPartStatement*> statements;
    bounded.reserve(FPartStatements.size());
    statements.reserve(FPartStatements.size());
    for (TPartStatement& statement : FPartStatements)
        if (!statement.Unbounded) {
            // Each is read anew: one kept from the last run may be outdated by now.
            statement.Extreme = TSqlValue();
            bounded.push_back(statement.Part);
            statements.push_back(&statement);
        }
    std::vector<std::optional<TSqlValue>> kept;
    if (database) database->FindPartExtremes(key, bounded, kept);
    std::vector<std::vector<TPartStatement*>> missing(FSideQueries.size() + 1);
    for (size_t i = 0; i < statements.size(); ++i) {
        // The newest part's bound moves with its new rows: never one kept.
        if (database && kept[i] && statements[i]->Part != FAdditionalParts.front())
            statements[i]->Extreme = std::move(*kept[i]);
        else
            missing[statements[i]->Connection].push_back(statements[i]);
    }
    for (size_t connection = 0; connection < missing.size(); ++connection) {
        if (missing[connection].empty()) continue;
        TSqlConnection& target =
            connection ? ProvideSideConnection(FSideQueries[connection - 1]) : FConnection;
        auto read = [&](const std::vector<TPartStatement*>& group) {
            std::vector<const TMetadata*> parts;
            for (const TPartStatement* statement : group)
                parts.push_back(statement->Part);
            const std::string text = MakeExtremesScript(parts);
            ExecuteCommand(text, {}, [&] {
                std::unique_ptr<TSqlReader> row;
                // On a server, in a savepoint of its own when in a transaction (see SendRead): a damaged
                // part among them leaves the transaction usable for each to be read alone.
                if (auto* server = dynamic_cast<TPgConnection*>(&target)) {
                    auto rows = server->SendRead({}, text, {});
                    rows->Wait();
                    row = std::move(rows);
                } else {
                    row = target.Query(text);
                }
                if (!row->Next()) return;
                int column = 0;
                for (TPartStatement* statement : group) {
                    statement->Extreme = row->GetValue(column++);
                    if (database && statement->Part != FAdditionalParts.front())
                        database->KeepPartExtreme(statement->Part->GetDatabaseName(), key,
                                                  statement->Extreme);
                }
            });
        };
        try {
            read(missing[connection]);
        } catch (const ESqlError& error) {
            // A damaged part among them (the failed statement leaves the transaction as it was): each is
            // read alone, and the damaged ones are left out as holding nothing.
            if (!error.IsDamaged() || !PartsDatabase()) throw;
            for (TPartStatement* statement : missing[connection])
                try {
                    read({statement});
                } catch (const ESqlError& alone) {
                    if (!alone.IsDamaged()) throw;
                    statement->Extreme = TSqlValue();
                    LeaveOutDamagedPart(*statement->Part, alone.what());
                }
        }
    }
}

std::string TOBADOQuery::MainFileName() const {
    auto* sqlite = dynamic_cast<TSqliteConnection*>(&FConnection);
    return sqlite ? sqlite->GetMainFileName() : std::string();
}

bool TOBADOQuery::IsAttachedHere(const TMetadata& part, const std::vector<std::string>& attached) const {
    // The main database, read as the one part (the history, which it holds whole).
    if (FConnection.Engine() != seSqlite || &part == &FMainMetadata) return true;
    return std::find(attached.begin(), attached.end(), part.GetDatabaseName()) != attached.end();
}

std::vector<std::string> TOBADOQuery::AttachedHere() const {
    auto* sqlite = dynamic_cast<TSqliteConnection*>(&FConnection);
    return sqlite ? sqlite->GetAttachedNames() : std::vector<std::string>();
}

std::vector<std::vector<const TMetadata*>>
TOBADOQuery::SplitDetachedParts(std::vector<const TMetadata*>& parts) const {
    std::vector<std::vector<const TMetadata*>> groups;
    auto* sqlite = dynamic_cast<TSqliteConnection*>(&FConnection);
    if (!sqlite) return groups;
    const std::vector<std::string> attached = sqlite->GetAttachedNames();
    const size_t limit = static_cast<size_t>(std::max(sqlite->GetAttachLimit(), 1));
    std::vector<const TMetadata*> here;
    for (const TMetadata* part : parts) {
        if (IsAttachedHere(*part, attached)) {
            here.push_back(part);
            continue;
        }
        if (groups.empty() || groups.back().size() >= limit) groups.emplace_back();
        groups.back().push_back(part);
    }
    parts = std::move(here);
    return groups;
}

void TOBADOQuery::Unprepare(bool mayThrow) {
    FRecordset.reset();
    FKept = nullptr;
    FEof = true;
    const bool partByPart = std::exchange(FPartByPart, false);
    FPartsShapeKey.clear();
    for (size_t index = 0; index < FSideQueries.size(); ++index)
        ReleaseSideConnection(index);
    // Part by part over the own connection's parts, the statements and groups serve the next run.
    if (!partByPart || !FStatementsOfSplit) ForgetPartStatements();
    FCommand.reset();
    FCommandParams.Clear();
    FPreparedBounds.reset();
    if (!FOwnTransaction) return;
    FOwnTransaction = false;
    auto transaction = TSqlTransaction::Adopt(FConnection);
    try {
        // A query's own connection only read in its snapshot: on a server the commit need not cost a
        // round trip of its own, its answer comes with the connection's next statement.
        if (FOwnConnection)
            transaction.CommitWithoutWaiting();
        else
            transaction.Commit();
    } catch (const ESqlError& error) {
        // SQLite answers the end of a read that met a damaged part with that damage again: the part
        // is left out already, and the read wrote nothing.
        if (mayThrow && !error.IsDamaged()) throw;
    } catch (...) {
        if (mayThrow) throw;
    }
}

TOBADOQueryReader& TOBADOQuery::Execute() {
    return Open(nullptr);
}

TOBADOQueryReader& TOBADOQuery::ExecuteWithBounds(const TSelectionBoundsList& bounds) {
    return Open(&bounds);
}

TOBADOQueryReader& TOBADOQuery::Open(const TSelectionBoundsList* bounds) {
    if (GetActive()) throw EInvalidOperation(SQueryIsActive);
    TOBADOQueryReader& reader = GetReader();
    // A run starts before its first row, wherever the reader's last run stopped.
    reader.Close();
    ++FRunNumber;
    if (OfflineMode) return reader;
    Prepare(bounds);
    BeforeOpen();
    OpenRecordset();
    StartCounting();
    return reader;
}

void TOBADOQuery::StartCounting() {
    FRowsGiven = FEof ? 0 : 1;
    FLastRowKeys.clear();
    // Part by part, the merge leaves out a part that fails as it is read (see OpenPartByPart).
    FKeepsLastRow = FRecordset && FInParts && !FPartByPart && PartsDatabase() && MayGoOnPastLastRow();
    FLastRowOrder.clear();
    FLastRowColumns.clear();
    if (!FKeepsLastRow) return;
    UnionColumns(&FLastRowOrder);
    for (const auto& term : FLastRowOrder)
        FLastRowColumns.push_back(term.Column);
    FLastRowKeys.resize(FLastRowColumns.size());
}

bool TOBADOQuery::MayGoOnPastLastRow() const {
    // One row per object, sorted down to the object id.
    return FComplexFieldId < 0 && !FOrderList.empty() && FOrderList.back().Column.Kind == qcObjectId;
}

void TOBADOQuery::OpenRecordset() {
    if (FPartByPart) {
        OpenPartByPart();
        return;
    }
    try {
        OpenCommand();
    } catch (const ESqlError& error) {
        // Read again without the parts that fail alone; each time one part fewer at least.
        if (!error.IsDamaged() || !LeaveOutDamagedParts()) throw;
        OpenRecordset();
    }
}

void TOBADOQuery::OpenCommand() {
    const TSqlParams values = FCommandParams.Resolve(FParams);
    FCommand->BindAll(values);
    if (!FSideQueries.empty()) {
        OpenMergedRecordset(values);
        return;
    }
    // On a server inside a transaction, a statement over the parts that meets a damaged one would abort
    // the transaction: it runs in a savepoint of its own, through a cursor when it has no limit.
    auto* server = dynamic_cast<TPgConnection*>(&FConnection);
    if (server && server->InTransaction() && FInParts && PartsDatabase()) {
        const std::string& text = FCommand->GetText();
        // A load reads its rows whole, as it would outside the parts; so does a read of every row,
        // which a cursor would plan for its first rows and fetch page by page.
        if (FTopRowCount == 0 && !FRaisesOnDamage && !FReadsEveryRow) {
            FRecordset = std::make_unique<TPgCursorReader>(*server, text, values);
        } else {
            auto rows = server->SendRead({}, text, values);
            rows->Wait();
            FRecordset = std::move(rows);
        }
        MoveToFirstRow();
        return;
    }
    ExecuteCommand(FCommand->GetText(), values, [&] {
        FRecordset = FCommand->ExecuteQuery();
        MoveToFirstRow();
    });
}

void TOBADOQuery::MoveToFirstRow() {
    {
        TUndoOnFailure undoOnFailure([&] {
            FRecordset.reset();
            FEof = true;
        });
        FEof = !FRecordset->Next();
    }
}

void TOBADOQuery::OpenMergedRecordset(const TSqlParams& values) {
    std::vector<std::unique_ptr<TSqlReader>> readers;
    ExecuteCommand(FCommand->GetText(), values, [&] { readers.push_back(FCommand->ExecuteQuery()); });
    for (TSideQuery& side : FSideQueries) {
        const TSqlParams sideValues = side.Params.Resolve(FParams);
        side.Command->BindAll(sideValues);
        ExecuteCommand(side.Command->GetText(), sideValues,
                       [&] { readers.push_back(side.Command->ExecuteQuery()); });
    }
    std::vector<TMergedPartsReader::TOrderTerm> order;
    UnionColumns(&order);
    FRecordset = std::make_unique<TMergedPartsReader>(std::move(readers), std::move(order), FTopRowCount);
    MoveToFirstRow();
}

void TOBADOQuery::Rewind() {
    if (!GetActive()) return;
    FRecordset.reset();
    OpenRecordset();
    StartCounting();
}

void TOBADOQuery::Close() {
    FRecordset.reset();
    FEof = true;
}

TOBADOQueryReader& TOBADOQuery::GetReader() {
    if (!FReader) FReader = CreateReader();
    return *FReader;
}

std::unique_ptr<TOBADOQueryReader> TOBADOQuery::CreateReader() {
    return std::make_unique<TOBADOQueryReader>(*this);
}

TSqlReader& TOBADOQuery::GetRecordset() const {
    if (!FRecordset || FEof) throw EInvalidOperation(SEndOfDataReached);
    return *FRecordset;
}

void TOBADOQuery::MoveNext() {
    if (!FRecordset || FEof) return;
    if (FKeepsLastRow) {
        // Read before the statement moves on: a failed step leaves no row to read it from.
        FRecordset->GetValues(FLastRowColumns, FLastRowKeys);
    }
    try {
        FEof = !FRecordset->Next();
    } catch (const ESqlError& error) {
        if (!error.IsDamaged() || !FInParts || FPartByPart || !PartsDatabase()) throw;
        GoOnWithoutDamagedParts(error);
        return;
    }
    if (FEof) return;
    ++FRowsGiven;
    // Gone on past a damaged part: the statement run again counts from its own first row.
    if (FTopRowCount > 0 && FRowsGiven > FTopRowCount) FEof = true;
}

void TOBADOQuery::GoOnWithoutDamagedParts(const ESqlError& error) {
    FRecordset.reset();
    FEof = true;
    // Which part it was: each is read alone, and the damaged ones are left out.
    if (!LeaveOutDamagedParts()) throw error;
    if (!FKeepsLastRow) {
        // The rows given cannot be told from those still to come.
        std::string named;
        for (const auto& [name, problem] : PartsDatabase()->GetUnavailableParts())
            named += (named.empty() ? "" : "; ") + problem;
        throw ESqlError("The read stopped at a damaged database part: " + named, true);
    }
    const std::vector<TSqlValue> last = FLastRowKeys;
    const std::vector<TMergedPartsReader::TOrderTerm> order = FLastRowOrder;
    auto pastLast = [&] {
        for (size_t i = 0; i < order.size(); ++i) {
            const int c = TMergedPartsReader::Compare(FRecordset->GetValue(order[i].Column), last[i]);
            if (c != 0) return order[i].Descending ? c < 0 : c > 0;
        }
        return false;
    };
    OpenRecordset();
    while (!FEof && !pastLast())
        FEof = !FRecordset->Next();
    if (FEof) return;
    if (FTopRowCount > 0 && FRowsGiven >= FTopRowCount) {
        FEof = true;
        return;
    }
    ++FRowsGiven;
}

TSelectionBoundsList TOBADOQuery::GetBounds(bool withCount, int64_t& count) {
    count = 0;
    TSelectionBoundsList result;
    if (OfflineMode) return result;
    std::vector<const TMetadata*> parts;
    if (FInParts)
        parts = FAdditionalParts;
    else
        parts.push_back(&FMainMetadata);
    const std::vector<std::string> attached = FInParts ? AttachedHere() : std::vector<std::string>();
    for (const TMetadata* part : parts) {
        const TResolver resolver(*this, *part);
        TSqlParamList params;
        const std::string objectId = resolver.ObjectIdColumn();
        const std::string text = "SELECT MIN(" + objectId + "), MAX(" + objectId + ")" +
                                 (withCount ? ", COUNT(*)" : "") + MakeFromWhere(*part, params, nullptr);
        const TSqlParams values = params.Resolve(FParams);
        // A part this connection has not attached is read on a connection of its own.
        std::unique_ptr<TSqlConnection> own;
        if (FInParts && !IsAttachedHere(*part, attached))
            own = TDetachedParts::OpenReadConnection(MainFileName(), {part->GetDatabaseName()});
        TSqlConnection& connection = own ? *own : FConnection;
        auto* server = dynamic_cast<TPgConnection*>(&connection);
        try {
            ExecuteCommand(text, values, [&] {
                std::unique_ptr<TSqlReader> reader;
                // On a server, in a savepoint of its own inside a transaction: a damaged part leaves the
                // transaction usable for the other parts (see SendRead).
                if (server && server->InTransaction() && FInParts && PartsDatabase()) {
                    auto rows = server->SendRead({}, text, values);
                    rows->Wait();
                    reader = std::move(rows);
                } else {
                    reader = connection.Query(text, values);
                }
                if (!reader->Next()) return;
                result.push_back({part->GetDatabaseName(), {reader->GetInt64(0), reader->GetInt64(1)}});
                if (withCount) count += reader->GetInt64(2);
            });
        } catch (const ESqlError& error) {
            // A damaged part holds nothing the query can read: it is left out, the others counted.
            if (!error.IsDamaged() || !FInParts || !PartsDatabase()) throw;
            LeaveOutDamagedPart(*part, error.what());
        }
    }
    return result;
}

int64_t TOBADOQuery::GetCount() {
    int64_t count = 0;
    GetBounds(true, count);
    return count;
}

std::vector<TOBADOQuery::TDeleteStatement>
TOBADOQuery::MakeDeleteStatements(const std::vector<const TMetadata*>& parts) const {
    std::vector<TDeleteStatement> statements;
    for (const TMetadata* part : parts) {
        const TResolver resolver(*this, *part);
        auto selected = [&](TSqlParamList& params) {
            return "(SELECT " + resolver.ObjectIdColumn() + MakeFromWhere(*part, params, nullptr) + ")";
        };
        // A class kept in the parts has no keys that would take its side tables' rows along.
        if (FInParts) {
            TFieldDefinitionEnumerator fields(FClassId, fcfComplex);
            while (fields.MoveNext()) {
                TSqlParamList params;
                std::string text = "DELETE FROM " +
                                   part->GetTableNameForComplexField(fields.GetCurrent().FieldId) +
                                   " WHERE " + QuoteIdentifier("Owner") + " IN " + selected(params);
                statements.push_back({std::move(text), std::move(params), false, part->GetPartName()});
            }
        }
        TSqlParamList params;
        std::string text = "DELETE FROM " + resolver.MainTable() + " WHERE " + QuoteIdentifier("ObjectId") +
                           " IN " + selected(params);
        statements.push_back({std::move(text), std::move(params), true, part->GetPartName()});
    }
    return statements;
}

// TSelectObjectTypesQuery

void TSelectObjectTypesQuery::SelectTypes(int32_t classId) {
    if (GetPrepared() && GetClassId() == classId) return;
    Initialize();
    SetSelection(classId, {TSqlColumnRef::ObjectId(), TSqlColumnRef::TypeId()});
}

void TSelectObjectTypesQuery::WhereClassId(int32_t classId) {
    Where(TSqlCondition::Compare(TSqlColumnRef::TypeId(), soEqual, TSqlValue(GetTypeId(classId))));
}

void TSelectObjectTypesQuery::WhereClassIn(const std::vector<int32_t>& classIds) {
    std::vector<TSqlValue> typeIds;
    for (int32_t classId : classIds)
        typeIds.emplace_back(GetTypeId(classId));
    Where(TSqlCondition::In(TSqlColumnRef::TypeId(), std::move(typeIds)));
}

int64_t TSelectObjectTypesQuery::DeleteObjects() {
    if (!GetStorage()) throw EInvalidOperation(SDeletionNeedsStorage);
    return DeleteSelected(*GetStorage());
}

int64_t TSelectObjectTypesQuery::DeleteObjects(ISqlQuerySite& storage) {
    if (&storage.GetConnection() != &GetConnection() && GetStorage() != &storage)
        throw EInvalidOperation(SNotTheStoragesConnection);
    return DeleteSelected(storage);
}

int64_t TSelectObjectTypesQuery::DeleteSelected(ISqlQuerySite& storage) {
    if (OfflineMode) return 0;
    if (GetActive()) throw EInvalidOperation(SQueryIsActive);
    // A prepared query's own read transaction ends first: the deletion takes the write lock itself.
    SetPrepared(false);
    std::vector<const TMetadata*> parts{&storage.GetMainMetadata()};
    if (IsAdditionalObjectsSelected()) {
        // An object saved from the main database has rows there and in every part.
        const auto additional = storage.GetDatabase().GetAdditionalPartsMetadata(false);
        parts.insert(parts.end(), additional.begin(), additional.end());
    }
    const auto statements = MakeDeleteStatements(parts);
    std::lock_guard<TOBStorage> storageLock(storage.GetObjectStorage());
    TSqlConnection& connection = storage.GetConnection();
    auto transaction = TSqlTransaction::UnlessOpen(connection, tmWrite);
    int64_t count = 0;
    TOBDatabase& database = storage.GetDatabase();
    transaction.OnRollback([&database] { database.CancelDetachedWrites(); });
    // Also inside the caller's transaction: the deletion is ordered with the other clients' saves.
    storage.GetLocker().LockForWrite();
    for (const auto& statement : statements) {
        const TSqlParams values = statement.Params.Resolve(GetParams());
        // A part not attached to the storage's connection is written through one of its own.
        TSqlConnection& target = statement.PartName.empty() || database.IsPartAttached(statement.PartName)
                                     ? connection
                                     : database.GetDetachedConnection(statement.PartName);
        const int64_t rows =
            ExecuteCommand(statement.Text, values, [&] { return target.Execute(statement.Text, values); });
        if (statement.ObjectRows) count += rows;
    }
    // Before the main database's commit, so that a part that cannot commit fails the deletion; also in
    // the caller's transaction: no write lock on a detached part outlives the call.
    database.CommitDetachedWrites();
    transaction.Commit();
    return count;
}

TTypeReader& TSelectObjectTypesQuery::GetTypeReader() {
    return static_cast<TTypeReader&>(GetReader());
}

std::unique_ptr<TOBADOQueryReader> TSelectObjectTypesQuery::CreateReader() {
    return std::make_unique<TTypeReader>(*this);
}

// TSelectModificationsQuery

void TSelectModificationsQuery::SelectObjects(int32_t classId, bool withDescendants) {
    if (GetPrepared() && GetClassId() == classId && FSelectedWithDescendants == withDescendants) return;
    Initialize();
    SelectTypes(classId);
    FSelectedWithDescendants = withDescendants;
    // A part's table holds exactly its class.
    if (!IsAdditionalObjectsSelected() && classId != _OBPersistent) {
        if (!withDescendants) {
            WhereClassId(classId);
        } else {
            std::vector<int32_t> classes;
            TInheritedClassesEnumerator inherited(classId, false);
            while (inherited.MoveNext())
                classes.push_back(inherited.GetCurrentClassId());
            WhereClassIn(classes);
        }
    }
    if (classId == _OBPersistent) return;
    WalkFieldsOf(classId);
    for (int32_t fieldId : FSimpleFields)
        AddSelectColumn(TSqlColumnRef::Field(fieldId));
}

void TSelectModificationsQuery::WalkFieldsOf(int32_t classId) {
    if (FFieldsOfClass == classId) return;
    FFieldsOfClass = -1;
    FSimpleFields.clear();
    FComplexFields.clear();
    TFieldDefinitionEnumerator simple(classId, fcfSimple);
    while (simple.MoveNext())
        FSimpleFields.push_back(simple.GetCurrent().FieldId);
    TFieldDefinitionEnumerator complex(classId, fcfComplex);
    while (complex.MoveNext())
        FComplexFields.push_back(complex.GetCurrent().FieldId);
    FFieldsOfClass = classId;
}

void TSelectModificationsQuery::BeforeOpen() {
    FItems.clear();
    if (!FLoadComplexFields || GetClassId() == _OBPersistent) return;
    // The items of every selected object, read before the objects' rows so that each row finds its
    // items whatever the order of the rows.
    WalkFieldsOf(GetClassId());
    for (const int32_t fieldId : FComplexFields) {
        TSelectFieldItemsQuery items(GetConnection(), GetMainMetadata(), GetAdditionalParts(),
                                     PartsDatabase());
        items.SelectFieldItems(GetClassId(), fieldId);
        for (const auto& condition : GetWhereList())
            items.Where(condition);
        for (const auto& [name, value] : GetParams())
            items.SetParam(name, value);
        TFieldItemsReader& reader = items.GetFieldItemsReader();
        items.Execute();
        auto& owners = FItems[fieldId];
        while (reader.ReadNext())
            owners.emplace(reader.GetCurrentObjectId().Value, reader.GetCurrentItems());
    }
}

bool TSelectModificationsQuery::ReadsBeforeOpen() const {
    if (!FLoadComplexFields || GetClassId() == _OBPersistent) return false;
    if (FFieldsOfClass == GetClassId()) return !FComplexFields.empty();
    TFieldDefinitionEnumerator fields(GetClassId(), fcfComplex);
    return fields.MoveNext();
}

void TSelectModificationsQuery::Close() {
    TSelectObjectTypesQuery::Close();
    FItems.clear();
}

const TFieldValue* TSelectModificationsQuery::FindComplexFieldItems(int32_t fieldId, TObjectId owner) const {
    const auto field = FItems.find(fieldId);
    if (field == FItems.end()) return nullptr;
    const auto items = field->second.find(owner.Value);
    return items == field->second.end() ? nullptr : &items->second;
}

TModificationReader& TSelectModificationsQuery::GetModificationReader() {
    return static_cast<TModificationReader&>(GetReader());
}

std::unique_ptr<TOBADOQueryReader> TSelectModificationsQuery::CreateReader() {
    return std::make_unique<TModificationReader>(*this);
}

// TSelectObjectsQuery

namespace {

// The database of the storage whose connection a query runs on.
TOBDatabase* DatabaseOnConnection(TOBStorage& storage, const TSqlConnection& connection) {
    auto* ado = dynamic_cast<ISqlQuerySite*>(&storage);
    return ado && &ado->GetConnection() == &connection ? ado->FindDatabase() : nullptr;
}

} // namespace

TSelectObjectsQuery::TSelectObjectsQuery(TSqlConnection& connection, const TMetadata& mainMetadata,
                                         TOBStorage& storage, std::vector<const TMetadata*> additionalParts)
    : TSelectModificationsQuery(connection, mainMetadata, std::move(additionalParts),
                                DatabaseOnConnection(storage, connection)),
      FStorage(storage) {
    SetLoadComplexFields(true);
}

TSelectObjectsQuery::TSelectObjectsQuery(ISqlQuerySite& storage)
    : TSelectModificationsQuery(storage), FStorage(storage.GetObjectStorage()) {
    SetLoadComplexFields(true);
}

TObjectReader& TSelectObjectsQuery::GetObjectReader() {
    return static_cast<TObjectReader&>(GetReader());
}

std::unique_ptr<TOBADOQueryReader> TSelectObjectsQuery::CreateReader() {
    return std::make_unique<TObjectReader>(*this);
}

// TSelectFieldItemsQuery

void TSelectFieldItemsQuery::SelectFieldItems(int32_t classId, int32_t fieldId) {
    const TFieldDefinition* field = GetFieldDefPtr(fieldId);
    if (!field) throw TOBException(ecInvalidFieldSpecified);
    if (!IsComplexField(*field))
        throw Exception(SCannotReadItemsOfSimpleField +
                        GetMainMetadata().GetFullColumnNameForField(field->OwnerClassId, fieldId));
    if (GetPrepared() && GetClassId() == classId && FFieldId == fieldId) return;
    Initialize();
    SelectTypes(classId);
    SetSelection(classId, {TSqlColumnRef::ObjectId(), TSqlColumnRef::TypeId(), TSqlColumnRef::Item()},
                 fieldId);
    FFieldId = fieldId;
    OrderBy(TSqlColumnRef::Owner());
    OrderBy(TSqlColumnRef::Index());
}

TFieldItemsReader& TSelectFieldItemsQuery::GetFieldItemsReader() {
    return static_cast<TFieldItemsReader&>(GetReader());
}

std::unique_ptr<TOBADOQueryReader> TSelectFieldItemsQuery::CreateReader() {
    return std::make_unique<TFieldItemsReader>(*this);
}

} // namespace kord
