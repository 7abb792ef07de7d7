/*
 * Edits a day of the year with a month list and a day box whose upper bound follows the chosen
 * month. Reading, a month change and a full refresh all go through LimitDayToMonth.
 */
#include "desk/editors/frmEditYearDay.h"

#include "core/time/YearDay.h"

#include <QtCore/QLocale>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

namespace kord {

TfrmEditYearDay::TfrmEditYearDay(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditYearDay");
    setWindowTitle(tr("Edit day of year"));
    lblDay = new QLabel(tr("Day"), tsGeneral);
    lblDay->setObjectName("lblDay");
    seDay = new QSpinBox(tsGeneral);
    seDay->setObjectName("seDay");
    seDay->setRange(1, 31);
    lblDay->setBuddy(seDay);
    lblMonth = new QLabel(tr("Month"), tsGeneral);
    lblMonth->setObjectName("lblMonth");
    cbMonth = new QComboBox(tsGeneral);
    cbMonth->setObjectName("cbMonth");
    const QLocale locale;
    // Months are added in calendar order, so the index is the month less one: index 0 is month 1,
    // index 11 is month 12. Reading and writing both rely on this.
    for (int month = 1; month <= 12; ++month)
        cbMonth->addItem(locale.standaloneMonthName(month, QLocale::LongFormat));
    lblMonth->setBuddy(cbMonth);
    GetGeneralLayout()->addWidget(lblDay, 3, 0);
    GetGeneralLayout()->addWidget(seDay, 3, 1, Qt::AlignLeft);
    GetGeneralLayout()->addWidget(lblMonth, 4, 0);
    GetGeneralLayout()->addWidget(cbMonth, 4, 1, Qt::AlignLeft);
    QObject::connect(seDay, &QSpinBox::valueChanged, this, [this] { ControlChanged(seDay); });
    QObject::connect(cbMonth, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(cbMonth); });
}

void TfrmEditYearDay::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* day = dynamic_cast<TYearDay*>(GetObject());
    if (!day) return;
    cbMonth->setCurrentIndex(day->GetMonth() - 1);
    // The bound of the day's own month first, so that its day is not cut to the last month's.
    LimitDayToMonth();
    // A spin box cuts a value to its maximum, so 31 is kept only when the bound has already been
    // raised to 31.
    seDay->setValue(day->GetDay());
}

void TfrmEditYearDay::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* day = dynamic_cast<TYearDay*>(GetObject());
    if (!day) return;
    day->SetMonth(cbMonth->currentIndex() + 1);
    day->SetDay(seDay->value());
}

void TfrmEditYearDay::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    // No changed control means a refresh of everything. A change of the day itself needs no new
    // bound.
    if (!changed || changed == cbMonth) LimitDayToMonth();
}

void TfrmEditYearDay::LimitDayToMonth() {
    // With no month chosen the index is -1 and month 0 is asked for; a result of zero or less
    // leaves the bound as it was. With 31 entered and a month of 30 days chosen, the day becomes
    // 30.
    const int32_t last = TYearDay::GetMaximalDay(cbMonth->currentIndex() + 1);
    // A larger day comes down to the month's last one (the spin box lowers it as a change).
    if (last > 0) seDay->setMaximum(last);
}

} // namespace kord
