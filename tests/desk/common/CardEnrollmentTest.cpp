// Enrolling a card through a controller, end to end: KordService runs on a fresh database and drives two
// controllers that the simulator plays on loopback UDP; this program is a workstation of the same
// database with the enroller of the card dialogs. Starting puts the controller into card-registration
// mode by way of the service; a card shown at its reader comes back with the reader's type, one shown at
// the other controller does not; stopping returns the controller to the mode its place in the tree
// asks for.
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/HandledElementSetStateCall.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/registry/KordRegistry.h"
#include "core/settings/Settings.h"
#include "desk/common/CardEnroller.h"
#include "desk/editors/frmWizardCreateCard.h"
#include "hwapi/QhxApi.h"
#include "hwapi/simulator/Simulator.h"
#include "service/ServiceProcess.h"
#include "service/ServiceWorkstation.h"
#include "support/DeskTestSupport.h"
#include "support/EngineFixture.h"
#include "support/TestClient.h"
#include "support/WaitFor.h"

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

class CardEnrollmentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TestApplication();
        Service.emplace(ConnectionString());
        ASSERT_FALSE(Service->Folder.empty());
        ASSERT_TRUE(Service->Start());
    }
    void TearDown() override {
        Workstation.reset();
        Service.reset();
        EngineTest::TearDown();
    }

    // A controller the simulator plays, known to the model and working on its own (offline).
    TController* AddController(const std::string& name, uint8_t number) {
        const std::string serial = "4B00000017" + std::string(number < 16 ? "0" : "") + [&] {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%X", number);
            return std::string(digits);
        }();
        const int sim = Sim.AddController(577, {0x4B, 0, 0, 0, 0x17, number}, false, Key);
        Sim.Inspect(sim, 0, [](qhx::TSimController& c) { c.Mode = qhxNativeMcStateDeviceOffline; });
        TController* controller = nullptr;
        Workstation->InTransaction([&] {
            controller = dynamic_cast<TController*>(
                TDeviceDriver::AddNewDevice(577, name, Workstation->HostPort("Ethernet"), 0));
            ASSERT_NE(controller, nullptr);
            controller->SetSerial(serial);
            controller->SetInquiryPeriod(5000);
        });
        EXPECT_EQ(
            Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(Service->UdpPort)),
            "ok");
        EXPECT_TRUE(Seen([&] { return controller->GetMode() == cmOffline; }))
            << Sim.Execute("show " + std::to_string(sim));
        Simulated[controller] = sim;
        return controller;
    }

    // Runs the main thread's events (the enroller's notifications come there) until the condition
    // holds; the condition is read under the storage's lock, which its thread holds while applying.
    template <class Condition>
    bool Seen(Condition condition) {
        return ProcessEventsUntil(
            [&] {
                std::lock_guard lock(Workstation->Storage());
                return condition();
            },
            std::chrono::seconds(30));
    }
    // The states this workstation asked the service to set on the element, in the order asked.
    std::vector<int32_t> AskedStates(THandledElement* element) {
        std::vector<int32_t> states;
        std::lock_guard lock(Workstation->Storage());
        TAdoRemoteCallEnumerator calls(dynamic_cast<TOBADOStorage&>(Workstation->Storage()),
                                       _HandledElementSetStateCall, 0);
        while (calls.MoveNext())
            if (auto* call = dynamic_cast<THandledElementSetStateCall*>(calls.GetRemoteCall());
                call && call->GetHandledElement() == element)
                states.push_back(call->GetNewHardwareState());
        return states;
    }
    uint8_t SimulatedMode(TController* controller) {
        uint8_t mode = 0;
        Sim.Inspect(Simulated.at(controller), 0, [&](qhx::TSimController& c) { mode = c.Mode; });
        return mode;
    }

    std::optional<TServiceProcess> Service;
    qhx::TSimulator Sim;
    TSystemKey Key{};
    std::map<TController*, int> Simulated;
    std::unique_ptr<TServiceWorkstation> Workstation;
};

