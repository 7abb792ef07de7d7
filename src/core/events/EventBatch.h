#pragma once
// Events that a driver collected from a controller's log, decoded as they arrive and stored together:
// one write transaction with multi-row inserts into the current part of the event log, instead of a
// save per event. Either every event of the batch is stored or none is. The events are not made live
// in the storage (the log is read through queries); other clients learn of them as of any new event.
#include "core/database/sql/SqlValue.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/HardwareEvent.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TADOEventLog;
class TADOObjectConstructor;
class TSqlCommand;

extern const char* const SEventBatchInTransaction;
extern const char* const SEventRefersToUnstoredObject;

// One decoded event of a batch.
struct TEventBatchRow {
    double DateTime = 0;
    TDevice* Device = nullptr;
    TEventMessage* Message = nullptr;
    TCard* Card = nullptr;
    std::string CardCode;
    TCardHolder* CardHolder = nullptr;
    TModelObject* Sender = nullptr;
    std::string Comment;
    // The code as the controller reported it, for the states it implies; -1: none.
    int32_t Code = -1;
};

class TEventBatch {
public:
    explicit TEventBatch(TOBADOStorage& storage);
    ~TEventBatch();
    TEventBatch(const TEventBatch&) = delete;
    TEventBatch& operator=(const TEventBatch&) = delete;

    // Decodes a controller's event as THardwareEvent::Create does (SUnknownCode for a code without
    // message) and adds it. The states the code implies change when the batch is stored.
    void Add(double dateTime, TDevice* device, int32_t code, const std::string& cardCode, int32_t aux);
    void Add(TEventBatchRow row) { FRows.push_back(std::move(row)); }
    size_t GetCount() const { return FRows.size(); }
    const std::vector<TEventBatchRow>& GetRows() const { return FRows; }

    // Stores the events and empties the batch; answers their object ids in order. The states the
    // events imply and the cardholders' locations they move are saved in the same write transaction.
    // Raises (and stores nothing, keeping the batch) on failure, and SEventBatchInTransaction inside a
    // running transaction of the storage. The event log's checks follow in a transaction of their own.
    std::vector<TObjectId> Store();

    // Runs as the commit of rows stored alone goes out (false) and once it is answered (true): a test
    // cuts the connection there.
    void SetCommitStep(std::function<void(bool answered)> step) { FCommitStep = std::move(step); }

private:
    // The values of the event's columns but its id, appended to `params`.
    void AppendValues(TSqlParams& params, const TEventBatchRow& row) const;
    void InsertEvents(const std::string& table, const std::vector<TObjectId>& ids);
    // PostgreSQL; also answers the newest of their construction rows.
    std::vector<TObjectId> InsertNewEvents(TADOObjectConstructor& constructor, int64_t& newestModificationId);
    void InsertChangeRows(const std::vector<TObjectId>& ids, int32_t typeId);
    // The rows inside the write transaction of a save, which records the change rows as this client's.
    std::vector<TObjectId> InsertInSave(TADOEventLog& log);
    // The rows in a write transaction of their own, their ids in `ids` before the commit goes out;
    // `notified`: the other clients were told.
    void InsertAlone(TADOEventLog& log, std::vector<TObjectId>& ids, bool& notified,
                     TOBADOStorage::TWriteAttempt& attempt);
    // Whether the rows of `ids` are in the log: a commit whose answer was lost arrived.
    bool IsStored(TADOEventLog& log, const std::vector<TObjectId>& ids);
    // SQLite: the INSERT of `rows` rows of `columns` (quoted, `count` of them) into `table`, prepared
    // once for every batch of that size.
    TSqlCommand& Command(const std::string& table, size_t rows, const std::string& columns, size_t count);

    TOBADOStorage& FStorage;
    std::vector<TEventBatchRow> FRows;
    // The simple fields of the event class and their quoted columns, "ObjectId" first.
    std::vector<int32_t> FFields;
    std::string FColumns;
    std::map<std::pair<std::string, size_t>, std::unique_ptr<TSqlCommand>> FCommands;
    std::function<void(bool answered)> FCommitStep;
};

} // namespace kord
