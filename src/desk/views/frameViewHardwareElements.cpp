/*
 * Shows the parts of the access hardware as rows of name and value: controller groups, readers,
 * inputs, outputs, fuses, doors, access points, elevators and print readers. The row methods take
 * the object from GetObject and cast it, and an object of another class adds no rows of its own.
 * Physical doors extend the rows of plain doors, while both kinds of access point share
 * AddPhysicalAccessPointRows. The controller group and the elevator also have a list in a tab
 * below the rows, the first filled in SetObject, the second together with its rows.
 */
#include "desk/views/frameViewHardwareElements.h"

#include "core/access/AccessPoint.h"
#include "core/access/DoorGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/model/ModelStrings.h"
#include "desk/common/ObjectImages.h"
#include "desk/views/ViewFrameTexts.h"
#include "desk/views/frameViewHardwareSets.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

// A missing device counts as no slave, so an input without a device still gets its state row.
bool IsFreeLogicSlaveDevice(const TDevice* device) {
    return device && IsDeviceTypeArveltSlave(static_cast<uint32_t>(device->GetTypeCode()));
}

} // namespace

// --- controller group

TframeViewControllerGroup::TframeViewControllerGroup(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewControllerGroup");
    frameViewControllerSet1 = new TframeViewControllerSet;
    pcAdditional = NewViewTabs(this, "pcAdditional");
    tsChildControllers =
        AddViewTab(pcAdditional, "tsChildControllers", "Child control panels", frameViewControllerSet1);
    Splitter1 = AddBottomPart(pcAdditional);
    pcAdditional->hide();
}

// The list has to receive its set before its rows are counted. As this is the sole tab, the tab
// widget is shown and hidden with it; a group without child controllers shows nothing but its
// rows.
void TframeViewControllerGroup::SetObject(TOBPersistent* object) {
    TframeViewObjectListed::SetObject(object);
    auto* group = dynamic_cast<TControllerGroup*>(GetObject());
    frameViewControllerSet1->SetObject(group ? group->GetChildControllers() : nullptr);
    const bool visible = group && frameViewControllerSet1->GetRowCount() > 0;
    pcAdditional->setTabVisible(pcAdditional->indexOf(tsChildControllers), visible);
    pcAdditional->setVisible(visible);
}

void TframeViewControllerGroup::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* group = dynamic_cast<TControllerGroup*>(GetObject());
    if (!group) return;
    AddObjectRow("Control panel", group->GetController());
    AddRow("Control panel index", QString::number(group->GetControllerIndex()));
    AddObjectRow("Assotiated doors group", group->GetControllerDoorGroup());
    // The flag is turned into index 0 or 1 of BooleanStrings, the false text being the first.
    AddRow("Default", EnumerationText(BooleanStrings, group->GetIsDefault() ? 1 : 0));
    AddRow("CLMType", EnumerationText(ClmTypeStrings, group->GetCLMType()));
    AddRow("Engineer code", QString::fromStdString(group->GetEngineerCode()));
    AddRow("Chief code", QString::fromStdString(group->GetChiefCode()));
}

// --- elements

TframeViewReader::TframeViewReader(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewReader");
}

void TframeViewReader::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* reader = dynamic_cast<TReader*>(GetObject());
    if (!reader) return;
    AddObjectRow("Control panel", reader->GetDevice());
    // Whether the access point is listed is decided by ReaderShowsAccessPoint, not by whether one
    // is set.
    if (ReaderShowsAccessPoint(*reader)) AddObjectRow("Access point", reader->GetAccessPoint());
    AddRow("Reader type", EnumerationText(ReaderTypeStrings, reader->GetReaderType()));
}

TframeViewInput::TframeViewInput(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewInput");
}

