#pragma once
// Sends a free text by SMS and/or e-mail to the recipients concerned with some cardholders or chosen
// directly. Nothing is delivered here: pending notification records are made, in one transaction, for
// the delivery service to send; a recipient gets at most one SMS and one e-mail however many of its
// filters concern the send. A channel switched off in the notification settings cannot be chosen.
#include <QtWidgets/QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace kord {

class TOBSet;

extern const char* const SSendingNotificationError; // "Sending notification error"
extern const char* const SSendNotificationPrompt;   // "Enter text for notification of recipients ..."

class TfrmSendNotification : public QDialog {
public:
    explicit TfrmSendNotification(QWidget* parent = nullptr);

    // Shows the dialog; on OK makes the notifications. cardHolders holds the chosen cardholders with
    // the members of chosen groups, recipients the chosen notification recipients; the caller owns both.
    static void Execute(TOBSet& cardHolders, TOBSet& recipients, QWidget* parent = nullptr);

    // Makes the records the dialog's choices ask for, all or none; raises on failure.
    void Send(TOBSet& cardHolders, TOBSet& recipients);

    // Runs after each record is made, inside the transaction; tests make a send fail part-way with it.
    static void SetAfterNotificationCreated(std::function<void()> hook);

    QLabel* lblPrompt = nullptr;
    QPlainTextEdit* memText = nullptr;
    QCheckBox* cbSms = nullptr;
    QCheckBox* cbEmail = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

} // namespace kord
