/*
 * Exercises devices, their elements and the remote calls that carry their requests, with a
 * recording driver in place of hardware. A request goes to the device's driver while
 * EnableDeviceManagement is on and the device has a driver; otherwise it is stored as a call,
 * which can be executed later. The tests change the model inside transactions, then compare what
 * the driver recorded or what the storage holds. The driver hook, the inquiry hook and the
 * management flag are global and have to be reset after use.
 */
#include "support/ModelFixture.h"

#include "RemoteCallTestAccess.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceElement.h"
#include "core/hardware/DeviceManagerCall.h"
#include "core/hardware/DeviceSyncronizeCall.h"
#include "core/hardware/HandledElementSetStateCall.h"
#include "core/hardware/Port.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"

using namespace kord;
using namespace kord::test;

namespace {

// A driver that sends every untaken request of a device at once and remembers what it sent.
class TRecordingDriver : public IDeviceDriver {
public:
    TRecordingDriver(int32_t typeCode, std::string typeName)
        : FTypeCode(typeCode), FTypeName(std::move(typeName)) {}

    std::string GetName() const override { return "Recording driver"; }
    int32_t GetTypeCode() const override { return FTypeCode; }
    std::string GetTypeName() const override { return FTypeName; }
    // Answers with the device itself, so a test can tell a device with a driver from one without,
    // whose service device is null.
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    void Synchronize(TDevice* device, int32_t retryCount, bool eventIfFailed, bool loadAccess) override {
        Synchronized.push_back({device, retryCount, eventIfFailed, loadAccess});
    }
    void SpecialCommand(TDevice*, int32_t, const std::vector<uint8_t>&) override {}
    void SetState(TDevice* device) override {
        ++SetStateCalls;
        int32_t oldState = 0, newState = 0;
        // GetChangingState hands over one request at a time and returns false when none is left.
        // Requests for 3 and 4 therefore both end up in Sent, in that order, even if a single
        // SetState call covers them.
        while (device->GetChangingState(oldState, newState))
            Sent.push_back(newState);
    }
    void CalculateMemoryUsage(TDevice*, TDeviceMemoryUsageObject*) override {}
    bool ElementCommand(TDevice*, TModelObject*, TPhysicalDoorCommand, TObjectId) override { return false; }

    // Holds one Synchronize call as a comparable value. The automatic flag is missing because the
    // driver interface does not pass it on.
    struct TSynchronization {
        TDevice* Device;
        int32_t RetryCount;
        bool EventIfFailed, LoadAccess;
        bool operator==(const TSynchronization&) const = default;
    };
    std::vector<int32_t> Sent;
    int SetStateCalls = 0;
    std::vector<TSynchronization> Synchronized;

private:
    int32_t FTypeCode;
    std::string FTypeName;
};

// Stays -1 until the class is registered; the tests use it as the class code when they create
// elements.
inline int32_t _TestInput = -1;

class TTestInput : public TDeviceElement {
public:
    static void InitMetadata() { RegisterModelClass<TTestInput, TDeviceElement>(_TestInput, "TTestInput"); }
};

// Registers the class during static initialisation, before a test needs its code.
inline TAutoInitMetadata<TTestInput> TestInputMetadata;

class DeviceTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        Driver = std::make_shared<TRecordingDriver>(42, "Tessornet_01 controller");
        InTransaction([&] { Devices = NewCollection<TDeviceSet>(false, _Device); });
    }
    void TearDown() override {
        // The hook can hold references to locals of a finished test, so it is removed before the
        // model is torn down.
        SetRequestDriverProc(nullptr);
        EnableDeviceManagement = false;
        Devices = nullptr;
        ModelTest::TearDown();
    }

    // A device connected to a new port of the parent (none: top level).
    TDevice* Add(const std::string& name, TDevice* parent) {
        TDevice* device = nullptr;
        InTransaction([&] {
            TPort* port = parent ? TPort::Create(parent, "RS 485") : nullptr;
            // The tests rely on these values: physical identifier 1, logical identifier 2 and
            // version 0x0105. A child is passed no collection, since its port holds it.
            device = TDevice::Create(parent ? nullptr : Devices, name, Driver, port, 1, 2, 0x0105);
        });
        return device;
    }

    std::shared_ptr<TRecordingDriver> Driver;
};

