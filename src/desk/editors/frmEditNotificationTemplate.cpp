/*
 * Edits a notification template's text, helps to insert field codes, and can make the template the
 * default for SMS or e-mail. The enabled state of the two default buttons is the form's only
 * record of that choice: ReadObject disables a button when the template is already the default, a
 * click disables it too, and WriteObject stores a default for each disabled button. Nothing
 * reaches the template or the settings before WriteObject.
 */
#include "desk/editors/frmEditNotificationTemplate.h"

#include "core/descriptors/CardDescriptor.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"

#include <QtGui/QTextCursor>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace kord {

const char* const SNotificationTemplateHint =
    "Enter text and field codes. To insert field code select field and click insert button.";

namespace {

// Null when there are no settings; ReadObject then treats the template as no default, and
// WriteObject stores the text alone.
TNotificationSettings* CurrentNotificationSettings() {
    return Settings ? Settings->GetNotificationSettings() : nullptr;
}

} // namespace

TfrmEditNotificationTemplate::TfrmEditNotificationTemplate(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditNotificationTemplate");
    setWindowTitle(tr("Notification template"));
    QGridLayout* grid = GetGeneralLayout();
    lblHint = new QLabel(tr(SNotificationTemplateHint), tsGeneral);
    lblHint->setObjectName("lblHint");
    lblHint->setWordWrap(true);
    lblText = new QLabel(tr("Text"), tsGeneral);
    lblText->setObjectName("lblText");
    mText = new QPlainTextEdit(tsGeneral);
    mText->setObjectName("mText");
    lblText->setBuddy(mText);
    cbField = new QComboBox(tsGeneral);
    cbField->setObjectName("cbField");
    cbField->setEditable(false);
    btInsertField = new QPushButton(tr("Insert"), tsGeneral);
    btInsertField->setObjectName("btInsertField");
    auto* fieldRow = new QHBoxLayout();
    fieldRow->addWidget(cbField, 1);
    fieldRow->addWidget(btInsertField);
    btnDefaultSmsTemplate = new QPushButton(tr("Set default SMS template"), tsGeneral);
    btnDefaultSmsTemplate->setObjectName("btnDefaultSmsTemplate");
    btnDefaultEmailTemplate = new QPushButton(tr("Set default email template"), tsGeneral);
    btnDefaultEmailTemplate->setObjectName("btnDefaultEmailTemplate");
    auto* defaultsRow = new QHBoxLayout();
    defaultsRow->addWidget(btnDefaultSmsTemplate);
    defaultsRow->addWidget(btnDefaultEmailTemplate);
    defaultsRow->addStretch(1);
    grid->addWidget(lblHint, 3, 0, 1, 2);
    grid->addWidget(lblText, 4, 0, Qt::AlignTop);
    grid->addWidget(mText, 4, 1);
    grid->addLayout(fieldRow, 5, 1);
    grid->addLayout(defaultsRow, 6, 0, 1, 2);
    // The text row takes the spare height when the dialog grows.
    grid->setRowStretch(4, 1);
    grid->setRowStretch(10, 0);
    resize(560, 420);
    QObject::connect(mText, &QPlainTextEdit::textChanged, this, [this] { ControlChanged(mText); });
    QObject::connect(btInsertField, &QPushButton::clicked, this, [this] { btInsertFieldClick(); });
    QObject::connect(btnDefaultSmsTemplate, &QPushButton::clicked, this,
                     [this] { btnDefaultTemplateClick(btnDefaultSmsTemplate); });
    QObject::connect(btnDefaultEmailTemplate, &QPushButton::clicked, this,
                     [this] { btnDefaultTemplateClick(btnDefaultEmailTemplate); });
}

