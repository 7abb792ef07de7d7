#pragma once
// The rows of one query over groups of database parts that cannot share a connection (SQLite attaches
// only a few files to one), each group read on a connection of its own, given as the one UNION of
// them all would give them: a row equal in every column to one given before comes once, the rows
// follow the sort columns (without any, group after group, newest parts first), and no more than the
// row limit come.
#include "core/database/sql/SqlConnection.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace kord {

class TMergedPartsReader : public TSqlReader {
public:
    struct TOrderTerm {
        int Column = 0; // from 0
        bool Descending = false;
    };

    // A part read only when needed: Extreme is the first sort column's value that no row of the part
    // goes before (its highest for a descending sort, its lowest for an ascending one). An unbounded
    // part (Extreme not known) is opened before any row is given.
    struct TLazySource {
        TSqlValue Extreme;
        bool Unbounded = false;
    };
    // Runs the statement of the part at `index` (in the order given), told how many rows were given
    // before it (every row of the parts before it that goes before its extreme). It sets `enough`
    // when the rows it gives, up to the limit, go before every later part: no later part is opened.
    using TOpenPart = std::function<std::unique_ptr<TSqlReader>(size_t index, int64_t given, bool& enough)>;

    // readers: one per group, each sorted by `order` already; limit 0: no limit.
    TMergedPartsReader(std::vector<std::unique_ptr<TSqlReader>> readers, std::vector<TOrderTerm> order,
                       int64_t limit);
    // Parts in the order of their extremes, unbounded ones first (order must not be empty): a part is
    // opened only when no row at hand goes before every row it may hold, so a limited read of the
    // newest rows stops at the parts that hold them. The caller keeps the list for its next runs (the
    // parts are many, most never read: the list is not copied for each run).
    TMergedPartsReader(std::shared_ptr<const std::vector<TLazySource>> parts, TOpenPart open,
                       std::vector<TOrderTerm> order, int64_t limit);
    // How many statements were run (parts opened).
    size_t GetOpenedCount() const { return FSources.size(); }
    // How many of them still have rows to give: a part read to its end lets its statement go at once,
    // so that a long read holds the statements of the parts it is in, not of every part it passed.
    size_t GetLiveCount() const { return FLive.size(); }
    // Called when the part at `index` (in the order given to the lazy form) has given its last row
    // and its statement has gone.
    void SetOnPartRead(std::function<void(size_t index)> handler) { FOnPartRead = std::move(handler); }
    // Asked when the part at `index` fails to give its next row: true when it is left out, and the read
    // goes on without its further rows.
    void SetOnPartFailure(std::function<bool(size_t index, const std::exception& error)> handler) {
        FOnPartFailure = std::move(handler);
    }

    bool Next() override;
    // The current row is read straight from the statement that gave it.
    int GetFieldCount() const override;
    std::string GetColumnName(int index) const override;
    std::shared_ptr<const std::vector<std::string>> GetColumnNames() const override;
    bool IsNull(int index) const override { return Current().IsNull(index); }
    int64_t GetInt64(int index) const override { return Current().GetInt64(index); }
    double GetDouble(int index) const override { return Current().GetDouble(index); }
    std::string GetText(int index) const override { return Current().GetText(index); }
    TSqlBlob GetBlob(int index) const override { return Current().GetBlob(index); }
    TSqlValue GetValue(int index) const override { return Current().GetValue(index); }
    void GetValues(std::span<const int> columns, std::span<TSqlValue> values) const override {
        Current().GetValues(columns, values);
    }

    // SQLite's order of values: NULL, numbers by value, texts bytewise, blobs bytewise.
    static int Compare(const TSqlValue& a, const TSqlValue& b);

private:
    // A source stands on its row; only the sort columns are copied out of it, for the merge, and
    // only as far as a comparison needs them (a source alone is compared by its first at most, with
    // the next part's extreme).
    struct TSource {
        std::unique_ptr<TSqlReader> Reader;
        mutable std::vector<TSqlValue> Keys;
        mutable size_t KeysRead = 0;
        bool Eof = false;
        // Its place in the lazy form's order; NoSource for a reader given at once.
        size_t Lazy = static_cast<size_t>(-1);
    };
    static constexpr size_t NoSource = static_cast<size_t>(-1);
    void Fetch(TSource& source);
    // The source whose row comes next; nullptr when all are at their end.
    TSource* Best();
    void OpenNeededParts();
    // The source's sort value `index`, read from its row when first asked for.
    const TSqlValue& Key(const TSource& source, size_t index) const;
    const std::vector<TSqlValue>& AllKeys(const TSource& source) const;
    bool Before(const TSource& a, const TSource& b) const;
    bool SameKeys(const std::vector<TSqlValue>& a, const std::vector<TSqlValue>& b) const;
    // The source's row was given already (by another source); else it is remembered as given.
    bool IsGivenAlready(const TSource& source);
    const TSqlReader& Current() const;

    // A source at its end lets its statement go; the column names are kept when they came from it.
    void Finish(TSource& source);
    std::vector<TSource> FSources;
    // The sources not at their end, in the order opened.
    std::vector<size_t> FLive;
    // The names source's column names, taken from its reader at its end (shared with the statement).
    std::shared_ptr<const std::vector<std::string>> FNames;
    std::function<void(size_t index)> FOnPartRead;
    std::function<bool(size_t index, const std::exception& error)> FOnPartFailure;
    std::shared_ptr<const std::vector<TLazySource>> FLazy;
    TOpenPart FOpen;
    size_t FNextLazy = 0;
    std::vector<TOrderTerm> FOrder;
    int64_t FLimit;
    int64_t FCount = 0;
    // The source whose reader names the columns (the first that had a row).
    size_t FNamesFrom = NoSource;
    // The source of the current row, moved on at the next call of Next.
    size_t FCurrent = NoSource;
    bool FCurrentPending = false;
    // Sorted: a row equal to one given before has the same sort keys, so it comes within the run of
    // rows with those keys; only rows that another source may give again are kept, whole.
    std::vector<TSqlValue> FRunKeys;
    std::vector<std::vector<TSqlValue>> FRunRows;
    // Unsorted: every row given, as one key.
    std::unordered_set<std::string> FSeen;
};

} // namespace kord
