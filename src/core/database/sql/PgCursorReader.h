#pragma once
// The rows of a long read on the server through a cursor of the running transaction: the server plans
// the statement for its first rows (an ordered read takes its index rather than sorting every row
// first), the rows come in pages of growing size as they are asked for, and a read given up costs no
// more rows. Several such reads take turns on one connection without taking each other's rows into
// memory. The cursor ends with its transaction.
#include "core/database/sql/SqlConnection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kord {

class TPgConnection;
class TPgRowsReader;

class TPgCursorReader : public TSqlReader {
public:
    // Declares the cursor for `sql` with `params`; inside a transaction of the connection.
    TPgCursorReader(TPgConnection& connection, const std::string& sql, const TSqlParams& params);
    ~TPgCursorReader() override;

    bool Next() override;
    int GetFieldCount() const override;
    std::string GetColumnName(int index) const override;
    bool IsNull(int index) const override;
    int64_t GetInt64(int index) const override;
    double GetDouble(int index) const override;
    std::string GetText(int index) const override;
    TSqlBlob GetBlob(int index) const override;
    TSqlValue GetValue(int index) const override;

    static constexpr int64_t FirstPage = 64;
    static constexpr int64_t LargestPage = 4096;

private:
    const TSqlReader& Page() const;

    TPgConnection& FConnection;
    std::string FName;
    std::unique_ptr<TPgRowsReader> FPage;
    int64_t FPageSize = FirstPage;
    bool FLastPage = false;
};

} // namespace kord
