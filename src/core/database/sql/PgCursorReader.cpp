#include "core/database/sql/PgCursorReader.h"

#include "core/database/sql/PgConnection.h"

#include <algorithm>
#include <atomic>

namespace kord {

namespace {

// Names unique in the process, so that two reads of one transaction never share one.
std::atomic<uint64_t> CursorCounter{0};

} // namespace

TPgCursorReader::TPgCursorReader(TPgConnection& connection, const std::string& sql, const TSqlParams& params,
                                 bool firstPageAlone)
    : FConnection(connection), FName("kord_read_" + std::to_string(++CursorCounter)) {
    if (!connection.InTransaction()) throw ESqlError("A cursor is read inside a transaction");
    if (firstPageAlone) {
        FSql = sql;
        FParams = params;
        FPage = FConnection.SendRead({}, sql + " LIMIT " + std::to_string(FNextPageSize), params);
    } else {
        // The declaration goes with the first page: one round trip.
        FPage = SendPage("DECLARE " + FName + " NO SCROLL CURSOR FOR " + sql, params);
    }
    FPageSize = std::exchange(FNextPageSize, std::min(FNextPageSize * 4, LargestPage));
}

TPgCursorReader::~TPgCursorReader() = default;

std::unique_ptr<TPgRowsReader> TPgCursorReader::SendPage(const std::string& declare, const TSqlParams& params,
                                                         int64_t skip) {
    std::vector<TPgStatement> before;
    if (!declare.empty()) before.push_back({declare, params});
    if (skip > 0) before.push_back({"MOVE FORWARD " + std::to_string(skip) + " IN " + FName, {}});
    return FConnection.SendRead(
        std::move(before), "FETCH FORWARD " + std::to_string(FNextPageSize) + " FROM " + FName, {}, FBinary);
}

bool TPgCursorReader::Next() {
    while (FPage) {
        if (FPage->Next()) {
            if (!FPageStarted) {
                FPageStarted = true;
                // A full page: the next one is asked for now, and comes while this one is read.
                if (FPage->GetRowCount() == FPageSize) {
                    FBinary = FPage->IsBinaryReadable();
                    // The cursor of a first page read alone starts past that page's rows.
                    if (!FSql.empty())
                        FNextPage =
                            SendPage("DECLARE " + FName + " NO SCROLL CURSOR FOR " + std::exchange(FSql, {}),
                                     std::exchange(FParams, {}), FPageSize);
                    else
                        FNextPage = SendPage({}, {});
                }
            }
            return true;
        }
        if (!FNextPage) return false;
        FPage = std::move(FNextPage);
        FPageStarted = false;
        // Few rows first, for the first row's sake; more at a time once the read goes on.
        FPageSize = std::exchange(FNextPageSize, std::min(FNextPageSize * 4, LargestPage));
    }
    return false;
}

const TSqlReader& TPgCursorReader::Page() const {
    if (!FPage) throw ESqlError("The reader is not on a row");
    return *FPage;
}

int TPgCursorReader::GetFieldCount() const {
    return FPage ? FPage->GetFieldCount() : 0;
}

std::string TPgCursorReader::GetColumnName(int index) const {
    return Page().GetColumnName(index);
}

bool TPgCursorReader::IsNull(int index) const {
    return Page().IsNull(index);
}

int64_t TPgCursorReader::GetInt64(int index) const {
    return Page().GetInt64(index);
}

double TPgCursorReader::GetDouble(int index) const {
    return Page().GetDouble(index);
}

std::string TPgCursorReader::GetText(int index) const {
    return Page().GetText(index);
}

TSqlBlob TPgCursorReader::GetBlob(int index) const {
    return Page().GetBlob(index);
}

TSqlValue TPgCursorReader::GetValue(int index) const {
    return Page().GetValue(index);
}

void TPgCursorReader::GetValues(std::span<const int> columns, std::span<TSqlValue> values) const {
    Page().GetValues(columns, values);
}

} // namespace kord
