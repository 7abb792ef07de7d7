// The card creation wizard on each engine, driven through its pages as an operator would: what it makes
// is read back by a second client process that never loaded it. The desktop reader is played on a
// pseudo-terminal.
#include "desk/common/ReaderTerminal.h"
#include "desk/editors/CardHolderFixture.h"

#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Reader.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "desk/common/CardEnroller.h"
#include "desk/common/LocalRsReader.h"
#include "desk/editors/CreationData.h"
#include "desk/editors/frmWizardCreateCard.h"
#include "desk/main/frmMain.h"
#include "rtl/Exception.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <fstream>
#include <functional>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

// The expected value is facility * 65536 + number, so "100,200" gives 6553800, and the largest
// pair, "255,65535", gives 16777215, which is also the largest single number taken. Either part
// out of range, a second separator, letters, a sign or an empty text give -1. A separator with
// nothing after it is not an error: "100," reads as the single number 100, not as facility 100.
TEST(CreationDataTest, BatchCodesAreReadAsFacilityAndNumberOrAsOneNumber) {
    const struct {
        const char* Text;
        int64_t Value;
    } cases[] = {
        {"100,200", 100 * 65536 + 200},
        {"100/200", 100 * 65536 + 200},
        {"255,65535", 16777215},
        {"0,0", 0},
        {"16777215", 16777215},
        {"16777216", -1},
        {"256,1", -1},
        {"1,65536", -1},
        {"7,abc", -1},
        {"1,2/3", -1},
        {"twelve", -1},
        {"-1", -1},
        {"", -1},
        {"100,", 100},
        {"100/", 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCreationData_Card::ParseBatchCode(c.Text), c.Value) << '"' << c.Text << '"';
}

// Wizard tests share one pattern: a test sets Holder, RunWizard works the pages from inside the
// wizard's own run, and StoredMembers or StoredCards then reads the result from outside this
// client, so that a change made in memory but not stored is noticed.
class CardWizardTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be looked for here before the devices and personnel are touched.
        if (IsSkipped() || HasFatalFailure()) return;
        Change([&] {
            // WithHost is virtual and SetUp runs on the finished object, so a derived fixture can
            // leave the host out without repeating the rest of the set-up.
            if (WithHost()) THost::Create(Devices, "Tessornet host", nullptr, nullptr, 0, 0, 2);
            Anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
            Boris = TCardHolder::Create<TPerson>(Personnel, "Boris", nullptr);
        });
        Wizard = std::make_unique<TfrmWizardCreateCard>();
        KeepSmall(*Wizard);
        // The lambda reads the member when it is called, not now. A test can therefore change
        // Holder between two runs of the same wizard.
        Wizard->SetHolderSource([this] { return Holder; });
        Holder = Anna;
    }
    virtual bool WithHost() const { return true; }
    // The commit hook and the reader port belong to no single wizard, so they are put back here or
    // the next test in this process would start with them. The wizard and the window are destroyed
    // here rather than with the fixture, whose members would go only after the whole tear-down.
    void BeforeDisconnect() override {
        TfrmWizardCreateCard::SetBeforeCommit(nullptr);
        Wizard.reset();
        Window.reset();
        (void)KordRegistry().SetLocalReaderPort(0);
    }

    // Windows under 131072 pixels: Qt draws larger ones with its own thread pool, whose hand-overs
    // ThreadSanitizer cannot see inside the uninstrumented Qt libraries.
    static void KeepSmall(QWidget& window) {
        // The minimum size goes first, because Qt would not let the resize go below it. 400 x 320
        // is 128000 pixels, just under the 131072 limit.
        window.setMinimumSize(0, 0);
        window.resize(400, 320);
    }
    // Runs the wizard in the mode while steps work its pages; whatever steps leave open is cancelled.
    bool RunWizard(int32_t mode, const std::function<void(TfrmWizardCreateCard&)>& steps) {
        // Run does not return until the wizard closes, so the steps are queued first and run from
        // its event loop. The reject afterwards matters for failing tests too: a failed ASSERT
        // leaves just the steps function, and without the reject the wizard would stay open and
        // Run would not come back.
        QTimer::singleShot(0, Wizard.get(), [&] {
            steps(*Wizard);
            if (Wizard->isVisible()) Wizard->reject();
        });
        // The result is what tells a finished run from a cancelled one: true after the steps
        // accept, false when they leave the wizard open and it is rejected.
        return Wizard->Run(mode);
    }
    // From the welcome step to the method page, where the method is chosen and the wizard moves on.
    static void ChooseMethod(TfrmWizardCreateCard& wizard, QRadioButton* method,
                             bool defaultAttributes = true) {
        // Step 0 is the welcome step. A test that has already moved on to look at the method page
        // can still call this, as the step is then skipped.
        if (wizard.currentId() == 0) wizard.next();
        // A fatal assertion here ends this helper but not its caller, which is why callers check
        // the current page again before they use it.
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stMethod);
        method->setChecked(true);
        // With the default attributes kept, the method's own page is the last one and can be
        // accepted directly; without them the attributes page follows it.
        wizard.frameMethod->cbUseDefaultCardAttributes->setChecked(defaultAttributes);
        wizard.next();
    }
    // Should the page refuse the values, the assertion returns before accept and shows the page's
    // prompt. RunWizard then cancels the wizard and its result is false, so the test fails instead
    // of hanging.
    static void Batch(TfrmWizardCreateCard& wizard, const char* first, const char* count) {
        ChooseMethod(wizard, wizard.frameMethod->rbCreateBatch);
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stBatch);
        wizard.frameBatch->edFirstCardCode->setText(first);
        wizard.frameBatch->edCount->setText(count);
        ASSERT_TRUE(wizard.frameBatch->isComplete()) << wizard.frameBatch->lblPrompt->text().toStdString();
        wizard.accept();
    }

    // The names of the set's members as another workstation's program reads them, sorted.
    TLines StoredMembers(const TOBPersistent* set) {
        // The process id and the test's name keep the file apart from those of other tests and of
        // test processes running at the same time.
        const auto file = std::filesystem::temp_directory_path() /
                          ("kord-members-" + std::to_string(getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const pid_t reader = StartTestProgram("kord_desk_test_program",
                                              {"--members", ConnectionString(), "tester", "secret",
                                               std::to_string(set->GetObjectId().Value), file.string()});
        // This check is needed beside the list itself: a file that was not written reads as no
        // lines, which would look just like the empty set that some tests expect.
        EXPECT_TRUE(ClientProcessSucceeded(reader));
        TLines lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::filesystem::remove(file);
        return lines;
    }
    // "name code holder" of each card as a second client finds it, sorted by name.
    TLines StoredCards() {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        TLines lines;
        // The work sits in a lambda returning void because ASSERT_NE needs a void function, and
        // StoredCards returns a list. If the assertion fails, the list comes back empty.
        test::InTransaction(*other.Storage, [&] {
            auto* cards = dynamic_cast<TCardSet*>(other.Storage->GetObject(Cards->GetObjectId()));
            ASSERT_NE(cards, nullptr);
            for (int32_t i = 0; i < cards->GetCount(); ++i) {
                const TCard* card = cards->GetCard(i);
                lines.push_back(card->GetName() + " " + card->GetCardCode() + " " +
                                (card->GetCardHolder() ? card->GetCardHolder()->GetName() : "-"));
            }
        });
        // Whole lines are sorted by character code, and expected lists must follow that order: "0
        // 0000..." comes before "003/..." and that before "0[1] ...", as a space sorts before
        // digits and digits before a bracket.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Cards made here go straight to the card set, past the wizard's pages and their checks.
    // Without a holder the card counts as unused, which the list page and the enrolling page both
    // depend on.
    TCard* NewCard(const std::string& name, const std::string& code, TCardHolder* holder = nullptr) {
        TCard* card = nullptr;
        Change([&] {
            card = TCard::Create(Cards, name, code);
            card->SetCardHolder(holder);
        });
        return card;
    }
    // A controller whose two readers are of the types.
    void AddReaders(TReaderType first, TReaderType second) {
        Change([&] {
            auto driver = std::make_shared<TTestControllerDriver>(20, "Type 20");
            // The reader count is set before the controller is created from the driver, since
            // readers 0 and 1 are given their types right after. Those types decide whether a code
            // read with fewer bits gets a warning on the enrolling page.
            driver->Readers = 2;
            driver->AccessPoints = 2;
            TController* controller =
                TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
            controller->GetReaders(0)->SetReaderType(first);
            controller->GetReaders(1)->SetReaderType(second);
        });
    }

    TCardHolder* Anna = nullptr;
    TCardHolder* Boris = nullptr;
    // The cardholder that the wizard is told is current; null stands for none, and cards made then
    // have no holder.
    TCardHolder* Holder = nullptr;
    std::unique_ptr<TfrmWizardCreateCard> Wizard;
    // Empty unless a test makes it. The window has a card wizard of its own, separate from the
    // Wizard above, so RunWizard does not drive it.
    std::unique_ptr<TfrmMain> Window;
};

// The main window's new-card command runs its wizard for the current cardholder, and the one card made
// becomes current.
TEST_F(CardWizardTest, TheNewCardCommandMakesTheCardCurrent) {
    Window = std::make_unique<TfrmMain>();
    // No holder source is set by this test: the card must reach Anna through the window's current
    // object alone.
    Window->SetCurrentObject(Anna);
    TfrmWizardCreateCard* wizard = Window->GetCardWizard();
    ASSERT_NE(wizard, nullptr);
    KeepSmall(*wizard);
    // Queued before the command is triggered, because the trigger runs the wizard to its end
    // before it returns and the steps have to happen meanwhile.
    QTimer::singleShot(0, wizard, [&] {
        ChooseMethod(*wizard, wizard->frameMethod->rbCreate);
        ASSERT_EQ(wizard->currentId(), TfrmWizardCreateCard::stManual);
        wizard->frameCodeName->edName->setText("Anna card");
        wizard->frameCodeName->edCode->setText("0A1B0D0002");
        wizard->accept();
    });
    Window->GetAction("acNewCard")->trigger();
    if (wizard->isVisible()) wizard->reject();
    auto* card = dynamic_cast<TCard*>(Window->GetCurrentObject());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetName(), "Anna card");
    EXPECT_EQ(StoredMembers(Anna->GetCards()), TLines{"Anna card"});
}

// Same fixture and same people, but SetUp creates no host, the one condition under which the
// command must refuse to start.
class CardWizardWithoutHostTest : public CardWizardTest {
protected:
    bool WithHost() const override { return false; }
};

TEST_F(CardWizardWithoutHostTest, WithoutARegisteredComputerTheOperatorIsToldBeforeAnyPage) {
    Window = std::make_unique<TfrmMain>();
    KeepSmall(*Window->GetCardWizard());
    Window->SetCurrentObject(Anna);
    // Closes the wizard should it open, and says so.
    bool shown = false;
    QTimer::singleShot(0, Window->GetCardWizard(), [&] {
        shown = Window->GetCardWizard()->isVisible();
        Window->GetCardWizard()->reject();
    });
    // Has to exist before the trigger, since the message box opens and waits for its answer inside
    // that call. It also keeps the text for the check below.
    TBoxAnswers boxes({QMessageBox::Ok});
    Window->GetAction("acNewCard")->trigger();
    EXPECT_EQ(boxes.Texts, TLines{"Host is not registered. Run controller service to register host."});
    // The condition is never true, so this handles events for the full 100 ms. The queued lambda
    // thereby gets its turn even if the command handled no events itself, and it runs while the
    // local it writes to still exists.
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(shown);
    EXPECT_EQ(StoredMembers(Cards), TLines{});
}

// A batch is named and coded from its first code; codes already in use are left out, names made unique.
TEST_F(CardWizardTest, ABatchMakesTheMissingCardsOfItsRangeForTheHolder) {
    // Takes the middle code of the first batch. Facility 100 is 64 in hexadecimal and 200 is C8,
    // so three cards from "100,200" would be 00006400C8, C9 and CA; C9 is in use, and two are
    // made.
    NewCard("Spare card", "00006400C9");
    // Holds the name "0", not a code the batches want. The batch from "9" reaches code 10, 0A in
    // hexadecimal, whose name is expected to be a single character, "0"; as that is taken, the
    // card becomes "0[1]".
    NewCard("0", "00000000FF");
    ASSERT_TRUE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) { Batch(wizard, "100,200", "3"); }));
    EXPECT_EQ(Wizard->GetCreatedCount(), 2);
    Holder = nullptr;
    ASSERT_TRUE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) { Batch(wizard, "9", "2"); }));
    Holder = Boris;
    ASSERT_TRUE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) { Batch(wizard, "3/7", "1"); }));
    // A first code with a separator gives padded names that keep that separator: "3/7" becomes
    // "003/00007" with code 0000030007, 3 being the facility and 7 the number. A plain "9" stays
    // unpadded.
    EXPECT_EQ(StoredCards(), (TLines{"0 00000000FF -", "003/00007 0000030007 Boris", "0[1] 000000000A -",
                                     "100,00200 00006400C8 Anna", "100,00202 00006400CA Anna",
                                     "9 0000000009 -", "Spare card 00006400C9 -"}));
    EXPECT_EQ(StoredMembers(Anna->GetCards()), (TLines{"100,00200", "100,00202"}));
}

