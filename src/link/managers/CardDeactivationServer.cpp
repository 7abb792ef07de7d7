/*
 * Starts the removal of cards from the controllers that hold them, one run per request. Deactivate
 * copies a card's controllers, records those it cannot ask and hands the rest, with any
 * antipassback master, to their drivers. Results arrive through the run's routine, possibly after
 * the call has returned. The current server is held weakly, so its creator must keep it alive.
 */
#include "link/managers/CardDeactivationServer.h"

#include "core/database/objects/OBSet.h"
#include "core/hardware/Controller.h"
#include "core/personnel/Card.h"
#include "link/framework/ControllerDriver.h"
#include "rtl/DeviceTypes.h"

#include <algorithm>

namespace kord {

namespace {

std::mutex CurrentServerMutex;
std::weak_ptr<TCardDeactivationServer> CurrentServer;

} // namespace

std::shared_ptr<TCardDeactivationServer> TCardDeactivationServer::Create() {
    std::shared_ptr<TCardDeactivationServer> server(new TCardDeactivationServer());
    std::lock_guard lock(CurrentServerMutex);
    CurrentServer = server;
    return server;
}

TCardDeactivationServer::~TCardDeactivationServer() {
    std::lock_guard lock(CurrentServerMutex);
    // This server's own weak pointer has expired by now; a newer server still in use has not, and
    // stays current.
    if (CurrentServer.expired()) CurrentServer.reset();
}

std::shared_ptr<TCardDeactivationServer> TCardDeactivationServer::GetCurrent() {
    std::lock_guard lock(CurrentServerMutex);
    return CurrentServer.lock();
}

bool TCardDeactivationServer::Deactivate(TOBSet* cards, TCardProgressEvent onProgress,
                                         TCardCompleteEvent onComplete) {
    std::shared_ptr<TCardServerRun> run = NewRun(false, std::move(onProgress), std::move(onComplete));
    for (int32_t i = 0; cards && i < cards->GetCount(); ++i) {
        auto* card = dynamic_cast<TCard*>(cards->GetItems(i));
        if (!card || !card->GetCardHolder()) continue;
        run->Hold(card);
        // the card's controllers, taken before the reports start changing the set
        std::vector<TController*> controllers;
        if (TDeviceSet* loaded = card->GetLoadedControllers())
            for (int32_t c = 0; c < loaded->GetCount(); ++c)
                if (auto* controller = dynamic_cast<TController*>(loaded->GetDevice(c)))
                    controllers.push_back(controller);
        std::vector<TDevice*> handledMasters;
        for (TController* controller : controllers) {
            TController* master = TakeMaster(controller, handledMasters);
            bool refused = false;
            const bool arveltSlave =
                IsDeviceTypeArveltSlave(static_cast<uint32_t>(controller->GetTypeCode()));
            // An Arvelt slave is recorded as needing an upload even when it is also disabled.
            if (!CanServe(controller) || arveltSlave) {
                run->AddFailure(controller, arveltSlave ? ccftUploadRequired : ccftDisabled);
                refused = true;
            }
            if (master && !CanServe(master)) {
                run->AddFailure(master, ccftDisabled);
                refused = true;
            }
            // One refusal leaves both unasked for this card: an enabled controller whose master is
            // disabled starts no operation.
            if (refused) continue;
            for (TController* target : {controller, master}) {
                if (!target) continue;
                run->Hold(target);
                // A driver may report before AddExpected runs; the run stays open until EndStart,
                // so it cannot complete on a count still too low.
                if (GetControllerDriver(target)->DeactivateCard(target, card, run->Routine()))
                    run->AddExpected(1);
            }
        }
    }
    run->EndStart();
    return true;
}

} // namespace kord
