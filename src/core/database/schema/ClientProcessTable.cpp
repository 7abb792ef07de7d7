/*
 * Builds and runs the SQL that records which programs are connected. Register inserts a row and
 * answers the id that Beat and Remove take; when Beat answers false, the caller has to go back to
 * Register. Times are computed inside the statements by the expression from Now(), so the caller's
 * clock plays no part and callers hand over ages, not times. PurgeExpired and ReadLive share the
 * condition from Expired(), so a row is hidden by the same rule by which it is deleted.
 */
#include "core/database/schema/ClientProcessTable.h"

#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"

namespace kord {

namespace {

std::string Table() {
    return MakeFullTableName("", TClientProcessTable::TableName);
}

// Stored times are day numbers with a fraction, so millisecond figures are divided by this:
// 43200000 ms is 0.5 day.
constexpr double MillisecondsPerDay = 86400000.0;

} // namespace

// Register, Beat and ReadLive spell these column names out in their SQL, so a rename here has to
// be made there too. LastActivity is the one column that may be null, for a program that has run
// no statement yet.
std::string TClientProcessTable::ColumnLines(const TMetadata& metadata) {
    const TSqlDialect& dialect = TSqlDialect::For(metadata.GetConnection().Engine());
    const std::string text = dialect.ColumnType(ckString);
    const std::string int64 = dialect.ColumnType(ckInt64);
    const std::string time = dialect.ColumnType(ckDateTime);
    return metadata.MakeColumn("ClientProcessId", "", cfIdentity) +
           metadata.MakeColumn("Application", text, cfNotNull) +
           metadata.MakeColumn("Host", text, cfNotNull) + metadata.MakeColumn("Address", text, cfNotNull) +
           metadata.MakeColumn("Type", text, cfNotNull) + metadata.MakeColumn("UserName", text, cfNotNull) +
           metadata.MakeColumn("ProcessId", int64, cfNotNull) +
           metadata.MakeColumn("Connections", dialect.ColumnType(ckInt32), cfNotNull) +
           metadata.MakeColumn("IoOperations", int64, cfNotNull) +
           metadata.MakeColumn("CpuTime", int64, cfNotNull) +
           metadata.MakeColumn("LoginTime", time, cfNotNull) +
           metadata.MakeColumn("LastActivity", time, cfNull) +
           metadata.MakeColumn("Heartbeat", time, cfNotNull) +
           metadata.MakeColumn("HeartbeatPeriod", int64, cfNotNull);
}

// The server's local wall-clock time, as the other system tables keep it.
std::string TClientProcessTable::Now() const {
    // Both engines must give the same scale. Julian day 2415018.5 is midnight of day 0, and 25569
    // is the day number of the Unix epoch, so noon one day after the epoch is 25570.5 either way.
    // The outer brackets let callers append a subtraction.
    if (FConnection.Engine() == seSqlite) return "(julianday('now', 'localtime') - 2415018.5)";
    return "(EXTRACT(EPOCH FROM LOCALTIMESTAMP) / 86400.0 + 25569.0)";
}

// The period comes from the row itself, so programs with different heartbeat periods can share the
// table. With a period of 20000 ms the limit is 60000 / 86400000, about 0.00069 day; a row exactly
// at the limit still counts as live.
std::string TClientProcessTable::Expired() const {
    return "\"Heartbeat\" < " + Now() + " - 3.0 * \"HeartbeatPeriod\" / " +
           std::to_string(MillisecondsPerDay);
}

namespace {

// Turns the age of the last statement into days, to be subtracted from Now() in SQL: 21600000 ms
// gives 0.25. Without an age the empty value stands for null, and a time minus null is null, which
// is what the column then holds.
TSqlValue LastActivityParameter(const TClientProcessFigures& figures) {
    if (!figures.SinceLastActivity) return {};
    return static_cast<double>(figures.SinceLastActivity->count()) / MillisecondsPerDay;
}

} // namespace

int64_t TClientProcessTable::Register(const TClientProcessIdentity& identity,
                                      const TClientProcessFigures& figures,
                                      std::chrono::milliseconds period) {
    // The order of the values must follow $1 to $11; LoginTime and Heartbeat take no parameter
    // since both are the moment of the insert. No existing row is looked for, so a second call
    // adds a second row.
    return FConnection
        .QueryValue("INSERT INTO " + Table() +
                        " (\"Application\", \"Host\", \"Address\", \"Type\", \"UserName\", \"ProcessId\", "
                        "\"Connections\", \"IoOperations\", \"CpuTime\", \"LoginTime\", \"LastActivity\", "
                        "\"Heartbeat\", \"HeartbeatPeriod\") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, " +
                        Now() + ", " + Now() + " - $10, " + Now() + ", $11)" +
                        TSqlDialect::Returning("ClientProcessId"),
                    {identity.Application, identity.Host, identity.Address, identity.Type, identity.User,
                     identity.ProcessId, static_cast<int64_t>(figures.Connections), figures.IoOperations,
                     figures.CpuMilliseconds, LastActivityParameter(figures),
                     static_cast<int64_t>(period.count())})
        .AsInt64();
}

bool TClientProcessTable::Beat(int64_t id, const TClientProcessFigures& figures) {
    // The count of changed rows tells whether the row still exists. The condition tests the id
    // alone, so a row that has expired but is not yet purged becomes live again.
    return FConnection.Execute("UPDATE " + Table() + " SET \"Connections\" = $1, \"IoOperations\" = $2, " +
                                   "\"CpuTime\" = $3, \"LastActivity\" = " + Now() +
                                   " - $4, \"Heartbeat\" = " + Now() + " WHERE \"ClientProcessId\" = $5",
                               {static_cast<int64_t>(figures.Connections), figures.IoOperations,
                                figures.CpuMilliseconds, LastActivityParameter(figures), id}) > 0;
}

void TClientProcessTable::Remove(int64_t id) {
    FConnection.Execute("DELETE FROM " + Table() + " WHERE \"ClientProcessId\" = $1", {id});
}

void TClientProcessTable::PurgeExpired() {
    // Works on the rows of every program, not just the caller's own.
    FConnection.Execute("DELETE FROM " + Table() + " WHERE " + Expired());
}

std::vector<TClientProcessRow> TClientProcessTable::ReadLive() {
    // The reads below go by position, so a column added to this list must keep the indexes in
    // step. The id at the end of the ordering gives programs with equal application and host a
    // fixed order.
    auto reader = FConnection.Query(
        "SELECT \"ClientProcessId\", \"Application\", \"Host\", \"Address\", \"Type\", \"UserName\", "
        "\"ProcessId\", \"Connections\", \"IoOperations\", \"CpuTime\", \"LoginTime\", \"LastActivity\" "
        "FROM " +
        Table() + " WHERE NOT (" + Expired() + ") ORDER BY \"Application\", \"Host\", \"ClientProcessId\"");
    std::vector<TClientProcessRow> rows;
    while (reader->Next()) {
        TClientProcessRow& row = rows.emplace_back();
        row.Id = reader->GetInt64(0);
        row.Identity.Application = reader->GetText(1);
        row.Identity.Host = reader->GetText(2);
        row.Identity.Address = reader->GetText(3);
        row.Identity.Type = reader->GetText(4);
        row.Identity.User = reader->GetText(5);
        row.Identity.ProcessId = reader->GetInt64(6);
        row.Figures.Connections = static_cast<int32_t>(reader->GetInt64(7));
        row.Figures.IoOperations = reader->GetInt64(8);
        row.Figures.CpuMilliseconds = reader->GetInt64(9);
        row.LoginTime = reader->GetDouble(10);
        // A null time becomes 0, the row type's mark for no statement yet.
        row.LastActivity = reader->IsNull(11) ? 0 : reader->GetDouble(11);
    }
    return rows;
}

} // namespace kord