TEST_F(DeviceTest, ANewDeviceTakesItsTypeFromTheDriverAndTheDefaultPeriods) {
    TDevice* device = Add("Tessornet_01", nullptr);
    EXPECT_EQ(device->GetTypeCode(), 42);
    EXPECT_EQ(device->GetTypeName(), "Tessornet_01 controller");
    EXPECT_EQ(device->GetInquiryPeriod(), 240000);
    EXPECT_EQ(device->GetTimeSynchronizationPeriod(), 60);
    EXPECT_TRUE(device->GetEnabled());
    EXPECT_EQ(device->GetSlavePhysicalId(), 1);
    EXPECT_EQ(device->GetLogicalId(), 2);
    EXPECT_EQ(Devices->GetCount(), 1);
    // A period below the minimum is raised and not refused: 1 becomes 10000.
    InTransaction([&] { device->SetInquiryPeriod(1); });
    EXPECT_EQ(device->GetInquiryPeriod(), 10000);

    // The high byte is the major number and the low byte the minor one, padded to three digits, so
    // 0x0105 gives 1 and 005. Zero is a real version; -1 stands for an unknown one.
    const std::vector<std::pair<int32_t, std::string>> versions = {
        {-1, "Unknown version"}, {0x0105, "1.005"}, {0x0A0B, "10.011"}, {0, "0.000"}};
    for (const auto& [version, text] : versions) {
        InTransaction([&] { device->UpdateConnectionParameters(nullptr, 1, 2, version); });
        EXPECT_EQ(device->GetVersionString(), text);
    }
}

TEST_F(DeviceTest, DisablingADeviceDisablesItsSubtreeAndEnablingItDoesNot) {
    TDevice* host = Add("Host", nullptr);
    TDevice* controller = Add("Controller", host);
    TDevice* reader = Add("Reader", controller);
    TDevice* other = Add("Other", nullptr);
    EXPECT_EQ(controller->GetParentDevice(), host);
    EXPECT_TRUE(host->IsParentForDevice(reader));
    EXPECT_FALSE(reader->IsParentForDevice(host));
    EXPECT_TRUE(host->IsParentForDeviceOrEqual(host));
    // The reader was never added to Devices itself; it counts as a member through its port, the
    // controller and the host.
    EXPECT_TRUE(reader->IsIndirectMemberOf(Devices));

    InTransaction([&] { host->SetEnabled(false); });
    EXPECT_FALSE(host->GetEnabled());
    EXPECT_FALSE(controller->GetEnabled());
    EXPECT_FALSE(reader->GetEnabled());
    EXPECT_TRUE(other->GetEnabled());
    // Disabling also discards the last known state, since a disabled device is reported as
    // unknown.
    EXPECT_EQ(reader->GetInquiredState(), isUnknown);

    // Enabling stops at the device itself, so each device below has to be enabled separately, as
    // happens to the controller further down.
    InTransaction([&] { host->SetEnabled(true); });
    EXPECT_TRUE(host->GetEnabled());
    EXPECT_FALSE(controller->GetEnabled());
    EXPECT_FALSE(reader->GetEnabled());

    // Disconnecting reaches the leaves; moving to no port detaches and disables.
    InTransaction([&] { host->SetDisconnected(); });
    // The reader is still disabled here, yet the disconnection replaces its unknown state.
    EXPECT_EQ(reader->GetInquiredState(), isDisconnected);
    // Enabled first, so that the check after the move proves that detaching disabled the
    // controller; otherwise it would still be off from before.
    InTransaction([&] { controller->SetEnabled(true); });
    // Fetched before the move, because afterwards the controller no longer leads to its old port.
    TPort* port = controller->GetConnectedPort();
    InTransaction([&] { controller->UpdateConnectionParameters(nullptr, 5, 6, 0x0200); });
    EXPECT_FALSE(controller->GetEnabled());
    EXPECT_EQ(controller->GetParentDevice(), nullptr);
    EXPECT_EQ(port->GetDevices()->GetCount(), 0);
    // The reader still hangs below the controller, but the link from the controller up to the host
    // is gone.
    EXPECT_FALSE(host->IsParentForDevice(reader));
    EXPECT_EQ(MessageOf([&] { TPort::Create(nullptr, "Ethernet"); }),
              "To create port owner device must be specified");
}

