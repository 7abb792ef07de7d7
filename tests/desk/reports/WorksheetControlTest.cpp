// The worksheet control over made reports on the offscreen platform: cells, header and row numbers
// that follow the settings another workstation changes, merged areas drawn as one cell, the operator's
// column widths and order stored for another workstation, a sheet deleted elsewhere; printing to PDF
// page by page with the page titles filled in; the margins as device pixels. The main window's print
// commands over a report shown in the object view, and its shared save dialog.
#include "../../core/reports/ReportTestKinds.h"
#include "support/DeskClient.h"
#include "support/SystemTool.h"

#include "core/events/HardwareEvent.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/WorksheetGridCells.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/SaveFileDialog.h"
#include "desk/main/frmMain.h"
#include "desk/main/frmObjectView.h"
#include "desk/reports/PageTitleControl.h"
#include "desk/reports/WorksheetControl.h"
#include "desk/reports/WorksheetGrid.h"
#include "desk/reports/WorksheetPageLayout.h"
#include "desk/reports/frameViewReport.h"
#include "rtl/ObjectHistory.h"
#include "rtl/WindowNotifier.h"

#include <QtGui/QAction>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>

#include <fstream>
#include <optional>
#include <sstream>

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

const double Day = EncodeDate(2026, 3, 2);
const double Hour = 1.0 / 24;

class WorksheetControlTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FDispatcher = ConnectDeskClient(ConnectionString());
        Folder = fs::temp_directory_path() / ("kord-worksheet-desk-" + std::to_string(getpid()));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override {
        if (FDispatcher) {
            ProcessPendingEvents();
            WindowNotifier().GetHistory().Clear();
            FDispatcher.reset();
            TWindowNotifierLock notifications;
            Root().Reset();
            DatabaseClient().Disconnect();
        }
        if (!Folder.empty()) fs::remove_all(Folder);
        StorageTest::TearDown();
    }

    static void Save(const std::function<void()>& change) { DoInTransaction(change, "Test save", true); }

    // Entry granted (8) and exit granted (9), every hour from 12:00.
    static void AddEvents() {
        Save([] {
            const int32_t codes[] = {8, 8, 9, 9};
            for (int i = 0; i < 4; ++i)
                THardwareEvent::Create(&DatabaseClient().GetStorage(), Day + (12 + i) * Hour, nullptr,
                                       codes[i], "000001234" + std::to_string(i), 0);
        });
    }

    // The day's events with message, time and card code.
    static TEventListReport* MadeListReport() {
        TEventListReport* report = nullptr;
        Save([&] {
            report = TModelObject::Create<TEventListReport>(Reports, "Tessornet_01 events");
            report->SetPeriod({Day, Day + 1});
            for (int32_t item : {heiMessage, heiDateTime, heiCardCode})
                report->GetVisibleColumns()->Add(report->Column(item));
            report->Make();
        });
        return report;
    }

    // Runs the second workstation's step and waits until this client has handled what it brought.
    template <class Condition>
    bool OtherWorkstation(std::vector<std::string> arguments, Condition arrived) {
        arguments.insert(arguments.begin(), {ConnectionString(), "tester", "secret"});
        if (!ClientProcessSucceeded(StartTestProgram("kord_worksheet_client", arguments))) return false;
        return ProcessEventsUntil([&] { return arrived(); });
    }

    static std::string HeaderText(const TWorksheetControl& control, int col) {
        return control.GetGrid()->model()->headerData(col, Qt::Horizontal).toString().toStdString();
    }
    static std::string FieldValue(const TWorksheetControl& control, const std::string& name) {
        for (const auto& [key, value] : control.GetFieldValues())
            if (key == name) return value;
        return "(none)";
    }
    static std::string CellText(const TWorksheetControl& control, int row, int col) {
        const QAbstractItemModel* model = control.GetGrid()->model();
        return model->data(model->index(row, col)).toString().toStdString();
    }

    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
    fs::path Folder;
};

} // namespace

