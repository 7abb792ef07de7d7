#include "core/events/EventBatch.h"

#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOStorageHelper.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabasePart.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/CardHolderLocationMonitor.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Device.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <mutex>

namespace kord {

const char* const SEventBatchInTransaction = "A batch of events is stored outside a running transaction";
const char* const SEventRefersToUnstoredObject =
    "An event of the batch refers to an object that is not stored";

namespace {

// Rows per INSERT: well inside both engines' limits of bound values.
constexpr size_t RowsPerStatement = 500;

// A reference to an object that is not stored (a temporary id) would point at nothing, or at another
// object later.
TSqlValue IdOf(const TOBPersistent* object) {
    if (!object || object->GetObjectId().IsEmpty()) return TSqlValue();
    if (object->GetObjectId().IsTemporary()) throw EInvalidOperation(SEventRefersToUnstoredObject);
    return TSqlValue(object->GetObjectId().Value);
}

// "($1, $2, ...), (...)" for `rows` rows of `columns` values.
std::string ValuesList(size_t rows, size_t columns) {
    std::string text;
    size_t number = 0;
    for (size_t row = 0; row < rows; ++row) {
        text += row ? ", (" : "(";
        for (size_t column = 0; column < columns; ++column)
            text += (column ? ", $" : "$") + std::to_string(++number);
        text += ")";
    }
    return text;
}

} // namespace

TEventBatch::TEventBatch(TOBADOStorage& storage) : FStorage(storage) {
    THardwareEvent::InitMetadata();
    // Every simple column of the class chain; what an event does not carry is NULL.
    FColumns = "\"ObjectId\"";
    TFieldDefinitionEnumerator definitions(_HardwareEvent, fcfSimple);
    while (definitions.MoveNext()) {
        const int32_t fieldId = definitions.GetCurrent().FieldId;
        FFields.push_back(fieldId);
        FColumns += ", " + QuoteIdentifier(TMetadata::GetColumnNameForField(fieldId));
    }
}

TEventBatch::~TEventBatch() = default;

void TEventBatch::Add(double dateTime, TDevice* device, int32_t code, const std::string& cardCode,
                      int32_t aux) {
    const TDecodedEvent decoded = THardwareEvent::DecodeCodeToMessage(device, code, aux);
    if (!decoded.Message) throw Exception(StrFormat(SUnknownCode, {std::to_string(code)}));
    TEventBatchRow row;
    row.DateTime = dateTime;
    row.Device = device;
    row.Message = decoded.Message;
    row.Sender = decoded.Sender;
    row.CardCode = cardCode;
    row.Card = THardwareEvent::FindCard(cardCode, decoded.Reader);
    row.CardHolder = row.Card ? row.Card->GetCardHolder() : nullptr;
    row.Code = code;
    FRows.push_back(std::move(row));
}

TSqlCommand& TEventBatch::Command(const std::string& table, size_t rows, const std::string& columns,
                                  size_t count) {
    auto& command = FCommands[{table, rows}];
    // OR ROLLBACK: a failing row ends the whole transaction at once (the batch stores nothing anyway),
    // so SQLite keeps no statement journal to undo the rows before it, a temporary file per batch.
    if (!command)
        command = FStorage.GetConnection().Prepare("INSERT OR ROLLBACK INTO " + table + " (" + columns +
                                                   ") VALUES " + ValuesList(rows, count));
    return *command;
}

void TEventBatch::AppendValues(TSqlParams& params, const TEventBatchRow& row) const {
    // Texts pass the writer's checks, so both engines keep the same.
    auto text = [](int32_t fieldId, const std::string& value) {
        return TADOStorageHelper::FieldValueToSql(*GetFieldDefPtr(fieldId), TFieldValue(value));
    };
    auto value = [&](int32_t fieldId) -> TSqlValue {
        if (fieldId == _CommonEvent_DateTime) return TSqlValue(row.DateTime);
        if (fieldId == _CommonEvent_Comment) return text(fieldId, row.Comment);
        if (fieldId == _ModelObject_Name) return text(fieldId, std::string());
        if (fieldId == _HardwareEvent_Device) return IdOf(row.Device);
        if (fieldId == _HardwareEvent_Msg) return IdOf(row.Message);
        if (fieldId == _HardwareEvent_Card) return IdOf(row.Card);
        if (fieldId == _HardwareEvent_CardCode) return text(fieldId, row.CardCode);
        if (fieldId == _HardwareEvent_CardHolder) return IdOf(row.CardHolder);
        if (fieldId == _HardwareEvent_Sender) return IdOf(row.Sender);
        return TSqlValue();
    };
    for (int32_t fieldId : FFields)
        params.push_back(value(fieldId));
}

void TEventBatch::InsertEvents(const std::string& table, const std::vector<TObjectId>& ids) {
    for (size_t first = 0; first < FRows.size(); first += RowsPerStatement) {
        const size_t count = std::min(RowsPerStatement, FRows.size() - first);
        TSqlCommand& command = Command(table, count, FColumns, FFields.size() + 1);
        TSqlParams params;
        params.reserve(count * (FFields.size() + 1));
        for (size_t i = first; i < first + count; ++i) {
            params.emplace_back(ids[i].Value);
            AppendValues(params, FRows[i]);
        }
        command.BindAll(std::move(params));
        command.ExecuteDeferred();
    }
}

std::vector<TObjectId> TEventBatch::InsertNewEvents(TADOObjectConstructor& constructor,
                                                    int64_t& newestModificationId) {
    std::vector<TObjectId> ids;
    ids.reserve(FRows.size());
    newestModificationId = 0;
    for (size_t first = 0; first < FRows.size(); first += RowsPerStatement) {
        const size_t count = std::min(RowsPerStatement, FRows.size() - first);
        TSqlParams params;
        params.reserve(count * FFields.size());
        for (size_t i = first; i < first + count; ++i)
            AppendValues(params, FRows[i]);
        const TADOObjectConstructor::TNewFlatObjects drawn = constructor.InsertNewFlatObjects(
            _HardwareEvent, FColumns, FFields.size() + 1, count, std::move(params));
        ids.insert(ids.end(), drawn.Ids.begin(), drawn.Ids.end());
        newestModificationId = std::max(newestModificationId, drawn.NewestModificationId);
    }
    return ids;
}

void TEventBatch::InsertChangeRows(const std::vector<TObjectId>& ids, int32_t typeId) {
    // The construction rows tell the other clients (event windows) of the new events.
    for (size_t first = 0; first < ids.size(); first += RowsPerStatement) {
        const size_t count = std::min(RowsPerStatement, ids.size() - first);
        TSqlCommand& command =
            Command(TMetadata::GetModificationTableName(), count, "\"ObjectId\", \"TypeId\", \"Kind\"", 3);
        TSqlParams params;
        params.reserve(count * 3);
        for (size_t i = first; i < first + count; ++i) {
            params.emplace_back(ids[i].Value);
            params.emplace_back(typeId);
            params.emplace_back(static_cast<int64_t>(mkConstruction));
        }
        command.BindAll(std::move(params));
        command.ExecuteDeferred();
    }
}

std::vector<TObjectId> TEventBatch::InsertInSave(TADOEventLog& log) {
    TOBDatabase& database = FStorage.GetDatabase();
    // The save attached what its objects need; the part was attached before it began.
    if (!database.IsPartAttached(log.GetPart().GetName()))
        throw EInvalidOperation("The current event log part is not attached");
    TADOObjectConstructor& constructor = log.GetPart().GetConstructor();
    if (FStorage.GetConnection().Engine() == sePostgres) {
        int64_t newest = 0;
        return InsertNewEvents(constructor, newest);
    }
    const int32_t typeId = GetTypeId(_HardwareEvent);
    std::vector<TObjectId> ids = constructor.ReserveObjectIds(typeId, FRows.size());
    InsertEvents(log.GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent), ids);
    InsertChangeRows(ids, typeId);
    return ids;
}

