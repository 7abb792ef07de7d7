/*
 * Edits a TAccess by moving its values into controls and back. ReadObject fills the controls,
 * UpdateControls adapts them to the chosen schedule and the pass count check box, and WriteObject
 * validates the choices before it sets the access's own fields. The access point box may still
 * have a refill pending when a point is to be selected; the point is then parked in FPendingPoint
 * and selected from showEvent. SetObject decides from the owning set whether the pass controls are
 * shown.
 */
#include "desk/editors/frmEditAccess.h"

#include "core/access/AccessPointGroup.h"
#include "core/model/ModelMirrorSet.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/time/Schedule.h"
#include "desk/common/DisplayStrings.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/EditorControls.h"
#include "rtl/Exception.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

namespace kord {

const char* const SPleaseSelectSchedule = "Please select schedule";
const char* const SWeekSchedule = "Week schedule";

TfrmEditAccess::TfrmEditAccess(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditAccess");
    setWindowTitle(tr("Access"));
    lblName->setVisible(false);
    edName->setVisible(false);
    QGridLayout* grid = GetGeneralLayout();

    lblAccessPoint = new QLabel(tr("Access point"), tsGeneral);
    lblAccessPoint->setObjectName("lblAccessPoint");
    edAccessPoint = new QLineEdit(tsGeneral);
    edAccessPoint->setObjectName("edAccessPoint");
    grid->addWidget(lblAccessPoint, 3, 0);
    grid->addWidget(edAccessPoint, 3, 1);

    lblSchedule = new QLabel(tr("Schedule"), tsGeneral);
    lblSchedule->setObjectName("lblSchedule");
    cbSchedule = new QComboBox(tsGeneral);
    cbSchedule->setObjectName("cbSchedule");
    lblSchedule->setBuddy(cbSchedule);
    grid->addWidget(lblSchedule, 4, 0);
    grid->addWidget(cbSchedule, 4, 1);

    lblStartDate = new QLabel(tr("Start date"), tsGeneral);
    lblStartDate->setObjectName("lblStartDate");
    dtpStartDate = NewDatePicker(tsGeneral, "dtpStartDate");
    edWeekly = new QLineEdit(tr(SWeekSchedule), tsGeneral);
    edWeekly->setObjectName("edWeekly");
    edWeekly->setReadOnly(true);
    edWeekly->setEnabled(false);
    auto* dates = new QHBoxLayout();
    dates->addWidget(dtpStartDate, 1);
    dates->addWidget(edWeekly, 1);
    grid->addWidget(lblStartDate, 5, 0);
    grid->addLayout(dates, 5, 1);

    cbControlPassCount = new QCheckBox(tr("Control pass count"), tsGeneral);
    cbControlPassCount->setObjectName("cbControlPassCount");
    sePassCount = new QSpinBox(tsGeneral);
    sePassCount->setObjectName("sePassCount");
    // The spin box clamps to this range, so a pass count of 0 in the access shows as 1, and the
    // next write stores that 1.
    sePassCount->setRange(1, 254);
    sePassCount->setValue(1);
    auto* passes = new QHBoxLayout();
    passes->addWidget(cbControlPassCount);
    passes->addWidget(sePassCount);
    passes->addStretch(1);
    grid->addLayout(passes, 6, 0, 1, 2);

    // The access points' box takes the place of the design edit.
    cbAccessPoint = new TAccessPointsBox(tsGeneral);
    cbAccessPoint->setObjectName("cbAccessPoint");
    cbAccessPoint->SetImages(MainSmallImages());
    cbAccessPoint->AssignFromControl(edAccessPoint);
    edAccessPoint->hide();
    lblAccessPoint->setBuddy(cbAccessPoint);
    setTabOrder(cbAccessPoint, cbSchedule);
    // Called before the connections below are made, so index changes during this call do not reach
    // ControlChanged.
    cbAccessPoint->Refill();

    QObject::connect(cbAccessPoint, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbAccessPoint); });
    QObject::connect(cbSchedule, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbSchedule); });
    QObject::connect(dtpStartDate, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtpStartDate); });
    QObject::connect(cbControlPassCount, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbControlPassCount); });
    QObject::connect(sePassCount, &QSpinBox::valueChanged, this, [this] { ControlChanged(sePassCount); });
    resize(420, 280);
}

// A null or an object that is not a TModelObject gives null. The mirror is tested first because
// SetObject needs the set behind it: the owner of that set tells whether the access belongs to a
// visitors' group.
TModelSet* TfrmEditAccess::OwningSet(const TOBPersistent* access) {
    const auto* object = dynamic_cast<const TModelObject*>(access);
    TOBSet* owner = object ? object->GetOwner() : nullptr;
    if (auto* mirror = dynamic_cast<TModelMirrorSet*>(owner)) return mirror->GetBaseSet();
    return dynamic_cast<TModelSet*>(owner);
}

