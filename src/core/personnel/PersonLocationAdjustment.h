#pragma once
// Manual corrections of where cardholders were: the holders are taken to have been in the room during
// the interval, whatever the events say.
#include "core/model/Interval.h"
#include "core/model/ModelSet.h"

namespace kord {

class TCardHolder;
class TCardHolderSet;
class TRoom;

extern int32_t _PersonLocationAdjustment;
extern int32_t _PersonLocationAdjustment_CardHolders;
extern int32_t _PersonLocationAdjustment_SingleInterval_Start;
extern int32_t _PersonLocationAdjustment_SingleInterval_Finish;
extern int32_t _PersonLocationAdjustment_Room;
extern int32_t _PersonLocationAdjustmentSet;

class TPersonLocationAdjustment : public TModelObject {
public:
    static void InitMetadata();

    TCardHolderSet* GetCardHolders() const { return FCardHolders; }
    const TInterval& GetSingleInterval() const { return FSingleInterval; }
    void SetSingleInterval(const TInterval& interval);
    TRoom* GetRoom() const { return FRoom; }
    void SetRoom(TRoom* room);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TCardHolderSet* FCardHolders = nullptr;
    TInterval FSingleInterval;
    TRoom* FRoom = nullptr;
};

class TPersonLocationAdjustmentSet : public TModelSet {
public:
    static void InitMetadata();
    static TPersonLocationAdjustmentSet* Create(TModelObject* owner);
    TPersonLocationAdjustment* GetAdjustment(int32_t index) const {
        return GetItemsAs<TPersonLocationAdjustment>(index);
    }

    // Deletes every adjustment into the room.
    void DeleteAdjustmentsByRoom(TRoom* room);
    // Empties the result (which then shares its items) and adds, in order, the holder's adjustments
    // that meet the interval.
    void SelectAdjustments(const TCardHolder* holder, const TInterval& interval, TModelSet& result) const;
};

// The root collection of adjustments; none before the personnel is initialised.
extern TPersonLocationAdjustmentSet* PersonLocationAdjustments;

} // namespace kord
