/*
 * Runs the window's refill on the worker thread and turns each progress report into the go-on
 * answer the fill expects.
 */
#include "desk/reports/EventListDrawThread.h"

#include "rtl/Trace.h"

namespace kord {

const char* const SEventListRedrawError = "Event list redraw error - ignored";

TEventListDrawThread::TEventListDrawThread(IEventListFill& window, TClock clock)
    : TProgressIndicationThread(std::move(clock)), FWindow(window) {}

void TEventListDrawThread::Execute() {
    try {
        FWindow.FillFromEventLog([this](const TProgressInfo& info) {
            bool go = true;
            ReportProgress(info, go);
            return go;
        });
    } catch (const std::exception&) {
        // Ends here, since an exception leaving the std::thread's function would terminate the
        // process.
        TraceException(SEventListRedrawError);
    }
}

} // namespace kord
