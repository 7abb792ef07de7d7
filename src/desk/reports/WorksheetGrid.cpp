/*
 * Shows the control's sheet in a table view and writes the operator's column widths and moves back
 * to it. Reload copies sizes from the sheet into the headers; the header signals go the other way
 * through ColWidthsChanged and ColumnMoved, each storing in a transaction. FReloading and the
 * control's update flag keep the two directions from setting each other off. Sheet row 0 is the
 * horizontal header, so model row n is sheet row n + 1, and with row numbers on, grid column 0 is
 * extra and sheet columns start at 1. Cell text and painting both go through GetCell.
 */
#include "desk/reports/WorksheetGrid.h"

#include "core/database/OBClient.h"
#include "core/descriptors/DataDescriptor.h"
#include "core/settings/Settings.h"
#include "desk/common/ModelReadLock.h"
#include "desk/reports/WorksheetControl.h"

#include <QtCore/QAbstractTableModel>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kord {

namespace {

constexpr const char* SWorksheetColumnResizingException = "Worksheet column resizing exception";
constexpr const char* SWorksheetColumnMovingException = "Worksheet column moving exception";

// Hands the painting of a cell to the grid, which can work out merged areas from the positions of
// neighbouring cells.
class TWorksheetGridDelegate : public QStyledItemDelegate {
public:
    explicit TWorksheetGridDelegate(TWorksheetGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        FGrid->PaintCell(*painter, option, index);
    }

private:
    TWorksheetGrid* FGrid;
};

} // namespace

// The sheet's data rows (sheet rows 1 and on) and the grid's columns; the header row is the header.
class TWorksheetGridModel : public QAbstractTableModel {
public:
    explicit TWorksheetGridModel(TWorksheetGrid* grid) : QAbstractTableModel(grid), FGrid(grid) {}

    void Reset(int32_t rows, int32_t cols) {
        // The begin and end calls bracket the change of both counts, so the view does not use old
        // indexes with new sizes.
        beginResetModel();
        FRows = rows;
        FCols = cols;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : FRows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : FCols;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return Text(index.column(), index.row() + 1);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal) return Text(section, 0);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    // A bind failure must not escape into the Qt code that asked for the text. The rows are
    // dropped instead, and since DropRows queues its work, the model is not reset inside its own
    // data call.
    QVariant Text(int col, int row) const {
        TModelReadLock model;
        TDrawableWorksheetCell cell;
        try {
            FGrid->GetCell(col, row, cell);
        } catch (const EDataDescriptorBindException&) {
            FGrid->DropRows();
        }
        return QString::fromStdString(cell.Text);
    }

    TWorksheetGrid* FGrid;
    int32_t FRows = 0;
    int32_t FCols = 0;
};

TWorksheetGrid::TWorksheetGrid(TWorksheetControl* control)
    : QTableView(control), FControl(control), FModel(new TWorksheetGridModel(this)) {
    setModel(FModel);
    setItemDelegate(new TWorksheetGridDelegate(this));
    // The cells draw their own lines.
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Reload clamps sizes to at least 1, and a larger minimum in the header would widen narrow
    // columns, whose changed widths could then be stored in the sheet.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(false);
    // The signal comes for every step of a drag and for resizing by code as well; what Reload sets
    // is turned away by Busy in ColWidthsChanged.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int) {
        // A drag stores its width once, when the button is let go.
        if (FDragging)
            FResizedWhileDragging = true;
        else
            ColWidthsChanged();
    });
    // The mouse events of a header arrive at its viewport, so a filter on the header itself would
    // miss the press and the release.
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(
        horizontalHeader(), &QHeaderView::sectionMoved, this,
        [this](int logical, int oldVisual, int newVisual) { ColumnMoved(logical, oldVisual, newVisual); });
}

TWorksheetGrid::~TWorksheetGrid() = default;

TStoredWorksheet* TWorksheetGrid::Sheet() const {
    // The grid keeps no sheet pointer of its own, so a sheet under destruction reads as none here
    // as well.
    return FControl->GetWorksheet();
}

bool TWorksheetGrid::Busy() const {
    return FReloading || !Sheet() || FControl->IsUpdating();
}

int32_t TWorksheetGrid::GridColCount() const {
    return FModel->columnCount();
}