// The batch page never lets a batch run past number 65535 of its facility.
TEST_F(CardWizardTest, TheBatchPageRefusesWhatRunsPastTheFacility) {
    // The largest count is 65536 less the number within the facility: 1 for number 65535, 65535
    // for number 1 and 65524 for number 12. A code without a separator is split first, so 16777215
    // is 255,65535 and leaves room for one card. A wrong first code is reported before the count
    // matters.
    const struct {
        const char* First;
        const char* Count;
        const char* Prompt; // empty: accepted
    } cases[] = {
        {"255,65535", "1", ""},
        {"255,65535", "2", "Please enter valid number of cards in batch (1 - 1)"},
        {"0,1", "65535", ""},
        {"0/1", "65536", "Please enter valid number of cards in batch (1 - 65535)"},
        {"16777215", "1", ""},
        {"12", "0", "Please enter valid number of cards in batch (1 - 65524)"},
        {"12", "many", "Please enter valid number of cards in batch (1 - 65524)"},
        {"256,0", "1",
         "Please enter full decimal card code (0 - 16777215)\r\nor facility code with card number (000,00000 "
         "- "
         "255,65535)"},
    };
    // False is expected because the steps only try values and do not accept, so RunWizard cancels
    // the wizard.
    EXPECT_FALSE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) {
        ChooseMethod(wizard, wizard.frameMethod->rbCreateBatch);
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stBatch);
        for (const auto& c : cases) {
            wizard.frameBatch->edFirstCardCode->setText(c.First);
            wizard.frameBatch->edCount->setText(c.Count);
            EXPECT_EQ(wizard.frameBatch->lblPrompt->text().toStdString(), c.Prompt)
                << c.First << " " << c.Count;
            EXPECT_EQ(wizard.frameBatch->isComplete(), *c.Prompt == 0) << c.First << " " << c.Count;
        }
    }));
    EXPECT_EQ(StoredCards(), TLines{}) << "cancelled: nothing made";
}

