/*
 * Checks that a firmware update is carried out only for an operator with the hardware permission,
 * and that it leaves one entry in the modification history. The fixture connects as "tester" and
 * builds a model with one device on a test driver that collects the commands it receives. The test
 * posts the command in one transaction, finds the resulting remote call, and executes that same
 * call in later transactions while the tester's permissions change. After each attempt it compares
 * the driver's commands, and mostly the history as well, with what the permissions allow.
 */
#include "support/ModelFixture.h"
#include "support/TestClient.h"

#include "../hardware/TestDeviceDriver.h"
#include "core/audit/FirmwareUpdateAudit.h"
#include "core/audit/Modification.h"
#include "core/audit/ModificationCollection.h"
#include "core/audit/ModificationType.h"
#include "core/database/storage/OBDatabase.h"
#include "core/hardware/DeviceSpecialCommandCall.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Root.h"
#include "core/settings/User.h"

using namespace kord;
using namespace kord::test;

namespace {

class FirmwareUpdateAuditTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The model root is global, so it is emptied before this test's client connects and fills
        // it again.
        Root().Reset();
        Client = std::make_unique<TClient>(ConnectionString(), "tester", "secret");
        // The part that keeps the history.
        Client->InTransaction([&] { Client->Database().CreateAdditionalPart(); });
        Client->InTransaction([&] {
            Root().Initialize(*Client->Storage);
            Tester = TModelObject::Create<TUser>(Users, "tester");
            // Another administrator, so that the tester may lose the right again.
            TModelObject::Create<TUser>(Users, "Tessornet_01 administrator")
                ->SetPermissions(MakeUserPermissions({upDBA}));
            Device = TDevice::Create(nullptr, "Tessornet_01", Driver, nullptr, 1, 1, 0x0105);
            Device->SetStorage(Client->Storage);
            // Device is a raw pointer that later transactions use, so an entry for it stays in
            // Keep until TearDown.
            Keep.emplace_back(Device);
        });
    }
    void TearDown() override {
        // The test switches this global on, so it is switched off here even when an assertion has
        // ended the test early. The kept objects are then released before the client, and the root
        // is reset last.
        EnableDeviceManagement = false;
        Keep.clear();
        Client.reset();
        Root().Reset();
        StorageTest::TearDown();
    }

    // "type/target/operator/digest" of every entry of the history.
    std::vector<std::string> History() {
        std::vector<std::string> entries;
        auto records =
            ModificationCollection.Select(*Client->Storage, nullptr, nullptr, nullptr, TimeUniversum);
        while (records->MoveNext()) {
            TModification* record = records->GetCurrent();
            // A target that is not a model object becomes null in the cast, so its name is asked
            // for with "nil" as the second argument, as for a missing user.
            entries.push_back(record->GetModificationText() + "/" +
                              GetModelObjectName(dynamic_cast<TModelObject*>(record->GetTarget()), "nil") +
                              "/" + GetModelObjectName(record->GetUser(), "nil"));
        }
        return entries;
    }

    std::unique_ptr<TClient> Client;
    std::shared_ptr<TTestDeviceDriver> Driver = std::make_shared<TTestDeviceDriver>();
    TUser* Tester = nullptr;
    TDevice* Device = nullptr;
    std::vector<TKeepAlive> Keep;
};

TEST_F(FirmwareUpdateAuditTest, OnlyAnOperatorWithTheHardwarePermissionUpdatesFirmwareAndTheImageIsRecorded) {
    const std::vector<uint8_t> image = {'a', 'b', 'c'};
    // Posted from a desktop by the operator logged on there.
    Client->InTransaction([&] { Device->SpecialCommand(SpecialCommandUpdateFirmware, image); });
    TDeviceSpecialCommandCall* call = nullptr;
    Client->InTransaction([&] {
        auto calls = RemoteCallCollection().GetEnumerator(*Client->Storage, _DeviceSpecialCommandCall, 0);
        // A fatal assertion inside the lambda leaves only the lambda, so the test body checks the
        // pointer again before using it.
        ASSERT_TRUE(calls->MoveNext());
        call = dynamic_cast<TDeviceSpecialCommandCall*>(calls->GetRemoteCall());
        Keep.emplace_back(call);
    });
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetSenderUserName(), "tester");

    // The service carries it out in a transaction of its own.
    EnableDeviceManagement = true;
    // Each attempt runs the same call in a new transaction. Being a lambda, it can be given to
    // MessageOf when a refusal is expected, or called directly, where an exception would fail the
    // test.
    auto execute = [&] { Client->InTransaction([&] { call->Execute(); }); };
    EXPECT_EQ(MessageOf(execute), "The firmware of Tessornet_01 may be updated only by an operator with the "
                                  "hardware permission; \"tester\" has none");
    // A refused call must neither reach the driver nor leave an entry behind.
    EXPECT_TRUE(Driver->Commands.empty());
    EXPECT_TRUE(History().empty());

    // Other permissions, the administrator's among them, are not enough.
    Client->InTransaction([&] { Tester->SetPermissions(MakeUserPermissions({upDBA, upControl})); });
    // This checks only that the attempt is refused, not the wording.
    EXPECT_NE(MessageOf(execute), "(nothing raised)");
    EXPECT_TRUE(Driver->Commands.empty());

    Client->InTransaction([&] { Tester->SetPermissions(MakeUserPermissions({upHardware})); });
    execute();
    // The earlier refusals do not use the call up: once the permission is granted it succeeds, and
    // the driver has received exactly one command.
    EXPECT_EQ(Driver->Commands, (std::vector<TTestDeviceDriver::TCommand>{{Device, 5, image}}));
    EXPECT_EQ(call->GetState(), rcsCompleted);
    EXPECT_EQ(History(),
              (std::vector<std::string>{
                  "Firmware updated "
                  "(ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad)/Tessornet_01/"
                  "tester"}));
    TModificationType* type = GetFirmwareUpdatedModificationType();
    EXPECT_TRUE(type->GetAlwaysEnabled());
    EXPECT_EQ(type->GetCode(), FirmwareUpdatedModificationCode);

    // Other commands need no permission and leave no entry.
    Client->InTransaction([&] { Tester->SetPermissions(0); });
    Client->InTransaction([&] { Device->SpecialCommand(1, {}); });
    Client->InTransaction([&] {
        auto calls = RemoteCallCollection().GetEnumerator(*Client->Storage, _DeviceSpecialCommandCall, 0);
        // The firmware call is passed over in case it is still listed, since the tester may no
        // longer execute it. Only the new command runs, which brings the driver to two commands
        // while the history stays at one entry.
        while (calls->MoveNext())
            if (calls->GetRemoteCall() != call) calls->GetRemoteCall()->Execute();
    });
    EXPECT_EQ(Driver->Commands.size(), 2u);
    EXPECT_EQ(History().size(), 1u);
}

} // namespace
