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
    if (!FConnection) return;
    FConnection->Commit();
    FConnection = nullptr;
}

void TSqlTransaction::Rollback() {
    if (!FConnection) return;
    TSqlConnection* connection = FConnection;
    FConnection = nullptr;
    connection->Rollback();
}

} // namespace kord