// Three data columns are four grid columns with the row numbers, which follow the setting another
// workstation changes in both open controls; a merged heading is drawn as one cell, without the line
// between its columns that the event lines have.
TEST_F(WorksheetControlTest, AMadeReportShowsItsCellsAndRowNumbersFollowTheSettingsElsewhere) {
    AddEvents();
    TEventListReport* list = MadeListReport();
    TEventSheetReport* sheet = nullptr;
    Save([&] {
        sheet = TModelObject::Create<TEventSheetReport>(Reports, "Tessornet_01 sheet");
        sheet->SetPeriod({Day, Day + 1});
        sheet->Make();
    });
    TWorksheetControl listControl, sheetControl;
    listControl.resize(700, 300);
    sheetControl.resize(500, 300);
    listControl.SetWorksheet(list->GetStoredWorksheet());
    sheetControl.SetWorksheet(sheet->GetStoredWorksheet());
    listControl.show();
    sheetControl.show();
    ProcessPendingEvents();

    ASSERT_EQ(listControl.GetGrid()->model()->columnCount(), 4);
    ASSERT_EQ(listControl.GetGrid()->model()->rowCount(), 4);
    EXPECT_EQ(HeaderText(listControl, 0), "#");
    EXPECT_EQ(HeaderText(listControl, 1), "Message");
    EXPECT_EQ(CellText(listControl, 0, 0), "1");
    EXPECT_EQ(CellText(listControl, 3, 0), "4");
    EXPECT_EQ(CellText(listControl, 0, 1), "Entry granted");
    EXPECT_EQ(CellText(listControl, 3, 2), "02.03.26 15:00:00");
    EXPECT_EQ(CellText(listControl, 2, 2), "02.03.26 14:00:00");
    EXPECT_EQ(CellText(listControl, 1, 3), "0000012341");
    // The report's title in the header strip; the footer's page number.
    EXPECT_GT(listControl.GetHeader()->height(), 0);
    EXPECT_EQ(listControl.GetHeader()->ItemText(list->GetStoredWorksheet()->GetPageTitles().rHeader.rCenter),
              "Tessornet_01 events");

    // Row 1 of the sheet report is the heading of the events of no device, merged over both columns;
    // row 2 an event line, boxed.
    TWorksheetGrid& grid = *sheetControl.GetGrid();
    const QImage picture = grid.viewport()->grab().toImage();
    const int boundary = grid.columnViewportPosition(2) - 1;
    auto darkAt = [&](int row) {
        const QColor color =
            picture.pixelColor(boundary, grid.rowViewportPosition(row) + grid.rowHeight(row) / 2);
        return color.lightness() < 128;
    };
    EXPECT_FALSE(darkAt(0)) << "a line inside the merged heading";
    EXPECT_TRUE(darkAt(1)) << "no line between the event line's cells";

    ASSERT_TRUE(OtherWorkstation({"row-numbers", "0"}, [&] {
        return listControl.GetGrid()->model()->columnCount() == 3 &&
               sheetControl.GetGrid()->model()->columnCount() == 2;
    }));
    EXPECT_EQ(HeaderText(listControl, 0), "Message");
    EXPECT_EQ(CellText(listControl, 0, 0), "Entry granted");
}

