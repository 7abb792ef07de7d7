/*
 * Stores and queries the user numbers that controllers hold for cardholders. Single records are
 * made empty and filled through setters, while queries take one of two paths. The enumerator
 * yields record objects, its filters kept as object ids and turned into SQL conditions in Reset.
 * ReadNumbers instead runs its own statement and returns plain structs, letting a record already
 * in memory override its row. Both paths register the metadata first, because the class and field
 * ids they build SQL from are -1 until then.
 */
#include "core/personnel/CardHolderApbData.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/PgConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Controller.h"
#include "core/model/ObjectEnumerator.h"
#include "core/personnel/CardHolder.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <mutex>

namespace kord {

int32_t _CardHolderApbData = -1;
int32_t _CardHolderApbData_CardHolder = -1;
int32_t _CardHolderApbData_Controller = -1;
int32_t _CardHolderApbData_UserId = -1;

// Run before each query, not once at startup, so repeated calls have to stay harmless.
void TCardHolderApbData::InitMetadata() {
    RegisterClass<TCardHolderApbData, TOBPersistent>(_CardHolderApbData, "TCardHolderApbData")
        .Object<TCardHolder>(_CardHolderApbData_CardHolder, &TCardHolderApbData::FCardHolder, "FCardHolder")
        .Object<TController>(_CardHolderApbData_Controller, &TCardHolderApbData::FController, "FController")
        .Integer(_CardHolderApbData_UserId, &TCardHolderApbData::FUserId, "FUserId");
}

// The new record has no cardholder, no controller and user number 0 until the setters are called.
TCardHolderApbData* TCardHolderApbData::Create(TOBStorage* storage) {
    return New<TCardHolderApbData>(storage);
}

// The setters hand SetField the field id along with the member; assigning the member directly
// would bypass it.
void TCardHolderApbData::SetCardHolder(TCardHolder* holder) {
    SetField(_CardHolderApbData_CardHolder, FCardHolder, holder);
}

void TCardHolderApbData::SetController(TController* controller) {
    SetField(_CardHolderApbData_Controller, FController, controller);
}

void TCardHolderApbData::SetUserId(int32_t userId) {
    SetField(_CardHolderApbData_UserId, FUserId, userId);
}

// The comma expression registers the class before _CardHolderApbData is read for the base
// constructor; read earlier, it could still be -1. A null holder or controller becomes the empty
// id, which Reset takes as no filter.
TCardHolderApbDataEnumerator::TCardHolderApbDataEnumerator(TOBStorage& storage, const TCardHolder* holder,
                                                           const TController* controller)
    : TObjectEnumerator(storage, (TCardHolderApbData::InitMetadata(), _CardHolderApbData)),
      FCardHolderId(TOBPersistent::GetPersistentObjectId(holder)),
      FControllerId(TOBPersistent::GetPersistentObjectId(controller)) {}

// Delegates with two nulls, so both single-id filters stay off and the id list is the one
// condition Reset adds.
TCardHolderApbDataEnumerator::TCardHolderApbDataEnumerator(TOBStorage& storage,
                                                           const std::vector<TCardHolder*>& holders)
    : TCardHolderApbDataEnumerator(storage, nullptr, nullptr) {
    // Engaged even when the vector is empty: Reset then still adds the list condition, where a
    // disengaged optional would select every record.
    FCardHolderIds.emplace();
    for (const TCardHolder* holder : holders)
        FCardHolderIds->push_back(TOBPersistent::GetPersistentObjectId(holder));
}

// The conditions are added after the base Reset, again on each call. They combine: with holder 5
// and controller 9 given, both are added and the records of that pair remain.
void TCardHolderApbDataEnumerator::Reset() {
    TObjectEnumerator::Reset();
    if (FCardHolderIds)
        Where(TSqlCondition::In(TSqlColumnRef::Field(_CardHolderApbData_CardHolder), *FCardHolderIds));
    if (FCardHolderId != EmptyObjectId)
        Where(TSqlCondition::Field(_CardHolderApbData_CardHolder, soEqual, TSqlValue(FCardHolderId.Value)));
    if (FControllerId != EmptyObjectId)
        Where(TSqlCondition::Field(_CardHolderApbData_Controller, soEqual, TSqlValue(FControllerId.Value)));
}

// Makes the enumerator with its ids; the conditions themselves come from its Reset.
std::unique_ptr<TCardHolderApbDataEnumerator>
TCardHolderApbData::Select(TOBStorage& storage, const TCardHolder* holder, const TController* controller) {
    return std::make_unique<TCardHolderApbDataEnumerator>(storage, holder, controller);
}

namespace {

// Id, cardholder and user number of a controller's records, from the records' own table alone. A deleted
// record keeps its row, flagged in the table of every object: those few are found through the index of
// type and flag instead of looking up the flag of each record. Unordered: ordered by id, the engine would
// walk every object of the database in the order of ids to find the controller's.
std::string ApbNumbersStatement(const TMetadata& metadata, TSqlParams& params, TObjectId controller) {
    // The text and params must grow in step, since placeholders are numbered by position. With one
    // record class the condition ends up as controller = $1 AND ObjectId NOT IN (SELECT ObjectId
    // ... WHERE TypeId IN ($2) AND Deleted > 0).
    const std::string objectId = QuoteIdentifier("ObjectId");
    std::string sql = "SELECT " + objectId + ", " +
                      QuoteIdentifier(TMetadata::GetColumnNameForField(_CardHolderApbData_CardHolder)) +
                      ", " + QuoteIdentifier(TMetadata::GetColumnNameForField(_CardHolderApbData_UserId)) +
                      " FROM " + metadata.GetTableNameForClass(_CardHolderApbData) + " WHERE " +
                      QuoteIdentifier(TMetadata::GetColumnNameForField(_CardHolderApbData_Controller)) +
                      " = $1";
    // Has to be the first parameter pushed, because the text above already names it $1.
    params.emplace_back(controller.Value);
    std::string types;
    for (const TClassDefinition& definition : ClassDefinitions())
        if (ClassInheritsFrom(definition.ClassId, _CardHolderApbData)) {
            // Pushed before the placeholder is written, so params.size() is its number: the first
            // class gets $2, a second $3, giving "$2, $3".
            params.emplace_back(int64_t{GetTypeId(definition.ClassId)});
            types += (types.empty() ? "$" : ", $") + std::to_string(params.size());
        }
    sql += " AND " + objectId + " NOT IN (SELECT " + objectId + " FROM " + metadata.GetBaseClassTableName() +
           " WHERE " + QuoteIdentifier("TypeId") + " IN (" + types + ") AND " + QuoteIdentifier("Deleted") +
           " > 0)";
    return sql;
}

} // namespace

// Raises for a storage that is not a database. Rows arrive unordered and are sorted by id at the
// end, which gives callers the order Select has.
std::vector<TCardHolderApbNumber> TCardHolderApbData::ReadNumbers(TOBStorage& storage,
                                                                  const TController* controller) {
    auto* database = dynamic_cast<TOBADOStorage*>(&storage);
    if (!database) throw EInvalidOperation(SEnumeratorNeedsDatabase);
    // Needed before the statement is built, which looks up table and column names by these ids.
    InitMetadata();
    std::vector<TCardHolderApbNumber> numbers;
    // Held until return, so the query and the reading of its rows run under one lock. The reader
    // is declared later and is therefore destroyed before the lock is released.
    std::lock_guard lock(*database);
    TSqlParams params;
    const std::string sql =
        ApbNumbersStatement(database->GetMainMetadata(), params, GetPersistentObjectId(controller));
    TSqlConnection& connection = database->GetConnection();
    // A server gives the rows in one answer: one by one, each would cost an answer of its own.
    auto* server = dynamic_cast<TPgConnection*>(&connection);
    const std::unique_ptr<TSqlReader> rows =
        server ? std::unique_ptr<TSqlReader>(server->QueryWhole(sql, params)) : connection.Query(sql, params);
    while (rows->Next()) {
        TCardHolderApbNumber& number = numbers.emplace_back();
        number.Id = TObjectId(rows->GetInt64(0));
        // A record in memory may have changed in the transaction under way.
        if (const auto* record = dynamic_cast<const TCardHolderApbData*>(storage.FindObject(number.Id))) {
            // Both values come from the object and the row's columns are ignored, so a user number
            // changed from 7 to 8 but not yet written is given as 8.
            number.CardHolder = GetPersistentObjectId(record->GetCardHolder());
            number.UserId = record->GetUserId();
            continue;
        }
        // A null column leaves the default empty id, meaning a record without a cardholder.
        if (!rows->IsNull(1)) number.CardHolder = TObjectId(rows->GetInt64(1));
        number.UserId = rows->IsNull(2) ? 0 : static_cast<int32_t>(rows->GetInt64(2));
    }
    const auto byId = [](const TCardHolderApbNumber& a, const TCardHolderApbNumber& b) {
        return a.Id.Value < b.Id.Value;
    };
    // the engines mostly give them in that order already
    if (!std::is_sorted(numbers.begin(), numbers.end(), byId))
        std::sort(numbers.begin(), numbers.end(), byId);
    return numbers;
}

std::unique_ptr<TCardHolderApbDataEnumerator>
TCardHolderApbData::SelectForCardHolders(TOBStorage& storage, const std::vector<TCardHolder*>& holders) {
    return std::make_unique<TCardHolderApbDataEnumerator>(storage, holders);
}

} // namespace kord
