// The card search and card deactivation dialogs on each engine: a card read (by the desktop reader on a
// pseudo-terminal, or handed to the dialog as the enroller hands it) is refused with the operator's
// reason or changed, and a second client that never loaded it reads the change.
#include "desk/common/ReaderTerminal.h"
#include "desk/editors/CardHolderFixture.h"

#include "core/events/CardActivationCall.h"
#include "core/events/CardActivationProxy.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Reader.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Comment.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/Visitor.h"
#include "core/settings/User.h"
#include "core/time/DateTime.h"
#include "desk/common/CardEnroller.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "desk/editors/frmCardDeactivation.h"
#include "desk/editors/frmCardSearch.h"
#include "desk/main/frmMain.h"
#include "link/framework/DeviceDriver.h"
#include "rtl/Exception.h"
#include "rtl/ObjectHistory.h"

#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <filesystem>
#include <fstream>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

// One employee card and one visitor card start out disabled, next to an enabled card without a
// holder. Tests set the operator's rights with Grant, hand codes to a dialog, and compare the
// outcome with Stored, which reads through a second client, so a change left in this client's
// memory alone would not pass.
class CardDialogsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A fatal failure or skip in the base SetUp returns from that function but not from this
        // one, so it has to be checked here before anything is created.
        if (IsSkipped() || HasFatalFailure()) return;
        Change([&] {
            // SetUp runs after construction, so the override of a derived fixture decides this.
            if (WithController()) AddController();
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna Berg", nullptr);
            Guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
            AnnaCard = NewCard("Anna card", "0A1B0C0001", Anna);
            GuestCard = NewCard("Guest card", "0A1B0C0002", Guest);
            NewCard("Spare card", "0A1B0C0003", nullptr)->SetCardType(ctEnabled);
            // Disabled reads as 0 in Stored and enabled as 1, so a successful enabling shows as a
            // change of the first digit.
            AnnaCard->SetCardType(ctDisabled);
            GuestCard->SetCardType(ctDisabled);
            Clerk = TModelObject::Create<TUser>(Users, "Clerk");
        });
    }
    // Returning false leaves the site without a controller, and so without controller readers to
    // enroll at.
    virtual bool WithController() const { return true; }
    // Two 26-bit readers: a code read matches a stored one in its last 24 bits.
    static void AddController() {
        auto driver = std::make_shared<TTestControllerDriver>(20, "Type 20");
        driver->Readers = 2;
        driver->AccessPoints = 2;
        TController* controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        // Both readers get the 26-bit type explicitly, because the loose code match depends on the
        // reader types available on the site.
        controller->GetReaders(0)->SetReaderType(rt26Bit);
        controller->GetReaders(1)->SetReaderType(rt26Bit);
    }
    // The window is a fixture member and would otherwise live until the fixture is destroyed, so
    // it is freed here, ahead of the disconnect.
    void BeforeDisconnect() override { Window.reset(); }

    // A null holder makes an unassigned card. Call it inside Change, as the callers here do,
    // because it creates and alters model objects.
    static TCard* NewCard(const std::string& name, const std::string& code, TCardHolder* holder) {
        TCard* card = TCard::Create(Cards, name, code);
        card->SetCardHolder(holder);
        return card;
    }
    void Grant(const std::vector<TUserPermission>& permissions) {
        Change([&] {
            // The mask starts from zero, so each call replaces the clerk's earlier permissions
            // instead of adding to them. Grant({upAccess}) after Grant({upVisitors}) leaves
            // upAccess alone.
            TUserPermissions rights = 0;
            for (TUserPermission right : permissions)
                rights |= UserPermissionBit(right);
            Clerk->SetPermissions(rights);
        });
        // The rights of the running operator are loaded from the clerk once the change is
        // complete, so they match what was just set.
        OperatorRights().Load(*Clerk);
    }
    // "status expiry-used expiry | valid-from expires" of a card as a second client reads it; dates as
    // "today-end", "now" (within a minute of the test) or "-".
    std::string Stored(const TCard* card) {
        // A fresh client on the same database has none of the first client's objects, so what it
        // returns comes from storage. The lock is held until the text is complete.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        std::string text;
        const auto moment = [](double value) -> std::string {
            if (value == 0) return "-";
            // Dates count in days, so 86399/86400 is 23:59:59. This test comes before the "now"
            // test because in the last minute of a day both would match: at 23:59:30 an expiry of
            // 23:59:59 must still read as "today-end".
            if (SameDateTime(value, Today() + 86399.0 / 86400.0)) return "today-end";
            if (std::abs(value - NowDateTime()) < OneMinute) return "now";
            return FormatDateTime("dd.mm.yyyy hh:nn:ss", value);
        };
        test::InTransaction(*other.Storage, [&] {
            const TCard* stored = other.LoadIn(card);
            text = std::to_string(stored->GetCardType()) + " " +
                   (stored->GetIsExpiredUsed() ? "used " : "unused ") + moment(stored->GetExpired());
            // The part after the bar appears for a visitor's card alone. An employee's card, or
            // one with no holder, gives just the status and expiry, such as "1 used today-end".
            if (const auto* visitor = dynamic_cast<const TVisitor*>(stored->GetCardHolder()))
                text += " | " + moment(visitor->GetValidFrom()) + " " + moment(visitor->GetExpires());
        });
        return text;
    }

    TCardHolder* Anna = nullptr;
    TCardHolder* Guest = nullptr;
    TCard* AnnaCard = nullptr;
    TCard* GuestCard = nullptr;
    TUser* Clerk = nullptr;
    std::unique_ptr<TfrmMain> Window;
};

