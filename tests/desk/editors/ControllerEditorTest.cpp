// The device and controller editor on each engine: which rows a controller's type has, its time zone,
// the readers' indication, the address checks before an apply, and the time synchronisation period.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/TestControllerDriver.h"

#include "core/hardware/Controller.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/Port.h"
#include "core/settings/Settings.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/TimeZoneList.h"
#include "desk/editors/frameEditControllerIndication.h"
#include "desk/editors/frmEditController.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <cstdio>
#include <memory>

using namespace kord;
using namespace kord::test;

namespace {

// Creates controllers on test drivers inside Change, opens the controller editor on them, works
// its controls from code, and compares the result with what the editor shows and with what a
// second client reads from the storage. The tests that write follow the same path: SetObject loads
// a controller into the form, ApplyChanges checks and writes it, SetObject(nullptr) lets it go.
// Two kinds of rule run through the tests: which controls a device type or setting shows, enables
// or fills, and which stored values an apply must leave as they were. A controller without a
// listed time zone opens with a change already pending, so tests that need a quiet Apply button
// give it a zone first.
class ControllerEditorTest : public EditorTest {
protected:
    // The helper runs inside a Change block, since it adds to the shared Devices. The one id
    // serves as both address arguments of Create, and the reader count doubles as the access point
    // count.
    TController* NewController(int32_t type, const std::string& name, TPort* port = nullptr, int32_t id = 1,
                               int32_t readers = 2) {
        auto driver = std::make_shared<TTestControllerDriver>(type, "Type " + std::to_string(type));
        driver->Readers = readers;
        driver->AccessPoints = readers;
        // All controllers made without a port argument share id 1 unless told otherwise, which is
        // harmless as long as the test applies no conflicting address.
        TController* controller = TController::Create(Devices, name, driver, port, id, id, 0x0105);
        // A serial of its own for the types addressed by one.
        if (IsDeviceTypeWithGID(static_cast<uint32_t>(type))) controller->SetSerial(Serial(++FSerials));
        return controller;
    }
    // Zero padding keeps the text at twelve characters: number 1 gives 0000AA000001. Numbers above
    // 999999 would make it longer.
    static std::string Serial(int32_t number) {
        char text[32];
        std::snprintf(text, sizeof text, "0000AA%06d", number);
        return text;
    }
    // Counted up before use, so the first serial ends in 000001 and no two controllers made by one
    // test share a generated serial. A shared one would make the duplicate check refuse an apply.
    int32_t FSerials = 0;
    // What another workstation has stored for the controller.
    template <class Fn>
    void Stored(const TController* controller, Fn&& check) {
        // A client of its own reads what was written to the storage, not the objects the editor
        // has just changed in memory. The lock is held while check runs, and the stored object
        // belongs to this client, so check must copy out what it needs later.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TController* stored = other.LoadIn(controller);
        // A failed ASSERT leaves only this helper, not the calling test, so the caller goes on
        // without its check having run.
        ASSERT_NE(stored, nullptr);
        check(*stored);
    }
    // Most tests never show the form, so isVisible would be false for every control. isVisibleTo
    // asks whether the control would appear if the form did, and a hidden parent in between counts
    // as hidden too.
    static bool Shown(const QWidget* control, const QWidget* form) { return control->isVisibleTo(form); }
    static bool TabShown(const TfrmEditController& editor, QWidget* page) {
        return editor.pcMain->isTabVisible(editor.pcMain->indexOf(page));
    }
};

// The table below fills these fields by position. A flag added or moved here shifts the meaning of
// every row without a compile error, because the neighbours are bool as well.
struct TRowsCase {
    int32_t Type;
    bool TimeZone, Serial, ID, CardTouch, TemporaryCards, TimeSynchronization, PassageCounter, ApbMaster;
    bool Indication, ArveltReactions, FreePass, TestPeriod;
};

} // namespace

