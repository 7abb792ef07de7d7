#pragma once
// Lays labelled intervals of several columns out into report rows. Columns come in pairs: an even
// column holds starts, the odd one after it the finishes. The start and finish moments are walked in
// time order and each goes into the current row at its column, or opens a new row when its column is
// taken there already: intervals of different columns share a row, in time order, until one of their
// columns repeats. An empty cell reads as time 0 and no owner.
#include "core/model/Interval.h"

#include <cstdint>
#include <vector>

namespace kord {

class TIntervalFormatter {
public:
    // One start or finish moment.
    struct TRecord {
        double Time = 0;
        int32_t Column = 0;
        int32_t Owner = 0; // position in the owner list; 0: none
    };

    TIntervalFormatter();

    // Forgets every interval and row.
    void Clear();
    // The column must be a start column (EAssertionFailed otherwise, also for a reversed interval). The
    // owner is any object the caller wants back for the interval's cells; it is not owned.
    void AddInterval(int32_t column, const void* owner, const TInterval& interval);
    int32_t GetColCount() const { return FColCount; }
    // At least the columns in use, and even (EAssertionFailed otherwise).
    void SetColCount(int32_t count);
    int32_t GetRowCount() const { return static_cast<int32_t>(FRows.size()); }
    // Lays the intervals out into rows.
    void Format();

    // EAssertionFailed for a cell outside the columns or rows.
    const TRecord& GetRecord(int32_t column, int32_t row) const;
    double GetCell(int32_t column, int32_t row) const { return GetRecord(column, row).Time; }
    // The owner of the cell's own interval.
    const void* GetIntervalOwnerForValue(int32_t column, int32_t row) const;
    // The owner of the column pair's interval in the row: of its start cell, else of its finish cell.
    const void* GetIntervalOwner(int32_t column, int32_t row) const;

    // From the smallest positive start to the largest positive finish.
    TInterval GetPeriod() const { return {FFirstStart, FLastFinish}; }
    // From the row's smallest start to its largest finish (non-zero cells); a row with only starts
    // (or only finishes) is the moment of its start (or finish).
    TInterval GetRowInterval(int32_t row) const;
    // The time between the previous row (the period's start for the first) and this one.
    TInterval GetRowIntervalPred(int32_t row) const;
    // The time between this row and the next (the period's finish for the last).
    TInterval GetRowIntervalSucc(int32_t row) const;

    static bool IsStartColumn(int32_t column) { return column % 2 == 0; }

private:
    void CheckRow(int32_t row) const;

    std::vector<const void*> FOwners;
    std::vector<TRecord> FRecords;           // in the order added; 0 is the empty cell's
    std::vector<std::vector<int32_t>> FRows; // per row, per column: a record position
    int32_t FColCount = 0;
    double FFirstStart = 0;
    double FLastFinish = 0;
};

// Record order: by time; at equal times a finish before a start; then by column; then by owner.
bool CompareIntervalFormatterRecords(const TIntervalFormatter::TRecord& a,
                                     const TIntervalFormatter::TRecord& b);

} // namespace kord