// Each mode refuses what the operator may not do, in red, and reads on; what it may do is changed in
// one save, after a confirmation when the code matched only in the readers' form.
TEST_F(CardDialogsTest, CardSearchModesRefuseOrChangeTheCardRead) {
    // The codes differ in the leading 0A1B and agree in the last six hex digits, 0C0001, which are
    // the 24 bits compared. Without this loose match the confirmation cases below would end as
    // unknown cards.
    ASSERT_TRUE(TCard::IsEqualCardCodes("0A1B0C0001", "00000C0001", TReader::GetAvailableReaderTypes()));
    // Taken before any case runs, as the expected state after each refusal.
    const std::string annaBefore = Stored(AnnaCard), guestBefore = Stored(GuestCard);
    struct TCase {
        TCardSearchMode Mode;
        std::vector<TUserPermission> Rights;
        std::string Code;
        // Given to the confirmation box if one appears. Cases without a question never use it.
        QMessageBox::StandardButton Answer;
        // The prompt after the read, or empty when the dialog closed.
        std::string Prompt;
        // The confirmation asked, or empty.
        std::string Question;
        // Null skips the check of the stored state, and the Stored text is then ignored.
        TCard* Card;
        std::string Stored;
    };
    // For a visitor the day's limit goes on the person: valid from now until the end of today,
    // with the card's own expiry unused. For an employee it goes on the card, as in "1 used
    // today-end".
    const std::string guestOpen = "1 unused - | now today-end";
    // The cases share the same two cards and run in order, so the state carries over. Refusals
    // stand before the changes, while the starting states still hold, and each disabling follows
    // the enabling whose dates it expects: the guest goes from "1 unused - | now today-end" to "0
    // unused - | now today-end". That last "now" also needs the loop to get there within a minute
    // of the enabling.
    const std::vector<TCase> cases = {
        {csmEnableForToday,
         {upAccess},
         "0A1B0C0009",
         QMessageBox::Yes,
         "Card is unknown. Try another card.",
         "",
         AnnaCard,
         annaBefore},
        {csmEnableForToday,
         {upAccess},
         "0A1B0C0003",
         QMessageBox::Yes,
         "You cannot enable unused card",
         "",
         nullptr,
         ""},
        {csmDisable,
         {upAccess},
         "0A1B0C0003",
         QMessageBox::Yes,
         "You cannot disable unused card",
         "",
         nullptr,
         ""},
        {csmEnableForToday,
         {upVisitors},
         "0A1B0C0001",
         QMessageBox::Yes,
         "You can not enable employee's card - no permissions",
         "",
         AnnaCard,
         annaBefore},
        {csmDisable,
         {upVisitors, upPersonnel},
         "0A1B0C0001",
         QMessageBox::Yes,
         "You cannot disable employee's card - no permissions",
         "",
         AnnaCard,
         annaBefore},
        {csmEnableForToday,
         {upAccess},
         "0A1B0C0002",
         QMessageBox::Yes,
         "You can not enable visitor's card - no permissions",
         "",
         GuestCard,
         guestBefore},
        {csmDisable,
         {upAccess},
         "0A1B0C0002",
         QMessageBox::Yes,
         "You cannot disable visitor's card - no permissions",
         "",
         GuestCard,
         guestBefore},
        {csmSearch,
         {upVisitors},
         "0A1B0C0001",
         QMessageBox::Yes,
         "You can not view employee's cards - no permissions",
         "",
         nullptr,
         ""},
        // Matched only in the readers' form: No changes nothing.
        {csmEnableForToday,
         {upVisitors},
         "00000C0002",
         QMessageBox::No,
         "",
         "Card holder - \"Guest\". Do you confirm processing of this card?",
         GuestCard,
         guestBefore},
        {csmEnableForToday,
         {upVisitors},
         "00000C0002",
         QMessageBox::Yes,
         "",
         "Card holder - \"Guest\". Do you confirm processing of this card?",
         GuestCard,
         guestOpen},
        {csmEnableForToday, {upAccess}, "0A1B0C0001", QMessageBox::Yes, "", "", AnnaCard, "1 used today-end"},
        // Disabling leaves the expiry as it was.
        {csmDisable, {upAccess}, "0A1B0C0001", QMessageBox::Yes, "", "", AnnaCard, "0 used today-end"},
        {csmDisable,
         {upVisitors},
         "0A1B0C0002",
         QMessageBox::Yes,
         "",
         "",
         GuestCard,
         "0 unused - | now today-end"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Mode) + " " + c.Code + " " + c.Prompt);
        Grant(c.Rights);
        // Not shown: the code comes as the enroller would hand it over.
        TfrmCardSearch form(c.Mode);
        TBoxAnswers boxes({c.Answer});
        form.CardRead(c.Code, rt26Bit);
        if (c.Prompt.empty()) {
            // Acceptance may come from a queued event, so the loop pumps events until the result
            // changes.
            EXPECT_TRUE(ProcessEventsUntil([&] { return form.result() == QDialog::Accepted; }));
            EXPECT_EQ(boxes.Texts, c.Question.empty() ? TLines{} : TLines{c.Question});
        } else {
            // Handles whatever the read has queued, so that a late acceptance would show in the
            // next check.
            ProcessPendingEvents();
            // A dialog's result is Rejected from the start, so this shows that it was not
            // accepted, and the prompt shows which refusal was given.
            EXPECT_EQ(form.result(), QDialog::Rejected) << "reads on";
            EXPECT_EQ(form.lblPrompt->text().toStdString(), c.Prompt);
        }
        if (c.Card) {
            EXPECT_EQ(Stored(c.Card), c.Stored);
        }
    }
}

