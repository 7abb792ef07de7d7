/*
 * Lists the owners of access groups that have errors and lets the operator open an editor for
 * each. Check walks the groups under a read lock, CollectErrors produces the texts, and AddRow
 * stores the owner's id and the texts in the row. Rows hold no model pointers, so btEditClick
 * finds the owner again by id, opens the editor and rechecks that one row, removing it once no
 * errors remain. Execute runs Check first and opens the dialog only if there is a row to show.
 */
#include "desk/main/frmCheckAccess.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBStorage.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/CardHolder.h"
#include "core/settings/Settings.h"
#include "core/time/Schedule.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/EditorDispatcher.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kord {

const char* const SCheckAccess = "Check Access";
const char* const SErrorsWasNotFound = "Errors was not found";
const char* const SIncompatibleWithSimpleAccessEditor =
    "Different schedules or start date is incompatible with simple access editor";

namespace {

// Both roles are kept on column 0 of the lvObjects rows: the owner's object id as a number, and
// the error texts as a string list.
constexpr int CheckOwnerRole = Qt::UserRole + 1;
constexpr int CheckErrorsRole = Qt::UserRole + 2;

TOBPersistent* FindCheckedObject(TObjectId id) {
    // The storage is asked only while the client is connected. Null is an ordinary answer here,
    // and callers have to expect it.
    if (id.Value == 0 || !DatabaseClient().GetConnected()) return nullptr;
    return DatabaseClient().GetStorage().FindObject(id);
}

// A weekly schedule or a cycle of one day looks the same from any start day.
bool StartDateMatters(const TSchedule& schedule) {
    return !schedule.GetIsWeek() && schedule.GetPeriod() != 1;
}

// The group whose errors the owner's row shows: a visitor access group is its own owner, a cardholder
// shows its own group (none when it shares another's).
TAccessGroup* GroupOfOwner(TOBPersistent* owner) {
    // A null owner is allowed: dynamic_cast of null gives null, so both tests fail and the result
    // is null. btEditClick relies on this for an owner that can no longer be found.
    if (auto* group = dynamic_cast<TVisitorAccessGroup*>(owner)) return group;
    if (auto* holder = dynamic_cast<TCardHolder*>(owner); holder && holder->GetOwnAccess())
        return holder->GetAccess();
    return nullptr;
}

// The holder shown for a shared group: the access owner of the first cardholder that uses it.
TCardHolder* OwnerOf(const TAccessGroup* group) {
    if (!Personnel) return nullptr;
    // Stops at the first cardholder using the group, then answers that holder's access owner, who
    // may be somebody else. A group that no cardholder uses gives null, and Check then leaves it
    // out of the list.
    for (int32_t i = 0; i < Personnel->GetCount(); ++i)
        if (TCardHolder* holder = Personnel->GetCardHolder(i); holder && holder->GetAccess() == group)
            return holder->GetAccessOwner();
    return nullptr;
}

} // namespace

std::vector<std::string> TfrmCheckAccess::CollectErrors(const TAccessGroup& group) {
    std::vector<std::string> errors;
    group.GetErrors(errors);
    // The comparison below matters only to the simple access editor, so the group's own errors are
    // the whole answer when that setting is off or there are no accesses.
    if (!Settings || !Settings->GetUseSimpleAccessEditor() || !group.GetAccesses()) return errors;
    const TAccessSet& accesses = *group.GetAccesses();
    TSchedule* reference = nullptr;
    double referenceStart = 0;
    for (int32_t i = 0; i < accesses.GetCount(); ++i) {
        const TAccess* access = accesses.GetAccess(i);
        TSchedule* schedule = access ? access->GetSchedule() : nullptr;
        if (!schedule) continue;
        // The first access with a schedule becomes the reference for the rest; accesses without a
        // schedule take no part. A group with a single scheduled access can therefore never
        // conflict.
        if (!reference) {
            reference = schedule;
            // Only whole parts of start dates are compared, so 100.25 and 100.75 count as the same
            // start.
            referenceStart = std::floor(access->GetStartDate());
            continue;
        }
        // Schedules are compared by identity, so two separate schedules conflict even with equal
        // contents. With the same schedule, starts of 100.5 and 101.5 floor to 100 and 101: that
        // is a conflict for a cycle of 3 days, but not for a weekly schedule, where
        // StartDateMatters is false.
        if (schedule != reference ||
            (StartDateMatters(*reference) && std::floor(access->GetStartDate()) != referenceStart)) {
            errors.emplace_back(SIncompatibleWithSimpleAccessEditor);
            // One conflict is enough; stopping here keeps the message from appearing more than
            // once per group.
            break;
        }
    }
    return errors;
}

