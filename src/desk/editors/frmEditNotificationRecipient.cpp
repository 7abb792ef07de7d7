/*
 * Edits a notification recipient's addresses, templates and event filters, and lists the
 * notifications already made for it. FNotifications is the shared state of the history:
 * LoadHistory fills it and takes a use count on each entry, the table model reads it through a
 * reference, and ReleaseHistory gives the counts back. Changes to the vector go through the
 * model's Reset so that the view never sees it half changed. Choosing a row fills the two memos
 * from the same vector.
 */
#include "desk/editors/frmEditNotificationRecipient.h"

#include "core/database/OBClient.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/PersonnelStrings.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/time/DateTime.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/frameEditNotificationFilterSet.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QVariant>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

namespace kord {

// The rows of the history over the editor's kept notifications; a cell's text is made when the view
// asks for it.
class TNotificationHistoryModel : public QAbstractTableModel {
public:
    // Keeps a reference to the editor's vector, not a copy, so a change made outside Reset would
    // leave the view with a stale row count.
    explicit TNotificationHistoryModel(const std::vector<TNotification*>& notifications, QObject* parent)
        : QAbstractTableModel(parent), FNotifications(notifications) {}

    // Runs the change between the begin and end signals, which make the view drop its indexes,
    // current row and selection. The callback may empty or refill the vector freely.
    void Reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }

    // A tree view also asks for the children of each row; zero for a valid parent keeps the table
    // flat.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(FNotifications.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount({})) return {};
        const TNotification* notification = FNotifications[static_cast<size_t>(index.row())];
        // Taken for each cell, because the view asks during painting, when no caller here holds
        // the model lock.
        TModelReadLock model;
        switch (index.column()) {
        case 0:
            return QString::fromStdString(FormatDateTime("yyyy-mm-dd hh:nn", notification->GetDateTime()));
        case 1:
            return Indexed(NotificationTypeStrings, notification->GetNotificationType());
        case 2:
            return Indexed(NotificationStateStrings, notification->GetState());
        default: {
            // One line per row: the text shows whole in the memo below.
            QString text = QString::fromStdString(notification->GetText());
            // A Windows line break shrinks to one blank: "a\r\nb" first becomes "a\r b", then "a
            // b".
            text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
            return text;
        }
        }
    }

    // The captions follow the column order of the switch in data; a new column has to be added in
    // both and in columnCount.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const captions[] = {"Date and time", "Type", "Status", "Text"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3) return {};
        return tr(captions[section]);
    }

private:
    template <class Strings>
    static QString Indexed(const Strings& strings, uint32_t value) {
        // A stored value beyond the caption list gives an empty cell instead of reading past the
        // end; with 3 captions, value 3 is already outside.
        return value < strings.size() ? QString(strings[value]) : QString();
    }

    const std::vector<TNotification*>& FNotifications;
};

