#pragma once
// A transaction of a connection for the length of a scope: begun on construction, committed by
// Commit, rolled back by the destructor when it was not committed (an exception on the way out).
#include "core/database/sql/SqlConnection.h"

#include <functional>
#include <vector>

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
    // Takes over the transaction open on the connection, whoever began it: the guard commits it or
    // rolls it back as if it were its own.
    static TSqlTransaction Adopt(TSqlConnection& connection) {
        TSqlTransaction transaction;
        transaction.FConnection = &connection;
        return transaction;
    }
    ~TSqlTransaction();
    TSqlTransaction(TSqlTransaction&& other) noexcept
        : FConnection(other.FConnection), FUndoSteps(std::move(other.FUndoSteps)) {
        other.FConnection = nullptr;
        other.FUndoSteps.clear();
    }
    TSqlTransaction(const TSqlTransaction&) = delete;
    TSqlTransaction& operator=(const TSqlTransaction&) = delete;
    TSqlTransaction& operator=(TSqlTransaction&&) = delete;

    // True while the guard has a transaction of its own to end.
    bool Owns() const { return FConnection != nullptr; }
    // Undoes the caller's own state when the guard's work is abandoned: the steps run, latest first,
    // after the rollback, and also when the guard did not own the transaction (what the caller did in
    // it failed all the same). A failing step is traced; the others still run.
    void OnRollback(std::function<void()> step) { FUndoSteps.push_back(std::move(step)); }
    // Commits the guard's own transaction; a failed commit leaves it to the destructor's rollback.
    void Commit();
    // The same without waiting for the server's answer where the engine can
    // (TSqlConnection::CommitWithoutWaiting), for a transaction that changed nothing.
    void CommitWithoutWaiting();
    // Rolls the guard's own transaction back now and runs the undo steps.
    void Rollback();
    // Leaves the transaction open in the caller's care; answers whether it was the guard's own.
    bool Release() {
        const bool owned = FConnection != nullptr;
        FConnection = nullptr;
        FUndoSteps.clear();
        return owned;
    }

private:
    TSqlTransaction() = default;
    void RunUndoSteps() noexcept;

    TSqlConnection* FConnection = nullptr;
    std::vector<std::function<void()>> FUndoSteps;
};

} // namespace kord
