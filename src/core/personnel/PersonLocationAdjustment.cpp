/*
 * Stores manual location corrections, each with its holders, one interval and a room, and finds
 * those that apply to a holder in a given time. An adjustment creates its holder set in DoCreate
 * and destroys it in DoDestroy. The setters announce a change to the database layer before the
 * notification goes out, and stay silent when the value is the same.
 */
#include "core/personnel/PersonLocationAdjustment.h"

#include "core/access/Room.h"
#include "core/personnel/CardHolder.h"
#include "core/time/IntervalFields.h"
#include "core/time/Intervals.h"

#include <vector>

namespace kord {

int32_t _PersonLocationAdjustment = -1;
int32_t _PersonLocationAdjustment_CardHolders = -1;
int32_t _PersonLocationAdjustment_SingleInterval_Start = -1;
int32_t _PersonLocationAdjustment_SingleInterval_Finish = -1;
int32_t _PersonLocationAdjustment_Room = -1;
int32_t _PersonLocationAdjustmentSet = -1;

TPersonLocationAdjustmentSet* PersonLocationAdjustments = nullptr;

void TPersonLocationAdjustment::InitMetadata() {
    auto registration = RegisterModelClass<TPersonLocationAdjustment, TModelObject>(
        _PersonLocationAdjustment, "TPersonLocationAdjustment");
    // InitMetadata is called both at start-up and whenever a set is created; the fields are added
    // only on the first registration.
    if (!registration.IsNew()) return;
    registration.Object<TCardHolderSet>(_PersonLocationAdjustment_CardHolders,
                                        &TPersonLocationAdjustment::FCardHolders, "FCardHolders");
    RegisterIntervalFields(registration.ClassId(), &TPersonLocationAdjustment::FSingleInterval,
                           "FSingleInterval", _PersonLocationAdjustment_SingleInterval_Start,
                           _PersonLocationAdjustment_SingleInterval_Finish);
    registration.Object<TRoom>(_PersonLocationAdjustment_Room, &TPersonLocationAdjustment::FRoom, "FRoom");
}

void TPersonLocationAdjustment::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FCardHolders = TCardHolderSet::Create(this, false);
}

void TPersonLocationAdjustment::DoDestroy() {
    // The holder set goes after the base part, and only if its own destruction has not begun
    // already.
    TModelObject::DoDestroy();
    if (FCardHolders && FCardHolders->GetState() != osDestruction) FCardHolders->Destroy();
}

void TPersonLocationAdjustment::SetSingleInterval(const TInterval& interval) {
    if (interval == FSingleInterval) return;
    // The interval is stored as two fields, so both are announced before either end changes;
    // listeners then get one notification for the pair.
    BeforeChange(_PersonLocationAdjustment_SingleInterval_Start);
    BeforeChange(_PersonLocationAdjustment_SingleInterval_Finish);
    FSingleInterval = interval;
    DoChange(nmChanged);
}

void TPersonLocationAdjustment::SetRoom(TRoom* room) {
    if (SetField(_PersonLocationAdjustment_Room, FRoom, room)) DoChange(nmChanged);
}

void TPersonLocationAdjustmentSet::InitMetadata() {
    RegisterClass<TPersonLocationAdjustmentSet, TModelSet>(_PersonLocationAdjustmentSet,
                                                           "TPersonLocationAdjustmentSet");
}

TPersonLocationAdjustmentSet* TPersonLocationAdjustmentSet::Create(TModelObject* owner) {
    // The item class must be registered first: its id is -1 until then and is passed by value on
    // the next line.
    TPersonLocationAdjustment::InitMetadata();
    return TModelSet::Create<TPersonLocationAdjustmentSet>(owner, _PersonLocationAdjustment, false);
}

void TPersonLocationAdjustmentSet::DeleteAdjustmentsByRoom(TRoom* room) {
    // Going backwards keeps the remaining indexes valid, as a deletion shifts only the items
    // already visited.
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (TPersonLocationAdjustment* adjustment = GetAdjustment(i);
            adjustment && adjustment->GetRoom() == room)
            Delete(i);
}

void TPersonLocationAdjustmentSet::SelectAdjustments(const TCardHolder* holder, const TInterval& interval,
                                                     TModelSet& result) const {
    // The result is emptied and made sharing even when there is no holder, so a caller never sees
    // items of an earlier selection.
    result.Clear();
    result.SetSharedObjects(true);
    if (!holder) return;
    std::vector<TPersonLocationAdjustment*> selected;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TPersonLocationAdjustment* adjustment = GetAdjustment(i);
        // Adjustments without a holder set are skipped. The const_cast is there only because
        // IsContain takes a non-const pointer.
        if (adjustment && adjustment->GetCardHolders() &&
            adjustment->GetCardHolders()->IsContain(const_cast<TCardHolder*>(holder)) &&
            !IsEmptyInterval(IntersectIntervals(adjustment->GetSingleInterval(), interval)))
            selected.push_back(adjustment);
    }
    // Added afterwards: the result may be this set.
    for (TPersonLocationAdjustment* adjustment : selected)
        result.Add(adjustment);
}

} // namespace kord
