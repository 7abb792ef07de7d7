/*
 * Ties one stored worksheet to a grid and two title strips, and sends the same sheet to a printer
 * or a file. SetWorksheet and the notifier's messages both lead to UpdateContents, which reloads
 * the grid, refreshes the field values and then hands the titles to the strips. Print and the
 * on-screen page count share LayOutOnPaper, so both work from sizes computed the same way.
 * FUpdating is the common gate: while it is set, refreshing, printing and exporting return at
 * once, and the grid stores no widths or moves. UpdateContents, Print and the exports take a
 * TModelReadLock before they look at the sheet.
 */
#include "desk/reports/WorksheetControl.h"

#include "core/descriptors/DataDescriptor.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/WorksheetCsvWriter.h"
#include "core/reports/WorksheetGridCells.h"
#include "core/reports/WorksheetXlsxWriter.h"
#include "core/settings/Settings.h"
#include "desk/common/DefaultPrinter.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/reports/PageTitleControl.h"
#include "desk/reports/WorksheetGrid.h"
#include "desk/reports/WorksheetPageLayout.h"
#include "desk/reports/WorksheetPainter.h"
#include "rtl/Exception.h"
#include "rtl/UndoOnFailure.h"

#include <QtGui/QPainter>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

namespace kord {

namespace {

constexpr const char* SCannotStartPrinting = "Cannot start printing";

// The printer's page as its device pixels give it.
TPrinterPageMetrics PageMetrics(QPrinter& printer) {
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    TPrinterPageMetrics metrics;
    metrics.HorzRes = printer.width();
    metrics.VertRes = printer.height();
    metrics.LogPixelsX = printer.logicalDpiX();
    metrics.LogPixelsY = printer.logicalDpiY();
    metrics.PhysicalWidth = paper.width();
    metrics.PhysicalHeight = paper.height();
    // The offsets are the unprintable strip at the left and top: a paper starting at 0 with a page
    // starting at 100 gives 100.
    metrics.PhysicalOffsetX = page.left() - paper.left();
    metrics.PhysicalOffsetY = page.top() - paper.top();
    return metrics;
}

// Looks for the page count's field code in the six title texts, so that UpdateContents can skip a
// layout whose result would not be seen.
bool ShowsPageCount(const TPageTitles& titles) {
    const std::string code = MakeFieldCode(SPageCountFieldName);
    for (const TPageTitle* title : {&titles.rHeader, &titles.rFooter})
        for (const std::string* text : {&title->rLeft, &title->rCenter, &title->rRight})
            if (text->find(code) != std::string::npos) return true;
    return false;
}

} // namespace

// The sheet as it goes on the printer's pages: its sizes in device pixels and the usable area.
struct TWorksheetControl::TPaperSheet {
    TPrinterPageMetrics Metrics;
    TDeviceMargins Margins;
    std::vector<int32_t> Widths;
    std::vector<int32_t> Heights;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Scale = 1;
};

TWorksheetControl::TPaperSheet TWorksheetControl::LayOutOnPaper(QPrinter& printer,
                                                                const TStoredWorksheet& sheet,
                                                                const TWorksheetGridCells& cells) const {
    TPaperSheet paper;
    paper.Metrics = PageMetrics(printer);
    const TPrinterPageMetrics& metrics = paper.Metrics;
    paper.Margins = ConvertMargins(sheet.GetPageMargins(), metrics);
    // The grid's sizes are the screen's: on paper they grow by the printer's resolution over it.
    const int32_t screenX = std::max(FGrid->logicalDpiX(), 1), screenY = std::max(FGrid->logicalDpiY(), 1);
    // A whole number, rounded down and at least 1: a 600 dpi printer and a 96 dpi screen give 6,
    // while the widths and heights below use the exact ratio.
    paper.Scale = std::max(metrics.LogPixelsX / screenX, 1);
    paper.Widths.reserve(static_cast<size_t>(cells.GetColCount()));
    // The product is taken in 64 bits before the division, so a large size does not overflow:
    // width 100 at 600 over 96 dpi becomes 60000 / 96 = 625. The row-number column has no place in
    // the sheet, so its width comes from the grid.
    for (int32_t col = 0; col < cells.GetColCount(); ++col)
        paper.Widths.push_back(static_cast<int32_t>(
            static_cast<int64_t>(cells.IsRowNumberColumn(col) ? FGrid->GetRowNumberCol().Width
                                                              : sheet.GetCol(cells.SheetColumn(col)).Width) *
            metrics.LogPixelsX / screenX));
    paper.Heights.reserve(static_cast<size_t>(cells.GetRowCount()));
    for (int32_t row = 0; row < cells.GetRowCount(); ++row)
        paper.Heights.push_back(
            static_cast<int32_t>(static_cast<int64_t>(sheet.GetRow(row)) * metrics.LogPixelsY / screenY));
    paper.Left = paper.Margins.Left;
    paper.Top = paper.Margins.Top;
    // The right and bottom margins are taken off the printable size, which makes Left, Top, Right
    // and Bottom one rectangle in page coordinates.
    paper.Right = metrics.HorzRes - paper.Margins.Right;
    paper.Bottom = metrics.VertRes - paper.Margins.Bottom;
    return paper;
}

QPrinter& TWorksheetControl::PageSetup() {
    if (FPageSetup) return *FPageSetup;
    if (IMainWindowSite* site = MainWindowSite()) return site->GetPrinter();
    // Each call that gets this far replaces the control's own printer, so a reference returned
    // from here earlier must not be kept.
    FOwnPageSetup = MakeDefaultPrinter();
    return *FOwnPageSetup;
}

TWorksheetControl::TWorksheetControl(QWidget* parent)
    : QWidget(parent), FGrid(nullptr), FHeader(new TPageTitleControl(true, this)),
      FFooter(new TPageTitleControl(false, this)) {
    FGrid = new TWorksheetGrid(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FHeader);
    layout->addWidget(FGrid, 1);
    layout->addWidget(FFooter);
    connect(FGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // The grid's model leaves out the header row, so model row 0 is reported as sheet row 1.
        if (OnCellDblClick) OnCellDblClick(index.row() + 1);
    });
    // The row-number column follows the system settings in every control at once.
    RegisterHandle(this, NotificationMask(nmChanged), _Settings);
}

