/*
 * Checks how connection templates are made for a controller model and how connecting one wires a
 * door to a controller. The fixture supplies a driver for type 581 only, through the global
 * request procedure, and Start fills the root collections the tests then use. InitializeTemplates
 * has to run before Find can return a template, and Connect runs inside a transaction.
 */
#include "support/ModelFixture.h"
#include "support/TestClient.h"

#include "TestControllerDriver.h"
#include "core/access/DoorGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DoorConnectionTemplate.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/model/ObjectEnumerator.h"
#include "core/model/Root.h"

using namespace kord;
using namespace kord::test;

namespace {

constexpr int32_t KelmType = 581;

class DoorConnectionTemplateTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        SetRequestDriverProc([](int32_t typeCode) -> std::shared_ptr<IDeviceDriver> {
            return typeCode == KelmType ? KelmDriver() : nullptr;
        });
    }
    // The request procedure, the root and the two collections are global, so they are cleared
    // before the base class finishes; otherwise the next test would start with this one's objects.
    void TearDown() override {
        SetRequestDriverProc(nullptr);
        Root().Reset();
        Devices = nullptr;
        Doors = nullptr;
        StorageTest::TearDown();
    }

    static std::shared_ptr<TTestControllerDriver> KelmDriver() {
        auto driver = std::make_shared<TTestControllerDriver>(KelmType, "Kelm F8 IP");
        driver->InputCaptions = {"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8"};
        driver->OutputCaptions = {"O1", "O2"};
        driver->Options = 0;
        return driver;
    }

    // Neither test assigns Devices or Doors itself, so this has to run before a controller or door
    // is created in them.
    static void Start(TClient& client) {
        client.InTransaction([&] { Root().Initialize(*client.Storage); });
    }
};

TEST_F(DoorConnectionTemplateTest, BuiltInTemplatesAreMadeOncePerTypeAndFoundByNameOrId) {
    TClient a(ConnectionString());
    Start(a);
    for (int round = 0; round < 2; ++round)
        a.InTransaction([&] { TDoorConnectionTemplate::InitializeTemplates(*a.Storage, KelmType); });
    // No driver is supplied for type 20, so this call adds no template and the total stays at the
    // four of type 581.
    a.InTransaction([&] { TDoorConnectionTemplate::InitializeTemplates(*a.Storage, 20); });
    std::unique_ptr<TObjectEnumerator> all = TDoorConnectionTemplate::Enumerate(*a.Storage);
    EXPECT_EQ(all->GetCount(), 4);
    TDoorConnectionTemplate* turnstile = TDoorConnectionTemplate::Find(*a.Storage, "Kelm F8 IP. Turnstile");
    ASSERT_NE(turnstile, nullptr);
    EXPECT_EQ(turnstile->GetDeviceType(), KelmType);
    EXPECT_EQ(turnstile->GetDoorType(), dtTwoSided);
    EXPECT_EQ(turnstile->GetExitLock(), 2);
    EXPECT_EQ(turnstile->GetLockWorkingMode(), owmImpulse);
    EXPECT_EQ(turnstile->GetDoorOpenTime(), 10);
    // times that no controller holds are refused, the template keeps its own
    a.InTransaction([&] {
        // MessageOf catches the error inside the transaction, so both refusals are tried in one
        // transaction that still ends normally. 256 is the first value above the range.
        EXPECT_EQ(MessageOf([&] { turnstile->SetDoorOpenTime(256); }),
                  "Open time must lie between 0 and 255");
        EXPECT_EQ(MessageOf([&] { turnstile->SetLockTime(300); }),
                  "Impulse duration must lie between 0 and 255");
    });
    EXPECT_EQ(turnstile->GetDoorOpenTime(), 10);
    EXPECT_EQ(turnstile->GetLockTime(), 1);
    EXPECT_EQ(TDoorConnectionTemplate::Find(*a.Storage, turnstile->GetObjectId()), turnstile);
    // The quotes count as part of the name, so a text that merely begins with a template's name
    // finds nothing.
    EXPECT_EQ(TDoorConnectionTemplate::Find(*a.Storage, "Kelm F8 IP. Turnstile' OR 'a'='a"), nullptr);
    EXPECT_EQ(TDoorConnectionTemplate::Find(*a.Storage, "Turnstile"), nullptr);
}

