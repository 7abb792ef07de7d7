#pragma once
// The desktop program's main window: the parent of every child window (in its MDI area), the owner of
// every operator command as a QAction named after it, and the keeper of the current object, the model
// object most commands work on. Which command is enabled, ticked or shown comes from the action rules;
// the window gathers the facts, applies the answer in its idle pass and whenever the current object
// changes. Starting and closing the window log the program's software events.
#include "core/model/ModelSet.h"
#include "desk/common/MainWindowSite.h"
#include "desk/main/ActionRules.h"
#include "rtl/Object.h"

#include <QtWidgets/QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QDockWidget;
class QMdiArea;
class QMdiSubWindow;
class QPrinter;
class QTimer;
class QToolBar;

namespace kord {

class TCardHolder;
class TOBFieldGroup;
class TPort;
class TReport;
struct TCreationRow;
class TfrmWizardCreateCard;
class TfrmWizardCreateDevice;
class TfrmWizardCreateModelObject;
class TframeHardwareViewFiltered;
class TframePersonnelViewFiltered;
class TfrmObjectView;
class TfrmStateInformation;
class TfrmAlertManager;
class TfrmEventList;
class IPrintableFrame;
class TSaveFileDialog;

// Software event codes of the desktop program.
inline constexpr int32_t SoftwareEventApplicationStarted = 0x1000001;
inline constexpr int32_t SoftwareEventApplicationStopped = 0x1000002;
inline constexpr int32_t SoftwareEventOperatorLogin = 0x1000003;
inline constexpr int32_t SoftwareEventOperatorLogout = 0x1000004;

extern const char* const SCreateSoftwareEventError;
extern const char* const SApplicationClosingError;

// Also the sender of its own announcements (a new object selected in every tree).
class TfrmMain : public QMainWindow, public TObject, public IMainWindowSite {
public:
    // Builds the window and its commands and logs the application-started and operator-login events
    // (a failure of those raises: the program does not run without them).
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // Nothing when the object is already current; otherwise makes it current and updates the commands.
    void SetCurrentObject(TModelObject* object) override;
    TModelObject* GetCurrentObject() const override;
    QWidget* GetWindow() override { return this; }

    QAction* GetAction(const std::string& name) const override;
    QAction* GetDrawingToolAction(int32_t index) const;
    QMdiArea* GetMdiArea() const override { return FMdiArea; }
    QToolBar* GetToolBar(const std::string& name) const;
    // The object view window, docked beside the child windows.
    TfrmObjectView* GetObjectViewWindow() const { return FObjectViewWindow; }
    // The hardware tree with its search panel; none for an operator without the right over hardware.
    TframeHardwareViewFiltered* GetHardwareView() const;
    // The personnel tree with its search panel; none for an operator without a right over people.
    TframePersonnelViewFiltered* GetPersonnelView() const;
    // Whether the quick change has anything to work on: a cardholder, the personnel, a notification
    // recipient or the visitor accesses current, else cardholders, recipients or visitor access groups
    // selected in the object view's active tree.
    bool CanQuickChange() const;

    // Makes the new object current, selects it in every tree and, when asked, opens its editor; an
    // editor cancelled without any apply deletes the object again. Answers whether the object stays.
    bool ShowNewObject(TModelObject* object, bool openEditor) override;
    // Runs the creation wizard in its mode; when it finished and made exactly one object, that object
    // becomes current (its editor stays closed). Answers the wizard's answer.
    bool RunCreationWizard(TfrmWizardCreateModelObject* wizard, int32_t mode);
    // The card-creation wizard, made with the window and run again for every use.
    TfrmWizardCreateCard* GetCardWizard() const { return FCardWizard; }
    TfrmWizardCreateDevice* GetDeviceWizard() const { return FDeviceWizard; }
    // The object of a New command with its own handler, made with its defaults in a transaction.
    TModelObject* CreateTableObject(const TCreationRow& row);
    // A report, report group, room, room group, elevator, door, door group, user or notification object
    // under the current selection; raises for any other class.
    TModelObject* CreateChildObject(const std::string& className);
    // A device of the type code on the port, made by the driver registry.
    TModelObject* CreateDeviceManually(int32_t typeCode, TPort* port);
    // Called after a door was bound to a controller or moved between controllers, inside the change's
    // transaction. Nothing needs it yet.
    void DoorControllerChanged() override {}
    // The field group a new cardholder takes: that of a like member of its group, of Personnel, or the
    // first permitted one.
    TOBFieldGroup* GetDefaultFieldGroup(TCardHolder* holder) const override;
    QWidget* OpenStoredEventWindow(TTableDescriptor* tableDescriptor, THardwareEventFilter* filter) override;
    TModelObject* GetDefaultBadge(TCardHolder* holder) const;
    // The delete command over these objects; answers whether they were deleted.
    bool DeleteObjects(const std::vector<TModelObject*>& objects);
    // The objects the delete command works on: a set view's selection when the command comes from one,
    // else the active tree's selection.
    std::vector<TModelObject*> GetObjectsToDelete() const;

