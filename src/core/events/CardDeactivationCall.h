#pragma once
// The posted request to remove cards from the controllers that hold them, carried out by the
// controller service's deactivation server.
#include "core/events/CardActivationCall.h"

namespace kord {

extern int32_t _CardDeactivationCall;
extern int32_t _CardDeactivationCall_CardList;
extern int32_t _CardDeactivationCall_CompleteCount;
extern int32_t _CardDeactivationCall_Count;
extern int32_t _CardDeactivationCall_FailedControllers;

class TCardDeactivationCall : public TOMRemoteCall, public ICardCall {
public:
    static void InitMetadata();

    TOBShortSet* GetCardList() const { return FCardList; }
    int32_t GetCompleteCount() const override { return FCompleteCount; }
    void SetCompleteCount(int32_t value);
    int32_t GetCount() const override { return FCount; }
    void SetCount(int32_t value);
    TOBShortSet* GetFailedControllers() const override { return FFailedControllers; }
    // Also forgets the failed controllers of the previous request.
    void Prepare(TOBSet& cards) override;

    // Hands the cards to the deactivation server of this process.
    void Execute() override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    void Progress(int32_t total, int32_t completed);
    void Complete(bool success);

    TOBShortSet* FCardList = nullptr;
    int32_t FCompleteCount = 0;
    int32_t FCount = 0;
    TOBShortSet* FFailedControllers = nullptr;
};

} // namespace kord
