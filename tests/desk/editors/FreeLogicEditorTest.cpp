// The free logic of the Arvelt family in the controller editor, on each engine: each reader's rows,
// the events common to both readers, the reaction editor, copying between readers, and what the
// controller's apply writes.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/TestControllerDriver.h"

#include "core/hardware/ArveltReaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Reader.h"
#include "core/settings/Settings.h"
#include "desk/editors/frameEditArveltFreeLogic.h"
#include "desk/editors/frmEditArveltReaction.h"
#include "desk/editors/frmEditController.h"
#include "desk/editors/frmSelectReader.h"
#include "desk/trees/frameHardwareView.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>

using namespace kord;
using namespace kord::test;

namespace {

// Rows of the event table used here.
constexpr size_t AccessGrantedRow = 2;
// These are zero-based positions in the list, not event codes. An event tied to a reader has one
// code per reader: row 3 is code 6 for the first reader and 7 for the second, twice the row plus
// the reader's zero-based index. Restart stands apart: row 9 has the single code 20 for both
// readers.
constexpr size_t AccessDeniedRow = 3;
constexpr size_t UnlockedByOperatorRow = 4;
constexpr size_t RestartRow = 9;

// A stored reaction as another workstation reads it: event code, output, action, time, command.
using TStoredReaction = std::tuple<int32_t, int32_t, int32_t, int32_t, std::string>;

class FreeLogicEditorTest : public EditorTest {
protected:
    // Gives the driver as many access points as readers, so one argument decides how many reader
    // frames the editor can fill. The callers run it inside Change, because it adds the controller
    // to the model's device list.
    TController* NewController(int32_t type, const std::string& name, int32_t readers = 2) {
        auto driver = std::make_shared<TTestControllerDriver>(type, "Type " + std::to_string(type));
        driver->Readers = readers;
        driver->AccessPoints = readers;
        TController* controller = TController::Create(Devices, name, driver, nullptr, 1, 1, 0x0105);
        // Incremented before use, so the first controller of a test gets 0000AA000001 and a second
        // one in the same test gets a different serial.
        controller->SetSerial(Serial(++FSerials));
        controller->SetTimeZone("Europe/Berlin");
        return controller;
    }
    static std::string Serial(int32_t number) {
        char text[32];
        std::snprintf(text, sizeof text, "0000AA%06d", number);
        return text;
    }
    // GoogleTest builds a new fixture object for each test, so the numbering starts again at 1
    // every time.
    int32_t FSerials = 0;
    // Puts a reaction straight into the model, past the editor, and must run inside Change.
    // Outputs are zero-based: 0 shows as "Relay 1", 1 as "Relay 2", and -1 stands for no output.
    // Action and time are not set here, and the expected tuples have 0 for both.
    static void AddReaction(TController* controller, int32_t code, int32_t output,
                            const std::string& command = {}) {
        auto* reaction = TModelObject::Create<TArveltReaction>(controller->GetReactions(), std::string());
        reaction->SetController(controller);
        reaction->SetEventIndex(code);
        reaction->SetOutputIndex(output);
        reaction->SetCommand(command);
    }
    // Reads through a second client, so the result is what reached the storage and not what this
    // client holds in memory. If the controller cannot be loaded, the list comes back empty.
    std::vector<TStoredReaction> StoredReactions(const TController* controller) {
        TClient other(ConnectionString());
        // Declared after the client, so the lock is released before the client is destroyed. It
        // covers the whole walk over the loaded reactions.
        std::lock_guard lock(*other.Storage);
        std::vector<TStoredReaction> reactions;
        const TController* stored = other.LoadIn(controller);
        for (int32_t i = 0; stored && i < stored->GetReactions()->GetCount(); ++i) {
            const auto* r = stored->GetReactions()->GetItemsAs<TArveltReaction>(i);
            reactions.emplace_back(r->GetEventIndex(), r->GetOutputIndex(), r->GetActionIndex(), r->GetTime(),
                                   r->GetCommand());
        }
        // Tuples compare field by field, event code first, so the result does not depend on the
        // load order. Expected lists have to be written in ascending code order to match.
        std::sort(reactions.begin(), reactions.end());
        return reactions;
    }
    // Column 1 holds the text of the reaction. The row has to exist, since topLevelItem gives null
    // beyond the end and the result is used unchecked.
    static QString RowText(const TframeEditArveltFreeLogic& frame, size_t row) {
        return frame.lvObjects->topLevelItem(static_cast<int>(row))->text(1);
    }
    // Edits the row through its reaction editor, as the operator does: set what edit sets, then OK.
    static void EditRow(TframeEditArveltFreeLogic& frame, size_t row,
                        const std::function<void(TfrmEditArveltReaction&)>& edit) {
        // Clearing first leaves the requested row as the one selected when the edit button is
        // pressed.
        frame.lvObjects->clearSelection();
        frame.lvObjects->setCurrentItem(frame.lvObjects->topLevelItem(static_cast<int>(row)));
        bool done = false;
        // The click on the edit button returns only after the modal editor has closed, so the
        // editing has to come from a timer that fires inside the dialog's own event loop.
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* editor = dynamic_cast<TfrmEditArveltReaction*>(QApplication::activeModalWidget());
            if (done || !editor || !editor->isVisible()) return;
            // Set before the edit runs, because the timer keeps ticking while the dialog is open
            // and a later tick must not edit a second time.
            done = true;
            edit(*editor);
            ClickLater(editor->btnOk);
        });
        driver.start();
        frame.btnEdit->click();
        // Qt ignores click() on a disabled button. If reactions are off, no dialog opens, the
        // timer never finds an editor and this check reports it.
        EXPECT_TRUE(done);
    }
    // A text the list does not have gives index -1, which leaves the box without a selection
    // instead of stopping the test.
    static void ChooseOutput(TfrmEditArveltReaction& editor, const char* output) {
        editor.cbOutput->setCurrentIndex(editor.cbOutput->findText(output));
    }
};

} // namespace

