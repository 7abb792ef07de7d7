/*
 * Fills a sorted list with the permitted worktime templates and hands back the one picked. Each
 * row carries its template's address as an integer, and both GetSelected and Select work through
 * that address rather than through row numbers or names. Execute ties them together: build the
 * list, preselect, run modally, read the selection back.
 */
#include "desk/editors/frmSelectWorktimeTemplate.h"

#include "core/personnel/WTScheme.h"
#include "desk/common/OperatorRights.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

TfrmSelectWorktimeTemplate::TfrmSelectWorktimeTemplate(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSelectWorktimeTemplate");
    setWindowTitle(tr("Select Worktime Template"));
    auto* layout = new QVBoxLayout(this);
    lbWorktimeTemplates = new QListWidget(this);
    lbWorktimeTemplates->setObjectName("lbWorktimeTemplates");
    lbWorktimeTemplates->setSortingEnabled(true);
    layout->addWidget(lbWorktimeTemplates, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    QObject::connect(btnOk, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(lbWorktimeTemplates, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

    // A missing collection leaves the list empty. Entries that are not templates, or that the
    // operator may not use, are skipped.
    for (int32_t i = 0; WorktimeSchemeTemplates && i < WorktimeSchemeTemplates->GetCount(); ++i) {
        auto* templ = dynamic_cast<TWTSchemeTemplate*>(WorktimeSchemeTemplates->GetScheme(i));
        if (!templ || !IsObjectPermitted(templ)) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(templ->GetName()), lbWorktimeTemplates);
        // Sorting makes row numbers differ from collection indexes, so the address identifies the
        // template, even among equal names. The dialog does not own it: the template must outlive
        // the dialog.
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(templ)));
    }
    if (lbWorktimeTemplates->count() > 0) lbWorktimeTemplates->setCurrentRow(0);
    resize(300, 320);
}

TWTSchemeTemplate* TfrmSelectWorktimeTemplate::GetSelected() const {
    QListWidgetItem* item = lbWorktimeTemplates->currentItem();
    // A current row can exist without being selected, so both are checked before the address is
    // turned back into a pointer.
    if (!item || !item->isSelected()) return nullptr;
    return reinterpret_cast<TWTSchemeTemplate*>(item->data(Qt::UserRole).value<quintptr>());
}

// A null or unlisted template changes nothing, so the first row chosen by the constructor stays
// current.
void TfrmSelectWorktimeTemplate::Select(const TWTSchemeTemplate* templ) {
    for (int i = 0; templ && i < lbWorktimeTemplates->count(); ++i)
        if (reinterpret_cast<const TWTSchemeTemplate*>(
                lbWorktimeTemplates->item(i)->data(Qt::UserRole).value<quintptr>()) == templ) {
            lbWorktimeTemplates->setCurrentRow(i);
            return;
        }
}

bool TfrmSelectWorktimeTemplate::Execute(TWTSchemeTemplate*& templ, QWidget* parent) {
    TfrmSelectWorktimeTemplate dialog(parent);
    dialog.Select(templ);
    // Cancel returns before the assignment, so the caller's template stays as it was.
    if (dialog.exec() != QDialog::Accepted) return false;
    templ = dialog.GetSelected();
    return true;
}

} // namespace kord
