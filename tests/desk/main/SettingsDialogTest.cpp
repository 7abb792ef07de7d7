// The settings dialog on a real database: what OK writes is what a second client reads, the rules of
// the e-mail and SMS tabs, a refused save that keeps the dialog with its edits, the enrolment device,
// the event log's parts, and the event windows reloaded only when their size changed.
#include "desk/controls/TreeFrameFixture.h"

#include "core/audit/ModificationType.h"
#include "core/database/storage/OBDatabase.h"
#include "core/database/storage/OBDatabaseAttributes.h"
#include "core/database/storage/OBDatabasePart.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventLogSettings.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/AlertConfiguration.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/LocalRsReader.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/editors/frameGsmModemSettings.h"
#include "desk/editors/frameIntisSettings.h"
#include "desk/editors/frameIttexSettings.h"
#include "desk/main/frmMain.h"
#include "desk/main/frmSettings.h"
#include "rtl/Exception.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QTreeWidget>

#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

// One serial port, a pseudo-terminal, in folders of the test's own: the port map numbers it through the
// registry file as the drivers do.
struct TSerialPortFolders {
    // Made turns true only at the end: if the pseudo-terminal cannot be opened, granted or
    // unlocked, the constructor returns early and the reader's port folders are left untouched. A
    // test must therefore assert Made before it expects a port.
    TSerialPortFolders() {
        // A run that ended before its destructor may have left a folder with the same process
        // number, and create_symlink throws if the link already exists.
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder / "class" / "ttyS0" / "device");
        std::filesystem::create_directories(Folder / "dev");
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return;
        // The link gives the terminal's slave side the name ttyS0, the same name as the entry
        // under class, so that the two folders describe one port. It has to exist before the
        // reader is pointed at the folders.
        std::filesystem::create_symlink(::ptsname(Master), Folder / "dev" / "ttyS0");
        TLocalRsReader::SetPortFolders(Folder / "class", Folder / "dev");
        Made = true;
    }
    // The reader gets the system's folders back first, so that it never points at a folder already
    // removed. This also runs when the constructor stopped early, which is why the descriptor is
    // tested before it is closed.
    ~TSerialPortFolders() {
        TLocalRsReader::SetPortFolders("/sys/class/tty", "/dev");
        if (Master >= 0) ::close(Master);
        std::filesystem::remove_all(Folder);
    }
    std::string Path() const { return (Folder / "dev" / "ttyS0").string(); }

    // The process number keeps test programs that run side by side out of each other's folder. As
    // a member initialiser it is ready before the constructor's body uses it.
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("kord-settings-ports-" + std::to_string(getpid()));
    // -1 stands for no open terminal, since 0 is a valid descriptor.
    int Master = -1;
    bool Made = false;
};

// Base of the dialog tests. ReadForm makes a dialog whose questions and reload requests end up in
// Questions and Reloads; both are shared by the dialogs of one test, so a test that counts
// questions a second time clears the list first. The dialogs' callbacks hold a pointer to the
// fixture and must not be called after it is gone.
class SettingsDialogTest : public TreeFrameTest {
protected:
    // A skip or a fatal failure in the base returns only from the base's SetUp, so it is asked for
    // here before Settings is touched. The notification settings are checked too, because the
    // tests use them through Notification() without a test for null.
    void SetUp() override {
        TreeFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(Settings, nullptr);
        ASSERT_NE(Settings->GetNotificationSettings(), nullptr);
    }
    // The reader port is kept in the registry, not in the test's database, so a test that stops
    // after storing one would pass it on to the next. EXPECT rather than ASSERT lets the base's
    // TearDown run even if the reset fails.
    void TearDown() override {
        if (KordRegistry().Data()->LocalReaderPort != 0) {
            EXPECT_TRUE(KordRegistry().SetLocalReaderPort(0));
        }
        TreeFrameTest::TearDown();
    }
    // A dialog that has read the settings, answering every question with the given answer and
    // recording the questions.
    std::unique_ptr<TfrmSettings> ReadForm(bool answer = true) {
        // Both callbacks are set before ReadSettings, so a question asked while reading would be
        // recorded as well instead of opening a box.
        auto form = std::make_unique<TfrmSettings>();
        form->SetAsk([this, answer](const std::string& caption, const std::string& text) {
            Questions.push_back(caption + "|" + text);
            return answer;
        });
        form->SetReloadEventWindows([this] { ++Reloads; });
        form->ReadSettings();
        return form;
    }
    TNotificationSettings* Notification() const { return Settings->GetNotificationSettings(); }

