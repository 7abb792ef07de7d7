#pragma once
// A set of devices synchronised together, parents before their children: the desktop program's
// automatic synchronisation fills one and runs it. The set is kept in a real topological order of the
// device tree (by depth below the top, then by id), so a device always comes after every ancestor in
// the set, whatever order the devices were added in.
#include "core/database/objects/OBShortSet.h"

namespace kord {

class TDevice;

extern int32_t _DeviceSynchronizer;

class TDeviceSynchronizer : public TOBShortSet {
public:
    static void InitMetadata();
    // Empty, without storage, sorted, not owning its devices.
    static TDeviceSynchronizer* Create();

    TDevice* GetDevice(int32_t index) const;
    // TDevice::Synchronize with these values on every device, in the set's order (where the hardware
    // is not managed each becomes a synchronisation call).
    void Synchronize(bool automatic, int32_t retryCountByCrcCheck, bool generateEventIfFailed,
                     bool loadAccess);

protected:
    // Shallower devices first; devices of one depth by id. 0 only for the same device.
    int CompareObjects(TOBPersistent* a, TOBPersistent* b) override;
};

} // namespace kord
