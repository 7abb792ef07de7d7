#include "core/database/schema/DatabaseLocker.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"

namespace kord {

namespace {

std::string TouchLockRow(const TMetadata& metadata) {
    const std::string column = QuoteIdentifier(TMetadata::GetLockColumnName());
    return "UPDATE " + metadata.GetLockTableName() + " SET " + column + " = " + column;
}

} // namespace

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

void TDatabaseLocker::WaitForWriters() {
    // PostgreSQL: a shared row lock waits for the writer that holds the row. SQLite: a reader sees the
    // last committed state and a writer holds the database's write lock.
    const std::string share = FConnection.Engine() == sePostgres ? " FOR SHARE" : "";
    FConnection
        .Query("SELECT " + QuoteIdentifier(TMetadata::GetLockColumnName()) + " FROM " +
               FMetadata.GetLockTableName() + share)
        ->Next();
}

void TDatabaseLocker::CheckIn() {
    SetLastModificationId(FLastModificationId);
}

void TDatabaseLocker::LockForWrite() {
    FMetadata.CheckVersion();
    FConnection.Execute(TouchLockRow(FMetadata));
    const std::string connections = FMetadata.GetConnectionTableName();
    const std::string now = FMetadata.ServerNowExpression();
    if (FConnection.Execute("UPDATE " + connections + " SET \"LastCheckpoint\" = " + now +
                                " WHERE \"ConnectionId\" = $1",
                            {FConnectionId}) == 0) {
        AcquireConnectionId();
        FReRegistered = true;
    }
    // Clients silent for more than an hour are gone (a date-time counts days).
    FConnection.Execute("DELETE FROM " + connections + " WHERE abs(" + now +
                        " - \"LastCheckpoint\") > 1.0 / 24");
    FConnection.Execute("DELETE FROM " + FMetadata.GetModificationTableName() +
                        " WHERE \"ModificationId\" <= (SELECT min(\"LastModificationId\") FROM " +
                        connections + ")");
}

void TDatabaseLocker::SetLastModificationId(int64_t id) {
    FMetadata.CheckVersion();
    FLastModificationId = id;
    if (FConnection.Execute(
            "UPDATE " + FMetadata.GetConnectionTableName() + " SET \"LastModificationId\" = $1, " +
                "\"LastCheckpoint\" = " + FMetadata.ServerNowExpression() + " WHERE \"ConnectionId\" = $2",
            {id, FConnectionId}) == 0) {
        AcquireConnectionId();
        FReRegistered = true;
    }
}

void TDatabaseLocker::ReleaseConnectionId() {
    if (!FConnectionId) return;
    FConnection.Execute("DELETE FROM " + FMetadata.GetConnectionTableName() + " WHERE \"ConnectionId\" = $1",
                        {FConnectionId});
    FConnectionId = 0;
}

} // namespace kord
