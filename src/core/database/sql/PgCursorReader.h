#pragma once
// The rows of a long read on the server through a cursor of the running transaction: the server plans
// the statement for its first rows (an ordered read takes its index rather than sorting every row
// first), the rows come in pages of growing size as they are asked for, and a read given up costs no
// more rows than the page asked for ahead. The next page is asked for as soon as a page starts, so the
// server reads it while the caller works through this one; pages after the first come in binary form
// when every column reads from it. Several such reads take turns on one connection without taking each
// other's rows into memory, and one that fails (its part damaged or gone) leaves the transaction
// usable for the others. The cursor ends with its transaction.
#include "core/database/sql/SqlConnection.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kord {

class TPgConnection;
class TPgRowsReader;

class TPgCursorReader : public TSqlReader {
public:
    // Declares the cursor for `sql` with `params` and asks for the first page, without waiting for
    // either; inside a transaction of the connection.
    // `firstPageAlone`: the first page is read by `sql` itself with a limit, which the server keeps
    // planned from one run to the next (a cursor's statement is planned at each declaration), and the
    // cursor is declared only when that page came full, past the rows it gave. For a statement whose
    // rows come in one order only (its sort ends with a unique column; no limit of its own) read in a
    // snapshot transaction, where the cursor sees the rows the first page saw.
    TPgCursorReader(TPgConnection& connection, const std::string& sql, const TSqlParams& params,
                    bool firstPageAlone = false);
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
    void GetValues(std::span<const int> columns, std::span<TSqlValue> values) const override;

    static constexpr int64_t FirstPage = 64;
    static constexpr int64_t LargestPage = 4096;

private:
    const TSqlReader& Page() const;
    // Asks for the page after the last one asked for; `skip` rows of the cursor first.
    std::unique_ptr<TPgRowsReader> SendPage(const std::string& declare, const TSqlParams& params,
                                            int64_t skip = 0);

    TPgConnection& FConnection;
    std::string FName;
    // Read first alone: the statement and its values, for the cursor declared after its first page.
    std::string FSql;
    TSqlParams FParams;
    // The page read now, and the one asked for after it (none once a page came short).
    std::unique_ptr<TPgRowsReader> FPage;
    std::unique_ptr<TPgRowsReader> FNextPage;
    int64_t FPageSize = 0;
    int64_t FNextPageSize = FirstPage;
    bool FPageStarted = false;
    bool FBinary = false;
};

} // namespace kord