TWorksheetControl::~TWorksheetControl() {
    UnregisterHandle(this);
}

TStoredWorksheet* TWorksheetControl::GetWorksheet() const {
    return FWorksheet && FWorksheet->GetState() != osDestruction ? FWorksheet : nullptr;
}

void TWorksheetControl::SetWorksheet(TStoredWorksheet* worksheet) {
    if (worksheet != FWorksheet) {
        // This call names no object and drops the settings registration along with the old
        // sheet's, which is why the settings are registered again below, with or without a new
        // sheet.
        UnregisterHandle(this);
        FWorksheet = worksheet;
        if (FWorksheet)
            RegisterHandle(this, NotificationMask(nmDestroyed) | NotificationMask(nmChanged), FWorksheet);
        RegisterHandle(this, NotificationMask(nmChanged), _Settings);
    }
    // Runs for an unchanged pointer too, so setting the same sheet again refreshes the view.
    UpdateContents();
}

void TWorksheetControl::UpdateContents() {
    // A refresh asked for during an update is dropped, not remembered: EndUpdate only clears the
    // flag, so whoever calls it must call UpdateContents if the contents changed.
    if (FUpdating) return;
    TModelReadLock model;
    FUpdating = true;
    // Clears the flag on every way out, exceptions included; left set, it would block later
    // refreshes, painting, printing and exports.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FUpdating};
    FGrid->Reload();
    if (TStoredWorksheet* sheet = GetWorksheet()) {
        // The fields are brought up to date before they are copied; the page count is then written
        // over the copy, not into the sheet.
        sheet->UpdateFields();
        FFieldValues = sheet->GetFieldValues();
        // On screen a title counts the pages the sheet takes with the current page setup; laying out a
        // long sheet is left out where no title shows the count.
        if (ShowsPageCount(sheet->GetPageTitles())) {
            const TWorksheetGridCells cells(*sheet, FGrid->HasRowNumbers());
            const TPaperSheet paper = LayOutOnPaper(PageSetup(), *sheet, cells);
            SetFieldValue(SPageCountFieldName,
                          std::to_string(CountPages(paper.Widths, paper.Heights, paper.Left, paper.Top,
                                                    paper.Right, paper.Bottom)));
        }
        const QFont font = TWorksheetPainter(sheet).Font(0);
        // The strips are given the address of FFieldValues, the member that Print changes before
        // it has them print each page.
        FHeader->SetTitle(sheet->GetPageTitles().rHeader, &FFieldValues, font);
        FFooter->SetTitle(sheet->GetPageTitles().rFooter, &FFieldValues, font);
    } else {
        FFieldValues.clear();
        FHeader->SetTitle({}, nullptr, font());
        FFooter->SetTitle({}, nullptr, font());
    }
    update();
}

