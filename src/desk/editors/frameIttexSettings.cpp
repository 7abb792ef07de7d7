/*
 * Edits the sender, time zone and delivery window of an SMS service and opens its account dialogs.
 * Stored times are fractions of a day, which LoadFrom turns into clock times and SaveTo turns
 * back. Time zones travel as numbers in the combo box's data, not as row indexes. The account
 * dialogs take nothing from this pane, so unsaved edits here are not passed to them.
 */
#include "desk/editors/frameIttexSettings.h"

#include "core/settings/NotificationSettings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/editors/frmSmsServiceBalance.h"
#include "desk/editors/frmSmsServiceProxySettings.h"
#include "desk/editors/frmSmsServiceRegistration.h"

#include <QtCore/QTime>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <exception>
#include <functional>

namespace kord {

namespace {

// The country's zones as the service numbers them, consecutively from Kaliningrad (Moscow time less one
// hour) to Kamchatka (Moscow time plus nine); Moscow is zone 4.
constexpr int FirstTimeZone = 3;
constexpr int LastTimeZone = 13;
// Both the entry labels and the default button are counted from this zone.
constexpr int DefaultTimeZone = 4;

// Drops the whole days, rounds to the second and gives the clock time: 0.75 becomes 64800 s, which
// is 18:00:00. The remainder handles rounding up to a full day: 0.999999 gives 86400 s, which
// wraps to 00:00:00 instead of an invalid time. Subtracting the floor keeps the fraction from
// going negative, so -0.25 also gives 18:00:00.
QTime TimeOfDay(double time) {
    const double fraction = time - std::floor(time);
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::lround(fraction * 86400.0)) * 1000 %
                                           86400000);
}

// The inverse of TimeOfDay for whole seconds: 18:00:00 is 64800000 ms, which gives 0.75. The
// result runs from 0 up to but not including 1, so no date part is written back.
double DayFraction(const QTime& time) {
    return time.msecsSinceStartOfDay() / 86400000.0;
}

QTimeEdit* NewDeliveryTimePicker(QWidget* parent, const char* name) {
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat("HH:mm:ss");
    return picker;
}

