/*
 * Two list editors, one inside the other: the outer one lists accesses, the inner one the
 * exceptions of the selected access. Selecting another row first offers to apply pending exception
 * changes, then BindExceptions hands the new row's exceptions to the inner frame. Unless the outer
 * list edits directly, these belong to a copy checked out of its working mirror, so the inner
 * frame has to let go of them before that mirror is refilled or destroyed. Writing the outer list
 * applies the inner one through WriteObject.
 */
#include "desk/editors/frameEditAccessSet.h"

#include "core/access/AccessPoint.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/model/ModelMirrorSet.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/editors/EditorDispatcher.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SExceptionsForSelectedAccessPoint = "Exceptions for selected access point:";
const char* const SDoNotControl = "Do not control";
const char* const SApplyChangesQuestion = "Do you want to apply changes was being made?";
const char* const SAccessGroupItemSelectionError = "Access group item selection error";
const char* const SWeekly = "Weekly";

namespace {

// A mirror that owns what is added to it through its base set.
TModelMirrorSet* OwnerIsBaseMirror() {
    TModelMirrorSet* mirror = TModelMirrorSet::Create();
    mirror->SetOwnerIsBase(true);
    return mirror;
}

// A new element of the class in the working set, kept only when its editor applied it.
template <class T>
T* CreateEdited(TOBSet* workingSet) {
    auto* set = dynamic_cast<TModelSet*>(workingSet);
    if (!set) return nullptr;
    // The element joins the working set before its editor opens, so a cancelled edit has to take
    // it out again.
    T* element = TModelObject::Create<T>(set, std::string());
    if (OpenObjectEditor(element, true)) return element;
    // An element already in destruction must not be destroyed a second time.
    if (element->GetState() != osDestruction) element->Destroy();
    return nullptr;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TframeEditAccessExceptionSet::TframeEditAccessExceptionSet(QWidget* parent) : TframeEditObjectSet(parent) {
    setObjectName("frameEditAccessExceptionSet1");
    lvObjects->setHeaderLabels({tr("Schedule"), tr("Day list")});
    lvObjects->header()->resizeSection(0, 150);
    lvObjects->header()->resizeSection(1, 150);
}

TOBPersistent* TframeEditAccessExceptionSet::CreateWorkingCopy() {
    return OwnerIsBaseMirror();
}

void TframeEditAccessExceptionSet::FillListItem(QTreeWidgetItem* item, TOBPersistent* element) {
    auto* exception = dynamic_cast<TAccessException*>(element);
    if (!exception) return;
    item->setText(0, Text(GetObjectText(exception->GetSchedule())));
    item->setText(1, Text(GetObjectText(exception->GetDayList())));
}

TOBPersistent* TframeEditAccessExceptionSet::CreateItem() {
    return CreateEdited<TAccessException>(GetWorkingSet());
}

TframeEditAccessSet::TframeEditAccessSet(QWidget* parent) : TframeEditObjectSet(parent) {
    setObjectName("frameEditAccessSet1");
    // The exceptions below belong to one access, so a selection of several rows would have no
    // single set to show.
    lvObjects->setSelectionMode(QAbstractItemView::SingleSelection);
    lvObjects->setHeaderLabels({tr("Access point"), tr("Schedule"), tr("Start date")});
    QHeaderView* header = lvObjects->header();
    // Otherwise the last column would take up spare width as well and compete with the access
    // point.
    header->setStretchLastSection(false);
    // The access point takes whatever width the other columns leave.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->resizeSection(1, 100);
    header->resizeSection(2, 80);

    // The cast is unchecked: the base constructor must have installed a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    lblExceptions = new QLabel(tr(SExceptionsForSelectedAccessPoint), this);
    lblExceptions->setObjectName("lblExceptions");
    frameEditAccessExceptionSet1 = new TframeEditAccessExceptionSet(this);
    frameEditAccessExceptionSet1->SetDirectEdit(false);
    frameEditAccessExceptionSet1->SetObject(nullptr);
    layout->addWidget(lblExceptions);
    layout->addWidget(frameEditAccessExceptionSet1, 1);
    // Gives the first layout item two shares of the spare height to the exception list's one.
    layout->setStretch(0, 2);
    QObject::connect(lvObjects, &QTreeWidget::currentItemChanged, this, [this] { lvObjectsSelectItem(); });
}

TframeEditAccessSet::~TframeEditAccessSet() {
    // The inner frame is a child widget and outlives this destructor's body, so it is detached
    // while the access copies it may refer to still exist.
    frameEditAccessExceptionSet1->SetObject(nullptr);
}

TOBPersistent* TframeEditAccessSet::CreateWorkingCopy() {
    return OwnerIsBaseMirror();
}

void TframeEditAccessSet::CopyObject(TOBPersistent* source, TOBPersistent* destination) {
    // Refilling the working copy may replace the access whose exceptions are bound, so the inner
    // frame is detached before the base copies.
    if (destination == GetWorkingCopy() && frameEditAccessExceptionSet1)
        frameEditAccessExceptionSet1->SetObject(nullptr);
    TframeEditObjectSet::CopyObject(source, destination);
}

void TframeEditAccessSet::SetObject(TOBPersistent* object) {
    TframeEditObjectSet::SetObject(object);
    auto* set = dynamic_cast<TModelSet*>(object);
    // The fourth column depends on the owner of the set: it appears for a visitor access group and
    // is removed for any other object, null included.
    const bool visitors = set && dynamic_cast<TVisitorAccessGroup*>(set->GetOwner());
    if (visitors && lvObjects->columnCount() < 4) {
        lvObjects->setColumnCount(4);
        lvObjects->headerItem()->setText(3, tr("Pass count"));
        lvObjects->header()->resizeSection(3, 100);
        // Rows filled earlier lack the pass count, because FillListItem writes it only when the
        // fourth column exists.
        Reload();
    } else if (!visitors && lvObjects->columnCount() > 3) {
        lvObjects->setColumnCount(3);
    }
    if (!object) BindExceptions(nullptr);
}

TAccess* TframeEditAccessSet::CurrentAccess() const {
    return dynamic_cast<TAccess*>(ItemElement(lvObjects->currentItem()));
}

void TframeEditAccessSet::FillListItem(QTreeWidgetItem* item, TOBPersistent* element) {
    auto* access = dynamic_cast<TAccess*>(element);
    if (!access) return;
    item->setText(0, Text(GetObjectText(access->GetAccessPoint())));
    item->setText(1, Text(GetObjectText(access->GetSchedule())));
    const TSchedule* schedule = access->GetSchedule();
    // A weekly schedule shows a word in place of the start date; an access without a schedule
    // still shows its date.
    item->setText(2, schedule && schedule->GetIsWeek()
                         ? tr(SWeekly)
                         : Text(FormatDateTime(ModelString(sDateFormat), access->GetStartDate())));
    if (lvObjects->columnCount() > 3)
        item->setText(3, access->GetControlPassCount() ? QString::number(access->GetPassCount())
                                                       : tr(SDoNotControl));
}

TOBPersistent* TframeEditAccessSet::CreateItem() {
    return CreateEdited<TAccess>(GetWorkingSet());
}

void TframeEditAccessSet::WriteObject() {
    // The selected access's exceptions go into its private copy, which the list writes back.
    frameEditAccessExceptionSet1->Apply();
}

void TframeEditAccessSet::BindExceptions(QTreeWidgetItem* item) {
    auto* access = dynamic_cast<TAccess*>(ItemElement(item));
    // With direct editing the access itself is bound. Otherwise its checked-out copy is taken, so
    // exception edits do not reach the original before the list is written back.
    if (access && !GetDirectEdit())
        if (auto* mirror = dynamic_cast<TModelMirrorSet*>(GetWorkingCopy()))
            if (auto* copy = dynamic_cast<TAccess*>(mirror->CheckOut(access)); copy && copy != access) {
                access = copy;
                // The row now points to the copy, so that WriteObject's changes and later looks at
                // this row concern the same object.
                item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(copy)));
            }
    // A row without an access empties the inner list.
    frameEditAccessExceptionSet1->SetObject(access ? access->GetExceptions() : nullptr);
}

