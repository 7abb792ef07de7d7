/*
 * Exercises the tree of hosts, ports and devices, and the services that hang on it: device search,
 * memory usage records and the matching of found devices to existing ones. The fixture makes one
 * host, and the tests add ports and devices below it inside transactions. Some state reaches
 * beyond a single test: the global Host, and the callbacks that supply searchers and drivers.
 * Those callbacks have to be taken out again, since the ones installed here serve a single test.
 */
#include "support/ModelFixture.h"

#include "TestControllerDriver.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/DeviceMemoryUsageObject.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"

using namespace kord;
using namespace kord::test;

namespace {

// Stands in for a real searcher and keeps what the host passes on, so a test can tell which calls
// came through and how often.
class TRecordingSearcher : public IDeviceSearcher {
public:
    bool StartSearching(THost* host, TDeviceSearchMode mode, TSearchProgressEvent,
                        TSearchCompleteEvent) override {
        Searched.push_back(host);
        LastMode = mode;
        // The host is added before the count is read, so the first search is accepted and later
        // ones are refused, yet refused ones are recorded too. That gives the test both results to
        // look for.
        return Searched.size() == 1;
    }
    void ApplyCheckedDevices() override { ++Applied; }
    void FinishSearching() override { ++Finished; }
    THost* SearchHost() const override { return Searched.empty() ? nullptr : Searched.back(); }

    std::vector<THost*> Searched;
    TDeviceSearchMode LastMode = dsmAutomatic;
    int Applied = 0, Finished = 0;
};

class PortTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] {
            Devices = NewCollection<TDeviceSet>(false, _Device);
            HostDevice = THost::Create(Devices, "Tessornet_01 host", nullptr, nullptr, 0, 0, 2);
        });
    }
    void TearDown() override {
        // The callback set by the search test captures that test's locals by reference. Removing
        // it here keeps a later test from calling it after those locals are gone.
        SetRequestSearcherProc(nullptr);
        Devices = nullptr;
        ModelTest::TearDown();
    }

    // Makes a device with the same number for both of its addresses. A null port leaves it
    // unconnected, which suits tests that need just the object.
    TDevice* Add(const std::string& name, TPort* port, int32_t address) {
        TDevice* device = nullptr;
        InTransaction(
            [&] { device = TDevice::Create(nullptr, name, nullptr, port, address, address, 0x0105); });
        return device;
    }

    THost* HostDevice = nullptr;
};

// Destroying a port must not destroy the devices on it: they lose the connection and are disabled,
// and what hangs below them is disabled as well.
TEST_F(PortTest, APortTakesOnlyItsOwnDevicesAndFreesThemDetachedAndDisabled) {
    TCommunicationPort* serial = nullptr;
    TEthernetPort* network = nullptr;
    InTransaction([&] {
        serial = TCommunicationPort::Create(HostDevice, "ttyS0");
        network = TEthernetPort::Create(HostDevice, "Ethernet");
    });
    EXPECT_EQ(serial->GetOwnerDevice(), HostDevice);
    EXPECT_EQ(HostDevice->GetPorts()->GetCount(), 2);
    EXPECT_TRUE(serial->InheritsFrom(_LocalPort));
    EXPECT_FALSE(serial->InheritsFrom(_DevicePort));
    // A port cannot exist without the device it belongs to, so a null owner raises an error.
    EXPECT_EQ(MessageOf([&] { TDevicePort::Create(nullptr, "RS 485", 1); }),
              "To create port owner device must be specified");

    std::vector<TDevice*> devices;
    for (int i = 1; i <= 3; ++i)
        devices.push_back(Add("Tessornet_0" + std::to_string(i), serial, i));
    // Sits on the other port of the same host. It must be refused by the serial port and stay
    // untouched when that port goes.
    TDevice* elsewhere = Add("Tessornet_04", network, 4);
    // Below a device of the port: disabled with it.
    TPort* bus = nullptr;
    InTransaction([&] { bus = TDevicePort::Create(devices[0], "RS 485", 1); });
    TDevice* below = Add("Tessornet_05", bus, 5);
    // A device that names another port as its own is refused by this one.
    InTransaction([&] { EXPECT_FALSE(serial->GetDevices()->Add(elsewhere)); });
    // Still the three devices added directly. The refused one is not counted, and neither is the
    // one on the bus below the first device.
    EXPECT_EQ(serial->GetDevices()->GetCount(), 3);

    // Ports of the computer have no medium; device ports are found by theirs.
    EXPECT_EQ(HostDevice->GetPortByMedia(0), nullptr);
    // The bus was created with medium 1, so asking for 1 finds it and asking for 3 gives null.
    EXPECT_EQ(devices[0]->GetPortByMedia(1), bus);
    EXPECT_EQ(devices[0]->GetPortByMedia(3), nullptr);

    std::vector<TOBPersistent*> leaving;
    // Notes each device as it leaves the set, so the order can be checked after the port itself is
    // gone.
    serial->GetDevices()->SetOnModify([&](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
        if (action == maDelete) leaving.push_back(object);
    });
    InTransaction([&] { serial->Destroy(); });
    // The port empties its set from the end: device 3, then 2, then 1.
    EXPECT_EQ(leaving, (std::vector<TOBPersistent*>{devices[2], devices[1], devices[0]}));
    for (TDevice* device : devices) {
        EXPECT_EQ(device->GetConnectedPort(), nullptr);
        EXPECT_FALSE(device->GetEnabled());
        EXPECT_EQ(device->GetSlavePhysicalId(), device->GetLogicalId());
    }
    EXPECT_FALSE(below->GetEnabled());
    // Its own port was not destroyed, so it keeps its parent although it was disabled along with
    // it.
    EXPECT_EQ(below->GetParentDevice(), devices[0]);
    EXPECT_TRUE(elsewhere->GetEnabled());
    EXPECT_EQ(HostDevice->GetPorts()->GetCount(), 1);
}