    std::vector<std::string> Questions;
    int Reloads = 0;
};

// Every kind of control reaches its store: a second client that never saw the dialog reads the values,
// and the dialog shown again offers them.
TEST_F(SettingsDialogTest, OkWritesEachSettingForASecondClient) {
    // Takes the first modification type that is not always enabled, as the test needs one whose
    // flag can be switched either way.
    TModificationType* switchable = nullptr;
    for (int32_t i = 0; ModificationTypes && i < ModificationTypes->GetCount() && !switchable; ++i)
        if (!ModificationTypes->GetModificationType(i)->GetAlwaysEnabled())
            switchable = ModificationTypes->GetModificationType(i);
    ASSERT_NE(switchable, nullptr);
    const bool typeWasEnabled = switchable->GetEnabled();
    // Stored as off beforehand, so that the value found on later can only have come from the
    // hidden tab's check box.
    Save([] { Settings->SetGlobalAntipassbackEnabled(false); });
    // Lower limit for the time of the last synchronization, which the dialog is expected to set to
    // the moment of saving. The comparison below allows one minute less.
    const double before = CurrentDateTime();

    auto form = ReadForm();
    // Without the registry value the antipassback tab is hidden; its values are still written.
    EXPECT_FALSE(form->pcSettings->isTabVisible(form->pcSettings->indexOf(form->tsGlobalAntipassback)));
    form->cbAutoSynchronization->setChecked(true);
    form->edAutoSynchronizationHostName->setText("Tessornet_01-host");
    form->dtpAutoSynchronizationStartTime->setTime(QTime(2, 30));
    form->cbSynchronizationRetryEnabled->setChecked(true);
    form->seSynchronizationRetryCount->setValue(7);
    form->cbEnableFileSizeChecking->setChecked(true);
    form->edMaximalFileSizeMB->setText("700");
    form->cbEnableOutdatedFileDeletion->setChecked(true);
    form->edOutdatedIntervalEnd->setText("40");
    form->cbOutdatedIntervalUnit->setCurrentIndex(0);
    form->cbHideReportRowNumbers->setChecked(true);
    form->seJPEGCompressionQuality->setValue(85);
    form->rbSpecifiedDateTime->setChecked(true);
    form->dtVisitorEndDate->setDate(QDate(2027, 3, 14));
    form->tmVisitorEndTime->setTime(QTime(18, 45));
    form->cbEnableGlobalAntipassback->setChecked(true);
    form->cbPerimeterOnly->setChecked(true);
    // The row is looked up by its text, so the test does not depend on the list having the order
    // of ModificationTypes. The check state is set to the opposite of the stored flag, whichever
    // that was.
    for (int row = 0; row < form->lbModificationTypes->count(); ++row)
        if (form->lbModificationTypes->item(row)->text().toStdString() == switchable->GetName())
            form->lbModificationTypes->item(row)->setCheckState(typeWasEnabled ? Qt::Unchecked : Qt::Checked);
    form->cbEnablePrintingControl->setChecked(true);
    form->cbCardNameFormatW26->setChecked(true);
    form->cbSmsSendingMethod->setCurrentIndex(ssmGsmModem);
    // The baud rate is set and stored as a position in the list: 12 is what the second client
    // reads, and the dialog read again shows it as 115200.
    form->frameGsmModemSettings1->SetBaudrateIndex(12);
    form->cbEmailEnabled->setChecked(true);
    // The server is entered without a port, which has a field of its own; the save joins them to
    // "mail.tessornet.local:587".
    form->edSmtpServer->setText("mail.tessornet.local");
    form->seSmtpPort->setValue(587);
    form->edSmtpUser->setText("Tessornet_01");
    form->cbSmtpConnectionType->setCurrentIndex(sctEncrypted);
    form->edEmailSubject->setText("Tessornet_01 notice");
    form->sePlaybackStartTimeOffset->setValue(12);
    form->cbDvrTimeSynchronizationEnabled->setChecked(true);
    if (AlertConfiguration) {
        form->cbEnableAlertWindows->setChecked(true);
        form->tmAlertTimeout->setTime(QTime(0, 2, 5));
    }
    form->WriteSettings();

    // The second client has its own connection and loads the objects from the database, so the
    // checks see what was stored and not what the first client holds in memory. The lock is
    // declared after the client and so is released before the client is destroyed.
    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    TSettings* settings = second.LoadIn(Settings);
    TNotificationSettings* notification = second.LoadIn(Notification());
    TEventLogSettings* log = second.LoadIn(ADOEventLogStorage().GetSettings());
    TModificationType* type = second.LoadIn(switchable);
    // All the objects are checked here because building the table of cases below already calls
    // methods on each of them.
    ASSERT_TRUE(settings && notification && log && type);
    // One named condition for each group of settings. They are checked with EXPECT in a loop, so
    // one wrong group does not hide the others, and the name tells which one failed.
    struct TCase {
        const char* What;
        bool Holds;
    };
    // Times are parts of a day: 2:30 is 2.5 / 24, about 0.104, and 18:45 is 18 * 60 + 45 = 1125
    // minutes added to the date. SameDateTime is used because such fractions are not exact in
    // floating point.
    for (const TCase& c : {
             TCase{"synchronization", settings->GetAutoSynchronizationEnabled() &&
                                          settings->GetAutoSynchronizationHostName() == "Tessornet_01-host" &&
                                          SameDateTime(settings->GetAutoSynchronizationTime(), 2.5 / 24)},
             TCase{"last synchronization now",
                   settings->GetLastAutoSynchronizationTime() >= before - OneMinute},
             TCase{"retries", settings->GetSynchronizationRetryEnabled() &&
                                  settings->GetSynchronizationRetryCount() == 7},
             TCase{"event log size", log->GetMaximalFileSizeEnabled() && log->GetMaximalFileSizeMB() == 700},
             TCase{"outdated parts", log->GetOutdatedFileDeletionEnabled() &&
                                         log->GetOutdatedIntervalEnd() == 40 &&
                                         log->GetOutdatedIntervalUnit() == ouDay},
             TCase{"miscellaneous",
                   settings->GetHideReportRowNumbers() && settings->GetJPEGCompressionQuality() == 85},
             TCase{"visitor period", settings->GetDefaultVisitorPeriod() == dvpSpecifiedDateTime &&
                                         SameDateTime(settings->GetDefaultVisitorEndDateTime(),
                                                      EncodeDate(2027, 3, 14) + (18 * 60 + 45) * OneMinute)},
             TCase{"hidden antipassback tab", settings->GetGlobalAntipassbackEnabled() &&
                                                  settings->GetGlobalAntipassbackPerimeterOnly()},
             TCase{"modification type", type->GetEnabled() != typeWasEnabled},
             TCase{"printing and card names",
                   settings->GetPrintingControlEnabled() && settings->GetUseCardNameFormatW26()},
             TCase{"SMS method", notification->GetSmsSendingMethod() == ssmGsmModem &&
                                     notification->GetGsmModemBaudrate() == 12},
             TCase{"e-mail", notification->GetEmailEnabled() &&
                                 notification->GetSmtpServer() == "mail.tessornet.local:587" &&
                                 notification->GetSmtpUser() == "Tessornet_01" &&
                                 notification->GetSmtpConnectionType() == sctEncrypted &&
                                 notification->GetEmailSubject() == "Tessornet_01 notice"},
             TCase{"video", settings->GetPlaybackStartTimeOffset() == 12 &&
                                settings->GetDvrTimeSynchronizationEnabled()},
         })
        EXPECT_TRUE(c.Holds) << c.What;
    if (AlertConfiguration) {
        TAlertConfiguration* alerts = second.LoadIn(AlertConfiguration);
        ASSERT_NE(alerts, nullptr);
        EXPECT_TRUE(alerts->GetEnabled());
        // Two minutes and five seconds are 125 seconds, or 125 / 86400 of a day, about 0.00145.
        EXPECT_TRUE(SameDateTime(alerts->GetTimeout(), (2 * 60 + 5) / 86400.0));
    }

    // Read again, the stored server text is split into server and port.
    auto again = ReadForm();
    EXPECT_EQ(again->edSmtpServer->text(), "mail.tessornet.local");
    EXPECT_EQ(again->seSmtpPort->value(), 587);
    EXPECT_TRUE(again->rbSpecifiedDateTime->isChecked());
    EXPECT_TRUE(again->dtVisitorEndDate->isEnabled());
    EXPECT_EQ(again->frameGsmModemSettings1->cbGsmModemBaudrate->currentText(), "115200");
}

