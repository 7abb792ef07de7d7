/*
 * Makes, stores, sorts and renders a tabular report. Make runs MakeReport, which a report kind
 * supplies to call AddRow, and each row becomes one block in FRows with an item for each stored
 * column. Drawing goes the other way: the row's block is loaded, the visible columns are bound to
 * it and asked for text, and FCurrentRowIndex remembers which row is loaded. Changes to the
 * stored, ordered and visible columns run between BeginUpdateColumns and EndUpdateColumns, which
 * rebuild and re-sort the rows when needed. Code that moves or replaces rows must set
 * FCurrentRowIndex to -1.
 */
#include "core/reports/Report.h"

#include "core/descriptors/DataDescriptor.h"
#include "core/graphics/PersistentFont.h"
#include "core/model/Comment.h"
#include "core/reports/ReportGroup.h"
#include "core/reports/SwappableDataArray.h"
#include "core/time/DateTime.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

namespace kord {

int32_t _Report = -1;
int32_t _Report_Parent = -1;
int32_t _Report_Period_Start = -1;
int32_t _Report_Period_Finish = -1;
int32_t _Report_RowDescriptor = -1;
int32_t _Report_StoredColumns = -1;
int32_t _Report_OrderedColumns = -1;
int32_t _Report_VisibleColumns = -1;
int32_t _Report_Rows = -1;
int32_t _Report_StoredWorksheet = -1;
int32_t _Report_SkipAutoResizeEnabled = -1;
int32_t _Report_PredefinedPeriod = -1;
int32_t _ReportSet = -1;

const char* const SReportHasNoData = "Report has no data.";
const char* const SRowOfRows = "Row %d of %d";
const char* const SReportFieldName = "Report";
const char* const SPeriodStartDateFieldName = "Period Start Date";
const char* const SPeriodFinishDateFieldName = "Period Finish Date";
const char* const SPeriodStartTimeFieldName = "Period Start Time";
const char* const SPeriodFinishTimeFieldName = "Period Finish Time";
const char* const SNoneObjects = "None";

TReportSet* Reports = nullptr;

static TAutoInitMetadata<TReport> ReportMetadata;
static TAutoInitMetadata<TReportSet> ReportSetMetadata;

namespace {

constexpr const char* SReportDateFormat = "dd.mm.yy";
constexpr const char* SReportTimeFormat = "hh:nn";
constexpr const char* SNoStoredDescriptors = "The stored descriptors of the report's database are not loaded";

// Overwrites the first entry of that name or appends a new one, so updating the same fields again
// does not lengthen the list.
void SetValue(TFieldValues& values, const std::string& name, const std::string& value) {
    for (auto& [key, text] : values)
        if (key == name) {
            text = value;
            return;
        }
    values.emplace_back(name, value);
}

// Binds a stored item; an item the column cannot read means the rows were made for other columns.
void BindItem(TDataDescriptor& column, const TReportRowBlock& block, int32_t item) {
    try {
        column.Bind(block.GetItemData(item), static_cast<size_t>(block.GetItemSize(item)));
    } catch (const EDataDescriptorBindException&) {
        throw Exception(SInvalidReportData);
    }
}

// Holds the names that comparisons of the sort keys read for the length of one sort.
class TCompareScope {
public:
    explicit TCompareScope(const std::vector<std::pair<int32_t, TDataDescriptor*>>& keys) : FKeys(keys) {
        for (const auto& key : FKeys)
            key.second->BeginCompare();
    }
    ~TCompareScope() {
        for (const auto& key : FKeys)
            key.second->EndCompare();
    }
    TCompareScope(const TCompareScope&) = delete;
    TCompareScope& operator=(const TCompareScope&) = delete;

private:
    // Only a reference: the list of keys must outlive the scope and stay unchanged, so that
    // EndCompare reaches the same columns as BeginCompare.
    const std::vector<std::pair<int32_t, TDataDescriptor*>>& FKeys;
};

// Each row's rank of one sort key: rows with the same bytes share a value, and the distinct values are
// ordered by the column's comparison, values that compare equal sharing a rank. Empty when the key has
// too many distinct values for ranking to pay (times, numbers): those are compared directly.
std::vector<int32_t> RankKey(const std::vector<const uint8_t*>& keyData, const std::vector<int32_t>& keySizes,
                             size_t keyCount, size_t key, const TDataDescriptor& column) {
    const size_t rows = keyData.size() / keyCount;
    // The limit is a sixteenth of the rows but at least 64: 800 rows allow 64 distinct values,
    // 16000 rows allow 1000.
    const size_t limit = std::max<size_t>(64, rows / 16);
    std::unordered_map<std::string_view, int32_t> distinct;
    std::vector<const uint8_t*> values;
    std::vector<int32_t> ranks(rows);
    for (size_t row = 0; row < rows; ++row) {
        // The keys lie row after row: with three keys, key 1 of row 2 is at 2 * 3 + 1 = 7.
        const uint8_t* data = keyData[row * keyCount + key];
        // The view points into the caller's buffer and copies nothing, so that buffer must stay in
        // place while the map lives.
        const std::string_view bytes(reinterpret_cast<const char*>(data),
                                     static_cast<size_t>(keySizes[row * keyCount + key]));
        // The number offered is the place the value would take in values; bytes seen before bring
        // back the number they got the first time.
        const auto [at, added] = distinct.try_emplace(bytes, static_cast<int32_t>(values.size()));
        if (added) {
            // One distinct value over the limit gives up at once, and the empty result tells Sort
            // to compare this key directly.
            if (values.size() == limit) return {};
            values.push_back(data);
        }
        ranks[row] = at->second;
    }
    std::vector<int32_t> sorted(values.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) {
        return column.CompareData(values[static_cast<size_t>(a)], values[static_cast<size_t>(b)]) < 0;
    });
    std::vector<int32_t> rankOf(values.size());
    int32_t rank = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Different bytes may still compare equal, and then they must tie: three sorted values of
        // which the first two compare equal get the ranks 0, 0 and 1. Otherwise later sort keys
        // would not get to decide between them.
        if (i > 0 && column.CompareData(values[static_cast<size_t>(sorted[i - 1])],
                                        values[static_cast<size_t>(sorted[i])]) != 0)
            ++rank;
        rankOf[static_cast<size_t>(sorted[i])] = rank;
    }
    // Until here ranks held the number of each row's distinct value; now that number is exchanged
    // for its rank.
    for (int32_t& value : ranks)
        value = rankOf[static_cast<size_t>(value)];
    return ranks;
}

// The chain of child indexes from the root down to the descriptor.
std::vector<int32_t> PathOf(const TDataDescriptor* descriptor) {
    std::vector<int32_t> path;
    // The root has no parent and gets an empty path. The second child of the root's first child
    // gives 0, 1, as each step up puts its index in front.
    for (const TDataDescriptor* at = descriptor; at && at->GetParent(); at = at->GetParent())
        path.insert(path.begin(), at->GetParent()->IndexOfChild(at));
    return path;
}

