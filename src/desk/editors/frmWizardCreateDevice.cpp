/*
 * Leads the operator from a choice of method through a device search on the host to a list of what
 * was found and a closing page. The pages share one TCreationData_Device that lives only as long
 * as Run(), and its State tells how far the run has come: 0 before the search, 1 searching, 2
 * searching page shown again, 3 checking, 4 finished. Pages turn State into navigation through
 * IsStepEnabled(), while jumps caused by the search go through SetStep(). The wizard alone talks
 * to the host: StartSearch() opens a search, ApplySearch() needs it open, FinishSearch() closes
 * it.
 */
#include "desk/editors/frmWizardCreateDevice.h"

#include "core/database/objects/OBSet.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Device.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/editors/CreationData.h"
#include "desk/editors/frmEditCheckedDevice.h"
#include "rtl/Trace.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SDeviceWizardCaption = "Device creation wizard";
const char* const SDeviceWizardWelcomeTitle = "Welcome to the Add Hardware Wizard";
const char* const SDeviceWizardWelcomeText = "This wizard helps you add new hardware to your system.";
const char* const SAddDeviceAction = "<Add device>";
const char* const SSkipDeviceAction = "<Skip device>";
const char* const SDeviceWizardFinished = "Add Hardware Wizard finished detecting new devices.";
const char* const SDeviceWizardConfigure = "You may configure and synchronize them now.";

namespace {

const char* const SDeviceSearchStartError = "Device search start error";

// The row's found device.
constexpr int CheckedDeviceRole = Qt::UserRole + 1;

// Run() hands over a TCreationData_Device as void*, so the cast back must name that same type. The
// pointer is null between runs; callers that can be reached then test GetData() first.
TCreationData_Device& DataOf(const TFrameWizard& frame) {
    return *static_cast<TCreationData_Device*>(frame.GetData());
}

TfrmWizardCreateDevice* DeviceWizardOf(const TFrameWizard& frame) {
    return dynamic_cast<TfrmWizardCreateDevice*>(frame.GetWizard());
}

} // namespace

// ---- method ----

TframeWizardCreateDevice_MethodSelection::TframeWizardCreateDevice_MethodSelection(QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameMethod");
    auto* layout = new QVBoxLayout(this);
    rbAutomatic = new QRadioButton(tr("Add new devices automatically"), this);
    rbAutomatic->setObjectName("rbAutomatic");
    rbManual = new QRadioButton(tr("Add new devices manually"), this);
    rbManual->setObjectName("rbManual");
    layout->addWidget(rbAutomatic);
    layout->addWidget(rbManual);
    layout->addStretch();
}

QString TframeWizardCreateDevice_MethodSelection::GetInstruction() const {
    return tr("How do you want to add new devices?");
}

QString TframeWizardCreateDevice_MethodSelection::GetTitle() const {
    return tr("Choosing the method of device creation");
}

void TframeWizardCreateDevice_MethodSelection::BeforeStepStart() {
    (DataOf(*this).Manual ? rbManual : rbAutomatic)->setChecked(true);
    SetStepDone(true);
}

// The flag is ignored because Back to the welcome step must keep the choice too. The data is still
// there in either case, since the wizard leaves the page before it takes the data away.
void TframeWizardCreateDevice_MethodSelection::AfterStepFinish(bool) {
    DataOf(*this).Manual = rbManual->isChecked();
}

// Takes part only until the search starts. GetData() comes first because the page has no data
// between runs and DataOf() would dereference null.
bool TframeWizardCreateDevice_MethodSelection::IsStepEnabled() const {
    return GetData() && DataOf(*this).State == 0;
}

// ---- searching ----

TframeWizardCreateDevice_Searching::TframeWizardCreateDevice_Searching(QWidget* parent)
    : TFrameWizard(parent) {
    setObjectName("frameSearching");
    auto* layout = new QVBoxLayout(this);
    lblSearching = new QLabel(tr("System is searching for new hardware to install."), this);
    lblState = new QLabel(tr("Searching..."), this);
    pbSearch = new QProgressBar(this);
    pbSearch->setObjectName("pbSearch");
    pbSearch->setTextVisible(false);
    layout->addWidget(lblSearching);
    layout->addWidget(lblState);
    layout->addWidget(pbSearch);
    layout->addStretch();
}

QString TframeWizardCreateDevice_Searching::GetInstruction() const {
    return tr("The wizard automatically locates new hardware");
}

QString TframeWizardCreateDevice_Searching::GetTitle() const {
    return tr("New Hardware Detection");
}

bool TframeWizardCreateDevice_Searching::IsStepEnabled() const {
    return GetData() && DataOf(*this).State == 0;
}

