/*
 * Hosts a year-day frame inside the base editor and points it at the holiday set of the list being
 * edited. SetObject hands the list to the base and its days to the frame, and the window centres
 * itself when shown.
 */
#include "desk/editors/frmEditHolidaysList.h"

#include "core/time/HolidaysList.h"
#include "desk/editors/frameEditYearDaySet.h"

#include <QtGui/QScreen>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

namespace kord {

TfrmEditHolidaysList::TfrmEditHolidaysList(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditHolidaysList");
    setWindowTitle(tr("Edit Holidays"));
    frameEditYearDaySet1 = new TframeEditYearDaySet(tsGeneral);
    frameEditYearDaySet1->setObjectName("frameEditYearDaySet1");
    // The days are written by the list's apply (the framework's frames), not one by one.
    frameEditYearDaySet1->SetDirectEdit(false);
    GetGeneralLayout()->addWidget(frameEditYearDaySet1, 3, 0, 1, 2);
    GetGeneralLayout()->setRowStretch(3, 1);
    resize(460, 420);
}

void TfrmEditHolidaysList::SetObject(TOBPersistent* object) {
    // Setting the same object again leaves the frame as it is, days included.
    if (object == GetObject()) return;
    TfrmEditModelObject::SetObject(object);
    auto* list = dynamic_cast<THolidaysList*>(object);
    // For an object that is not a holiday list, or for none, the frame gets a null day set.
    frameEditYearDaySet1->SetObject(list ? list->GetHolidays() : nullptr);
}

void TfrmEditHolidaysList::showEvent(QShowEvent* event) {
    TfrmEditModelObject::showEvent(event);
    // Centred on the screen.
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

} // namespace kord