// The reverse of PathOf, walked in any tree: CopyColumns uses the pair to find the counterpart of
// another report's column by its place. Answers null where the tree has no such child, and the
// root itself for an empty path.
TDataDescriptor* FollowPath(TDataDescriptor* root, const std::vector<int32_t>& path) {
    TDataDescriptor* at = root;
    for (const int32_t index : path) {
        if (!at || index < 0 || index >= at->GetChildCount()) return nullptr;
        at = at->GetChild(index);
    }
    return at;
}

} // namespace

TProgressInfo EmptyProgressInfo() {
    return {"", 0, 100, true};
}

TProgressInfo FullProgressInfo() {
    return {"", 100, 100, true};
}

TProgressInfo ProgressInfo(const std::string& text, int32_t position, int32_t max, bool forced) {
    return {text, position, max, forced};
}

void TReport::InitMetadata() {
    // The group class is registered first, because the FParent field refers to it.
    TReportGroup::InitMetadata();
    RegisterModelClass<TReport, TModelObject>(_Report, "TReport")
        .Object<TReportGroup>(_Report_Parent, &TReport::FParent, "FParent")
        .DateTime(_Report_Period_Start, &TReport::FPeriodStart, "FPeriod.Start")
        .DateTime(_Report_Period_Finish, &TReport::FPeriodFinish, "FPeriod.Finish")
        .Object<TDataDescriptor>(_Report_RowDescriptor, &TReport::FRowDescriptor, "FRowDescriptor")
        .Object<TDataDescriptorSet>(_Report_StoredColumns, &TReport::FStoredColumns, "FStoredColumns")
        .Object<TDataDescriptorSet>(_Report_OrderedColumns, &TReport::FOrderedColumns, "FOrderedColumns")
        .Object<TDataDescriptorSet>(_Report_VisibleColumns, &TReport::FVisibleColumns, "FVisibleColumns")
        .Object<TSwappableDataArray>(_Report_Rows, &TReport::FRows, "FRows")
        .Object<TStoredWorksheet>(_Report_StoredWorksheet, &TReport::FStoredWorksheet, "FStoredWorksheet")
        .Boolean(_Report_SkipAutoResizeEnabled, &TReport::FSkipAutoResizeEnabled, "FSkipAutoResizeEnabled")
        .Byte(_Report_PredefinedPeriod, &TReport::FPredefinedPeriod, "FPredefinedPeriod");
}

void TReport::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // Today, up to the day's last whole second.
    FPeriodStart = DateOf(NowDateTime());
    // Date-times count in days, so 86399 of 86400 seconds is 23:59:59.
    FPeriodFinish = FPeriodStart + 86399.0 / 86400.0;
    FRows = TSwappableDataArray::Create(GetStorage());
    FStoredWorksheet = TModelObject::CreateInStorage<TStoredWorksheet>(GetStorage(), name);
    // The title holds a field code instead of the name itself. UpdateFields supplies the current
    // name for it, so a renamed report needs no new title.
    FStoredWorksheet->SetPageTitle(vaTop, haCenter, MakeFieldCode(SReportFieldName));
    // Font 1 is the bold one that headings use.
    TPersistentFont* bold = TPersistentFont::Create(GetStorage());
    TFontStyles styles;
    styles.set(fsBold);
    bold->SetStyle(styles);
    FStoredWorksheet->GetFonts()->Add(bold);
    FStoredColumns = TDataDescriptorSet::Create(this);
    FOrderedColumns = TDataDescriptorSet::Create(this);
    FVisibleColumns = TDataDescriptorSet::Create(this);
    FRowDescriptor = CreateRowDescriptor();
}

void TReport::AfterConstruction() {
    TModelObject::AfterConstruction();
    // Row views, event handlers and the column index table are not among the registered fields, so
    // they are set up anew for each object. -1 means that no row is loaded.
    FCurrentRowIndex = -1;
    InstallEvents();
    UpdateVisibleColumnIndexes();
}

// Runs however the report goes, deleted here or in another workstation's change applied here: its
// sheet may outlive it in a window, and must not call back into it.
void TReport::BeforeDestruction() {
    TModelObject::BeforeDestruction();
    DropSnapshot();
    RemoveEvents();
}

void TReport::DoDestroy() {
    // The parts follow the base class, skipping those already in destruction. The row descriptor
    // goes last, after the column sets that refer to columns in its tree.
    TModelObject::DoDestroy();
    // The row store takes its file along when the deletion commits.
    for (TOBPersistent* part :
         {static_cast<TOBPersistent*>(FVisibleColumns), static_cast<TOBPersistent*>(FOrderedColumns),
          static_cast<TOBPersistent*>(FStoredColumns), static_cast<TOBPersistent*>(FRows),
          static_cast<TOBPersistent*>(FStoredWorksheet), static_cast<TOBPersistent*>(FRowDescriptor)})
        if (part && part->GetState() != osDestruction) part->Destroy();
}

// May be called again at any time, since each handler set replaces the one before. The handlers
// hold a bare pointer to this report, so RemoveEvents must run before the report is gone.
void TReport::InstallEvents() {
    if (FRows) FRows->SetOnChange([this](TSwappableDataArray&) { DoChange(nmChanged); });
    if (FStoredWorksheet) {
        FStoredWorksheet->SetOnGetDrawableCell(
            [this](int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
                GetDrawableCell(col, row, cell);
            });
        FStoredWorksheet->SetOnColumnMoved(
            [this](TStoredWorksheet&, int32_t from, int32_t to) { StoredWorksheetOnColumnMoved(from, to); });
        FStoredWorksheet->SetOnUpdateFields(
            [this](TStoredWorksheet& sheet) { UpdateFields(sheet.GetFieldValues()); });
    }
    for (TDataDescriptorSet* set : {FStoredColumns, FOrderedColumns, FVisibleColumns}) {
        if (!set) continue;
        // Opens the update bracket before a set changes; ColumnsOnModify closes it after the
        // change. A refused change opens nothing, because the closing belongs to a change that
        // takes place.
        set->SetOnModifying([this](TOBSet&, TOBPersistent*, TOBSetModifyAction, bool& accept) {
            if (accept) BeginUpdateColumns();
        });
        set->SetOnModify([this](TOBSet& sender, TOBPersistent* object, TOBSetModifyAction action) {
            ColumnsOnModify(sender, object, action);
        });
    }
}

void TReport::RemoveEvents() {
    if (FRows) FRows->SetOnChange(nullptr);
    if (FStoredWorksheet) {
        FStoredWorksheet->SetOnGetDrawableCell(nullptr);
        FStoredWorksheet->SetOnColumnMoved(nullptr);
        FStoredWorksheet->SetOnUpdateFields(nullptr);
    }
    RemoveColumnEvents();
}

