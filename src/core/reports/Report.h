#pragma once
// The persistent base of every report kind. A report keeps its parameters (the period and the kind's
// own), a tree of column descriptors that describes one row, the columns it stores, sorts by and shows,
// the finished rows and the printable layout of its sheet. Making a report fills the rows: the kind's
// MakeReport binds each row's data into the row descriptor and calls AddRow, which packs the stored
// columns' values into one row block. Showing, printing and exporting read cells back through
// GetDrawableCell, which binds the stored row into the columns again and lets them render the text.
//
// The three column sets stay consistent: a column that is shown or sorted by is also stored. Changing
// the stored columns rebuilds the rows from the old ones; changing the sort keys sorts again.
#include "core/descriptors/DataDescriptor.h"
#include "core/model/Interval.h"
#include "core/model/ModelSet.h"
#include "core/reports/ReportRowBlock.h"
#include "core/reports/StoredWorksheet.h"
#include "core/time/PredefinedPeriod.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TReportGroup;
class TSwappableDataArray;

extern int32_t _Report;
extern int32_t _Report_Parent;
extern int32_t _Report_Period_Start;
extern int32_t _Report_Period_Finish;
extern int32_t _Report_RowDescriptor;
extern int32_t _Report_StoredColumns;
extern int32_t _Report_OrderedColumns;
extern int32_t _Report_VisibleColumns;
extern int32_t _Report_Rows;
extern int32_t _Report_StoredWorksheet;
extern int32_t _Report_SkipAutoResizeEnabled;
extern int32_t _Report_PredefinedPeriod;
extern int32_t _ReportSet;

extern const char* const SReportHasNoData; // "Report has no data."
extern const char* const SRowOfRows;       // "Row %d of %d"
extern const char* const SReportFieldName; // "Report"
extern const char* const SPeriodStartDateFieldName;
extern const char* const SPeriodFinishDateFieldName;
extern const char* const SPeriodStartTimeFieldName;
extern const char* const SPeriodFinishTimeFieldName;
extern const char* const SNoneObjects; // "None"

// A forced report passes the desktop's throttle of progress updates.
struct TProgressInfo {
    std::string Text;
    int32_t Position = 0;
    int32_t Max = 100;
    bool Forced = false;
};
TProgressInfo EmptyProgressInfo();
TProgressInfo FullProgressInfo();
TProgressInfo ProgressInfo(const std::string& text, int32_t position, int32_t max, bool forced);

class TReport;
// Setting continueWork to false asks the work to stop.
using TProgressEvent = std::function<void(TReport& sender, const TProgressInfo& info, bool& continueWork)>;
// The sheet column of each visible column.
using TColumnConfiguration = std::map<TDataDescriptor*, TWorksheetCol>;
// The height of each sheet row.
using TRowConfiguration = std::vector<int32_t>;
// The format of a typed row's cell, by column and the row's type.
using TCellFormatCallback = std::function<uint32_t(int32_t col, int32_t rowType)>;

class TReport : public TModelObject {
public:
    static void InitMetadata();

    TReportGroup* GetParent() const { return FParent; }
    void SetParent(TReportGroup* group);
    // Whether object is one of the groups the report lies under.
    bool IsChildOf(const TModelObject* object) const;

    TDataDescriptor* GetRowDescriptor() const { return FRowDescriptor; }
    TDataDescriptorSet* GetStoredColumns() const { return FStoredColumns; }
    TDataDescriptorSet* GetOrderedColumns() const { return FOrderedColumns; }
    TDataDescriptorSet* GetVisibleColumns() const { return FVisibleColumns; }
    TSwappableDataArray* GetRows() const { return FRows; }
    TStoredWorksheet* GetStoredWorksheet() const { return FStoredWorksheet; }
    bool GetSkipAutoResizeEnabled() const { return FSkipAutoResizeEnabled; }
    void SetSkipAutoResizeEnabled(bool value);

    // The stored period, or with a predefined period chosen, that period's dates (counted from today)
    // with the stored times of day.
    TInterval GetPeriod() const;
    virtual void SetPeriod(const TInterval& period);
    TPredefinedPeriod GetPredefinedPeriod() const { return FPredefinedPeriod; }
    void SetPredefinedPeriod(TPredefinedPeriod value);
    // From the first day 00:00 to the last day 23:59:59.999.
    TInterval GetDateInterval() const;
    // New dates, the stored times of day kept.
    void SetDateInterval(const TInterval& interval);
    // The times of day of start and finish.
    TInterval GetTimeInterval() const;
    // New times of day, the stored dates kept.
    void SetTimeInterval(const TInterval& interval);

