/*
 * Turns one text and two channel choices into notification records. The constructor offers the
 * channels that the settings enable, and Send walks the recipients and their filters inside one
 * transaction, creating records for filters that match the cardholders or belong to a chosen
 * recipient. A test hook shared by the whole process runs after each record.
 */
#include "desk/editors/frmSendNotification.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBSet.h"
#include "core/model/ModelSet.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/personnel/CardHolder.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "desk/common/ModelReadLock.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SSendingNotificationError = "Sending notification error";
const char* const SSendNotificationPrompt =
    "Enter text for notification of recipients subscribed to selected "
    "employees and check enabled notification types";

namespace {

// The hook lives in a function-local static, built on first use, so setting it does not depend on
// the initialization order of other globals.
std::function<void()>& AfterNotificationCreatedHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void TfrmSendNotification::SetAfterNotificationCreated(std::function<void()> hook) {
    AfterNotificationCreatedHook() = std::move(hook);
}

TfrmSendNotification::TfrmSendNotification(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSendNotification");
    setWindowTitle(tr("Notification"));
    auto* layout = new QVBoxLayout(this);
    lblPrompt = new QLabel(tr(SSendNotificationPrompt), this);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->setWordWrap(true);
    memText = new QPlainTextEdit(this);
    memText->setObjectName("memText");
    cbSms = new QCheckBox(tr("SMS"), this);
    cbSms->setObjectName("cbSms");
    cbEmail = new QCheckBox(tr("Email"), this);
    cbEmail->setObjectName("cbEmail");
    auto* channels = new QHBoxLayout();
    channels->addWidget(cbSms);
    channels->addWidget(cbEmail);
    channels->addStretch(1);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    layout->addWidget(lblPrompt);
    layout->addWidget(memText, 1);
    layout->addLayout(channels);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    {
        // The block limits the read lock to the reading of the settings, so it is not held while
        // the dialog is open. Without settings both boxes stay disabled.
        TModelReadLock model;
        const TNotificationSettings* settings = Settings ? Settings->GetNotificationSettings() : nullptr;
        cbSms->setEnabled(settings && settings->GetSmsEnabled());
        cbEmail->setEnabled(settings && settings->GetEmailEnabled());
    }
    resize(420, 280);
}

void TfrmSendNotification::Execute(TOBSet& cardHolders, TOBSet& recipients, QWidget* parent) {
    // Without a parent the dialog attaches to the active window, so that it is modal over what the
    // operator is using.
    TfrmSendNotification form(parent ? parent : QApplication::activeWindow());
    if (form.exec() != QDialog::Accepted) return;
    form.Send(cardHolders, recipients);
}

void TfrmSendNotification::Send(TOBSet& cardHolders, TOBSet& recipients) {
    // A box that the settings disable never sends, whatever it shows.
    const bool sms = cbSms->isEnabled() && cbSms->isChecked();
    const bool email = cbEmail->isEnabled() && cbEmail->isChecked();
    const std::string text = memText->toPlainText().toStdString();
    // With no usable channel ticked there is nothing to create, so no transaction is started.
    if (!sms && !email) return;
    DoInTransaction(
        [&] {
            for (int32_t i = 0; NotificationRecipients && i < NotificationRecipients->GetCount(); ++i) {
                auto* recipient = NotificationRecipients->GetItemsAs<TNotificationRecipient>(i);
                // The filters decide the channels, so a recipient without a filter set gets
                // nothing, even when chosen directly.
                if (!recipient || !recipient->GetFilters()) continue;
                const bool chosen = recipients.IsContain(recipient);
                bool smsMade = false;
                bool emailMade = false;
                TOBSet& filters = *recipient->GetFilters();
                // The flags belong to one recipient and outlast its filters. With both channels
                // ticked, if the first filter allows SMS only and the second allows both, the
                // first yields the SMS and the second only the e-mail; the loop then ends early.
                for (int32_t j = 0; j < filters.GetCount() && !(smsMade && emailMade); ++j) {
                    auto* filter = filters.GetItemsAs<TNotificationFilter>(j);
                    if (!filter) continue;
                    // A directly chosen recipient skips the cardholder match, but its filters must
                    // still enable the channel. For others, a filter without a cardholder set
                    // matches nobody.
                    if (!chosen && !(filter->GetCardHolders() &&
                                     filter->GetCardHolders()->IsContainItemOfSet(cardHolders)))
                        continue;
                    // The hook runs inside the transaction, so an exception it throws leaves the
                    // loops in the same way as a failed Create.
                    const auto make = [&](TNotificationType type) {
                        TNotification::Create(type, nullptr, text, recipient);
                        if (AfterNotificationCreatedHook()) AfterNotificationCreatedHook()();
                    };
                    if (sms && filter->GetSmsEnabled() && !smsMade) {
                        make(ntSms);
                        smsMade = true;
                    }
                    if (email && filter->GetEmailEnabled() && !emailMade) {
                        make(ntEmail);
                        emailMade = true;
                    }
                }
            }
        },
        SSendingNotificationError, true);
}

} // namespace kord