void TReport::RemoveColumnEvents() {
    for (TDataDescriptorSet* set : {FStoredColumns, FOrderedColumns, FVisibleColumns}) {
        if (!set) continue;
        set->SetOnModifying(nullptr);
        set->SetOnModify(nullptr);
    }
}

void TReport::ObjectChanged() {
    TModelObject::ObjectChanged();
    // What arrived may have replaced the rows or the columns: nothing read before holds.
    FCurrentRowIndex = -1;
    InstallEvents();
    UpdateVisibleColumnIndexes();
    // An open bracket would compare the new columns with a snapshot of the old ones. With the
    // depth at 0, an EndUpdateColumns still to come returns at once.
    FUpdateColumnsDepth = 0;
    DropSnapshot();
}

void TReport::SetParent(TReportGroup* group) {
    if (SetField(_Report_Parent, FParent, group)) DoChange(nmChanged);
}

// True for the group holding the report and for every group above it; null and the report itself
// give false.
bool TReport::IsChildOf(const TModelObject* object) const {
    if (!object) return false;
    for (const TReportGroup* group = FParent; group; group = group->GetParent())
        if (group == object) return true;
    return false;
}

void TReport::SetSkipAutoResizeEnabled(bool value) {
    if (SetField(_Report_SkipAutoResizeEnabled, FSkipAutoResizeEnabled, value)) DoChange(nmChanged);
}

TDataDescriptorSet* TReport::GetDescriptorHome() const {
    // Raises instead of answering null, so a caller can use the result without a check. A
    // collection in another storage is refused just like none at all.
    if (!DataDescriptors || DataDescriptors->GetStorage() != GetStorage())
        throw Exception(SNoStoredDescriptors);
    return DataDescriptors;
}

// --- Period ---

TInterval TReport::GetPeriod() const {
    // For a predefined kind the interval is worked out on each call with the stored one as input;
    // only pdpNone returns the stored dates untouched.
    const TInterval stored{FPeriodStart, FPeriodFinish};
    if (FPredefinedPeriod == pdpNone) return stored;
    return CalculatePredefinedPeriodWithTime(FPredefinedPeriod, stored);
}

void TReport::SetPeriod(const TInterval& period) {
    // Compares the bytes, not the numbers: 0.0 and -0.0 count as a change, while a NaN with the
    // same bits does not. An equal period leaves no change record.
    if (std::memcmp(&period.Start, &FPeriodStart, sizeof(double)) == 0 &&
        std::memcmp(&period.Finish, &FPeriodFinish, sizeof(double)) == 0)
        return;
    BeforeChange(_Report_Period_Start);
    BeforeChange(_Report_Period_Finish);
    FPeriodStart = period.Start;
    FPeriodFinish = period.Finish;
    DoChange(nmChanged);
}

void TReport::SetPredefinedPeriod(TPredefinedPeriod value) {
    if (value == FPredefinedPeriod) return;
    BeforeChange(_Report_PredefinedPeriod);
    // Must be assigned before GetPeriod is called below, which reads it to choose the calculation.
    FPredefinedPeriod = value;
    // The stored period follows the new kind.
    SetPeriod(GetPeriod());
    // SetPeriod stays silent when the dates come out the same, but the kind has changed in any
    // case.
    DoChange(nmChanged);
}

TInterval TReport::GetDateInterval() const {
    const TInterval period = GetPeriod();
    // Widens the period to whole days: from the 3rd at 08:00 to the 5th at 17:00 becomes the start
    // of the 3rd to the end of the 5th.
    return {DateOf(period.Start), EndOfTheDay(period.Finish)};
}

void TReport::SetDateInterval(const TInterval& interval) {
    // Takes the days from the argument and the clock times from the stored period: with 08:00 and
    // 17:00 stored, setting the 3rd to the 5th gives the 3rd at 08:00 to the 5th at 17:00.
    SetPeriod(
        {DateOf(interval.Start) + TimeOf(FPeriodStart), DateOf(interval.Finish) + TimeOf(FPeriodFinish)});
}

TInterval TReport::GetTimeInterval() const {
    const TInterval period = GetPeriod();
    return {TimeOf(period.Start), TimeOf(period.Finish)};
}

// The mirror of SetDateInterval: the stored days stay and only the clock times are replaced.
void TReport::SetTimeInterval(const TInterval& interval) {
    SetPeriod(
        {DateOf(FPeriodStart) + TimeOf(interval.Start), DateOf(FPeriodFinish) + TimeOf(interval.Finish)});
}

// --- Making ---

bool TReport::DoProgress(const TProgressInfo& info) {
    bool continueWork = true;
    // The handler stops the work by clearing the flag; without a handler the answer is to go on.
    if (FOnProgress) FOnProgress(*this, info, continueWork);
    return continueWork;
}

void TReport::MakeReport() {
    // A report of no kind has no columns to fill.
    throw Exception(SReportHasNoData);
}

void TReport::Make() {
    TNotificationLock<TReport> lock(*this);
    if (FRowDescriptor) FRowDescriptor->Prepare();
    std::optional<TColumnConfiguration> columns;
    TRowConfiguration rows;
    // The layout is read before the sheet is cleared and put back at the end, once the sheet has
    // its new row and column counts.
    if (FSkipAutoResizeEnabled) {
        columns = GetColumnConfiguration();
        rows = GetRowConfiguration();
    }
    FStoredWorksheet->Clear();
    FRows->BeginUpdate();
    {
        // Whatever fails up to the end of this block, the update on the rows is closed once: by
        // this guard on a failure, by the call after the block otherwise.
        TUndoOnFailure closeRows([this] { FRows->EndUpdate(); });
        FRows->Clear();
        FCurrentRowIndex = -1;
        // The columns that filter are collected once, so that AddRow tests just these for each
        // row.
        if (FRowDescriptor) FFilteringColumns = FRowDescriptor->GetChildrenWithStringFilter();
        TUndoOnFailure forgetFilters([this] { FFilteringColumns.reset(); });
        DoProgress(EmptyProgressInfo());
        MakeReport();
        // The list serves this one run; without it AddRow asks the row descriptor itself.
        FFilteringColumns.reset();
        DoProgress(FullProgressInfo());
        // Sorted while the update on the rows is still open, so the reordering belongs to the same
        // update as the filling.
        if (FOrderedColumns->GetCount() > 0) Sort();
    }
    FRows->EndUpdate();
    // Row 0 of the sheet holds the headings, so 10 data rows need 11 sheet rows.
    FStoredWorksheet->SetRowCount(GetRowCount() + 1);
    FStoredWorksheet->SetColCount(GetColumnCount());
    if (FSkipAutoResizeEnabled) {
        SetColumnConfiguration(columns);
        SetRowConfiguration(rows);
    }
    DoChange(nmChanged);
}