// The operator's new width and column order are stored: another workstation finds the report's
// visible columns in the new order with their widths. A report deleted elsewhere leaves the control
// empty.
TEST_F(WorksheetControlTest, ColumnWidthsAndOrderAreStoredAndADeletedSheetEmptiesTheControl) {
    AddEvents();
    TEventListReport* report = MadeListReport();
    TWorksheetControl control;
    control.resize(700, 300);
    control.SetWorksheet(report->GetStoredWorksheet());
    control.show();
    ProcessPendingEvents();
    QHeaderView& header = *control.GetGrid()->horizontalHeader();
    int32_t messageWidth = 0, timeWidth = 0;
    {
        TModelReadLock model;
        messageWidth = report->GetStoredWorksheet()->GetCol(0).Width;
        timeWidth = report->GetStoredWorksheet()->GetCol(1).Width;
    }
    header.resizeSection(3, 151);
    // The message column (grid column 1) dragged behind the card code.
    header.moveSection(1, 3);
    ProcessPendingEvents();
    EXPECT_EQ(HeaderText(control, 1), "Date && time");
    EXPECT_EQ(HeaderText(control, 3), "Message");
    EXPECT_EQ(header.visualIndex(3), 3);
    // The row-number column stays first.
    header.moveSection(0, 2);
    EXPECT_EQ(HeaderText(control, 0), "#");

    const fs::path file = Folder / "columns.txt";
    ASSERT_TRUE(OtherWorkstation({"columns", "Tessornet_01 events", file.string()}, [] { return true; }));
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_EQ(text.str(), "Date && time|" + std::to_string(timeWidth) + "\nCard code|151\nMessage|" +
                              std::to_string(messageWidth) + "\n");

    ASSERT_TRUE(OtherWorkstation({"delete", "Tessornet_01 events"},
                                 [&] { return control.GetGrid()->model()->columnCount() == 0; }));
    EXPECT_EQ(control.GetGrid()->model()->rowCount(), 0);
    TModelReadLock model;
    EXPECT_EQ(control.GetWorksheet(), nullptr);
    EXPECT_EQ(control.GetHeader()->height(), 0);
}

// A millimetre value at the device's resolution, less the part of the paper the device cannot print.
TEST(WorksheetPageLayoutTest, MarginsBecomePixelsOfThePrintableArea) {
    TPrinterPageMetrics metrics;
    metrics.LogPixelsX = metrics.LogPixelsY = 600;
    metrics.PhysicalWidth = 5100;
    metrics.PhysicalHeight = 6600;
    metrics.HorzRes = 4900;
    metrics.VertRes = 6400;
    metrics.PhysicalOffsetX = 100;
    metrics.PhysicalOffsetY = 120;
    const TDeviceMargins margins = ConvertMargins({20, 20, 20, 10, 5, 0}, metrics);
    // 20 mm = 472 px; the right edge keeps 100 px unprintable, the bottom 80 px.
    EXPECT_EQ(margins, (TDeviceMargins{372, 352, 372, 236 - 80, 118 - 120, -80}));
}

