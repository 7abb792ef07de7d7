// The notification editors and the send dialog on each engine: the template's field codes and default
// buttons, the recipient's addresses, templates, filters and history, and the records a send makes, as
// another client reads them.
#include "desk/editors/EditorFixture.h"

#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "core/time/TimeLine.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frameEditNotificationFilterSet.h"
#include "desk/editors/frmEditNotificationFilter.h"
#include "desk/editors/frmEditNotificationRecipient.h"
#include "desk/editors/frmEditNotificationTemplate.h"
#include "desk/editors/frmSendNotification.h"

#include <QtGui/QTextCursor>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <map>
#include <memory>
#include <utility>

using namespace kord;
using namespace kord::test;

namespace {

class NotificationEditorsTest : public EditorTest {
protected:
    // Runs in a Change of its own, so it must not be called from inside another one; the template
    // is in the model when the pointer comes back.
    TNotificationTemplate* NewTemplate(const std::string& name) {
        TNotificationTemplate* made = nullptr;
        Change([&] { made = TModelObject::Create<TNotificationTemplate>(NotificationTemplates, name); });
        return made;
    }
    TNotificationRecipient* NewRecipient(const std::string& name) {
        TNotificationRecipient* made = nullptr;
        Change([&] { made = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, name); });
        return made;
    }
    // A filter of the recipient for the cardholders, with the channels given.
    TNotificationFilter* AddFilter(TNotificationRecipient* recipient, const std::string& name,
                                   std::vector<TCardHolder*> holders, bool sms, bool email) {
        TNotificationFilter* filter = nullptr;
        // The filter, its channels and its cardholders are set in one Change, so no other client
        // meets a filter that is only half filled.
        Change([&] {
            filter = TModelObject::Create<TNotificationFilter>(recipient->GetFilters(), name);
            filter->SetSmsEnabled(sms);
            filter->SetEmailEnabled(email);
            for (TCardHolder* holder : holders)
                filter->GetCardHolders()->Add(holder);
        });
        return filter;
    }
    // Dereferences the global settings, so it can be used only once the fixture has loaded them.
    static TNotificationSettings& NotificationSettings() { return *Settings->GetNotificationSettings(); }

    // What another client finds stored for each recipient that has any: the count of each kind.
    std::map<std::string, std::pair<int, int>>
    StoredSmsAndEmail(const std::vector<TNotificationRecipient*>& recipients) {
        // An entry arises with the first notification found, so a recipient without any is missing
        // from the map instead of standing there with zeros. The tests rely on this when they
        // check for an empty map. The key is the name, so recipients counted together need
        // distinct names.
        std::map<std::string, std::pair<int, int>> counts;
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        for (const TNotificationRecipient* recipient : recipients) {
            // The recipient is first looked up in the other client, because the selection runs on
            // that client's storage and needs its own object.
            auto selection =
                TNotificationCollection::SelectByRecipient(*other.Storage, other.LoadIn(recipient));
            while (selection->MoveNext()) {
                const TNotification* notification = selection->GetCurrentNotification();
                // Holds for notifications sent by hand: they wait for delivery and refer to no
                // event. The history test creates finished ones and therefore does not use this
                // helper.
                EXPECT_EQ(notification->GetState(), nsPending);
                EXPECT_EQ(notification->GetEventId(), EmptyObjectId);
                auto& count = counts[recipient->GetName()];
                (notification->GetNotificationType() == ntSms ? count.first : count.second)++;
            }
        }
        return counts;
    }

    // Gives days with the time as a fraction: 08:05 becomes (28800 + 300 + 30) / 86400, about
    // 0.3372. The extra 30 seconds put the value in the middle of the minute, so a rounding error
    // in the fraction cannot make the list show 08:04.
    static double At(int year, int month, int day, int hour, int minute) {
        return EncodeDate(year, month, day) + (hour * 3600 + minute * 60 + 30) / 86400.0;
    }
    // Reads one column of the top-level rows as displayed, in the order of the view's model.
    static QStringList Rows(const QTreeView* view, int column) {
        QStringList rows;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            rows << view->model()->index(row, column).data().toString();
        return rows;
    }
    // Joins the first three columns, which for the filter list are name, SMS and email, as in
    // "Event filter|No|Yes".
    static QStringList Rows(const QTreeWidget* list) {
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
        }
        return rows;
    }
};

} // namespace

