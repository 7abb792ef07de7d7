/*
 * Ends a guarded transaction once: Commit and Rollback clear FConnection and the undo steps, so
 * the destructor's Rollback then finds nothing left to do.
 */
#include "core/database/sql/SqlTransaction.h"

#include "rtl/Trace.h"

namespace kord {

TSqlTransaction::~TSqlTransaction() {
    try {
        Rollback();
    } catch (...) {
        TraceException("Cannot roll the transaction back");
    }
}

void TSqlTransaction::Commit() {
    // If this throws, the pointer and the steps are still set, so the destructor rolls back and
    // undoes.
    if (FConnection) FConnection->Commit();
    FConnection = nullptr;
    FUndoSteps.clear();
}

void TSqlTransaction::CommitWithoutWaiting() {
    if (FConnection) FConnection->CommitWithoutWaiting();
    FConnection = nullptr;
    FUndoSteps.clear();
}

void TSqlTransaction::Rollback() {
    TSqlConnection* connection = FConnection;
    // Cleared first, so a rollback that throws is not repeated by the destructor.
    FConnection = nullptr;
    // The steps run also when the rollback itself fails: the work is abandoned either way.
    struct TUndoOnExit {
        TSqlTransaction& Guard;
        ~TUndoOnExit() { Guard.RunUndoSteps(); }
    } undo{*this};
    if (connection) connection->Rollback();
}

void TSqlTransaction::RunUndoSteps() noexcept {
    // Moved out first, so a step that calls OnRollback cannot invalidate the iterators below.
    std::vector<std::function<void()>> steps = std::move(FUndoSteps);
    FUndoSteps.clear();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        try {
            (*step)();
        } catch (...) {
            TraceException("Cannot undo the work of a rolled-back transaction");
        }
    }
}

} // namespace kord
