#pragma once
// A window for service engineers, opened at start-up when the registry file's "DebugWindow" is set and
// the operator holds the administrator's right: live memory figures, dumps of persistent objects into
// the trace (secret fields left out), the switches of the modification trace, an echo test of the
// window notifier, and the activation or deactivation of every visitor's cards.
#include "rtl/Object.h"

#include <QtWidgets/QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace kord {

class TfrmDebugWindow : public QWidget, public TObject {
public:
    // Whether the window may open: the registry asks for it and the operator is an administrator.
    static bool IsWanted();
    // The window shown (owned by parent) when wanted; none otherwise.
    static TfrmDebugWindow* Open(QWidget* parent);

    explicit TfrmDebugWindow(QWidget* parent = nullptr);
    ~TfrmDebugWindow() override;

    // The count of live persistent objects and the heap figures.
    void UpdateFigures();
    // The objects named by the text: every registered object of that class name, or the one object
    // of that id; their dump (also written to the trace), empty when none is named.
    std::string DumpSpecified(const std::string& text);
    // Announces the cardholders to this window and waits for each announcement to come back; raises
    // when one does not within a second. The window's registrations go afterwards.
    void SendNotifications();
    // After the operator's confirmation, activates the cards of each visitor in turn, a short pause
    // before each cardholder so the program stays responsive; the button stops it between visitors.
    void ActivateAllVisitors();
    // After the operator's confirmation, deactivates the cards of every visitor in one request.
    void DeactivateAllVisitors();

    QLineEdit* edObject = nullptr;
    QPushButton* btDumpObject = nullptr;
    QPushButton* btDumpObjects = nullptr;
    QCheckBox* cbTraceModificationCommit = nullptr;
    QCheckBox* cbTraceModificationApply = nullptr;
    QLabel* stPersistentObjectCount = nullptr;
    QPlainTextEdit* mHeapStatus = nullptr;
    QPushButton* btSendNotifications = nullptr;
    QPushButton* btActivateAllVisitors = nullptr;
    QPushButton* btDeactivateAllVisitors = nullptr;
    QLabel* stActivatedVisitorsCount = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* tmPersistentObjectCountUpdate = nullptr;

protected:
    bool event(QEvent* event) override;

private:
    // The object of the last show-or-select announcement this window sent itself.
    TObject* FReceived = nullptr;
    // The activation of every visitor runs; asked to stop after the current visitor.
    bool FActivating = false;
    bool FStopActivating = false;
};

} // namespace kord