// A change is loaded into the controllers: the activation progress sends the card as a call that the
// controller service carries out.
TEST_F(CardDialogsTest, EnablingSendsTheCardToTheControllerService) {
    Grant({upAccess});
    TDevice* controller = nullptr;
    // The device's object id is passed to the service program below, so it has to exist before the
    // search starts.
    Change([&] { controller = TDeviceDriver::AddNewDevice(585, "Tessornet_02", nullptr, 2); });
    auto proxy = TCardActivationProxy::Create();
    // The process id in the name keeps test programs running side by side from sharing the file.
    const auto go =
        std::filesystem::temp_directory_path() / ("kord-search-card-go-" + std::to_string(getpid()));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // service is started with its path.
    std::ofstream(go.string()).put('x');
    std::string result;
    TModalDriver driver;
    // The handler runs while the progress dialog is open, so the service is started after the
    // search has reached its activation step.
    driver.Then([&](QDialog& dialog) {
        auto& progress = dynamic_cast<TfrmCardCommandProgress&>(dialog);
        const pid_t service =
            StartTestProgram("kord_card_service", {ConnectionString(), "success", go.string(),
                                                   std::to_string(controller->GetObjectId().Value)});
        EXPECT_TRUE(ClientProcessSucceeded(service));
        // The service has ended by now, but the dialog learns of it through events, which must be
        // pumped here. The label is copied before the close button is clicked.
        EXPECT_TRUE(ProcessEventsUntil([&] { return progress.GetFinished(); }));
        result = progress.lblResult->text().toStdString();
        ClickLater(progress.btnClose);
    });
    {
        TfrmCardSearch form(csmEnableForToday);
        form.CardRead("0A1B0C0001", rt26Bit);
        // Waits for three things: the search accepted, the handler finished and no modal dialog
        // left open. Leaving earlier would destroy the form while the progress dialog could still
        // be running above it.
        EXPECT_TRUE(ProcessEventsUntil([&] {
            return form.result() == QDialog::Accepted && driver.Done() && !QApplication::activeModalWidget();
        }));
    }
    std::filesystem::remove(go);
    EXPECT_EQ(result, "Done.");
    EXPECT_EQ(Stored(AnnaCard), "1 used today-end");
    TLines sent;
    {
        TClient other(ConnectionString());
        TAdoRemoteCallCollection calls(true, "Tessornet_01");
        other.InTransaction([&] {
            auto found = calls.GetEnumerator(*other.Storage, _CardActivationCall, 0);
            // Calls of other types are passed over by the cast. The names of all cards in the
            // matching calls are collected, so a repeated call or an extra card would also fail
            // the comparison.
            while (found->MoveNext())
                if (auto* call = dynamic_cast<TCardActivationCall*>(found->GetRemoteCall()))
                    for (int32_t i = 0; i < call->GetCards()->GetCount(); ++i)
                        sent.push_back(call->GetCards()->GetCard(i)->GetName());
        });
    }
    EXPECT_EQ(sent, TLines{"Anna card"});
    // The activator is cleared while the proxy still exists, so later tests are not left with one
    // that refers to a destroyed proxy.
    SetCardActivator(nullptr);
    proxy.reset();
}

