/*
 * Shows a device, or a controller with its parts, as rows of name and value. SetObject takes the
 * object; the row methods read it back with GetObject and cast it, so an object of another class
 * gets no more than the inherited rows. The controller frame also passes the controller's sets to
 * embedded list frames and builds one further set itself, FChildControllers, by searching Devices.
 * UpdateTabs has to come last, since it judges by the row counts those frames have by then.
 */
#include "desk/views/frameViewDevice.h"

#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/model/ModelSet.h"
#include "desk/views/ViewFrameTexts.h"
#include "desk/views/frameViewHardwareSets.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

// The IsDeviceType tests are called with an unsigned code, so the conversion is kept in this one
// place.
uint32_t DeviceTypeOf(const TDevice& device) {
    return static_cast<uint32_t>(device.GetTypeCode());
}

} // namespace

// --- TframeViewDevice

TframeViewDevice::TframeViewDevice(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewDevice");
}

void TframeViewDevice::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* device = dynamic_cast<TDevice*>(GetObject());
    if (!device) return;
    AddRow("Type", QString::fromStdString(device->GetTypeName()));
    // Arvelt slaves get no version row; the rows after it are the same for them as for other
    // devices.
    if (!IsDeviceTypeArveltSlave(DeviceTypeOf(*device)))
        AddRow("Version", QString::fromStdString(device->GetVersionString()));
    AddRow("Physical ID", QString::number(device->GetSlavePhysicalId()));
    // A device without a port gets no such row. A port whose owner is unknown is listed as the
    // port itself, because the owner is tested before its type is read.
    if (TPort* port = device->GetConnectedPort()) {
        TDevice* owner = port->GetOwnerDevice();
        // The ports of a radio master are of no interest: the master itself is what it hangs on.
        if (owner && IsDeviceTypeSrdMaster(DeviceTypeOf(*owner)))
            AddObjectRow("Connected to", owner);
        else
            AddObjectRow("Connected to", port);
    }
    AddRow("Last Synchronization", SynchronizationTimeText(device->GetLastSynchronizationTime()));
}

// --- TframeViewController

TframeViewController::TframeViewController(QWidget* parent) : TframeViewDevice(parent) {
    setObjectName("frameViewController");
    pcAdditional = NewViewTabs(this, "pcAdditional");
    frameViewReaderSet1 = new TframeViewReaderSet;
    frameViewInputSet1 = new TframeViewInputSet;
    frameViewOutputSet1 = new TframeViewOutputSet;
    frameViewContollerGroupSet1 = new TframeViewContollerGroupSet;
    frameViewFuseSet1 = new TframeViewFuseSet;
    frameViewControllerSet1 = new TframeViewControllerSet;
    tsReaders = AddViewTab(pcAdditional, "tsReaders", "Readers", frameViewReaderSet1);
    tsInputs = AddViewTab(pcAdditional, "tsInputs", "Inputs", frameViewInputSet1);
    tsOutputs = AddViewTab(pcAdditional, "tsOutputs", "Outputs", frameViewOutputSet1);
    tsGroups = AddViewTab(pcAdditional, "tsGroups", "Groups", frameViewContollerGroupSet1);
    tsFuses = AddViewTab(pcAdditional, "tsFuses", "Fuses", frameViewFuseSet1);
    tsControllers = AddViewTab(pcAdditional, "tsControllers", "Control panels", frameViewControllerSet1);
    Splitter1 = AddBottomPart(pcAdditional);
    // Nothing is chosen yet, so the tabs stay hidden until UpdateTabs finds something to show.
    pcAdditional->hide();
}

// FChildControllers belongs to this frame and is freed here. The child widgets outlive this body,
// as the QWidget destructor deletes them later, so the embedded frame must drop its pointer first
// or it would be left with a freed set.
TframeViewController::~TframeViewController() {
    // The embedded frame lets go of the set before it goes.
    frameViewControllerSet1->SetObject(nullptr);
    TOBPersistent::FreeDetached(FChildControllers);
}