// The SMS and e-mail tabs: a method the list does not have is shown as disabled and stored as 0; a
// server without a valid port gets 25; the port follows the connection type between 25 and 465 only;
// an untouched password stays as stored; a user on a regular connection is refused, storing nothing.
TEST_F(SettingsDialogTest, SmsMethodAndEmailRules) {
    // Values the dialog has to cope with: 7 is beyond the four methods of the list, hence the
    // cast, and "smtp" after the colon is not a port number. The password is stored so that the
    // end of the test can show it unchanged.
    Save([&] {
        Notification()->SetSmsSendingMethod(static_cast<TSmsSendingMethod>(7));
        Notification()->SetSmtpServer("mail.tessornet.local:smtp");
        Notification()->SetSmtpPassword("Tessornet_01 secret");
        Notification()->SetSmtpUser("");
        Notification()->SetSmtpConnectionType(sctSimple);
    });
    auto form = ReadForm();
    EXPECT_EQ(form->cbSmsSendingMethod->currentText(), "SMS sending disabled");
    EXPECT_EQ(form->cbSmsSendingMethod->count(), 4);
    EXPECT_EQ(form->seSmtpPort->value(), 25);
    // The mask has eight characters though the stored password has nineteen, so it does not give
    // away the length. Filling it in must not count as an edit; otherwise the save below would
    // replace the password with asterisks.
    EXPECT_EQ(form->edSmtpPassword->text(), "********");
    EXPECT_FALSE(form->GetSmtpPasswordEdited());

    // One change of the connection type: the port before it, the type chosen and the port expected
    // after it.
    struct TSwitch {
        int Port;
        int Type;
        int Expected;
    };
    // 25 becomes 465 on the way to encryption and 465 becomes 25 on the way back, while 587, a
    // port chosen by hand, stays in both directions.
    for (const TSwitch& s : {TSwitch{25, sctEncrypted, 465}, TSwitch{465, sctSimple, 25},
                             TSwitch{587, sctEncrypted, 587}, TSwitch{587, sctSimple, 587}}) {
        form->seSmtpPort->setValue(s.Port);
        form->cbSmtpConnectionType->setCurrentIndex(s.Type);
        // QComboBox sends activated only when a user picks an entry, not on setCurrentIndex, so
        // the test sends the signal itself.
        emit form->cbSmtpConnectionType->activated(s.Type);
        EXPECT_EQ(form->seSmtpPort->value(), s.Expected) << s.Port << " to type " << s.Type;
    }

    form->cbSmtpConnectionType->setCurrentIndex(sctSimple);
    form->edSmtpUser->setText("Tessornet_01");
    form->edEmailSubject->setText("Refused subject");
    // ADD_FAILURE records a missing refusal and lets the test go on. The message is searched for
    // the name of the connection type the operator would have to choose, not compared as a whole.
    try {
        form->WriteSettings();
        ADD_FAILURE() << "a user on a regular connection was accepted";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("With encryption"), std::string::npos) << e.what();
    }
    {
        // The block ends the read lock before the next WriteSettings has to change the model.
        TModelReadLock model;
        EXPECT_EQ(Notification()->GetEmailSubject(), "");
        EXPECT_EQ(Notification()->GetSmtpUser(), "");
    }

    // Without a user the regular connection stays; the password shown as the mask is not written.
    form->edSmtpUser->setText("");
    form->WriteSettings();
    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    TNotificationSettings* stored = second.LoadIn(Notification());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetSmsSendingMethod(), ssmNone);
    EXPECT_EQ(stored->GetSmtpConnectionType(), sctSimple);
    EXPECT_EQ(stored->GetSmtpPassword(), "Tessornet_01 secret");
    // The subject typed before the refusal was still in its field and went out with the second
    // save.
    EXPECT_EQ(stored->GetEmailSubject(), "Refused subject");
    // The host was kept from the stored text when its port was not valid. The port is the one left
    // by the last row of the switch table, 587, not the 25 first shown.
    EXPECT_EQ(stored->GetSmtpServer(), "mail.tessornet.local:587");
}

