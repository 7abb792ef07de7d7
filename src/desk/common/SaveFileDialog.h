#pragma once
// The main window's one file-save dialog, shared by its commands: a caller sets the default extension
// and the filter, runs it and reads the chosen name. Filters are written as "Caption|mask|Caption|mask"
// (masks of one entry joined by ';'), the form the stored settings and the callers use; the dialog shows
// them in Qt's form. A name typed without an extension gets the default one.
#include <QtCore/QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace kord {

class TSaveFileDialog {
public:
    explicit TSaveFileDialog(QWidget* parent) : FParent(parent) {}

    // "CSV" (no dot); empty adds none.
    void SetDefaultExtension(const QString& extension) { FDefaultExtension = extension; }
    // "CSV|*.csv"; empty offers every file.
    void SetFilter(const QString& filter) { FFilter = filter; }
    QString GetDefaultExtension() const { return FDefaultExtension; }
    QString GetFilter() const { return FFilter; }

    // Asks the operator; false when cancelled. The chosen name is then GetFileName.
    bool Execute();
    QString GetFileName() const { return FFileName; }
    // The name the dialog proposes.
    void SetFileName(const QString& fileName) { FFileName = fileName; }

    // Answers for the operator (tests): gets the dialog as it would be shown and gives the chosen name,
    // or none for Cancel. The dialog is not shown while one is set.
    using TAnswer = std::function<std::optional<QString>(QFileDialog& dialog)>;
    void SetAnswer(TAnswer answer) { FAnswer = std::move(answer); }

    // "CSV|*.csv|All files|*.*" -> "CSV (*.csv);;All files (*.*)"; an odd last caption stands alone.
    static QString ToQtFilter(const QString& filter);
    // The name with ".ext" added when it has no extension of its own.
    static QString WithDefaultExtension(const QString& fileName, const QString& extension);

private:
    QWidget* FParent;
    QString FDefaultExtension;
    QString FFilter;
    QString FFileName;
    TAnswer FAnswer;
};

} // namespace kord
