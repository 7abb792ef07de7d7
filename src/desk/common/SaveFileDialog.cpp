/*
 * Runs Qt's file-save dialog from the stored extension, filter and name, and puts the chosen path
 * back into the stored name. Execute translates the filter with ToQtFilter before the dialog opens
 * and passes the answer through WithDefaultExtension afterwards; a cancel leaves the earlier name
 * as it was.
 */
#include "desk/common/SaveFileDialog.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

namespace kord {

QString TSaveFileDialog::ToQtFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Steps by pairs of caption and masks: "Text|*.txt;*.log" splits into two parts and becomes
    // "Text (*.txt *.log)".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString caption = parts[i].trimmed();
        if (i + 1 >= parts.size()) {
            if (!caption.isEmpty()) entries << caption;
            break;
        }
        QStringList masks = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& mask : masks)
            mask = mask.trimmed();
        entries << QStringLiteral("%1 (%2)").arg(caption, masks.join(u' '));
    }
    return entries.join(QStringLiteral(";;"));
}

QString TSaveFileDialog::WithDefaultExtension(const QString& fileName, const QString& extension) {
    // The suffix is what follows the last dot, so "report" with "CSV" becomes "report.CSV", while
    // "report.v2" already has the suffix "v2" and stays.
    if (fileName.isEmpty() || extension.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
    return fileName + u'.' + extension;
}

bool TSaveFileDialog::Execute() {
    QFileDialog dialog(FParent);
    dialog.setObjectName("dlgSaveFile");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(FDefaultExtension);
    if (!FFilter.isEmpty()) dialog.setNameFilter(ToQtFilter(FFilter));
    if (!FFileName.isEmpty()) dialog.selectFile(FFileName);

    std::optional<QString> chosen;
    if (FAnswer) {
        chosen = FAnswer(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen || chosen->isEmpty()) return false;
    // The platform's own dialog may leave the suffix to us.
    FFileName = WithDefaultExtension(*chosen, FDefaultExtension);
    return true;
}

} // namespace kord