// Each SMS method shows its own pane; only the chosen service's pane is written, so the gateway's sender
// and login reach a second client while the other service's pane changes nothing.
TEST_F(SettingsDialogTest, TheChosenServicePaneIsShownAndWritten) {
    Save([&] {
        Notification()->SetSmsSendingMethod(ssmNone);
        Notification()->SetSmsSender("Tessornet");
    });
    auto form = ReadForm();
    // The panes are filled from the stored settings even while sending is disabled. Both panes
    // show the one stored sender, so writing the wrong pane would overwrite it with "Ignored
    // sender".
    EXPECT_EQ(form->frameIttexSettings1->edSmsSender->text(), "Tessornet");
    form->frameIttexSettings1->edSmsSender->setText("Ignored sender");
    form->cbSmsSendingMethod->setCurrentIndex(ssmIntis);
    // Setting the index from code is enough to bring the pane forward.
    EXPECT_EQ(form->pnlSmsMethodPanes->currentWidget(), form->frameIntisSettings1);
    form->frameIntisSettings1->edSmsSender->setText("Tessornet_01");
    form->frameIntisSettings1->edSmsLogin->setText("tessornet-login");
    // The field is emptied first so that the typed text does not join what ReadSettings put there.
    // Typed keys make QLineEdit send textEdited, which setText does not, so this is the input of a
    // real operator.
    form->frameIntisSettings1->edApiKey->clear();
    QTest::keyClicks(form->frameIntisSettings1->edApiKey, "Tessornet_01 key");
    form->WriteSettings();

    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    TNotificationSettings* stored = second.LoadIn(Notification());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetSmsSendingMethod(), ssmIntis);
    EXPECT_EQ(stored->GetSmsSender(), "Tessornet_01");
    EXPECT_EQ(stored->GetSmsLogin(), "tessornet-login");
    EXPECT_EQ(stored->GetSmsApiKey(), "Tessornet_01 key");
}