TEST_F(CardEnrollmentTest, AControllerEnrolsCardsAtItsReadersWhileStartedAndGoesBackByItsGroup) {
    Workstation =
        std::make_unique<TServiceWorkstation>(ConnectionString(), Service->AdminPasswordFile(), true);
    {
        std::lock_guard lock(Workstation->Storage());
        Key = Settings->GetSystemKey();
    }
    TController* enrolling = AddController("Tessornet_01", 1);
    TController* other = AddController("Tessornet_02", 2);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(enrolling->GetReadersCount(), 1);
    TReader* secondReader = enrolling->GetReaders(1);
    Workstation->InTransaction([&] { secondReader->SetReaderType(rt26Bit); });

    std::vector<std::pair<std::string, int32_t>> reads;
    TCardEnroller enroller;
    enroller.SetOnCardRead([&](const std::string& code, int32_t type) { reads.emplace_back(code, type); });
    enroller.SetOnFailure([](const std::string& message) { ADD_FAILURE() << message; });
    enroller.SetSource(0, enrolling);
    // Started twice: the second start stops the first, and one source runs.
    enroller.Start();
    enroller.Start();
    // The service puts the controller into card-registration mode: the controller is in it, and what it
    // reports back reaches this workstation through the database.
    ASSERT_TRUE(Seen([&] { return enrolling->GetMode() == cmRegister; })) << enrolling->GetHardwareState();
    EXPECT_EQ(SimulatedMode(enrolling), qhxNativeMcStateDeviceEnrollment);
    EXPECT_EQ(SimulatedMode(other), qhxNativeMcStateDeviceOffline);

    // A card at each reader: each comes once, with its reader's type.
    ASSERT_EQ(Sim.Execute("card " + std::to_string(Simulated[enrolling]) + " 0 AB00001701"), "registered");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !reads.empty(); })) << "no card came";
    ASSERT_EQ(Sim.Execute("card " + std::to_string(Simulated[enrolling]) + " 1 AB00001702"), "registered");
    ASSERT_TRUE(ProcessEventsUntil([&] { return reads.size() >= 2; }));
    // A card registered at another controller is not ours.
    Sim.Inspect(Simulated[other], 0,
                [](qhx::TSimController& c) { c.Mode = qhxNativeMcStateDeviceEnrollment; });
    ASSERT_EQ(Sim.Execute("card " + std::to_string(Simulated[other]) + " 0 AB00001799"), "registered");
    ASSERT_TRUE(Seen([&] { return other->GetReaders(0)->GetRegisteredCard() == "AB00001799"; }));
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reads,
              (std::vector<std::pair<std::string, int32_t>>{
                  {"AB00001701", enrolling->GetReaders(0)->GetReaderType()}, {"AB00001702", rt26Bit}}));

    // Stopped: a controller outside any group works on its own again.
    enroller.Stop();
    EXPECT_TRUE(Seen([&] { return enrolling->GetMode() == cmOffline; })) << enrolling->GetHardwareState();
    EXPECT_EQ(SimulatedMode(enrolling), qhxNativeMcStateDeviceOffline);
    // What the controller registers now reaches nobody.
    Sim.Inspect(Simulated[enrolling], 0,
                [](qhx::TSimController& c) { c.Mode = qhxNativeMcStateDeviceEnrollment; });
    ASSERT_EQ(Sim.Execute("card " + std::to_string(Simulated[enrolling]) + " 0 AB00001703"), "registered");
    EXPECT_TRUE(Seen([&] { return enrolling->GetReaders(0)->GetRegisteredCard() == "AB00001703"; }));
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reads.size(), 2u);

    // Chosen with a desktop reader's port too, the port wins: the controller is not asked for anything.
    const std::vector<int32_t> askedBefore = AskedStates(enrolling);
    EXPECT_EQ(askedBefore, (std::vector<int32_t>{cmRegister, cmOffline, cmRegister, cmOffline}))
        << "each start switched it off and on again";
    enroller.SetSource(77, enrolling);
    enroller.Start();
    enroller.Stop();
    EXPECT_EQ(AskedStates(enrolling), askedBefore);

    // A controller on another's bus, a member of its group, is asked back into slave mode.
    TController* member = nullptr;
    Workstation->InTransaction([&] {
        TDeviceDriver::CreatePortsByNames(other, {"Bus"}, {1});
        member = dynamic_cast<TController*>(
            TDeviceDriver::AddNewDevice(580, "Tessornet_03", other->GetPortByMedia(1), 3));
        ASSERT_NE(member, nullptr);
        TControllerGroup::Create(other, "Tessornet_02 floor 1")->GetChildControllers()->Add(member);
    });
    ASSERT_NE(member->GetParentGroup(), nullptr);
    enroller.SetSource(0, member);
    enroller.Start();
    enroller.Stop();
    EXPECT_EQ(AskedStates(member), (std::vector<int32_t>{cmRegister, cmSlave}));

    // A desktop enrolment reader is first put to work, then into enrolment, and back to state 0.
    TLocalReader* desk = nullptr;
    Workstation->InTransaction(
        [&] { desk = TLocalReader::Create(Devices, "Tessornet_01 desk", nullptr, nullptr, 0, 0, 0); });
    enroller.SetSource(0, desk);
    enroller.Start();
    enroller.Stop();
    EXPECT_EQ(AskedStates(desk), (std::vector<int32_t>{lrmOperation, lrmEnrollment, 0}));
}