// Which rows and pages a controller has follows its type code alone.
TEST_F(ControllerEditorTest, TheRowsAndPagesFollowTheTypeCode) {
    // Serial and ID are not opposites: type 592 has both rows, while 20 has only the ID and the
    // other types only the serial. Type 592 also shows that a serial does not bring a time zone
    // row with it.
    const TRowsCase cases[] = {
        // type zone serial id  touch  temp   sync   passage apb  indic  arvelt freepass test period
        {20, false, false, true, true, true, true, false, false, true, false, false, true}, // bus controller
        {585, true, true, false, true, true, true, false, false, true, false, false,
         true}, // network controller
        // Arvelt subordinates talk through their master: no test period of their own.
        {580, true, true, false, false, false, false, false, false, true, true, false, false},
        {586, true, true, false, false, false, false, true, false, true, true, false,
         false}, // passage counter
        {590, true, true, false, false, false, true, false, false, false, false, true,
         true}, // antipassback master
        {73, true, true, false, true, false, false, false, true, false, false, false, true},   // radio lock
        {74, true, true, false, false, false, false, false, false, false, false, false, true}, // hub
        {598, true, true, false, true, false, true, false, false, true, false, false,
         true}, // elevator master
        {592, false, true, true, false, false, false, false, false, false, false, false,
         false}, // elevator subordinate
    };
    std::vector<TController*> controllers;
    Change([&] {
        // The controllers are pushed in the order of the table, so one index serves both lists in
        // the loop below. Types 592, 74 and 590 are made without readers, the rest with two.
        for (const TRowsCase& c : cases)
            controllers.push_back(NewController(c.Type, "Tessornet_" + std::to_string(c.Type), nullptr, 1,
                                                c.Type == 592 || c.Type == 74 || c.Type == 590 ? 0 : 2));
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TRowsCase& c = cases[i];
        SCOPED_TRACE(c.Type);
        TfrmEditController editor;
        editor.SetObject(controllers[i]);
        EXPECT_EQ(Shown(editor.cbTimeZone, &editor), c.TimeZone);
        EXPECT_EQ(Shown(editor.edSerial, &editor), c.Serial);
        EXPECT_EQ(Shown(editor.seID, &editor), c.ID);
        EXPECT_EQ(Shown(editor.cbCardTouchToAlarm, &editor), c.CardTouch);
        EXPECT_EQ(Shown(editor.seMaximalTemporaryCardCount, &editor), c.TemporaryCards);
        EXPECT_EQ(Shown(editor.cbTimeSynchronizationPeriod, &editor), c.TimeSynchronization);
        EXPECT_EQ(Shown(editor.gbPassageCounterLimits, &editor), c.PassageCounter);
        EXPECT_EQ(Shown(editor.cbApbMaster, &editor), c.ApbMaster);
        EXPECT_EQ(TabShown(editor, editor.tsIndication), c.Indication);
        EXPECT_EQ(TabShown(editor, editor.tsArveltReactions), c.ArveltReactions);
        EXPECT_EQ(TabShown(editor, editor.tsReactions), c.FreePass);
        EXPECT_EQ(Shown(editor.seTestPeriod, &editor), c.TestPeriod);
        // Outside the table because only type 592 differs: its device type label is hidden. The
        // groups page below is hidden for every type listed.
        EXPECT_EQ(Shown(editor.lblDeviceType, &editor), c.Type != 592);
        EXPECT_FALSE(TabShown(editor, editor.tsGroups));
        editor.SetObject(nullptr);
    }

    // A disabled controller whose hardware answered with another type names that type, until its serial
    // is being changed.
    TController *mismatched = nullptr, *unknownType = nullptr;
    // Both controllers are configured as 585 and disabled. One reports type 20, for which a driver
    // can be requested, the other 0x270F, which ends up in the label as a lower-case hexadecimal
    // number.
    Change([&] {
        mismatched = NewController(585, "Tessornet_mismatch");
        mismatched->SetEnabled(false);
        mismatched->SetActualTypeCode(20);
        unknownType = NewController(585, "Tessornet_unknown");
        unknownType->SetEnabled(false);
        unknownType->SetActualTypeCode(0x270F);
    });
    // The expected name is taken from the driver the program itself would request for type 20, not
    // from the "Type 20" text that NewController gives its own drivers.
    const std::shared_ptr<IDeviceDriver> actual = GetRequestDriverProc()(20);
    ASSERT_NE(actual, nullptr);
    const std::pair<TController*, std::string> labels[] = {{mismatched, actual->GetTypeName()},
                                                           {unknownType, "Unkown device type: 270f"}};
    for (const auto& [controller, label] : labels) {
        TfrmEditController editor;
        editor.SetObject(controller);
        EXPECT_TRUE(Shown(editor.lblActualDeviceType, &editor));
        EXPECT_EQ(editor.lblActualDeviceType->text().toStdString(), label);
        // Setting the text from code does not move the focus, so the handler for leaving the field
        // is called by hand. The new serial then hides the label before anything is applied.
        editor.edSerial->setText("00:00:00:00:00:99");
        editor.edSerialExit();
        EXPECT_FALSE(Shown(editor.lblActualDeviceType, &editor));
        editor.SetObject(nullptr);
    }
}

// Offsets are seconds: 20700 is 5 * 3600 + 45 * 60, hence +05:45. For -12600 the hours and minutes
// come from 12600, which is 3 * 3600 + 30 * 60, and the sign is put in front once; dividing the
// negative number directly would give the minutes a minus of their own. Zero takes the plus sign.
TEST_F(ControllerEditorTest, TimeZoneCaptionsCarryTheSignAndTheOffsetsMagnitude) {
    EXPECT_EQ(TTimeZoneList::Caption(20700, "Asia/Kathmandu"), "(UTC+05:45) Asia/Kathmandu");
    EXPECT_EQ(TTimeZoneList::Caption(-12600, "America/St_Johns"), "(UTC-03:30) America/St_Johns");
    EXPECT_EQ(TTimeZoneList::Caption(-3600, "Atlantic/Azores"), "(UTC-01:00) Atlantic/Azores");
    EXPECT_EQ(TTimeZoneList::Caption(0, "UTC"), "(UTC+00:00) UTC");
    EXPECT_EQ(TTimeZoneList::LanguageOf("RUS"), 1);
    EXPECT_EQ(TTimeZoneList::LanguageOf("UKR"), 2);
    EXPECT_EQ(TTimeZoneList::LanguageOf("ENU"), 0);

    TController* controller = nullptr;
    Change([&] { controller = NewController(585, "Tessornet_01"); });
    TfrmEditController editor;
    editor.SetObject(controller);
    // Language 0 is the one LanguageOf gives for ENU above. The combo box must hold one item per
    // entry of that list.
    const std::vector<TTimeZoneEntry>& zones = TTimeZoneList::Get(0);
    ASSERT_GT(zones.size(), 300u);
    ASSERT_EQ(editor.cbTimeZone->count(), static_cast<int>(zones.size()));
    // Comparing neighbours is enough to prove the whole order: offset first, then name without
    // regard to case. Equal names at the same offset are allowed.
    for (size_t i = 1; i < zones.size(); ++i) {
        const TTimeZoneEntry& a = zones[i - 1];
        const TTimeZoneEntry& b = zones[i];
        ASSERT_TRUE(a.Offset < b.Offset ||
                    (a.Offset == b.Offset && QString::fromStdString(a.Name).compare(
                                                 QString::fromStdString(b.Name), Qt::CaseInsensitive) <= 0))
            << a.Id << " before " << b.Id;
    }
    // findText returns -1 for a missing caption, so the row is asserted to exist before its
    // position is compared. The order follows the signed offset: -10:00 before 00:00 before
    // +05:45, which sorting by caption text would not give.
    const int kathmandu = editor.cbTimeZone->findText("(UTC+05:45) Asia/Kathmandu");
    ASSERT_GE(kathmandu, 0);
    EXPECT_LT(editor.cbTimeZone->findText("(UTC+00:00) UTC"), kathmandu);
    EXPECT_LT(editor.cbTimeZone->findText("(UTC-10:00) Pacific/Honolulu"),
              editor.cbTimeZone->findText("(UTC+00:00) UTC"));
    editor.SetObject(nullptr);
}

// A controller without a zone of the list opens with the installation's default and Apply offered; OK
// stores it, also where the row is hidden. "Use for new devices" stores the default on its own.
TEST_F(ControllerEditorTest, AMissingTimeZoneTakesTheDefaultAndTheDefaultIsSavedOnItsOwn) {
    // Three ways to lack a usable zone: none set on a type that shows the row, none set on type
    // 20, where the row is hidden, and an identifier that the list does not contain.
    TController *network = nullptr, *bus = nullptr, *unknown = nullptr;
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        network = NewController(585, "Tessornet_01");
        bus = NewController(20, "Tessornet_02");
        unknown = NewController(585, "Tessornet_03");
        unknown->SetTimeZone("Mars/Olympus_Mons");
    });
    for (TController* controller : {network, bus, unknown}) {
        SCOPED_TRACE(controller->GetName());
        TfrmEditController editor;
        editor.SetObject(controller);
        EXPECT_EQ(editor.SelectedTimeZone(), "Europe/Berlin");
        // Nothing has been edited yet. Apply is on because the selected default differs from what
        // the controller has stored, and that difference has to be written for the zone to stick.
        EXPECT_TRUE(editor.btnApply->isEnabled());
        EXPECT_FALSE(editor.btnSetDefault->isEnabled()) << "the default is selected";
        editor.ApplyChanges();
        editor.SetObject(nullptr);
        Stored(controller,
               [](const TController& stored) { EXPECT_EQ(stored.GetTimeZone(), "Europe/Berlin"); });
    }

    TfrmEditController editor;
    editor.SetObject(network);
    EXPECT_FALSE(editor.btnApply->isEnabled()) << "a zone of the list is no change";
    editor.cbTimeZone->setCurrentIndex(editor.cbTimeZone->findText("(UTC+05:45) Asia/Kathmandu"));
    ASSERT_TRUE(editor.btnSetDefault->isEnabled());
    // The click writes the settings at once, without ApplyChanges. The selection then equals the
    // default and the button goes off, while the controller's own change is still pending.
    editor.btnSetDefault->click();
    EXPECT_FALSE(editor.btnSetDefault->isEnabled());
    EXPECT_TRUE(editor.btnApply->isEnabled()) << "the controller's own zone is not applied yet";
    {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        auto* settings = dynamic_cast<TSettings*>(other.Storage->GetObject(Settings->GetObjectId()));
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->GetTimeZone(), "Asia/Kathmandu");
    }
    // Only the default moved. The controller still has the zone applied in the loop above, because
    // this editor is released without an apply.
    Stored(network, [](const TController& stored) { EXPECT_EQ(stored.GetTimeZone(), "Europe/Berlin"); });
    editor.SetObject(nullptr);
}

