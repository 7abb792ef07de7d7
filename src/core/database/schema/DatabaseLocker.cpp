/*
 * Keeps this client's row in the connection table alive and queues its writes behind those of
 * other clients. A write begins with LockForWrite or LockForWriteBefore, reads what others
 * committed, and ends by recording the newest change row, either at once or through a deferred
 * statement whose answer is collected later. Updates of the client's row double as a test that it
 * still exists: zero updated rows lead to a new registration under a new id. The methods share
 * FConnectionId and FLastModificationId, and deferred answers land in members because they arrive
 * after the sending call has returned.
 */
#include "core/database/schema/DatabaseLocker.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"

#include <utility>

namespace kord {

namespace {

// Setting the column to itself leaves the value alone; the point of the update is the row lock,
// which the engine holds until the transaction ends.
std::string TouchLockRow(const TMetadata& metadata) {
    const std::string column = QuoteIdentifier(TMetadata::GetLockColumnName());
    return "UPDATE " + metadata.GetLockTableName() + " SET " + column + " = " + column;
}

} // namespace

TDatabaseLocker::~TDatabaseLocker() = default;

// The lock row is touched first, so a registration takes its turn among the writers and their
// housekeeping. The new row starts from FLastModificationId, which is 0 for a client that has
// recorded nothing yet.
int64_t TDatabaseLocker::AcquireConnectionId() {
    FConnection.Execute(TouchLockRow(FMetadata));
    FConnectionId =
        FConnection
            .QueryValue("INSERT INTO " + FMetadata.GetConnectionTableName() +
                            " (\"LastModificationId\", \"LastCheckpoint\") VALUES ($1, " +
                            FMetadata.ServerNowExpression() + ")" + TSqlDialect::Returning("ConnectionId"),
                        {FLastModificationId})
            .AsInt64();
    return FConnectionId;
}

void TDatabaseLocker::CheckIn() {
    // Example: a call 20 seconds after the last counted write returns here, one after 60 seconds
    // goes on. An empty FLastCheckIn goes on at once.
    if (FLastCheckIn && std::chrono::steady_clock::now() - *FLastCheckIn < CheckInInterval) return;
    SetLastModificationId(FLastModificationId);
}

std::string TDatabaseLocker::LockStatement() const {
    const std::string checkpoint = "UPDATE " + FMetadata.GetConnectionTableName() +
                                   " SET \"LastCheckpoint\" = " + FMetadata.ServerNowExpression() +
                                   " WHERE \"ConnectionId\" = $1";
    // PostgreSQL: the lock row and the checkpoint in one statement (a data-modifying WITH runs whatever
    // the rest reads). SQLite orders its writers by the database's write lock, which the update takes.
    if (FConnection.Engine() == sePostgres)
        return "WITH \"Locked\" AS (" + TouchLockRow(FMetadata) + ") " + checkpoint;
    return checkpoint;
}

std::string TDatabaseLocker::LastModificationStatement() const {
    return "UPDATE " + FMetadata.GetConnectionTableName() + " SET \"LastModificationId\" = $1, " +
           "\"LastCheckpoint\" = " + FMetadata.ServerNowExpression() + " WHERE \"ConnectionId\" = $2";
}

// A count of -1 also returns here, so a lock answer that has not arrived is not mistaken for a
// lost row. The flag is set last: an exception from the registration leaves it unset.
void TDatabaseLocker::RegisterAgainWhenGone(int64_t rowsUpdated) {
    if (rowsUpdated != 0) return;
    AcquireConnectionId();
    FReRegistered = true;
}

void TDatabaseLocker::LockForWrite() {
    FMetadata.CheckVersion();
    // SQLite: the checkpoint's update takes the database's write lock, which orders the writers (also
    // when it finds no row).
    RegisterAgainWhenGone(FConnection.Execute(LockStatement(), {FConnectionId}));
    Housekeep();
}

void TDatabaseLocker::LockForWriteBefore(const std::function<void()>& next) {
    if (FConnection.Engine() != sePostgres) {
        LockForWrite();
        next();
        return;
    }
    FMetadata.CheckVersion();
    // The connection id is a parameter, so the prepared text stays usable after a new registration
    // has changed it.
    if (!FLock) FLock = FConnection.Prepare(LockStatement());
    // The count is written through this member's address later on, so it is reset before sending
    // and read only after the Flush below.
    FLockRows = -1;
    FLock->BindAll({FConnectionId});
    FLock->ExecuteDeferred(&FLockRows);
    next();
    FConnection.Flush();
    RegisterAgainWhenGone(FLockRows);
    Housekeep();
}

// Both callers hold the write lock here, so the deletes cannot cross another client's registration
// or save.
void TDatabaseLocker::Housekeep() {
    const auto current = std::chrono::steady_clock::now();
    // A separate flag marks the first run, because the zero point of steady_clock is arbitrary and
    // a default time point proves nothing.
    if (FHousekeepingDone && current - FLastHousekeeping < HousekeepingInterval) return;
    // The age is taken with abs, so a row stamped more than an hour ahead, after the clock was set
    // back, is dropped as well.
    const std::string connections = FMetadata.GetConnectionTableName();
    // Clients silent for more than an hour are gone (a date-time counts days).
    FConnection.Execute("DELETE FROM " + connections + " WHERE abs(" + FMetadata.ServerNowExpression() +
                        " - \"LastCheckpoint\") > 1.0 / 24");
    // Example: with clients at 120, 95 and 130, the change rows up to 95 go. Silent clients must
    // be deleted first, or one left at 10 would hold all later rows back.
    FConnection.Execute("DELETE FROM " + FMetadata.GetModificationTableName() +
                        " WHERE \"ModificationId\" <= (SELECT min(\"LastModificationId\") FROM " +
                        connections + ")");
    FHousekeepingDone = true;
    FLastHousekeeping = current;
}

std::string TDatabaseLocker::NewestStatement(bool notify) const {
    const std::string modifications = FMetadata.GetModificationTableName();
    // An empty change table has no maximum, so 0 is recorded, as for a new client.
    std::string text = "UPDATE " + FMetadata.GetConnectionTableName() +
                       " SET \"LastModificationId\" = COALESCE((SELECT max(\"ModificationId\") FROM " +
                       modifications + "), 0), \"LastCheckpoint\" = " + FMetadata.ServerNowExpression() +
                       " WHERE \"ConnectionId\" = $1" + TSqlDialect::Returning("LastModificationId");
    if (!notify) return text;
    // One row more than announced tells that there are too many.
    const std::string limit = std::to_string(MaxAnnouncedChanges);
    // Example: 200 saved rows are listed. With 201, HAVING drops the single group, the subquery is
    // null and COALESCE leaves the bare payload. A null $4 matches no rows and gives the same
    // result.
    return text + ", pg_notify($2, $3 || COALESCE((SELECT string_agg(' ' || \"ObjectId\" || ',' || " +
           "\"TypeId\" || ',' || \"Kind\", '' ORDER BY \"ModificationId\") FROM (SELECT * FROM " +
           modifications + " WHERE \"ModificationId\" > $4 ORDER BY \"ModificationId\" LIMIT " + limit +
           " + 1) AS \"Saved\" HAVING count(*) <= " + limit + "), ''))";
}

TSqlParams TDatabaseLocker::NewestParams(const TNotification* notification) const {
    TSqlParams params = {FConnectionId};
    if (!notification) return params;
    params.emplace_back(notification->Channel);
    params.emplace_back(notification->Payload);
    // None: nothing follows the payload.
    params.emplace_back(notification->ChangesAfter ? TSqlValue(*notification->ChangesAfter) : TSqlValue());
    return params;
}

void TDatabaseLocker::SendLastModificationIdToNewest(const TNotification& notification) {
    FMetadata.CheckVersion();
    const bool notify = FConnection.Engine() == sePostgres;
    if (!FNewest) FNewest = FConnection.Prepare(NewestStatement(notify));
    TSqlParams params = NewestParams(notify ? &notification : nullptr);
    // An answer left from an earlier send would otherwise be taken for this one's.
    FNewestAnswer.reset();
    FNewest->BindAll(std::move(params));
    FNewest->QueryIntegerDeferred(&FNewestAnswer);
}

std::optional<int64_t> TDatabaseLocker::TakeNewest() {
    // The exchange hands an answer out once. Without an answer the check-in time is cleared, so
    // that the next CheckIn writes at once and finds the row missing.
    const std::optional<int64_t> newest = std::exchange(FNewestAnswer, std::nullopt);
    if (newest)
        FLastModificationId = *newest;
    else
        FLastCheckIn.reset();
    return newest;
}

int64_t TDatabaseLocker::SetLastModificationIdToNewest(const std::optional<TNotification>& notification) {
    FMetadata.CheckVersion();
    const bool notify = notification && FConnection.Engine() == sePostgres;
    {
        // The block ends the reader's life before more statements run on the same connection.
        auto reader =
            FConnection.Query(NewestStatement(notify), NewestParams(notify ? &*notification : nullptr));
        if (reader->Next()) {
            FLastModificationId = reader->GetInt64(0);
            return FLastModificationId;
        }
    }
    // With the client's row gone the update returned no row, so its pg_notify did not run either;
    // the notification is sent by itself, without the list of changes.
    if (notify)
        FConnection.Execute("SELECT pg_notify($1, $2)", {notification->Channel, notification->Payload});
    // This client's row is gone: it registers again with the newest row.
    const TSqlValue newest =
        FConnection.QueryValue("SELECT max(\"ModificationId\") FROM " + FMetadata.GetModificationTableName());
    // This update finds no row, so it leads to a registration that starts from the newest change.
    SetLastModificationId(newest.IsNull() ? 0 : newest.AsInt64());
    return FLastModificationId;
}

void TDatabaseLocker::SetLastModificationId(int64_t id) {
    FMetadata.CheckVersion();
    // Stored before the update, because a registration made below inserts this value.
    FLastModificationId = id;
    // Only a write that commits by itself counts as a check-in: a transaction's may still roll back.
    const bool committing = !FConnection.InTransaction();
    const int64_t rows = FConnection.Execute(LastModificationStatement(), {id, FConnectionId});
    RegisterAgainWhenGone(rows);
    if (committing && rows != 0) FLastCheckIn = std::chrono::steady_clock::now();
}

void TDatabaseLocker::SetLastModificationIdDeferred(int64_t id,
                                                    const std::optional<TNotification>& notification) {
    FMetadata.CheckVersion();
    FLastModificationId = id;
    const bool notify = notification && FConnection.Engine() == sePostgres;
    // Slot 1 holds the notifying text, slot 0 the plain one. They take four and two parameters, so
    // one prepared command cannot serve both.
    auto& command = FDeferredLast[notify ? 1 : 0];
    if (!command) {
        const std::string update = LastModificationStatement();
        command = FConnection.Prepare(notify ? "WITH \"Last\" AS (" + update + ") SELECT pg_notify($3, $4)"
                                             : update);
    }
    TSqlParams params = {id, FConnectionId};
    if (notify) {
        params.emplace_back(notification->Channel);
        params.emplace_back(notification->Payload);
    }
    command->BindAll(std::move(params));
    command->ExecuteDeferred();
}

void TDatabaseLocker::ReleaseConnectionId() {
    // An id of 0 means not registered, which makes a second release harmless.
    if (!FConnectionId) return;
    FConnection.Execute("DELETE FROM " + FMetadata.GetConnectionTableName() + " WHERE \"ConnectionId\" = $1",
                        {FConnectionId});
    FConnectionId = 0;
}

} // namespace kord