// A save the database refuses keeps the dialog open with the operator's edits and says why; nothing of
// it is stored.
TEST_F(SettingsDialogTest, ARefusedSaveKeepsTheDialogAndItsEdits) {
    Save([] { Settings->SetHideReportRowNumbers(false); });
    auto form = ReadForm();
    form->show();
    form->cbHideReportRowNumbers->setChecked(true);
    form->edAutoSynchronizationHostName->setText("Tessornet_01-host");
    // The flag must start as off, or the checks below could not tell whether the registry was
    // written.
    ASSERT_FALSE(KordRegistry().Data()->RegistrySoundEnabled);
    form->cbUseLocalRegistrySoundSettingsForEvents->setChecked(true);
    TOBTransaction& transaction = DatabaseClient().GetStorage().GetTransaction();
    // The exception comes just before the commit, when the changes have already been made within
    // the transaction. The test thus shows that they are taken back in the model too, not only
    // missing in the database.
    transaction.SetOnBeforeCommit([](TOBTransaction&) { throw Exception("Tessornet_01 refuses the save"); });
    // It must exist before the click, as the message box opens and is answered while click() is
    // still running.
    TModalDriver driver;
    form->btnOk->click();
    // Taken off before the first ASSERT: a test that ended early would otherwise leave the refusal
    // in place for the saves that follow.
    transaction.SetOnBeforeCommit(nullptr);
    ASSERT_EQ(driver.Boxes.size(), 1u);
    // rfind with position 0 can only match at the very start, so this asks whether the text begins
    // with the prefix; the reason follows it.
    EXPECT_EQ(driver.Boxes[0].Text.rfind("Cannot save new settings: ", 0), 0u) << driver.Boxes[0].Text;
    EXPECT_NE(driver.Boxes[0].Text.find("Tessornet_01 refuses the save"), std::string::npos);
    EXPECT_TRUE(form->isVisible());
    // 0 is also the result of a rejected dialog, so it says that the dialog is still open only
    // together with isVisible.
    EXPECT_EQ(form->result(), 0);
    EXPECT_TRUE(form->cbHideReportRowNumbers->isChecked());
    EXPECT_EQ(form->edAutoSynchronizationHostName->text(), "Tessornet_01-host");
    {
        TModelReadLock model;
        EXPECT_FALSE(Settings->GetHideReportRowNumbers());
    }
    // The registry file is not part of the database transaction, so a write made before the
    // refusal would not be undone with it.
    EXPECT_FALSE(KordRegistry().Data()->RegistrySoundEnabled) << "the registry file was written";
    // The same edits saved again go through.
    form->btnOk->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(KordRegistry().Data()->RegistrySoundEnabled);
    // The sound flag outlives the test's database, and TearDown resets only the reader port, so it
    // is put back here.
    EXPECT_TRUE(KordRegistry().SetSoundsEnabled(false));
    TModelReadLock model;
    EXPECT_TRUE(Settings->GetHideReportRowNumbers());
}

