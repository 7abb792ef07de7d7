// The card editor and the card list on each engine: expiry of a visitor's card, status and attributes,
// the PIN kept hidden, and the way of adding that the list remembers across restarts.
#include "desk/editors/CardHolderFixture.h"

#include "core/personnel/Visitor.h"
#include "core/registry/KordRegistry.h"
#include "core/time/DateTime.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/editors/frmEditCard.h"
#include "desk/editors/frmEditCardHolder.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace kord;
using namespace kord::test;

namespace {

class CardEditorsTest : public CardHolderEditorTest {
protected:
    void TearDown() override {
        // The next test starts with the plain wizard again.
        (void)KordRegistry().SetAddCardDefaultAction(acaWizard);
        CardHolderEditorTest::TearDown();
    }
    static std::vector<bool> Attributes(const TfrmEditCard& editor, bool enabled) {
        std::vector<bool> states;
        for (const QCheckBox* box : editor.gbAttributes->findChildren<QCheckBox*>())
            states.push_back(enabled ? box->isEnabled() : box->isChecked());
        return states;
    }
};

} // namespace

// A visitor's card expires with the visit: shown, not editable, never written. A card without holder
// has no status to choose and no attributes. Leaving "Enabled" clears every attribute, which stay
// cleared when it comes back.
TEST_F(CardEditorsTest, TheCardEditorFollowsTheHolderAndTheStatus) {
    BuildSite();
    TVisitor* guest = nullptr;
    TCard *visitorCard = nullptr, *loose = nullptr, *annas = nullptr;
    const double visitEnd = EncodeDate(2031, 5, 17);
    const double ownExpiry = EncodeDate(2029, 1, 2);
    Change([&] {
        guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
        guest->SetExpires(visitEnd + 0.5);
        visitorCard = TCard::Create(Cards, "Guest card", "00C0FFEE01");
        visitorCard->SetCardHolder(guest);
        visitorCard->SetExpired(ownExpiry);
        loose = TCard::Create(Cards, "Unused card", "00C0FFEE02");
        loose->SetCardType(ctEnabled);
        loose->SetDisalarm(true);
        annas = TCard::Create(Cards, "Anna card", "00C0FFEE03");
        annas->SetCardHolder(Anna);
        annas->SetCardType(ctEnabled);
        annas->SetDisalarm(true);
        annas->SetVIP(true);
        annas->SetConfirmationOfOpeningBarrier(true);
    });
    {
        TfrmEditCard editor;
        editor.SetObject(visitorCard);
        EXPECT_TRUE(editor.cbExpired->isChecked());
        EXPECT_FALSE(editor.cbExpired->isEnabled());
        EXPECT_FALSE(editor.dtpExpired->isEnabled());
        EXPECT_EQ(editor.dtpExpired->date(), ModelDateToQDate(visitEnd));
        EXPECT_FALSE(editor.edCardCode->isEnabled());
        editor.edName->setText("Guest badge");
        editor.ApplyChanges();
        editor.SetObject(nullptr);
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TCard* stored = other.LoadIn(visitorCard);
        EXPECT_EQ(stored->GetName(), "Guest badge");
        EXPECT_FALSE(stored->GetIsExpiredUsed());
        EXPECT_EQ(stored->GetExpired(), ownExpiry);
    }
    {
        TfrmEditCard editor;
        editor.SetObject(loose);
        EXPECT_FALSE(editor.cbType->isEnabled());
        EXPECT_EQ(Attributes(editor, true), std::vector<bool>(6, false));
        EXPECT_EQ(Attributes(editor, false), std::vector<bool>(6, false));
        // Never given an expiry: today is offered, and stored only once the expiry is used.
        EXPECT_FALSE(editor.cbExpired->isChecked());
        EXPECT_EQ(editor.dtpExpired->date(), QDate::currentDate());
        editor.edName->setText("Spare card");
        editor.ApplyChanges();
        EXPECT_EQ(loose->GetExpired(), 0.0);
        editor.cbExpired->setChecked(true);
        editor.ApplyChanges();
        EXPECT_TRUE(loose->GetIsExpiredUsed());
        EXPECT_EQ(loose->GetExpired(), QDateToModelDate(QDate::currentDate()));
        editor.SetObject(nullptr);
    }
    TfrmEditCard editor;
    editor.SetObject(annas);
    EXPECT_TRUE(editor.cbType->isEnabled());
    EXPECT_TRUE(editor.cbDisalarm->isChecked());
    EXPECT_TRUE(editor.cbVIP->isChecked());
    EXPECT_TRUE(editor.cbConfirmationOfOpeningBarrier->isChecked()) << "hidden, still loaded";
    EXPECT_FALSE(editor.cbConfirmationOfOpeningBarrier->isVisibleTo(&editor));
    editor.cbType->setCurrentIndex(ctBlocked);
    EXPECT_EQ(Attributes(editor, false), std::vector<bool>(6, false));
    EXPECT_EQ(Attributes(editor, true), std::vector<bool>(6, false));
    editor.cbType->setCurrentIndex(ctEnabled);
    EXPECT_EQ(Attributes(editor, true), std::vector<bool>(6, true));
    EXPECT_EQ(Attributes(editor, false), std::vector<bool>(6, false));
    editor.cbType->setCurrentIndex(ctBlocked);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TCard* stored = other.LoadIn(annas);
    EXPECT_EQ(stored->GetCardType(), ctBlocked);
    EXPECT_FALSE(stored->GetDisalarm());
    EXPECT_FALSE(stored->GetConfirmationOfOpeningBarrier());
}