TEST_F(DeviceTest, StateRequestsReachTheDriverOnlyWhereManagedAndADeviceWithoutDriverPostsThem) {
    TDevice* device = Add("Tessornet_01", nullptr);
    EnableDeviceManagement = true;
    EXPECT_TRUE(device->GetAcceptManagement());
    // Both requests are made in one transaction, and the later one must not replace the earlier:
    // the driver has to see 3 and then 4.
    InTransaction([&] {
        device->SetHardwareState(3);
        device->SetHardwareState(4);
    });
    EXPECT_EQ(Driver->Sent, (std::vector<int32_t>{3, 4}));

    // Without a driver for its code the device loses its driver and no longer accepts management.
    SetRequestDriverProc([](int32_t) { return std::shared_ptr<IDeviceDriver>(); });
    // The code stays 42 because no driver was found for 7, but the old driver is dropped all the
    // same, which leaves the device without one.
    InTransaction([&] { device->ChangeDeviceType(7); });
    EXPECT_EQ(device->GetTypeCode(), 42);
    EXPECT_EQ(device->GetDriver(), nullptr);
    EXPECT_FALSE(device->GetAcceptManagement());
    EXPECT_EQ(device->GetServiceDevice(), nullptr);
    // With no driver to take it, request 5 becomes a stored call, and the old driver's list stays
    // at 3 and 4.
    InTransaction([&] { device->SetHardwareState(5); });
    EXPECT_EQ(Driver->Sent, (std::vector<int32_t>{3, 4}));
    TAdoRemoteCallCollection collection(false, "Tessornet_01");
    auto calls = collection.GetEnumerator(*Storage, _HandledElementSetStateCall, 0);
    ASSERT_TRUE(calls->MoveNext());
    EXPECT_EQ(dynamic_cast<THandledElementSetStateCall*>(calls->GetRemoteCall())->GetNewHardwareState(), 5);

    auto other = std::make_shared<TRecordingDriver>(7, "Tessornet_02 hub");
    SetRequestDriverProc(
        [&](int32_t code) { return code == 7 ? other : std::shared_ptr<TRecordingDriver>(); });
    // The same change succeeds now that the hook knows code 7. Code and type name follow the new
    // driver, and the device has a service device again.
    InTransaction([&] { device->ChangeDeviceType(7); });
    EXPECT_EQ(device->GetTypeCode(), 7);
    EXPECT_EQ(device->GetTypeName(), "Tessornet_02 hub");
    EXPECT_EQ(device->GetServiceDevice(), device);
}

TEST_F(DeviceTest, AnElementBelongsToItsDeviceAndItsRequestsReachTheDevicesDriver) {
    TDevice* device = Add("Tessornet_01", nullptr);
    TModelSet* inputs = nullptr;
    TDeviceElement* input = nullptr;
    InTransaction([&] {
        inputs = NewCollection<TModelSet>(false, _TestInput);
        // The concrete class is chosen by its code, so the cast below checks that the factory
        // really built a TTestInput.
        input = TDeviceElement::CreateElement(device, _TestInput, inputs, "Input 2", "RTE", 1);
    });
    EXPECT_NE(dynamic_cast<TTestInput*>(input), nullptr);
    EXPECT_EQ(input->GetDevice(), device);
    EXPECT_EQ(input->GetDeviceIndex(), 1);
    EXPECT_EQ(input->GetCaption(), "RTE");
    EXPECT_EQ(inputs->GetCount(), 1);
    // _Device is a registered class but not an element class, and the factory refuses it by name.
    EXPECT_EQ(MessageOf([&] { TDeviceElement::CreateElement(device, _Device, inputs, "Wrong", "", 0); }),
              "Not a device element class: TDevice");

    EnableDeviceManagement = true;
    InTransaction([&] { input->SetHardwareState(0x0101); });
    // An element has no driver of its own, so its request arrives as one SetState call for its
    // device. The recording driver takes requests from the device alone, which is why 0x0101 is
    // still in the element's queue.
    EXPECT_EQ(Driver->SetStateCalls, 1);
    EXPECT_EQ(input->GetStateQueue(), (std::vector<int32_t>{0x0101}));
}