TEST_F(DoorConnectionTemplateTest, ApplyingATemplateAttachesAndWiresTheDoorOnce) {
    TClient a(ConnectionString());
    Start(a);
    a.InTransaction([&] { TDoorConnectionTemplate::InitializeTemplates(*a.Storage, KelmType); });
    TDoorConnectionTemplate* doubleSided =
        TDoorConnectionTemplate::Find(*a.Storage, "Kelm F8 IP. Double-sided door");
    TDoorConnectionTemplate* second =
        TDoorConnectionTemplate::Find(*a.Storage, "Kelm F8 IP. Second single-sided door");
    ASSERT_NE(doubleSided, nullptr);
    ASSERT_NE(second, nullptr);
    TController* kelm = nullptr;
    TController* other = nullptr;
    TPhysicalDoor* door = nullptr;
    TPhysicalDoor* side = nullptr;
    a.InTransaction([&] {
        kelm = TController::Create(Devices, "Tessornet_01", KelmDriver(), nullptr, 1, 1, 0x0105);
        auto otherDriver = KelmDriver();
        // The captions are the same and only the type code differs, so the type alone must keep
        // the template for 581 from being applied.
        otherDriver->TypeCode = 20;
        other = TController::Create(Devices, "Tessornet_02", otherDriver, nullptr, 2, 2, 0x0105);
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Main door");
        side = TModelObject::Create<TPhysicalDoor>(Doors, "Side door");
        doubleSided->Connect(door, kelm);
    });
    TPhysicalAccessPoint* entrance = door->GetPhysicalEntrance();
    TPhysicalAccessPoint* exit = door->GetPhysicalExit();
    ASSERT_EQ(door->GetController(), kelm);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(door->GetConnectionTemplate(), doubleSided);
    struct TWiring {
        int32_t input;
        TInputUsage usage;
        TModelObject* object;
    };
    // Indexes count from zero, so index 1 is the input captioned I2. Input 4 is skipped although
    // input 5 is used, and the last row checks that it stays unconnected.
    for (const TWiring& w :
         {TWiring{0, iuSensor, door}, TWiring{1, iuRTE, entrance}, TWiring{2, iuBurglary, kelm},
          TWiring{3, iuFire, kelm}, TWiring{5, iuRTE, exit}, TWiring{4, iuUnused, nullptr}}) {
        EXPECT_EQ(kelm->GetInputs(w.input)->GetUsage(), w.usage) << w.input;
        EXPECT_EQ(kelm->GetInputs(w.input)->GetConnectedObject(), w.object) << w.input;
    }
    EXPECT_EQ(kelm->GetOutputs(0)->GetUsage(), ouLock);
    EXPECT_EQ(kelm->GetOutputs(0)->GetConnectedObject(), door);
    EXPECT_EQ(kelm->GetOutputs(0)->GetImpulseDuration(), 1);
    EXPECT_EQ(entrance->GetOpenTime(), 10);
    EXPECT_EQ(exit->GetOpenTime(), 10);
    EXPECT_EQ(kelm->GetReaders(0)->GetAccessPoint(), entrance);

    // The same template again, or one for another model, changes nothing.
    a.InTransaction([&] {
        // A change that a second wiring would undo: input 1 was iuRTE, and it must still be iuFire
        // after Connect runs on the door that is already attached.
        kelm->SetInputUsage(kelm->GetInputs(1), iuFire, entrance);
        doubleSided->Connect(door, kelm);
        second->Connect(side, other);
    });
    EXPECT_EQ(kelm->GetInputs(1)->GetUsage(), iuFire);
    EXPECT_EQ(side->GetController(), nullptr);

    a.InTransaction([&] {
        // The main door lets go of the controller first, since both templates use input 5, which
        // was wired to that door's exit.
        door->SetController(nullptr);
        second->Connect(side, kelm);
    });
    TPhysicalAccessPoint* only = side->GetPhysicalEntrance();
    ASSERT_NE(only, nullptr);
    const std::pair<int32_t, TInputUsage> inputs[] = {
        {4, iuSensor}, {5, iuRTE}, {6, iuBurglary}, {7, iuFire}};
    // Here all four inputs go to the door's one access point, whereas the double-sided template
    // tied the sensor to the door, and burglary and fire to the controller.
    for (auto [index, usage] : inputs) {
        EXPECT_EQ(kelm->GetInputs(index)->GetUsage(), usage) << index;
        EXPECT_EQ(kelm->GetInputs(index)->GetConnectedObject(), only) << index;
    }
    EXPECT_EQ(kelm->GetOutputs(1)->GetUsage(), ouLock);
    EXPECT_EQ(kelm->GetOutputs(1)->GetConnectedObject(), only);
}

} // namespace