// The list shows the status with its attributes and never a PIN's digits; the card editor shows the
// PIN as a password until the operator holds the show button, and stores a changed one.
TEST_F(CardEditorsTest, ThePinStaysHiddenUntilRevealed) {
    BuildSite();
    TCard* card = nullptr;
    Change([&] {
        card = TCard::Create(Cards, "Anna card", "00C0FFEE03");
        card->SetCardHolder(Anna);
        card->SetCardType(ctEnabled);
        card->SetDisalarm(true);
        card->SetVIP(true);
        card->SetPIN("4711");
    });
    TfrmEditCardHolder holder;
    holder.SetObject(Anna);
    QTreeWidget* list = holder.frameEditCardSet1->lvObjects;
    EXPECT_EQ(list->columnCount(), 5) << "no card holder column in the holder's own list";
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "****");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "Enabled, Alarm unsetting, VIP");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "Never");
    holder.SetObject(nullptr);

    TfrmEditCard editor;
    editor.SetObject(card);
    editor.show();
    EXPECT_EQ(editor.edPIN->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(editor.edPIN->displayText().contains("4711"));
    EXPECT_FALSE(editor.edPIN->displayText().contains('4'));
    editor.btnShowPIN->setChecked(true);
    EXPECT_EQ(editor.edPIN->displayText(), "4711");
    editor.btnShowPIN->setChecked(false);
    EXPECT_NE(editor.edPIN->displayText(), "4711");
    EXPECT_FALSE(editor.btnApply->isEnabled()) << "showing is no change";
    editor.edPIN->setText("9044");
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    EXPECT_EQ(other.LoadIn(card)->GetPIN(), "9044");
}

// Choosing "Select..." runs the wizard on the unused cards and makes the add button read "Select..."
// in every card list, also in the next program: the choice is in this installation's settings.
TEST_F(CardEditorsTest, TheAddChoiceSurvivesARestart) {
    BuildSite();
    std::vector<TAddCardAction> runs;
    TframeEditCardSet::SetCardWizard([&](TAddCardAction action) {
        runs.push_back(action);
        return true;
    });
    {
        TframeEditCardSet cards;
        cards.SetDirectEdit(false);
        cards.SetObject(Anna->GetCards());
        EXPECT_EQ(cards.btnAdd->text(), "Add...");
        EXPECT_TRUE(cards.btnAddCardMenu->isEnabled());
        cards.miAddCardWizardClick(cards.miAddFromList);
        EXPECT_EQ(cards.btnAdd->text(), "Select...");
        EXPECT_EQ(cards.btnAdd->toolTip(), "Select card from unused cards list");
        cards.btnAdd->click();
        cards.SetObject(nullptr);
    }
    EXPECT_EQ(runs, (std::vector<TAddCardAction>{acaFromList, acaFromList}));
    TKordRegistry restarted(KordRegistry().GetFileName());
    restarted.OpenKordKey();
    EXPECT_EQ(restarted.Data()->AddCardDefaultAction, acaFromList);
    TframeEditCardSet next;
    EXPECT_EQ(next.btnAdd->text(), "Select...");

    TframeEditCardSet::SetCardWizard(nullptr);
    TframeEditCardSet without;
    without.SetDirectEdit(false);
    without.SetObject(Anna->GetCards());
    EXPECT_FALSE(without.btnAdd->isEnabled()) << "no wizard: nothing to add with";
    EXPECT_FALSE(without.btnAddCardMenu->isEnabled());
    without.SetObject(nullptr);
}

// Deleting a row of the holder's card list takes the card from the holder when the editor applies; the
// card itself stays in the system, without a holder, for another holder to get.
TEST_F(CardEditorsTest, ARowDeletedFromTheHoldersListLeavesTheCardWithoutHolder) {
    BuildSite();
    TCard *kept = nullptr, *given = nullptr;
    Change([&] {
        kept = TCard::Create(Cards, "Anna card", "00C0FFEE03");
        given = TCard::Create(Cards, "Anna spare card", "00C0FFEE04");
        kept->SetCardHolder(Anna);
        given->SetCardHolder(Anna);
    });
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    QTreeWidget* list = editor.frameEditCardSet1->lvObjects;
    QTreeWidgetItem* spare = Row(list, "Anna spare card");
    ASSERT_NE(spare, nullptr);
    list->setCurrentItem(spare);
    {
        TBoxAnswers boxes({QMessageBox::Yes});
        editor.frameEditCardSet1->btnDeleteClick();
    }
    EXPECT_EQ(Rows(list), std::vector<std::string>{"Anna card"});
    EXPECT_EQ(given->GetCardHolder(), Anna) << "nothing changes before the apply";
    editor.ApplyChanges();
    editor.SetObject(nullptr);

    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TCard* stored = other.LoadIn(given);
    ASSERT_NE(stored, nullptr) << "the card is not deleted";
    EXPECT_EQ(stored->GetCardHolder(), nullptr);
    EXPECT_EQ(other.LoadIn(kept)->GetCardHolder(), other.LoadIn(Anna));
    EXPECT_EQ(other.LoadIn(Anna)->GetCards()->GetCount(), 1);
}
