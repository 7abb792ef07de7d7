/*
 * Walks the start and finish moments of the added intervals in time order and deals them into rows
 * of cells. A cell holds a position in the record list and a record holds a position in the owner
 * list; position 0 stands for nothing in both. Intervals are added first, Format then builds the
 * rows, and the cell and row queries read them. Changing the column count drops the rows, while
 * adding an interval leaves them as they were until the next Format.
 */
#include "core/attendance/IntervalFormatter.h"

#include "core/time/Intervals.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <string>

namespace kord {

bool CompareIntervalFormatterRecords(const TIntervalFormatter::TRecord& a,
                                     const TIntervalFormatter::TRecord& b) {
    if (a.Time != b.Time) return a.Time < b.Time;
    // With 8:00-12:00 and 12:00-13:00 in one column, the 12:00 finish has to come first to land
    // beside its own start; the 12:00 start then opens the next row.
    const bool aFinish = !TIntervalFormatter::IsStartColumn(a.Column);
    const bool bFinish = !TIntervalFormatter::IsStartColumn(b.Column);
    if (aFinish != bFinish) return aFinish;
    if (a.Column != b.Column) return a.Column < b.Column;
    return a.Owner < b.Owner;
}

TIntervalFormatter::TIntervalFormatter() {
    Clear();
}

void TIntervalFormatter::Clear() {
    FOwners.assign(1, nullptr);
    FRecords.clear();
    FRows.clear();
    FColCount = 0;
    // The period begins inside out, so that the first positive start and finish replace these
    // limits whatever they are.
    FFirstStart = FutureInfinity;
    FLastFinish = PastInfinity;
    // The empty interval without owner: what an empty cell reads.
    FRecords.push_back({0, 0, 0});
    // Owner 0 keeps both placeholder records out of Format and out of the used columns.
    FRecords.push_back({0, 1, 0});
    FColCount = 2;
}

void TIntervalFormatter::AddInterval(int32_t column, const void* owner, const TInterval& interval) {
    // The sign is tested separately because -2 % 2 is 0 as well.
    if (column < 0 || !IsStartColumn(column))
        throw EAssertionFailed("An interval goes into a start column (an even one), not column " +
                               std::to_string(column));
    if (interval.Finish < interval.Start)
        throw EAssertionFailed("An interval of the formatter must not end before it starts");
    FOwners.push_back(owner);
    const int32_t position = static_cast<int32_t>(FOwners.size() - 1);
    FRecords.push_back({interval.Start, column, position});
    FRecords.push_back({interval.Finish, column + 1, position});
    FColCount = std::max(FColCount, column + 2);
    // Time 0 is what an empty cell reads, so it does not widen the period.
    if (interval.Start > 0) FFirstStart = std::min(FFirstStart, interval.Start);
    if (interval.Finish > 0) FLastFinish = std::max(FLastFinish, interval.Finish);
}

void TIntervalFormatter::SetColCount(int32_t count) {
    int32_t used = 0;
    for (const TRecord& record : FRecords)
        if (record.Owner != 0) used = std::max(used, record.Column + 1);
    // An interval in column 2 also uses column 3, so 4 is the smallest count accepted then.
    if (count < used || count % 2 != 0)
        throw EAssertionFailed("The formatter's column count must be even and hold the columns in use (" +
                               std::to_string(used) + "), not " + std::to_string(count));
    FColCount = count;
    // The rows have the old width; Format must run again before any row can be read.
    FRows.clear();
}

void TIntervalFormatter::Format() {
    std::vector<int32_t> order;
    for (size_t i = 0; i < FRecords.size(); ++i)
        if (FRecords[i].Owner != 0) order.push_back(static_cast<int32_t>(i));
    // Positions are sorted instead of the records, because the cells store positions and these
    // must stay valid.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return CompareIntervalFormatterRecords(FRecords[static_cast<size_t>(a)],
                                               FRecords[static_cast<size_t>(b)]);
    });
    FRows.clear();
    const size_t columns = static_cast<size_t>(FColCount);
    // The row each column was last filled in; comparing it with the current row shows whether the
    // cell is taken, without clearing anything per row.
    std::vector<int32_t> lastRow(columns, -1), lastOwner(columns, 0);
    int32_t row = -1;
    auto usedHere = [&](int32_t column) { return row >= 0 && lastRow[static_cast<size_t>(column)] == row; };
    for (int32_t position : order) {
        const TRecord& record = FRecords[static_cast<size_t>(position)];
        const int32_t column = record.Column;
        bool newRow = row < 0 || usedHere(column);
        // A start never joins a row that already has a finish in its pair, or the two would read
        // as one interval.
        if (IsStartColumn(column))
            newRow = newRow || usedHere(column + 1);
        else
            newRow = newRow ||
                     (usedHere(column - 1) && lastOwner[static_cast<size_t>(column - 1)] != record.Owner);
        if (newRow) {
            ++row;
            FRows.emplace_back(columns, 0);
        }
        FRows.back()[static_cast<size_t>(column)] = position;
        lastRow[static_cast<size_t>(column)] = row;
        lastOwner[static_cast<size_t>(column)] = record.Owner;
    }
}