TEST_F(PortTest, TheFirstHostIsTheProcessHostAndSearchesThroughOneSearcher) {
    // The host made in SetUp was the first one and became the global Host. Creating a second must
    // not replace it.
    EXPECT_EQ(Host, HostDevice);
    THost* second = nullptr;
    InTransaction([&] { second = THost::Create(Devices, "Tessornet_02 host", nullptr, nullptr, 0, 0, 2); });
    EXPECT_EQ(Host, HostDevice);

    // With no callback installed the search raises an error; it does not merely return false.
    EXPECT_EQ(MessageOf([&] { HostDevice->StartSearchDevices(dsmManual, nullptr, nullptr); }),
              "No device searcher is available");
    auto searcher = std::make_shared<TRecordingSearcher>();
    // Counts how often a searcher is asked for. One request for all four calls below shows that
    // the host keeps the searcher it was given.
    int requests = 0;
    SetRequestSearcherProc([&](THost*) {
        ++requests;
        return searcher;
    });
    // True and then false are the searcher's own answers, handed through by the host.
    EXPECT_TRUE(HostDevice->StartSearchDevices(dsmManual, nullptr, nullptr));
    EXPECT_FALSE(HostDevice->StartSearchDevices(dsmAutomatic, nullptr, nullptr));
    HostDevice->ApplyFoundCheckedDevices();
    HostDevice->FinishSearching();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(searcher->Searched, (std::vector<THost*>{HostDevice, HostDevice}));
    EXPECT_EQ(searcher->Applied, 1);
    EXPECT_EQ(searcher->Finished, 1);

    TDevice* reader = Add("Tessornet_01 desk reader", nullptr, 0);
    InTransaction([&] { HostDevice->SetEnrollmentDevice(reader); });
    EXPECT_EQ(HostDevice->GetEnrollmentDevice(), reader);
}

TEST_F(PortTest, AMemoryUsageRecordAnnouncesOnlyRealChanges) {
    TDeviceMemoryUsageObjectSet* usages = nullptr;
    TDeviceMemoryUsageObject* usage = nullptr;
    InTransaction([&] {
        usages = NewCollection<TDeviceMemoryUsageObjectSet>(false, _DeviceMemoryUsageObject);
        usage = TModelObject::Create<TDeviceMemoryUsageObject>(usages, "Tessornet_01 memory");
        usage->SetDevice(HostDevice);
        usage->SetCardsUsage(MakeResourceUsageRecord(3000, 12));
    });
    EXPECT_EQ(usages->GetItemByDevice(HostDevice), usage);
    // The set is not empty here; a null device simply matches no record.
    EXPECT_EQ(usages->GetItemByDevice(nullptr), nullptr);

    // Created after the setup transaction, so the creation of the record and its first values are
    // not among the announcements.
    TAnnouncements announcements;
    InTransaction([&] {
        // The cards get the values they already have, and the shifts get 0 and 0, which is what a
        // record holds before anything is set. Neither counts as a change.
        usage->SetCardsUsage(MakeResourceUsageRecord(3000, 12));
        usage->SetShiftsUsage(MakeResourceUsageRecord(0, 0));
    });
    EXPECT_TRUE(announcements.Of(usage).empty());
    // Two fields change in one transaction and give two announcements; they are not merged into
    // one.
    InTransaction([&] {
        usage->SetCardsUsage(MakeResourceUsageRecord(3000, 13));
        usage->SetDaysPerWeekzoneUsage(MakeResourceUsageRecord(7, 7));
    });
    EXPECT_EQ(usage->GetCardsUsage(), MakeResourceUsageRecord(3000, 13));
    EXPECT_EQ(usage->GetDaysPerWeekzoneUsage(), MakeResourceUsageRecord(7, 7));
    EXPECT_EQ(announcements.Of(usage), (TKinds{nmChanged, nmChanged}));
}