// Every card of a run is saved in one transaction: a failure before its commit leaves none, and the
// operator hears of it.
TEST_F(CardWizardTest, AFailureBeforeTheCommitLeavesNoCardOfTheBatch) {
    // The hook runs once the cards of the run have been made but before they are committed, so its
    // exception stands in for a store that fails at the last moment.
    TfrmWizardCreateCard::SetBeforeCommit([] { throw Exception("Disk full"); });
    try {
        RunWizard(0, [&](TfrmWizardCreateCard& wizard) { Batch(wizard, "100,200", "50"); });
        // Reached when Run returns normally, which would mean that the failure was swallowed
        // somewhere between the commit and the caller.
        ADD_FAILURE() << "no failure reported";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Disk full");
    }
    // Two sides are checked: the objects in this client's memory must be rolled back, and the
    // store, read by another process, must hold nothing.
    EXPECT_EQ(Anna->GetCards()->GetCount(), 0);
    EXPECT_EQ(Cards->GetCount(), 0);
    EXPECT_EQ(StoredMembers(Cards), TLines{});
    TfrmWizardCreateCard::SetBeforeCommit(nullptr);
    // The same wizard object must be usable after the failure, and the codes of the failed run
    // must be free again, or the batch would leave them out as already in use.
    ASSERT_TRUE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) { Batch(wizard, "100,200", "50"); }));
    EXPECT_EQ(StoredMembers(Anna->GetCards()).size(), 50u);
}

