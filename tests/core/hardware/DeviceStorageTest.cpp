/*
 * Stores a host, a port and a controller through one client, loads the controller by its object id
 * through a second one, and checks that the whole branch came along. The second client then
 * disables the host, and the first client's live objects have to follow.
 */
#include "support/TestClient.h"

#include "core/hardware/Device.h"
#include "core/hardware/Port.h"

using namespace kord;
using namespace kord::test;

namespace {

class DeviceStorageTest : public StorageTest {};

TEST_F(DeviceStorageTest, TheDeviceTreeIsStoredAndDisablingTravelsToOtherClients) {
    TClient a(ConnectionString());
    TDevice *host = nullptr, *controller = nullptr;
    a.InTransaction([&] {
        host = TDevice::Create(nullptr, "Host", nullptr, nullptr, 0, 0, -1);
        // The host has no owner, so it gets its storage directly before the port and the
        // controller are attached below it.
        host->SetStorage(a.Storage);
        TPort* port = TPort::Create(host, "RS 485");
        controller = TDevice::Create(nullptr, "Tessornet_01", nullptr, port, 3, 4, 0x0A0B);
        controller->SetSerial("0A0B0C0D0E0F");
    });
    TKeepAlive keepHost(host), keepController(controller);
    const TObjectId controllerId = controller->GetObjectId();

    TClient b(ConnectionString());
    TDevice* loaded = nullptr;
    b.InTransaction([&] { loaded = b.Storage->GetObjectAs<TDevice>(controllerId); });
    ASSERT_NE(loaded, nullptr);
    TKeepAlive keepLoaded(loaded);
    EXPECT_EQ(loaded->GetName(), "Tessornet_01");
    // The version 0x0A0B splits into bytes: 0x0A is 10, and 0x0B is 11, padded to three digits.
    EXPECT_EQ(loaded->GetVersionString(), "10.011");
    EXPECT_EQ(loaded->GetSlavePhysicalId(), 3);
    EXPECT_EQ(loaded->GetLogicalId(), 4);
    EXPECT_EQ(loaded->GetSerial(), "0A0B0C0D0E0F");
    // Neither period was set by the first client, so these are the defaults.
    EXPECT_EQ(loaded->GetInquiryPeriod(), 240000);
    EXPECT_EQ(loaded->GetTimeSynchronizationPeriod(), 60);
    ASSERT_NE(loaded->GetParentDevice(), nullptr);
    EXPECT_EQ(loaded->GetParentDevice()->GetName(), "Host");
    EXPECT_TRUE(loaded->GetEnabled());

    b.InTransaction([&] { loaded->GetParentDevice()->SetEnabled(false); });
    EXPECT_FALSE(loaded->GetEnabled());
    // The change reaches the other client with a delay, so the condition is waited for instead of
    // being tested once.
    EXPECT_TRUE(WaitInStorage(*a.Storage, [&] { return !controller->GetEnabled() && !host->GetEnabled(); }));
}

} // namespace