    // Makes the report again behind the progress dialog, which then shows it.
    void RemakeReport(TReport* report);
    // After the report's properties changed: asks whether to make it again and does on Yes.
    void ConfirmRemakeReport(TReport* report);

    // The operator's answer to a Yes/No question (caption, text); a message box unless replaced.
    using TQuestion = std::function<bool(const std::string& caption, const std::string& text)>;
    void SetQuestion(TQuestion question) { FQuestion = std::move(question); }
    bool Ask(const std::string& caption, const std::string& text);

    // The save dialog the commands share (the report view sets its extension and filter).
    TSaveFileDialog& GetSaveFileDialog() override { return *FSaveFileDialog; }
    // The one Control window, made with the main window.
    TfrmStateInformation* GetStateWindow() const { return FStateWindow; }
    // Made before the first event can arrive, hidden, for the program's run.
    TfrmAlertManager* GetAlertManager() const { return FAlertManager; }
    // A new event window among the child windows, filled from the event log.
    TfrmEventList* NewEventWindow();
    // The event window that is the active child window; none when another one is.
    TfrmEventList* GetActiveEventWindow() const;
    // Cleared while an event window reloads.
    bool GetEventWindowsReady() const { return FEventWindowsReady; }
    // The one printer of the program: the print-setup command sets it up, every print uses it.
    QPrinter& GetPrinter() override;
    // The frame the object view shows, when it can print now; none otherwise.
    IPrintableFrame* GetPrintableFrame() const;
    // Runs a modal dialog of the commands (print, print setup) and answers its result; exec() unless
    // replaced (tests answer for the operator).
    using TDialogRunner = std::function<int(QDialog& dialog)>;
    void SetDialogRunner(TDialogRunner runner) { FDialogRunner = std::move(runner); }

    // One pass of the action rules over every command.
    void UpdateActions() override;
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
    // The event window as a child window that closes with the program's rules.
    QMdiSubWindow* AddEventWindow(TfrmEventList* window);
    struct TCurrentObjectReference;

    void CreateObjectView();
    // The creation wizards, and the card list's way of adding cards through the card wizard.
    void CreateWizards();
    // The progress dialog behind which reports are made, and the commands that make them.
    void CreateReportGenerationProgress();
    void CreateActions();
    void CreateMenusAndToolBars();
    void ConnectWindowCommands();
    void ConnectObjectCommands();
    // Runs a command; its failure is shown in one message box.
    void RunCommand(const std::function<void()>& command);
    TCardHolder* ParentGroupForNewHolder() const;
    std::vector<TCardHolder*> SelectedCardHolders() const;
    // Asks for a text to send to the recipients of the chosen cardholders and the chosen recipients.
    void SendNotification();
    void AssignCurrentObject(TModelObject* object);
    void UpdateToolBars();
    TActionContext GatherContext();
    void ApplyStates();
    void TileSubWindows(Qt::Orientation orientation);
    void ArrangeMinimized();
    int RunDialog(QDialog& dialog);
    void PrintSetup();
    void Print();

    QMdiArea* FMdiArea = nullptr;
    QDockWidget* FObjectView = nullptr;
    TfrmObjectView* FObjectViewWindow = nullptr;
    TfrmWizardCreateCard* FCardWizard = nullptr;
    TfrmWizardCreateDevice* FDeviceWizard = nullptr;
    std::map<std::string, QAction*> FActions;
    std::map<std::string, QToolBar*> FToolBars;
    TActionStates FStates;
    std::unique_ptr<TCurrentObjectReference> FCurrentObject;
    QTimer* FIdleTimer = nullptr;
    bool FClosed = false;
    TQuestion FQuestion;
    TDialogRunner FDialogRunner;
    std::unique_ptr<QPrinter> FPrinter;
    std::unique_ptr<TSaveFileDialog> FSaveFileDialog;
    TfrmStateInformation* FStateWindow = nullptr;
    TfrmAlertManager* FAlertManager = nullptr;
    bool FEventWindowsReady = true;
};

// The main window while it exists.
extern TfrmMain* frmMain;

} // namespace kord