// Printed to PDF and read back page by page: a sheet two pages wide and three tall gives six pages,
// across first, each "Page n of 6"; a column wider than the page is cut on a page of its own; a blank
// title takes no room; texts printed as pictures when the registry asks for it.
TEST_F(WorksheetControlTest, PrintingLaysThePagesAcrossThenDown) {
    ASSERT_TRUE(RunSystemTool({"pdftotext", "-v"}))
        << "pdftotext reads the printed file: scripts/install-deps installs it";
    TStoredWorksheet* sheet = nullptr;
    Save([&] {
        sheet =
            TModelObject::CreateInStorage<TStoredWorksheet>(&DatabaseClient().GetStorage(), "Tessornet_01");
    });
    sheet->SetOnGetDrawableCell([](int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
        cell.Text = "R" + std::to_string(row) + "C" + std::to_string(col);
        cell.Format = RectSingle;
    });
    TWorksheetControl control;
    // The page setup the footer counts pages by on screen: the one the pages are printed with.
    QPrinter pageSetup(QPrinter::HighResolution);
    pageSetup.setOutputFormat(QPrinter::PdfFormat);
    pageSetup.setPageSize(QPageSize(QPageSize::A4));
    pageSetup.setFullPage(true);
    control.SetPageSetup(&pageSetup);
    const int dpi = control.GetGrid()->logicalDpiX();
    auto pixels = [&](int millimetres) { return static_cast<int32_t>(millimetres * dpi / 25.4); };
    struct TCase {
        std::vector<int> Widths;  // millimetres; on A4 with 20 mm margins 170 mm are printable across
        std::vector<int> Heights; // 257 mm down
        std::vector<std::vector<std::string>> Pages;
    };
    const TCase cases[] = {
        {{60, 60, 60, 60},
         {100, 100, 100, 100, 100, 100},
         {{"R0C0", "R1C1"},
          {"R0C2", "R1C3"},
          {"R2C0", "R3C1"},
          {"R2C2", "R3C3"},
          {"R4C0", "R5C1"},
          {"R4C2", "R5C3"}}},
        {{30, 200, 30}, {20}, {{"R0C0"}, {"R0C1"}, {"R0C2"}}},
    };
    auto print = [&](const fs::path& pdf) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        control.Print(printer);
        EXPECT_TRUE(RunSystemTool({"pdftotext", "-layout", pdf.string(), (Folder / "sheet.txt").string()}));
        std::stringstream read;
        read << std::ifstream(Folder / "sheet.txt").rdbuf();
        return read.str();
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pages.size());
        Save([&] {
            sheet->SetColCount(static_cast<int32_t>(c.Widths.size()));
            sheet->SetRowCount(static_cast<int32_t>(c.Heights.size()));
            for (size_t i = 0; i < c.Widths.size(); ++i)
                sheet->SetCol(static_cast<int32_t>(i), {pixels(c.Widths[i]), 0, atToFit});
            for (size_t i = 0; i < c.Heights.size(); ++i)
                sheet->SetRow(static_cast<int32_t>(i), pixels(c.Heights[i]));
            sheet->SetPageTitles(
                {MakeTitle(" ", "", "\r\n"), MakeTitle("", "Page [Page] of [Page count]", "")});
        });
        control.SetWorksheet(sheet);
        EXPECT_EQ(control.GetHeader()->height(), 0);
        EXPECT_GT(control.GetFooter()->height(), 0);
        EXPECT_EQ(FieldValue(control, SPageCountFieldName), std::to_string(c.Pages.size()));
        EXPECT_EQ(FieldValue(control, SPageFieldName), "1");

        std::stringstream read(print(Folder / "sheet.pdf"));
        std::vector<std::string> pages;
        for (std::string page; std::getline(read, page, '\f');)
            if (page.find_first_not_of(" \r\n") != std::string::npos) pages.push_back(page);
        ASSERT_EQ(pages.size(), c.Pages.size());
        const std::string count = std::to_string(c.Pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1) + " of " + count), std::string::npos)
                << pages[i];
            for (const std::string& text : c.Pages[i])
                EXPECT_NE(pages[i].find(text), std::string::npos) << text << " in\n" << pages[i];
            // Nothing of the other pages' cells.
            for (size_t other = 0; other < pages.size(); ++other)
                if (other != i) {
                    for (const std::string& text : c.Pages[other])
                        EXPECT_EQ(pages[i].find(text), std::string::npos) << text << " in\n" << pages[i];
                }
        }
        // The screen shows the first page again once the pages are printed.
        EXPECT_EQ(FieldValue(control, SPageFieldName), "1");
    }
    // Printed as pictures, for printers that mangle glyphs: no text left to read, the pictures there.
    ASSERT_TRUE(KordRegistry().SetBoolean("", "PrintTextAsGraphicsEnabled", true));
    const std::string pictures = print(Folder / "pictures.pdf");
    ASSERT_TRUE(KordRegistry().SetBoolean("", "PrintTextAsGraphicsEnabled", false));
    EXPECT_EQ(pictures.find("R0C"), std::string::npos) << pictures;
    EXPECT_EQ(pictures.find("Page"), std::string::npos) << pictures;
    EXPECT_GT(fs::file_size(Folder / "pictures.pdf"), fs::file_size(Folder / "sheet.pdf"));
}

