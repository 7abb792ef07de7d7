#pragma once
// Removes a set of cards from every controller that holds them (the card's loaded controllers).
#include "link/managers/CardActivationServer.h"

namespace kord {

class TCardDeactivationServer : public TCardServer, public ICardDeactivator {
public:
    // The new server becomes the process's current deactivation server.
    static std::shared_ptr<TCardDeactivationServer> Create();
    ~TCardDeactivationServer() override;
    static std::shared_ptr<TCardDeactivationServer> GetCurrent();

    // Always true; each request is a run of its own.
    bool Deactivate(TOBSet* cards, TCardProgressEvent onProgress, TCardCompleteEvent onComplete) override;
    void GetFailedControllers(TOBSet* set) override { FillFailedControllers(set); }

private:
    TCardDeactivationServer() = default;
};

} // namespace kord