void TfrmCheckAccess::Execute(QWidget* parent) {
    TfrmCheckAccess form(parent);
    form.Check();
    if (form.GetRowCount() == 0) {
        // The message box belongs to the caller's window, because the form itself has not been
        // shown at this point.
        QMessageBox::information(parent, GetProductName(), SErrorsWasNotFound, QMessageBox::Ok);
        return;
    }
    form.exec();
}

TfrmCheckAccess::TfrmCheckAccess(QWidget* parent) : QDialog(parent) {
    setObjectName("frmCheckAccess");
    setWindowTitle(SCheckAccess);
    EditorOpener = [](TOBPersistent* owner) { OpenObjectEditor(owner, false); };
    const auto list = [this](const char* name, const char* caption) {
        auto* view = new QTreeWidget(this);
        view->setObjectName(name);
        view->setHeaderLabels({caption});
        view->setRootIsDecorated(false);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setIconSize(QSize(16, 16));
        return view;
    };
    lvObjects = list("lvObjects", "Object with invalid access");
    lvErrors = list("lvErrors", "Errors");
    lvErrors->setWordWrap(true);
    btEdit = new QPushButton("Edit", this);
    btEdit->setObjectName("btEdit");
    btEdit->setEnabled(false);
    btClose = new QPushButton("Close", this);
    btClose->setObjectName("btClose");
    QObject::connect(btEdit, &QPushButton::clicked, this, [this] { btEditClick(); });
    QObject::connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(lvObjects, &QTreeWidget::itemSelectionChanged, this, [this] { ShowSelected(); });
    // A double click in either list edits the owner selected in lvObjects; the error rows carry
    // nothing to edit by themselves.
    for (QTreeWidget* view : {lvObjects, lvErrors})
        QObject::connect(view, &QTreeWidget::itemDoubleClicked, this, [this] {
            if (!lvObjects->selectedItems().isEmpty()) btEditClick();
        });
    // The rows are gone once the dialog has finished, so row counts and texts have to be read
    // before it closes.
    QObject::connect(this, &QDialog::finished, this, [this] { lvObjects->clear(); });

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(lvObjects);
    split->addWidget(lvErrors);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btEdit);
    buttons->addWidget(btClose);
    layout->addLayout(buttons);
    resize(520, 420);
}

void TfrmCheckAccess::Check() {
    // Clearing first lets Check be run again without doubling rows, and leaves the list empty when
    // there is no Accesses.
    lvObjects->clear();
    if (!Accesses) return;
    // Held for the whole walk, since the groups, their errors and the owners' names read in AddRow
    // all come from the model.
    TModelReadLock model;
    for (int32_t i = 0; i < Accesses->GetCount(); ++i) {
        TAccessGroup* group = Accesses->GetAccessGroup(i);
        if (!group) continue;
        const bool visitors = dynamic_cast<TVisitorAccessGroup*>(group) != nullptr;
        // A visitor group is its own owner, so the permission test is made on the group before its
        // errors are collected.
        if (visitors && !IsObjectPermitted(group)) continue;
        const std::vector<std::string> errors = CollectErrors(*group);
        if (errors.empty()) continue;
        TModelObject* owner = visitors ? static_cast<TModelObject*>(group) : OwnerOf(group);
        if (owner) AddRow(owner, errors);
    }
    // Nothing is selected after a refill, so this disables Edit and empties the error list.
    ShowSelected();
}

