/*
 * Adds two channel check boxes to the event filter editor and moves their state to and from a
 * notification filter. Each override runs the inherited step first and then handles its own two
 * flags, and either box reports its toggling through ControlChanged.
 */
#include "desk/editors/frmEditNotificationFilter.h"

#include "core/notifications/NotificationFilter.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>

namespace kord {

TfrmEditNotificationFilter::TfrmEditNotificationFilter(QWidget* parent) : TfrmEditEventFilter(parent) {
    setObjectName("frmEditNotificationFilter");
    cbEmailEnabled = new QCheckBox(tr("Email enabled"), tsGeneral);
    cbEmailEnabled->setObjectName("cbEmailEnabled");
    cbSmsEnabled = new QCheckBox(tr("SMS enabled"), tsGeneral);
    cbSmsEnabled->setObjectName("cbSmsEnabled");
    // Rows 3 and 4 of the inherited General grid; another control added there needs a row of its
    // own.
    GetGeneralLayout()->addWidget(cbEmailEnabled, 3, 1);
    GetGeneralLayout()->addWidget(cbSmsEnabled, 4, 1);
    QObject::connect(cbEmailEnabled, &QCheckBox::toggled, this, [this] { ControlChanged(cbEmailEnabled); });
    QObject::connect(cbSmsEnabled, &QCheckBox::toggled, this, [this] { ControlChanged(cbSmsEnabled); });
}

void TfrmEditNotificationFilter::ReadObject() {
    TfrmEditEventFilter::ReadObject();
    const auto* filter = dynamic_cast<TNotificationFilter*>(GetObject());
    // With no object, or one of another class, both boxes are cleared rather than left showing the
    // previous filter's flags.
    cbEmailEnabled->setChecked(filter && filter->GetEmailEnabled());
    cbSmsEnabled->setChecked(filter && filter->GetSmsEnabled());
}

void TfrmEditNotificationFilter::WriteObject() {
    TfrmEditEventFilter::WriteObject();
    auto* filter = dynamic_cast<TNotificationFilter*>(GetObject());
    if (!filter) return;
    filter->SetEmailEnabled(cbEmailEnabled->isChecked());
    filter->SetSmsEnabled(cbSmsEnabled->isChecked());
}

} // namespace kord
