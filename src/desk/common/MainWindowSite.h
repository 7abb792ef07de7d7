#pragma once
// What the views, the editors and the desktop storage need of the main window: the window itself, its
// current object, its commands and its child window area. They depend on this, not on the window above
// them.
#include <string>

class QAction;
class QMdiArea;
class QPrinter;
class QWidget;

namespace kord {

class TCardHolder;
class THardwareEventFilter;
class TModelObject;
class TOBFieldGroup;
class TSaveFileDialog;
class TTableDescriptor;

class IMainWindowSite {
public:
    virtual QWidget* GetWindow() = 0;
    virtual TModelObject* GetCurrentObject() const = 0;
    // Nothing when the object is already current; otherwise makes it current and updates the commands.
    virtual void SetCurrentObject(TModelObject* object) = 0;
    // The command of that name ("acEditObject"); none when there is no such command.
    virtual QAction* GetAction(const std::string& name) const = 0;
    // One pass of the action rules over every command.
    virtual void UpdateActions() = 0;
    virtual QMdiArea* GetMdiArea() const = 0;
    // After a door was bound to a controller or moved between controllers, inside the change's transaction.
    virtual void DoorControllerChanged() = 0;
    // The file-save dialog shared by the commands: set its extension and filter, run it, read the name.
    virtual TSaveFileDialog& GetSaveFileDialog() = 0;
    // The printer every print uses, as the print-setup command left it.
    virtual QPrinter& GetPrinter() = 0;
    // Makes the new object current and, when asked, opens its editor; an editor cancelled without any
    // apply deletes the object again. Answers whether the object stays.
    virtual bool ShowNewObject(TModelObject* object, bool openEditor) = 0;
    // The field group a new cardholder takes.
    virtual TOBFieldGroup* GetDefaultFieldGroup(TCardHolder* holder) const = 0;
    // A child window for an event window kept with the desktop, over its stored columns and filter, not yet
    // shown or filled.
    virtual QWidget* OpenStoredEventWindow(TTableDescriptor* tableDescriptor,
                                           THardwareEventFilter* filter) = 0;

protected:
    ~IMainWindowSite() = default;
};

// The main window while it exists; none before it is made and after it is gone.
IMainWindowSite* MainWindowSite();
// The main window registers itself once made and takes itself back when it goes (none).
void SetMainWindowSite(IMainWindowSite* site);
// The same window as a widget (the parent of dialogs, a window the desktop storage places); none without one.
QWidget* MainWindowWidget();

} // namespace kord
