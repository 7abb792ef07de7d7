#pragma once
// The posted request to load cards into the controllers that should hold them, carried out by the
// controller service's activation server; its progress and outcome come back into the call.
#include "core/hardware/OMRemoteCall.h"

namespace kord {

class TCardSet;
class TOBSet;
class TOBShortSet;

extern int32_t _CardActivationCall;
extern int32_t _CardActivationCall_CompleteCount;
extern int32_t _CardActivationCall_Count;
extern int32_t _CardActivationCall_FailedControllers;
extern int32_t _CardActivationCall_Cards;

// What the desktop proxies see of an activation or a deactivation call.
class ICardCall {
public:
    virtual ~ICardCall() = default;
    virtual int32_t GetCount() const = 0;
    virtual int32_t GetCompleteCount() const = 0;
    virtual TOBShortSet* GetFailedControllers() const = 0;
    // Back to pending with these cards and no progress.
    virtual void Prepare(TOBSet& cards) = 0;
};

// The service's completion of a card call whose failed controllers are filled in: a call that failed
// on any controller (or that the server reports as failed) ends failed with the list in its message,
// so that nobody takes it for a success.
void CompleteCardCall(TOMRemoteCall& call, TOBShortSet& failedControllers, bool success);

class TCardActivationCall : public TOMRemoteCall, public ICardCall {
public:
    static void InitMetadata();

    int32_t GetCompleteCount() const override { return FCompleteCount; }
    void SetCompleteCount(int32_t value);
    int32_t GetCount() const override { return FCount; }
    void SetCount(int32_t value);
    TOBShortSet* GetFailedControllers() const override { return FFailedControllers; }
    TCardSet* GetCards() const { return FCards; }
    void Prepare(TOBSet& cards) override;

    // Hands the cards to the activation server of this process.
    void Execute() override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    void Progress(int32_t total, int32_t completed);
    void Complete(bool success);

    int32_t FCompleteCount = 0;
    int32_t FCount = 0;
    TOBShortSet* FFailedControllers = nullptr;
    TCardSet* FCards = nullptr;
};

} // namespace kord