// The manual page names the first rule its name or code breaks; the attributes page gives every card
// its PIN, status and flags.
TEST_F(CardWizardTest, AManualCardIsCheckedAndTakesTheAttributesOfItsPage) {
    NewCard("Boris card", "0A1B0D0001", Boris);
    Holder = Anna;
    ASSERT_TRUE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) {
        ChooseMethod(wizard, wizard.frameMethod->rbCreate, false);
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stManual);
        // Each row breaks one rule and keeps the rest valid, so the prompt shows which rule was
        // found. Spaces alone count as an empty name, five digits are one too few, and 0a1b0d0001
        // conflicts with 0A1B0D0001 because letter case makes no difference. The valid row must
        // stay last, since the wizard goes on with the values it leaves in the page.
        const struct {
            const char* Name;
            const char* Code;
            const char* Prompt;
        } cases[] = {
            {"", "0A1B0D0002", "Please enter non-empty name."},
            {"   ", "0A1B0D0002", "Please enter non-empty name."},
            {"Boris card", "0A1B0D0002", "Card with such name already exists. Please enter unique name."},
            {"Anna card", "12345",
             "Please enter valid card code \r\n(six to ten digits \"0\"-\"9\", \"A\"-\"F\")."},
            {"Anna card", "0a1b0d0001",
             "Please enter unique card code according to reader bitness \r\n(conflict with existing code "
             "0A1B0D0001)."},
            {"Anna card", "0A1B0D0002", ""},
        };
        for (const auto& c : cases) {
            wizard.frameCodeName->edName->setText(c.Name);
            wizard.frameCodeName->edCode->setText(c.Code);
            EXPECT_EQ(wizard.frameCodeName->lblPrompt->text().toStdString(), c.Prompt) << c.Name << c.Code;
            EXPECT_EQ(wizard.frameCodeName->isComplete(), *c.Prompt == 0) << c.Name << c.Code;
        }
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stAttributes);
        auto& page = *wizard.frameParameters;
        EXPECT_TRUE(page.cbAllowDayNightSwitch->isHidden());
        EXPECT_EQ(page.cbType->currentText(), "Enabled");
        page.edPin->setText("4711");
        EXPECT_EQ(page.edPin->echoMode(), QLineEdit::Password) << "a PIN is typed unseen";
        // The signals are emitted directly in place of a mouse press and release: the PIN is
        // readable while the button is held and hidden again as soon as it is let go.
        page.btnShowPin->pressed();
        EXPECT_EQ(page.edPin->echoMode(), QLineEdit::Normal);
        page.btnShowPin->released();
        EXPECT_EQ(page.edPin->echoMode(), QLineEdit::Password);
        // The type is used as the list index, so the list's entries must keep the order of the
        // card type values. The stored type is compared further down, which would show a shifted
        // list.
        page.cbType->setCurrentIndex(ctBlocked);
        page.cbSecurity->setChecked(true);
        page.cbAntipassbackDisabled->setChecked(true);
        EXPECT_FALSE(page.dtpExpired->isEnabled());
        page.cbExpired->setChecked(true);
        EXPECT_TRUE(page.dtpExpired->isEnabled());
        wizard.accept();
    }));
    // Fatal, because the first created object is used below without another check.
    ASSERT_EQ(Wizard->GetCreatedCount(), 1);
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    test::InTransaction(*other.Storage, [&] {
        auto* card =
            dynamic_cast<TCard*>(other.Storage->GetObject(Wizard->GetCreatedObject(0)->GetObjectId()));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->GetName(), "Anna card");
        EXPECT_EQ(card->GetCardCode(), "0A1B0D0002");
        ASSERT_NE(card->GetCardHolder(), nullptr);
        EXPECT_EQ(card->GetCardHolder()->GetName(), "Anna");
        EXPECT_EQ(card->GetPIN(), "4711");
        EXPECT_EQ(card->GetCardType(), ctBlocked);
        EXPECT_TRUE(card->GetSecurity());
        EXPECT_TRUE(card->GetAntipassbackDisabled());
        // VIP was left unchecked on the page while the flags beside it were set, so a flag written
        // to the wrong place would show here.
        EXPECT_FALSE(card->GetVIP());
        EXPECT_TRUE(card->GetIsExpiredUsed());
    });
}