void TEventBatch::InsertAlone(TADOEventLog& log, std::vector<TObjectId>& ids, bool& notified,
                              TOBADOStorage::TWriteAttempt& attempt) {
    const int32_t typeId = GetTypeId(_HardwareEvent);
    const std::string table = log.GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent);
    TSqlConnection& connection = FStorage.GetConnection();
    TADOStorageNotifier& notifier = FStorage.GetNotifier();
    ids.clear();
    notified = false;
    // As a save: a connection the server closed is made again first ("Database unreachable" while
    // it cannot be).
    FStorage.CheckConnection();
    {
        TSqlTransaction transaction(connection, tmWrite);
        attempt.Retriable = true;
        // What other clients committed meanwhile is queued first, as a save does.
        FStorage.GetLocker().LockForWriteBefore([&] { notifier.GetLastModifications(); });
        TADOObjectConstructor& constructor = log.GetPart().GetConstructor();
        const bool restoring = FStorage.GetRestoringQueueSize() != 0;
        if (connection.Engine() == sePostgres) {
            // Ids, rows and construction rows in one statement: the server draws the ids as it inserts.
            int64_t newest = 0;
            ids = InsertNewEvents(constructor, newest);
            // Under the write lock nobody else adds change rows, so the newest of ours is the newest of
            // the table: recorded as this client's, with the notification, in the commit's round trip.
            if (!restoring) {
                FStorage.GetLocker().SetLastModificationIdDeferred(newest, notifier.Notification());
                notifier.SkipTo(newest);
                notified = true;
            }
        } else {
            // From the part's id generator, as the storage's own saves take them: one block, one
            // statement.
            ids = constructor.ReserveObjectIds(typeId, FRows.size());
            InsertEvents(table, ids);
            InsertChangeRows(ids, typeId);
            // As a save records it: the newest row as this client's.
            if (!restoring) notifier.SkipTo(FStorage.GetLocker().SetLastModificationIdToNewest());
        }
        if (restoring) notifier.SkipLastModifications();
        // A connection already lost has sent no commit.
        attempt.Committing = !connection.IsConnectionLost();
        if (FCommitStep) FCommitStep(false);
        transaction.Commit();
        if (FCommitStep) FCommitStep(true);
    }
}

