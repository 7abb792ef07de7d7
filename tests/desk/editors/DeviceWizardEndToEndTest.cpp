// The add-hardware wizard of a workstation against KordService and the simulated controllers: the
// operator searches the host, checks what was found and adds it; the service creates the new controller
// and leaves the known one alone.
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceSearcherProxy.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/editors/CreationData.h"
#include "desk/editors/frmWizardCreateDevice.h"
#include "service/DeviceSearchFixture.h"
#include "support/DeskTestSupport.h"
#include "support/TestClient.h"

#include <QtCore/QTimer>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace kord;
using namespace kord::test;

namespace {

// Builds the wizard on top of a running service and works it like an operator. SetUp creates the
// dispatcher, then the base fixture's service and workstation, then the search proxy and the
// wizard. Each test passes its page work as steps to RunWizard, which runs them while Run is
// active. What the search left behind is checked only after Run has returned, with the storage
// locked while its objects are read.
class DeviceWizardEndToEndTest : public DeviceSearchFixture {
protected:
    void SetUp() override {
        TestApplication();
        // As the program has it: the notifier's deliveries come to the main thread.
        Dispatcher = std::make_unique<TMainThreadDispatcher>();
        DeviceSearchFixture::SetUp();
        // The base fixture may skip or fail, and the members below then stay null. TearDown still
        // runs in that case, and resetting a null pointer does nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        Proxy = TDeviceSearcherProxy::Create();
        Wizard = std::make_unique<TfrmWizardCreateDevice>();
        Wizard->setMinimumSize(0, 0);
        Wizard->resize(400, 320);
        Wizard->SetObjectSource([] { return Host; });
    }
    // Takes things down in the reverse order of SetUp: wizard and proxy go while the service and
    // workstation still exist, and the dispatcher goes last because the base fixture's own
    // shutdown may still deliver through it.
    void TearDown() override {
        Wizard.reset();
        Proxy.reset();
        DeviceSearchFixture::TearDown();
        Dispatcher.reset();
    }

    // Run does not return until the wizard closes, so the steps are queued first and run from its
    // event loop. A failed ASSERT leaves only the steps; the reject after them closes the wizard,
    // or Run would never return.
    bool RunWizard(const std::function<void(TfrmWizardCreateDevice&)>& steps) {
        QTimer::singleShot(0, Wizard.get(), [&] {
            steps(*Wizard);
            if (Wizard->isVisible()) Wizard->reject();
        });
        return Wizard->Run(0);
    }
    static void StartSearch(TfrmWizardCreateDevice& wizard) {
        wizard.next();
        wizard.frameMethod->rbManual->setChecked(true);
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stSearching);
    }
    // The limit is a full minute because a real search by the service has to finish first.
    static bool OnStep(TfrmWizardCreateDevice& wizard, int step) {
        return ProcessEventsUntil([&] { return wizard.currentId() == step; }, std::chrono::seconds(60));
    }
    // The action column of the rows, sorted.
    static std::vector<std::string> Actions(TfrmWizardCreateDevice& wizard) {
        std::vector<std::string> actions;
        QTreeWidget* list = wizard.frameChecking->lvCheckedDevices;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            actions.push_back(list->topLevelItem(i)->text(4).toStdString());
        // Sorting makes the comparison independent of row order; "<Add device>" comes before
        // "Tessornet_01" because '<' sorts before letters.
        std::sort(actions.begin(), actions.end());
        return actions;
    }
    bool CallEnded() {
        return Seen([&] { return Proxy->GetCall() && Proxy->GetCall()->GetState() == rcsCompleted; });
    }

    std::unique_ptr<TMainThreadDispatcher> Dispatcher;
    std::shared_ptr<TDeviceSearcherProxy> Proxy;
    std::unique_ptr<TfrmWizardCreateDevice> Wizard;
};

TEST_F(DeviceWizardEndToEndTest, TheOperatorAddsTheNewControllerAndTheKnownOneStaysAsItWas) {
    EXPECT_TRUE(RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard);
        ASSERT_TRUE(OnStep(wizard, TfrmWizardCreateDevice::stChecking));
        // Without this check an untouched bar at 0 of 0 would pass the next comparison.
        EXPECT_GT(wizard.frameSearching->pbSearch->maximum(), 0);
        EXPECT_EQ(wizard.frameSearching->pbSearch->value(), wizard.frameSearching->pbSearch->maximum());
        EXPECT_EQ(Actions(wizard), (std::vector<std::string>{"<Add device>", "Tessornet_01"}));
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateDevice::stFinish);
        wizard.accept();
    }));
    ASSERT_TRUE(Seen([&] { return DeviceWithSerial(NewSerial) != nullptr; }));
    EXPECT_TRUE(CallEnded());
    TObjectId created;
    int32_t ports = 0;
    {
        // Guards the reads of shared objects; the id and port count are copied out so that they
        // can be compared after the lock is released.
        std::lock_guard lock(Workstation->Storage());
        EXPECT_EQ(DevicesWithSerial(NewSerial), 1);
        EXPECT_EQ(DevicesWithSerial(KnownSerial), 1);
        created = DeviceWithSerial(NewSerial)->GetObjectId();
        ports = DeviceWithSerial(NewSerial)->GetPorts()->GetCount();
    }
    EXPECT_GT(ports, 0);
    std::ifstream admin(Process->AdminPasswordFile());
    std::string user, password;
    std::getline(admin, user);
    std::getline(admin, password);
    // A second login reads the controllers as the service hands them out, not from the
    // workstation's own storage.
    TClient second(ConnectionString(), user, password);
    ASSERT_NE(second.Storage, nullptr);
    std::lock_guard lock(*second.Storage);
    auto* stored = dynamic_cast<TDevice*>(second.Storage->GetObject(created));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetSerial(), NewSerial);
    EXPECT_EQ(stored->GetPorts()->GetCount(), ports);
    auto* known = dynamic_cast<TDevice*>(second.Storage->GetObject(Known->GetObjectId()));
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->GetName(), "Tessornet_01");
    EXPECT_EQ(known->GetSerial(), KnownSerial);
}

TEST_F(DeviceWizardEndToEndTest, CancellingTheCheckOrClosingTheWindowEndsTheServicesSearch) {
    RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard);
        ASSERT_TRUE(OnStep(wizard, TfrmWizardCreateDevice::stChecking));
        wizard.reject();
    });
    EXPECT_TRUE(CallEnded());
    RunWizard([&](TfrmWizardCreateDevice& wizard) {
        StartSearch(wizard);
        // The service runs the new search.
        ASSERT_TRUE(Seen([&] { return Proxy->GetCall()->GetState() == rcsExecuting; }));
        wizard.close();
    });
    EXPECT_TRUE(CallEnded());
    std::lock_guard lock(Workstation->Storage());
    EXPECT_EQ(DeviceWithSerial(NewSerial), nullptr);
}

} // namespace
