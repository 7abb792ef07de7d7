#pragma once
// A window for service engineers, opened at start-up when the registry file's "DebugWindow" is set and
// the operator holds the administrator's right: live memory figures, dumps of persistent objects into
// the trace (secret fields left out), the switches of the modification trace and an echo test of the
// window notifier.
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

    QLineEdit* edObject = nullptr;
    QPushButton* btDumpObject = nullptr;
    QPushButton* btDumpObjects = nullptr;
    QCheckBox* cbTraceModificationCommit = nullptr;
    QCheckBox* cbTraceModificationApply = nullptr;
    QLabel* stPersistentObjectCount = nullptr;
    QPlainTextEdit* mHeapStatus = nullptr;
    QPushButton* btSendNotifications = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* tmPersistentObjectCountUpdate = nullptr;

protected:
    bool event(QEvent* event) override;

private:
    // The object of the last show-or-select announcement this window sent itself.
    TObject* FReceived = nullptr;
};

} // namespace kord
