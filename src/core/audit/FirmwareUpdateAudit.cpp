/*
 * Turns a firmware update into a history entry about the device, with the image digest as its
 * string value. A static object hands RecordFirmwareUpdate to the hardware code as a callback, so
 * that code needs no call into the audit. The modification type is looked up at each record and
 * made when no type has its code yet.
 */
#include "core/audit/FirmwareUpdateAudit.h"

#include "core/audit/Modification.h"
#include "core/audit/ModificationType.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceSpecialCommandCall.h"
#include "core/model/Comment.h"
#include "core/settings/User.h"

namespace kord {

namespace {

constexpr const char* SFirmwareUpdated = "Firmware updated";
constexpr const char* SNoModificationTypes = "The modification types are not loaded";

// Every process that loads the core records the firmware updates it carries out.
struct TFirmwareUpdateAuditInstaller {
    // Runs during static initialisation and only stores the callback; ModificationTypes is first
    // needed when an update is recorded.
    TFirmwareUpdateAuditInstaller() {
        SetFirmwareUpdateAuditProc([](TDevice& device, const std::string& login, const std::string& digest) {
            RecordFirmwareUpdate(device, login, digest);
        });
    }
} FirmwareUpdateAuditInstaller;

} // namespace

TModificationType* GetFirmwareUpdatedModificationType() {
    if (!ModificationTypes) throw EInvalidOperation(SNoModificationTypes);
    for (int32_t i = 0; i < ModificationTypes->GetCount(); ++i)
        if (TModificationType* type = ModificationTypes->GetModificationType(i);
            type && type->GetCode() == FirmwareUpdatedModificationCode)
            return type;
    // No filter: no commit ever matches it; only RecordFirmwareUpdate makes its entries.
    TModificationType* type =
        TModificationType::Create(ModificationTypes, SFirmwareUpdated,
                                  std::string(SFirmwareUpdated) + " (%s)", _Device, -1, nullptr, nullptr);
    type->SetCode(FirmwareUpdatedModificationCode);
    type->SetAlwaysEnabled(true);
    return type;
}

TModification* RecordFirmwareUpdate(TDevice& device, const std::string& operatorLogin,
                                    const std::string& imageDigest) {
    TModification* record =
        TModification::Create(GetFirmwareUpdatedModificationType(), &device, NowDateTime());
    record->SetStringValue(imageDigest);
    // Replaces the user Create took from the storage's current user, because the login passed in
    // names who asked for the update. When no TUser is found for it, the entry has no user rather
    // than the logged-on one.
    record->SetUser(Users ? dynamic_cast<TUser*>(Users->GetItemByName(operatorLogin)) : nullptr);
    return record;
}

} // namespace kord
