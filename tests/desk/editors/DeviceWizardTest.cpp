// The add-hardware wizard driven through its pages as an operator would, with a searcher that reports
// from a thread of its own as the search's call does; and the dialog that decides one found device.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Comment.h"
#include "desk/editors/CreationData.h"
#include "desk/editors/frmEditCheckedDevice.h"
#include "desk/editors/frmWizardCreateDevice.h"
#include "desk/main/frmDeviceAutodiscovery.h"
#include "link/framework/DeviceDriver.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>

#include <thread>

using namespace kord;
using namespace kord::test;

namespace {

// A searcher whose progress and end come on another thread, as the notifier's thread brings them.
class TThreadedSearcher : public IDeviceSearcher {
public:
    // Files the outgoing progress callback before taking the new one. The first start therefore
    // files an empty function, and from the second start on Earlier.back() is the callback of the
    // run just before.
    bool StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent progress,
                        TSearchCompleteEvent complete) override {
        Searched = host;
        Mode = mode;
        Earlier.push_back(FProgress);
        FProgress = std::move(progress);
        FComplete = std::move(complete);
        ++Started;
        return true;
    }
    void ApplyCheckedDevices() override { ++Applied; }
    void FinishSearching() override { ++Finished; }
    THost* SearchHost() const override { return Searched; }

    // The join means the callback has returned before the test goes on, yet the pages may change
    // only once the main thread handles its events. Tests therefore wait with ProcessEventsUntil
    // or OnStep before they look at a page.
    void Progress(int32_t searchCount, int32_t foundCount) {
        std::thread([&] { FProgress(Searched, searchCount, foundCount); }).join();
    }
    void End() {
        std::thread([&] { FComplete(Searched); }).join();
    }

    THost* Searched = nullptr;
    TDeviceSearchMode Mode = dsmAutomatic;
    int Started = 0, Applied = 0, Finished = 0;
    // The progress callbacks of the searches before the last.
    std::vector<TSearchProgressEvent> Earlier;

private:
    TSearchProgressEvent FProgress;
    TSearchCompleteEvent FComplete;
};

// Sets up a host with one Ethernet port, two controllers on it and two found records, one new and
// one matched to a controller. The wizard gets its searcher through the request procedure, so a
// test plays the service by calling Progress and End on Searcher and reads its counters to see
// what the wizard asked for. The model is changed inside Change throughout.
class DeviceWizardTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Change([&] {
            // The order follows the references: the port comes from the host, the controllers are
            // connected to the port, and the matched record points to Known.
            HostDevice = THost::Create(Devices, "Tessornet host", nullptr, nullptr, 0, 0, 2);
            TDeviceDriver::CreatePortsByNames(HostDevice, {"Ethernet"}, {});
            Ethernet = HostDevice->GetPorts()->GetPorts(0);
            Known = TController::Create(Devices, "Tessornet_01", Driver, Ethernet, 1, 1, 0x0105);
            Other = TController::Create(Devices, "Tessornet_03", Driver, Ethernet, 3, 3, 0x0105);
            // NewOne has no corresponding device and is marked for creation, so its row reads
            // "<Add device>". Matched names Known and is not to be created, so its row shows that
            // controller's name.
            NewOne = Found("Tessornet_02", 2, nullptr, true);
            Matched = Found("Tessornet_01", 1, Known, false);
        });
        // Every request gets the same searcher, so Started, Applied and Finished add up over all
        // runs of a test.
        SetRequestSearcherProc([this](THost*) { return Searcher; });
        Wizard = std::make_unique<TfrmWizardCreateDevice>();
        Wizard->setMinimumSize(0, 0);
        Wizard->resize(400, 320);
        // Current is read when the wizard asks for its object, so a test can point it at another
        // object after SetUp and before Run.
        Wizard->SetObjectSource([this] { return Current; });
        Current = HostDevice;
    }
    // The wizard goes while the connection still stands. The request procedure holds this
    // fixture's pointer and must be withdrawn before the fixture is destroyed.
    void BeforeDisconnect() override {
        Wizard.reset();
        SetRequestSearcherProc(nullptr);
    }

    // Type code 20 and "Dravo62" are those of Driver, which makes the record and the two
    // controllers the same type. Call it inside Change, as SetUp does, because it creates an
    // object and adds it to a shared set.
    TCheckedDevice* Found(const std::string& name, int32_t id, TDevice* correspond, bool create) {
        auto* record = TCheckedDevice::Create(&DatabaseClient().GetStorage(), 20, 0x0105, "Dravo62", Ethernet,
                                              id, name, correspond, create);
        CheckedDevices->Add(record);
        return record;
    }
    // Runs the wizard while steps work its pages; whatever steps leave open is cancelled.
    bool RunWizard(const std::function<void(TfrmWizardCreateDevice&)>& steps) {
        QTimer::singleShot(0, Wizard.get(), [&] {
            steps(*Wizard);
            if (Wizard->isVisible()) Wizard->reject();
        });
        return Wizard->Run(0);
    }
    // From the welcome step through the method page to the searching page.
    static void StartSearch(TfrmWizardCreateDevice& wizard, bool manual) {
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stMethod);
        (manual ? wizard.frameMethod->rbManual : wizard.frameMethod->rbAutomatic)->setChecked(true);
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stSearching);
    }
    // Processes events while it waits, which is what lets a report from the searcher's thread
    // reach the pages. Seconds are enough here since no service takes part.
    bool OnStep(int step) {
        return ProcessEventsUntil([&] { return Wizard->currentId() == step; }, std::chrono::seconds(5));
    }
    // Each row: name, port, id, type, action.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        QTreeWidget* list = Wizard->frameChecking->lvCheckedDevices;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            std::string row;
            for (int c = 0; c < 5; ++c)
                row += (c ? "|" : "") + list->topLevelItem(i)->text(c).toStdString();
            rows.push_back(row);
        }
        return rows;
    }

    std::shared_ptr<TTestControllerDriver> Driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
    std::shared_ptr<TThreadedSearcher> Searcher = std::make_shared<TThreadedSearcher>();
    THost* HostDevice = nullptr;
    TPort* Ethernet = nullptr;
    TController *Known = nullptr, *Other = nullptr;
    TCheckedDevice *NewOne = nullptr, *Matched = nullptr;
    TModelObject* Current = nullptr;
    std::unique_ptr<TfrmWizardCreateDevice> Wizard;
};