// Mode 0 selects the card read at the desktop reader (a pseudo-terminal here) and closes; without any
// enrolling device the search is not shown at all.
TEST_F(CardDialogsTest, CardSearchReadsAtTheDesktopReaderOrSaysThereIsNone) {
    Grant({upPersonnel, upAccess});
    // The code matches the line sent below: the bracketed 0A1B comes first, then decimal 012 as
    // hex 0C, then decimal 34567 as hex 8707, giving 0A1B0C8707.
    Change([&] { NewCard("Gate card", "0A1B0C8707", Anna); });
    {
        // Declared before the terminal, so it is destroyed after it and the folder outlasts the
        // terminal placed in it.
        TReaderFolders folders;
        TReaderTerminal terminal(folders.Folder, "ttyUSB3", 63);
        terminal.SetAnswer("USB TESSOR DESKTOP READER");
        ASSERT_TRUE(terminal.Registered);
        // The port is remembered before Prepare, so the dialog can pick it as its source without a
        // choice by the operator.
        ASSERT_TRUE(KordRegistry().SetLocalReaderPort(63));
        TfrmCardSearch form(csmSearch);
        form.Prepare();
        form.show();
        EXPECT_EQ(form.GetDeviceBox()->GetPort(), 63) << "the remembered source";
        // The card line is held back until the dialog has written its command to the terminal,
        // which shows that the port is open and in use.
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return terminal.Received().find("bt\r\n") != std::string::npos; }));
        terminal.Send("Em-Marine[0A1B] 012,34567\r\n");
        EXPECT_TRUE(ProcessEventsUntil([&] { return !form.isVisible(); }));
        EXPECT_EQ(form.result(), QDialog::Accepted);
        // The search returns no card to the caller. The selection shows as the current entry of
        // the window history.
        auto* selected = dynamic_cast<TCard*>(WindowNotifier().GetHistory().GetCurrent());
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->GetName(), "Gate card");
        // Polled, because the port may be released a little after the dialog disappears.
        EXPECT_TRUE(WaitFor([] { return TLocalRsReader::IsPortAvailable(63); })) << "stopped when closed";
    }
    (void)KordRegistry().SetLocalReaderPort(0);
}