void TReport::AddRow(int32_t index) {
    const int32_t count = FStoredColumns ? FStoredColumns->GetCount() : 0;
    if (count == 0) throw Exception(SReportHasNoData);
    // A single column failing its filter drops the row without an error, so the caller cannot tell
    // a filtered row from an added one. The row descriptor is asked only when no list was
    // prepared.
    if (FFilteringColumns) {
        for (const TDataDescriptor* column : *FFilteringColumns)
            if (!column->GetPassFilter()) return;
    } else if (FRowDescriptor && !FRowDescriptor->GetPassFilter()) {
        return;
    }
    InsertBoundRow(index);
}

void TReport::InsertBoundRow(int32_t index) {
    const int32_t count = FStoredColumns->GetCount();
    if (count == 0) throw Exception(SReportHasNoData);
    // The block is laid out in buffers kept from row to row, each datum written straight into its place;
    // the row store takes it whole, or nothing when a column fails.
    FNewColumns.resize(static_cast<size_t>(count));
    FNewSizes.resize(static_cast<size_t>(count));
    // First pass for the sizes alone: the head stands before the items and records the size of
    // each, so all must be known before anything is written.
    for (int32_t i = 0; i < count; ++i) {
        const TDataDescriptor* column = FStoredCache.Get(*FStoredColumns, i);
        const size_t size = column->GetDataSize();
        // Sizes are kept in 32 bits; a larger one is refused before the cast below could cut it
        // short.
        if (size > static_cast<size_t>(INT32_MAX)) throw Exception(SInvalidReportData);
        FNewColumns[static_cast<size_t>(i)] = column;
        FNewSizes[static_cast<size_t>(i)] = static_cast<int32_t>(size);
    }
    const size_t size = TReportRowBlock::GetBlockSize(FNewSizes);
    if (size > static_cast<size_t>(INT32_MAX)) throw Exception(SInvalidReportData);
    FNewBlock.resize(size);
    // WriteHead answers the place behind the head, where the first item goes; each item then moves
    // the pointer on by its own size.
    uint8_t* at = TReportRowBlock::WriteHead(FNewBlock.data(), FNewSizes);
    for (size_t i = 0; i < FNewColumns.size(); ++i) {
        const auto itemSize = static_cast<size_t>(FNewSizes[i]);
        // Zeroed as the store's new bytes are: a column may leave part of its datum unwritten.
        std::memset(at, 0, itemSize);
        FNewColumns[i]->GetData(at, itemSize);
        at += itemSize;
    }
    // Adding a row may change the row numbers and the neighbours of the loaded row, so the views
    // are given up.
    FCurrentRowIndex = -1;
    // Rows are nearly always added at the end, which moves no other row.
    const int32_t rows = FRows->GetCount();
    // A negative index, or one at or past the count, appends: with 5 rows both -1 and 5 add at the
    // end, while 2 puts the row before the present third.
    uint8_t* row = index < 0 || index >= rows ? FRows->Add(static_cast<int32_t>(size))
                                              : FRows->Insert(static_cast<int32_t>(size), index);
    std::memcpy(row, FNewBlock.data(), size);
}

// Stores a finished block as it is, without binding columns or testing filters. The caller must
// see to it that the block has one item per stored column, since LoadView raises on another count
// when it checks.
void TReport::InsertRowBlock(const TReportRowBlock& block, int32_t index) {
    const size_t size = block.GetBlockSize();
    if (size > static_cast<size_t>(INT32_MAX)) throw Exception(SInvalidReportData);
    FCurrentRowIndex = -1;
    const int32_t at = index < 0 ? FRows->GetCount() : index;
    block.WriteBlock(FRows->Insert(static_cast<int32_t>(size), at));
}

TReportRowBlock TReport::ReadRowBlock(int32_t index) const {
    TReportRowBlock block;
    block.SetData(FRows->GetItemData(index), static_cast<size_t>(FRows->GetItemSize(index)));
    return block;
}

bool TReport::GetHasData() const {
    return GetRowCount() > 0;
}

int32_t TReport::GetRowCount() const {
    return FRows ? FRows->GetCount() : 0;
}

// --- Reading cells ---

int32_t TReport::GetColumnCount() const {
    return FVisibleColumns ? FVisibleColumns->GetCount() : 0;
}

TDataDescriptor* TReport::TColumnCache::Reload(const TDataDescriptorSet& set, int32_t index) {
    const auto at = static_cast<size_t>(index);
    // The cache belongs to no set while it is being filled, so a failure halfway cannot pass off a
    // partial list as complete.
    FSet = nullptr;
    FItems.clear();
    for (int32_t i = 0; i < set.GetCount(); ++i)
        FItems.push_back(dynamic_cast<TDataDescriptor*>(set.GetItems(i)));
    FSet = &set;
    FVersion = set.GetItemsVersion();
    // An index outside the set is refused as the set refuses it.
    if (at >= FItems.size()) return dynamic_cast<TDataDescriptor*>(set.GetItems(index));
    return FItems[at];
}

void TReport::UpdateVisibleColumnIndexes() {
    // The caches are dropped before the early return, so they do not outlast a change even when a
    // set is absent. The table gives each visible column its item number in a row: stored A, B, C
    // with C, A visible yields 2, 0. A negative number marks a column that is not stored.
    FVisibleCache.Forget();
    FStoredCache.Forget();
    FVisibleColumnIndexes.clear();
    if (!FVisibleColumns || !FStoredColumns) return;
    for (int32_t i = 0; i < FVisibleColumns->GetCount(); ++i)
        FVisibleColumnIndexes.push_back(FStoredColumns->IndexOf(FVisibleColumns->GetItems(i)));
}

void TReport::LoadView(int32_t index, TReportRowBlock& view, bool& loaded, bool checkCount) {
    // A row outside the report yields an empty view and no error, which covers the missing
    // neighbours of the first and the last row.
    loaded = index >= 0 && index < GetRowCount();
    if (!loaded) {
        view.Clear();
        return;
    }
    view.SetData(FRows->GetItemData(index), static_cast<size_t>(FRows->GetItemSize(index)));
    // Another item count means that the row was made for other columns, and reading items by
    // column position would mix them up.
    if (checkCount && view.GetCount() != FStoredColumns->GetCount()) throw Exception(SInvalidReportData);
}