// Every column of the event row but the PINs, sorted; the codes carry the full names.
TEST_F(NotificationEditorsTest, TheTemplateOffersTheEventColumnsWithoutPINs) {
    TNotificationTemplate* alarm = NewTemplate("Tessornet_01 alarm");
    TfrmEditNotificationTemplate editor;
    editor.SetObject(alarm);
    QStringList offered;
    for (int i = 0; i < editor.cbField->count(); ++i)
        offered << editor.cbField->itemText(i);
    // Sorted with a locale-aware comparison. A plain comparison by character code could order
    // upper and lower case or accented letters differently from the box and fail without cause.
    QStringList sorted = offered;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    EXPECT_EQ(offered, sorted);
    for (const char* expected : {"Card holder.Name", "Card.Code", "Card holder.Card.Code",
                                 "Visitor.Department", "Date && time", "Message"})
        EXPECT_TRUE(offered.contains(expected)) << expected;
    int pins = 0;
    {
        // The read lock covers the walk over the shared descriptor tree and ends with this block.
        TModelReadLock model;
        for (TDataDescriptor* leaf : THardwareEventDescriptor::GetInstance().GetLeafChildren())
            if (leaf->GetName() == "PIN") ++pins;
        // Offered fields and PIN columns together must make up all leaves. So a column missing for
        // another reason fails here, even if the names listed above are all present.
        EXPECT_EQ(static_cast<size_t>(offered.size() + pins),
                  THardwareEventDescriptor::GetInstance().GetLeafChildren().size());
    }
    EXPECT_EQ(pins, 3) << "the event's card, the cardholder's and the visitor's";
    // The offered texts are full names, so a PIN column would read like "Card holder.PIN". That is
    // why the end of the text is checked and not the whole of it.
    for (const QString& field : offered)
        EXPECT_FALSE(field.endsWith("PIN")) << field.toStdString();
    // With nothing chosen at the start, the insert button has no code to insert until the operator
    // picks a field.
    EXPECT_EQ(editor.cbField->currentIndex(), -1);
    EXPECT_EQ(editor.mText->toPlainText().toStdString(), TNotificationTemplate::DefaultText());
}

TEST_F(NotificationEditorsTest, InsertingACodeReplacesTheSelectionAndLeavesTheCaretAfterIt) {
    TNotificationTemplate* alarm = NewTemplate("Tessornet_01 alarm");
    TfrmEditNotificationTemplate editor;
    editor.SetObject(alarm);
    editor.mText->setPlainText("Alarm for somebody");
    // textCursor returns a copy, so moving it has no effect on the editor until setTextCursor
    // hands it back.
    QTextCursor cursor = editor.mText->textCursor();
    // "Alarm for " is 10 characters long and "somebody" 8, so the anchor at 10 and the caret at 18
    // select exactly the last word.
    cursor.setPosition(10);
    cursor.setPosition(18, QTextCursor::KeepAnchor);
    editor.mText->setTextCursor(cursor);
    // Without a chosen field nothing happens.
    editor.btInsertField->click();
    EXPECT_EQ(editor.mText->toPlainText(), "Alarm for somebody");
    editor.cbField->setCurrentIndex(editor.cbField->findText("Card holder.Name"));
    editor.btInsertField->click();
    EXPECT_EQ(editor.mText->toPlainText(), "Alarm for [Card holder.Name]");
    EXPECT_EQ(editor.mText->textCursor().position(), editor.mText->toPlainText().size());
    EXPECT_FALSE(editor.mText->textCursor().hasSelection());
    // A caret without selection inserts at the caret.
    cursor = editor.mText->textCursor();
    // Position 5 is directly after "Alarm". The code is inserted without added spaces, so the
    // existing space ends up behind the bracket.
    cursor.setPosition(5);
    editor.mText->setTextCursor(cursor);
    editor.cbField->setCurrentIndex(editor.cbField->findText("Date && time"));
    editor.btInsertField->click();
    EXPECT_EQ(editor.mText->toPlainText(), "Alarm[Date && time] for [Card holder.Name]");
    // The code "[Date && time]" has 14 characters, so the caret moves from 5 to 19. Both
    // ampersands belong to the field's name and are stored as they are.
    EXPECT_EQ(editor.mText->textCursor().position(), 19);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    EXPECT_EQ(other.LoadIn(alarm)->GetText(), "Alarm[Date && time] for [Card holder.Name]");
}