// Started at the unused cards without a holder, or with no unused card, the wizard shows its method
// page with enrolment chosen; with both it goes straight to the list, whose checked cards the holder
// gets.
TEST_F(CardWizardTest, StartingAtTheUnusedCardsNeedsAHolderAndAnUnusedCard) {
    NewCard("Boris card", "0A1B0D0001", Boris);
    // Boris has the one card there is, so neither pass has an unused card. The first also lacks a
    // holder; the second has Anna, which leaves the missing card as the sole reason for the method
    // page.
    for (const bool withHolder : {false, true}) {
        SCOPED_TRACE(withHolder ? "no unused card" : "no holder");
        Holder = withHolder ? Anna : nullptr;
        EXPECT_FALSE(RunWizard(1, [&](TfrmWizardCreateCard& wizard) {
            ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stMethod) << "no welcome step";
            EXPECT_FALSE(wizard.frameMethod->rbChoose->isEnabled());
            EXPECT_TRUE(wizard.frameMethod->rbEnroll->isChecked());
            EXPECT_TRUE(wizard.frameMethod->cbUseDefaultCardAttributes->isChecked());
        }));
    }
    NewCard("Spare card", "0A1B0E0001");
    NewCard("Lobby spare", "0A1B0E0002");
    NewCard("Gate spare", "0A1B0E0003");
    Holder = Anna;
    ASSERT_TRUE(RunWizard(1, [&](TfrmWizardCreateCard& wizard) {
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stChooseFromList);
        auto& page = *wizard.frameChooseFromList;
        EXPECT_EQ(page.lvCards->topLevelItemCount(), 3) << "cards of a holder are not offered";
        EXPECT_FALSE(page.isComplete());
        // The filter looks in codes as well as names, at any position and whatever the letter
        // case: "0e0002" finds 0A1B0E0002, and "SPARE" below finds both "Lobby spare" and "Spare
        // card". It takes effect when the button is clicked, not while typing.
        page.edFilter->setText("0e0002");
        page.btnLookupVisitor->click();
        ASSERT_EQ(page.lvCards->topLevelItemCount(), 1);
        page.edFilter->setText("SPARE");
        page.btnLookupVisitor->click();
        ASSERT_EQ(page.lvCards->topLevelItemCount(), 3);
        EXPECT_EQ(page.lvCards->topLevelItem(0)->text(0), "Gate spare") << "sorted by name";
        // By name the rows are Gate spare, Lobby spare and Spare card, so rows 0 and 2 leave
        // "Lobby spare" unchecked, and it must not reach Anna.
        page.lvCards->topLevelItem(0)->setCheckState(0, Qt::Checked);
        page.lvCards->topLevelItem(2)->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(page.isComplete());
        wizard.accept();
    }));
    EXPECT_EQ(Wizard->GetCreatedCount(), 2);
    EXPECT_EQ(StoredMembers(Anna->GetCards()), (TLines{"Gate spare", "Spare card"}));
}