void TReport::LoadRowViews(int32_t row, bool checkCount) {
    // Sheet row 1 is data row 0, because the headings take sheet row 0.
    const int32_t index = row - 1;
    if (FCurrentRowIndex == index) return;
    // Current again only once every view is loaded and bound: a failure leaves no row half read.
    const int32_t previous = FCurrentRowIndex;
    FCurrentRowIndex = -1;
    bool current = false;
    // Only a step of exactly one row down, with views loaded under the same checking rule, can
    // reuse what is there.
    if (previous >= 0 && index == previous + 1 && FViewsChecked == checkCount) {
        // Reading down the rows: the views move along and only the next row is read.
        std::swap(FPrevRow, FCurrentRow);
        // After both swaps the old current row is the previous one and the old next row is
        // current. From views of rows 3, 4 and 5 come 4, 5 and a spare one, which then reads row
        // 6.
        std::swap(FCurrentRow, FNextRow);
        FHasPrevRow = true;
        current = FHasNextRow;
        LoadView(index + 1, FNextRow, FHasNextRow, checkCount);
    } else {
        LoadView(index, FCurrentRow, current, checkCount);
        LoadView(index - 1, FPrevRow, FHasPrevRow, checkCount);
        LoadView(index + 1, FNextRow, FHasNextRow, checkCount);
    }
    FViewsChecked = checkCount;
    // For a row that does not exist the index stays -1, so the next request loads again.
    if (!current) return;
    if (checkCount) {
        // Bound once per row: another cell of the same row only renders.
        for (int32_t i = 0; i < FVisibleColumns->GetCount(); ++i) {
            TDataDescriptor* column = FVisibleCache.Get(*FVisibleColumns, i);
            const int32_t item =
                i < static_cast<int32_t>(FVisibleColumnIndexes.size()) ? FVisibleColumnIndexes[i] : -1;
            // A column that is not storable or has no item in the block is not bound here.
            if (column->IsStorable() && item >= 0) BindItem(*column, FCurrentRow, item);
        }
    }
    FCurrentRowIndex = index;
}

void TReport::GetDrawableCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
    cell.Text.clear();
    cell.Format = 0;
    // Outside the table the cell stays blank. The same goes for an open column update, when the
    // stored rows and the column sets need not match.
    if (col < 0 || col >= GetColumnCount() || row < 0 || row > GetRowCount() || FUpdateColumnsDepth > 0)
        return;
    TDataDescriptor* column = FVisibleCache.Get(*FVisibleColumns, col);
    if (row == 0) {
        cell.Text = column->GetCaption();
        cell.Format = HeadCellFormat;
        return;
    }
    LoadRowViews(row, true);
    cell.Text = column->GetBoundText();
    cell.Format = column->GetRowFlags();
    if (!column->GetSuppressRepeatedValues()) return;
    // Hidden only while every repeated-value column up to this one repeats as well.
    bool samePrevious = FHasPrevRow, sameNext = FHasNextRow;
    // With repeats suppressed in Name and Place, a row that shares only the Place with the row
    // above keeps its text: the loop meets Name first and clears samePrevious.
    for (int32_t i = 0; i <= col && (samePrevious || sameNext); ++i) {
        TDataDescriptor* left = FVisibleCache.Get(*FVisibleColumns, i);
        const int32_t item = FVisibleColumnIndexes[static_cast<size_t>(i)];
        // A column that shows its repeats, or has no item in the rows, neither joins nor breaks a
        // group.
        if (!left->GetSuppressRepeatedValues() || item < 0) continue;
        const uint8_t* current = FCurrentRow.GetItemData(item);
        if (samePrevious) samePrevious = left->CompareData(FPrevRow.GetItemData(item), current) == 0;
        if (sameNext) sameNext = left->CompareData(FNextRow.GetItemData(item), current) == 0;
    }
    if (samePrevious) {
        cell.Text.clear();
        // The row above finds the same match through sameNext and drops its bottom line, so no
        // line is left between the two cells.
        SetWCBorder(cell.Format, btTop, ltNone);
    }
    if (sameNext) SetWCBorder(cell.Format, btBottom, ltNone);
}

void TReport::GetDrawableCellEx(int32_t col, int32_t row, const TCellFormatCallback& format,
                                int32_t itemCount, TDrawableWorksheetCell& cell) {
    // Leaves the cell as it came, unlike GetDrawableCell, which blanks it first.
    if (row < 0 || row > GetRowCount() || FUpdateColumnsDepth > 0) return;
    if (row == 0) {
        cell.Text = "   ";
        cell.Format = 0;
        return;
    }
    LoadRowViews(row, false);
    // Such a row has one item per cell and one extra integer at the end, from which the callback
    // derives the format. With itemCount 5 a row needs 6 items: columns 0 to 4 are drawn and item
    // 5 is the integer. A row of another shape is left undrawn.
    if (col < 0 || col >= FCurrentRow.GetCount() - 1 || FCurrentRow.GetCount() != itemCount + 1) return;
    uint32_t cellFormat = format(col, FCurrentRow.GetDataAsInteger(itemCount));
    // A border a cell lacks is drawn as its neighbour draws it, so that lines meet.
    if (GetWCBorder(cellFormat, btTop) == ltNone && FHasPrevRow && FPrevRow.GetCount() == itemCount + 1)
        SetWCBorder(cellFormat, btTop,
                    GetWCBorder(format(col, FPrevRow.GetDataAsInteger(itemCount)), btBottom));
    if (GetWCBorder(cellFormat, btBottom) == ltNone && FHasNextRow && FNextRow.GetCount() == itemCount + 1)
        SetWCBorder(cellFormat, btBottom,
                    GetWCBorder(format(col, FNextRow.GetDataAsInteger(itemCount)), btTop));
    // A cell covered by a span shows what the span's top left cell shows: column 3, row 5 with
    // SpanLeft 1 and SpanUp 2 reads column 2, row 3. That call may load another row into the
    // views, so they must not be read after it.
    if (cell.SpanLeft != 0 || cell.SpanUp != 0) {
        TDrawableWorksheetCell topLeft;
        GetDrawableCell(col - cell.SpanLeft, row - cell.SpanUp, topLeft);
        cell.Text = topLeft.Text;
        cell.Format = topLeft.Format;
        return;
    }
    cell.Text = FCurrentRow.GetDataAsString(col);
    cell.Format = cellFormat;
}

// Answers the text as drawn, so a suppressed repeated value comes back empty.
std::string TReport::GetCellValue(int32_t col, int32_t row) {
    TDrawableWorksheetCell cell;
    GetDrawableCell(col, row, cell);
    return cell.Text;
}

// --- Sorting ---

std::vector<std::pair<int32_t, TDataDescriptor*>> TReport::GetSortKeys() const {
    std::vector<std::pair<int32_t, TDataDescriptor*>> keys;
    for (int32_t i = 0; i < FOrderedColumns->GetCount(); ++i) {
        TDataDescriptor* column = FOrderedColumns->GetDataDescriptor(i);
        const int32_t item = FStoredColumns->IndexOf(column);
        // The pairs come in order of sort priority, each with the item number in the row. A sort
        // column that is not stored is left out, as the rows hold no data to compare.
        if (item >= 0) keys.emplace_back(item, column);
    }
    return keys;
}

