#include "core/attendance/CardHolderMotionIterator.h"

#include "core/events/ADOEventCollection.h"

#include <algorithm>

namespace kord {

TCardHolderMotionIterator::TCardHolderMotionIterator(TCardHolder* holder, const TInterval& interval) {
    if (!holder) throw EAssertionFailed("A motion iterator needs a cardholder");
    if (!EventCollection) throw EAssertionFailed("The event log is not open");
    FEvents = EventCollection->FindEventsByCardHolder(holder, interval, 0);
}

bool TCardHolderMotionIterator::MoveNext() {
    while (FEvents->MoveNext())
        if (THardwareEvent::GetMotion(FEvents->GetEvent(), FMotion)) return true;
    return false;
}

void TCardHolderMotionIterator::Reset() {
    FEvents->Reset();
    FMotion = {};
}

bool GetPersonPositionAndTime(TCardHolder* holder, TRoom*& room, double& time, double moment) {
    room = nullptr;
    time = 0;
    // A passage exactly at the moment counts.
    const double finish = moment + MinimalTimeSpan;
    double span = 1;
    for (double start = finish;;) {
        const double windowFinish = start;
        start = std::max(finish - span, 0.0);
        TCardHolderMotionIterator motions(holder, {windowFinish, start});
        if (motions.MoveNext()) {
            room = motions.GetMotion().RoomEntered;
            time = motions.GetMotion().DateTime;
            return true;
        }
        if (start <= 0) return false;
        span *= 4;
    }
}

TRoom* GetPersonPosition(TCardHolder* holder, double moment) {
    TRoom* room = nullptr;
    double time = 0;
    GetPersonPositionAndTime(holder, room, time, moment);
    return room;
}

} // namespace kord
