/*
 * Hands each model's name, sizes and card limit to the shared base, and adds the PK40's passage
 * limits to the memory image that the base has generated.
 */
#include "link/arvelt/ArveltDriver.h"

#include "core/hardware/Controller.h"
#include "link/framework/DeviceDriverData.h"

namespace kord {

TArveltDriver::TArveltDriver() : TArveltBaseDriver("TArveltDriver", 0x8000, 0x8000, 8144) {}

TGalvorK80Driver::TGalvorK80Driver() : TArveltBaseDriver("TGalvorK80Driver", 0xFFF8, 0x10000, 16334) {}

TGalvorPK40Driver::TGalvorPK40Driver() : TArveltBaseDriver("TGalvorPK40Driver", 0x8000, 0x8000, 8144) {
    FInputsCount = 0;
    FOutputsCount = 0;
    FSplitByBarrierConfirmation = true;
}

void TGalvorPK40Driver::GenerateMemoryMapWithoutAccess(TDevice* device) {
    TArveltBaseDriver::GenerateMemoryMapWithoutAccess(device);
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    const uint16_t lower = controller->GetPassageCounterLowerLimit();
    const uint16_t upper = controller->GetPassageCounterUpperLimit();
    const std::array<uint8_t, 4> limits = {static_cast<uint8_t>(lower >> 8), static_cast<uint8_t>(lower),
                                           static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
    // Written after the base call, so the limits are the last thing put at this place. The offset
    // counts from the start of the bank with index 2. A lower limit of 300 (0x012C) becomes the
    // bytes 0x01, 0x2C.
    GetVexaMap(device).WriteMemory(2 * FBankStride + Arvelt::PassageLimits, limits);
}

} // namespace kord
