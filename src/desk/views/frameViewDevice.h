#pragma once
// The view frames of a device and of a controller. The controller frame shows, in tabs below its rows,
// its readers, inputs, outputs, groups, fuses and the controllers it leads; a tab is shown only when it
// has something to list (the controllers tab on the types that lead others).
#include "desk/views/frameViewObject.h"

class QTabWidget;

namespace kord {

class TDeviceSet;
class TframeViewContollerGroupSet;
class TframeViewControllerSet;
class TframeViewFuseSet;
class TframeViewInputSet;
class TframeViewOutputSet;
class TframeViewReaderSet;

class TframeViewDevice : public TframeViewObjectListed {
public:
    explicit TframeViewDevice(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewController : public TframeViewDevice {
public:
    explicit TframeViewController(QWidget* parent = nullptr);
    ~TframeViewController() override;

    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    QTabWidget* pcAdditional = nullptr;
    QWidget* tsReaders = nullptr;
    QWidget* tsInputs = nullptr;
    QWidget* tsOutputs = nullptr;
    QWidget* tsGroups = nullptr;
    QWidget* tsFuses = nullptr;
    QWidget* tsControllers = nullptr;
    TframeViewReaderSet* frameViewReaderSet1 = nullptr;
    TframeViewInputSet* frameViewInputSet1 = nullptr;
    TframeViewOutputSet* frameViewOutputSet1 = nullptr;
    TframeViewContollerGroupSet* frameViewContollerGroupSet1 = nullptr;
    TframeViewFuseSet* frameViewFuseSet1 = nullptr;
    TframeViewControllerSet* frameViewControllerSet1 = nullptr;

protected:
    void FillItems() override;

private:
    // Tabs follow what is shown when a controller is chosen, not later changes of its lists.
    void UpdateTabs();
    void FillChildControllers();

    // The controllers the shown one leads: its antipassback slaves and the devices below it.
    TDeviceSet* FChildControllers = nullptr;
};

} // namespace kord