TEST_F(DeviceWizardTest, AManualSearchIsCheckedAppliedAndFinished) {
    EXPECT_TRUE(RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard, true);
        EXPECT_EQ(Searcher->Started, 1);
        EXPECT_EQ(Searcher->Searched, HostDevice);
        EXPECT_EQ(Searcher->Mode, dsmManual);
        // With Back hidden, the operator cannot return to the method page while a search is
        // running.
        EXPECT_FALSE(wizard.button(QWizard::BackButton)->isVisible());
        // Half of the ports searched: the search goes on.
        Searcher->Progress(2, 1);
        // A report of 2 ports searched-for and 1 found-through sets the bar to 1 of 2; only the
        // later report of 2 of 2 opens the checking page.
        ProcessEventsUntil([&] { return wizard.frameSearching->pbSearch->value() == 1; });
        EXPECT_EQ(wizard.frameSearching->pbSearch->maximum(), 2);
        EXPECT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stSearching);
        Searcher->Progress(2, 2);
        ASSERT_TRUE(OnStep(TfrmWizardCreateDevice::stChecking));
        EXPECT_EQ(wizard.GetCreationData()->State, 3);
        // Rows are expected by name: Tessornet_01 comes first although SetUp added the record of
        // Tessornet_02 before it.
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Tessornet_01|Ethernet|1|Dravo62|Tessornet_01",
                                                    "Tessornet_02|Ethernet|2|Dravo62|<Add device>"}));
        // Leaving the checking page is what applies the records and finishes the search, so both
        // counters are 1 before the wizard is accepted.
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stFinish);
        EXPECT_EQ(Searcher->Applied, 1);
        EXPECT_EQ(Searcher->Finished, 1);
        // The matched device is given away for the rest of the run.
        EXPECT_GE(wizard.GetCreationData()->Devices->IndexOf(Known), 0);
        EXPECT_EQ(wizard.frameFinish->lblFinish->text().toStdString(),
                  "Add Hardware Wizard finished detecting new devices. You may configure and synchronize "
                  "them now.");
        wizard.accept();
    }));
    // Accepting and closing must not finish the same search a second time.
    EXPECT_EQ(Searcher->Finished, 1);
}