// Cards shown at the desktop reader while the enrolling page is open: each row says what will become of
// the card, and only the accepted rows are made (or taken) when the wizard finishes. The reader runs
// only while the page shows.
TEST_F(CardWizardTest, EnrolledCardsAreAcceptedOrRefusedRowByRow) {
    TReaderFolders folders;
    // Declared after the folders it lives in, so it is destroyed before them. It must also be
    // registered before the port is chosen, as the next steps depend on port 63 being there.
    TReaderTerminal terminal(folders.Folder, "ttyUSB3", 63);
    terminal.SetAnswer("USB TESSOR DESKTOP READER");
    ASSERT_TRUE(terminal.Registered);
    ASSERT_TRUE(KordRegistry().SetLocalReaderPort(63));
    AddReaders(rt42Bit, rt26Bit);
    NewCard("Boris card", "0A1B0D0001", Boris);
    NewCard("Spare card", "0A1B0E0001");
    // Differs from the later 0A1B0F0001 in the second digit alone. With a 26-bit reader in use,
    // which reports fewer bits, such a pair counts as a conflict.
    NewCard("Gate card", "0C1B0F0001");
    Holder = Anna;
    struct TRow {
        std::string Name, Code, Description;
        bool Accepted;
        bool operator==(const TRow&) const = default;
    };
    ASSERT_TRUE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) {
        // Moves to the method page first so that its reader checkbox can be looked at;
        // ChooseMethod then finds the welcome step already passed.
        wizard.next();
        EXPECT_TRUE(wizard.frameMethod->cbUseDefaultEnrollmentDevice->isEnabled()) << "its port is free";
        ChooseMethod(wizard, wizard.frameMethod->rbEnroll);
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stEnrolling) << "the default reader is taken";
        auto& page = *wizard.frameEnrolling;
        QTreeWidget* rows = page.lvEnrolledCards;
        // Sends a line as the reader would and handles events until the table has at least that
        // many rows. Waiting after every line keeps the order of the rows certain; a false result
        // means the row did not come in time.
        const auto shown = [&](const std::string& line, size_t count) {
            terminal.Send(line + "\r\n");
            return ProcessEventsUntil(
                [&] { return static_cast<size_t>(rows->topLevelItemCount()) >= count; });
        };
        // The page's reader has written to the terminal by then, so it has the port open. Card
        // lines are not sent before that.
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return terminal.Received().find("bt\r\n") != std::string::npos; }));
        // The prefix in brackets is followed by facility and number in hexadecimal: 012 is 0C and
        // 34567 is 8707, which makes 0A1B0C8707. In the same way 013,00001 becomes 0A1B0D0001, the
        // card Boris has.
        ASSERT_TRUE(shown("Em-Marine[0A1B] 012,34567", 1));
        EXPECT_TRUE(page.isComplete());
        // Taken away and shown again.
        ASSERT_TRUE(shown("-\r\nEm-Marine[0A1B] 012,34567", 2));
        ASSERT_TRUE(shown("Em-Marine[0A1B] 013,00001", 3));
        ASSERT_TRUE(shown("Em-Marine[0A1B] 014,00001", 4));
        ASSERT_TRUE(shown("Em-Marine[0A1B] 015,00001", 5));
        ASSERT_TRUE(shown("Em-Marine[0B1B] 012,34567", 6));
        // A 26-bit reader of a controller reports fewer bits than the 42-bit ones in use.
        page.CardRead("0000100002", rt26Bit);
        std::vector<TRow> table;
        // New rows go in at the top, so counting down from the last row gives the order in which
        // the cards were read.
        for (int i = rows->topLevelItemCount() - 1; i >= 0; --i) {
            const QTreeWidgetItem* row = rows->topLevelItem(i);
            table.push_back({row->text(0).toStdString(), row->text(1).toStdString(),
                             row->text(2).toStdString(), page.IsAccepted(row)});
            // The name can be edited just in accepted rows, as a refused row makes no card that
            // could take the name.
            EXPECT_EQ(bool(row->flags() & Qt::ItemIsEditable), page.IsAccepted(row))
                << row->text(1).toStdString();
        }
        const std::vector<TRow> expected = {
            {"0A1B0C8707", "0A1B0C8707", "", true},
            {"0A1B0C8707", "0A1B0C8707", "[Error] The card is already enrolled", false},
            {"Boris card", "0A1B0D0001", "[Error] \"Boris\" already has this card", false},
            {"Spare card", "0A1B0E0001", "[Warning] Card is unfiled from Unused cards list", true},
            {"0A1B0F0001", "0A1B0F0001", "[Error] Conflict with existing card code \"0C1B0F0001\"", false},
            {"0A1B0C8707", "0B1B0C8707", "[Error] Conflict with existing card code \"0A1B0C8707\"", false},
            {"0000100002", "0000100002", "[Warning] Card has truncated code. Please use another reader",
             true},
        };
        // Fatal, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(table.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(table[i] == expected[i])
                << i << ": " << table[i].Name << " | " << table[i].Code << " | " << table[i].Description
                << " | " << table[i].Accepted;
        // The bottom row is the first card read, 0A1B0C8707. It gets a name as if the operator had
        // typed it, and the card made at the end must carry that name instead of its code.
        rows->topLevelItem(rows->topLevelItemCount() - 1)->setText(0, "Anna badge");

        // Back: the reader lets its port go; forward again, it reads on and the rows stay.
        wizard.back();
        EXPECT_TRUE(WaitFor([] { return TLocalRsReader::IsPortAvailable(63); }));
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stEnrolling);
        EXPECT_EQ(rows->topLevelItemCount(), 7);
        EXPECT_TRUE(page.isComplete());
        wizard.accept();
    }));
    EXPECT_TRUE(WaitFor([] { return TLocalRsReader::IsPortAvailable(63); })) << "stopped when finished";
    // Three of the seven rows were accepted: the renamed first card, the spare card that moves to
    // Anna and the one with the truncated code.
    EXPECT_EQ(Wizard->GetCreatedCount(), 3);
    EXPECT_EQ(StoredMembers(Anna->GetCards()), (TLines{"0000100002", "Anna badge", "Spare card"}));
}