// Every beep, light and frequency value is shown by its own items and comes back unchanged when a list of
// its row is changed and changed back: "red-green" is not "yellow blinking".
TEST_F(ControllerEditorTest, EveryIndicationValueIsShownAndWrittenBackExactly) {
    // The row is used without an editor around it, so its value and its change notice can be
    // checked directly.
    TframeEditControllerIndication row;
    int changes = 0;
    row.OnChange = [&] { ++changes; };
    for (const TIndicationChoice& beep : IndicationBeepChoices)
        for (const TIndicationChoice& light : IndicationLightChoices)
            for (const TIndicationChoice& frequency : IndicationFrequencyChoices) {
                const uint8_t value = beep.Value | light.Value | frequency.Value;
                SCOPED_TRACE(value);
                row.SetValue(value);
                EXPECT_EQ(row.cbSound->currentText().toStdString(), beep.Text);
                EXPECT_EQ(row.cbLight->currentText().toStdString(), light.Text);
                EXPECT_EQ(row.cbFrequency->currentText().toStdString(), frequency.Text);
                // The frequency list matters only when something repeats: the beep has bit 0x10,
                // or the light has at least one of the bits in 0x60.
                EXPECT_EQ(row.cbFrequency->isVisibleTo(&row), (beep.Value & 0x10) || (light.Value & 0x60));
                const int sound = row.cbSound->currentIndex();
                // The remainder wraps the last item round to the first, so the index really
                // changes. Going there and back makes the row rebuild its value from the lists,
                // which is where two similar patterns could be mixed up.
                row.cbSound->setCurrentIndex((sound + 1) % row.cbSound->count());
                row.cbSound->setCurrentIndex(sound);
                EXPECT_EQ(row.GetValue(), value);
            }
    // The product is 120: the sound list moves twice for each of sixty combinations. A notice sent
    // by SetValue would push the count above that.
    EXPECT_EQ(changes, 2 * 3 * 10 * 2) << "loading announces nothing";
    // A pattern no item shows exactly takes the normalised one and is kept until a list changes.
    row.SetValue(0x26);
    EXPECT_EQ(row.cbLight->currentText(), "red-yellow");
    EXPECT_EQ(row.GetValue(), 0x26);
}