void TIntervalFormatter::CheckRow(int32_t row) const {
    if (row < 0 || row >= GetRowCount())
        throw EAssertionFailed("Row " + std::to_string(row) + " is outside the formatter's " +
                               std::to_string(GetRowCount()) + " rows");
}

const TIntervalFormatter::TRecord& TIntervalFormatter::GetRecord(int32_t column, int32_t row) const {
    if (column < 0 || column >= FColCount)
        throw EAssertionFailed("Column " + std::to_string(column) + " is outside the formatter's " +
                               std::to_string(FColCount) + " columns");
    CheckRow(row);
    const std::vector<int32_t>& cells = FRows[static_cast<size_t>(row)];
    const size_t index = static_cast<size_t>(column);
    // A row is narrower than the column count when an interval was added to a new column after
    // Format; the extra cells read as empty.
    return FRecords[static_cast<size_t>(index < cells.size() ? cells[index] : 0)];
}

const void* TIntervalFormatter::GetIntervalOwnerForValue(int32_t column, int32_t row) const {
    return FOwners[static_cast<size_t>(GetRecord(column, row).Owner)];
}

const void* TIntervalFormatter::GetIntervalOwner(int32_t column, int32_t row) const {
    const int32_t start = column - column % 2;
    const int32_t owner = GetRecord(start, row).Owner;
    // The start cell is empty when the interval began in an earlier row, so the finish cell names
    // the owner.
    return FOwners[static_cast<size_t>(owner != 0 ? owner : GetRecord(start + 1, row).Owner)];
}

TInterval TIntervalFormatter::GetRowInterval(int32_t row) const {
    CheckRow(row);
    double start = FLastFinish, finish = 0;
    bool hasStart = false, hasFinish = false;
    for (int32_t column = 0; column < FColCount; ++column) {
        const double time = GetRecord(column, row).Time;
        if (time == 0) continue;
        if (IsStartColumn(column)) {
            start = hasStart ? std::min(start, time) : time;
            hasStart = true;
        } else {
            finish = hasFinish ? std::max(finish, time) : time;
            hasFinish = true;
        }
    }
    if (!hasFinish && hasStart) finish = start;
    // A row of finishes only ends intervals begun in earlier rows: it is the moment of its finish
    // (from the period's last finish it would run backwards).
    if (!hasStart && hasFinish) start = finish;
    return {start, finish};
}

TInterval TIntervalFormatter::GetRowIntervalPred(int32_t row) const {
    CheckRow(row);
    // Rows are filled in time order, so rows of 8:00-12:00 and 13:00-17:00 leave a gap of
    // 12:00-13:00.
    return {row == 0 ? FFirstStart : GetRowInterval(row - 1).Finish, GetRowInterval(row).Start};
}

TInterval TIntervalFormatter::GetRowIntervalSucc(int32_t row) const {
    CheckRow(row);
    return {GetRowInterval(row).Finish,
            row + 1 == GetRowCount() ? FLastFinish : GetRowInterval(row + 1).Start};
}

} // namespace kord