// A default button takes effect with the apply: Cancel leaves the settings as they were.
TEST_F(NotificationEditorsTest, TheDefaultTemplateButtonsTakeEffectOnlyOnOk) {
    TNotificationTemplate* sms = NewTemplate("Tessornet_01 SMS");
    TNotificationTemplate* mail = NewTemplate("Tessornet_01 mail");
    Change([&] {
        // Both defaults start with the SMS template, so the mail template is default for neither
        // and has both buttons enabled.
        NotificationSettings().SetDefaultSmsTemplate(sms);
        NotificationSettings().SetDefaultEmailTemplate(sms);
    });
    {
        TfrmEditNotificationTemplate editor;
        editor.SetObject(sms);
        EXPECT_FALSE(editor.btnDefaultSmsTemplate->isEnabled());
        EXPECT_FALSE(editor.btnDefaultEmailTemplate->isEnabled());
        // The same editor is given another template, so the button states have to be worked out
        // again for each object and not just once.
        editor.SetObject(mail);
        EXPECT_TRUE(editor.btnDefaultSmsTemplate->isEnabled());
        EXPECT_TRUE(editor.btnDefaultEmailTemplate->isEnabled());
    }
    // Reads both defaults through a fresh client on each call. make_pair copies the names, so the
    // result stays valid after that client is gone.
    const auto storedDefaults = [&] {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TNotificationSettings* stored = other.LoadIn(&NotificationSettings());
        return std::make_pair(stored->GetDefaultSmsTemplate()->GetName(),
                              stored->GetDefaultEmailTemplate()->GetName());
    };
    // Cancel has to come first. After OK the mail template is the default, its button would be
    // disabled from the start and the click would do nothing.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        TModalDriver driver;
        // Queued before the editor opens, because OpenObjectEditor returns only after the dialog
        // has closed.
        driver.Then([&](QDialog& dialog) {
            auto& editor = dynamic_cast<TfrmEditNotificationTemplate&>(dialog);
            editor.btnDefaultEmailTemplate->click();
            EXPECT_FALSE(editor.btnDefaultEmailTemplate->isEnabled());
            EXPECT_TRUE(editor.btnApply->isEnabled());
            // The click has already disabled the button and enabled the apply, yet the settings
            // still hold the old template: the choice waits in the editor.
            EXPECT_EQ(NotificationSettings().GetDefaultEmailTemplate(), sms) << "not before the apply";
            ClickLater(ok ? editor.btnOk : editor.btnCancel);
        });
        EXPECT_EQ(OpenObjectEditor(mail, false), ok);
        EXPECT_TRUE(driver.Done());
        const std::string expected = ok ? "Tessornet_01 mail" : "Tessornet_01 SMS";
        // The SMS default stays the same in both rounds; only the email default may follow the OK.
        EXPECT_EQ(storedDefaults(), std::make_pair(std::string("Tessornet_01 SMS"), expected));
    }
}