int32_t TWorksheetGrid::GridRowCount() const {
    // The model counts data rows only; the header row is added back, so 100 model rows make 101.
    return Sheet() ? FModel->rowCount() + 1 : 0;
}

void TWorksheetGrid::GetCell(int32_t col, int32_t row, TDrawableWorksheetCell& cell) const {
    // Cleared first, so without a sheet the caller gets an empty cell and not the contents of an
    // earlier call.
    cell = TDrawableWorksheetCell();
    if (TStoredWorksheet* sheet = Sheet()) TWorksheetGridCells(*sheet, FRowNumbers).GetCell(col, row, cell);
}

int32_t TWorksheetGrid::ColWidth(int32_t col) const {
    return horizontalHeader()->sectionSize(col);
}

int32_t TWorksheetGrid::RowHeight(int32_t row) const {
    // Row 0 is the header's own height; sheet row 3 is section 2 of the vertical header.
    if (row == 0) return horizontalHeader()->height();
    return verticalHeader()->sectionSize(row - 1);
}

void TWorksheetGrid::Reload() {
    TModelReadLock model;
    // Set before any section is resized: otherwise each resize below would count as the operator's
    // and write half-loaded widths back to the sheet. The destructor also resets it on the early
    // return for a missing sheet.
    FReloading = true;
    struct TDone {
        TWorksheetGrid* Grid;
        ~TDone() {
            Grid->FReloading = false;
            Grid->setUpdatesEnabled(true);
        }
    } done{this};
    setUpdatesEnabled(false);
    // Without a settings object the row numbers are shown.
    FRowNumbers = !(Settings && Settings->GetHideReportRowNumbers());
    TStoredWorksheet* sheet = Sheet();
    FPainter = std::make_unique<TWorksheetPainter>(sheet);
    if (!sheet) {
        FModel->Reset(0, 0);
        return;
    }
    setFont(FPainter->Font(0));
    horizontalHeader()->setFont(FPainter->Font(1));
    if (FRowNumbers) {
        TDrawableWorksheetCell widest;
        // The row count stands in for the longest number. If it measures 30 pixels and
        // FreeSpacePercent is 10, the column becomes 33 wide.
        widest.Text = std::to_string(sheet->GetRowCount());
        const QSize size = FPainter->MeasureCell(this, widest, 0, 0);
        FRowNumberCol.Width =
            static_cast<int32_t>(std::lround(size.width() * (1 + FRowNumberCol.FreeSpacePercent / 100.0)));
        FRowNumberCol.AutoSizeType = atToFit;
    }
    const int32_t offset = FRowNumbers ? 1 : 0;
    // A sheet of 101 rows and 5 columns with row numbers gives 100 model rows and 6 columns. The
    // sizes are set after this, because the header sections they address exist only once the model
    // has its new counts.
    FModel->Reset(std::max(sheet->GetRowCount() - 1, 0), sheet->GetColCount() + offset);
    const int32_t defaultHeight = std::max(sheet->GetDefaultRow(), 1);
    verticalHeader()->setDefaultSectionSize(defaultHeight);
    horizontalHeader()->setDefaultSectionSize(std::max(sheet->GetDefaultCol().Width, 1));
    // Only the rows that differ from the default take a size of their own.
    for (int32_t row = 1; row < sheet->GetRowCount(); ++row)
        if (const int32_t height = sheet->GetRow(row); height != defaultHeight)
            verticalHeader()->resizeSection(row - 1, std::max(height, 1));
    if (sheet->GetRowCount() > 0) horizontalHeader()->setFixedHeight(std::max(sheet->GetRow(0), 1));
    // Grid columns below the offset take the row-number width, the others the sheet column offset
    // places to the left; a width of 0 is shown as 1.
    for (int32_t col = 0; col < GridColCount(); ++col)
        horizontalHeader()->resizeSection(
            col, std::max(col < offset ? FRowNumberCol.Width : sheet->GetCol(col - offset).Width, 1));
}

bool TWorksheetGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport()) {
        // From press to release the resize signals only leave a mark. A press and release without
        // a resize in between, such as a plain click, stores nothing.
        if (event->type() == QEvent::MouseButtonPress) {
            FDragging = true;
            FResizedWhileDragging = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // The moves before it have sized the section already.
            FDragging = false;
            if (std::exchange(FResizedWhileDragging, false)) ColWidthsChanged();
        }
    }
    // The event is passed on in either case, so the header still does its own resizing and moving.
    return QTableView::eventFilter(watched, event);
}

