#pragma once
// A small modal window that follows one activation or deactivation of cards: the controller service
// carries the request out, this window shows how many cards are done and, at the end, whether it
// succeeded or on which controllers it failed. Closing it while the request runs stops following it
// (an activation is also cancelled); the service finishes the request all the same.
#include "desk/common/MainThreadMailbox.h"

#include <QtWidgets/QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kord {

class TCardSet;

extern const char* const SActivatingCards;     // "Activating cards..."
extern const char* const SDeactivatingCards;   // "Deactivating cards..."
extern const char* const SCardCommandDone;     // "Done."
extern const char* const SCardCommandFailed;   // "Failed."
extern const char* const SCardCommandFailedOn; // "Failed on: %1"
extern const char* const SCardCommandBusy;     // "Cards are being activated or deactivated already."

enum TCardCommand {
    ccActivate,
    ccDeactivate
};

class TfrmCardCommandProgress : public QDialog {
public:
    // Whether the program can carry the command out (its card proxy is installed).
    static bool Available(TCardCommand command);
    // Sends the cards and shows the progress modally until the operator closes the window.
    static void Run(TCardCommand command, TCardSet* cards, QWidget* parent = nullptr);

    TfrmCardCommandProgress(TCardCommand command, QWidget* parent);
    ~TfrmCardCommandProgress() override;

    QLabel* lblStatus = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lblResult = nullptr;
    QPushButton* btnClose = nullptr;

    bool GetFinished() const { return FFinished; }

private:
    // False when the request could not be sent (another is running).
    bool Start(TCardSet* cards);
    void Progress(int total, int completed);
    void Complete(bool success);

    TCardCommand FCommand;
    bool FFinished = false;
    // The callbacks come on the thread that applies the service's changes: they reach the window through
    // this, and not at all once it is gone.
    TMainThreadMailbox FCalls;
};

} // namespace kord