// Settings that cannot be read are reported, and no dialog opens.
TEST_F(SettingsDialogTest, AFailedReadOpensNothing) {
    // Without the global settings object the read has to fail. The pointer is put back before the
    // first ASSERT, so that it is restored however the checks turn out.
    TSettings* settings = Settings;
    Settings = nullptr;
    TModalDriver driver;
    TfrmSettings::Execute();
    Settings = settings;
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Text, "Cannot retrieve settings: The system settings are not loaded");
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
}

// The main window's command opens the dialog with its alert manager behind the font and filter buttons;
// the fields button has nothing behind it yet.
TEST_F(SettingsDialogTest, TheMainWindowCommandHandsTheDialogItsAlertManager) {
    OperatorRights().PermitEverything();
    {
        // The window lives in a block of its own, so that it is destroyed before the desktop
        // storage is reset and the rights are cleared.
        TfrmMain window;
        window.UpdateActions();
        ASSERT_TRUE(window.GetAction("acSettings")->isEnabled());
        TModalDriver driver;
        // Each flag starts as the opposite of what is expected, so the checks fail if the callback
        // never ran.
        bool filter = false, font = false, fields = true;
        // trigger() does not return until the modal dialog closes, so the buttons are looked at
        // from a callback while it is open. Their states are copied out because the dialog is gone
        // afterwards, and reject() is what lets trigger() return.
        driver.Then([&](QDialog& dialog) {
            auto& form = dynamic_cast<TfrmSettings&>(dialog);
            filter = form.btAlertEventFilter->isEnabled();
            font = form.btAlertFont->isEnabled();
            fields = form.btAlertFields->isEnabled();
            form.reject();
        });
        window.GetAction("acSettings")->trigger();
        EXPECT_TRUE(driver.Done());
        EXPECT_TRUE(filter);
        EXPECT_TRUE(font);
        EXPECT_FALSE(fields);
    }
    DesktopStorage().Reset();
    OperatorRights().Clear();
}

