/*
 * Reads a cardholder's motions from the event log, either one by one or just the latest before a
 * moment. The iterator passes over events that are not motions, while the position search reads
 * backwards in growing windows and stops at the first motion found.
 */
#include "core/attendance/CardHolderMotionIterator.h"

#include "core/attendance/MotionReader.h"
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
    // Clears the old motion, so none is on show until MoveNext succeeds again.
    FMotion = {};
}

bool GetPersonPositionAndTime(TCardHolder* holder, TRoom*& room, double& time, double moment) {
    room = nullptr;
    time = 0;
    if (!holder) throw EAssertionFailed("A position needs a cardholder");
    // A passage exactly at the moment counts.
    const double finish = moment + MinimalTimeSpan;
    TMotionReader reader;
    bool found = false;
    double span = 1;
    // Spans of 1, 4, 16 days and so on are all measured from finish, so each window begins where
    // the previous one ended: back to finish - 1, then from there to finish - 4.
    for (double start = finish; !found;) {
        const double windowFinish = start;
        start = std::max(finish - span, 0.0);
        // The later bound comes first, which makes the reader go newest first. The first motion
        // reported is thus the latest, and the rest are ignored.
        reader.Read({holder}, {windowFinish, start}, [&](const TMotion& motion, int32_t) {
            if (found) return;
            found = true;
            room = motion.RoomEntered;
            time = motion.DateTime;
        });
        if (start <= 0) break;
        span *= 4;
    }
    return found;
}

// Null means either outside or never moved; GetPersonPositionAndTime tells them apart.
TRoom* GetPersonPosition(TCardHolder* holder, double moment) {
    TRoom* room = nullptr;
    double time = 0;
    GetPersonPositionAndTime(holder, room, time, moment);
    return room;
}

} // namespace kord