// A range of 0 to 1 at value 0 draws an empty bar; with a maximum of 0 Qt would show its busy
// animation.
void TframeWizardCreateDevice_Searching::BeforeStepStart() {
    pbSearch->setMaximum(1);
    pbSearch->setValue(0);
}

void TframeWizardCreateDevice_Searching::AfterStepStart() {
    TCreationData_Device& creation = DataOf(*this);
    TfrmWizardCreateDevice* wizard = DeviceWizardOf(*this);
    if (!wizard) return;
    // The first showing starts the search. When SetStep() brings the wizard back here State is no
    // longer 0, so no second search is started.
    if (creation.State == 0) {
        creation.State = 1;
        wizard->StartSearch();
    } else {
        creation.State = 2;
        wizard->ApplySearch();
    }
}

// Sets the maximum before the value because QProgressBar ignores a value beyond its range. With
// Manual set, counts of 4 and 4 lead to the checking step, 4 and 3 only move the bar, and 0 and 0
// stay here, which is what the test for zero is for.
void TframeWizardCreateDevice_Searching::SearchProgress(int32_t searchCount, int32_t foundCount) {
    pbSearch->setMaximum(searchCount);
    pbSearch->setValue(foundCount);
    if (!GetData()) return;
    // Every port searched: the operator checks what was found, unless the service applies it by itself.
    if (foundCount != 0 && foundCount == searchCount && DataOf(*this).Manual)
        if (auto* wizard = DeviceWizardOf(*this)) wizard->SetStep(TfrmWizardCreateDevice::stChecking);
}

// The jump is needed because nextId() finds no step from here: checking never offers itself and
// the finish page wants State 3.
void TframeWizardCreateDevice_Searching::SearchFailed() {
    if (auto* wizard = DeviceWizardOf(*this)) wizard->SetStep(TfrmWizardCreateDevice::stFinish);
}

// ---- checking ----

TframeWizardCreateDevice_Checking::TframeWizardCreateDevice_Checking(QWidget* parent) : TFrameWizard(parent) {
    setObjectName("frameChecking");
    auto* layout = new QVBoxLayout(this);
    lblText =
        new QLabel(tr("The following devices is connected to your computer. You can add connected device "
                      "to database, skip it or set correspond device from database."),
                   this);
    lblText->setWordWrap(true);
    lvCheckedDevices = new QTreeWidget(this);
    lvCheckedDevices->setObjectName("lvCheckedDevices");
    lvCheckedDevices->setRootIsDecorated(false);
    lvCheckedDevices->setHeaderLabels(
        {tr("Connected device"), tr("Port"), tr("ID"), tr("Type"), tr("Action or existing device")});
    // The fifth column gets no width because a tree's header stretches its last section by
    // default.
    for (const auto& [column, width] : {std::pair{0, 150}, {1, 70}, {2, 40}, {3, 110}})
        lvCheckedDevices->setColumnWidth(column, width);
    lvCheckedDevices->setSortingEnabled(true);
    lvCheckedDevices->sortByColumn(0, Qt::AscendingOrder);
    btChange = new QPushButton(tr("Change..."), this);
    btChange->setObjectName("btChange");
    layout->addWidget(lblText);
    layout->addWidget(lvCheckedDevices);
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(btChange);
    layout->addLayout(row);
    QObject::connect(btChange, &QPushButton::clicked, this, [this] { ChangeSelected(); });
    QObject::connect(lvCheckedDevices, &QTreeWidget::itemDoubleClicked, this, [this] { ChangeSelected(); });
}

QString TframeWizardCreateDevice_Checking::GetInstruction() const {
    return tr("Which detected devices do you want to add or skip?");
}

QString TframeWizardCreateDevice_Checking::GetTitle() const {
    return tr("Checking and applying found hardware");
}

// The row holds a plain pointer and does not own the device. A null row, as currentItem() gives
// for an empty list, yields null.
TCheckedDevice* TframeWizardCreateDevice_Checking::RowDevice(const QTreeWidgetItem* row) {
    return row ? static_cast<TCheckedDevice*>(row->data(0, CheckedDeviceRole).value<void*>()) : nullptr;
}

// Both callers hold a TModelReadLock while this reads the device. The list is sorted, so setting a
// text may move the row; the item pointer stays valid where a row number would not.
void TframeWizardCreateDevice_Checking::FillRow(QTreeWidgetItem* row, TCheckedDevice* device) {
    row->setData(0, CheckedDeviceRole, QVariant::fromValue(static_cast<void*>(device)));
    row->setIcon(0, ImageIcon(GetObjectImageIndex(device)));
    row->setText(0, QString::fromStdString(device->GetName()));
    row->setText(1, device->GetPort() ? QString::fromStdString(device->GetPort()->GetName()) : QString());
    row->setText(2, QString::number(device->GetSlavePhysicalId()));
    row->setText(3, QString::fromStdString(device->GetTypeName()));
    // Should-create wins over a match: with both set the row shows the add text, with only a match
    // the matched device's name, with neither the skip text.
    row->setText(4, device->GetShouldCreate() ? tr(SAddDeviceAction)
                    : device->GetCorrespondDevice()
                        ? QString::fromStdString(device->GetCorrespondDevice()->GetName())
                        : tr(SSkipDeviceAction));
}