// The enrolment device: a desktop-reader port goes to the registry and leaves the host's device as
// it was; a controller becomes the host's device and clears the port.
TEST_F(SettingsDialogTest, EnrolmentDeviceFollowsTheChoice) {
    TSerialPortFolders systemPorts;
    ASSERT_TRUE(systemPorts.Made);
    OperatorRights().PermitEverything();

    TController *first = nullptr, *second = nullptr;
    Save([&] {
        // A host is made only if the database has none; creating it must also set the global Host,
        // which is used a few lines below.
        if (!Host) THost::Create(Devices, "Tessornet_01 host", nullptr, nullptr, 0, 0, 2);
        auto driver = std::make_shared<TTestControllerDriver>(20, "Tessornet_01 type 20");
        first = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        second = TController::Create(Devices, "Tessornet_02", driver, nullptr, 1, 2, 0x0105);
        Host->SetEnrollmentDevice(first);
    });
    ProcessPendingEvents();
    const std::vector<int32_t> ports = TLocalRsReader::GetAvailablePorts();
    ASSERT_EQ(ports.size(), 1u);

    // Port 0 means that the case chooses a controller instead. The last two members are what the
    // registry and the host must hold after the save.
    struct TCase {
        const char* What;
        int32_t Port;
        TController* Device;
        int32_t StoredPort;
        TController* StoredDevice;
    };
    // The order matters: the first case leaves a port in the registry, so the 0 expected in the
    // second shows that choosing a controller clears it. The first case expects the host to keep
    // the device it was given above.
    for (const TCase& c : {TCase{"desktop reader", ports[0], nullptr, ports[0], first},
                           TCase{"controller", 0, second, 0, second}}) {
        auto form = ReadForm();
        form->pcSettings->setCurrentWidget(form->cbEnrollingDevice->parentWidget());
        form->show();
        ProcessPendingEvents();
        // One port and two controllers make at least three entries.
        ASSERT_GT(form->cbEnrollingDevice->count(), 2) << c.What;
        if (c.Port)
            form->cbEnrollingDevice->SetPort(c.Port);
        else
            form->cbEnrollingDevice->SetDevice(c.Device);
        form->WriteSettings();
        EXPECT_EQ(KordRegistry().Data()->LocalReaderPort, c.StoredPort) << c.What;
        TModelReadLock model;
        EXPECT_EQ(Host->GetEnrollmentDevice(), c.StoredDevice) << c.What;
    }

    // Shown again, the dialog selects the stored device.
    auto form = ReadForm();
    form->pcSettings->setCurrentWidget(form->cbEnrollingDevice->parentWidget());
    form->show();
    ProcessPendingEvents();
    EXPECT_EQ(form->cbEnrollingDevice->GetDevice(), second);
}

// The parts of the event log, newest first: the newest cannot be deleted; a deletion needs two Yes and
// is gone for a second client.
TEST_F(SettingsDialogTest, OlderEventLogPartsAreDeletedAfterTwoConfirmations) {
    // Two new logs, each in a transaction of its own, so that there is an older part to delete
    // beside the current one.
    Save([] { ADOEventLogStorage().SwitchToNewLog(); });
    Save([] { ADOEventLogStorage().SwitchToNewLog(); });
    auto form = ReadForm(false);
    QTreeWidget* list = form->lvFileList;
    ASSERT_GE(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(1), "Size (MB)");
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(),
              ADOEventLogStorage().GetCurrentLog()->GetPart().GetName());
    EXPECT_EQ(list->topLevelItem(0)->text(2), " - ");
    EXPECT_FALSE(form->btDeleteEventLog->isEnabled());
    QTreeWidgetItem* oldest = list->topLevelItem(list->topLevelItemCount() - 1);
    // Copied now, because the row goes away with the deletion and the name is needed for the
    // second client.
    const std::string oldestName = oldest->text(0).toStdString();
    oldest->setSelected(true);
    EXPECT_TRUE(form->btDeleteEventLog->isEnabled());
    // Adding the newest part to the selection is enough to disable the button, although the oldest
    // alone may be deleted.
    list->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(form->btDeleteEventLog->isEnabled());
    list->topLevelItem(0)->setSelected(false);

    // Answered No, nothing goes.
    const int count = list->topLevelItemCount();
    form->DeleteSelectedEventLogs();
    // A single entry: a No to the first question ends the deletion before the second is asked.
    EXPECT_EQ(Questions, (std::vector<std::string>{"Confirm deletion|Are you sure?"}));
    EXPECT_EQ(list->topLevelItemCount(), count);

    form->SetAsk([this](const std::string& caption, const std::string& text) {
        Questions.push_back(caption + "|" + text);
        return true;
    });
    Questions.clear();
    form->DeleteSelectedEventLogs();
    EXPECT_EQ(Questions,
              (std::vector<std::string>{"Confirm deletion|Are you sure?",
                                        std::string("Confirm deletion|") + SEventLogDeletionConfirmText}));
    EXPECT_EQ(list->topLevelItemCount(), count - 1);
    EXPECT_FALSE(form->btDeleteEventLog->isEnabled());

    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    std::vector<std::string> names;
    for (size_t i = 0; i < second.Database().GetAdditionalPartCount(); ++i)
        names.push_back(second.Database().GetAdditionalPart(i).GetName());
    EXPECT_EQ(std::count(names.begin(), names.end(), oldestName), 0) << oldestName;
    // The list has one row for each part the second client finds, so one deletion leaves count - 1
    // in both.
    EXPECT_EQ(static_cast<int>(names.size()), count - 1);
}