TEST_F(DeviceWizardTest, AnAutomaticSearchNeverOpensTheCheckingPageAndItsEndFinishes) {
    RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard, false);
        EXPECT_EQ(Searcher->Mode, dsmAutomatic);
        Searcher->Progress(1, 1);
        ProcessEventsUntil([&] { return wizard.frameSearching->pbSearch->value() == 1; });
        // The bar is already full at 1 of 1, which would open the checking page in a manual
        // search. Handling whatever is still queued gives a wrong page change the chance to show
        // before the step is checked.
        ProcessPendingEvents();
        EXPECT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stSearching);
        // The service applied what it found and ended the search (or the search failed).
        Searcher->End();
        ASSERT_TRUE(OnStep(TfrmWizardCreateDevice::stFinish));
        EXPECT_EQ(wizard.frameFinish->lblFinish->text().toStdString(),
                  "Add Hardware Wizard finished detecting new devices.");
        // In automatic mode the wizard itself applies nothing; it only finishes the search once
        // the end is reported.
        EXPECT_EQ(Searcher->Applied, 0);
        EXPECT_EQ(Searcher->Finished, 1);
    });
    EXPECT_EQ(Searcher->Finished, 1);
}

TEST_F(DeviceWizardTest, TheSearchIsFinishedHoweverTheRunEnds) {
    // Cancelled on the checking page.
    RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard, true);
        Searcher->Progress(1, 1);
        ASSERT_TRUE(OnStep(TfrmWizardCreateDevice::stChecking));
        wizard.reject();
    });
    // The counters run on through this test: one finish after the cancelled run, two after the
    // closed one, and never an apply.
    EXPECT_EQ(Searcher->Finished, 1);
    EXPECT_EQ(Searcher->Applied, 0);
    // The window closed while searching.
    RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard, true);
        wizard.close();
    });
    EXPECT_EQ(Searcher->Started, 2);
    EXPECT_EQ(Searcher->Finished, 2);
    // What a closed run's search still reports reaches no later run.
    RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard, true);
        // This is the third start, so Earlier holds the empty function, the first run's callback
        // and, last, that of the window closed while searching.
        const TSearchProgressEvent closed = Searcher->Earlier.back();
        // The same report of 1 of 1 opened the checking page in the first run. Here the step stays
        // at searching and the bar at 0, so the late report was dropped.
        std::thread([&] { closed(HostDevice, 1, 1); }).join();
        ProcessPendingEvents();
        EXPECT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stSearching);
        EXPECT_EQ(wizard.frameSearching->pbSearch->value(), 0);
    });
    // A search that cannot start ends on the finish page.
    SetRequestSearcherProc(nullptr);
    Change([&] { HostDevice = THost::Create(Devices, "Tessornet host 2", nullptr, nullptr, 0, 0, 2); });
    // The wizard's object source reads Current, so the new host has to be put there as well as in
    // HostDevice.
    Current = HostDevice;
    RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard, true);
        EXPECT_TRUE(OnStep(TfrmWizardCreateDevice::stFinish));
    });
}

TEST_F(DeviceWizardTest, OnlyAHostIsSearched) {
    // A controller takes the place of the host; Run must return false without showing a page or
    // starting a search.
    Current = Known;
    bool shown = false;
    QTimer::singleShot(0, Wizard.get(), [&] {
        shown = Wizard->isVisible();
        Wizard->reject();
    });
    EXPECT_FALSE(Wizard->Run(0));
    // Run may return before the queued step has been handled. It is handled here at the latest,
    // while the local flag it writes to still exists.
    ProcessPendingEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(Searcher->Started, 0);
}

