/*
 * Stores which controller failed during a card call and how, and purges a deleted controller from
 * those records. At program start a handler is hooked into the remote-call collection; when it
 * fires, both card call classes in the device's storage are walked and each call's set is emptied
 * of the device.
 */
#include "core/events/FailedController.h"

#include "core/events/CardActivationCall.h"
#include "core/events/CardDeactivationCall.h"
#include "core/hardware/Device.h"
#include "core/hardware/RemoteCallCollection.h"

namespace kord {

// Indexed by the numeric value of TCallFailType, so the order must follow the enum: ccftTimeout
// (1) ranks 3, ccftTableFull (2) ranks 1, ccftDisabled (4) ranks highest with 5. A new or moved
// enumerator needs its rank moved here too.
const std::array<int32_t, 6> CallFailTypeImportance = {0, 3, 1, 4, 5, 2};

int32_t _FailedController = -1;
int32_t _FailedController_FailType = -1;
int32_t _FailedController_Controller = -1;

static TAutoInitMetadata<TFailedController> FailedControllerMetadata;

namespace {

// A controller deleted anywhere in the model leaves the stored card calls with it.
const bool FailedControllersFollowDeletions = [] {
    // The constant exists only so that this call runs during static initialization.
    RemoteCallCollection().SetControllerDeletedHandler(&DeleteFailedControllers);
    return true;
}();

} // namespace

void TFailedController::InitMetadata() {
    RegisterClass<TFailedController, TOBPersistent>(_FailedController, "TFailedController")
        .Integer(_FailedController_FailType, &TFailedController::FFailType, "FFailType")
        .Object<TDevice>(_FailedController_Controller, &TFailedController::FController, "FController");
}

TFailedController* TFailedController::Create(TOBStorage* storage, TDevice* controller,
                                             TCallFailType failType) {
    return New<TFailedController>(storage, [&](TFailedController& record) {
        record.SetController(controller);
        record.SetFailType(failType);
    });
}

void TFailedController::SetFailType(TCallFailType value) {
    SetField(_FailedController_FailType, FFailType, value);
}

void TFailedController::SetController(TDevice* controller) {
    SetField(_FailedController_Controller, FController, controller);
}

void TFailedController::DeleteFailedControllerFromSet(TDevice* device, TOBSet& set) {
    // Going backwards, a deletion shifts only records already visited: after deleting index 2,
    // indexes 1 and 0 still name the same records.
    for (int32_t i = set.GetCount() - 1; i >= 0; --i) {
        auto* record = set.GetItemsAs<TFailedController>(i);
        if (record && record->GetController() == device) set.Delete(i);
    }
}

void DeleteFailedControllers(TDevice& device) {
    TOBStorage* storage = device.GetStorage();
    // Without a storage there are no stored calls to search.
    if (!storage) return;
    for (int32_t classId : {_CardActivationCall, _CardDeactivationCall}) {
        auto calls = RemoteCallCollection().GetEnumerator(*storage, classId, 0);
        while (calls->MoveNext()) {
            TOMRemoteCall* call = calls->GetRemoteCall();
            if (auto* activation = dynamic_cast<TCardActivationCall*>(call))
                TFailedController::DeleteFailedControllerFromSet(&device,
                                                                 *activation->GetFailedControllers());
            else if (auto* deactivation = dynamic_cast<TCardDeactivationCall*>(call))
                TFailedController::DeleteFailedControllerFromSet(&device,
                                                                 *deactivation->GetFailedControllers());
        }
    }
}

} // namespace kord