void TReport::Sort() {
    const auto keys = GetSortKeys();
    const int32_t count = GetRowCount();
    if (keys.empty() || count < 2) return;
    FCurrentRowIndex = -1;
    // Positions before the sort: equal keys keep the order the rows were added in.
    std::vector<int32_t> order(static_cast<size_t>(count));
    // Starts as 0, 1, 2 and so on, which is also the right answer when the rows turn out to be in
    // order already.
    std::iota(order.begin(), order.end(), 0);
    // Only the keys' items are copied, each followed by a zero as in a loaded row, into one buffer:
    // loading every whole row would allocate for each. The comparisons then only follow pointers.
    const size_t keyCount = keys.size();
    const size_t stored = static_cast<size_t>(FStoredColumns->GetCount());
    std::vector<uint8_t> keyBytes;
    // Mostly fixed-size keys (references, times): one allocation for them all.
    keyBytes.reserve(static_cast<size_t>(count) * keyCount * (sizeof(double) + 1));
    // Offsets are kept for now because keyBytes can move as it grows; they become pointers further
    // down, when the buffer is complete.
    std::vector<size_t> keyOffsets(static_cast<size_t>(count) * keyCount);
    std::vector<int32_t> keySizes(static_cast<size_t>(count) * keyCount);
    std::vector<TReportRowBlock::TItem> items;
    for (int32_t row = 0; row < count; ++row) {
        const uint8_t* data = FRows->GetItemData(row);
        TReportRowBlock::ReadItems(data, static_cast<size_t>(FRows->GetItemSize(row)), items);
        // The keys are picked by item number, so each row must have exactly the items of the
        // columns stored now.
        if (items.size() != stored) throw Exception(SInvalidReportData);
        for (size_t key = 0; key < keyCount; ++key) {
            const TReportRowBlock::TItem& item = items[static_cast<size_t>(keys[key].first)];
            const size_t at = static_cast<size_t>(row) * keyCount + key;
            keyOffsets[at] = keyBytes.size();
            keySizes[at] = item.Size;
            keyBytes.insert(keyBytes.end(), data + item.Offset, data + item.Offset + item.Size);
            keyBytes.push_back(0);
        }
    }
    std::vector<const uint8_t*> keyData(keyOffsets.size());
    for (size_t i = 0; i < keyOffsets.size(); ++i)
        keyData[i] = keyBytes.data() + keyOffsets[i];
    std::vector<int> direction;
    for (const auto& key : keys)
        direction.push_back(key.second->GetOrderMode() == smDesc ? -1 : 1);
    {
        // Opened before the ranking, since RankKey compares too, and closed when the last
        // comparison is done.
        TCompareScope scope(keys);
        // A key with few distinct values (a cardholder, a place) is compared once per pair of values
        // and then by rank: comparing references reads names and collates them.
        std::vector<std::vector<int32_t>> ranks(keyCount);
        for (size_t key = 0; key < keyCount; ++key)
            ranks[key] = RankKey(keyData, keySizes, keyCount, key, *keys[key].second);
        // Keys from..to of two rows, each in its direction.
        auto compare = [&](size_t left, size_t right, size_t from, size_t to) {
            for (size_t key = from; key < to; ++key) {
                int result = 0;
                if (!ranks[key].empty()) {
                    // Ranks follow the column's own comparison, so comparing the two numbers gives
                    // the same order without reading the data.
                    const int32_t x = ranks[key][left], y = ranks[key][right];
                    result = x < y ? -1 : x > y ? 1 : 0;
                } else {
                    result = keys[key].second->CompareData(keyData[left * keyCount + key],
                                                           keyData[right * keyCount + key]);
                }
                // Applied key by key, so a descending key turns only itself around and leaves the
                // keys before and after it alone.
                result *= direction[key];
                if (result != 0) return result;
            }
            return 0;
        };
        // Trailing keys the rows were added in order of need no sorting: the sort being stable, rows
        // equal in the keys before them keep that order (a report of events is read by time).
        size_t used = keyCount;
        const auto rows = static_cast<size_t>(count);
        // With the keys Name and Time and rows already in time order, Time passes and used drops
        // to 1; Name then fails and is the only key sorted. The test compares all keys from used -
        // 1 to the last together, since they must be in order as a group. If used reaches 0,
        // nothing is sorted.
        for (; used > 0; --used) {
            bool inOrder = true;
            for (size_t row = 1; inOrder && row < rows; ++row)
                inOrder = compare(row - 1, row, used - 1, keyCount) <= 0;
            if (!inOrder) break;
        }
        if (used == 1 && !ranks[0].empty()) {
            // One ranked key: the rows are counted into their ranks' places, in the order they came.
            const std::vector<int32_t>& rank = ranks[0];
            const int32_t last = *std::max_element(rank.begin(), rank.end());
            // Counts are kept one slot further on, so that the running sums make start[p] the
            // first position of place p. The ranks 1, 0, 1 give counts 0, 1, 2 and sums 0, 1, 3;
            // row 1 goes to position 0 and rows 0 and 2 to positions 1 and 2, so order becomes 1,
            // 0, 2.
            std::vector<size_t> start(static_cast<size_t>(last) + 2, 0);
            auto place = [&](size_t row) {
                // Descending order mirrors the places, not the rows: with a last rank of 4, rank 0
                // goes to place 4, and rows of equal rank still keep the order they came in.
                return static_cast<size_t>(direction[0] > 0 ? rank[row] : last - rank[row]);
            };
            for (size_t row = 0; row < rows; ++row)
                ++start[place(row) + 1];
            for (size_t i = 1; i < start.size(); ++i)
                start[i] += start[i - 1];
            // Each placed row moves its place's start on by one, so the next row of the same rank
            // lands right behind it.
            for (size_t row = 0; row < rows; ++row)
                order[start[place(row)]++] = static_cast<int32_t>(row);
        } else if (used > 0) {
            // Entry i of order is the present number of the row that goes to position i. Only the
            // first used keys are compared; stability takes care of the rest.
            std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
                return compare(static_cast<size_t>(a), static_cast<size_t>(b), 0, used) < 0;
            });
        }
    }
    // Only the index entries move, all in one pass.
    FRows->Reorder(order);
}

// --- Column updates ---

std::vector<TDataDescriptor*> TReport::Members(TDataDescriptorSet* set) {
    // A separate list, so that later changes of the set do not reach it; a null set gives an empty
    // one.
    std::vector<TDataDescriptor*> members;
    if (set)
        for (int32_t i = 0; i < set->GetCount(); ++i)
            members.push_back(set->GetDataDescriptor(i));
    return members;
}

void TReport::DropSnapshot() {
    FSnapshot.reset();
}

