/*
 * Works out the daily window for an automatic synchronisation and whether a run is due in it.
 */
#include "core/hardware/AutoSynchronizationWindow.h"

#include "core/time/DateTime.h"
#include "core/time/Intervals.h"

namespace kord {

void GetSynchronizationWindow(double now, double startTime, double finishTime, double& start,
                              double& finish) {
    const double today = DateOf(now);
    start = today + TimeOf(startTime);
    finish = today + TimeOf(finishTime);
    // For 22:00 to 02:00: at 23:00 the finish moves to tomorrow, at 01:00 the start moves to
    // yesterday.
    if (start >= finish) {
        // across midnight (or empty): the window that holds now, or the next one
        if (start < now)
            finish += 1;
        else
            start -= 1;
    }
}

bool IsAutoSynchronizationDue(double now, double startTime, double finishTime, double lastRun) {
    double start = 0, finish = 0;
    GetSynchronizationWindow(now, startTime, finishTime, start, finish);
    // Once a run is made after the opening, start lies before lastRun and the answer stays false.
    return IsInsideInterval(TInterval{lastRun, now}, start) &&
           IsInsideInterval(TInterval{start, finish}, now);
}

} // namespace kord