TEST_F(PortTest, AFoundDeviceMatchesOnlyOneExistingDeviceOfItsType) {
    TDevicePort *first = nullptr, *second = nullptr;
    TCheckedDeviceSet* found = nullptr;
    TCheckedDevice *a = nullptr, *b = nullptr;
    TDevice *dravo = nullptr, *kelm = nullptr;
    InTransaction([&] {
        // Both records below use address 5, so the port alone tells them apart in the lookup by
        // address.
        first = TDevicePort::Create(HostDevice, "RS 485", 1);
        second = TDevicePort::Create(HostDevice, "RS 485 2", 1);
        found = TCheckedDeviceSet::Create(Storage.get());
        a = TCheckedDevice::Create(Storage.get(), 20, 0x0105, "Dravo62", first, 5, "Tessornet_01", nullptr,
                                   true);
        b = TCheckedDevice::Create(Storage.get(), 20, 0x0105, "Dravo62", second, 5, "Tessornet_02", nullptr,
                                   false);
        a->SetSerial("0A0B0C0D0E0F");
        found->Add(a);
        found->Add(b);
    });
    dravo = Add("Tessornet_01 Dravo", nullptr, 0);
    kelm = Add("Tessornet_01 Kelm", nullptr, 0);
    InTransaction([&] {
        // ChangeDeviceType needs a driver for the new code, and this supplies a test driver for
        // any code. It is removed in the same transaction, before any matching starts.
        SetRequestDriverProc([](int32_t code) -> std::shared_ptr<IDeviceDriver> {
            return std::make_shared<TTestControllerDriver>(code, "Tessornet_01 type");
        });
        // Code 20 equals the type of both found records, so this device can be matched. The other
        // one gets 23 and cannot.
        dravo->ChangeDeviceType(20);
        kelm->ChangeDeviceType(23);
        SetRequestDriverProc(nullptr);
    });

    EXPECT_EQ(found->FindDeviceBySlavePhysicalId(first, 5), a);
    EXPECT_EQ(found->FindDeviceBySlavePhysicalId(second, 5), b);
    EXPECT_EQ(found->FindDeviceBySlavePhysicalId(second, 6), nullptr);
    EXPECT_EQ(found->FindDeviceBySerial("0A0B0C0D0E0F"), a);
    // Serials are compared with regard to case, so the lower-case form of the same digits finds
    // nothing.
    EXPECT_EQ(found->FindDeviceBySerial("0a0b0c0d0e0f"), nullptr);

    EXPECT_EQ(MessageOf([&] { InTransaction([&] { a->SetCorrespondDevice(kelm); }); }),
              "Cannot set specified device");
    EXPECT_EQ(a->GetCorrespondDevice(), nullptr);
    InTransaction([&] { found->SetCorrespondDevice(a, dravo); });
    EXPECT_EQ(a->GetCorrespondDevice(), dravo);
    // The device fits by type but is already matched to the first record, and one device may serve
    // one record at a time.
    EXPECT_EQ(MessageOf([&] { InTransaction([&] { found->SetCorrespondDevice(b, dravo); }); }),
              "Cannot set specified device");
    EXPECT_EQ(b->GetCorrespondDevice(), nullptr);
    // The order matters: the first record has to let go of the device before the second can take
    // it. Both steps may share a transaction.
    InTransaction([&] {
        found->SetCorrespondDevice(a, nullptr);
        found->SetCorrespondDevice(b, dravo);
    });
    EXPECT_EQ(b->GetCorrespondDevice(), dravo);
    // Matching a record again to its own device is no conflict.
    InTransaction([&] { found->SetCorrespondDevice(b, dravo); });
    EXPECT_EQ(b->GetCorrespondDevice(), dravo);
}

} // namespace
