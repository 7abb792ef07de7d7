/*
 * Carries a command code and a block of bytes to a device, with an extra gate for firmware images.
 * SetData and SetDataId maintain the call's blob; Execute reads it back and hands the bytes to the
 * device, after CheckFirmwareUpdate has passed if the code asks for an update. That check depends
 * on an audit procedure installed through a hook shared between threads under a mutex.
 */
#include "core/hardware/DeviceSpecialCommandCall.h"

#include "core/hardware/Blob.h"
#include "core/hardware/Device.h"
#include "core/settings/User.h"
#include "rtl/Hash.h"
#include "rtl/StringUtils.h"

#include <mutex>

namespace kord {

int32_t _DeviceSpecialCommandCall = -1;
int32_t _DeviceSpecialCommandCall_CommandCode = -1;
int32_t _DeviceSpecialCommandCall_DataId = -1;

// The first placeholder takes the device name and the second the login, in the order
// CheckFirmwareUpdate passes them.
const char* const SFirmwareUpdateNotPermitted =
    "The firmware of %s may be updated only by an operator with the hardware permission; \"%s\" has none";
const char* const SFirmwareUpdateNotAudited =
    "The firmware of %s cannot be updated: the update cannot be recorded in the modification history";

static TAutoInitMetadata<TDeviceSpecialCommandCall> DeviceSpecialCommandCallMetadata;

namespace {

// Installed at load time and read by the remote-call thread.
std::mutex& AuditHookLock() {
    // A function-local static is built on first use, so a hook installed during another file's
    // static initialization finds it ready. The procedure below is kept the same way.
    static std::mutex lock;
    return lock;
}
// Returns a reference to the shared procedure, so callers must hold AuditHookLock while they use
// it.
TFirmwareUpdateAuditProcedure& AuditHook() {
    static TFirmwareUpdateAuditProcedure procedure;
    return procedure;
}

} // namespace

TFirmwareUpdateAuditProcedure GetFirmwareUpdateAuditProc() {
    std::lock_guard lock(AuditHookLock());
    // The copy is made under the lock, so the caller can run the procedure after the lock is
    // released, even if another one is installed meanwhile.
    return AuditHook();
}

void SetFirmwareUpdateAuditProc(TFirmwareUpdateAuditProcedure procedure) {
    std::lock_guard lock(AuditHookLock());
    AuditHook() = std::move(procedure);
}

void TDeviceSpecialCommandCall::InitMetadata() {
    RegisterModelClass<TDeviceSpecialCommandCall, TDeviceRemoteCall>(_DeviceSpecialCommandCall,
                                                                     "TDeviceSpecialCommandCall")
        .Integer(_DeviceSpecialCommandCall_CommandCode, &TDeviceSpecialCommandCall::FCommandCode,
                 "FCommandCode")
        .ObjectId<TBlob>(_DeviceSpecialCommandCall_DataId, &TDeviceSpecialCommandCall::FDataId, "FDataId");
}

void TDeviceSpecialCommandCall::SetCommandCode(int32_t value) {
    if (SetField(_DeviceSpecialCommandCall_CommandCode, FCommandCode, value)) DoChange(nmChanged);
}

void TDeviceSpecialCommandCall::SetDataId(TObjectId id) {
    const TObjectId old = FDataId;
    TBlob::SetFieldBlobId(this, _DeviceSpecialCommandCall_DataId, id);
    // Comparing with the old id tells whether anything changed; setting the same id again
    // announces nothing.
    if (!(old == FDataId)) DoChange(nmChanged);
}

std::vector<uint8_t> TDeviceSpecialCommandCall::GetData() const {
    return TBlob::GetFieldBlobData(*this, FDataId);
}

void TDeviceSpecialCommandCall::SetData(std::vector<uint8_t> bytes) {
    TBlob::SetFieldBlobData(*this, _DeviceSpecialCommandCall_DataId, std::move(bytes));
    // Announced without a comparison, since the bytes may differ while the blob's id stays the
    // same.
    DoChange(nmChanged);
}

void TDeviceSpecialCommandCall::CheckFirmwareUpdate(TDevice& device,
                                                    const std::vector<uint8_t>& image) const {
    const std::string& login = GetSenderUserName();
    // No user collection, an empty login and a name that matches no TUser all give null, which is
    // refused just like a user without the permission.
    auto* user = Users && !login.empty() ? dynamic_cast<TUser*>(Users->GetItemByName(login)) : nullptr;
    if (!user || !user->HasPermission(upHardware))
        throw EOMRemoteCallFailure(StrFormat(SFirmwareUpdateNotPermitted, {device.GetName(), login}));
    auto audit = GetFirmwareUpdateAuditProc();
    if (!audit) throw EOMRemoteCallFailure(StrFormat(SFirmwareUpdateNotAudited, {device.GetName()}));
    // Comes last, so refused updates are not recorded here. An exception from the procedure leaves
    // Execute before the device gets the image.
    audit(device, login, TSHA256::HexDigest(image.data(), image.size()));
}

void TDeviceSpecialCommandCall::Execute() {
    TDevice* device = GetDevice();
    if (!device || !GetAcceptManagement()) return;
    TOMRemoteCall::Execute();
    // Read once into a local, so the bytes that are digested are the same ones the device
    // receives.
    const std::vector<uint8_t> data = GetData();
    if (FCommandCode == SpecialCommandUpdateFirmware) CheckFirmwareUpdate(*device, data);
    device->SpecialCommand(FCommandCode, data);
    // Not reached if the check or the device's command throws.
    SetState(rcsCompleted);
}

void TDeviceSpecialCommandCall::DoDestroy() {
    // Releases the blob before the base class tears the call down, and goes past SetDataId so that
    // no change is announced from here.
    TBlob::SetFieldBlobId(this, _DeviceSpecialCommandCall_DataId, EmptyObjectId);
    TDeviceRemoteCall::DoDestroy();
}

} // namespace kord