TfrmEditNotificationRecipient::TfrmEditNotificationRecipient(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditNotificationRecipient");
    setWindowTitle(tr("Notification recipient"));
    QGridLayout* grid = GetGeneralLayout();
    // The label comes in as a reference to the member pointer, so the call also sets the form's
    // field.
    const auto addRow = [&](int row, QLabel*& label, const char* caption, QWidget* control,
                            const char* name) {
        label = new QLabel(tr(caption), tsGeneral);
        // Drops the two-letter prefix of the control's name: "edEmail" gives "lblEmail",
        // "cbSmsTemplate" gives "lblSmsTemplate".
        label->setObjectName(QString("lbl") + QString(name).mid(2));
        control->setObjectName(name);
        label->setBuddy(control);
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
    };
    edEmail = new QLineEdit(tsGeneral);
    edPhoneNumber = new QLineEdit(tsGeneral);
    cbSmsTemplate = new QComboBox(tsGeneral);
    cbEmailTemplate = new QComboBox(tsGeneral);
    addRow(3, lblEmail, "Email", edEmail, "edEmail");
    addRow(4, lblPhoneNumber, "Phone number", edPhoneNumber, "edPhoneNumber");
    addRow(5, lblSmsTemplate, "SMS template", cbSmsTemplate, "cbSmsTemplate");
    addRow(6, lblEmailTemplate, "Email template", cbEmailTemplate, "cbEmailTemplate");
    {
        TModelReadLock model;
        // The template list may be absent, which leaves both combos empty. Each item carries its
        // template's address as an integer, and that address, not the name, identifies the
        // template later, so two templates of the same name stay distinct. The list is read once,
        // at construction.
        for (int32_t i = 0; NotificationTemplates && i < NotificationTemplates->GetCount(); ++i) {
            auto* notificationTemplate = NotificationTemplates->GetItemsAs<TNotificationTemplate>(i);
            if (!notificationTemplate) continue;
            const QString name = QString::fromStdString(notificationTemplate->GetName());
            const QVariant item = QVariant::fromValue(reinterpret_cast<quintptr>(notificationTemplate));
            cbSmsTemplate->addItem(name, item);
            cbEmailTemplate->addItem(name, item);
        }
    }

    tsFilters = new QWidget(pcMain);
    tsFilters->setObjectName("tsFilters");
    pcMain->addTab(tsFilters, tr("Event filters"));
    auto* filters = new QVBoxLayout(tsFilters);
    frameEditNotificationFilterSet1 = new TframeEditNotificationFilterSet(tsFilters);
    // With direct editing off, the frame works on a copy of the filters, and the recipient's own
    // set stays untouched until the apply.
    frameEditNotificationFilterSet1->SetDirectEdit(false);
    frameEditNotificationFilterSet1->SetObject(nullptr);
    filters->addWidget(frameEditNotificationFilterSet1);

    tsHistory = new QWidget(pcMain);
    tsHistory->setObjectName("tsHistory");
    pcMain->addTab(tsHistory, tr("History"));
    auto* history = new QVBoxLayout(tsHistory);
    // Bound to the still empty vector; rows appear when LoadHistory runs.
    FHistory = new TNotificationHistoryModel(FNotifications, this);
    lvHistory = new QTreeView(tsHistory);
    lvHistory->setObjectName("lvHistory");
    lvHistory->setModel(FHistory);
    lvHistory->setRootIsDecorated(false);
    // Lets the view take one row's height for all of them instead of measuring each, which would
    // ask data for the texts of a long history. It holds because data puts each text on one line.
    lvHistory->setUniformRowHeights(true);
    lvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHistory->header()->resizeSection(0, 120);
    lvHistory->header()->resizeSection(1, 60);
    lvHistory->header()->resizeSection(2, 80);
    lblText = new QLabel(tr("Text"), tsHistory);
    lblText->setObjectName("lblText");
    memText = new QPlainTextEdit(tsHistory);
    memText->setObjectName("memText");
    memText->setReadOnly(true);
    lblStatus = new QLabel(tr("Additional status information"), tsHistory);
    lblStatus->setObjectName("lblStatus");
    memStatus = new QPlainTextEdit(tsHistory);
    memStatus->setObjectName("memStatus");
    memStatus->setReadOnly(true);
    memText->setMaximumHeight(80);
    memStatus->setMaximumHeight(60);
    history->addWidget(lvHistory, 1);
    history->addWidget(lblText);
    history->addWidget(memText);
    history->addWidget(lblStatus);
    history->addWidget(memStatus);
    resize(560, 460);

    QObject::connect(edEmail, &QLineEdit::textChanged, this, [this] { ControlChanged(edEmail); });
    QObject::connect(edPhoneNumber, &QLineEdit::textChanged, this, [this] { ControlChanged(edPhoneNumber); });
    QObject::connect(cbSmsTemplate, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbSmsTemplate); });
    QObject::connect(cbEmailTemplate, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbEmailTemplate); });
    // Has to follow setModel, which gives the view a new selection model. When no row is current
    // the index is invalid and its row is -1, which empties the memos.
    QObject::connect(lvHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     [this](const QModelIndex& current) { lvHistorySelectItem(current.row()); });
}

TfrmEditNotificationRecipient::~TfrmEditNotificationRecipient() {
    // Gives back the use counts still held if the editor is destroyed without SetObject(nullptr)
    // having been called; on an empty history it does no harm.
    ReleaseHistory();
}

void TfrmEditNotificationRecipient::SetObject(TOBPersistent* object) {
    // Binding the same object again changes nothing, so the filter frame keeps its working copy.
    if (object == GetObject()) return;
    auto* recipient = dynamic_cast<TNotificationRecipient*>(object);
    // The filter frame is switched before the base takes the new object, so it already shows the
    // right recipient's filters when the base goes on. An object of another class unbinds it.
    frameEditNotificationFilterSet1->SetObject(recipient ? recipient->GetFilters() : nullptr);
    TfrmEditModelObject::SetObject(object);
    // Only the unbinding case needs this: when another recipient is read, LoadHistory releases the
    // old rows itself.
    if (!object) ReleaseHistory();
}