void TWorksheetGrid::paintEvent(QPaintEvent* event) {
    // One lock spans the whole paint, including the calls to PaintCell made inside it.
    TModelReadLock model;
    try {
        QTableView::paintEvent(event);
    } catch (const EDataDescriptorBindException&) {
        DropRows();
    }
}

void TWorksheetGrid::DropRows() const {
    // Not while the view paints: once it has returned.
    QMetaObject::invokeMethod(
        FModel, [model = FModel] { model->Reset(0, model->columnCount()); }, Qt::QueuedConnection);
}

void TWorksheetGrid::PaintCell(QPainter& painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    if (!Sheet() || FControl->IsUpdating() || !FPainter) return;
    const int32_t col = index.column();
    const int32_t row = index.row() + 1;
    TDrawableWorksheetCell cell;
    GetCell(col, row, cell);
    QRect area = option.rect;
    if (cell.SpanLeft || cell.SpanRight || cell.SpanUp || cell.SpanDown) {
        // The whole merged area, whichever of its cells paints (each paints the same).
        const int32_t first = std::max(col - cell.SpanLeft, 0);
        const int32_t last = std::min(col + cell.SpanRight, GridColCount() - 1);
        const int32_t top = std::max(index.row() - cell.SpanUp, 0);
        const int32_t bottom = std::min(index.row() + cell.SpanDown, FModel->rowCount() - 1);
        area = QRect(QPoint(columnViewportPosition(first), rowViewportPosition(top)),
                     QPoint(columnViewportPosition(last) + columnWidth(last) - 1,
                            rowViewportPosition(bottom) + rowHeight(bottom) - 1));
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter.fillRect(area, selected ? option.palette.highlight() : option.palette.base());
    FPainter->DrawCell(painter, area, cell, 1, selected, area.left() <= 0, area.top() <= 0);
}

void TWorksheetGrid::ColWidthsChanged() {
    TModelReadLock model;
    if (Busy()) return;
    TStoredWorksheet* sheet = Sheet();
    // Until EndUpdate the control ignores refreshes, so a change message cannot reload the grid
    // from widths that are partly written.
    FControl->BeginUpdate();
    const int32_t offset = FRowNumbers ? 1 : 0;
    try {
        DoInTransaction(
            [&] {
                // Every sheet column is written, not just the dragged one. Both counts bound the
                // loop, as the sheet may have gained or lost columns since the last reload.
                for (int32_t col = offset; col < GridColCount() && col - offset < sheet->GetColCount();
                     ++col) {
                    // The stored settings are read first so that changing the width keeps the
                    // rest, such as AutoSizeType and FreeSpacePercent.
                    TWorksheetCol stored = sheet->GetCol(col - offset);
                    stored.Width = ColWidth(col);
                    sheet->SetCol(col - offset, stored);
                }
            },
            SWorksheetColumnResizingException, true);
    } catch (const std::exception& e) {
        // The update has to end before the refresh below, which would otherwise return at once,
        // and before the message box, behind which the cells could not be painted.
        FControl->EndUpdate();
        QMessageBox::critical(this, QString(), QString::fromStdString(e.what()));
        // The widths as the sheet kept them.
        FControl->UpdateContents();
        return;
    }
    FControl->EndUpdate();
    // The sheet has no column for the row numbers, so their width is kept in the grid, where the
    // paper layout reads it.
    if (FRowNumbers && GridColCount() > 0) FRowNumberCol.Width = ColWidth(0);
    viewport()->update();
}

void TWorksheetGrid::ColumnMoved(int /*logical*/, int oldVisual, int newVisual) {
    if (FReloading) return;
    TModelReadLock model;
    // The view's own move is undone: the sheet's column order is what the grid shows.
    {
        // Moving the section back would signal another move and enter this method again.
        const QSignalBlocker blocker(horizontalHeader());
        horizontalHeader()->moveSection(newVisual, oldVisual);
    }
    if (Busy()) return;
    const int32_t offset = FRowNumbers ? 1 : 0;
    // The row-number column stays first.
    if (oldVisual < offset || newVisual < offset) return;
    TStoredWorksheet* sheet = Sheet();
    FControl->BeginUpdate();
    try {
        DoInTransaction([&] { sheet->MoveColumn(oldVisual - offset, newVisual - offset); },
                        SWorksheetColumnMovingException, true);
    } catch (const std::exception& e) {
        FControl->EndUpdate();
        QMessageBox::critical(this, QString(), QString::fromStdString(e.what()));
        FControl->UpdateContents();
        return;
    }
    FControl->EndUpdate();
    FControl->UpdateContents();
}

void TWorksheetGrid::AutoSizeCells() {
    TStoredWorksheet* sheet = Sheet();
    if (!sheet || FControl->IsUpdating()) return;
    TModelReadLock model;
    // Holds the sheet's notifications back while the rows and columns are set one by one; the
    // destructor below releases them even if a step throws.
    sheet->LockNotification();
    struct TUnlock {
        TStoredWorksheet* Sheet;
        ~TUnlock() { Sheet->UnlockNotification(); }
    } unlock{sheet};
    const TWorksheetGridCells cells(*sheet, FRowNumbers);
    const int32_t cols = cells.GetColCount();
    const int32_t rows = cells.GetRowCount();
    std::vector<TWorksheetCol> settings;
    // The settings are copied before anything is stored, so the measuring works from the sizes the
    // sheet had at the start.
    for (int32_t col = 0; col < cols; ++col)
        settings.push_back(cells.IsRowNumberColumn(col) ? FRowNumberCol
                                                        : sheet->GetCol(cells.SheetColumn(col)));
    std::vector<int32_t> widths(static_cast<size_t>(cols), 0);
    std::vector<int32_t> heights(static_cast<size_t>(rows), 0);
    TDrawableWorksheetCell cell;
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t col = 0; col < cols; ++col) {
            cells.GetCell(col, row, cell);
            const TWorksheetCol& setting = settings[static_cast<size_t>(col)];
            const QSize size = FPainter->MeasureCell(this, cell, setting.Width, sheet->GetRow(row));
            // A cell merged across columns does not widen any one of them, as its text has the
            // whole span. Others count with their free space: 80 pixels and 5 percent ask for 84.
            if (cell.SpanLeft == 0 && cell.SpanRight == 0) {
                const auto width =
                    static_cast<int32_t>(std::lround(size.width() * (1 + setting.FreeSpacePercent / 100.0)));
                widths[static_cast<size_t>(col)] = std::max(widths[static_cast<size_t>(col)], width);
            }
            // The same holds for heights, and the row-number column does not raise a row. A row
            // with nothing left to count is stored with height 0, which Reload shows as 1.
            if (cell.SpanUp == 0 && cell.SpanDown == 0 && !cells.IsRowNumberColumn(col))
                heights[static_cast<size_t>(row)] =
                    std::max(heights[static_cast<size_t>(row)], size.height());
        }
    for (int32_t row = 0; row < rows; ++row)
        sheet->SetRow(row, heights[static_cast<size_t>(row)]);
    // Columns set to atEqual share the widest of their widths: 40, 70 and 55 all become 70, while
    // a column of another type measured at 30 keeps 30.
    int32_t equal = 0;
    for (int32_t col = 0; col < cols; ++col)
        if (settings[static_cast<size_t>(col)].AutoSizeType == atEqual)
            equal = std::max(equal, widths[static_cast<size_t>(col)]);
    for (int32_t col = 0; col < cols; ++col) {
        TWorksheetCol setting = settings[static_cast<size_t>(col)];
        setting.Width = setting.AutoSizeType == atEqual ? equal : widths[static_cast<size_t>(col)];
        if (cells.IsRowNumberColumn(col))
            FRowNumberCol = setting;
        else
            sheet->SetCol(cells.SheetColumn(col), setting);
    }
    const bool keep = FRowNumbers;
    // The headers take the new sizes here directly, while the sheet's notifications are still held
    // back.
    Reload();
    // The measured row-number column outlives the reload's own measure.
    if (keep && FRowNumbers) {
        const QSignalBlocker blocker(horizontalHeader());
        horizontalHeader()->resizeSection(0, std::max(FRowNumberCol.Width, 1));
    }
}

} // namespace kord