// The addresses, the templates and the filters, which the editor changes in a working copy: new filters
// get unique names and both channels, and a cancelled new filter leaves nothing.
TEST_F(NotificationEditorsTest, TheRecipientEditorStoresAddressesTemplatesAndFilters) {
    TNotificationTemplate* sms = NewTemplate("Tessornet_01 SMS");
    // Never chosen; it exists so that the list has more to offer than the template picked below.
    NewTemplate("Tessornet_01 mail");
    TNotificationRecipient* guard = NewRecipient("Tessornet_01 guard");
    TfrmEditNotificationRecipient editor;
    editor.SetObject(guard);
    EXPECT_EQ(editor.cbSmsTemplate->currentIndex(), -1);
    EXPECT_EQ(editor.cbSmsTemplate->findText("Tessornet_01 mail") >= 0, true);
    editor.edEmail->setText("guard@tessornet.example");
    editor.edPhoneNumber->setText("+4930123456");
    editor.cbSmsTemplate->setCurrentIndex(editor.cbSmsTemplate->findText("Tessornet_01 SMS"));
    TModalDriver driver;
    // One expected visit of the filter editor: the name it should propose, the SMS setting to
    // leave in it, and whether it is closed with OK or Cancel.
    struct TStep {
        const char* Name;
        bool Sms;
        bool Ok;
    };
    // The callbacks are queued in this order and each click on the add button uses up one. The
    // step is captured by value because the loop variable is gone when they run. The names count
    // up although the recipient has no stored filter yet, so the working copy is what they are
    // compared with.
    for (const TStep step : {TStep{"Event filter", false, true}, TStep{"Event filter[1]", true, true},
                             TStep{"Event filter[2]", true, false}})
        driver.Then([step](QDialog& dialog) {
            auto& filterEditor = dynamic_cast<TfrmEditNotificationFilter&>(dialog);
            EXPECT_EQ(filterEditor.edName->text(), step.Name);
            EXPECT_TRUE(filterEditor.cbSmsEnabled->isChecked());
            EXPECT_TRUE(filterEditor.cbEmailEnabled->isChecked());
            filterEditor.cbSmsEnabled->setChecked(step.Sms);
            ClickLater(step.Ok ? filterEditor.btnOk : filterEditor.btnCancel);
        });
    for (int i = 0; i < 3; ++i)
        editor.frameEditNotificationFilterSet1->btnAdd->click();
    EXPECT_TRUE(driver.Done());
    // The third filter was cancelled and is missing. The first shows "No" for SMS because its box
    // was cleared before OK.
    EXPECT_EQ(Rows(editor.frameEditNotificationFilterSet1->lvObjects),
              QStringList({"Event filter|No|Yes", "Event filter[1]|Yes|Yes"}));
    EXPECT_EQ(guard->GetFilters()->GetCount(), 0) << "the filters wait for the recipient's apply";
    editor.ApplyChanges();
    editor.SetObject(nullptr);

    // Opened after the apply, so this client loads what the apply has stored.
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TNotificationRecipient* stored = other.LoadIn(guard);
    EXPECT_EQ(stored->GetEmail(), "guard@tessornet.example");
    EXPECT_EQ(stored->GetPhoneNumber(), "+4930123456");
    ASSERT_NE(stored->GetSmsTemplate(), nullptr);
    EXPECT_EQ(stored->GetSmsTemplate()->GetObjectId(), sms->GetObjectId());
    EXPECT_EQ(stored->GetEmailTemplate(), nullptr) << "a list without selection changes nothing";
    // Collected by name, so the check does not depend on the order in which the filters load.
    std::map<std::string, std::pair<bool, bool>> filters;
    for (int32_t i = 0; i < stored->GetFilters()->GetCount(); ++i) {
        const auto* filter = stored->GetFilters()->GetItemsAs<TNotificationFilter>(i);
        filters[filter->GetName()] = {filter->GetSmsEnabled(), filter->GetEmailEnabled()};
    }
    EXPECT_EQ(filters, (std::map<std::string, std::pair<bool, bool>>{{"Event filter", {false, true}},
                                                                     {"Event filter[1]", {true, true}}}));
}