bool TEventBatch::IsStored(TADOEventLog& log, const std::vector<TObjectId>& ids) {
    if (ids.empty()) return false;
    // The rows and their commit are one transaction: one row tells of all.
    return !FStorage.GetConnection()
                .QueryValue("SELECT 1 FROM " +
                                log.GetPart().GetMetadata().GetTableNameForClass(_HardwareEvent) +
                                " WHERE \"ObjectId\" = $1",
                            {ids.front().Value})
                .IsNull();
}

std::vector<TObjectId> TEventBatch::Store() {
    if (FRows.empty()) return {};
    // The storage's lock takes the window notifier's first, the order of every transaction (the checks
    // below may run one of their own).
    std::unique_lock storageLock(FStorage);
    if (FStorage.GetTransaction().GetStarted()) throw EInvalidOperation(SEventBatchInTransaction);
    TADOEventLogStorage& logs = ADOEventLogStorage();
    if (logs.GetStorage() != &FStorage) throw EInvalidOperation(SEventLogStorageNotInitialized);
    if (!logs.IsCurrentLogWritable()) {
        // The first part of a new installation, or the one after a current part found damaged.
        TOBTransactionScope transaction(FStorage);
        logs.GetWritingLog();
        transaction.Commit();
    }
    TADOEventLog& log = *logs.GetCurrentLog();
    TOBDatabase& database = FStorage.GetDatabase();
    if (!database.IsPartAttached(log.GetPart().GetName())) database.FitAttachedParts({&log.GetPart()});

    std::vector<TObjectId> ids;
    bool inserted = false;
    {
        // The states the events imply and the holders they move, as each event does alone, are saved
        // with the events' rows in one write transaction.
        TOBTransactionScope transaction(FStorage);
        for (const TEventBatchRow& row : FRows) {
            if (row.Code >= 0) THardwareEvent::ApplyImpliedStates(row.Sender, row.Device, row.Code);
            CardHolderLocationMonitor().ProcessBatchRow(row);
        }
        if (!FStorage.GetTransaction().GetRunningList().IsEmpty()) {
            FStorage.SetSaveExtension([&] {
                ids = InsertInSave(log);
                inserted = true;
            });
            {
                TUndoOnFailure undoOnFailure([&] { FStorage.SetSaveExtension({}); });
                transaction.Commit();
            }
            FStorage.SetSaveExtension({});
        }
    }
    // Nothing else to save (or the changes cancelled out): the rows alone, in a transaction of their own,
    // with a save's reconnection and retry. They change no object this client holds: a commit whose
    // outcome is lost needs no reading again, only a look for the rows, so that the controller's records
    // are neither offered again once stored nor lost.
    bool notified = inserted;
    if (!inserted)
        FStorage.WriteWithReconnection(
            [&](TOBADOStorage::TWriteAttempt& attempt) { InsertAlone(log, ids, notified, attempt); }, false,
            {}, [&] { return IsStored(log, ids); });
    for (const TEventBatchRow& row : FRows)
        log.AddEvent(row.DateTime, row.Comment.size());
    FRows.clear();
    if (!notified) {
        try {
            FStorage.GetNotifier().SendNotification();
        } catch (...) {
            TraceException("Cannot send notifications after commit");
        }
    }
    // The size and age checks of the chain, as at the end of any transaction; a transaction of their
    // own only when they make or drop a part.
    logs.TransactionFinished();
    if (logs.ChecksDue()) {
        TOBTransactionScope transaction(FStorage);
        logs.CheckLogs();
        transaction.Commit();
    }
    return ids;
}

} // namespace kord