// The order of rows in the form is not the order of bytes in the stored array: the third row reads
// byte 1. IndicationModePosition gives the byte for a mode, and one mode has a byte but no row.
TEST_F(ControllerEditorTest, TheIndicationPageKeepsWhatItDoesNotShowAndResetsToTheDefault) {
    TController *panel = nullptr, *lock = nullptr;
    TControllerIndication custom = {0x64, 0x66, 0x24, 0x91, 0x22, 0x00, 0x04, 0xE6, 0x02, 0x05, 0x37, 0x64};
    Change([&] {
        panel = NewController(585, "Tessornet_01");
        panel->SetIndication(custom);
        // With a listed zone stored, the editor opens without a pending zone change, so the
        // applies below write only what the test edits.
        panel->SetTimeZone("Europe/Berlin");
        lock = NewController(73, "Tessornet_lock", nullptr, 1, 1);
        lock->SetIndication(custom);
        lock->SetTimeZone("Europe/Berlin");
    });
    {
        TfrmEditController editor;
        editor.SetObject(panel);
        EXPECT_EQ(editor.IndicationRows[0]->cbLight->currentText(), "red-green");
        EXPECT_EQ(editor.IndicationRows[2]->cbLight->currentText(), "yellow blinking")
            << "free pass at byte 1";
        EXPECT_EQ(editor.IndicationRows[1]->lblMode->text(), "Offline, PIN enabled");
        // Only the buzzer time is edited, so the comparison after the apply covers all twelve
        // bytes, including those whose pattern the lists could normalise and the one without a
        // row.
        editor.seAlarmModeBuzzerTime->setValue(7);
        editor.ApplyChanges();
        Stored(panel, [&](const TController& stored) {
            EXPECT_EQ(stored.GetIndication(), custom);
            EXPECT_EQ(stored.GetBuzzerTimeAlarm(), 7);
        });
        // Changing a list of the red-green row keeps red-green.
        editor.IndicationRows[0]->cbFrequency->setCurrentIndex(1);
        editor.ApplyChanges();
        // 0x64 becomes 0xE4: the frequency choice adds bit 0x80 and the light bits 0x64 stay. A
        // light rewritten as yellow blinking would have turned the low part into 0x66.
        Stored(panel, [&](const TController& stored) { EXPECT_EQ(stored.GetIndication()[0], 0xE4); });
        // The button only refills the form; the stored bytes change with the apply that follows.
        editor.btnResetIndication->click();
        EXPECT_TRUE(editor.btnApply->isEnabled());
        editor.ApplyChanges();
        editor.SetObject(nullptr);
        TControllerIndication expected = DefaultIndication;
        // The expected array is the default with one byte from before the reset. That byte still
        // equals the custom one because the earlier edit touched only byte 0, which has a row.
        expected[IndicationModePosition[cimGroupAccess]] = custom[IndicationModePosition[cimGroupAccess]];
        Stored(panel, [&](const TController& stored) {
            EXPECT_EQ(stored.GetIndication(), expected) << "the group-access byte has no row";
            EXPECT_EQ(stored.GetBuzzerTimeAlarm(), 0);
            EXPECT_EQ(stored.GetBuzzerTimeBlocking(), 0);
        });
    }
    // A lock's indication is fixed: its page is hidden and its bytes stay as stored.
    TfrmEditController editor;
    editor.SetObject(lock);
    ASSERT_FALSE(TabShown(editor, editor.tsIndication));
    // The new name gives the apply something to write. The hidden indication rows must not be
    // written along with it, or a lock would take over values nobody could see.
    editor.edName->setText("Tessornet_lock 2");
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(lock, [&](const TController& stored) {
        EXPECT_EQ(stored.GetName(), "Tessornet_lock 2");
        EXPECT_EQ(stored.GetIndication(), custom);
    });
}

