#pragma once
// The add-hardware wizard: a device search on the host computer, run by the controller service, whose
// found devices the operator adds, skips or matches to devices of the tree before the service applies
// them. Progress and the end of the search come from the search's call on other threads; they reach
// the searching page through the wizard's mailbox.
#include "desk/common/MainThreadMailbox.h"
#include "desk/editors/frmWizardCreateModelObject.h"

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TCheckedDevice;
class TCreationData_Device;
class THost;
class TModelObject;

extern const char* const SDeviceWizardCaption;      // "Device creation wizard"
extern const char* const SDeviceWizardWelcomeTitle; // "Welcome to the Add Hardware Wizard"
extern const char* const SDeviceWizardWelcomeText;
extern const char* const SAddDeviceAction;  // "<Add device>"
extern const char* const SSkipDeviceAction; // "<Skip device>"
extern const char* const SDeviceWizardFinished;
extern const char* const SDeviceWizardConfigure;

class TframeWizardCreateDevice_MethodSelection : public TFrameWizard {
public:
    explicit TframeWizardCreateDevice_MethodSelection(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    void BeforeStepStart() override;
    // Also when abandoned.
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override;

    QRadioButton* rbAutomatic = nullptr;
    QRadioButton* rbManual = nullptr;
};

class TframeWizardCreateDevice_Searching : public TFrameWizard {
public:
    explicit TframeWizardCreateDevice_Searching(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    void BeforeStepStart() override;
    // Starts the search, or, shown again, has the service apply the checked devices.
    void AfterStepStart() override;
    bool IsStepEnabled() const override;

    // On the main thread: the counts of the search's progress, and its end.
    void SearchProgress(int32_t searchCount, int32_t foundCount);
    void SearchFailed();

    QLabel* lblSearching = nullptr;
    QLabel* lblState = nullptr;
    QProgressBar* pbSearch = nullptr;
};

class TframeWizardCreateDevice_Checking : public TFrameWizard {
public:
    explicit TframeWizardCreateDevice_Checking(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    void BeforeStepStart() override;
    // Forward: the matched devices join the run's set and the service applies; abandoned: the search
    // ends.
    void AfterStepFinish(bool abandoned) override;
    bool IsStepEnabled() const override { return false; }

    // The found device of a row.
    static TCheckedDevice* RowDevice(const QTreeWidgetItem* row);
    // Opens the correspond-device dialog for the selected row.
    void ChangeSelected();

    QLabel* lblText = nullptr;
    QTreeWidget* lvCheckedDevices = nullptr;
    QPushButton* btChange = nullptr;

private:
    void FillRow(QTreeWidgetItem* row, TCheckedDevice* device);
};

class TframeWizardCreateDevice_Finish : public TFrameWizard {
public:
    explicit TframeWizardCreateDevice_Finish(QWidget* parent = nullptr);
    QString GetInstruction() const override;
    QString GetTitle() const override;
    void BeforeStepStart() override;
    bool IsStepEnabled() const override;

    QLabel* lblFinish = nullptr;
};

class TfrmWizardCreateDevice : public TfrmWizardCreateModelObject {
public:
    // The steps after the welcome step.
    enum TStep : int {
        stMethod = 1,
        stSearching,
        stChecking,
        stFinish
    };

    explicit TfrmWizardCreateDevice(QWidget* parent = nullptr);
    ~TfrmWizardCreateDevice() override;

    // Runs only with a host as the current object (nothing shows otherwise and the answer is false);
    // the mode is not used. The search is finished on the service whichever way the run ends.
    bool Run(int32_t mode) override;
    // The finish step asked for while checking becomes the searching step.
    void SetStep(int index) override;

    // The main window's current object, which the run searches when it is a host. Set by the program.
    using TObjectSource = std::function<TModelObject*()>;
    void SetObjectSource(TObjectSource source) { FObjectSource = std::move(source); }

    // The run's data while it runs; none otherwise.
    TCreationData_Device* GetCreationData() const { return FData; }

    // On the main thread, the search's callbacks and the service's part of the run.
    void StartSearch();
    void ApplySearch();
    void FinishSearch();

    TframeWizardCreateDevice_MethodSelection* frameMethod = nullptr;
    TframeWizardCreateDevice_Searching* frameSearching = nullptr;
    TframeWizardCreateDevice_Checking* frameChecking = nullptr;
    TframeWizardCreateDevice_Finish* frameFinish = nullptr;

protected:
    void StepChanged() override;

private:
    TObjectSource FObjectSource;
    TCreationData_Device* FData = nullptr;
    // A search was started and not yet finished on the service.
    bool FSearchOpen = false;
    // Bumped by every search, so that what an older one posted late is dropped.
    uint64_t FSearchNumber = 0;
    // Last: it goes first, and what is still queued for the wizard goes with it.
    TMainThreadMailbox FMailbox;
};

} // namespace kord