void TReport::BeginUpdateColumns() {
    // Only the outermost call takes the snapshot and nested ones just count, so the end compares
    // with the state before the first change of the whole bracket.
    if (FUpdateColumnsDepth == 0) {
        auto snapshot = std::make_unique<TColumnSnapshot>();
        snapshot->Configuration = GetColumnConfiguration();
        snapshot->Stored = Members(FStoredColumns);
        snapshot->Ordered = Members(FOrderedColumns);
        snapshot->Visible = Members(FVisibleColumns);
        for (TDataDescriptor* column : snapshot->Ordered)
            snapshot->OrderModes.push_back(column->GetOrderMode());
        FSnapshot = std::move(snapshot);
    }
    // Counted last: if taking the snapshot fails, no bracket is left open.
    ++FUpdateColumnsDepth;
}

// Ends the bracket that the modifying event opened. The changes made here to the other sets fire
// the same events, which nest one level deeper, so the rows are rebuilt only when the outermost
// bracket closes.
void TReport::ColumnsOnModify(TOBSet& sender, TOBPersistent* object, TOBSetModifyAction action) {
    {
        TUndoOnFailure closeUpdate([this] { EndUpdateColumns(); });
        // Keeps every shown or sorted column stored: one that loses its data leaves both other
        // sets, and one newly shown or sorted by is stored as well.
        if (&sender == FStoredColumns && action == maDelete) {
            FVisibleColumns->DeleteObject(object);
            FOrderedColumns->DeleteObject(object);
        } else if ((&sender == FVisibleColumns || &sender == FOrderedColumns) && action == maAdd) {
            FStoredColumns->Add(object);
        }
    }
    EndUpdateColumns();
}

void TReport::RestoreColumns(const TColumnSnapshot& snapshot) {
    // Set back as a whole: the events would take each step for a new change of the columns.
    RemoveColumnEvents();
    const std::pair<TDataDescriptorSet*, const std::vector<TDataDescriptor*>*> sets[] = {
        {FStoredColumns, &snapshot.Stored},
        {FOrderedColumns, &snapshot.Ordered},
        {FVisibleColumns, &snapshot.Visible}};
    for (const auto& [set, members] : sets) {
        set->Clear();
        for (TDataDescriptor* column : *members)
            if (column && column->GetState() != osDestruction) set->AddObject(column);
    }
    // The sort direction lives in the column and not in the set, so refilling the sets does not
    // bring it back. OrderModes runs parallel to Ordered.
    for (size_t i = 0; i < snapshot.Ordered.size(); ++i)
        if (TDataDescriptor* column = snapshot.Ordered[i]; column && column->GetState() != osDestruction)
            column->SetOrderMode(static_cast<TOrderMode>(snapshot.OrderModes[i]));
    InstallEvents();
}

void TReport::RebuildRows(const TColumnSnapshot& snapshot) {
    FCurrentRowIndex = -1;
    // No rows: nothing to carry over to the new columns.
    if (FRows->GetCount() == 0) return;
    // Recorded while FRows still refers to the old store.
    BeforeChange(_Report_Rows);
    TSwappableDataArray* oldRows = FRows;
    TSwappableDataArray* newRows = TSwappableDataArray::Create(GetStorage());
    const int32_t count = oldRows->GetCount();
    const size_t stored = snapshot.Stored.size();
    // Columns that are not stored render as they do without data.
    if (FRowDescriptor) FRowDescriptor->Unbind();
    // Switched before the loop because InsertBoundRow writes to whatever FRows refers to.
    FRows = newRows;
    {
        // A failure keeps the old rows in place.
        TUndoOnFailure keepOldRows([&] {
            FRows = oldRows;
            newRows->SetOnChange(nullptr);
            newRows->Destroy();
        });
        TReportRowBlock block;
        for (int32_t i = 0; i < count; ++i) {
            char text[64];
            std::snprintf(text, sizeof text, SRowOfRows, i, count);
            if (!DoProgress(ProgressInfo(text, i, count, false))) break;
            block.SetData(oldRows->GetItemData(i), static_cast<size_t>(oldRows->GetItemSize(i)));
            // Items are matched to the former columns by position, so the counts must agree.
            if (static_cast<size_t>(block.GetCount()) != stored) throw Exception(SInvalidReportData);
            // The row is bound to the columns it was made for and then written with the columns
            // stored now. Going from A, B to B, C, the items 0 and 1 are bound to A and B, and the
            // new row takes its data from B and C.
            for (size_t j = 0; j < stored; ++j)
                BindItem(*snapshot.Stored[j], block, static_cast<int32_t>(j));
            // The row passed the filters when it was made; columns it never stored cannot judge it now.
            InsertBoundRow(-1);
        }
        DoProgress(FullProgressInfo());
    }
    // The handler goes first, so that the destruction of the old store is not reported as a change
    // of the report.
    oldRows->SetOnChange(nullptr);
    oldRows->Destroy();
    // InstallEvents gave its handler to the old store, so the new one needs its own.
    FRows->SetOnChange([this](TSwappableDataArray&) { DoChange(nmChanged); });
    FStoredWorksheet->SetRowCount(GetRowCount() + 1);
}

void TReport::EndUpdateColumns() {
    // Also the case after ObjectChanged has reset the depth inside a bracket.
    if (FUpdateColumnsDepth == 0) return;
    if (--FUpdateColumnsDepth > 0) return;
    // Taken out of the member, so that a bracket opened by the work below starts with a snapshot
    // of its own.
    std::unique_ptr<TColumnSnapshot> snapshot = std::move(FSnapshot);
    // Needed on success and on failure alike: the index table and the sheet's column count must
    // fit whatever columns the report ends up with.
    const auto finish = [this] {
        UpdateVisibleColumnIndexes();
        FStoredWorksheet->SetColCount(GetColumnCount());
    };
    {
        TUndoOnFailure closeUpdate(finish);
        // The lists are compared in order, so merely exchanging two stored columns rebuilds the
        // rows too: an item is found by its column's position.
        if (snapshot && Members(FStoredColumns) != snapshot->Stored) {
            // The old rows stay on a failure, so the columns they were made for come back with them.
            TUndoOnFailure restoreColumns([&] { RestoreColumns(*snapshot); });
            RebuildRows(*snapshot);
        }
        if (snapshot) SetColumnConfiguration(snapshot->Configuration);
        // Comes after the rebuild, because Sort expects rows that fit the stored columns. The
        // directions are compared only when the lists are equal, which makes index i the same
        // column in both.
        bool resort = snapshot && Members(FOrderedColumns) != snapshot->Ordered;
        if (snapshot && !resort)
            for (size_t i = 0; i < snapshot->Ordered.size(); ++i)
                resort = resort || snapshot->Ordered[i]->GetOrderMode() != snapshot->OrderModes[i];
        if (resort) Sort();
    }
    finish();
}

