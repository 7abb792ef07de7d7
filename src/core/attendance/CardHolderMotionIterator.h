#pragma once
// A cardholder's passages read from the event log as motions (from one room into another, either may
// be the outside), and where a cardholder was at a moment.
#include "core/events/EventEnumerator.h"
#include "core/events/HardwareEvent.h"
#include "core/model/Interval.h"

#include <memory>

namespace kord {

class TCardHolder;
class TRoom;

class TCardHolderMotionIterator {
public:
    // The cardholder's events in the interval, oldest first; a reversed interval gives the newest
    // first. EAssertionFailed without a cardholder.
    TCardHolderMotionIterator(TCardHolder* holder, const TInterval& interval);
    TCardHolderMotionIterator(const TCardHolderMotionIterator&) = delete;
    TCardHolderMotionIterator& operator=(const TCardHolderMotionIterator&) = delete;

    // The event of the current motion.
    THardwareEvent* GetCurrent() const { return FEvents->GetEvent(); }
    // On to the next event that is a motion; false at the end.
    bool MoveNext();
    void Reset();
    const TMotion& GetMotion() const { return FMotion; }

private:
    std::unique_ptr<TEventEnumerator> FEvents;
    TMotion FMotion;
};

// The room the cardholder's latest motion at or before the moment entered (none: outside) and that
// motion's time; false (none and 0) when the cardholder never moved. The log is read newest first in
// widening windows back from the moment, so a recent passage is found without reading the holder's
// whole history.
bool GetPersonPositionAndTime(TCardHolder* holder, TRoom*& room, double& time, double moment);
TRoom* GetPersonPosition(TCardHolder* holder, double moment);

} // namespace kord
