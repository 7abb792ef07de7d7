#pragma once
// The modification-history entry of a firmware update: the updated device, the operator who asked for
// it and the SHA-256 digest of the image. Its type is always on; the entry is saved with the commit of
// the transaction that carries the update out.
#include <cstdint>
#include <string>

namespace kord {

class TDevice;
class TModification;
class TModificationType;

// The code of the modification type "Firmware updated".
constexpr int32_t FirmwareUpdatedModificationCode = 13;

// Finds or makes the type in ModificationTypes.
TModificationType* GetFirmwareUpdatedModificationType();
// A new entry (device, operator's login as a member of Users, digest); raises when ModificationTypes is
// not loaded.
TModification* RecordFirmwareUpdate(TDevice& device, const std::string& operatorLogin,
                                    const std::string& imageDigest);

} // namespace kord
