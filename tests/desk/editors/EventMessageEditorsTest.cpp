// The event message editor and the event filter editor on each engine: the verification rules, the
// sounds folder, the colour, and the filter's four sets as another workstation reads them.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/TestControllerDriver.h"

#include "core/access/Door.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/Visitor.h"
#include "desk/controls/ColorBox.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frmEditEventFilter.h"
#include "desk/editors/frmEditEventMessage.h"
#include "desk/trees/frameDoorsSelect.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameHardwareView.h"
#include "desk/trees/frameMessagesSelect.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"
#include "desk/trees/frameReportsView.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <fstream>
#include <set>

using namespace kord;
using namespace kord::test;

namespace {

// Drives the event message editor and the event filter editor through their own widgets and checks
// the outcome. Before each test the fixture creates the messages fire and smoke inside Change.
// Some tests hold a form directly; others queue a step in a TModalDriver and then open the editor
// modally, so the step must be queued before the opening call and Done() checked after it. Values
// meant to be saved are read back through a second TClient with LoadIn, which shows what reached
// the storage rather than what the edited object holds in memory.
class EventMessageEditorsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so without
        // this check the messages would be created on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        Change([&] {
            // The card and door flags here are what the first test expects to find ticked, with
            // input and device left clear.
            fire = TEventMessage::Create(Messages, "Tessornet_01 fire", 9001,
                                         MessageOption(cmoIsCardContain) | MessageOption(cmoIsDoorContain));
            // The form keeps the box for this reaction hidden, so the OK test can read the value
            // back and see whether saving lost it.
            fire->SetAntipassbackReaction(arCardPass);
            smoke = TEventMessage::Create(Messages, "Tessornet_01 smoke", 9002, 0);
        });
    }

    // Moves one object as an operator would: select it in the tree of unselected objects, then
    // press the button that takes it over.
    template <class Frame, class Tree>
    static void Choose(Frame& frame, Tree& tree, const TOBPersistent* object, QToolButton* button) {
        tree.SelectObject(object);
        // This assertion leaves only the helper, not the calling test: the button is not pressed,
        // and the caller's later checks still run.
        ASSERT_NE(tree.FindNode(object), nullptr) << "not offered";
        button->click();
        (void)frame;
    }

    // Objects loaded by another client are other instances, so sets are compared by object id
    // instead of by pointer. The order of the items does not matter.
    static std::set<int64_t> Ids(const TModelSet& set) {
        std::set<int64_t> ids;
        for (int32_t i = 0; i < set.GetCount(); ++i)
            ids.insert(set.GetItems(i)->GetObjectId().Value);
        return ids;
    }

    // Made anew for each test in SetUp. They serve both as the objects to edit and as the keys
    // another client passes to LoadIn.
    TEventMessage *fire = nullptr, *smoke = nullptr;
};

} // namespace

