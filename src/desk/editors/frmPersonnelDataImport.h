#pragma once
// "Personnel data import": loads employees from a delimited text file (name, personnel number,
// department, post on each line). The file is previewed first: its first lines split into the four
// columns with what each would do, and how many lines would make, change or be refused an employee.
// The run imports one line at a time, each in its own transaction, between turns of the program's
// event loop, so that the progress shows and Cancel stops it before the next line; every problem is
// one line "file(line): text" in the errors list, which can be saved as a text report.
#include "desk/editors/PersonnelImportFile.h"

#include <QtWidgets/QDialog>

#include <QtCore/QElapsedTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeWidget;

namespace kord {

class TPersonnelImporter;

extern const char* const SCancelledByUser;   // "Cancelled by user"
extern const char* const SChooseCodePage;    // "Choose the code page of the file"
extern const char* const SImportMessageForm; // "%s(%d): %s"

class TfrmPersonnelDataImport : public QDialog {
public:
    // The lines the preview lists (the counts cover the whole file).
    static constexpr int PreviewLines = 100;

    // Shows the dialog modally, asking for the file at once.
    static void Execute(QWidget* parent);

    explicit TfrmPersonnelDataImport(QWidget* parent = nullptr);
    ~TfrmPersonnelDataImport() override;

    // The file dialog; a chosen file is previewed.
    void Start();
    // Reads the file named in edFile and shows its preview; a file that cannot be read is said so.
    void LoadPreview();
    // Starts a run, or asks the running one to stop before its next line.
    void btImportClick();
    // Writes the messages to the file; raises when it cannot be written.
    void SaveReport(const std::string& path) const;

    bool GetRunning() const { return FRunning; }
    int32_t GetErrorCount() const { return FErrors; }
    int32_t GetWarningCount() const { return FWarnings; }
    int32_t GetImportedCount() const { return FImported; }
    // The preview's counts of lines that would make, change or be refused an employee.
    int32_t GetPreviewCreated() const { return FPreviewCreated; }
    int32_t GetPreviewUpdated() const { return FPreviewUpdated; }
    int32_t GetPreviewRejected() const { return FPreviewRejected; }
    // Called after each imported or refused line of a run, with its number.
    std::function<void(int32_t line)> OnLineDone;

    QLabel* lblFile = nullptr;
    QLineEdit* edFile = nullptr;
    QPushButton* btFile = nullptr;
    QLabel* lblCodePage = nullptr;
    QComboBox* cbCodePage = nullptr;
    QTreeWidget* lvPreview = nullptr;
    QLabel* lblPreviewCounts = nullptr;
    QPushButton* btSaveReport = nullptr;
    QPushButton* btImport = nullptr;
    QPushButton* btClose = nullptr;
    QWidget* pnlErrors = nullptr;
    QPlainTextEdit* memErrors = nullptr;
    QStatusBar* sbStatus = nullptr;
    QLabel* lblErrorCount = nullptr;
    QLabel* lblWarningCount = nullptr;
    QLabel* lblImportedCount = nullptr;
    QProgressBar* pbProgress = nullptr;

    // Closing during a run asks it to stop instead.
    void reject() override;

private:
    // The lines of the file as the preview or a run reads them: false (said to the operator) when the
    // file cannot be read or its code page is still to be chosen.
    bool ReadLines(std::vector<TImportLine>& lines);
    void CodePageChosen();
    void StartRun();
    void RunStep();
    void FinishRun();
    void Log(int32_t line, const std::string& text);
    void UpdateStatus();
    std::string CodePage() const;

    std::string FSeparatorText;
    bool FRunning = false;
    bool FCancelRequested = false;
    int32_t FErrors = 0;
    int32_t FWarnings = 0;
    int32_t FImported = 0;
    int32_t FPreviewCreated = 0;
    int32_t FPreviewUpdated = 0;
    int32_t FPreviewRejected = 0;
    // The file as last read, its name without folder for the messages.
    std::unique_ptr<TPersonnelImportFile> FFile;
    std::string FLoadedName;
    std::string FShortName;
    // The run: its lines, the next one and its importer.
    std::vector<TImportLine> FLines;
    size_t FNext = 0;
    std::unique_ptr<TPersonnelImporter> FImporter;
    QTimer* FRunTimer = nullptr;
    QElapsedTimer FSinceStatus;
};

} // namespace kord