// With 26-bit readers only, a card read by a 42-bit reader carries no warning; with the W26 name format
// a new card is named by its facility and number; without a holder, an unused card cannot be taken. A
// port that cannot be opened says why on the page.
TEST_F(CardWizardTest, TheEnrollingPageShowsWhyItsReaderCannotRead) {
    TReaderFolders folders;
    AddReaders(rt26Bit, rt26Bit);
    NewCard("Spare card", "0A1B0E0001");
    Change([&] { Settings->SetUseCardNameFormatW26(true); });
    // No terminal is set up for port 77, so the setting itself is accepted but opening the port
    // must fail.
    ASSERT_TRUE(KordRegistry().SetLocalReaderPort(77));
    Holder = nullptr;
    EXPECT_FALSE(RunWizard(0, [&](TfrmWizardCreateCard& wizard) {
        wizard.next();
        EXPECT_FALSE(wizard.frameMethod->cbUseDefaultEnrollmentDevice->isEnabled()) << "no such port";
        // Straight to the enrolling page with the port of the settings.
        wizard.SetStep(TfrmWizardCreateCard::stEnrolling);
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stEnrolling);
        auto& page = *wizard.frameEnrolling;
        EXPECT_TRUE(ProcessEventsUntil([&] { return page.lblFailure->isVisibleTo(&page); }));
        EXPECT_NE(page.lblFailure->text().toStdString().find("Cannot open selected Local port"),
                  std::string::npos)
            << page.lblFailure->text().toStdString();
        // With no working reader the cards are handed to the page directly, which shows that its
        // rows work even while the failure is displayed.
        page.CardRead("0A1B0E0001", rt42Bit);
        page.CardRead("0A1B0C8707", rt42Bit);
        QTreeWidget* rows = page.lvEnrolledCards;
        ASSERT_EQ(rows->topLevelItemCount(), 2);
        EXPECT_EQ(rows->topLevelItem(1)->text(0), "Spare card");
        EXPECT_EQ(rows->topLevelItem(1)->text(2), "[Error] Card is already in unused card list");
        EXPECT_FALSE(page.IsAccepted(rows->topLevelItem(1)));
        // The name comes from the last six digits of 0A1B0C8707: 0C is facility 12 and 8707 is
        // number 34567. This newest card is in row 0, above the refused spare card.
        EXPECT_EQ(rows->topLevelItem(0)->text(0), "012,34567");
        EXPECT_EQ(rows->topLevelItem(0)->text(2), "");
        EXPECT_TRUE(page.IsAccepted(rows->topLevelItem(0)));
        // Nothing follows with the default attributes: the wizard may finish, not go on.
        const QAbstractButton* next = wizard.button(QWizard::NextButton);
        // Either state is enough to keep the operator from going on, so a hidden button passes as
        // well as a disabled one.
        EXPECT_FALSE(next->isVisibleTo(&wizard) && next->isEnabled());
        EXPECT_TRUE(wizard.button(QWizard::FinishButton)->isEnabled());
    }));
    EXPECT_EQ(StoredMembers(Cards), TLines{"Spare card"}) << "cancelled: nothing made";
}

} // namespace