TEST_F(EventMessageEditorsTest, VerificationTimeAndIgnoreConfirmationFollowTheRules) {
    ASSERT_EQ(EditorNameFor(fire), "TfrmEditEventMessage");
    TfrmEditEventMessage form;
    form.SetObject(fire);
    EXPECT_EQ(form.seConfirmTimeSec->maximum(), MaxConfirmTimeSec);
    // The form is never shown in this test, so isVisible() would be false for every widget.
    // isVisibleTo(&form) tells whether the widget would appear along with the form.
    EXPECT_FALSE(form.cbAntipassbackReaction->isVisibleTo(&form));
    EXPECT_FALSE(form.Bevel3->isVisibleTo(&form));
    EXPECT_EQ(form.eOriginalName->text(), "Tessornet_01 fire");
    EXPECT_FALSE(form.eOriginalName->isEnabled());
    EXPECT_TRUE(form.cbContentCard->isChecked());
    EXPECT_TRUE(form.cbContentDoor->isChecked());
    EXPECT_FALSE(form.cbContentInput->isChecked());
    EXPECT_FALSE(form.cbContentDevice->isChecked());

    // IgnoreForcedOn means that the box must end up ticked by the rule, although the loop has just
    // cleared it.
    struct TCase {
        bool Verification;
        int Time;
        bool TimeEnabled;
        bool IgnoreEnabled;
        bool IgnoreForcedOn;
    };
    // Verification with 0 seconds ticks the ignore box and locks it; with 30 seconds the box is
    // free again. Without verification both the time and the box are locked, whatever the time
    // says.
    const TCase cases[] = {
        {false, 30, false, false, false},
        {true, 0, true, false, true},
        {true, 30, true, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Verification) + " " + std::to_string(c.Time));
        // Cleared first, so that a tick found below comes from the rule and not from the row
        // before. setChecked and setValue work on disabled widgets too, which lets the first row
        // set 30 seconds in a locked box.
        form.cbIgnoreConfirmation->setChecked(false);
        form.cbPhotoverification->setChecked(c.Verification);
        form.seConfirmTimeSec->setValue(c.Time);
        EXPECT_EQ(form.seConfirmTimeSec->isEnabled(), c.TimeEnabled);
        EXPECT_EQ(form.lblConfirmTimeSec->isEnabled(), c.TimeEnabled);
        EXPECT_EQ(form.cbIgnoreConfirmation->isEnabled(), c.IgnoreEnabled);
        if (c.IgnoreForcedOn) {
            EXPECT_TRUE(form.cbIgnoreConfirmation->isChecked());
        }
        // The operator's click changes the box exactly when it is free.
        const bool before = form.cbIgnoreConfirmation->isChecked();
        // click() does nothing on a disabled button, unlike setChecked. So the second row keeps
        // its forced tick, while the third row flips.
        form.cbIgnoreConfirmation->click();
        EXPECT_EQ(form.cbIgnoreConfirmation->isChecked(), c.IgnoreEnabled ? !before : before);
    }
    form.SetObject(nullptr);
}