void TframeViewInput::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* input = dynamic_cast<TInput*>(GetObject());
    if (!input) return;
    AddObjectRow("Control panel", input->GetDevice());
    AddObjectRow("Connected device", input->GetConnectedObject());
    AddRow("Functions", EnumerationText(InputUsageStrings, input->GetUsage()));
    // Inputs of Arvelt slaves have no state row. The return skips whatever follows, so a row meant
    // for these inputs too must be added above it.
    if (IsFreeLogicSlaveDevice(input->GetDevice())) return;
    // The masked bit goes before the mode: a masked input reads "Masked" whatever its mode is.
    AddRow("State", (input->GetStates() & isMasked) != 0
                        ? QString("Masked")
                        : EnumerationText(InputModeStrings, input->GetMode()));
}

TframeViewOutput::TframeViewOutput(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewOutput");
}

void TframeViewOutput::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* output = dynamic_cast<TOutput*>(GetObject());
    if (!output) return;
    AddObjectRow("Control panel", output->GetDevice());
    AddObjectRow("Connected device", output->GetConnectedObject());
    AddRow("Functions", EnumerationText(OutputUsageStrings, output->GetUsage()));
    // Trouble is a bit among the states and not a mode, so it is passed beside the mode and the
    // converter makes one text from both.
    AddRow("State", QString::fromStdString(ConvertOutputStateToString(
                        output->GetMode(), (output->GetStates() & osTrouble) != 0)));
}

TframeViewFuse::TframeViewFuse(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewFuse");
}

void TframeViewFuse::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* fuse = dynamic_cast<TFuse*>(GetObject());
    if (!fuse) return;
    AddObjectRow("Control panel", fuse->GetDevice());
    AddRow("State", EnumerationText(FuseModeStrings, fuse->GetFuseMode()));
}

// --- doors and access points

TframeViewDoor::TframeViewDoor(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewDoor");
}

void TframeViewDoor::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* door = dynamic_cast<TDoor*>(GetObject());
    if (!door) return;
    AddRow("Type", QString::fromStdString(door->GetDoorTypeString()));
    AddObjectRow("Parent group", door->GetParentGroup());
}

TframeViewPhysicalDoor::TframeViewPhysicalDoor(QWidget* parent) : TframeViewDoor(parent) {
    setObjectName("frameViewPhysicalDoor");
}

// The type and parent group rows come from the plain door frame, so a change there shows up here
// as well.
void TframeViewPhysicalDoor::FillItems() {
    TframeViewDoor::FillItems();
    auto* door = dynamic_cast<TPhysicalDoor*>(GetObject());
    if (!door) return;
    AddObjectRow("Connected control panel", door->GetController());
    AddRow("Antipassback", EnumerationText(AntipassbackTypeStrings, door->GetAntipassback()));
    AddRow("Quick pass", EnumerationText(DisabledEnabledStrings, door->GetQuickPassEnabled() ? 1 : 0));
    AddRow("Pin enter time", QString::number(door->GetPinEnterTime()));
}

TframeViewAccessPoint::TframeViewAccessPoint(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewAccessPoint");
}

// The hardware rows need a physical door that has a controller, and a door index of 0 or 1. With
// index 2, or with a door of another class, the list ends after the door row. A missing door is no
// special case, since casting null gives null.
void TframeViewAccessPoint::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* point = dynamic_cast<TAccessPoint*>(GetObject());
    if (!point) return;
    AddObjectRow("Door", point->GetDoor());
    auto* door = dynamic_cast<TPhysicalDoor*>(point->GetDoor());
    const int32_t index = point->GetDoorIndex();
    if (door && door->GetController() && (index == 0 || index == 1))
        AddPhysicalAccessPointRows(door->GetPhysicalAccessPoint(index));
}

// Adds nothing for null. Both callers rely on this and pass on the result of a lookup or a cast
// without testing it.
void TframeViewAccessPoint::AddPhysicalAccessPointRows(const TPhysicalAccessPoint* point) {
    if (!point) return;
    AddObjectRow("Reader #", point->GetReader(), true);
    AddObjectRow("Sensor", point->GetSensor(), true);
    AddObjectRow("RTE", point->GetRTE(), true);
    AddObjectRow("Free pass", point->GetFire(), true);
    AddObjectRow("Blocking", point->GetBurglary(), true);
    AddObjectRow("Lock", point->GetLockOut(), true);
    // The time is given only when the opening time is controlled; otherwise the number would
    // suggest a limit that is not applied.
    AddRow("Door time",
           point->GetIsControlOpenTime() ? QString::number(point->GetOpenTime()) : QString("Not controlled"));
    // The two alarm flags say that an alarm is disabled, so true reads "Disabled" and false
    // "Enabled".
    AddRow("Alarm when door is opened too long", point->GetTooLongAlarmDisabled() ? "Disabled" : "Enabled");
    AddRow("Alarm when door is forced opened",
           point->GetForcedOpenedAlarmDisabled() ? "Disabled" : "Enabled");
}