// Each frame shows its reader's reactions; "Restart", common to both readers, set in one frame shows
// at once in the other; an output set to "Unused" without a command empties its row; the apply writes
// one Restart reaction, deletes the emptied row's and the unknown event's, and keeps the command.
TEST_F(FreeLogicEditorTest, TheControllersApplyWritesWhatBothReadersFramesShow) {
    TController* controller = nullptr;
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        controller = NewController(587, "Tessornet_01");
        // Codes 4 and 5 are the same event for the first and the second reader, so both land in
        // row 2, each in its own frame. Code 8 has a command but no output and shows as "Command"
        // in the first frame alone.
        AddReaction(controller, 4, 0);
        AddReaction(controller, 5, 1);
        AddReaction(controller, 30, 2); // no event of the table has this code
        AddReaction(controller, 8, -1, "notify-guard");
    });
    TfrmEditController editor;
    editor.SetObject(controller);
    TframeEditArveltFreeLogic& first = *editor.frameEditArveltFreeLogic1;
    TframeEditArveltFreeLogic& second = *editor.frameEditArveltFreeLogic2;
    ASSERT_EQ(first.GetReader(), controller->GetReaders(0));
    ASSERT_EQ(second.GetReader(), controller->GetReaders(1));
    EXPECT_EQ(first.lvObjects->topLevelItemCount(), 18);
    EXPECT_EQ(RowText(first, AccessGrantedRow), "Relay 1");
    EXPECT_EQ(RowText(second, AccessGrantedRow), "Relay 2");
    EXPECT_EQ(RowText(first, UnlockedByOperatorRow), "Command");
    EXPECT_EQ(RowText(second, UnlockedByOperatorRow), "");
    // Loading the controller must not count as a change, even though one of its reactions has no
    // row to appear in.
    EXPECT_FALSE(editor.btnApply->isEnabled());
    EXPECT_FALSE(first.btnEdit->isEnabled()) << "reactions are off";
    // Has to come before the first EditRow, which needs an enabled edit button.
    editor.cbReactionsEnabled->setChecked(true);

    EditRow(first, RestartRow, [](TfrmEditArveltReaction& reaction) {
        EXPECT_EQ(reaction.edEvent->text(), "Restart");
        EXPECT_EQ(reaction.edReader->text(), "Reader #1");
        EXPECT_EQ(reaction.cbOutput->currentText(), "Unused");
        EXPECT_FALSE(reaction.cbAction->isEnabled());
        // The output comes first because the action box stays disabled while the output is
        // "Unused".
        ChooseOutput(reaction, "K5.5");
        reaction.cbAction->setCurrentIndex(1);
        reaction.seTime->setValue(10);
    });
    EXPECT_EQ(RowText(first, RestartRow), "K5.5");
    EXPECT_EQ(RowText(second, RestartRow), "K5.5");
    EXPECT_TRUE(editor.btnApply->isEnabled());
    EditRow(first, AccessGrantedRow,
            [](TfrmEditArveltReaction& reaction) { ChooseOutput(reaction, "Unused"); });
    EXPECT_EQ(RowText(first, AccessGrantedRow), "");
    EXPECT_EQ(first.GetRowReaction(AccessGrantedRow), nullptr);
    EXPECT_EQ(StoredReactions(controller).size(), 4u) << "the reaction editor stores nothing";

    editor.ApplyChanges();
    editor.SetObject(nullptr);
    // Of the four stored reactions, 4 went with its emptied row and 30 had no row, while 5 and 8
    // stay. The new one is Restart, code 20, with output 2 for "K5.5", action 1 and time 10. It
    // appears once although both frames show it.
    const std::vector<TStoredReaction> expected = {
        {5, 1, 0, 0, ""}, {8, -1, 0, 0, "notify-guard"}, {20, 2, 1, 10, ""}};
    EXPECT_EQ(StoredReactions(controller), expected);
}