TEST_F(DeviceTest, DevicesAreFoundByTheirBusAddressOnlyWhereTheirTypeUsesOne) {
    TDevice* onBus = Add("Tessornet_01", nullptr);
    TDevice* byGid = Add("Tessornet_02", nullptr);
    // Supplies a driver for whatever code is asked for, so both type changes below find one and
    // take effect.
    SetRequestDriverProc(
        [](int32_t code) { return std::make_shared<TRecordingDriver>(code, "Tessornet type"); });
    InTransaction([&] {
        onBus->ChangeDeviceType(20); // on a serial bus by its physical identifier
        byGid->ChangeDeviceType(77); // by its serial
        onBus->SetSlavePhysicalId(5);
        byGid->SetSlavePhysicalId(6);
    });
    EXPECT_EQ(Devices->FindDeviceBySlavePhysicalId(_Device, 5), onBus);
    // A device does hold the identifier 6, but its type 77 is not addressed that way, so the
    // search passes over it.
    EXPECT_EQ(Devices->FindDeviceBySlavePhysicalId(_Device, 6), nullptr);
    // The class code narrows the search: 5 belongs to a device, not to an element.
    EXPECT_EQ(Devices->FindDeviceBySlavePhysicalId(_DeviceElement, 5), nullptr);
}

TEST_F(DeviceTest, DevicesAreFoundBySerialWithinTheirClass) {
    TDevice* first = Add("First", nullptr);
    TDevice* second = Add("Second", nullptr);
    InTransaction([&] {
        first->SetSerial("0A0B0C0D0E0F");
        second->SetSerial("0A0B0C0D0E10");
    });
    // The two serials differ in their last byte alone, so the whole text has to match. Letter case
    // counts too, as the lower-case search shows.
    EXPECT_EQ(Devices->FindDeviceBySerial(_Device, "0A0B0C0D0E10"), second);
    EXPECT_EQ(Devices->FindDeviceBySerial(_Device, "0a0b0c0d0e10"), nullptr);
    // The serial exists, but its owner is not a port.
    EXPECT_EQ(Devices->FindDeviceBySerial(_Port, "0A0B0C0D0E0F"), nullptr);
}

} // namespace

// Follows one synchronisation through its life: posted as pending, left pending by an Execute
// without management, passed to the driver by the next Execute, and then completed. Whether the
// device counts as busy is checked along the way.
TEST_F(DeviceTest, ASynchronisationReachesTheDriverOnlyWhereManagedAndIsPostedElsewhere) {
    TDevice* device = Add("Tessornet_01", nullptr);
    InTransaction([&] { device->Synchronize(true, 3, true, false); });
    EXPECT_TRUE(Driver->Synchronized.empty());
    TAdoRemoteCallCollection collection(false, "Tessornet_01");
    auto calls = collection.GetEnumerator(*Storage, _DeviceSyncronizeCall, 0);
    ASSERT_TRUE(calls->MoveNext());
    auto* call = dynamic_cast<TDeviceSyncronizeCall*>(calls->GetRemoteCall());
    ASSERT_NE(call, nullptr);
    // One request posts exactly one call.
    EXPECT_FALSE(calls->MoveNext());
    EXPECT_EQ(call->GetName(), "Device synchronization");
    EXPECT_EQ(call->GetDevice(), device);
    EXPECT_EQ(call->GetState(), rcsPending);
    EXPECT_TRUE(call->GetIsAutoSynchronization());
    EXPECT_EQ(call->GetRetryCountByCRCCheck(), 3);
    EXPECT_TRUE(call->GetGenerateEventIfFailed());
    EXPECT_FALSE(call->GetLoadAccess());
    EXPECT_TRUE(IsHandledElementBusy(device));
    // Being busy is judged per device: the pending call of the first one does not affect a new
    // one.
    EXPECT_FALSE(IsHandledElementBusy(Add("Tessornet_02", nullptr)));

    // Not managed here: the call waits.
    InTransaction([&] { call->Execute(); });
    EXPECT_EQ(call->GetState(), rcsPending);
    EXPECT_TRUE(Driver->Synchronized.empty());

    // The service runs it: the driver synchronises (the automatic flag is not its business) and the call
    // stays executing until the synchronisation ends.
    EnableDeviceManagement = true;
    InTransaction([&] { call->Execute(); });
    using TSync = TRecordingDriver::TSynchronization;
    EXPECT_EQ(Driver->Synchronized, (std::vector<TSync>{{device, 3, true, false}}));
    EXPECT_EQ(call->GetState(), rcsExecuting);
    EXPECT_TRUE(IsHandledElementBusy(device));
    InTransaction([&] { call->SetState(rcsCompleted); });
    EXPECT_FALSE(IsHandledElementBusy(device));
    // An unfinished call older than 570 seconds is taken as lost.
    InTransaction([&] { call->SetState(rcsExecuting); });
    // Times are counted in days of 86400 seconds, so the division turns 580 seconds into a
    // fraction of a day, 10 seconds beyond the limit.
    TRemoteCallTestAccess::SetDateTime(*call, NowDateTime() - 580.0 / 86400);
    EXPECT_FALSE(IsHandledElementBusy(device));
    // At 560 seconds the same unfinished call is within the limit again, so the device is busy
    // once more.
    TRemoteCallTestAccess::SetDateTime(*call, NowDateTime() - 560.0 / 86400);
    EXPECT_TRUE(IsHandledElementBusy(device));
    InTransaction([&] { call->SetState(rcsCompleted); });

    // All three values differ from the first synchronisation, so the last record cannot be
    // mistaken for the earlier one.
    InTransaction([&] { device->Synchronize(false, 0, false, true); });
    EXPECT_EQ(Driver->Synchronized.back(), (TSync{device, 0, false, true}));
}

