#pragma once
// The editor of a notification recipient: the addresses, the template of each channel, the event
// filters (edited in a working copy that the apply writes back) and the history of the notifications
// made for the recipient, oldest first. The history keeps its notifications loaded while the editor is
// open and makes a row's texts only when the row is shown, so that a long history opens at once.
#include "desk/editors/frmEditModelObject.h"

#include <vector>

class QComboBox;
class QPlainTextEdit;
class QTreeView;

namespace kord {

class TNotification;
class TNotificationHistoryModel;
class TframeEditNotificationFilterSet;

class TfrmEditNotificationRecipient : public TfrmEditModelObject {
public:
    explicit TfrmEditNotificationRecipient(QWidget* parent = nullptr);
    ~TfrmEditNotificationRecipient() override;

    void SetObject(TOBPersistent* object) override;

    QLabel* lblEmail = nullptr;
    QLineEdit* edEmail = nullptr;
    QLabel* lblPhoneNumber = nullptr;
    QLineEdit* edPhoneNumber = nullptr;
    QLabel* lblSmsTemplate = nullptr;
    QComboBox* cbSmsTemplate = nullptr;
    QLabel* lblEmailTemplate = nullptr;
    QComboBox* cbEmailTemplate = nullptr;
    QWidget* tsFilters = nullptr;
    TframeEditNotificationFilterSet* frameEditNotificationFilterSet1 = nullptr;
    QWidget* tsHistory = nullptr;
    QTreeView* lvHistory = nullptr;
    QLabel* lblText = nullptr;
    QPlainTextEdit* memText = nullptr;
    QLabel* lblStatus = nullptr;
    QPlainTextEdit* memStatus = nullptr;

    // The notification of a history row (in the list's order); none outside it.
    TNotification* HistoryNotification(int row) const;
    void lvHistorySelectItem(int row);

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    void LoadHistory();
    void ReleaseHistory();

    TNotificationHistoryModel* FHistory = nullptr;
    std::vector<TNotification*> FNotifications;
};

} // namespace kord
