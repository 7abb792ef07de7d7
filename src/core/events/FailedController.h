#pragma once
// A controller on which a card activation or deactivation failed, with the kind of the failure.
#include "core/database/objects/OBPersistent.h"

#include <array>

namespace kord {

class TDevice;
class TOBSet;

enum TCallFailType : int32_t {
    ccftNone,
    ccftTimeout,
    ccftTableFull,
    ccftFail,
    ccftDisabled,
    ccftUploadRequired
};
// Of several failures on one controller the record keeps the most important one.
extern const std::array<int32_t, 6> CallFailTypeImportance;

extern int32_t _FailedController;
extern int32_t _FailedController_FailType;
extern int32_t _FailedController_Controller;

class TFailedController : public TOBPersistent {
public:
    static void InitMetadata();
    static TFailedController* Create(TOBStorage* storage, TDevice* controller, TCallFailType failType);

    TCallFailType GetFailType() const { return FFailType; }
    void SetFailType(TCallFailType value);
    TDevice* GetController() const { return FController; }
    void SetController(TDevice* controller);

    // Deletes the device's records from the set, last first.
    static void DeleteFailedControllerFromSet(TDevice* device, TOBSet& set);

private:
    TCallFailType FFailType = ccftNone;
    TDevice* FController = nullptr;
};

// A deleted controller leaves the failed-controller lists of every stored card activation and
// deactivation call; run inside the transaction that deletes it. Lives here, above the hardware,
// because the calls hold cards.
void DeleteFailedControllers(TDevice& device);

} // namespace kord