TEST_F(EventMessageEditorsTest, OkStoresColourAndVerificationAndKeepsTheAntipassbackReaction) {
    Change([&] { fire->SetColor(0x123456); });
    TModalDriver driver;
    // The step is only queued here and runs once OpenObjectEditor has the dialog open. It captures
    // by reference, so what it uses must live until then.
    driver.Then([&](QDialog& dialog) {
        // A cast to a reference throws if some other dialog was opened, so the step cannot go on
        // with the wrong form.
        auto& form = dynamic_cast<TfrmEditEventMessage&>(dialog);
        // A colour of no name is the custom one.
        EXPECT_EQ(form.cbColor->currentIndex(), TColorBox::CustomIndex);
        EXPECT_EQ(form.cbColor->GetSelected(), 0x123456);
        form.cbColor->setCurrentIndex(form.cbColor->findText("Red"));
        form.cbPhotoverification->setChecked(true);
        form.seConfirmTimeSec->setValue(45);
        form.cbIgnoreConfirmation->setChecked(true);
        // OK comes last, because the values stored are those set before it is pressed.
        ClickLater(form.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(fire, false));
    // If no dialog had opened, the expectations inside the step would not have run and nothing
    // would have reported it. This check catches that.
    ASSERT_TRUE(driver.Done());
    EXPECT_TRUE(driver.Boxes.empty());

    TClient other(ConnectionString());
    // Held while the loaded object is read. As it is declared after the client, it is released
    // before the client is destroyed.
    std::lock_guard lock(*other.Storage);
    const TEventMessage* stored = other.LoadIn(fire);
    ASSERT_NE(stored, nullptr);
    // "Red" in 0x00BBGGRR order: the red byte is the lowest, so full red is 0x0000FF.
    EXPECT_EQ(stored->GetColor(), 0x0000FF);
    EXPECT_TRUE(stored->GetPhotoverification());
    EXPECT_EQ(stored->GetConfirmTimeSec(), 45);
    EXPECT_TRUE(stored->GetIgnoreConfirmation());
    EXPECT_EQ(stored->GetAntipassbackReaction(), arCardPass);
}

TEST_F(EventMessageEditorsTest, TheColourBoxDrawsStoredColoursAndTakesACustomOneOnlyWhenPicked) {
    // An event message always has a colour: its box offers no "None".
    TfrmEditEventMessage form;
    TColorBox& box = *form.cbColor;
    // findText returns -1 for a text that is not in the list.
    EXPECT_LT(box.findText("None"), 0);
    // Stored colours are 0x00BBGGRR: the swatch of "Red" is red.
    const int red = box.findText("Red");
    ASSERT_GE(red, 0);
    EXPECT_EQ(box.itemData(red).toInt(), 0x0000FF);
    // Pixel (8, 6) is the middle of the 16 by 12 swatch, away from its edges. With the bytes taken
    // in the wrong order it would be blue.
    EXPECT_EQ(box.itemIcon(red).pixmap(16, 12).toImage().pixelColor(8, 6), QColor(255, 0, 0));
    box.SetSelected(0x0000FF);
    EXPECT_EQ(box.currentIndex(), red);

    int changes = 0;
    box.SetOnChange([&] { ++changes; });
    struct TCase {
        bool Picked;
        TColor Expected;
    };
    // The cancelled choice has to come first: it expects the red set above, which the picked
    // colour then replaces. QColor(0x0C, 0x0B, 0x0A) has red 0x0C in the lowest byte, which gives
    // 0x0A0B0C.
    for (const TCase c : {TCase{false, 0x0000FF}, TCase{true, 0x0A0B0C}}) {
        SCOPED_TRACE(c.Picked);
        // Answers in place of the colour dialog, with nullopt for a cancelled one. It is set
        // before the custom row is chosen because that choice asks for the colour. It refers to
        // this round's case, so each round installs its own.
        box.SetAskColor([&](const QColor&) -> std::optional<QColor> {
            if (!c.Picked) return std::nullopt;
            return QColor(0x0C, 0x0B, 0x0A);
        });
        // Reset right before the choice, so only the notifications of this round count.
        changes = 0;
        box.setCurrentIndex(TColorBox::CustomIndex);
        // After a cancelled dialog the old colour stays and no change is reported; after a picked
        // one there is exactly one report.
        EXPECT_EQ(box.GetSelected(), c.Expected);
        EXPECT_EQ(changes, c.Picked ? 1 : 0);
    }
    EXPECT_EQ(box.currentIndex(), TColorBox::CustomIndex);
    // The custom row's swatch is redrawn in the colour just picked.
    EXPECT_EQ(box.itemIcon(TColorBox::CustomIndex).pixmap(16, 12).toImage().pixelColor(8, 6),
              QColor(0x0C, 0x0B, 0x0A));
}

TEST_F(EventMessageEditorsTest, OnlyAFileOfTheSoundsFolderIsChosenAndAMissingOneIsStoredByName) {
    namespace fs = std::filesystem;
    const fs::path folder = EventSoundsFolder();
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const fs::path outside =
        fs::path(::testing::TempDir()) / ("outside-" + std::to_string(getpid()) + ".wav");
    fs::create_directories(folder / "alarms");
    std::ofstream(folder / "alarms" / "chime.wav") << "RIFF";
    std::ofstream(outside) << "RIFF";
    const fs::path link = folder / "link.wav";
    // create_symlink throws if the path exists, for example when an earlier run broke off before
    // its cleanup. Removing a path that is not there is no error.
    fs::remove(link);
    fs::create_symlink(outside, link);

    TfrmEditEventMessage form;
    form.SetObject(smoke);
    struct TCase {
        fs::path Chosen;
        QString Stored; // empty: refused
    };
    // The link's own path lies inside the folder, so only following it to its target shows that it
    // leads out. The accepted file is stored relative to the folder, with its subfolder and a
    // forward slash.
    const TCase cases[] = {
        {outside, {}},
        // A link in the folder that leads out of it is refused as well.
        {link, {}},
        {folder / "alarms" / "chime.wav", "alarms/chime.wav"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Chosen.string());
        // A known text in the field lets a refusal show that the old name was left alone.
        form.eSound->setText("before.wav");
        // A new driver each round, so that Boxes holds only the messages of this case.
        TModalDriver driver;
        bool asked = false;
        TfrmEditEventMessage::SetSoundFileAnswer([&](QFileDialog& files) -> std::optional<QString> {
            asked = true;
            // Both sides are made canonical, because the same folder may be reached through a link
            // or spelled in another way.
            EXPECT_EQ(fs::weakly_canonical(files.directory().absolutePath().toStdString()),
                      fs::weakly_canonical(folder));
            EXPECT_EQ(files.defaultSuffix(), "wav");
            EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFile);
            return QString::fromStdString(c.Chosen.string());
        });
        form.Button1Click();
        // The answer is set on the class and not on the form, so it would outlive this round,
        // while it refers to locals of the round. It is cleared before they go.
        TfrmEditEventMessage::SetSoundFileAnswer(nullptr);
        // Shows that the file dialog was reached; otherwise the checks inside the answer would not
        // have run.
        EXPECT_TRUE(asked);
        if (c.Stored.isEmpty()) {
            ASSERT_EQ(driver.Boxes.size(), 1u);
            EXPECT_EQ(driver.Boxes[0].Text, sSoundFileOutsideFolder);
            EXPECT_EQ(form.eSound->text(), "before.wav");
        } else {
            EXPECT_TRUE(driver.Boxes.empty());
            EXPECT_EQ(form.eSound->text(), c.Stored);
        }
    }

    // A name typed that leaves the folder is refused by the apply; one of a file not there only plays
    // nothing.
    form.eSound->setText("../escape.wav");
    // Typing the name is accepted; the refusal comes as an exception from the apply.
    EXPECT_THROW(form.ApplyChanges(), std::exception);
    form.eSound->setText("missing.wav");
    EXPECT_FALSE(form.PlayClick());
    EXPECT_FALSE(form.IsPlaying());
    EXPECT_FALSE(form.btnStop->isEnabled());
    // Applying checks the folder but not that the file exists, so "missing.wav" goes through.
    form.ApplyChanges();
    form.SetObject(nullptr);
    // Removes the link itself and not its target, so the outside file needs its own removal.
    fs::remove(link);
    fs::remove(outside);

    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TEventMessage* stored = other.LoadIn(smoke);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetSoundField(), "missing.wav");
}