// Rows that edit the serial carry an ID of 0, which the loop does not read. The message is
// compared whole, including its line break.
struct TRefusalCase {
    const char* Name;   // the edited controller's name, and the name typed before the apply
    const char* Serial; // nullptr: the ID is edited
    int32_t ID;
    std::string Message;
};

// A refused address stops the apply before anything is written and shows its control on the General
// page. IDs count per port; elevator subordinates count them per model.
TEST_F(ControllerEditorTest, SerialAndIDRefusalsStopTheApplyAtTheirControl) {
    // The addresses are chosen as neighbours. Serials 5E and 5F differ in one digit. IDs 4 and 5
    // share the first port, 6 is on the second. On that second port 7 belongs to a 592, and 8 and
    // 9 to two controllers of type 594. Explicit serials replace those from NewController, so the
    // typed ones can collide.
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        THost* host = THost::Create(Devices, "Tessornet host", nullptr, nullptr, 0, 0, 2);
        TPort* first = TPort::Create(host, "COM1");
        TPort* second = TPort::Create(host, "COM2");
        NewController(585, "Tessornet_01")->SetSerial("001A2B3C4D5E");
        NewController(585, "Tessornet_02")->SetSerial("001A2B3C4D5F");
        NewController(20, "Tessornet_03", first, 4);
        NewController(20, "Tessornet_04", first, 5);
        NewController(20, "Tessornet_05", second, 6);
        NewController(592, "Tessornet_RLM", second, 7, 0)->SetSerial("00000000AA01");
        NewController(594, "Tessornet_WX", second, 8, 1)->SetSerial("00000000AA02");
        NewController(594, "Tessornet_WX2", second, 9, 1)->SetSerial("00000000AA03");
    });
    // Looks controllers up by name each time, so it relies on the refused applies leaving the
    // names alone. It gives null for a name that is missing or belongs to another kind of device.
    const auto find = [](const char* name) {
        return dynamic_cast<TController*>(Devices->GetItemByName(name));
    };
    // The first serial has six digits where the stored ones have twelve. The second matches
    // Tessornet_02 only once separators and case are ignored, and the message shows it in capitals
    // with colons.
    const TRefusalCase cases[] = {
        {"Tessornet_01", "00-1A-2B", 0, SInvalidSerialNumber},
        {"Tessornet_01", "00:1a:2b:3c:4d:5f", 0,
         "Serial number '00:1A:2B:3C:4D:5F' is specified for control panel 'Tessornet_02'.\r\nPlease specify "
         "other serial number."},
        {"Tessornet_03", nullptr, 5,
         "ID 5 is specified for control panel 'Tessornet_04' that is connected to the same port.\r\nPlease "
         "specify other ID."},
        {"Tessornet_WX", nullptr, 9,
         "ID 9 is specified for control panel 'Tessornet_WX2' that is connected to the same port.\r\nPlease "
         "specify other ID."},
    };
    for (const TRefusalCase& c : cases) {
        SCOPED_TRACE(c.Message);
        TController* edited = find(c.Name);
        ASSERT_NE(edited, nullptr);
        TfrmEditController editor;
        editor.SetObject(edited);
        editor.show();
        // A valid edit travels with the bad address. If the apply wrote fields before checking the
        // address, the new name would reach the storage and the StoredName check at the end of the
        // loop would catch it.
        editor.edName->setText(QString(c.Name) + " renamed");
        if (c.Serial)
            editor.edSerial->setText(c.Serial);
        else
            editor.seID->setValue(c.ID);
        // Another page is put in front first; otherwise finding the General page afterwards would
        // prove nothing.
        editor.pcMain->setCurrentWidget(editor.tsIndication);
        try {
            editor.ApplyChanges();
            ADD_FAILURE() << "applied";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.Message);
        }
        EXPECT_EQ(editor.pcMain->currentWidget(), editor.tsGeneral);
        // The cast gives both branches a common type, since the line edit and the spin box are
        // unrelated classes below QWidget.
        EXPECT_EQ(editor.focusWidget(), c.Serial ? static_cast<QWidget*>(editor.edSerial) : editor.seID);
        // A refused apply keeps the edits pending, so the operator can correct the address and
        // apply again.
        EXPECT_TRUE(editor.btnApply->isEnabled());
        editor.hide();
        editor.SetObject(nullptr);
        EXPECT_EQ(StoredName(edited), c.Name);
    }

    // Another port, and an elevator subordinate of another model, may have the same ID. A new address
    // brings a disabled controller back.
    Change([&] {
        find("Tessornet_03")->SetEnabled(false);
        find("Tessornet_01")->SetEnabled(false);
    });
    // ID 6 is taken by Tessornet_05, but on the second port while Tessornet_03 is on the first. ID
    // 7 is taken on the same port as Tessornet_WX, but by a 592 and not a 594. Tessornet_WX was
    // not disabled above, so for it the enabled check only shows that nothing switched it off.
    const std::pair<const char*, int32_t> accepted[] = {{"Tessornet_03", 6}, {"Tessornet_WX", 7}};
    for (const auto& [name, id] : accepted) {
        SCOPED_TRACE(name);
        TfrmEditController editor;
        editor.SetObject(find(name));
        editor.seID->setValue(id);
        EXPECT_NO_THROW(editor.ApplyChanges());
        editor.SetObject(nullptr);
        Stored(find(name), [&](const TController& stored) {
            EXPECT_EQ(stored.GetSlavePhysicalId(), id);
            EXPECT_TRUE(stored.GetEnabled());
        });
    }
    TfrmEditController editor;
    editor.SetObject(find("Tessornet_01"));
    // Lower case and dashes are accepted on input, and the storage gets twelve capital digits
    // without separators. The ending 60 is free, as only 5E and 5F are in use.
    editor.edSerial->setText("00-1a-2b-3c-4d-60");
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(find("Tessornet_01"), [&](const TController& stored) {
        EXPECT_EQ(stored.GetSerial(), "001A2B3C4D60");
        EXPECT_TRUE(stored.GetEnabled());
    });
}

