/*
 * Edits an access exception as a pair of choices, a schedule and a day list. ReadObject fills both
 * boxes and passes the exception's current objects for selection, the connections report each
 * later change to the base form, and WriteObject stores the pair once both choices are made.
 */
#include "desk/editors/frmEditAccessException.h"

#include "core/time/AccessException.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frmEditAccess.h"
#include "rtl/Exception.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace kord {

const char* const SPleaseSelectDayList = "Please select day list";

void FillDayListList(QComboBox* list, const TModelObject* current) {
    // Clearing and refilling the list moves its current index, which would otherwise be announced
    // as if the operator had chosen something.
    const QSignalBlocker blocker(list);
    list->clear();
    // A null DayLists leaves the list empty. Null entries are skipped, so a row number need not
    // match the collection index; rows are therefore identified by the object data they carry.
    for (int32_t i = 0; DayLists && i < DayLists->GetCount(); ++i)
        if (TDayList* dayList = DayLists->GetDayLists(i))
            list->addItem(QString::fromStdString(dayList->GetName()), ListData(dayList));
    SelectListObject(list, current);
}

TfrmEditAccessException::TfrmEditAccessException(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditAccessException");
    setWindowTitle(tr("Access exception"));
    lblName->setVisible(false);
    edName->setVisible(false);
    lblSchedule = new QLabel(tr("One-day schedule"), tsGeneral);
    lblSchedule->setObjectName("lblSchedule");
    cbSchedule = new QComboBox(tsGeneral);
    cbSchedule->setObjectName("cbSchedule");
    lblSchedule->setBuddy(cbSchedule);
    lblDayList = new QLabel(tr("Day list"), tsGeneral);
    lblDayList->setObjectName("lblDayList");
    cbDayList = new QComboBox(tsGeneral);
    cbDayList->setObjectName("cbDayList");
    lblDayList->setBuddy(cbDayList);
    GetGeneralLayout()->addWidget(lblSchedule, 3, 0);
    GetGeneralLayout()->addWidget(cbSchedule, 3, 1);
    GetGeneralLayout()->addWidget(lblDayList, 4, 0);
    GetGeneralLayout()->addWidget(cbDayList, 4, 1);
    QObject::connect(cbSchedule, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbSchedule); });
    QObject::connect(cbDayList, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbDayList); });
    resize(380, 220);
}

void TfrmEditAccessException::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* exception = dynamic_cast<TAccessException*>(GetObject());
    if (!exception) return;
    setWindowTitle(tr("Access exception"));
    FillScheduleList(cbSchedule, exception->GetSchedule(), true);
    FillDayListList(cbDayList, exception->GetDayList());
    // The blocker inside FillDayListList is gone by now, so if this call changes the index,
    // ControlChanged hears of it.
    EnsureComboSelection(cbDayList);
}

// Both choices are checked before either is stored, so a missing day list cannot leave the
// exception with a new schedule and its old days.
void TfrmEditAccessException::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* exception = dynamic_cast<TAccessException*>(GetObject());
    if (!exception) return;
    auto* schedule = dynamic_cast<TSchedule*>(SelectedListObject(cbSchedule));
    if (!schedule) {
        cbSchedule->setFocus();
        throw Exception(tr(SPleaseSelectSchedule).toStdString());
    }
    auto* dayList = dynamic_cast<TDayList*>(SelectedListObject(cbDayList));
    if (!dayList) {
        cbDayList->setFocus();
        throw Exception(tr(SPleaseSelectDayList).toStdString());
    }
    exception->SetSchedule(schedule);
    exception->SetDayList(dayList);
}

void TfrmEditAccessException::showEvent(QShowEvent* event) {
    TfrmEditModelObject::showEvent(event);
    // Set after the base handler, so the schedule box has the last word on the focus.
    cbSchedule->setFocus();
}

} // namespace kord