void TframeWizardCreateDevice_Checking::BeforeStepStart() {
    TCreationData_Device& creation = DataOf(*this);
    // State 3 lets the finish page take part. It must be set before SetStepDone(true) below, which
    // makes QWizard ask nextId() again for its buttons. Checked stays true for the rest of the run
    // and selects the finish text.
    creation.State = 3;
    creation.Checked = true;
    lvCheckedDevices->clear();
    {
        TModelReadLock model;
        for (int32_t i = 0; CheckedDevices && i < CheckedDevices->GetCount(); ++i)
            FillRow(new QTreeWidgetItem(lvCheckedDevices), CheckedDevices->GetCheckedDevices(i));
    }
    if (lvCheckedDevices->topLevelItemCount() > 0)
        lvCheckedDevices->setCurrentItem(lvCheckedDevices->topLevelItem(0));
    SetStepDone(true);
}

void TframeWizardCreateDevice_Checking::ChangeSelected() {
    QTreeWidgetItem* row = lvCheckedDevices->currentItem();
    TCheckedDevice* device = RowDevice(row);
    if (!device || !GetData()) return;
    TfrmEditCheckedDevice dialog(this);
    dialog.SetExclusion(DataOf(*this).Devices);
    dialog.SetCheckedDevice(device);
    if (dialog.exec() != QDialog::Accepted) return;
    // Taken only now, so that the model is not locked while the dialog waits for the operator. A
    // rejected dialog leaves the row as it was.
    TModelReadLock model;
    FillRow(row, device);
}

void TframeWizardCreateDevice_Checking::AfterStepFinish(bool abandoned) {
    TfrmWizardCreateDevice* wizard = DeviceWizardOf(*this);
    if (!wizard) return;
    if (abandoned) {
        wizard->FinishSearch();
        return;
    }
    TCreationData_Device& creation = DataOf(*this);
    {
        // IndexOf() keeps the run's set free of duplicates: two found devices matched to the same
        // device add it once. The braces release the lock before ApplySearch() calls the host.
        TModelReadLock model;
        for (int32_t i = 0; CheckedDevices && i < CheckedDevices->GetCount(); ++i)
            if (TDevice* device = CheckedDevices->GetCheckedDevices(i)->GetCorrespondDevice();
                device && creation.Devices->IndexOf(device) < 0)
                creation.Devices->Add(device);
    }
    // The search is still open at this point, because this page is left before the finish page is
    // entered and closes it.
    wizard->ApplySearch();
}

// ---- finish ----

TframeWizardCreateDevice_Finish::TframeWizardCreateDevice_Finish(QWidget* parent) : TFrameWizard(parent) {
    setObjectName("frameFinish");
    auto* layout = new QVBoxLayout(this);
    lblFinish = new QLabel(this);
    lblFinish->setObjectName("lblFinish");
    lblFinish->setWordWrap(true);
    layout->addWidget(lblFinish);
    layout->addStretch();
}

QString TframeWizardCreateDevice_Finish::GetInstruction() const {
    return tr("Add Hardware Wizard finished detecting new hardware");
}

QString TframeWizardCreateDevice_Finish::GetTitle() const {
    return tr("Finishing Add Hardware Wizard");
}

bool TframeWizardCreateDevice_Finish::IsStepEnabled() const {
    return GetData() && DataOf(*this).State == 3;
}

void TframeWizardCreateDevice_Finish::BeforeStepStart() {
    TCreationData_Device& creation = DataOf(*this);
    creation.State = 4;
    QString text = tr(SDeviceWizardFinished);
    if (creation.Checked) text += " " + tr(SDeviceWizardConfigure);
    lblFinish->setText(text);
    SetStepDone(true);
    if (auto* wizard = DeviceWizardOf(*this)) wizard->FinishSearch();
}

// ---- the wizard ----