// Same cards and operator, but no controller. Together with reader folders that hold no terminal,
// this leaves no source to enroll from.
class CardDialogsWithoutDeviceTest : public CardDialogsTest {
protected:
    bool WithController() const override { return false; }
};

TEST_F(CardDialogsWithoutDeviceTest, CardSearchWithoutAnyDeviceIsNotShown) {
    TReaderFolders none;
    // Caught by hand so that the message can be compared as well as the type.
    try {
        TfrmCardSearch::Execute(csmEnableForToday, nullptr);
        ADD_FAILURE() << "shown without a device";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No enrollment device");
    }
    Window = std::make_unique<TfrmMain>();
    Window->UpdateActions();
    // Triggering a disabled action does nothing, so it must be enabled for the message box check
    // below to mean anything.
    ASSERT_TRUE(Window->GetAction("acCardSearch")->isEnabled());
    // No handler is queued, so a search dialog that opened would be counted as unexpected, while
    // the message box is recorded.
    TModalDriver driver;
    Window->GetAction("acCardSearch")->trigger();
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Text, "No enrollment device");
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
}

// Visitors' cards are listed once each; an employee's card, an unknown card and a second read of the
// same card are listed as refused; with nothing accepted, nothing is deactivated.
TEST_F(CardDialogsTest, DeactivationListsEachVisitorCardOnce) {
    TfrmCardDeactivation form;
    // Adding an employee's card directly throws, while reading the same card adds a refused row.
    EXPECT_THROW(form.AddVisitorCard(AnnaCard), EInvalidOperation);
    form.CardRead("0A1B0C0001", rt26Bit);
    form.CardRead("0A1B0C0009", rt26Bit);
    {
        TBoxAnswers boxes({});
        // The list already has two rows here, both refused, so the message depends on accepted
        // rows and not on an empty list.
        form.btnDeactivateClick();
        EXPECT_EQ(boxes.Texts, TLines{"There are no cards to deactivate."});
    }
    form.AddVisitorCard(GuestCard);
    // The same card that was just added directly, so duplicates are caught across both ways into
    // the list.
    form.CardRead("0A1B0C0002", rt26Bit);
    std::vector<std::pair<std::string, bool>> rows;
    for (int i = 0; i < form.lvCards->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = form.lvCards->topLevelItem(i);
        rows.emplace_back(row->text(0).toStdString() + " " + row->text(1).toStdString(),
                          TfrmCardDeactivation::IsAccepted(row));
    }
    // Newest first, because each row goes in at the top: the duplicate read last leads, and the
    // employee's card read first ends the list.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"0A1B0C0002 Card is already in deactivation list", false},
        {"0A1B0C0002 Card enrolled for visitor \"Guest\". Card will be deactivated", true},
        {"0A1B0C0009 Card is not enrolled for visitor", false},
        {"0A1B0C0001 Card is not enrolled for visitor", false},
    };
    EXPECT_EQ(rows, expected);

    TReaderFolders folders;
    {
        // Shown and freed without being closed: the device box empties itself after the dialog's end.
        TfrmCardDeactivation shown;
        shown.show();
        ProcessPendingEvents();
    }
    // The main window lists the current visitor's cards.
    Window = std::make_unique<TfrmMain>();
    // The dialog takes its first card from this selection, with no card read.
    Window->SetCurrentObject(Guest);
    Window->UpdateActions();
    TModalDriver driver;
    // Starts at -1 so that a handler that never ran differs from an empty list, which would give
    // 0.
    int listed = -1;
    driver.Then([&](QDialog& dialog) {
        auto& deactivation = dynamic_cast<TfrmCardDeactivation&>(dialog);
        listed = deactivation.lvCards->topLevelItemCount();
        // Closes the dialog without deactivating, since the test is about the row already listed
        // for the guest's single card.
        deactivation.reject();
    });
    Window->GetAction("acCardDeactivation")->trigger();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(listed, 1);
}

} // namespace