void TWorksheetControl::SetColumnMovingEnabled(bool enabled) {
    FGrid->horizontalHeader()->setSectionsMovable(enabled);
}

void TWorksheetControl::AutoSizeCells(int32_t /*width*/) {
    FGrid->AutoSizeCells();
}

// SetWorksheet has to come first: its refresh makes the grid's painter, which the sizing measures
// with. The hidden control is destroyed on return or on an exception, and its destructor takes it
// off the notifier. The sizes remain in the worksheet.
void TWorksheetControl::AutoSizeWorksheet(QWidget* owner, TStoredWorksheet* worksheet) {
    const std::unique_ptr<TWorksheetControl> control = std::make_unique<TWorksheetControl>(owner);
    control->hide();
    control->SetWorksheet(worksheet);
    control->AutoSizeCells(-1);
}

bool TWorksheetControl::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    TModelReadLock model;
    // Only the address is compared, the object itself is not touched. A destruction message about
    // another object, such as a sheet shown before, changes nothing.
    if (notification.GetKind() == nmDestroyed && FWorksheet &&
        notification.GetObject() == static_cast<TObject*>(FWorksheet))
        SetWorksheet(nullptr);
    else if (notification.GetKind() == nmChanged)
        UpdateContents();
    return true;
}

// Overwrites the first entry of that name or appends a new one, so numbering page after page does
// not make the list grow.
void TWorksheetControl::SetFieldValue(const std::string& name, const std::string& value) {
    for (auto& [key, current] : FFieldValues)
        if (key == name) {
            current = value;
            return;
        }
    FFieldValues.emplace_back(name, value);
}

