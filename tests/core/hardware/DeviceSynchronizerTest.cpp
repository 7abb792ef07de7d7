/*
 * Checks that a device set puts ancestors before their descendants whatever the order of addition,
 * and that synchronisation follows that order. The fixture builds device trees through ports and
 * fills the sets. With EnableDeviceManagement on, a synchronisation goes straight to the driver;
 * with it off, it is posted as remote calls, and both ways must give the same sequence.
 */
#include "support/ModelFixture.h"

#include "TestDeviceDriver.h"
#include "core/hardware/DeviceSynchronizer.h"
#include "core/hardware/DeviceSyncronizeCall.h"
#include "core/hardware/Port.h"
#include "core/hardware/RemoteCallCollection.h"

#include <algorithm>
#include <map>
#include <random>

using namespace kord;
using namespace kord::test;

namespace {

class DeviceSynchronizerTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        InTransaction([&] { Devices = NewCollection<TDeviceSet>(false, _Device); });
    }
    void TearDown() override {
        // The flag is global, and a value left on would send the next test's requests to the
        // driver instead of the storage.
        EnableDeviceManagement = false;
        // The fixture owns these raw pointers, and frees the sets before it lets go of the devices
        // and the model.
        for (TDeviceSynchronizer* set : Synchronizers)
            TOBPersistent::FreeDetached(set);
        Devices = nullptr;
        ModelTest::TearDown();
    }

    // A null parent gives a top-level device in Devices. A child gets no collection and hangs on a
    // new port of its parent, so siblings sit on separate ports.
    TDevice* Add(const std::string& name, TDevice* parent) {
        TDevice* device = nullptr;
        InTransaction([&] {
            TPort* port = parent ? TPort::Create(parent, "RS 485") : nullptr;
            device = TDevice::Create(parent ? nullptr : Devices, name, Driver, port, 1, 1, 0x0105);
        });
        return device;
    }

    // Adds the devices exactly in the order given, so any sorting seen afterwards is the set's own
    // work.
    TDeviceSynchronizer* Fill(const std::vector<TDevice*>& devices) {
        TDeviceSynchronizer* set = TDeviceSynchronizer::Create();
        Synchronizers.push_back(set);
        for (TDevice* device : devices)
            set->Add(device);
        return set;
    }

    // Every device of the set comes after each of its ancestors in the set.
    static ::testing::AssertionResult ParentsFirst(const TDeviceSynchronizer& set) {
        // Compares each pair of positions, not just neighbours: in the order child, unrelated,
        // parent no two neighbours are related, yet the child stands before its ancestor.
        for (int32_t i = 0; i < set.GetCount(); ++i)
            for (int32_t j = i + 1; j < set.GetCount(); ++j)
                if (set.GetDevice(j)->IsParentForDevice(set.GetDevice(i)))
                    return ::testing::AssertionFailure()
                           << set.GetDevice(i)->GetName() << " before its ancestor "
                           << set.GetDevice(j)->GetName();
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<TTestDeviceDriver> Driver = std::make_shared<TTestDeviceDriver>();
    std::vector<TDeviceSynchronizer*> Synchronizers;
};

TEST_F(DeviceSynchronizerTest, EveryOrderOfAdditionGivesParentsBeforeChildrenOnADeepTree) {
    // Host - five levels of hubs and controllers - a leaf, with side branches and an unrelated tree.
    TDevice* host = Add("Host", nullptr);
    std::vector<TDevice*> devices = {host};
    TDevice* parent = host;
    // Each round adds two devices under the same parent and goes down through the first. Six
    // rounds give 12 devices, which makes 15 with the two hosts and the other controller.
    for (int level = 1; level <= 6; ++level) {
        TDevice* next = Add("Level " + std::to_string(level), parent);
        devices.push_back(next);
        devices.push_back(Add("Side " + std::to_string(level), parent));
        parent = next;
    }
    TDevice* other = Add("Other host", nullptr);
    devices.push_back(other);
    devices.push_back(Add("Other controller", other));

    // The case the plain "below or not" comparison gets wrong: unrelated devices mixed in first.
    std::vector<TDevice*> reversed(devices.rbegin(), devices.rend());
    EXPECT_TRUE(ParentsFirst(*Fill(reversed)));
    // The fixed seed repeats the same shuffles on each run with the same library, so a failing
    // round can be reproduced.
    std::mt19937 random(20261214);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(devices.begin(), devices.end(), random);
        TDeviceSynchronizer* set = Fill(devices);
        // A set that lost a device could still pass the order check, so the count is compared
        // first.
        ASSERT_EQ(set->GetCount(), static_cast<int32_t>(devices.size()));
        EXPECT_TRUE(ParentsFirst(*set)) << "round " << round;
    }
}

TEST_F(DeviceSynchronizerTest, SynchronisationFollowsTheSetsOrderThroughTheDriverOrAsPostedCalls) {
    TDevice* host = Add("Host", nullptr);
    TDevice* controller = Add("Tessornet_01", host);
    TDevice* reader = Add("Reader", controller);
    // Added leaf first, the exact opposite of the order expected below.
    TDeviceSynchronizer* set = Fill({reader, controller, host});

    EnableDeviceManagement = true;
    InTransaction([&] { set->Synchronize(true, 3, true, false); });
    EXPECT_EQ(Driver->Synchronized, (std::vector<TDevice*>{host, controller, reader}));

    // The same request now leaves calls in the storage, and the enumerator has to return them with
    // the parents first as well.
    EnableDeviceManagement = false;
    InTransaction([&] { set->Synchronize(true, 3, true, false); });
    std::vector<TDevice*> posted;
    TAdoRemoteCallCollection collection(false, "Tessornet_01");
    auto calls = collection.GetEnumerator(*Storage, _DeviceSyncronizeCall, 0);
    while (calls->MoveNext())
        posted.push_back(dynamic_cast<TDeviceSyncronizeCall*>(calls->GetRemoteCall())->GetDevice());
    EXPECT_EQ(posted, (std::vector<TDevice*>{host, controller, reader}));
}

} // namespace