// Constructing the item with lvObjects as parent appends it and gives the tree ownership. That has
// to come before SetRowErrors, which finds the row by its index.
void TfrmCheckAccess::AddRow(TModelObject* owner, const std::vector<std::string>& errors) {
    auto* item = new QTreeWidgetItem(lvObjects, {QString::fromStdString(owner->GetName())});
    item->setIcon(0, ImageIcon(GetObjectImageIndex(owner)));
    item->setData(0, CheckOwnerRole, QVariant::fromValue<qlonglong>(owner->GetObjectId().Value));
    SetRowErrors(lvObjects->indexOfTopLevelItem(item), errors);
}

// The row must exist, here as in GetOwnerName and GetErrors: the index runs from 0 to
// GetRowCount() - 1 and is not checked. SelectRow, by contrast, takes any number.
void TfrmCheckAccess::SetRowErrors(int row, const std::vector<std::string>& errors) {
    QStringList texts;
    for (const auto& error : errors)
        texts.append(QString::fromStdString(error));
    lvObjects->topLevelItem(row)->setData(0, CheckErrorsRole, texts);
}

int TfrmCheckAccess::GetRowCount() const {
    return lvObjects->topLevelItemCount();
}

QString TfrmCheckAccess::GetOwnerName(int row) const {
    return lvObjects->topLevelItem(row)->text(0);
}

QStringList TfrmCheckAccess::GetErrors(int row) const {
    return lvObjects->topLevelItem(row)->data(0, CheckErrorsRole).toStringList();
}

void TfrmCheckAccess::SelectRow(int row) {
    if (row < 0 || row >= GetRowCount()) {
        lvObjects->clearSelection();
        return;
    }
    lvObjects->setCurrentItem(lvObjects->topLevelItem(row));
}

// Works from the texts stored in the row and not from the model, so it needs no read lock, but
// shows the state of the last check.
void TfrmCheckAccess::ShowSelected() {
    const QList<QTreeWidgetItem*> selected = lvObjects->selectedItems();
    btEdit->setEnabled(!selected.isEmpty());
    lvErrors->clear();
    if (selected.isEmpty()) return;
    for (const QString& text : selected.front()->data(0, CheckErrorsRole).toStringList())
        new QTreeWidgetItem(lvErrors, {text});
}

void TfrmCheckAccess::btEditClick() {
    const QList<QTreeWidgetItem*> selected = lvObjects->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* item = selected.front();
    const int row = lvObjects->indexOfTopLevelItem(item);
    // The row index and the id are taken before the editor opens, and the item pointer is not used
    // after this. The editor runs before the read lock below is taken.
    const TObjectId ownerId(item->data(0, CheckOwnerRole).toLongLong());
    if (TOBPersistent* owner = FindCheckedObject(ownerId)) EditorOpener(owner);

    std::vector<std::string> errors;
    {
        TModelReadLock model;
        // The owner may be gone, or share another's group now.
        TAccessGroup* group = GroupOfOwner(FindCheckedObject(ownerId));
        // Without a group the errors stay empty, so a vanished owner loses its row just as a
        // corrected one does.
        if (group) errors = CollectErrors(*group);
    }
    if (errors.empty()) {
        // takeTopLevelItem passes ownership of the item to the caller, hence the delete.
        delete lvObjects->takeTopLevelItem(row);
    } else {
        SetRowErrors(row, errors);
    }
    // Keeps the selection near the same place. If row 2 of 3 rows was removed, min(2, 1) selects
    // row 1, the new last one; if the only row was removed, min(0, -1) gives -1, which SelectRow
    // treats as no selection.
    SelectRow(std::min(row, GetRowCount() - 1));
    // Needed when the row stays: its selection does not change, so no signal would refresh the
    // error list with the new texts.
    ShowSelected();
}

} // namespace kord