// Automatic sizing: a column takes its widest text with its free space, the columns sized equal share
// the widest of them, a merged text widens no column, and a row of two lines grows taller.
TEST_F(WorksheetControlTest, AutoSizingFitsTheTextsAndSharesTheWidestAmongEqualColumns) {
    TStoredWorksheet* sheet = nullptr;
    Save([&] {
        sheet =
            TModelObject::CreateInStorage<TStoredWorksheet>(&DatabaseClient().GetStorage(), "Tessornet_01");
        sheet->SetColCount(4);
        sheet->SetRowCount(3);
        sheet->SetCol(0, {5, 0, atToFit});
        sheet->SetCol(1, {5, 50, atToFit});
        sheet->SetCol(2, {5, 0, atEqual});
        sheet->SetCol(3, {5, 0, atEqual});
    });
    sheet->SetOnGetDrawableCell([](int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
        static const char* const texts[3][4] = {
            {"Name", "Name", "Tessornet_01 main entrance", "Door"},
            {"A", "A", "In", "Out"},
            {"A merged text far wider than any column", "", "x", "two\nlines"}};
        cell.Text = texts[row][col];
        if (row == 2 && col < 2) (col == 0 ? cell.SpanRight : cell.SpanLeft) = 1;
    });
    TWorksheetControl control;
    control.SetWorksheet(sheet);
    Save([&] { control.AutoSizeCells(-1); });
    TModelReadLock model;
    const QFontMetrics metrics(control.GetGrid()->font());
    const int32_t name = metrics.horizontalAdvance("Name") + 4;
    EXPECT_NEAR(sheet->GetCol(0).Width, name, 2);
    EXPECT_NEAR(sheet->GetCol(1).Width, name * 3 / 2, 2);
    EXPECT_EQ(sheet->GetCol(2).Width, sheet->GetCol(3).Width);
    EXPECT_GE(sheet->GetCol(3).Width, metrics.horizontalAdvance("Tessornet_01 main entrance") + 4);
    EXPECT_GT(sheet->GetRow(2), sheet->GetRow(1));
    EXPECT_EQ(control.GetGrid()->columnWidth(3), sheet->GetCol(2).Width);
}