void TfrmEditAccess::SetObject(TOBPersistent* object) {
    TfrmEditModelObject::SetObject(object);
    const TModelSet* set = OwningSet(object);
    // With no owning set the pass controls are hidden as well. Hiding them does not keep
    // WriteObject from writing both values back, so ReadObject's values pass through unchanged.
    const bool visitors = set && dynamic_cast<const TVisitorAccessGroup*>(set->GetOwner());
    cbControlPassCount->setVisible(visitors);
    sePassCount->setVisible(visitors);
}

// Null when the selected row yields no schedule; UpdateControls and WriteObject both take that as
// no choice made.
TSchedule* TfrmEditAccess::SelectedSchedule() const {
    return dynamic_cast<TSchedule*>(SelectedListObject(cbSchedule));
}

// A null point clears the selection. While a refill is pending the list may not hold the point
// yet, so the request is only remembered, and a later request replaces an earlier one.
void TfrmEditAccess::SelectAccessPoint(TAccessPoint* point) {
    if (cbAccessPoint->GetRefillPending()) {
        FPendingPoint = point;
        // The flag is needed beside the pointer because a null FPendingPoint is a valid request,
        // namely for no selection.
        FPointPending = true;
        return;
    }
    // Selecting by code is not an edit by the operator, so the box's signal must not reach
    // ControlChanged.
    const QSignalBlocker blocker(cbAccessPoint);
    cbAccessPoint->setCurrentIndex(point ? cbAccessPoint->IndexOfObject(point) : -1);
}

void TfrmEditAccess::showEvent(QShowEvent* event) {
    // The boxes fill their lists as they show, before the form hears of it.
    TfrmEditModelObject::showEvent(event);
    // If the refill is still pending even now, the request is kept for the next show.
    if (FPointPending && !cbAccessPoint->GetRefillPending()) {
        FPointPending = false;
        SelectAccessPoint(FPendingPoint);
    }
    cbAccessPoint->setFocus();
}

void TfrmEditAccess::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* access = dynamic_cast<TAccess*>(GetObject());
    if (!access) return;
    setWindowTitle(tr("Access"));
    FillScheduleList(cbSchedule, access->GetSchedule(), false);
    SelectAccessPoint(access->GetAccessPoint());
    dtpStartDate->setDate(ModelDateToQDate(access->GetStartDate()));
    cbControlPassCount->setChecked(access->GetControlPassCount());
    sePassCount->setValue(access->GetPassCount());
}

// Chooses what the date row offers. A week schedule swaps the picker for the read-only text,
// another schedule shows the picker enabled, and with no schedule selected the picker is visible
// but disabled.
void TfrmEditAccess::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    const TSchedule* schedule = SelectedSchedule();
    const bool weekly = schedule && schedule->GetIsWeek();
    dtpStartDate->setVisible(!weekly);
    dtpStartDate->setEnabled(schedule != nullptr);
    edWeekly->setVisible(weekly);
    sePassCount->setEnabled(cbControlPassCount->isChecked());
}

// The checks throw before the first setter at the end, so a refused access keeps its point,
// schedule, date and pass settings. The box concerned gets the focus before the throw, which
// leaves the operator where the correction is due.
void TfrmEditAccess::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* access = dynamic_cast<TAccess*>(GetObject());
    if (!access) return;
    auto* point = dynamic_cast<TAccessPoint*>(cbAccessPoint->GetSelectedObject());
    if (!point) {
        cbAccessPoint->setFocus();
        throw Exception(DisplayText(SPleaseSelectAccessPoint).toStdString());
    }
    // The other accesses of the set the operator is editing: a point may have one access, directly
    // or through its group's.
    if (auto* set = dynamic_cast<TOBSet*>(access->GetOwner()))
        for (int32_t i = 0; i < set->GetCount(); ++i) {
            auto* other = dynamic_cast<TAccess*>(set->GetItems(i));
            // The access itself is skipped, or saving it unchanged would report its own point as a
            // duplicate. Entries without a point cover nothing.
            if (!other || other == access || !other->GetAccessPoint()) continue;
            const QString pointName = QString::fromStdString(point->GetName());
            if (other->GetAccessPoint() == point) {
                cbAccessPoint->setFocus();
                throw Exception(DisplayText(SAccessAlreadyExistsFmt).arg(pointName).toStdString());
            }
            // An access to a group also covers the points linked to it: if another access names a
            // group that links doors 1 and 2, choosing door 1 is refused here although no access
            // names it directly.
            auto* group = dynamic_cast<TAccessPointGroup*>(other->GetAccessPoint());
            if (group && group->GetLinkedAccessPoints()->IsContain(point)) {
                cbAccessPoint->setFocus();
                throw Exception(DisplayText(SAccessAlreadyDefinedForGroupFmt)
                                    .arg(pointName, QString::fromStdString(group->GetName()))
                                    .toStdString());
            }
        }
    TSchedule* schedule = SelectedSchedule();
    if (!schedule) {
        cbSchedule->setFocus();
        throw Exception(tr(SPleaseSelectSchedule).toStdString());
    }
    access->SetAccessPoint(point);
    access->SetSchedule(schedule);
    access->SetStartDate(QDateToModelDate(dtpStartDate->date()));
    access->SetControlPassCount(cbControlPassCount->isChecked());
    access->SetPassCount(sePassCount->value());
}

} // namespace kord