TfrmWizardCreateDevice::TfrmWizardCreateDevice(QWidget* parent) : TfrmWizardCreateModelObject(parent) {
    setObjectName("frmWizardCreateDevice");
    setWindowTitle(tr(SDeviceWizardCaption));
    SetWelcome(tr(SDeviceWizardWelcomeTitle), tr(SDeviceWizardWelcomeText));
    // The order must follow TStep, since AddFrame() numbers pages by position: method 1, searching
    // 2, checking 3, finish 4.
    AddFrame(frameMethod = new TframeWizardCreateDevice_MethodSelection(this));
    AddFrame(frameSearching = new TframeWizardCreateDevice_Searching(this));
    AddFrame(frameChecking = new TframeWizardCreateDevice_Checking(this));
    AddFrame(frameFinish = new TframeWizardCreateDevice_Finish(this));
    frameFinish->setFinalPage(true);
    resize(560, 440);
}

TfrmWizardCreateDevice::~TfrmWizardCreateDevice() = default;

bool TfrmWizardCreateDevice::Run(int32_t) {
    setOption(QWizard::HaveHelpButton, false);
    SetPanelBackgrounds(this);
    // An unset source, no current object and an object that is not a host all end in null here.
    THost* host = dynamic_cast<THost*>(FObjectSource ? FObjectSource() : nullptr);
    if (!host) return false;
    TCreationData_Device creation;
    creation.Host = host;
    FData = &creation;
    // Declared after creation, so its destructor runs first, while FData still points at a living
    // object. FinishSearch() needs FData, hence the null comes after it; if the finish page
    // already closed the search, the call does nothing.
    struct TReset {
        TfrmWizardCreateDevice& Wizard;
        ~TReset() {
            // Whichever way the run ended (Cancel, the window closed, a failure), the service's search ends.
            Wizard.FinishSearch();
            Wizard.FData = nullptr;
        }
    } reset{*this};
    return Execute(&creation);
}

// Only jumps pass here; the Next button goes through nextId() and does reach the finish page from
// checking. The searching page was visited before, so the base class returns to it with back().
void TfrmWizardCreateDevice::SetStep(int index) {
    if (index == stFinish && FData && FData->State == 3) index = stSearching;
    TfrmWizardCreateModelObject::SetStep(index);
}

void TfrmWizardCreateDevice::StepChanged() {
    // From the searching step on there is no way back: the search runs on the service meanwhile.
    QList<QWizard::WizardButton> layout = {QWizard::Stretch, QWizard::NextButton, QWizard::FinishButton,
                                           QWizard::CancelButton};
    // Index 1 puts Back between the stretch and Next, on steps 0 and 1 only.
    if (currentId() < stSearching) layout.insert(1, QWizard::BackButton);
    setButtonLayout(layout);
}

void TfrmWizardCreateDevice::StartSearch() {
    if (!FData || !FData->Host) return;
    // Each callback carries the number of its own search, so a post from an earlier search no
    // longer matches when it is compared.
    const uint64_t number = ++FSearchNumber;
    const TMainThreadMailbox::TSender mailbox = FMailbox.Sender();
    bool started = false;
    try {
        started = FData->Host->StartSearchDevices(
            FData->Manual ? dsmManual : dsmAutomatic,
            [this, mailbox, number](void*, int32_t searchCount, int32_t foundCount) {
                // The callback runs on another thread, so it only posts; the tests below are made
                // later on the main thread. Progress counts only while the searching page is
                // shown, or a late one could ask for the checking step again.
                mailbox.Post([this, number, searchCount, foundCount] {
                    if (number == FSearchNumber && FData && currentPage() == frameSearching)
                        frameSearching->SearchProgress(searchCount, foundCount);
                });
            },
            [this, mailbox, number](void*) {
                mailbox.Post([this, number] {
                    if (number == FSearchNumber && FData) frameSearching->SearchFailed();
                });
            });
    } catch (...) {
        // An exception leaves started false, so it ends the same way as a refused start.
        TraceException(SDeviceSearchStartError);
    }
    FSearchOpen = started;
    // A search that cannot start ends at once.
    if (!started)
        FMailbox.Post([this, number] {
            // Queued rather than called directly: StartSearch() runs inside EnterStep() of the
            // searching page, and a jump from here would nest one step change in another.
            if (number == FSearchNumber && FData) frameSearching->SearchFailed();
        });
}

void TfrmWizardCreateDevice::ApplySearch() {
    if (!FData || !FData->Host || !FSearchOpen) return;
    try {
        FData->Host->ApplyFoundCheckedDevices();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

void TfrmWizardCreateDevice::FinishSearch() {
    if (!FSearchOpen || !FData || !FData->Host) return;
    // Cleared before the host is called, so that a search is finished once: the finish page, an
    // abandoned checking page and the end of Run() all come here. Errors from the host are shown
    // rather than passed on, which matters because Run() calls this from a destructor.
    FSearchOpen = false;
    // What the search still posts is of no use any more.
    ++FSearchNumber;
    try {
        FData->Host->FinishSearching();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

} // namespace kord
