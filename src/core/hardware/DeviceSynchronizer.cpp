/*
 * Orders a set of devices by their depth in the device tree and synchronises them one after
 * another. Create fixes the item class and turns sorting on, CompareObjects supplies the order,
 * and Synchronize walks the result by index.
 */
#include "core/hardware/DeviceSynchronizer.h"

#include "core/hardware/Device.h"

#include <functional>

namespace kord {

int32_t _DeviceSynchronizer = -1;

static TAutoInitMetadata<TDeviceSynchronizer> DeviceSynchronizerMetadata;

namespace {

// The number of parent devices above the device.
int32_t Depth(const TDevice* device) {
    int32_t depth = 0;
    // A device without a parent has depth 0, its grandchild 2; null also gives 0.
    for (const TDevice* parent = device ? device->GetParentDevice() : nullptr; parent;
         parent = parent->GetParentDevice())
        ++depth;
    return depth;
}

} // namespace

void TDeviceSynchronizer::InitMetadata() {
    RegisterClass<TDeviceSynchronizer, TOBShortSet>(_DeviceSynchronizer, "TDeviceSynchronizer");
}

TDeviceSynchronizer* TDeviceSynchronizer::Create() {
    return New<TDeviceSynchronizer>(nullptr, [](TDeviceSynchronizer& set) {
        set.SetItemClass(_Device);
        set.SetSorted(true);
    });
}

TDevice* TDeviceSynchronizer::GetDevice(int32_t index) const {
    return GetItemsAs<TDevice>(index);
}

int TDeviceSynchronizer::CompareObjects(TOBPersistent* a, TOBPersistent* b) {
    // Identity has to be settled first: the address comparison at the end gives -1 or 1, never 0.
    if (a == b) return 0;
    const int32_t depthA = Depth(dynamic_cast<TDevice*>(a));
    const int32_t depthB = Depth(dynamic_cast<TDevice*>(b));
    if (depthA != depthB) return depthA < depthB ? -1 : 1;
    if (const int byId = CompareObjectIds(a->GetObjectId(), b->GetObjectId())) return byId;
    // Unsaved devices without storage share an empty id: their addresses tell them apart.
    return std::less<TOBPersistent*>()(a, b) ? -1 : 1;
}

void TDeviceSynchronizer::Synchronize(bool automatic, int32_t retryCountByCrcCheck,
                                      bool generateEventIfFailed, bool loadAccess) {
    // The count is read on every pass, and an empty item is skipped.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TDevice* device = GetDevice(i))
            device->Synchronize(automatic, retryCountByCrcCheck, generateEventIfFailed, loadAccess);
}

} // namespace kord
