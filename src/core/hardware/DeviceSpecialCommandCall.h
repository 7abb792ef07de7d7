#pragma once
// A device-specific command with a block of data (restart, memory reading, firmware update, ...), posted
// where the hardware is not managed and carried out by the controller service. The data lives in a blob
// that the call refers to by id.
//
// A firmware update changes what runs inside a controller, so the service carries it out only for an
// operator who holds the hardware permission (the database login that posted the call, not the
// workstation's own word), and records the image's SHA-256 digest in the audit trail first.
#include "core/hardware/DeviceSyncronizeCall.h"

#include <functional>
#include <string>
#include <vector>

namespace kord {

extern int32_t _DeviceSpecialCommandCall;
extern int32_t _DeviceSpecialCommandCall_CommandCode;
extern int32_t _DeviceSpecialCommandCall_DataId;

// The controller drivers' command that writes a new firmware image (the data) into the device.
constexpr int32_t SpecialCommandUpdateFirmware = 5;

extern const char* const SFirmwareUpdateNotPermitted;
extern const char* const SFirmwareUpdateNotAudited;

// Records a firmware update in the audit trail: the device, the operator who asked for it and the
// image's digest. Installed by the audit trail; without it no firmware update is carried out.
using TFirmwareUpdateAuditProcedure =
    std::function<void(TDevice& device, const std::string& operatorLogin, const std::string& imageDigest)>;
TFirmwareUpdateAuditProcedure GetFirmwareUpdateAuditProc();
void SetFirmwareUpdateAuditProc(TFirmwareUpdateAuditProcedure procedure);

class TDeviceSpecialCommandCall : public TDeviceRemoteCall {
public:
    static void InitMetadata();

    int32_t GetCommandCode() const { return FCommandCode; }
    void SetCommandCode(int32_t value);
    TObjectId GetDataId() const { return FDataId; }
    // Re-points the call at another blob (the old one loses its reference, the new one gains one).
    void SetDataId(TObjectId id);
    // The bytes of the call's blob; empty without one.
    std::vector<uint8_t> GetData() const;
    // Into the call's blob (a new one when it has none); the call must be in a storage.
    void SetData(std::vector<uint8_t> bytes);

    // Where the device is managed: hands the command with its data to the device (which reaches the
    // driver) and completes; else the call stays pending. A firmware update first checks the posting
    // operator's permission and records the image in the audit trail.
    void Execute() override;

protected:
    // The call's reference to its blob goes with it.
    void DoDestroy() override;

private:
    void CheckFirmwareUpdate(TDevice& device, const std::vector<uint8_t>& image) const;

    int32_t FCommandCode = 0;
    TObjectId FDataId;
};

} // namespace kord