TEST_F(DeviceTest, DeviceInquiryIsSwitchedThroughTheInstalledHook) {
    std::vector<bool> switched;
    TDeviceManagerCall* call = nullptr;
    InTransaction([&] {
        call = TModelObject::Create<TDeviceManagerCall>(nullptr, "Inqury devices");
        call->SetInquiry(false);
        call->SetState(rcsPending);
        // The call is created without an owner, so it is put into the storage explicitly before it
        // runs.
        call->RegisterSelf(*Storage);
        // No hook is installed yet: the call moves to executing, but nothing is switched.
        call->Execute();
    });
    EXPECT_EQ(call->GetState(), rcsExecuting);
    SetInquiryDevicesProc([&](bool inquiry) { switched.push_back(inquiry); });
    // A call that is already executing can be executed again, and each run passes on the flag as
    // it stands then. The result is false, then true, with no entry from the run before the hook.
    InTransaction([&] {
        call->Execute();
        call->SetInquiry(true);
        call->Execute();
    });
    // The hook refers to the local list, so it is removed before the list goes out of scope.
    SetInquiryDevicesProc(nullptr);
    EXPECT_EQ(switched, (std::vector<bool>{false, true}));
}

TEST_F(DeviceTest, ADeletedDevicesDriverSpecificObjectStaysInMemoryWhileTheDeviceInstanceDoes) {
    TDevice* device = nullptr;
    TTestPart* specific = nullptr;
    InTransaction([&] {
        specific = TModelObject::Create<TTestPart>(nullptr, "Tessornet_01 driver data");
        // The driver data belongs to no collection, so it gets its storage by hand before the
        // device takes it.
        specific->SetStorage(Storage.get());
        device = TDevice::Create(Devices, "Tessornet_01", Driver, nullptr, 1, 1, 0x0105, specific);
    });
    EXPECT_EQ(device->GetDriverSpecificInfo(), specific);
    {
        // Holds the device instance beyond Destroy, and through it the driver data. Without it,
        // neither pointer could be read below.
        TKeepAlive keepDevice(device);
        InTransaction([&] { device->Destroy(); });
        // Deleted with the device, yet still readable by a driver that holds the device.
        EXPECT_EQ(specific->GetState(), osDestruction);
        EXPECT_EQ(specific->GetName(), "Tessornet_01 driver data");
        EXPECT_EQ(device->GetDriverSpecificInfo(), specific);
    }
    // With the keep-alive gone, neither pointer may be used any more, so just the collection is
    // checked.
    EXPECT_EQ(Devices->GetCount(), 0);
}