// The print commands work on the report the object view shows: disabled until a frame that can print
// it is shown; print setup changes the one printer that the next print uses; a cancelled print dialog
// prints nothing; the document is named after the report.
TEST_F(WorksheetControlTest, ThePrintCommandsPrintTheShownReportWithTheWindowsPageSetup) {
    ASSERT_TRUE(RunSystemTool({"pdfinfo", "-v"})) << "pdfinfo reads the printed file: scripts/install-deps";
    OperatorRights().PermitEverything();
    AddEvents();
    TEventListReport* report = MadeListReport();
    TModalDriver boxes; // a failure's message box is recorded and closed, not waited on
    auto window = std::make_unique<TfrmMain>();
    QAction* print = window->GetAction("acPrint");
    QAction* setup = window->GetAction("acPrintSetup");
    window->UpdateActions();
    EXPECT_FALSE(print->isEnabled());
    EXPECT_FALSE(setup->isEnabled());

    window->GetObjectViewWindow()->ShowObject(report);
    auto* frame = dynamic_cast<TframeViewReport*>(window->GetObjectViewWindow()->GetCurrentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWorksheetControl()->GetWorksheet(), report->GetStoredWorksheet());
    window->UpdateActions();
    EXPECT_TRUE(print->isEnabled());
    EXPECT_TRUE(setup->isEnabled());

    const fs::path pdf = Folder / "report.pdf";
    bool acceptPrint = false;
    std::vector<std::string> dialogs;
    window->SetDialogRunner([&](QDialog& dialog) {
        dialogs.push_back(dialog.objectName().toStdString());
        if (auto* pageSetup = dynamic_cast<QPageSetupDialog*>(&dialog)) {
            EXPECT_EQ(pageSetup->printer(), &window->GetPrinter());
            pageSetup->printer()->setPageOrientation(QPageLayout::Landscape);
            return static_cast<int>(QDialog::Accepted);
        }
        auto* printDialog = dynamic_cast<QPrintDialog*>(&dialog);
        EXPECT_NE(printDialog, nullptr);
        if (!printDialog || !acceptPrint) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(printDialog->printer(), &window->GetPrinter());
        printDialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        printDialog->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
        return static_cast<int>(QDialog::Accepted);
    });
    print->trigger();
    EXPECT_FALSE(fs::exists(pdf)) << "printed although the dialog was cancelled";
    setup->trigger();
    acceptPrint = true;
    print->trigger();
    EXPECT_EQ(dialogs, (std::vector<std::string>{"dlgPrint", "dlgPrinterSetup", "dlgPrint"}));
    EXPECT_TRUE(boxes.Boxes.empty()) << boxes.Boxes.front().Text;
    ASSERT_TRUE(fs::exists(pdf));

    ASSERT_TRUE(RunSystemTool(
        {"sh", "-c", "pdfinfo '" + pdf.string() + "' > '" + (Folder / "info.txt").string() + "'"}));
    std::stringstream info;
    info << std::ifstream(Folder / "info.txt").rdbuf();
    EXPECT_NE(info.str().find("Tessornet_01 events"), std::string::npos) << info.str();
    const size_t size = info.str().find("Page size:");
    ASSERT_NE(size, std::string::npos) << info.str();
    double width = 0, height = 0;
    std::istringstream(info.str().substr(size + 10)) >> width;
    const size_t by = info.str().find(" x ", size);
    std::istringstream(info.str().substr(by + 3)) >> height;
    EXPECT_GT(width, height) << "the page setup's landscape was not used";
    ASSERT_TRUE(RunSystemTool({"pdftotext", "-layout", pdf.string(), (Folder / "report.txt").string()}));
    std::stringstream text;
    text << std::ifstream(Folder / "report.txt").rdbuf();
    EXPECT_NE(text.str().find("Entry granted"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("0000012343"), std::string::npos) << text.str();

    window.reset();
    DesktopStorage().Reset();
}

// The shared save dialog: the callers' "Caption|mask" filters in Qt's form, the default extension
// added to a name typed without one, Cancel choosing nothing.
TEST_F(WorksheetControlTest, TheSaveDialogTakesTheFilterAndExtensionAndGivesTheChosenName) {
    struct TFilterCase {
        const char* Filter;
        const char* Qt;
    };
    const TFilterCase filters[] = {
        {"CSV|*.csv", "CSV (*.csv)"},
        {"Spreadsheets|*.xls;*.xlsx|All files|*.*", "Spreadsheets (*.xls *.xlsx);;All files (*.*)"},
        {"", ""},
    };
    for (const TFilterCase& c : filters)
        EXPECT_EQ(TSaveFileDialog::ToQtFilter(c.Filter).toStdString(), c.Qt) << c.Filter;

    TSaveFileDialog dialog(nullptr);
    dialog.SetDefaultExtension("CSV");
    dialog.SetFilter("CSV|*.csv");
    std::optional<QString> answer = QString::fromStdString((Folder / "events").string());
    dialog.SetAnswer([&](QFileDialog& shown) {
        EXPECT_EQ(shown.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(shown.nameFilters(), QStringList{"CSV (*.csv)"});
        EXPECT_EQ(shown.defaultSuffix(), "CSV");
        return answer;
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.GetFileName().toStdString(), (Folder / "events.CSV").string());
    answer = QString::fromStdString((Folder / "events.txt").string());
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.GetFileName().toStdString(), (Folder / "events.txt").string());
    answer.reset();
    EXPECT_FALSE(dialog.Execute());
}