    // Work before Make, in a transaction of its own; nothing here.
    virtual void Prepare() {}
    // Between Prepare and Make, outside any transaction: waits for what Prepare asked of others (a
    // controller's answer), reporting progress, and gives up when the answer is to stop. No wait here.
    virtual void WaitRequestCompleted() {}
    // Makes the rows anew, under the report's notification lock: one change is announced at the end.
    // An exception leaves with the row store's bracket and the lock closed, for the caller to roll back.
    void Make();
    // Appends (a negative index) or inserts the row bound in the row descriptor, when it passes the
    // columns' filters. Raises "Report has no data." without stored columns.
    void AddRow(int32_t index);
    bool GetHasData() const;
    int32_t GetRowCount() const;

    void SetOnProgress(TProgressEvent handler) { FOnProgress = std::move(handler); }
    // Tells the handler; answers whether to go on (true without a handler).
    bool DoProgress(const TProgressInfo& info);

    virtual int32_t GetColumnCount() const;
    // Row 0 is the header; data row r is row block r - 1. Empty while a column update is open.
    virtual void GetDrawableCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell);
    // The cell of a kind whose rows hold itemCount data items and then an integer row type; format
    // gives the cell's format. The spans the caller puts in the cell place it in a merged area, which
    // reads from its top-left cell.
    void GetDrawableCellEx(int32_t col, int32_t row, const TCellFormatCallback& format, int32_t itemCount,
                           TDrawableWorksheetCell& cell);
    std::string GetCellValue(int32_t col, int32_t row);

    // Bracket any change of the three column sets; nesting is counted. The last end rebuilds the rows
    // when the stored columns changed and sorts again when the sort keys did.
    virtual void BeginUpdateColumns();
    virtual void EndUpdateColumns();
    int32_t GetUpdateColumnsDepth() const { return FUpdateColumnsDepth; }
    // Stable: rows with equal keys keep the order they were added in. Moves only the row index.
    virtual void Sort();

    // None when the sheet's columns are not the visible ones.
    virtual std::optional<TColumnConfiguration> GetColumnConfiguration() const;
    // None changes nothing; a visible column the configuration lacks gets the default column.
    virtual void SetColumnConfiguration(const std::optional<TColumnConfiguration>& configuration);
    TRowConfiguration GetRowConfiguration() const;
    void SetRowConfiguration(const TRowConfiguration& configuration);

    // The period and the kind's parameters; from a report of the same kind also the page titles, the
    // sizing flag and the columns.
    void CopyParameters(TReport* source);
    // The three column sets as the source has them, each column found by its place in the tree.
    void CopyColumns(TReport* source);

    // The values of the sheet's field codes: "Report", the period's dates and times; kinds add theirs.
    virtual void UpdateFields(TFieldValues& values);
    // For each visible column its item in the row blocks.
    void UpdateVisibleColumnIndexes();

    void ObjectChanged() override;

protected:
    // The root of the kind's row tree; a report of no kind has none, and so no columns to make.
    virtual TDataDescriptor* CreateRowDescriptor() { return nullptr; }
    // Produces the rows, checking DoProgress to stop. A report of no kind has no data.
    virtual void MakeReport();
    virtual void CopyParametersInternal(TReport* source);
    // Packs the stored columns' bound values into a row block at the index, without the filters.
    void InsertBoundRow(int32_t index);
    // Inserts a block the kind built itself (a negative index appends).
    void InsertRowBlock(const TReportRowBlock& block, int32_t index);
    // The stored block of the index (0..row count - 1); raises SInvalidReportData for one of another
    // format.
    TReportRowBlock ReadRowBlock(int32_t index) const;
    // A descriptor of class T, named name, for the kind's row tree: made among the stored descriptors
    // of the report's storage.
    template <class T>
    T* MakeRowDescriptor(const std::string& name);
    TDataDescriptorSet* GetDescriptorHome() const;

    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void DoDestroy() override;