// Copying from the other reader of the same controller takes the rows that frame shows, unsaved ones
// too, re-addressed to this reader; the copy command offers readers of controllers with reactions only.
TEST_F(FreeLogicEditorTest, CopyingFromTheOtherReaderTakesItsUnsavedRows) {
    TController *controller = nullptr, *plain = nullptr;
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        controller = NewController(587, "Tessornet_01");
        AddReaction(controller, 5, 1);
        // Code 16 is row 8 of the first reader. The second reader has nothing in that row, which
        // shows later whether copying merges or replaces.
        AddReaction(controller, 16, 4);
        plain = NewController(20, "Tessornet_02");
    });
    TfrmEditController editor;
    editor.SetObject(controller);
    TframeEditArveltFreeLogic& first = *editor.frameEditArveltFreeLogic1;
    TframeEditArveltFreeLogic& second = *editor.frameEditArveltFreeLogic2;
    editor.cbReactionsEnabled->setChecked(true);
    {
        // The dialog is created but not run, so its tree can be examined without a modal loop. The
        // caller owns it.
        std::unique_ptr<TfrmSelectReader> dialog(first.CreateCopySourceDialog());
        EXPECT_TRUE(dialog->frameHardwareView1->IsObjectShown(controller->GetReaders(1)));
        EXPECT_FALSE(dialog->frameHardwareView1->IsObjectShown(plain->GetReaders(0)));
        dialog->frameHardwareView1->SelectObject(controller->GetReaders(1));
        EXPECT_EQ(dialog->SelectedReader(), controller->GetReaders(1));
    }
    editor.cbReader->setCurrentIndex(1);
    // The test does not show the editor, so isVisible would be false for both frames. isHidden
    // tells which one the reader box has switched off.
    EXPECT_FALSE(second.isHidden());
    EXPECT_TRUE(first.isHidden());
    EditRow(second, AccessDeniedRow, [](TfrmEditArveltReaction& reaction) {
        EXPECT_EQ(reaction.edReader->text(), "Reader #2");
        ChooseOutput(reaction, "Relay 2");
    });
    first.CopyFromReader(controller->GetReaders(1));
    EXPECT_EQ(RowText(first, AccessGrantedRow), "Relay 2");
    EXPECT_EQ(RowText(first, AccessDeniedRow), "Relay 2") << "the other frame's unsaved row";
    EXPECT_EQ(RowText(first, 8), "") << "reader 1's own passage reaction is replaced";
    ASSERT_NE(first.GetRowReaction(AccessDeniedRow), nullptr);
    EXPECT_EQ(first.GetRowReaction(AccessDeniedRow)->GetEventIndex(), 6);
    EXPECT_EQ(first.GetRowReaction(AccessDeniedRow)->GetController(), controller);
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    // Rows 2 and 3 exist for both readers now: 5 and 7 belong to the second, and their copies
    // became 4 and 6 for the first. Code 16 is gone because the copy replaces the whole table.
    const std::vector<TStoredReaction> expected = {
        {4, 1, 0, 0, ""}, {5, 1, 0, 0, ""}, {6, 1, 0, 0, ""}, {7, 1, 0, 0, ""}};
    EXPECT_EQ(StoredReactions(controller), expected);
}