void TReport::StoredWorksheetOnColumnMoved(int32_t from, int32_t to) {
    const int32_t count = FVisibleColumns->GetCount();
    if (from < 0 || from >= count || to < 0 || to >= count) return;
    BeginUpdateColumns();
    {
        TUndoOnFailure closeUpdate([this] { EndUpdateColumns(); });
        // Moving by swaps of neighbours keeps the other columns in order: A, B, C, D moved from 0
        // to 2 becomes B, C, A, D. The loop after it does the same for a move to the left, and
        // only one of the two runs.
        for (; from < to; ++from)
            FVisibleColumns->Swap(from, from + 1);
        for (; from > to; --from)
            FVisibleColumns->Swap(from, from - 1);
        // The sheet moved its column first: the widths now go with the columns in their new order.
        if (FUpdateColumnsDepth == 1 && FSnapshot) FSnapshot->Configuration = GetColumnConfiguration();
    }
    EndUpdateColumns();
}

// --- Sheet layout ---

std::optional<TColumnConfiguration> TReport::GetColumnConfiguration() const {
    const int32_t count = FVisibleColumns->GetCount();
    // If the sheet has another number of columns than the report shows, its widths cannot be told
    // apart by column. The empty answer makes SetColumnConfiguration leave the sheet alone.
    if (count != FStoredWorksheet->GetColCount()) return std::nullopt;
    TColumnConfiguration configuration;
    // Keyed by the column and not by its position, so that a width follows its column when the
    // order changes.
    for (int32_t i = 0; i < count; ++i)
        configuration[FVisibleColumns->GetDataDescriptor(i)] = FStoredWorksheet->GetCol(i);
    return configuration;
}

void TReport::SetColumnConfiguration(const std::optional<TColumnConfiguration>& configuration) {
    if (!configuration) return;
    const int32_t count = FVisibleColumns->GetCount();
    FStoredWorksheet->SetColCount(count);
    for (int32_t i = 0; i < count; ++i) {
        // A column that was not visible when the layout was read has no entry and gets the
        // default.
        const auto found = configuration->find(FVisibleColumns->GetDataDescriptor(i));
        FStoredWorksheet->SetCol(i, found != configuration->end() ? found->second
                                                                  : FStoredWorksheet->GetDefaultCol());
    }
}

TRowConfiguration TReport::GetRowConfiguration() const {
    TRowConfiguration heights;
    for (int32_t i = 0; i < FStoredWorksheet->GetRowCount(); ++i)
        heights.push_back(FStoredWorksheet->GetRow(i));
    return heights;
}

void TReport::SetRowConfiguration(const TRowConfiguration& configuration) {
    // Also guards the call of back below, which needs at least one entry.
    if (configuration.empty()) return;
    // Rows beyond the saved ones repeat the last: 3 saved rows applied to 5 give rows 3 and 4 the
    // settings of row 2.
    for (int32_t i = 0; i < FStoredWorksheet->GetRowCount(); ++i)
        FStoredWorksheet->SetRow(i, static_cast<size_t>(i) < configuration.size()
                                        ? configuration[static_cast<size_t>(i)]
                                        : configuration.back());
}

// --- Copying ---

void TReport::CopyParametersInternal(TReport* source) {
    // Takes over the dates as the source works them out, not its predefined kind.
    SetPeriod(source->GetPeriod());
}

void TReport::CopyParameters(TReport* source) {
    if (!source) return;
    TNotificationLock<TReport> lock(*this);
    CopyParametersInternal(source);
    // CopyColumns matches columns by their place in the descriptor tree, so it runs only between
    // reports of exactly the same class. Any other source passes on just what
    // CopyParametersInternal takes.
    if (typeid(*source) == typeid(*this)) {
        FStoredWorksheet->SetPageTitles(source->FStoredWorksheet->GetPageTitles());
        SetSkipAutoResizeEnabled(source->FSkipAutoResizeEnabled);
        CopyColumns(source);
    }
}

void TReport::CopyColumns(TReport* source) {
    if (!source || source == this || !FRowDescriptor || !source->FRowDescriptor) return;
    // One bracket for the whole copy: the rows are rebuilt once, for the columns copied.
    BeginUpdateColumns();
    {
        TUndoOnFailure closeUpdate([this] {
            InstallEvents();
            EndUpdateColumns();
        });
        // With the handlers on, clearing the stored set would delete columns from the other two
        // while they are being copied.
        RemoveColumnEvents();
        const std::pair<TDataDescriptorSet*, TDataDescriptorSet*> sets[] = {
            {FStoredColumns, source->FStoredColumns},
            {FOrderedColumns, source->FOrderedColumns},
            {FVisibleColumns, source->FVisibleColumns}};
        for (const auto& [own, theirs] : sets) {
            own->Clear();
            for (int32_t i = 0; i < theirs->GetCount(); ++i) {
                TDataDescriptor* from = theirs->GetDataDescriptor(i);
                // The source's columns belong to its own tree, so the counterpart in this report's
                // tree is looked up; a column without one is skipped.
                TDataDescriptor* to = FollowPath(FRowDescriptor, PathOf(from));
                if (!to) continue;
                to->SetCaption(from->GetCaption());
                to->SetEnabled(from->IsEnabled());
                to->SetFilterValue(from->GetFilterValue());
                to->SetOrderMode(from->GetOrderMode());
                to->SetRowFlags(from->GetRowFlags());
                to->SetSuppressRepeatedValues(from->GetSuppressRepeatedValues());
                own->Add(to);
            }
        }
        // What the source showed or sorted by that its stored set lacked is stored here too.
        for (TDataDescriptorSet* set : {FOrderedColumns, FVisibleColumns})
            for (TDataDescriptor* column : Members(set))
                FStoredColumns->Add(column);
    }
    InstallEvents();
    // The copied sort directions are compared with the snapshot here, so the rows are sorted again
    // even when the same columns are sorted by as before.
    EndUpdateColumns();
}

// --- Sheet fields ---

void TReport::UpdateFields(TFieldValues& values) {
    // Read once, so that the four period texts below come from the same interval.
    const TInterval period = GetPeriod();
    SetValue(values, SReportFieldName, GetName());
    SetValue(values, SPeriodStartDateFieldName, FormatDate(SReportDateFormat, period.Start));
    SetValue(values, SPeriodFinishDateFieldName, FormatDate(SReportDateFormat, period.Finish));
    SetValue(values, SPeriodStartTimeFieldName, FormatDateTime(SReportTimeFormat, period.Start));
    SetValue(values, SPeriodFinishTimeFieldName, FormatDateTime(SReportTimeFormat, period.Finish));
}

void TReportSet::InitMetadata() {
    RegisterClass<TReportSet, TModelSet>(_ReportSet, "TReportSet");
}

TReportSet* TReportSet::Create(TModelObject* owner, bool uniqueNames) {
    // Fills _Report, which the next line passes on as the class of the items.
    TReport::InitMetadata();
    return TModelSet::Create<TReportSet>(owner, _Report, uniqueNames);
}

std::string ModelObjectsToString(TOBSet* set) {
    return ModelObjectSetToString(set, 40, SNoneObjects, ", ");
}

} // namespace kord