// The history lists the stored notifications oldest first; the status memo speaks of the selected row
// alone and only of an SMS in process or failed.
TEST_F(NotificationEditorsTest, TheHistoryListsNotificationsOldestFirstWithTheirStatus) {
    TNotificationRecipient* guard = NewRecipient("Tessornet_01 guard");
    TNotificationRecipient* quiet = NewRecipient("Tessornet_01 quiet");
    Change([&] {
        // Created in the order 2 March, 1 March, 3 March, so a list that kept the order of
        // creation would fail the check on the first column.
        auto* failedSms = TNotification::Create(ntSms, nullptr, "Door forced", guard);
        failedSms->SetDateTime(At(2026, 3, 2, 8, 5));
        failedSms->SetState(nsFailed);
        failedSms->SetDeliveryStateString("Number not reachable");
        auto* failedMail = TNotification::Create(ntEmail, nullptr, "Door held open", guard);
        failedMail->SetDateTime(At(2026, 3, 1, 23, 59));
        failedMail->SetState(nsFailed);
        // Failed like the SMS above and with a text of its own, but an email: its text must not
        // reach the status memo.
        failedMail->SetDeliveryStateString("Mailbox full");
        auto* delivered = TNotification::Create(ntSms, nullptr, "Fire alarm", guard);
        delivered->SetDateTime(At(2026, 3, 3, 12, 0));
        delivered->SetState(nsCompleted);
        // An SMS with a text, but completed, so its status stays empty as well. Together the three
        // records separate the two conditions, kind and state.
        delivered->SetDeliveryStateString("Delivered to handset");
    });
    TfrmEditNotificationRecipient editor;
    // The empty recipient is shown first, so the rows checked afterwards must come from switching
    // the open editor to another recipient.
    editor.SetObject(quiet);
    EXPECT_EQ(editor.lvHistory->model()->rowCount(), 0);
    editor.SetObject(guard);
    EXPECT_EQ(Rows(editor.lvHistory, 0),
              QStringList({"2026-03-01 23:59", "2026-03-02 08:05", "2026-03-03 12:00"}));
    EXPECT_EQ(Rows(editor.lvHistory, 1), QStringList({"Email", "SMS", "SMS"}));
    EXPECT_EQ(Rows(editor.lvHistory, 2), QStringList({"Error", "Error", "Delivered"}));
    EXPECT_EQ(Rows(editor.lvHistory, 3), QStringList({"Door held open", "Door forced", "Fire alarm"}));

    struct TCase {
        int Row;
        const char* Text;
        const char* Status;
    };
    // Row 1 is the one row with a status. It is visited twice with row 0 between, so a status left
    // over from the previous row shows up, and so does one that fails to return.
    const TCase cases[] = {
        {1, "Door forced", "Number not reachable"},
        {0, "Door held open", ""},
        {1, "Door forced", "Number not reachable"},
        {2, "Fire alarm", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        editor.lvHistory->setCurrentIndex(editor.lvHistory->model()->index(c.Row, 0));
        EXPECT_EQ(editor.memText->toPlainText(), c.Text);
        EXPECT_EQ(editor.memStatus->toPlainText(), c.Status);
    }
}

namespace {

// A send over a site of two employees in a department and recipients with and without filters.
class SendNotificationTest : public NotificationEditorsTest {
protected:
    void SetUp() override {
        NotificationEditorsTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone. Without
        // this check the lines below would work on a model that may not be set up.
        if (IsSkipped() || HasFatalFailure()) return;
        Change([&] {
            Department = TCardHolder::Create<TPersonGroup>(Personnel, "Security staff", nullptr);
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", Department);
            Bob = TCardHolder::Create<TPerson>(Personnel, "Bob Stern", nullptr);
            NotificationSettings().SetSmsEnabled(true);
            NotificationSettings().SetEmailEnabled(true);
        });
        // Two filters that both concern Anna and both allow SMS.
        Twice = NewRecipient("Tessornet_01 twice");
        // Both filters name Anna and allow SMS, so a send that went filter by filter would give
        // this recipient two SMS. The second also allows email.
        AddFilter(Twice, "Anna by SMS", {Anna}, true, false);
        AddFilter(Twice, "Anna by both", {Anna, Bob}, true, true);
        Unfiltered = NewRecipient("Tessornet_01 unfiltered");
        Elsewhere = NewRecipient("Tessornet_01 elsewhere");
        // Concerns Bob alone, who is not among the cardholders sent for, and the recipient is not
        // in the chosen set either, so nothing may arrive here.
        AddFilter(Elsewhere, "Bob", {Bob}, true, true);
        Chosen = NewRecipient("Tessornet_01 chosen");
        // Names no cardholder and allows email only. The recipient is in the chosen set, so it
        // gets an email but no SMS.
        AddFilter(Chosen, "Mail only", {}, false, true);
        Holders.reset(TCardHolderSet::Create(nullptr, false));
        Holders->SetSharedObjects(true);
        // Anna is the one cardholder of the send. The recipient with two filters is reached
        // through her, without being in the chosen set.
        Holders->Add(Anna);
        Recipients.reset(TModelSet::Create(nullptr, _NotificationRecipient, false));
        Recipients->SetSharedObjects(true);
        // Chosen but without a filter, so no channel is allowed for it and it receives nothing.
        Recipients->Add(Unfiltered);
        Recipients->Add(Chosen);
    }
    void BeforeDisconnect() override {
        // The hook is static and would outlive the test, while the function set below refers to a
        // local counter. Clearing it here also covers a test that ends early.
        TfrmSendNotification::SetAfterNotificationCreated(nullptr);
        // The sets refer to objects of the model, so they are released here, ahead of the
        // disconnect, and not with the fixture's members.
        Holders.reset();
        Recipients.reset();
    }
    // Asks for all four recipients, including the two that must stay empty, so a notification to
    // the wrong one shows up as an extra entry.
    std::map<std::string, std::pair<int, int>> Stored() {
        return StoredSmsAndEmail({Twice, Unfiltered, Elsewhere, Chosen});
    }

    TPersonGroup* Department = nullptr;
    TCardHolder *Anna = nullptr, *Bob = nullptr;
    TNotificationRecipient *Twice = nullptr, *Unfiltered = nullptr, *Elsewhere = nullptr, *Chosen = nullptr;
    std::unique_ptr<TCardHolderSet, TDetachedDeleter> Holders;
    std::unique_ptr<TModelSet, TDetachedDeleter> Recipients;
};

} // namespace

TEST_F(SendNotificationTest, ARecipientGetsAtMostOneOfEachChannelAndOnlyThoseTheSettingsAllow) {
    using TCounts = std::map<std::string, std::pair<int, int>>;
    // The first two flags are the system settings, the other two what the operator ticks. A
    // channel is used only if both agree.
    struct TCase {
        const char* What;
        bool SmsSetting, EmailSetting, Sms, Email;
        TCounts Expected;
    };
    // With both channels, the double-filtered recipient gets one of each and the chosen one its
    // email. With SMS alone the chosen one drops out, as its filter allows email only. In the
    // third case SMS is ticked but switched off in the settings, so the emails alone remain.
    const TCase cases[] = {
        {"both channels", true, true, true, true,
         TCounts{{"Tessornet_01 twice", {1, 1}}, {"Tessornet_01 chosen", {0, 1}}}},
        {"SMS only", true, true, true, false, TCounts{{"Tessornet_01 twice", {1, 0}}}},
        {"SMS switched off", false, true, true, true,
         TCounts{{"Tessornet_01 twice", {0, 1}}, {"Tessornet_01 chosen", {0, 1}}}},
        {"nothing checked", true, true, false, false, TCounts{}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Change([&] {
            NotificationSettings().SetSmsEnabled(c.SmsSetting);
            NotificationSettings().SetEmailEnabled(c.EmailSetting);
        });
        // Notifications of earlier cases stay stored, so each case is measured as the difference
        // from this state.
        const TCounts before = Stored();
        // Created after the settings have changed, since its boxes are enabled or disabled
        // according to them.
        TfrmSendNotification form;
        EXPECT_EQ(form.cbSms->isEnabled(), c.SmsSetting);
        EXPECT_EQ(form.cbEmail->isEnabled(), c.EmailSetting);
        EXPECT_FALSE(form.cbSms->isChecked());
        EXPECT_FALSE(form.cbEmail->isChecked());
        form.memText->setPlainText("Tessornet_01 is closed today");
        // setChecked works on a disabled box too, so in the "SMS switched off" case the tick is
        // really there and still must not lead to an SMS.
        form.cbSms->setChecked(c.Sms);
        form.cbEmail->setChecked(c.Email);
        form.Send(*Holders, *Recipients);
        TCounts made = Stored();
        for (auto& [name, counts] : made) {
            // In the second case the double-filtered recipient goes from 1 SMS and 1 email to 2
            // and 1, leaving 1 and 0. The count check is needed because at() throws for a name
            // that had nothing before.
            counts.first -= before.count(name) ? before.at(name).first : 0;
            counts.second -= before.count(name) ? before.at(name).second : 0;
        }
        // A recipient served only in earlier cases is left with 0 and 0. The expected maps do not
        // list such entries, so they are removed before comparing.
        std::erase_if(made, [](const auto& entry) { return entry.second == std::make_pair(0, 0); });
        EXPECT_EQ(made, c.Expected);
    }
}

TEST_F(SendNotificationTest, CancelAndAFailurePartWayStoreNothing) {
    TModalDriver driver;
    // Fills in everything a send needs, so that Cancel is the one reason why nothing is stored.
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmSendNotification&>(dialog);
        form.memText->setPlainText("Never sent");
        form.cbSms->setChecked(true);
        form.cbEmail->setChecked(true);
        ClickLater(form.buttons->button(QDialogButtonBox::Cancel));
    });
    TfrmSendNotification::Execute(*Holders, *Recipients);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(Stored().empty());

    int made = 0;
    TfrmSendNotification::SetAfterNotificationCreated([&] {
        // Throws when the second notification has been created. One is already complete by then,
        // so the check that follows proves that it is taken back as well.
        if (++made == 2) throw Exception("Tessornet_01 storage full");
    });
    TfrmSendNotification form;
    form.memText->setPlainText("Half sent");
    form.cbSms->setChecked(true);
    form.cbEmail->setChecked(true);
    EXPECT_THROW(form.Send(*Holders, *Recipients), Exception);
    // The full send makes three notifications, so stopping at two is truly part way.
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(Stored().empty());
    // The same send succeeds once nothing fails.
    TfrmSendNotification::SetAfterNotificationCreated(nullptr);
    // Uses the same form again: text and ticks are still in place after the failure.
    form.Send(*Holders, *Recipients);
    // The size counts recipients, not notifications: the double-filtered one and the chosen one,
    // with three notifications between them.
    EXPECT_EQ(Stored().size(), 2u);
}