TEST_F(CardEnrollmentTest, TheLastChoiceIsKeptThePortInTheRegistryFileTheDeviceOnTheHost) {
    Workstation =
        std::make_unique<TServiceWorkstation>(ConnectionString(), Service->AdminPasswordFile(), true);
    TController* controller = nullptr;
    Workstation->InTransaction([&] {
        controller = dynamic_cast<TController*>(
            TDeviceDriver::AddNewDevice(577, "Tessornet_01", Workstation->HostPort("Ethernet"), 0));
    });
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(Host, nullptr);
    TCardEnroller enroller;
    enroller.SetSource(0, controller);
    enroller.SaveDefaults();
    EXPECT_EQ(KordRegistry().Data()->LocalReaderPort, 0);
    EXPECT_EQ(Host->GetEnrollmentDevice(), controller);
    // A port is kept in the registry file and leaves the host's device alone.
    enroller.SetSource(5, nullptr);
    enroller.SaveDefaults();
    EXPECT_EQ(KordRegistry().Data()->LocalReaderPort, 5);
    EXPECT_EQ(Host->GetEnrollmentDevice(), controller);

    TCardEnroller next;
    next.LoadDefaults();
    EXPECT_EQ(next.GetPort(), 5);
    EXPECT_EQ(next.GetDevice(), controller);
    ASSERT_TRUE(KordRegistry().SetLocalReaderPort(0));
}

// The card wizard enrols at the controller the host keeps as its enrolment device: while its enrolling
// page shows, the controller is in card-registration mode; the card shown at its reader becomes the
// holder's card, which a second client reads, and the controller is back in its mode afterwards.
TEST_F(CardEnrollmentTest, TheCardWizardEnrolsAtTheControllerAndGivesItBack) {
    Workstation =
        std::make_unique<TServiceWorkstation>(ConnectionString(), Service->AdminPasswordFile(), true);
    {
        std::lock_guard lock(Workstation->Storage());
        Key = Settings->GetSystemKey();
    }
    TController* controller = AddController("Tessornet_01", 1);
    ASSERT_FALSE(HasFailure());
    TCardHolder* anna = nullptr;
    Workstation->InTransaction([&] {
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        Host->SetEnrollmentDevice(controller);
    });
    TfrmWizardCreateCard wizard;
    // Under 131072 pixels: Qt draws larger windows with its own thread pool, whose hand-overs
    // ThreadSanitizer cannot see inside the uninstrumented Qt libraries.
    wizard.setMinimumSize(0, 0);
    wizard.resize(400, 320);
    wizard.SetHolderSource([&] { return anna; });
    QTimer::singleShot(0, &wizard, [&] {
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stMethod);
        EXPECT_TRUE(wizard.frameMethod->cbUseDefaultEnrollmentDevice->isChecked());
        wizard.frameMethod->rbEnroll->setChecked(true);
        wizard.next();
        ASSERT_EQ(wizard.currentId(), TfrmWizardCreateCard::stEnrolling);
        ASSERT_TRUE(Seen([&] { return controller->GetMode() == cmRegister; }))
            << controller->GetHardwareState();
        EXPECT_EQ(SimulatedMode(controller), qhxNativeMcStateDeviceEnrollment);
        ASSERT_EQ(Sim.Execute("card " + std::to_string(Simulated[controller]) + " 0 AB00001701"),
                  "registered");
        QTreeWidget* rows = wizard.frameEnrolling->lvEnrolledCards;
        ASSERT_TRUE(ProcessEventsUntil([&] { return rows->topLevelItemCount() > 0; }));
        EXPECT_EQ(rows->topLevelItem(0)->text(1), "AB00001701");
        EXPECT_EQ(rows->topLevelItem(0)->text(2), "");
        wizard.accept();
    });
    const bool made = wizard.Run(0);
    if (wizard.isVisible()) wizard.reject();
    ASSERT_TRUE(made);
    EXPECT_TRUE(Seen([&] { return controller->GetMode() == cmOffline; })) << controller->GetHardwareState();
    EXPECT_EQ(SimulatedMode(controller), qhxNativeMcStateDeviceOffline);

    std::ifstream admin(Service->AdminPasswordFile());
    std::string login, password;
    std::getline(admin, login);
    std::getline(admin, password);
    TClient other(ConnectionString(), login, password);
    ASSERT_NE(other.Storage, nullptr);
    std::lock_guard lock(*other.Storage);
    TOBTransactionScope scope(*other.Storage);
    auto* stored = dynamic_cast<TCardHolder*>(other.Storage->GetObject(anna->GetObjectId()));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetCards()->GetCount(), 1);
    EXPECT_EQ(stored->GetCards()->GetCard(0)->GetCardCode(), "AB00001701");
    EXPECT_EQ(stored->GetCards()->GetCard(0)->GetName(), "AB00001701");
    scope.Commit();
}

} // namespace