TEST_F(EventMessageEditorsTest, TheFilterPagesWriteTheFourSetsOnOkForAnotherWorkstation) {
    // Declared out here because the objects are created inside Change but used later by the dialog
    // step and the final comparison.
    TNotificationFilter* filter = nullptr;
    TPerson* anna = nullptr;
    TVisitor* guest = nullptr;
    TController* controller = nullptr;
    TDoor* gate = nullptr;
    Change([&] {
        auto* officer = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Officer");
        filter = TModelObject::Create<TNotificationFilter>(officer->GetFilters(), "Tessornet_01 alarms");
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
        // Ben, like the side door below, is not chosen. The exact comparisons at the end would
        // show him if a page stored more than was picked.
        TCardHolder::Create<TPerson>(Personnel, "Ben", nullptr);
        controller = TController::Create(Devices, "Tessornet_01",
                                         std::make_shared<TTestControllerDriver>(20, "Type 20"), nullptr, 1,
                                         1, 0x0105);
        gate = TModelObject::Create<TDoor>(Doors, "Gate");
        TModelObject::Create<TDoor>(Doors, "Side door");
    });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditEventFilter&>(dialog);
        EXPECT_EQ(form.windowTitle(), "Tessornet_01 alarms");
        // The General page is there because EditFilter is called with true below; the next test
        // passes false.
        EXPECT_TRUE(form.pcMain->isTabVisible(form.pcMain->indexOf(form.tsGeneral)));
        form.edName->setText("Tessornet_01 fire alarms");
        TframePersonnelSelect& personnel = *form.framePersonnelSelect1;
        Choose(personnel, *personnel.framePersonnelUnselected, anna, personnel.btnSelectOnePerson);
        // Visitors are offered besides employees.
        Choose(personnel, *personnel.framePersonnelUnselected, guest, personnel.btnSelectOnePerson);
        TframeMessagesSelect& messages = *form.frameMessagesSelect1;
        Choose(messages, *messages.frameMessagesUnselected, fire, messages.btnSelectOneObject);
        TframeHardwareSelect& hardware = *form.frameHardwareSelect1;
        Choose(hardware, *hardware.frameHardwareUnselected, controller, hardware.btnSelectOne);
        TframeDoorsSelect& doors = *form.frameDoorsSelect1;
        Choose(doors, *doors.frameDoorsUnselected, gate, doors.btnSelectOneDoor);
        // Nothing reaches the filter before OK.
        EXPECT_EQ(filter->GetCardHolders()->GetCount(), 0);
        EXPECT_TRUE(form.btnApply->isEnabled());
        ClickLater(form.btnOk);
    });
    // Returns true when the dialog is closed with OK; the next test sees false for Cancel.
    EXPECT_TRUE(TfrmEditEventFilter::EditFilter(filter, true));
    ASSERT_TRUE(driver.Done());
    EXPECT_TRUE(driver.Boxes.empty());

    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TNotificationFilter* stored = other.LoadIn(filter);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetName(), "Tessornet_01 fire alarms");
    EXPECT_EQ(Ids(*stored->GetCardHolders()),
              (std::set<int64_t>{anna->GetObjectId().Value, guest->GetObjectId().Value}));
    EXPECT_EQ(Ids(*stored->GetEventMessages()), std::set<int64_t>{fire->GetObjectId().Value});
    // The hardware set is only asked whether it holds the controller, while the other three sets
    // must match exactly.
    EXPECT_TRUE(Ids(*stored->GetHardware()).count(controller->GetObjectId().Value));
    EXPECT_EQ(Ids(*stored->GetDoors()), std::set<int64_t>{gate->GetObjectId().Value});
}