// Recognized by its place under a card descriptor, not by its name, so the PIN is found under
// whichever card branch of the event it appears. A column without a parent, or with one of another
// class, is not a PIN.
bool TfrmEditNotificationTemplate::IsPINColumn(const TDataDescriptor& column) {
    const auto* card = dynamic_cast<const TCardDescriptor*>(column.GetParent());
    return card && card->IndexOfChild(&column) == cdPIN;
}

QStringList TfrmEditNotificationTemplate::OfferedFields() {
    QStringList fields;
    // Only leaves are offered, by full name, which tells apart columns of the same short name in
    // different branches.
    for (TDataDescriptor* leaf : THardwareEventDescriptor::GetInstance().GetLeafChildren())
        if (!IsPINColumn(*leaf)) fields << QString::fromStdString(leaf->GetFullName());
    // Sorted by the user's locale, so the order can differ from the descriptor's and from one
    // system to another.
    std::sort(fields.begin(), fields.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    return fields;
}

void TfrmEditNotificationTemplate::ReadObject() {
    TfrmEditModelObject::ReadObject();
    // Refilled on each read, so a second read does not double the list; no field is chosen at
    // first, and Insert does nothing until one is.
    cbField->clear();
    cbField->addItems(OfferedFields());
    cbField->setCurrentIndex(-1);
    auto* notificationTemplate = dynamic_cast<TNotificationTemplate*>(GetObject());
    mText->setPlainText(notificationTemplate ? QString::fromStdString(notificationTemplate->GetText())
                                             : QString());
    const TNotificationSettings* settings = CurrentNotificationSettings();
    // Compared by address: the settings must refer to this very template object.
    const bool isSmsDefault =
        notificationTemplate && settings && settings->GetDefaultSmsTemplate() == notificationTemplate;
    const bool isEmailDefault =
        notificationTemplate && settings && settings->GetDefaultEmailTemplate() == notificationTemplate;
    btnDefaultSmsTemplate->setEnabled(!isSmsDefault);
    btnDefaultEmailTemplate->setEnabled(!isEmailDefault);
}

void TfrmEditNotificationTemplate::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* notificationTemplate = dynamic_cast<TNotificationTemplate*>(GetObject());
    if (!notificationTemplate) return;
    notificationTemplate->SetText(mText->toPlainText().toStdString());
    TNotificationSettings* settings = CurrentNotificationSettings();
    if (!settings) return;
    // A disabled button means "this template is the default". An enabled one writes nothing, so a
    // default held by another template stays. When a second template takes over, the settings
    // replace the first.
    if (!btnDefaultSmsTemplate->isEnabled()) settings->SetDefaultSmsTemplate(notificationTemplate);
    if (!btnDefaultEmailTemplate->isEnabled()) settings->SetDefaultEmailTemplate(notificationTemplate);
}

void TfrmEditNotificationTemplate::btnDefaultTemplateClick(QPushButton* button) {
    // Must come before ControlChanged, so that the form already shows the new choice when the
    // change is reported. The button stays disabled until the next ReadObject.
    button->setEnabled(false);
    ControlChanged(button);
}

void TfrmEditNotificationTemplate::btInsertFieldClick() {
    if (cbField->currentIndex() < 0) return;
    const QString code = QString::fromStdString(MakeFieldCode(cbField->currentText().toStdString()));
    const QString text = mText->toPlainText();
    QTextCursor cursor = mText->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // The code replaces the selection, or goes in at the caret when nothing is selected. For "Door
    // x open" with "x" selected, start is 5 and end is 6; a code of 8 characters leaves "Door ",
    // the code and " open". Cursor positions fit the plain text because a line break counts as one
    // character in both.
    mText->setPlainText(text.left(start) + code + text.mid(end));
    // Setting the whole text sends the caret back to the start, so it is placed just behind the
    // code, at 5 + 8 = 13 in that example, ready for typing on.
    cursor = mText->textCursor();
    cursor.setPosition(start + static_cast<int>(code.size()));
    mText->setTextCursor(cursor);
    mText->setFocus();
}

} // namespace kord
