#pragma once
// What the desktop program's tests share: one QApplication on the offscreen platform for the whole test
// program, the event loop run until a condition holds, and a driver that plays the operator at the
// program's modal dialogs and records every message box it closes.
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kord::test {

// The offscreen platform unless the caller chose one, and a UTF-8 locale, which the program requires
// (test machines may run in the C locale). Programs the tests start inherit both.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "kord_desk_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("LC_ALL", "C.UTF-8", 1);
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Runs the event loop until the condition holds or the time is up.
template <class Condition>
bool ProcessEventsUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Every posted event that is due now.
inline void ProcessPendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Clicks the button once the driver's step has returned: a step that clicked at once would run the
// program's next modal loop inside the driver's timer, which Qt does not fire again meanwhile.
inline void ClickLater(QAbstractButton* button) {
    QTimer::singleShot(0, button, [button] { button->click(); });
}

struct TShownBox {
    std::string Caption;
    std::string Text;
    // What the step noted when the box came, e.g. whether the database was still connected.
    bool Connected = false;
};

// Looks at the active modal window every few milliseconds while the program runs its own loops: message
// boxes are recorded and closed, every other modal dialog goes to the next step (which answers it).
class TModalDriver {
public:
    using TStep = std::function<void(QDialog& dialog)>;

    explicit TModalDriver(std::function<bool()> connected = [] { return false; })
        : FConnected(std::move(connected)) {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }
    void Then(TStep step) { FSteps.push_back(std::move(step)); }
    bool Done() const { return FSteps.empty(); }

    std::vector<TShownBox> Boxes;
    // Called with each box as it is recorded.
    std::function<void(const TShownBox&)> OnBox;
    int UnexpectedDialogs = 0;

private:
    void Tick() {
        auto* modal = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible() || modal == FAnswered) return;
        if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
            Boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), FConnected()});
            if (OnBox) OnBox(Boxes.back());
            box->done(QMessageBox::Ok);
            return;
        }
        if (FSteps.empty()) {
            ++UnexpectedDialogs;
            modal->reject();
            return;
        }
        TStep step = std::move(FSteps.front());
        FSteps.pop_front();
        FAnswered = modal;
        step(*modal);
    }

    std::function<bool()> FConnected;
    std::deque<TStep> FSteps;
    // The dialog the last step answered, until it has gone.
    QPointer<QDialog> FAnswered;
    QTimer FTimer;
};

} // namespace kord::test