// The event windows are reloaded after a save that changed their size, and only then; the sound
// question comes once per dialog run.
TEST_F(SettingsDialogTest, EventListSizeAndSoundQuestion) {
    auto form = ReadForm(false);
    form->WriteSettings();
    EXPECT_EQ(Reloads, 0);
    // Counted from the value shown, so it is a change whatever size was stored.
    form->seEventListSize->setValue(form->seEventListSize->value() + 10);
    form->WriteSettings();
    EXPECT_EQ(Reloads, 1);
    // The size still differs from the one first read but equals the one last saved, so there is no
    // further reload.
    form->WriteSettings();
    EXPECT_EQ(Reloads, 1);

    // click() acts like the operator's mouse and sends clicked, unlike setChecked. The second
    // click puts the box back and must not ask again.
    form->cbUseLocalRegistrySoundSettingsForEvents->click();
    form->cbUseLocalRegistrySoundSettingsForEvents->click();
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].rfind("Copying sound settings|Sound settings will be changed.\n", 0), 0u);
}

// The GSM modem's port is chosen by its device path and stored as the port's number; the baud rate by
// its position in the list.
TEST_F(SettingsDialogTest, GsmModemPortIsShownByPathAndStoredByNumber) {
    TSerialPortFolders systemPorts;
    ASSERT_TRUE(systemPorts.Made);
    const std::vector<int32_t> ports = TLocalRsReader::GetPresentPorts();
    ASSERT_EQ(ports.size(), 1u);
    auto form = ReadForm();
    QComboBox* list = form->frameGsmModemSettings1->cbGsmModemPort;
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0).toStdString(), systemPorts.Path());
    EXPECT_EQ(form->frameGsmModemSettings1->cbGsmModemBaudrate->count(), 17);
    form->cbSmsSendingMethod->setCurrentIndex(ssmGsmModem);
    list->setCurrentIndex(0);
    form->frameGsmModemSettings1->SetBaudrateIndex(6);
    form->WriteSettings();
    {
        // The block ends the second client and its lock before the next Save.
        TClient second(ConnectionString());
        std::lock_guard lock(*second.Storage);
        TNotificationSettings* stored = second.LoadIn(Notification());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetGsmModemPort(), ports[0]);
        EXPECT_EQ(stored->GetGsmModemBaudrate(), 6);
    }
    // A stored port that is not present now stays listed, and stays stored.
    Save([] { Settings->GetNotificationSettings()->SetGsmModemPort(42); });
    auto again = ReadForm();
    EXPECT_EQ(again->frameGsmModemSettings1->GetPort(), 42);
    // No device path belongs to port 42 in the test's folders, so the entry is named by its
    // number.
    EXPECT_EQ(again->frameGsmModemSettings1->cbGsmModemPort->currentText(), "COM42");
    EXPECT_EQ(again->frameGsmModemSettings1->cbGsmModemBaudrate->currentText(), "9600");
    // Saved without touching the tab: the absent port must not be replaced by the one that is
    // present.
    again->WriteSettings();
    TModelReadLock model;
    EXPECT_EQ(Notification()->GetGsmModemPort(), 42);
}

// The default antipassback reactions are given to every event message only after a Yes, at once.
TEST_F(SettingsDialogTest, DefaultAntipassbackReactionsAfterConfirmation) {
    TEventMessage* granted = Messages ? Messages->GetEventMessageByCode(8) : nullptr;
    ASSERT_NE(granted, nullptr);
    // Starts from a reaction other than the expected arCardPass, so that both the No and the Yes
    // have something to show.
    Save([&] { granted->SetAntipassbackReaction(arNone); });
    auto refused = ReadForm(false);
    refused->InitializeAntipassbackReactionClick();
    EXPECT_EQ(Questions,
              (std::vector<std::string>{"Confirm set default antipassback reaction|Are you sure?"}));
    {
        TModelReadLock model;
        EXPECT_EQ(granted->GetAntipassbackReaction(), arNone);
    }
    auto form = ReadForm(true);
    form->InitializeAntipassbackReactionClick();
    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    // WriteSettings was never called, so the reaction found here was stored by the confirmed click
    // itself.
    EXPECT_EQ(second.LoadIn(granted)->GetAntipassbackReaction(), arCardPass);
}

} // namespace
