/*
 * Lets the operator choose a text file of personnel data, previews what each line would do and
 * then imports the lines one after another. Choosing a file, editing its name or choosing a code
 * page leads to LoadPreview, which reads the file through ReadLines and asks an importer for a
 * verdict on each line. StartRun reads the file again, so the import uses its contents at that
 * moment, and a timer then drives RunStep until FinishRun. FRunning is shared by them all: while
 * it is set the inputs are disabled, and closing the dialog only asks for a cancel.
 */
#include "desk/editors/frmPersonnelDataImport.h"

#include "core/registry/KordRegistry.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/PersonnelImporter.h"
#include "rtl/AtomicFile.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>

namespace kord {

const char* const SCancelledByUser = "Cancelled by user";
const char* const SChooseCodePage = "Choose the code page of the file";
// Filled by Log with the short file name, the line number and the text, as in "staff.csv(12):
// text".
const char* const SImportMessageForm = "%s(%s): %s";

namespace {

const char* const SImportData = "Import data";
const char* const SErrorsCount = "%1 errors";
const char* const SWarningsCount = "%1 warnings";
const char* const SRowsProcessed = "%1 rows processed successfully";
const char* const SPreviewCounts = "To create: %1, to update: %2, rejected: %3";
const char* const SPreviewNew = "New employee";
const char* const SPreviewUpdate = "Update";
const char* const SCancelledAfter = "Lines before line %1 were processed; nothing after them was written";
const char* const SFileFilter = "CSV files (*.csv);;Text files (*.txt);;All files (*)";

// The code pages as the operator knows them, beside iconv's names.
const std::vector<std::pair<const char*, const char*>>& CodePageNames() {
    static const std::vector<std::pair<const char*, const char*>> names = {{"Windows-1251", "WINDOWS-1251"},
                                                                           {"Windows-1252", "WINDOWS-1252"},
                                                                           {"CP866", "CP866"},
                                                                           {"KOI8-R", "KOI8-R"},
                                                                           {"ISO-8859-1", "ISO-8859-1"},
                                                                           {"ISO-8859-5", "ISO-8859-5"}};
    return names;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void TfrmPersonnelDataImport::Execute(QWidget* parent) {
    TfrmPersonnelDataImport form(parent);
    // The zero timer fires once exec runs its event loop, so the file dialog opens over a form
    // that is already up.
    QTimer::singleShot(0, &form, [&form] { form.Start(); });
    form.exec();
}

TfrmPersonnelDataImport::TfrmPersonnelDataImport(QWidget* parent) : QDialog(parent) {
    setObjectName("frmPersonnelDataImport");
    setWindowTitle(tr("Personnel data import"));
    auto* layout = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout();
    lblFile = new QLabel(tr("Imported file name"), this);
    edFile = new QLineEdit(this);
    edFile->setObjectName("edFile");
    btFile = new QPushButton("...", this);
    btFile->setObjectName("btFile");
    btFile->setFixedWidth(btFile->fontMetrics().horizontalAdvance("...") + 24);
    fileRow->addWidget(lblFile);
    fileRow->addWidget(edFile, 1);
    fileRow->addWidget(btFile);
    layout->addLayout(fileRow);

    auto* codePageRow = new QHBoxLayout();
    lblCodePage = new QLabel(tr("The file is not UTF-8 text. Code page:"), this);
    cbCodePage = new QComboBox(this);
    cbCodePage->setObjectName("cbCodePage");
    for (const auto& [caption, name] : CodePageNames())
        cbCodePage->addItem(caption, QString(name));
    // No page is preselected: CodePage stays empty until the operator chooses one, and ReadLines
    // refuses to decode on a guess.
    cbCodePage->setCurrentIndex(-1);
    cbCodePage->setPlaceholderText(tr(SChooseCodePage));
    codePageRow->addWidget(lblCodePage);
    codePageRow->addWidget(cbCodePage);
    codePageRow->addStretch(1);
    layout->addLayout(codePageRow);
    lblCodePage->hide();
    cbCodePage->hide();

    lvPreview = new QTreeWidget(this);
    lvPreview->setObjectName("lvPreview");
    lvPreview->setRootIsDecorated(false);
    lvPreview->setHeaderLabels(
        {tr("Line"), tr("Name"), tr("Personnel number"), tr("Department"), tr("Post"), tr("Result")});
    lvPreview->header()->resizeSection(0, 40);
    lvPreview->header()->resizeSection(1, 130);
    lvPreview->header()->resizeSection(2, 115);
    lvPreview->header()->resizeSection(3, 110);
    lvPreview->header()->resizeSection(4, 100);
    layout->addWidget(lvPreview, 1);
    lblPreviewCounts = new QLabel(this);
    lblPreviewCounts->setObjectName("lblPreviewCounts");
    layout->addWidget(lblPreviewCounts);

    auto* buttons = new QHBoxLayout();
    btSaveReport = new QPushButton(tr("Save report..."), this);
    btSaveReport->setObjectName("btSaveReport");
    btSaveReport->setEnabled(false);
    btImport = new QPushButton(tr(SImportData), this);
    btImport->setObjectName("btImport");
    btImport->setDefault(true);
    btClose = new QPushButton(tr("Close"), this);
    btClose->setObjectName("btClose");
    buttons->addWidget(btSaveReport);
    buttons->addStretch(1);
    buttons->addWidget(btImport);
    buttons->addWidget(btClose);
    layout->addLayout(buttons);

    pnlErrors = new QWidget(this);
    pnlErrors->setObjectName("pnlErrors");
    auto* errors = new QVBoxLayout(pnlErrors);
    errors->setContentsMargins(0, 0, 0, 0);
    errors->addWidget(new QLabel(tr("Errors"), pnlErrors));
    memErrors = new QPlainTextEdit(pnlErrors);
    memErrors->setObjectName("memErrors");
    memErrors->setReadOnly(true);
    errors->addWidget(memErrors);
    layout->addWidget(pnlErrors, 1);
    // Stays hidden until Log writes the first message.
    pnlErrors->hide();

    sbStatus = new QStatusBar(this);
    sbStatus->setObjectName("sbStatus");
    sbStatus->setSizeGripEnabled(false);
    lblErrorCount = new QLabel(sbStatus);
    lblWarningCount = new QLabel(sbStatus);
    lblImportedCount = new QLabel(sbStatus);
    pbProgress = new QProgressBar(sbStatus);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setRange(0, 100);
    sbStatus->addWidget(lblErrorCount);
    sbStatus->addWidget(lblWarningCount);
    sbStatus->addWidget(lblImportedCount);
    sbStatus->addWidget(pbProgress, 1);
    pbProgress->hide();
    layout->addWidget(sbStatus);

    FRunTimer = new QTimer(this);
    // A zero interval fires on each turn of the event loop, after the waiting events have been
    // handled.
    FRunTimer->setInterval(0);
    QObject::connect(FRunTimer, &QTimer::timeout, this, [this] { RunStep(); });
    QObject::connect(btFile, &QPushButton::clicked, this, [this] { Start(); });
    QObject::connect(btImport, &QPushButton::clicked, this, [this] { btImportClick(); });
    QObject::connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
    // The signal also comes when the edit merely loses focus, so the name is compared with the one
    // last read. Without this each loss of focus would read the file again.
    QObject::connect(edFile, &QLineEdit::editingFinished, this, [this] {
        if (!FRunning && edFile->text().trimmed().toStdString() != FLoadedName) LoadPreview();
    });
    // This signal comes only from the operator's own choice, not from index changes made in code.
    QObject::connect(cbCodePage, &QComboBox::activated, this, [this] { CodePageChosen(); });
    QObject::connect(btSaveReport, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("Save report"), QString(), tr("Text files (*.txt)"),
                                         nullptr, QFileDialog::DontUseNativeDialog);
        if (path.isEmpty()) return;
        try {
            SaveReport(path.toStdString());
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });

    // Kept as text and turned into a character only when a preview or a run begins, so an unusable
    // setting is reported there and the form still opens.
    FSeparatorText = KordRegistry().Data()->CsvDelimiter;
    UpdateStatus();
    resize(820, 460);
}

TfrmPersonnelDataImport::~TfrmPersonnelDataImport() {
    // Hiding the dialog takes the focus from the edit, which must not start a preview of a form being
    // destroyed.
    QObject::disconnect(edFile, nullptr, this, nullptr);
    // Override cursors form a stack for the whole application. The one pushed by StartRun must be
    // popped here if the form goes away before FinishRun does it.
    if (FRunning) QGuiApplication::restoreOverrideCursor();
}

void TfrmPersonnelDataImport::Start() {
    if (FRunning) return;
    QFileDialog dialog(this, tr("File to import personnel data"), edFile->text().trimmed(), tr(SFileFilter));
    dialog.setObjectName("dlgOpenFile");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("csv");
    // Cancelling the file dialog keeps the present name and preview.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    edFile->setText(dialog.selectedFiles().front());
    LoadPreview();
}

std::string TfrmPersonnelDataImport::CodePage() const {
    return cbCodePage->currentIndex() < 0 ? std::string()
                                          : cbCodePage->currentData().toString().toStdString();
}

// False has two meanings, which the callers tell apart by FFile: null means the file could not be
// read and the error was already shown; set means the file was read but still needs a code page.
bool TfrmPersonnelDataImport::ReadLines(std::vector<TImportLine>& lines) {
    const std::string name = edFile->text().trimmed().toStdString();
    // Recorded before the read, so a name that fails is not tried again, with another error box,
    // each time the edit loses focus.
    FLoadedName = name;
    FShortName = std::filesystem::path(name).filename().string();
    try {
        FFile = std::make_unique<TPersonnelImportFile>(TPersonnelImportFile::Read(name));
    } catch (const std::exception& e) {
        FFile.reset();
        ShowErrorBox(e.what());
        return false;
    }
    const bool needsCodePage = FFile->GetEncoding() == TPersonnelImportFile::eCodePage;
    lblCodePage->setVisible(needsCodePage);
    cbCodePage->setVisible(needsCodePage);
    if (needsCodePage && CodePage().empty()) return false;
    lines = FFile->Decode(CodePage());
    return true;
}

void TfrmPersonnelDataImport::LoadPreview() {
    // The old rows and counts go first, so that a failure below does not leave another file's
    // preview on show.
    lvPreview->clear();
    lblPreviewCounts->clear();
    FPreviewCreated = FPreviewUpdated = FPreviewRejected = 0;
    std::vector<TImportLine> lines;
    if (!ReadLines(lines)) {
        if (FFile) lblPreviewCounts->setText(tr(SChooseCodePage));
        return;
    }
    std::unique_ptr<TPersonnelImporter> importer;
    try {
        importer = std::make_unique<TPersonnelImporter>(ImportSeparator(FSeparatorText));
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return;
    }
    QList<QTreeWidgetItem*> rows;
    // Held until the function returns, so all lines are judged under one lock.
    TModelReadLock model;
    for (const TImportLine& line : lines) {
        const TImportResult result = importer->Preview(line);
        // Skipped lines appear neither in the list nor in the counts.
        if (result.Verdict == ivSkipped) continue;
        QString verdict;
        switch (result.Verdict) {
        case ivCreated:
            ++FPreviewCreated;
            verdict = tr(SPreviewNew);
            break;
        case ivUpdated:
            ++FPreviewUpdated;
            verdict = tr(SPreviewUpdate);
            break;
        // Any verdict not named above counts as rejected, with the first message as its reason.
        default:
            ++FPreviewRejected;
            verdict = result.Messages.empty() ? QString() : Text(result.Messages.front().Text);
            break;
        }
        // The limit holds for the rows only. Verdicts of later lines are still counted, so the
        // totals cover the whole file.
        if (rows.size() >= PreviewLines) continue;
        QStringList columns = {QString::number(line.Number)};
        // A short line gets empty cells for its absent fields. The line number, four fields and
        // the verdict fill the six columns in the order of the headers.
        for (size_t i = 0; i < 4; ++i)
            columns << (i < result.Fields.size() ? Text(result.Fields[i]) : QString());
        columns << verdict;
        auto* row = new QTreeWidgetItem(columns);
        if (result.Verdict == ivRejected)
            for (int column = 0; column < row->columnCount(); ++column)
                row->setForeground(column, QColor(Qt::red));
        rows << row;
    }
    // The tree takes ownership of the items here; adding them in one call spares it an update for
    // each row.
    lvPreview->addTopLevelItems(rows);
    lblPreviewCounts->setText(
        tr(SPreviewCounts).arg(FPreviewCreated).arg(FPreviewUpdated).arg(FPreviewRejected));
}

void TfrmPersonnelDataImport::CodePageChosen() {
    if (!FRunning) LoadPreview();
}

void TfrmPersonnelDataImport::btImportClick() {
    if (FRunning) {
        // The button works as Cancel during a run. It is disabled so that the request is made
        // once; RunStep sees the flag before its next line, and FinishRun enables the button
        // again.
        btImport->setEnabled(false);
        FCancelRequested = true;
        return;
    }
    StartRun();
}

// Escape and the window's close button arrive here too. During a run the dialog stays open and
// must be closed again after the run has stopped.
void TfrmPersonnelDataImport::reject() {
    if (FRunning) {
        btImportClick();
        return;
    }
    QDialog::reject();
}

void TfrmPersonnelDataImport::StartRun() {
    char separator = 0;
    try {
        // Checked before the file is read or a control is changed, so a bad separator leaves the
        // form as it was.
        separator = ImportSeparator(FSeparatorText);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return;
    }
    std::vector<TImportLine> lines;
    if (!ReadLines(lines)) {
        // An unreadable file was already reported by ReadLines; only the lacking code page still
        // needs a message.
        if (FFile) QMessageBox::information(this, GetProductName(), tr(SChooseCodePage));
        return;
    }
    FCancelRequested = false;
    FRunning = true;
    btImport->setText(tr("Cancel"));
    btClose->setEnabled(false);
    btSaveReport->setEnabled(false);
    btFile->setEnabled(false);
    edFile->setEnabled(false);
    cbCodePage->setEnabled(false);
    memErrors->clear();
    FErrors = FWarnings = FImported = 0;
    lblImportedCount->hide();
    pbProgress->setValue(0);
    pbProgress->show();
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    FLines = std::move(lines);
    FNext = 0;
    // One importer serves the whole run and is released in FinishRun.
    FImporter = std::make_unique<TPersonnelImporter>(separator);
    // A file that cannot be decoded whole imports nothing.
    bool decoded = true;
    // The loop does not stop at the first bad line, so the operator sees them all at once. With 3
    // such lines among 100, 3 errors are logged and no line is imported.
    for (const TImportLine& line : FLines)
        if (!line.DecodeError.empty()) {
            ++FErrors;
            Log(line.Number, line.DecodeError);
            decoded = false;
        }
    if (!decoded) {
        // The controls and the cursor are already in their running state, so even this early end
        // must go through FinishRun.
        FinishRun();
        return;
    }
    FSinceStatus.start();
    UpdateStatus();
    FRunTimer->start();
}

// A share of the lines per turn of the event loop, so that painting and Cancel are served meanwhile.
void TfrmPersonnelDataImport::RunStep() {
    QElapsedTimer turn;
    turn.start();
    // The time is checked between lines, so a turn lasts about 50 ms plus the rest of the line in
    // hand.
    while (FNext < FLines.size() && turn.elapsed() < 50) {
        const TImportLine& line = FLines[FNext];
        if (FCancelRequested) {
            ++FErrors;
            Log(line.Number, SCancelledByUser);
            memErrors->appendPlainText(tr(SCancelledAfter).arg(line.Number));
            // FinishRun clears FLines, which leaves the reference to the line dangling, so nothing
            // may use it after this call.
            FinishRun();
            return;
        }
        const TImportResult result = FImporter->Import(line);
        ++FNext;
        for (const TImportMessage& message : result.Messages) {
            // Each message raises one of the two counters, so a single line can add several errors
            // or warnings.
            ++(message.Warning ? FWarnings : FErrors);
            Log(line.Number, message.Text);
        }
        // Rejected and skipped lines are not counted as processed successfully.
        if (result.Verdict == ivCreated || result.Verdict == ivUpdated) ++FImported;
        if (OnLineDone && result.Verdict != ivSkipped) OnLineDone(line.Number);
    }
    // Multiplied before dividing, since integer division would otherwise give 0 up to the last
    // line: 250 of 1000 lines gives 25. An empty file shows 100 instead of dividing by zero.
    pbProgress->setValue(FLines.empty() ? 100 : static_cast<int>(FNext * 100 / FLines.size()));
    // The counters are redrawn about once a second at most, not on each turn.
    if (FSinceStatus.elapsed() >= 1000) {
        UpdateStatus();
        FSinceStatus.restart();
    }
    // Comes last because FinishRun empties FLines, whose size the progress above needs.
    if (FNext >= FLines.size()) FinishRun();
}

// The common end of a complete run, a cancelled one and one refused for decoding errors. In the
// last case the timer was never started, and stopping it does nothing.
void TfrmPersonnelDataImport::FinishRun() {
    FRunTimer->stop();
    FRunning = false;
    FImporter.reset();
    FLines.clear();
    btImport->setText(tr(SImportData));
    btImport->setEnabled(true);
    btClose->setEnabled(true);
    btFile->setEnabled(true);
    edFile->setEnabled(true);
    cbCodePage->setEnabled(true);
    // A report can be saved only if the run left messages.
    btSaveReport->setEnabled(!memErrors->document()->isEmpty());
    pbProgress->hide();
    lblImportedCount->show();
    QGuiApplication::restoreOverrideCursor();
    // Shows the final counts, which the one-second limit in RunStep may have held back.
    UpdateStatus();
}

// Writes the message only; the callers raise the error and warning counters themselves.
void TfrmPersonnelDataImport::Log(int32_t line, const std::string& text) {
    memErrors->appendPlainText(Text(StrFormat(SImportMessageForm, {FShortName, std::to_string(line), text})));
    pnlErrors->show();
}

void TfrmPersonnelDataImport::UpdateStatus() {
    lblErrorCount->setText(tr(SErrorsCount).arg(FErrors));
    lblWarningCount->setText(tr(SWarningsCount).arg(FWarnings));
    lblImportedCount->setText(tr(SRowsProcessed).arg(FImported));
}

void TfrmPersonnelDataImport::SaveReport(const std::string& path) const {
    std::string text = memErrors->toPlainText().toStdString();
    // Ends the last line of the report with a line break, while an empty report stays empty.
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Mode 0644 lets the owner write the file and everyone else only read it. An exception from
    // here is shown by the save button's handler.
    WriteFileAtomically(path, text, 0644);
}

} // namespace kord