void TframeEditAccessSet::lvObjectsSelectItem() {
    QTreeWidgetItem* item = lvObjects->currentItem();
    TframeEditAccessExceptionSet* exceptions = frameEditAccessExceptionSet1;
    const auto* access = dynamic_cast<const TAccess*>(ItemElement(item));
    // Compares the bound set rather than the row, so a signal for the access already shown neither
    // asks nor rebinds.
    const bool another = !access || exceptions->GetObject() != access->GetExceptions();
    // The question comes up only for a bound set with pending changes, and not while the list is
    // loading.
    if (another && exceptions->GetObject() && exceptions->GetModified() && !GetLoading() &&
        QMessageBox::question(this, GetProductName(), tr(SApplyChangesQuestion),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        try {
            TWindowNotifierLock notifications;
            TOBTransactionScope transaction(DatabaseClient().GetStorage());
            exceptions->Apply();
            transaction.Commit();
            // Success is reported after the commit, so a failing commit reaches the handler with
            // the changes not yet marked as applied.
            exceptions->FinishApply(true, true);
        } catch (const std::exception& e) {
            TraceException(SAccessGroupItemSelectionError);
            // By now the transaction and the notifier lock have gone out of scope, so the error
            // box opens with neither held.
            exceptions->FinishApply(false, true);
            ShowErrorBox(e.what());
        }
    }
    // Rebinding follows whatever the answer was, and also a failed apply, so the inner list
    // matches the selected row.
    if (another) BindExceptions(item);
}

void TframeEditAccessSet::HideButtons() {
    // The casts give both frames the common base type that the braced list needs.
    for (TframeEditObjectSet* list : {static_cast<TframeEditObjectSet*>(this),
                                      static_cast<TframeEditObjectSet*>(frameEditAccessExceptionSet1)}) {
        list->btnAdd->setVisible(false);
        list->btnEdit->setVisible(false);
        list->btnDelete->setVisible(false);
    }
}

} // namespace kord