void TWorksheetControl::Print(QPrinter& printer) {
    TModelReadLock model;
    TStoredWorksheet* sheet = GetWorksheet();
    if (!sheet || FUpdating) return;
    TWorksheetPainter drawer(sheet);
    // Text as one-bit pictures, for printers whose drivers mangle glyphs.
    drawer.SetTextAsGraphics(KordRegistry().Data()->PrintTextAsGraphicsEnabled);

    // The pages number themselves in the strips' values; the screen goes on showing what it showed.
    struct TShownFields {
        TWorksheetControl& Control;
        TFieldValues Values;
        ~TShownFields() {
            Control.FFieldValues = std::move(Values);
            Control.FHeader->update();
            Control.FFooter->update();
        }
    } shown{*this, FFieldValues};

    QPainter painter;
    // Thrown before the guard below exists, so a printer that could not be started is not aborted.
    if (!painter.begin(&printer)) throw Exception(SCannotStartPrinting);
    {
        // A failed print leaves no half-written document behind.
        TUndoOnFailure abort([&] {
            // Aborting comes before ending the painter, because ending it would complete the
            // document.
            printer.abort();
            painter.end();
        });
        const TWorksheetGridCells cells(*sheet, FGrid->HasRowNumbers());
        const TPaperSheet paper = LayOutOnPaper(printer, *sheet, cells);
        const TPrinterPageMetrics& metrics = paper.Metrics;
        const TDeviceMargins& margins = paper.Margins;
        const std::vector<int32_t>& widths = paper.Widths;
        const std::vector<int32_t>& heights = paper.Heights;
        const int32_t left = paper.Left, top = paper.Top, right = paper.Right, bottom = paper.Bottom;
        const int32_t scale = paper.Scale;
        // Counted with the same sizes and rectangle that LayOutPage gets below, and before the
        // first page, since that page may already show the total.
        const int32_t pageCount = CountPages(widths, heights, left, top, right, bottom);

        painter.setBrush(Qt::NoBrush);
        int32_t pageNumber = 1;
        // The pair col and row is the first cell of the page to print; LayOutPage gives the next
        // pair, and the loop ends once the row reaches the row count.
        for (int32_t col = 0, row = 0; row < cells.GetRowCount();) {
            // Starting the painter has opened page 1, so a new page is asked for from the second
            // on. A refusal throws inside the guard and aborts the whole document.
            if (pageNumber > 1 && !printer.newPage()) throw Exception(SCannotStartPrinting);
            SetFieldValue(SPageFieldName, std::to_string(pageNumber));
            SetFieldValue(SPageCountFieldName, std::to_string(pageCount));
            FHeader->Print(painter, margins, metrics.HorzRes, metrics.VertRes, drawer);
            const TPageContents page = LayOutPage(widths, heights, left, top, right, bottom, col, row);
            // The clip is for the cells alone: it cuts merged areas that reach beyond the page,
            // and the restore lifts it before the footer is printed.
            painter.save();
            painter.setClipRect(QRect(QPoint(left, top), QPoint(right, bottom)));
            TDrawableWorksheetCell cell;
            for (const TPagedCell& placed : page.Cells) {
                cells.GetCell(placed.Col, placed.Row, cell);
                // A merged area is drawn once, by the first of its cells on the page.
                if ((cell.SpanLeft != 0 && placed.Col != col) || (cell.SpanUp != 0 && placed.Row != row))
                    continue;
                // QRect counts its right and bottom pixels as inside, while the placed cell's
                // Right and Bottom lie just past it, hence the minus one.
                QRect area(QPoint(placed.Left, placed.Top), QPoint(placed.Right - 1, placed.Bottom - 1));
                const int32_t first = std::max(placed.Col - cell.SpanLeft, 0);
                const int32_t last = std::min(placed.Col + cell.SpanRight, cells.GetColCount() - 1);
                const int32_t upper = std::max(placed.Row - cell.SpanUp, 0);
                const int32_t lower = std::min(placed.Row + cell.SpanDown, cells.GetRowCount() - 1);
                // Grows the area to the whole merge, cells of other pages included, so the parts
                // on different pages fit together. If column 3 lies at 100 to 149, column 2 is 40
                // wide and column 4 is 60 wide, the area becomes 60 to 209.
                for (int32_t c = first; c < placed.Col; ++c)
                    area.setLeft(area.left() - widths[static_cast<size_t>(c)]);
                for (int32_t c = placed.Col + 1; c <= last; ++c)
                    area.setRight(area.right() + widths[static_cast<size_t>(c)]);
                for (int32_t r = upper; r < placed.Row; ++r)
                    area.setTop(area.top() - heights[static_cast<size_t>(r)]);
                for (int32_t r = placed.Row + 1; r <= lower; ++r)
                    area.setBottom(area.bottom() + heights[static_cast<size_t>(r)]);
                // The last two arguments say whether the area starts at the first column and the
                // first row of the whole sheet, not of the page.
                drawer.DrawCell(painter, area, cell, scale, false, first == 0, upper == 0);
            }
            painter.restore();
            FFooter->Print(painter, margins, metrics.HorzRes, metrics.VertRes, drawer);
            ++pageNumber;
            col = page.NextCol;
            row = page.NextRow;
        }
    }
    painter.end();
}

void TWorksheetControl::ExportToCsv(const std::filesystem::path& file) {
    TModelReadLock model;
    TStoredWorksheet* sheet = GetWorksheet();
    if (!sheet || FUpdating) return;
    // The CSV follows the screen in having row numbers or not; the XLSX writer below is given the
    // sheet alone.
    TWorksheetCsvWriter(*sheet, FGrid->HasRowNumbers(), KordRegistry().Data()->CsvDelimiter).Write(file);
}

void TWorksheetControl::ExportToXlsx(const std::filesystem::path& file) {
    TModelReadLock model;
    TStoredWorksheet* sheet = GetWorksheet();
    if (!sheet || FUpdating) return;
    TWorksheetXlsxWriter(*sheet).Write(file);
}

} // namespace kord