TEST_F(DeviceWizardTest, TheCorrespondDeviceDialogOffersOnlyDevicesThatMayStandForTheFoundOne) {
    TCheckedDevice* otherType = nullptr;
    Change([&] {
        // Type 21 differs from the type 20 of both controllers, so neither may stand for this
        // record. It has no corresponding device and is not to be created, which the dialog shows
        // as skip.
        otherType = TCheckedDevice::Create(&DatabaseClient().GetStorage(), 21, 0, "Dravo64", Ethernet, 4,
                                           "Tessornet_04", nullptr, false);
        CheckedDevices->Add(otherType);
    });
    TDeviceSet* excluded = TDeviceSet::Create(nullptr, false);
    // Each case gives a record, the devices already given away, the names the dialog should offer
    // and the object name of the radio button it should preselect. For NewOne, Tessornet_01 drops
    // out because Matched holds it, leaving Tessornet_03; once Other is excluded too, the list is
    // empty.
    const struct {
        const char* Case;
        TCheckedDevice* Device;
        std::vector<TDevice*> Excluded;
        std::vector<std::string> Offered;
        const char* Checked;
    } cases[] = {
        // Tessornet_01 stands for the matched found device already.
        {"new device", NewOne, {}, {"Tessornet_03"}, "rbAdd"},
        {"matched device keeps its own",
         Matched,
         {},
         {"Tessornet_01", "Tessornet_03"},
         "rbSetCorrespondDevice"},
        {"given away earlier in the run", NewOne, {Other}, {}, "rbAdd"},
        {"no device of its type", otherType, {}, {}, "rbSkip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        excluded->Clear();
        for (TDevice* device : c.Excluded)
            excluded->Add(device);
        // A fresh dialog for each case keeps the choice and list of the case before from showing
        // through.
        TfrmEditCheckedDevice dialog;
        dialog.SetExclusion(excluded);
        dialog.SetCheckedDevice(c.Device);
        std::vector<std::string> offered;
        for (int i = 0; i < dialog.cbCorrespondDevice->count(); ++i)
            offered.push_back(dialog.cbCorrespondDevice->itemText(i).toStdString());
        EXPECT_EQ(offered, c.Offered);
        // Choosing a corresponding device is possible only when there is at least one to choose.
        EXPECT_EQ(dialog.rbSetCorrespondDevice->isEnabled(), !c.Offered.empty());
        // The button is looked up by its object name, so the names in the table must match those
        // in the dialog exactly.
        EXPECT_EQ(dialog.findChild<QRadioButton*>(c.Checked)->isChecked(), true);
    }
    excluded->Clear();
    excluded->Destroy();

    // The choice is stored in one transaction, and the row shows it.
    TfrmEditCheckedDevice dialog;
    dialog.SetCheckedDevice(NewOne);
    // With no exclusion set, Tessornet_03 is the only candidate and is therefore the current entry
    // as soon as the choice is made.
    dialog.rbSetCorrespondDevice->click();
    EXPECT_TRUE(dialog.cbCorrespondDevice->isEnabled());
    EXPECT_EQ(dialog.cbCorrespondDevice->currentText(), "Tessornet_03");
    dialog.Save();
    // Two fields carry the three choices: add is create with no device, correspond is a device
    // without create, and skip is neither. Saving a device must therefore also clear the create
    // mark that NewOne started with.
    EXPECT_FALSE(NewOne->GetShouldCreate());
    EXPECT_EQ(NewOne->GetCorrespondDevice(), Other);
    // Loads the record again after the save, so skip starts from a stored corresponding device and
    // has to clear it.
    dialog.SetCheckedDevice(NewOne);
    dialog.rbSkip->click();
    EXPECT_FALSE(dialog.cbCorrespondDevice->isEnabled());
    dialog.Save();
    EXPECT_EQ(NewOne->GetCorrespondDevice(), nullptr);
    EXPECT_FALSE(NewOne->GetShouldCreate());
    // Pairing a found record with a controller and undoing it leaves the controller's own name
    // untouched.
    EXPECT_EQ(StoredName(Other), "Tessornet_03");
}

// Found devices as announces leave them: seconds since the last announce, type code and port.
class DeviceAutodiscoveryTest : public DeviceWizardTest {
protected:
    // Adds a found record that is to be created and has no corresponding device. A null port means
    // the record does not say where the device is connected.
    TCheckedDevice* Announced(const std::string& name, int32_t typeCode, TPort* port, double secondsAgo) {
        TCheckedDevice* record = nullptr;
        Change([&] {
            record = TCheckedDevice::Create(&DatabaseClient().GetStorage(), typeCode, 0x0203, "Corra", port,
                                            0, name, nullptr, true);
            // The count is read before the record is added, which keeps the serials distinct. The
            // fixture already holds two records, so the first one here ends in 2 and the next in
            // 3.
            record->SetSerial("4B00000017" + std::to_string(CheckedDevices->GetCount()));
            // Times are counted in days, so seconds are divided by 86400; 200 seconds ago is about
            // 0.0023 days.
            record->SetLastAnnounceTime(NowDateTime() - secondsAgo / 86400);
            CheckedDevices->Add(record);
        });
        return record;
    }
    // Hides the wizard fixture's Rows within this class. It joins the name with column 2, where
    // the version 0x0203 given in Announced reads "2.003".
    std::vector<std::string> Rows(TfrmDeviceAutodiscovery& dialog) {
        std::vector<std::string> rows;
        for (int i = 0; i < dialog.lvDevices->topLevelItemCount(); ++i)
            rows.push_back(dialog.lvDevices->topLevelItem(i)->text(0).toStdString() + " " +
                           dialog.lvDevices->topLevelItem(i)->text(2).toStdString());
        return rows;
    }
    // Returns the first device of that name, or null, which the tests use to show that nothing was
    // created.
    TDevice* DeviceNamed(const std::string& name) {
        for (int32_t i = 0; i < Devices->GetCount(); ++i)
            if (Devices->GetDevice(i)->GetName() == name) return Devices->GetDevice(i);
        return nullptr;
    }
};

TEST_F(DeviceAutodiscoveryTest, TheListHoldsWhatAnnouncedWithinTheTimeout) {
    // The records of the wizard's fixture announced long ago.
    TCheckedDevice* recent = Announced("Tessornet_05", 10, nullptr, 5);
    TCheckedDevice* fading = Announced("Tessornet_06", 10, nullptr, 200);
    Announced("Tessornet_07", 10, nullptr, 400);
    TfrmDeviceAutodiscovery dialog;
    dialog.Refresh();
    // The dialog's initial timeout must lie between 200 and 400 seconds for this to hold: the
    // records of 5 and 200 seconds are listed, the one of 400 is not.
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Tessornet_05 2.003", "Tessornet_06 2.003"}));
    // Listed rows are not updated.
    Change([&] { recent->SetName("Tessornet_05 renamed"); });
    dialog.Refresh();
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Tessornet_05 2.003", "Tessornet_06 2.003"}));
    // A shorter timeout takes the silent one off at once.
    dialog.seDiscoveryTimeout->setValue(100);
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Tessornet_05 2.003"}));
    // One that stops announcing leaves once the timeout has passed.
    Change([&] { recent->SetLastAnnounceTime(NowDateTime() - 101.0 / 86400); });
    dialog.Refresh();
    EXPECT_TRUE(Rows(dialog).empty());
    // Leaving the list only takes the row away; the record itself is not destroyed.
    EXPECT_NE(fading->GetState(), osDestruction);
}

TEST_F(DeviceAutodiscoveryTest, OkCreatesTheCheckedDevicesThroughTheirDrivers) {
    // The test needs a driver for type code 10. Without one, no device could be created and the
    // checks below would say nothing about the dialog.
    ASSERT_TRUE(GetRequestDriverProc() && GetRequestDriverProc()(10));
    TCheckedDevice* portless = Announced("Tessornet_05", 10, nullptr, 5);
    TCheckedDevice* noDriver = Announced("Tessornet_06", 9999, nullptr, 5);
    Announced("Tessornet_07", 10, nullptr, 5);
    TfrmDeviceAutodiscovery dialog;
    dialog.Refresh();
    dialog.btnAll->click();
    // Unchecking one row after checking all gives three outcomes in a single call: created, passed
    // over for want of a driver, and not chosen.
    dialog.lvDevices->findItems("Tessornet_07", Qt::MatchExactly)[0]->setCheckState(0, Qt::Unchecked);
    // Copied beforehand because creating the device takes its found record out of the set, and the
    // record should not be read after that.
    const std::string serial = portless->GetSerial();
    ASSERT_TRUE(dialog.AddChecked());
    TDevice* created = DeviceNamed("Tessornet_05");
    ASSERT_NE(created, nullptr);
    // The record had no port, so the device was put on the host's Ethernet port.
    EXPECT_EQ(created->GetConnectedPort(), Ethernet);
    EXPECT_EQ(created->GetSerial(), serial);
    EXPECT_EQ(dialog.GetLastCreated(), created);
    EXPECT_EQ(CheckedDevices->FindDeviceBySerial(serial), nullptr);
    // No driver: neither created nor deleted; unchecked: left alone.
    EXPECT_EQ(DeviceNamed("Tessornet_06"), nullptr);
    EXPECT_NE(noDriver->GetState(), osDestruction);
    EXPECT_EQ(DeviceNamed("Tessornet_07"), nullptr);
    EXPECT_EQ(StoredName(created), "Tessornet_05");
}

TEST_F(DeviceAutodiscoveryTest, WithoutAnEthernetPortTheOperatorIsToldAndNothingIsCreated) {
    TCheckedDevice* found = Announced("Tessornet_05", 10, nullptr, 5);
    // The port is recognised by its name, so renaming it leaves the host without an Ethernet port
    // although the port still exists.
    Change([&] { Ethernet->SetName("LAN"); });
    TfrmDeviceAutodiscovery dialog;
    dialog.Refresh();
    dialog.btnAll->click();
    // Has to be in place before AddChecked, since it deals with the message box that opens during
    // that call and keeps its text.
    TModalDriver boxes;
    EXPECT_FALSE(dialog.AddChecked());
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find("no Ethernet port"), std::string::npos);
    EXPECT_EQ(DeviceNamed("Tessornet_05"), nullptr);
    // The found record survives the refusal, so the operator can try again once a port is there.
    EXPECT_NE(found->GetState(), osDestruction);
}

} // namespace