TEST_F(EventMessageEditorsTest, WithoutTheGeneralPageTheFilterKeepsItsNameAndCancelWritesNothing) {
    TNotificationFilter* filter = nullptr;
    TDoor* gate = nullptr;
    Change([&] {
        auto* officer = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Officer");
        filter = TModelObject::Create<TNotificationFilter>(officer->GetFilters(), "Event window filter");
        gate = TModelObject::Create<TDoor>(Doors, "Gate");
    });
    // Cancel goes first: it must leave the filter without the gate, so the second round finds the
    // gate still on offer. The other way round, the gate would already be in the filter when
    // Cancel is checked.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        TModalDriver driver;
        driver.Then([&](QDialog& dialog) {
            auto& form = dynamic_cast<TfrmEditEventFilter&>(dialog);
            EXPECT_FALSE(form.pcMain->isTabVisible(form.pcMain->indexOf(form.tsGeneral)));
            EXPECT_FALSE(form.edName->isVisible());
            // With the General page hidden, the dialog opens on the personnel page.
            EXPECT_EQ(form.pcMain->currentWidget(), form.tsPersonnel);
            TframeDoorsSelect& doors = *form.frameDoorsSelect1;
            Choose(doors, *doors.frameDoorsUnselected, gate, doors.btnSelectOneDoor);
            ClickLater(ok ? form.btnOk : form.btnCancel);
        });
        EXPECT_EQ(TfrmEditEventFilter::EditFilter(filter, false), ok);
        ASSERT_TRUE(driver.Done());
        // The gate is in the filter only after the OK round. The name is compared in memory and in
        // the storage, and must be the same after both rounds.
        EXPECT_EQ(filter->GetDoors()->IsContain(gate), ok);
        EXPECT_EQ(filter->GetName(), "Event window filter");
        EXPECT_EQ(StoredName(filter), "Event window filter");
    }
}