TframeViewPhysicalAccessPoint::TframeViewPhysicalAccessPoint(QWidget* parent)
    : TframeViewAccessPoint(parent) {
    setObjectName("frameViewPhysicalAccessPoint");
}

// Calls the rows of TframeViewObjectListed directly and passes over those of
// TframeViewAccessPoint. The object here is the physical point itself, so there is no door row and
// no search through a door; only the shared helper is used.
void TframeViewPhysicalAccessPoint::FillItems() {
    TframeViewObjectListed::FillItems();
    AddPhysicalAccessPointRows(dynamic_cast<TPhysicalAccessPoint*>(GetObject()));
}

// --- elevators and print readers

TframeViewElevator::TframeViewElevator(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewElevator");
    lvChildren = new QTreeWidget;
    lvChildren->setObjectName("lvChildren");
    lvChildren->setColumnCount(2);
    lvChildren->setHeaderLabels({"Index", "Name"});
    lvChildren->header()->resizeSection(0, 60);
    lvChildren->header()->resizeSection(1, 250);
    lvChildren->setRootIsDecorated(false);
    lvChildren->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvChildren->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvChildren->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pcAdditional = NewViewTabs(this, "pcAdditional");
    tsFloors = AddViewTab(pcAdditional, "tsFloors", "Levels", lvChildren);
    Splitter1 = AddBottomPart(pcAdditional);
}

// The levels list is a separate widget and is cleared before the class is checked, so the levels
// of an earlier elevator go even when the new object is not one.
void TframeViewElevator::FillItems() {
    TframeViewObjectListed::FillItems();
    lvChildren->clear();
    auto* elevator = dynamic_cast<TElevator*>(GetObject());
    if (!elevator) return;
    AddObjectRow("Control panel", elevator->GetController());
    const int32_t count = elevator->GetFloorCount();
    AddRow("Levels", QString::number(count));
    // Painting is held back while the rows are added. The loop must not return early, or the list
    // would stay frozen.
    lvChildren->setUpdatesEnabled(false);
    // The rows run to the elevator's floor count, not to the size of its set of doors. With a
    // count of 5 and 3 doors there are rows 0 to 4; rows 3 and 4 have no door behind them, so they
    // get the caption for null and no icon.
    for (int32_t i = 0; i < count; ++i) {
        const TPhysicalDoorSet* levels = elevator->GetFloors();
        TPhysicalDoor* level = levels && i < levels->GetCount() ? levels->GetDoor(i) : nullptr;
        // Constructing the item with the tree as its parent appends it and gives the tree
        // ownership, so it is not added or deleted here.
        auto* item = new QTreeWidgetItem(lvChildren, {QString::number(i), GetObjectCaption(level)});
        if (level) item->setIcon(0, ImageIcon(GetObjectImageIndex(level)));
    }
    lvChildren->setUpdatesEnabled(true);
}

TframeViewPrintReader::TframeViewPrintReader(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewPrintReader");
    ListView1 = new QTreeWidget;
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({"Job name", "Job status"});
    ListView1->setRootIsDecorated(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Splitter1 = AddBottomPart(ListView1);
    // A hidden part takes its splitter handle along: the rows fill the frame.
    ListView1->hide();
}

void TframeViewPrintReader::FillItems() {
    // A print reader is known by its printer: its own name is not listed.
    if (auto* reader = dynamic_cast<TPrintReader*>(GetObject()))
        AddRow("Printer", QString::fromStdString(reader->GetPrinterName()));
}

} // namespace kord