// A controller with one reader loads its first frame only; the second writes nothing, so a stored
// reaction of a second reader stays while the first reader's are cleared.
TEST_F(FreeLogicEditorTest, AOneReaderControllersSecondFrameWritesNothing) {
    TController* controller = nullptr;
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        controller = NewController(580, "Tessornet_01", 1);
        AddReaction(controller, 4, 0);
        // Code 5 belongs to a second reader, which this controller does not have, so neither frame
        // shows this reaction.
        AddReaction(controller, 5, 1);
    });
    TfrmEditController editor;
    editor.SetObject(controller);
    EXPECT_EQ(editor.frameEditArveltFreeLogic2->GetReader(), nullptr);
    EXPECT_EQ(editor.cbReader->count(), 1);
    editor.cbReactionsEnabled->setChecked(true);
    EXPECT_TRUE(editor.frameEditArveltFreeLogic1->btnClearAll->isEnabled());
    editor.frameEditArveltFreeLogic1->btnClearAll->click();
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    EXPECT_EQ(StoredReactions(controller), (std::vector<TStoredReaction>{{5, 1, 0, 0, ""}}));
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    // The switch set in the editor is stored by the same apply as the reactions.
    EXPECT_TRUE(other.LoadIn(controller)->GetReactionsEnabled());
}

// The reaction editor offers "Emergency unlocking" on one model only, an action only with an output and a
// time only for an output it can time; it edits the transient reaction and keeps its hidden command.
TEST_F(FreeLogicEditorTest, TheReactionEditorOffersWhatTheOutputAllows) {
    TController *k80 = nullptr, *k40 = nullptr;
    Change([&] {
        k80 = NewController(587, "Tessornet_01");
        k40 = NewController(580, "Tessornet_02");
    });
    // The reaction is created without an owner, so this guard frees it. It is declared before the
    // editor in the loop and therefore destroyed after it, which keeps the reaction alive as long
    // as the editor exists.
    struct TReactionFree {
        TArveltReaction* Reaction = TModelObject::Create<TArveltReaction>(nullptr, std::string());
        ~TReactionFree() { TOBPersistent::FreeDetached(Reaction); }
    };
    for (TController* controller : {k80, k40}) {
        SCOPED_TRACE(controller->GetName());
        TReactionFree transient;
        TArveltReaction* reaction = transient.Reaction;
        reaction->SetController(controller);
        reaction->SetEventIndex(13); // door forced open, second reader
        reaction->SetOutputIndex(1);
        reaction->SetTime(12);
        reaction->SetCommand("notify-guard");
        TfrmEditArveltReaction editor;
        editor.SetObject(reaction);
        const bool k80Model = controller == k80;
        // The one entry of difference is "Emergency unlocking".
        EXPECT_EQ(editor.cbOutput->count(), k80Model ? 10 : 9);
        EXPECT_EQ(editor.cbOutput->findText("Emergency unlocking") >= 0, k80Model);
        EXPECT_EQ(editor.cbOutput->currentText(), "Relay 2");
        EXPECT_EQ(editor.edEvent->text(), "Door forced open");
        EXPECT_EQ(editor.edReader->text(), "Reader #2");
        // isVisibleTo asks whether the memo would show if the editor did. Plain isVisible would be
        // false here in any case, as the dialog is not open.
        EXPECT_FALSE(editor.memCommand->isVisibleTo(&editor));
        EXPECT_EQ(editor.memCommand->toPlainText(), "notify-guard");
        EXPECT_TRUE(editor.cbAction->isEnabled());
        EXPECT_TRUE(editor.seTime->isEnabled());
        if (k80Model) {
            editor.cbOutput->setCurrentIndex(editor.cbOutput->findText("Emergency unlocking"));
            EXPECT_TRUE(editor.cbAction->isEnabled());
            EXPECT_FALSE(editor.seTime->isEnabled());
        }
        editor.cbOutput->setCurrentIndex(0);
        EXPECT_FALSE(editor.cbAction->isEnabled());
        EXPECT_FALSE(editor.seTime->isEnabled());
        editor.cbOutput->setCurrentIndex(editor.cbOutput->findText("K4.1"));
        editor.cbAction->setCurrentIndex(1);
        editor.ApplyChanges();
        // The list position and the stored index are different numbers: "K4.1" is looked up by its
        // text and arrives as output 4.
        EXPECT_EQ(reaction->GetOutputIndex(), 4);
        EXPECT_EQ(reaction->GetActionIndex(), 1);
        EXPECT_EQ(reaction->GetCommand(), "notify-guard");
        editor.SetObject(nullptr);
        // Applying writes into the transient reaction and does not add it to the controller it
        // refers to.
        EXPECT_EQ(controller->GetReactions()->GetCount(), 0);
        EXPECT_EQ(TframeEditArveltFreeLogic::ReactionText(reaction), "K4.1 + Command");
    }
}