// A subordinate shows its master's period and never writes one; a stored period the list does not offer
// shows nothing and stays.
TEST_F(ControllerEditorTest, TheSynchronisationPeriodFollowsTheTimeRoot) {
    // The subordinate hangs on a port of the master and stores 60 against the master's 30, so the
    // test can tell which of the two is shown and which is kept. The third controller has no
    // master and stores 45, a value outside the list.
    TController *master = nullptr, *subordinate = nullptr, *never = nullptr;
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        master = NewController(20, "Tessornet_01");
        master->SetTimeSynchronizationPeriod(30);
        subordinate = NewController(20, "Tessornet_02", TPort::Create(master, "RS 485"), 2);
        subordinate->SetTimeSynchronizationPeriod(60);
        never = NewController(20, "Tessornet_03");
        never->SetTimeSynchronizationPeriod(45);
    });
    {
        TfrmEditController editor;
        editor.SetObject(subordinate);
        EXPECT_EQ(editor.cbTimeSynchronizationPeriod->currentText(), "30 minutes");
        EXPECT_FALSE(editor.cbTimeSynchronizationPeriod->isEnabled());
        EXPECT_EQ(editor.cbTimeSynchronizationPeriod->findText("Never"), -1);
        // Renaming forces a real write. If the apply also took the period from the disabled list,
        // the stored 60 would turn into the 30 on display.
        editor.edName->setText("Tessornet_02 renamed");
        editor.ApplyChanges();
        editor.SetObject(nullptr);
        Stored(subordinate,
               [](const TController& stored) { EXPECT_EQ(stored.GetTimeSynchronizationPeriod(), 60); });
    }
    TfrmEditController editor;
    editor.SetObject(never);
    EXPECT_EQ(editor.cbTimeSynchronizationPeriod->currentIndex(), -1);
    EXPECT_TRUE(editor.cbTimeSynchronizationPeriod->isEnabled());
    // With nothing selected in the list, an apply has no period to write and must leave 45 alone,
    // not store a zero or the first item.
    editor.edName->setText("Tessornet_03 renamed");
    editor.ApplyChanges();
    Stored(never, [](const TController& stored) { EXPECT_EQ(stored.GetTimeSynchronizationPeriod(), 45); });
    // The same editor carries on after its first apply. Choosing an item makes the period a real
    // edit: Daily is stored as 24 * 60 = 1440 minutes.
    editor.cbTimeSynchronizationPeriod->setCurrentIndex(
        editor.cbTimeSynchronizationPeriod->findText("Daily"));
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(never, [](const TController& stored) { EXPECT_EQ(stored.GetTimeSynchronizationPeriod(), 1440); });
}

