/*
 * Fills the lists of hardware elements, one row per object. Each frame's constructor sets the
 * column captions and widths, and its FillListItem runs the base class's version first, then casts
 * the object and appends its values to item.SubItems. The values carry no column names, so their
 * order has to match the captions after the first one. The controller list extends the device list
 * and relies on the values that one has already appended. An object that fails a class's cast gets
 * no values from that class.
 */
#include "desk/views/frameViewHardwareSets.h"

#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/Reader.h"
#include "core/model/ModelStrings.h"
#include "desk/common/OperatorRights.h"
#include "desk/views/ViewFrameTexts.h"
#include "rtl/DeviceTypes.h"

namespace kord {

namespace {

// The 64-bit parameter lets signed and unsigned 32-bit numbers alike widen without a change of
// value before they are written in decimal.
QString HardwareNumber(int64_t value) {
    return QString::number(value);
}

} // namespace

bool ReaderShowsAccessPoint(const TModelObject& reader) {
    // The pointer form of dynamic_cast yields null instead of throwing, so an object that is no
    // reader, a reader without a device and a reader on a device that is no controller all end in
    // false.
    const auto* element = dynamic_cast<const TReader*>(&reader);
    const auto* controller = element ? dynamic_cast<const TController*>(element->GetDevice()) : nullptr;
    return controller && !IsDeviceTypeElevatorMaster(static_cast<uint32_t>(controller->GetTypeCode()));
}

// --- devices

TframeViewDeviceSet::TframeViewDeviceSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewDeviceSet");
    SetColumns({"Device", "Type", "Version", "Physical Id", "Synchronized"}, {120, 150, -1, 70, 80});
}

void TframeViewDeviceSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* device = dynamic_cast<const TDevice*>(object);
    if (!device) return;
    // Four values for the four columns after "Device". TframeViewControllerSet counts on exactly
    // these and puts its own behind them, so a value added here would shift the controller columns
    // as well.
    item.SubItems << QString::fromStdString(device->GetTypeName())
                  << QString::fromStdString(device->GetVersionString())
                  << HardwareNumber(device->GetSlavePhysicalId())
                  << SynchronizationTimeText(device->GetLastSynchronizationTime());
}

TframeViewControllerSet::TframeViewControllerSet(QWidget* parent) : TframeViewDeviceSet(parent) {
    setObjectName("frameViewControllerSet");
    // The first five columns keep the order of the device list, because its FillListItem fills
    // them. With the three values appended below, that makes 1 + 4 + 3 = 8 columns.
    SetColumns({"Control panel", "Type", "Version", "Physical Id", "Synchronized", "Parent group",
                "Card touch to alarm", "Inquiry period"},
               {100, 150, -1, 70, 80, 100, 130, 80});
}

void TframeViewControllerSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewDeviceSet::FillListItem(item, object);
    const auto* controller = dynamic_cast<const TController*>(object);
    if (!controller) return;
    // A controller without a parent group reads "<None>". The card touch number appears only while
    // the check is on; otherwise a text takes its place, so the inquiry period stays in the last
    // column either way.
    item.SubItems << GetObjectCaption(controller->GetParentGroup())
                  << (controller->GetIsCardTouchCheck() ? HardwareNumber(controller->GetCardTouchToAlarm())
                                                        : QString("Not checked"))
                  << HardwareNumber(controller->GetInquiryPeriod());
}

// --- elements

TframeViewReaderSet::TframeViewReaderSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewReaderSet");
    SetColumns({"Reader", "Index", "Access point"}, {100, -1, 200});
}

void TframeViewReaderSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* reader = dynamic_cast<const TReader*>(object);
    if (!reader) return;
    item.SubItems << HardwareNumber(reader->GetDeviceIndex());
    // The access point is the last column, so leaving it out shifts nothing: an elevator master's
    // reader gets only its index, an ordinary controller's reader gets both values.
    if (ReaderShowsAccessPoint(*reader)) item.SubItems << GetObjectCaption(reader->GetAccessPoint());
}

bool TframeViewReaderSet::AcceptObject(TModelObject* object) {
    const auto* reader = dynamic_cast<const TReader*>(object);
    const TDevice* device = reader ? reader->GetDevice() : nullptr;
    // The answer for an elevator master is given here without asking the base class, so the
    // operator's right has to be tested explicitly. Reader 0 is listed if it is permitted; reader
    // 1 is refused whatever the rights.
    if (device && IsDeviceTypeElevatorMaster(static_cast<uint32_t>(device->GetTypeCode())))
        return reader->GetDeviceIndex() == 0 && IsObjectPermitted(object);
    // Readers of other devices, readers without a device and objects that are no readers follow
    // the general rule of the set.
    return TframeViewSet::AcceptObject(object);
}

TframeViewInputSet::TframeViewInputSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewInputSet");
    SetColumns({"Input", "Index", "Functions", "Connected device", "State"}, {80, -1, 60, 150, 60});
}

void TframeViewInputSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* input = dynamic_cast<const TInput*>(object);
    if (!input) return;
    item.SubItems << HardwareNumber(input->GetDeviceIndex())
                  << EnumerationText(InputUsageStrings, input->GetUsage())
                  << GetObjectCaption(input->GetConnectedObject());
    // The state is left out for this one device type. It can be skipped without moving other
    // values because it is the last column; an input without a device still shows its mode.
    const TDevice* device = input->GetDevice();
    if (!device || !IsDeviceTypeArveltSlave(static_cast<uint32_t>(device->GetTypeCode())))
        item.SubItems << EnumerationText(InputModeStrings, input->GetMode());
}

TframeViewOutputSet::TframeViewOutputSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewOutputSet");
    SetColumns({"Output", "Index", "Functions", "Connected device", "State"}, {100, -1, 80, 150, 120});
}

void TframeViewOutputSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* output = dynamic_cast<const TOutput*>(object);
    if (!output) return;
    // The state text combines two sources: the output's mode and the osTrouble bit, masked out of
    // GetStates so that other bits set there do not count as trouble.
    item.SubItems << HardwareNumber(output->GetDeviceIndex())
                  << EnumerationText(OutputUsageStrings, output->GetUsage())
                  << GetObjectCaption(output->GetConnectedObject())
                  << QString::fromStdString(ConvertOutputStateToString(
                         output->GetMode(), (output->GetStates() & osTrouble) != 0));
}

TframeViewFuseSet::TframeViewFuseSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewFuseSet");
    SetColumns({"Fuse", "Index", "State"}, {100, -1, 60});
}

void TframeViewFuseSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* fuse = dynamic_cast<const TFuse*>(object);
    if (!fuse) return;
    item.SubItems << HardwareNumber(fuse->GetDeviceIndex())
                  << EnumerationText(FuseModeStrings, fuse->GetFuseMode());
}

TframeViewContollerGroupSet::TframeViewContollerGroupSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewContollerGroupSet");
    SetColumns({"Objects", "Control panel", "Index", "Doors group", "Default"}, {100, 100, -1, 100, -1});
}

void TframeViewContollerGroupSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* group = dynamic_cast<const TControllerGroup*>(object);
    if (!group) return;
    // The controller and the door group are shown by caption, so a missing one reads "<None>" and
    // still takes up its column. The flag becomes 1 or 0 because EnumerationText takes a number
    // along with its table.
    item.SubItems << GetObjectCaption(group->GetController()) << HardwareNumber(group->GetControllerIndex())
                  << GetObjectCaption(group->GetControllerDoorGroup())
                  << EnumerationText(BooleanStrings, group->GetIsDefault() ? 1 : 0);
}

} // namespace kord