// Runs a dialog's routine; its failure goes to the operator in the error box.
void Reported(const std::function<void()>& show) {
    // The routines run from button clicks, and an exception must not pass through Qt's event loop.
    try {
        show();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

} // namespace

TframeIttexSettings::TframeIttexSettings(QWidget* parent) : QWidget(parent) {
    setObjectName("frameIttexSettings");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout();
    lblSmsSender = new QLabel(tr("SMS sender"), this);
    edSmsSender = new QLineEdit(this);
    edSmsSender->setObjectName("edSmsSender");
    form->addRow(lblSmsSender, edSmsSender);

    lblTimeZone = new QLabel(tr("Time Zone"), this);
    cbTimeZone = new QComboBox(this);
    cbTimeZone->setObjectName("cbTimeZone");
    // Zone 3 becomes MSK-1, zone 4 plain MSK and zone 13 MSK+9. The number goes in as item data
    // for LoadFrom and SaveTo.
    for (int zone = FirstTimeZone; zone <= LastTimeZone; ++zone)
        cbTimeZone->addItem(zone == DefaultTimeZone ? QString("MSK")
                                                    : QString::asprintf("MSK%+d", zone - DefaultTimeZone),
                            zone);
    btnSmsDefaultTimeZone = new QPushButton(tr("MSK"), this);
    btnSmsDefaultTimeZone->setObjectName("btnSmsDefaultTimeZone");
    auto* zoneRow = new QHBoxLayout();
    zoneRow->addWidget(cbTimeZone, 1);
    zoneRow->addWidget(btnSmsDefaultTimeZone);
    form->addRow(lblTimeZone, zoneRow);
    layout->addLayout(form);

    auto* delivery = new QGroupBox(tr("Delivery time"), this);
    delivery->setObjectName("gbDeliveryTime");
    auto* deliveryRow = new QHBoxLayout(delivery);
    dtpDeliveryFromTime = NewDeliveryTimePicker(delivery, "dtpDeliveryFromTime");
    dtpDeliveryToTime = NewDeliveryTimePicker(delivery, "dtpDeliveryToTime");
    btnSmsWholeDay = new QPushButton(tr("24 hours"), delivery);
    btnSmsWholeDay->setObjectName("btnSmsWholeDay");
    deliveryRow->addWidget(new QLabel(tr("From"), delivery));
    deliveryRow->addWidget(dtpDeliveryFromTime);
    deliveryRow->addWidget(new QLabel(tr("To"), delivery));
    deliveryRow->addWidget(dtpDeliveryToTime);
    deliveryRow->addWidget(btnSmsWholeDay);
    deliveryRow->addStretch(1);
    layout->addWidget(delivery);

    btnSmsProxySettings = new QPushButton(tr("Proxy server"), this);
    btnSmsProxySettings->setObjectName("btnSmsProxySettings");
    btnSmsUserRegistration = new QPushButton(tr("Registration"), this);
    btnSmsUserRegistration->setObjectName("btnSmsUserRegistration");
    btnSmsBalance = new QPushButton(tr("Balance"), this);
    btnSmsBalance->setObjectName("btnSmsBalance");
    auto* accountRow = new QHBoxLayout();
    accountRow->addWidget(btnSmsProxySettings);
    accountRow->addWidget(btnSmsUserRegistration);
    accountRow->addWidget(btnSmsBalance);
    accountRow->addStretch(1);
    layout->addLayout(accountRow);
    layout->addStretch(1);

    connect(btnSmsWholeDay, &QPushButton::clicked, this, [this] { btnSmsWholeDayClick(); });
    connect(btnSmsDefaultTimeZone, &QPushButton::clicked, this, [this] { btnSmsDefaultTimeZoneClick(); });
    connect(btnSmsProxySettings, &QPushButton::clicked, this, [] { Reported(ShowSmsServiceProxySettings); });
    connect(btnSmsUserRegistration, &QPushButton::clicked, this,
            [] { Reported(ShowSmsServiceRegistration); });
    connect(btnSmsBalance, &QPushButton::clicked, this, [] { Reported(ShowSmsServiceBalance); });
}

void TframeIttexSettings::LoadFrom(const TNotificationSettings& settings) {
    edSmsSender->setText(QString::fromStdString(settings.GetSmsSender()));
    // An unlisted zone makes findData return -1, which leaves nothing chosen; SaveTo then skips
    // the zone.
    cbTimeZone->setCurrentIndex(cbTimeZone->findData(settings.GetSmsTimeZone()));
    dtpDeliveryFromTime->setTime(TimeOfDay(settings.GetSmsDeliveryFromTime()));
    dtpDeliveryToTime->setTime(TimeOfDay(settings.GetSmsDeliveryToTime()));
}

void TframeIttexSettings::SaveTo(TNotificationSettings& settings) const {
    settings.SetSmsSender(edSmsSender->text().toStdString());
    if (cbTimeZone->currentIndex() >= 0) settings.SetSmsTimeZone(cbTimeZone->currentData().toInt());
    // Written even if untouched, so a stored time loses any whole days and is rounded to the
    // second.
    settings.SetSmsDeliveryFromTime(DayFraction(dtpDeliveryFromTime->time()));
    settings.SetSmsDeliveryToTime(DayFraction(dtpDeliveryToTime->time()));
}

void TframeIttexSettings::btnSmsWholeDayClick() {
    dtpDeliveryFromTime->setTime(QTime(0, 1, 0));
    dtpDeliveryToTime->setTime(QTime(23, 59, 59));
}

void TframeIttexSettings::btnSmsDefaultTimeZoneClick() {
    // An empty list has no first entry to count from.
    if (cbTimeZone->count() == 0) return;
    // The row is found by subtraction, 4 - 3 = 1, which holds only while the zones are listed
    // consecutively.
    cbTimeZone->setCurrentIndex(DefaultTimeZone - cbTimeZone->itemData(0).toInt());
}

} // namespace kord