void TframeViewController::FillItems() {
    TframeViewDevice::FillItems();
    auto* controller = dynamic_cast<TController*>(GetObject());
    if (!controller) return;
    const uint32_t type = DeviceTypeOf(*controller);
    if (!controller->GetSerial().empty())
        AddRow("Serial number", QString::fromStdString(SerialNumberToStr(controller->GetSerial())));
    AddObjectRow("Parent group", controller->GetParentGroup());
    AddRow("Card touch to alarm", controller->GetIsCardTouchCheck()
                                      ? QString::number(controller->GetCardTouchToAlarm())
                                      : QString("Not checked"));
    // The temporary card limit is left out for the three master types named here.
    if (!IsDeviceTypeApbMaster(type) && !IsDeviceTypeElevatorMaster(type) && !IsDeviceTypeSrdMaster(type))
        AddRow("Maximal number of temporary cards",
               QString::number(controller->GetMaximalTemporaryCardCount()));
    AddRow("Inquiry period", QString::number(controller->GetInquiryPeriod()));
    AddRow("Number of loaded cards", QString::number(controller->GetLoadedCardCount()));
    // The clock is kept by the controller at the top of its line.
    const TDevice* timeRoot = controller->GetParentDevice();
    // A controller with no parent, or directly under a host, shows its own period. One below
    // another device shows the period of that parent, even if its own differs.
    if (!timeRoot || dynamic_cast<const THost*>(timeRoot)) timeRoot = controller;
    AddRow("Time synchronization period", FormatMinutes(timeRoot->GetTimeSynchronizationPeriod()));
    if (IsDeviceTypeSrdSlave(type) || IsDeviceTypeHub(type)) {
        AddRow("Battery level",
               BatteryLevelText(controller->GetBatteryLevel(), controller->GetBatteryVoltage()));
        AddRow("Signal strength",
               SignalStrengthText(controller->GetSignalStrength(), controller->GetSignalLevel1(),
                                  controller->GetSignalLevel2()));
    }
}

// The inherited call goes first because the code below asks GetObject for the object rather than
// using the argument. When it is not a controller, the six embedded frames are emptied, so that no
// list of the previous controller stays on show.
void TframeViewController::SetObject(TOBPersistent* object) {
    TframeViewDevice::SetObject(object);
    auto* controller = dynamic_cast<TController*>(GetObject());
    if (!controller) {
        for (TframeViewObject* frame : std::initializer_list<TframeViewObject*>{
                 frameViewReaderSet1, frameViewInputSet1, frameViewOutputSet1, frameViewContollerGroupSet1,
                 frameViewFuseSet1, frameViewControllerSet1})
            frame->SetObject(nullptr);
        UpdateTabs();
        return;
    }
    frameViewReaderSet1->SetObject(controller->GetReaderSet());
    frameViewInputSet1->SetObject(controller->GetInputSet());
    frameViewOutputSet1->SetObject(controller->GetOutputSet());
    frameViewContollerGroupSet1->SetObject(controller->GetGroups());
    frameViewFuseSet1->SetObject(controller->GetFuseSet());
    FillChildControllers();
    UpdateTabs();
}

// Rebuilds the set behind the control panels tab by going through Devices. A controller is taken
// when the shown one is its antipassback master or its parent device; one that meets both
// conditions is still added once, and the shown controller itself is passed over.
void TframeViewController::FillChildControllers() {
    auto* shown = dynamic_cast<TController*>(GetObject());
    // The set is made on first use and then refilled for each controller chosen. It is marked as
    // shared because its members are also held by Devices.
    if (!FChildControllers) {
        FChildControllers = TDeviceSet::Create(nullptr, false);
        FChildControllers->SetSharedObjects(true);
    }
    // The embedded frame shows the set anew once it has been filled again.
    frameViewControllerSet1->SetObject(nullptr);
    FChildControllers->Clear();
    // With no device list the loop does not run, and the frame gets an empty set.
    for (int32_t i = 0; Devices && shown && i < Devices->GetCount(); ++i) {
        auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
        if (controller && controller != shown &&
            (controller->GetApbMaster() == shown || controller->GetParentDevice() == shown))
            FChildControllers->Add(controller);
    }
    frameViewControllerSet1->SetObject(FChildControllers);
}

// Hiding a tab keeps its page in the tab widget, so indexOf still finds it when a later controller
// needs it again.
void TframeViewController::UpdateTabs() {
    const auto* controller = dynamic_cast<const TController*>(GetObject());
    const std::pair<QWidget*, TframeViewSet*> lists[] = {{tsReaders, frameViewReaderSet1},
                                                         {tsInputs, frameViewInputSet1},
                                                         {tsOutputs, frameViewOutputSet1},
                                                         {tsGroups, frameViewContollerGroupSet1},
                                                         {tsFuses, frameViewFuseSet1}};
    bool any = false;
    for (const auto& [tab, frame] : lists) {
        const bool visible = controller && frame->GetRowCount() > 0;
        pcAdditional->setTabVisible(pcAdditional->indexOf(tab), visible);
        any = any || visible;
    }
    // This tab goes by device type, not by row count. An antipassback master without readers,
    // inputs, outputs, groups or fuses still shows the control panels tab, even when that list is
    // empty.
    bool leads = false;
    if (controller) {
        const uint32_t type = DeviceTypeOf(*controller);
        leads = IsDeviceTypeApbMaster(type) || IsDeviceTypeSrdMaster(type) || type == 10;
    }
    pcAdditional->setTabVisible(pcAdditional->indexOf(tsControllers), leads);
    // The splitter's handle goes with the page control.
    pcAdditional->setVisible(any || leads);
}

} // namespace kord