private:
    // A column set's descriptors, cast once for as long as the set keeps its items in their order (its
    // items version stands): a sheet of many rows asks for them for every cell.
    class TColumnCache {
    public:
        TDataDescriptor* Get(const TDataDescriptorSet& set, int32_t index) {
            const auto at = static_cast<size_t>(index);
            if (FSet == &set && FVersion == set.GetItemsVersion() && at < FItems.size()) return FItems[at];
            return Reload(set, index);
        }
        void Forget() { FSet = nullptr; }

    private:
        TDataDescriptor* Reload(const TDataDescriptorSet& set, int32_t index);

        const TDataDescriptorSet* FSet = nullptr;
        uint64_t FVersion = 0;
        std::vector<TDataDescriptor*> FItems;
    };

    struct TColumnSnapshot {
        std::optional<TColumnConfiguration> Configuration;
        std::vector<TDataDescriptor*> Stored;
        std::vector<TDataDescriptor*> Ordered;
        std::vector<TDataDescriptor*> Visible;
        std::vector<uint8_t> OrderModes;
    };

    void InstallEvents();
    void RemoveEvents();
    void RemoveColumnEvents();
    void ColumnsOnModify(TOBSet& sender, TOBPersistent* object, TOBSetModifyAction action);
    void StoredWorksheetOnColumnMoved(int32_t from, int32_t to);
    void DropSnapshot();
    // Loads block r - 1 and its neighbours into the row views, unless the current one holds it.
    void LoadRowViews(int32_t row, bool checkCount);
    void LoadView(int32_t index, TReportRowBlock& view, bool& loaded, bool checkCount);
    // Rebuilds the rows for the stored columns from the snapshot's; raises with the old rows in place.
    void RebuildRows(const TColumnSnapshot& snapshot);
    // The three column sets as the snapshot holds them.
    void RestoreColumns(const TColumnSnapshot& snapshot);
    // The positions of the sort keys among the stored columns, in key order.
    std::vector<std::pair<int32_t, TDataDescriptor*>> GetSortKeys() const;
    static std::vector<TDataDescriptor*> Members(TDataDescriptorSet* set);

    TReportGroup* FParent = nullptr;
    double FPeriodStart = 0;
    double FPeriodFinish = 0;
    TDataDescriptor* FRowDescriptor = nullptr;
    TDataDescriptorSet* FStoredColumns = nullptr;
    TDataDescriptorSet* FOrderedColumns = nullptr;
    TDataDescriptorSet* FVisibleColumns = nullptr;
    TSwappableDataArray* FRows = nullptr;
    TStoredWorksheet* FStoredWorksheet = nullptr;
    bool FSkipAutoResizeEnabled = false;
    TPredefinedPeriod FPredefinedPeriod = pdpNone;

    // The previous, current and next row as last read, and the row block the current one holds.
    TReportRowBlock FPrevRow, FCurrentRow, FNextRow;
    bool FHasPrevRow = false, FHasNextRow = false;
    int32_t FCurrentRowIndex = -1;
    // Whether the views were read with the item count checked.
    bool FViewsChecked = false;
    // The row being added: its stored columns, their data sizes and its block, kept for the next row.
    std::vector<const TDataDescriptor*> FNewColumns;
    std::vector<int32_t> FNewSizes;
    std::vector<uint8_t> FNewBlock;
    std::vector<int32_t> FVisibleColumnIndexes;
    TColumnCache FVisibleCache, FStoredCache;
    // While a report is made: the row tree's columns that filter, found once instead of every row's
    // walk over the whole tree (neither the tree nor its filters change while the rows are made).
    std::optional<std::vector<TDataDescriptor*>> FFilteringColumns;
    int32_t FUpdateColumnsDepth = 0;
    std::unique_ptr<TColumnSnapshot> FSnapshot;
    TProgressEvent FOnProgress;
};

class TReportSet : public TModelSet {
public:
    static void InitMetadata();
    static TReportSet* Create(TModelObject* owner, bool uniqueNames);

    TReport* GetReport(int32_t index) const { return GetItemsAs<TReport>(index); }
};

// The root collection of every report (unique names); none before the root is initialised.
extern TReportSet* Reports;

// The names of the set's objects joined by ", ", cut at 40 characters; "None" for an empty set.
std::string ModelObjectsToString(TOBSet* set);

template <class T>
T* TReport::MakeRowDescriptor(const std::string& name) {
    return TDataDescriptor::Create<T>(GetDescriptorHome(), name, nullptr);
}

} // namespace kord
