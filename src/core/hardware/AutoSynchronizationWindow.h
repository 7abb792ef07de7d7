#pragma once
// The daily window of the automatic device synchronisation, shared by the controller service and the
// workstation that runs it: today's start and finish times around now, and whether a run is due.
namespace kord {

// Start and finish of today's times, moved by a day when the window crosses midnight: the window that
// holds now, or the next one.
void GetSynchronizationWindow(double now, double startTime, double finishTime, double& start, double& finish);
// The window around now opened since the last run and still lasts: at most one run per window.
bool IsAutoSynchronizationDue(double now, double startTime, double finishTime, double lastRun);

} // namespace kord
