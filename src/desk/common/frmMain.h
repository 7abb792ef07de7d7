#pragma once
// The desktop program's main window: the parent of every child window (in its MDI area), the owner of
// every operator command as a QAction named after it, and the keeper of the current object, the model
// object most commands work on. Which command is enabled, ticked or shown comes from the action rules;
// the window gathers the facts, applies the answer in its idle pass and whenever the current object
// changes. Starting and closing the window log the program's software events.
#include "core/model/ModelSet.h"
#include "desk/common/ActionRules.h"

#include <QtWidgets/QMainWindow>

#include <map>
#include <memory>
#include <string>

class QAction;
class QDockWidget;
class QMdiArea;
class QMdiSubWindow;
class QTimer;
class QToolBar;

namespace kord {

class TframeHardwareViewFiltered;
class TframePersonnelViewFiltered;
class TfrmObjectView;

// Software event codes of the desktop program.
inline constexpr int32_t SoftwareEventApplicationStarted = 0x1000001;
inline constexpr int32_t SoftwareEventApplicationStopped = 0x1000002;
inline constexpr int32_t SoftwareEventOperatorLogin = 0x1000003;
inline constexpr int32_t SoftwareEventOperatorLogout = 0x1000004;

extern const char* const SCreateSoftwareEventError;
extern const char* const SApplicationClosingError;

class TfrmMain : public QMainWindow {
public:
    // Builds the window and its commands and logs the application-started and operator-login events
    // (a failure of those raises: the program does not run without them).
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // Nothing when the object is already current; otherwise makes it current and updates the commands.
    void SetCurrentObject(TModelObject* object);
    TModelObject* GetCurrentObject() const;

    QAction* GetAction(const std::string& name) const;
    QAction* GetDrawingToolAction(int32_t index) const;
    QMdiArea* GetMdiArea() const { return FMdiArea; }
    QToolBar* GetToolBar(const std::string& name) const;
    // The object view window, docked beside the child windows.
    TfrmObjectView* GetObjectViewWindow() const { return FObjectViewWindow; }
    // The hardware tree with its search panel; none for an operator without the right over hardware.
    TframeHardwareViewFiltered* GetHardwareView() const;
    // The personnel tree with its search panel; none for an operator without a right over people.
    TframePersonnelViewFiltered* GetPersonnelView() const;

    // One pass of the action rules over every command.
    void UpdateActions();
    // What the program does when idle: autosave of the desktop, then the command update.
    void IdlePass();

    // One software event with this computer as its device, in a transaction of its own; nothing when
    // the model has no host.
    static void LogSoftwareEvent(int32_t code);

    // Set while the window asks its child windows whether they may close.
    bool Closing = false;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct TCurrentObjectReference;

    void CreateObjectView();
    void CreateActions();
    void CreateMenusAndToolBars();
    void ConnectWindowCommands();
    void AssignCurrentObject(TModelObject* object);
    void UpdateToolBars();
    TActionContext GatherContext();
    void ApplyStates();
    void TileSubWindows(Qt::Orientation orientation);
    void ArrangeMinimized();

    QMdiArea* FMdiArea = nullptr;
    QDockWidget* FObjectView = nullptr;
    TfrmObjectView* FObjectViewWindow = nullptr;
    std::map<std::string, QAction*> FActions;
    std::map<std::string, QToolBar*> FToolBars;
    TActionStates FStates;
    std::unique_ptr<TCurrentObjectReference> FCurrentObject;
    QTimer* FIdleTimer = nullptr;
    bool FClosed = false;
};

// The main window while it exists.
extern TfrmMain* frmMain;

} // namespace kord
