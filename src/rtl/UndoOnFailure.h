#pragma once
// Puts back what a piece of work changed when its scope is left by an exception, and only then: the
// undo runs while the exception goes on, as a catch that undoes and rethrows would, but it cannot be
// forgotten on another way out. A failing undo is traced; the first exception goes on.
#include "rtl/Trace.h"

#include <exception>
#include <utility>

namespace kord {

template <class Fn>
class [[nodiscard]] TUndoOnFailure {
public:
    explicit TUndoOnFailure(Fn undo) : FUndo(std::move(undo)), FExceptions(std::uncaught_exceptions()) {}
    ~TUndoOnFailure() {
        if (FDismissed || std::uncaught_exceptions() <= FExceptions) return;
        try {
            FUndo();
        } catch (...) {
            TraceException("Cannot undo the work of a failed step");
        }
    }
    TUndoOnFailure(const TUndoOnFailure&) = delete;
    TUndoOnFailure& operator=(const TUndoOnFailure&) = delete;

    // The work is done: nothing to put back whatever comes after.
    void Dismiss() { FDismissed = true; }

private:
    Fn FUndo;
    int FExceptions;
    bool FDismissed = false;
};

} // namespace kord