// A device without an editor of its own needs a name, and one that no other device has.
TEST_F(ControllerEditorTest, ADeviceNameMustBeGivenAndUnique) {
    TController* controller = nullptr;
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        controller = NewController(20, "Tessornet_01");
        NewController(20, "Tessornet_02");
    });
    // Two spaces count as no name, so a check for an empty string alone would not be enough. The
    // second name belongs to the other controller made above.
    const std::pair<const char*, const char*> refused[] = {{"  ", SPleaseSetNonEmptyName},
                                                           {"Tessornet_02", "Specified name already exists"}};
    for (const auto& [name, message] : refused) {
        TfrmEditController editor;
        editor.SetObject(controller);
        editor.edName->setText(name);
        try {
            editor.ApplyChanges();
            ADD_FAILURE() << "applied " << name;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        editor.SetObject(nullptr);
        EXPECT_EQ(StoredName(controller), "Tessornet_01");
    }
    EXPECT_EQ(EditorNameFor(controller), "TfrmEditController");
}

// An antipassback master's free-pass input is one of its slaves' inputs that may be soft-monitored;
// checking the box offers the first slave's first such input, unchecking it clears the input.
TEST_F(ControllerEditorTest, AnAntipassbackMasterTakesItsFreePassInputFromItsSlaves) {
    // The third controller has the same type and readers as the slave but no master. It is there
    // to be left out: the device list must hold one entry.
    TController *master = nullptr, *slave = nullptr;
    Change([&] {
        Settings->SetTimeZone("Europe/Berlin");
        master = NewController(590, "Tessornet_master", nullptr, 1, 0);
        // Without a stored zone the editor would open with the default selected and Apply on, and
        // the check below that loading is no change would fail.
        master->SetTimeZone("Europe/Berlin");
        slave = NewController(77, "Tessornet_lock", nullptr, 2, 2);
        slave->SetApbMaster(master);
        NewController(77, "Tessornet_lock without master", nullptr, 3, 2);
    });
    {
        TfrmEditController editor;
        editor.SetObject(master);
        ASSERT_TRUE(TabShown(editor, editor.tsReactions));
        ASSERT_EQ(editor.cbFreePassDevice->count(), 1);
        EXPECT_EQ(editor.cbFreePassDevice->itemText(0), "Tessornet_lock");
        EXPECT_TRUE(editor.cbSoftMonitoredFreePass->isEnabled());
        EXPECT_FALSE(editor.cbSoftMonitoredFreePass->isChecked());
        EXPECT_FALSE(editor.cbFreePassDevice->isEnabled());
        EXPECT_FALSE(editor.btnApply->isEnabled());
        // Ticking the box is the only action here; the device, its first input and the Apply
        // button must all follow from it.
        editor.cbSoftMonitoredFreePass->setChecked(true);
        EXPECT_EQ(editor.cbFreePassDevice->currentIndex(), 0);
        ASSERT_GT(editor.cbFreePassInput->count(), 0);
        EXPECT_EQ(editor.cbFreePassInput->currentIndex(), 0);
        EXPECT_TRUE(editor.cbFreePassInput->isEnabled());
        EXPECT_TRUE(editor.btnApply->isEnabled());
        editor.ApplyChanges();
        editor.SetObject(nullptr);
    }
    // The name is copied out because the stored object belongs to the client inside Stored, which
    // is gone when the call returns. The test asks for whichever input was offered first and does
    // not fix its name.
    std::string input;
    Stored(master, [&](const TController& stored) {
        ASSERT_NE(stored.GetFreePassInput(), nullptr);
        EXPECT_EQ(stored.GetFreePassInput()->GetDevice()->GetName(), "Tessornet_lock");
        input = stored.GetFreePassInput()->GetName();
    });
    // A fresh editor has to restore box, device and input from storage alone, and filling those
    // controls must not count as an edit.
    TfrmEditController editor;
    editor.SetObject(master);
    EXPECT_TRUE(editor.cbSoftMonitoredFreePass->isChecked());
    EXPECT_EQ(editor.cbFreePassInput->currentText().toStdString(), input);
    EXPECT_FALSE(editor.btnApply->isEnabled()) << "loading the stored input is no change";
    editor.cbSoftMonitoredFreePass->setChecked(false);
    EXPECT_FALSE(editor.cbFreePassInput->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(master, [](const TController& stored) { EXPECT_EQ(stored.GetFreePassInput(), nullptr); });

    // The slave picks its master among the antipassback masters, or none.
    TfrmEditController slaveEditor;
    // Two items: the entry for no master and the single controller of type 590. The slave itself
    // is not offered.
    slaveEditor.SetObject(slave);
    ASSERT_EQ(slaveEditor.cbApbMaster->count(), 2);
    EXPECT_EQ(slaveEditor.cbApbMaster->itemText(0), "<Not specified>");
    EXPECT_EQ(slaveEditor.cbApbMaster->currentText(), "Tessornet_master");
    slaveEditor.cbApbMaster->setCurrentIndex(0);
    // The flag is set in the same apply that removes the master, and it must be stored all the
    // same: it does not depend on a master being chosen.
    slaveEditor.cbApbClmAccessDenied->setChecked(true);
    slaveEditor.ApplyChanges();
    slaveEditor.SetObject(nullptr);
    Stored(slave, [](const TController& stored) {
        EXPECT_EQ(stored.GetApbMaster(), nullptr);
        EXPECT_TRUE(stored.GetApbClmAccessDenied());
    });
}
