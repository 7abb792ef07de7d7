#pragma once
// Refills an event window from the event log on a worker thread behind the progress dialog. The window
// does the filling; the thread gives it the progress callback that carries "Stop" back, and keeps a
// failure of the fill from leaving the thread: the window keeps what was filled.
#include "desk/reports/ProgressIndicationThread.h"

#include <string>

namespace kord {

extern const char* const SEventListRedrawError; // "Event list redraw error - ignored"

// What an event window gives the thread that refills it.
class IEventListFill {
public:
    // Reports a step of the fill; answers whether to go on.
    using TFillProgress = std::function<bool(const TProgressInfo& info)>;

    // The window's caption, named in the dialog's caption.
    virtual std::string GetFillCaption() const = 0;
    // On the worker thread: appends the log's events to the window, reporting each step. It takes the
    // model's lock around each slice it reads, never for the whole fill, so that live events keep
    // reaching this and the other windows meanwhile.
    virtual void FillFromEventLog(const TFillProgress& progress) = 0;

protected:
    ~IEventListFill() = default;
};

class TEventListDrawThread : public TProgressIndicationThread {
public:
    explicit TEventListDrawThread(IEventListFill& window, TClock clock = std::chrono::steady_clock::now);

protected:
    void Execute() override;

private:
    IEventListFill& FWindow;
};

} // namespace kord
