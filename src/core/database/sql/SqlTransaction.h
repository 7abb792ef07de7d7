#pragma once
// A transaction of a connection for the length of a scope: begun on construction, committed by
// Commit, rolled back by the destructor when it was not committed (an exception on the way out).
#include "core/database/sql/SqlConnection.h"

namespace kord {

class TSqlTransaction {
public:
    TSqlTransaction(TSqlConnection& connection, TSqlTransactionMode mode) : FConnection(&connection) {
        connection.Begin(mode);
    }
    // Begins one only when the connection has none open; otherwise the statements belong to the open
    // transaction, and the guard neither commits nor rolls back.
    static TSqlTransaction UnlessOpen(TSqlConnection& connection, TSqlTransactionMode mode) {
        return connection.InTransaction() ? TSqlTransaction() : TSqlTransaction(connection, mode);
    }
    ~TSqlTransaction();
    TSqlTransaction(TSqlTransaction&& other) noexcept : FConnection(other.FConnection) {
        other.FConnection = nullptr;
    }
    TSqlTransaction(const TSqlTransaction&) = delete;
    TSqlTransaction& operator=(const TSqlTransaction&) = delete;
    TSqlTransaction& operator=(TSqlTransaction&&) = delete;

    // True while the guard has a transaction of its own to end.
    bool Owns() const { return FConnection != nullptr; }
    // Commits the guard's own transaction; a failed commit leaves it to the destructor's rollback.
    void Commit();
    // Rolls the guard's own transaction back now.
    void Rollback();
    // Leaves the transaction open in the caller's care; answers whether it was the guard's own.
    bool Release() {
        const bool owned = FConnection != nullptr;
        FConnection = nullptr;
        return owned;
    }

private:
    TSqlTransaction() = default;

    TSqlConnection* FConnection = nullptr;
};

} // namespace kord
