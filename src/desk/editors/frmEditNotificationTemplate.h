#pragma once
// The editor of a notification template: its text with the field codes that the sender fills from the
// event, and whether it is the system's default SMS or e-mail template. The field list offers every
// column of the event row except the card PINs, which never go out by SMS or e-mail.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace kord {

class TDataDescriptor;

extern const char* const SNotificationTemplateHint; // "Enter text and field codes. ..."

class TfrmEditNotificationTemplate : public TfrmEditModelObject {
public:
    explicit TfrmEditNotificationTemplate(QWidget* parent = nullptr);

    // The full names of the columns a template may name, sorted by text; the caller holds the storage's
    // lock, as the editor's reload does.
    static QStringList OfferedFields();
    // Whether the column shows a card's PIN.
    static bool IsPINColumn(const TDataDescriptor& column);

    QLabel* lblText = nullptr;
    QPlainTextEdit* mText = nullptr;
    QLabel* lblHint = nullptr;
    QComboBox* cbField = nullptr;
    QPushButton* btInsertField = nullptr;
    QPushButton* btnDefaultSmsTemplate = nullptr;
    QPushButton* btnDefaultEmailTemplate = nullptr;

    void btInsertFieldClick();

protected:
    void ReadObject() override;
    void WriteObject() override;

private:
    // The pressed button stays disabled: the template becomes that default on the next apply.
    void btnDefaultTemplateClick(QPushButton* button);
};

} // namespace kord
