#pragma once
// The pane of the XML SMS service as the SMS sending method: the sender, the time zone and the delivery
// window of the messages, and the buttons that open the service account's dialogs (proxy server,
// registration, balance). The settings dialog loads and writes it inside its own transactions.
#include <QtWidgets/QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace kord {

class TNotificationSettings;

class TframeIttexSettings : public QWidget {
public:
    explicit TframeIttexSettings(QWidget* parent = nullptr);

    void LoadFrom(const TNotificationSettings& settings);
    // A stored time zone that the list does not offer stays as it is.
    void SaveTo(TNotificationSettings& settings) const;

    // "24 hours": 00:01:00 to 23:59:59.
    void btnSmsWholeDayClick();
    // "MSK": the zone numbered 4.
    void btnSmsDefaultTimeZoneClick();

    QLabel* lblSmsSender = nullptr;
    QLineEdit* edSmsSender = nullptr;
    QLabel* lblTimeZone = nullptr;
    // Each entry carries its zone number.
    QComboBox* cbTimeZone = nullptr;
    QPushButton* btnSmsDefaultTimeZone = nullptr;
    QTimeEdit* dtpDeliveryFromTime = nullptr;
    QTimeEdit* dtpDeliveryToTime = nullptr;
    QPushButton* btnSmsWholeDay = nullptr;
    QPushButton* btnSmsProxySettings = nullptr;
    QPushButton* btnSmsUserRegistration = nullptr;
    QPushButton* btnSmsBalance = nullptr;
};

} // namespace kord
