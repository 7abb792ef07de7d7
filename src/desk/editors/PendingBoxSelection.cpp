/*
 * Holds back a selection asked of a box whose refill is still pending and replays it in Settle;
 * until then GetObject answers the held object.
 */
#include "desk/editors/PendingBoxSelection.h"

#include "desk/controls/CustomModelObjectBox.h"

namespace kord {

void TPendingBoxSelection::Select(const TModelObject* object) {
    if (FBox->GetRefillPending()) {
        FPending = object;
        FIsPending = true;
        return;
    }
    // Cleared here so that a later Settle does not undo a newer choice.
    FIsPending = false;
    const QSignalBlocker blocker(FBox);
    FBox->setCurrentIndex(object ? FBox->IndexOfObject(object) : -1);
}

void TPendingBoxSelection::Settle() {
    if (FIsPending && !FBox->GetRefillPending()) Select(FPending);
}

TModelObject* TPendingBoxSelection::GetObject() const {
    if (FIsPending) return const_cast<TModelObject*>(FPending);
    return FBox->GetSelectedObject();
}

} // namespace kord