namespace {

// A template missing from the combo ends like none at all, since findData answers -1 and that
// index clears the choice.
void SelectRecipientTemplate(QComboBox* combo, const TNotificationTemplate* notificationTemplate) {
    combo->setCurrentIndex(notificationTemplate ? combo->findData(QVariant::fromValue(
                                                      reinterpret_cast<quintptr>(notificationTemplate)))
                                                : -1);
}

// The reverse of SelectRecipientTemplate: turns the integer kept with the item back into the
// pointer.
TNotificationTemplate* SelectedRecipientTemplate(const QComboBox* combo) {
    return combo->currentIndex() < 0
               ? nullptr
               : reinterpret_cast<TNotificationTemplate*>(combo->currentData().value<quintptr>());
}

} // namespace

void TfrmEditNotificationRecipient::ReadObject() {
    TfrmEditModelObject::ReadObject();
    auto* recipient = dynamic_cast<TNotificationRecipient*>(GetObject());
    // An object that is not a recipient leaves the fields and the history as they are.
    if (!recipient) return;
    edEmail->setText(QString::fromStdString(recipient->GetEmail()));
    edPhoneNumber->setText(QString::fromStdString(recipient->GetPhoneNumber()));
    SelectRecipientTemplate(cbSmsTemplate, recipient->GetSmsTemplate());
    SelectRecipientTemplate(cbEmailTemplate, recipient->GetEmailTemplate());
    LoadHistory();
}

void TfrmEditNotificationRecipient::WriteObject() {
    TfrmEditModelObject::WriteObject();
    auto* recipient = dynamic_cast<TNotificationRecipient*>(GetObject());
    if (!recipient) return;
    recipient->SetEmail(edEmail->text().toStdString());
    recipient->SetPhoneNumber(edPhoneNumber->text().toStdString());
    // With nothing chosen the setter is skipped, so the recipient keeps the template it has. That
    // also covers a template that was not in the combo when the editor read the recipient.
    if (cbSmsTemplate->currentIndex() >= 0)
        recipient->SetSmsTemplate(SelectedRecipientTemplate(cbSmsTemplate));
    if (cbEmailTemplate->currentIndex() >= 0)
        recipient->SetEmailTemplate(SelectedRecipientTemplate(cbEmailTemplate));
}

void TfrmEditNotificationRecipient::ReleaseHistory() {
    // A use count needs no lock.
    FHistory->Reset([this] {
        for (TNotification* notification : FNotifications)
            notification->Unget();
        FNotifications.clear();
    });
    // Emptied by hand, because a model reset clears the current row without sending
    // currentRowChanged.
    memText->clear();
    memStatus->clear();
}

void TfrmEditNotificationRecipient::LoadHistory() {
    // Released first, so reading the same recipient again neither doubles the rows nor leaks use
    // counts.
    ReleaseHistory();
    auto* recipient = dynamic_cast<TNotificationRecipient*>(GetObject());
    TOBStorage* storage = recipient ? recipient->GetStorage() : nullptr;
    // A recipient whose id is still temporary is not queried, and its history stays empty.
    if (!storage || recipient->GetObjectId().IsTemporary()) return;
    // Under the storage's lock, which the reload holds.
    FHistory->Reset([&] {
        auto selection = TNotificationCollection::SelectByRecipient(*storage, recipient);
        while (selection->MoveNext()) {
            TNotification* notification = selection->GetCurrentNotification();
            // Skipped here so that the vector holds no null, which data relies on when it uses an
            // entry without a check.
            if (!notification) continue;
            // The use count keeps the notification loaded after the selection that delivered it is
            // gone.
            notification->Get();
            FNotifications.push_back(notification);
        }
    });
}

// Accepts the -1 that an invalid index gives as well as a row past the end, so callers need only
// test for null.
TNotification* TfrmEditNotificationRecipient::HistoryNotification(int row) const {
    return row >= 0 && row < static_cast<int>(FNotifications.size())
               ? FNotifications[static_cast<size_t>(row)]
               : nullptr;
}

// The status memo speaks of the selected notification alone: it is emptied first, and only an SMS that
// the gateway still works on or gave up has a delivery status worth showing.
void TfrmEditNotificationRecipient::lvHistorySelectItem(int row) {
    memText->clear();
    memStatus->clear();
    const TNotification* notification = HistoryNotification(row);
    if (!notification) return;
    TModelReadLock model;
    memText->setPlainText(QString::fromStdString(notification->GetText()));
    // A failed e-mail, for example, shows its text but leaves the status memo empty, as does an
    // SMS in any other state.
    if (notification->GetNotificationType() == ntSms &&
        (notification->GetState() == nsInProcess || notification->GetState() == nsFailed))
        memStatus->setPlainText(QString::fromStdString(notification->GetDeliveryStateString()));
}

} // namespace kord
