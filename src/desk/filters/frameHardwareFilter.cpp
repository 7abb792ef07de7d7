/*
 * Builds the form of hardware search criteria and copies it into a THardwareFilter. Each kind of
 * object gets a section made by AddKindList(), whose panel holds tick boxes from AddCheck(), each
 * with its own panel of values; signals show and hide the panels. The position of an entry in most
 * lists is also its enum value, because WriteToFilter() casts the current index, so texts and
 * enums must keep the same order. DeviceConnectionChanged() fills the port list on demand, and
 * lblResetClick() returns the lists to their first entries and applies the result.
 */
#include "desk/filters/frameHardwareFilter.h"

#include "core/hardware/Device.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Host.h"
#include "core/hardware/Port.h"
#include "core/reports/HardwareFilter.h"
#include "rtl/DeviceTypes.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <set>

namespace kord {

namespace {

// WriteToFilter() casts the index to TFilterType, and the third entry, index 2, has to match
// ftCustom for the criteria to show.
const QStringList HardwareFilterKinds = {"All", "<None>", "Custom..."};
// Keeps the first two positions of the longer list, so the same cast serves rooms and plans.
const QStringList HardwareFilterSimpleKinds = {"All", "<None>"};
// Shared by inputs, outputs, readers and doors. Each casts the index to its own enum, so a new
// order here would have to fit all four.
const QStringList HardwareFilterPlugged = {"Plugged", "Unplugged"};
// The device connection entry that fills the port list.
constexpr int HardwareFilterPluggedTo = 2;

// Keeps the array's order, which the casts in WriteToFilter() rely on: the second text is written
// as enum value 1.
template <size_t N>
QStringList HardwareFilterTexts(const std::array<const char*, N>& texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

// An empty list stays at index -1 until it is filled. The layout makes the list a child of the
// widget it lays out, so hiding a panel hides its lists as well.
QComboBox* TframeHardwareFilter::AddList(QVBoxLayout* layout, const char* name, const QStringList& items) {
    auto* list = new QComboBox(this);
    list->setObjectName(name);
    list->addItems(items);
    if (!items.isEmpty()) list->setCurrentIndex(0);
    layout->addWidget(list);
    return list;
}

// Makes a caption, the kind list and an indented panel, which is handed back through options and
// optionsLayout. Both are overwritten, so a caller that reuses its variables must fill one section
// before it asks for the next.
QComboBox* TframeHardwareFilter::AddKindList(QVBoxLayout* layout, const char* name, const char* caption,
                                             bool withCustom, QWidget*& options,
                                             QVBoxLayout*& optionsLayout) {
    layout->addWidget(new QLabel(caption, this));
    QComboBox* list = AddList(layout, name, withCustom ? HardwareFilterKinds : HardwareFilterSimpleKinds);
    options = new QWidget(this);
    optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(12, 0, 0, 0);
    layout->addWidget(options);
    // Hidden by hand because the list already stands at its first entry and the handler below runs
    // only on a later change.
    options->hide();
    if (withCustom)
        // The criteria show exactly while "Custom..." is chosen.
        QObject::connect(list, &QComboBox::currentIndexChanged, options,
                         [options](int index) { options->setVisible(index == ftCustom); });
    return list;
}

// The same pattern one level down: the value panel follows the tick box and starts hidden, as the
// box starts clear. Every value of a criterion has to go into valuesLayout before the next
// AddCheck() replaces it.
QCheckBox* TframeHardwareFilter::AddCheck(QVBoxLayout* layout, const char* name, const char* caption,
                                          QWidget*& values, QVBoxLayout*& valuesLayout) {
    auto* check = new QCheckBox(caption, this);
    check->setObjectName(name);
    layout->addWidget(check);
    values = new QWidget(this);
    valuesLayout = new QVBoxLayout(values);
    valuesLayout->setContentsMargins(12, 0, 0, 0);
    layout->addWidget(values);
    values->hide();
    QObject::connect(check, &QCheckBox::toggled, values, [values](bool on) { values->setVisible(on); });
    return check;
}

TframeHardwareFilter::TframeHardwareFilter(QWidget* parent) : TframeSearchFilter(parent) {
    setObjectName("frameHardwareFilter");
    QVBoxLayout* options = GetOptionsLayout();

    // These four point at the section and the criterion made last: AddKindList() replaces the
    // first pair, AddCheck() the second. The order of the statements below therefore decides where
    // each control lands.
    QWidget* panel = nullptr;
    QVBoxLayout* panelLayout = nullptr;
    QWidget* values = nullptr;
    QVBoxLayout* valuesLayout = nullptr;

    // Devices.
    cbDeviceFilter = AddKindList(options, "cbDeviceFilter", "Devices", true, panel, panelLayout);
    cbDeviceConnectionCheck =
        AddCheck(panelLayout, "cbDeviceConnectionCheck", "Connection", values, valuesLayout);
    // The index is cast to TDeviceFilterConnection, and "Plugged to" must stay at index 2, the
    // value of HardwareFilterPluggedTo.
    cbDeviceConnection =
        AddList(valuesLayout, "cbDeviceConnection", {"Connected", "Disconnected", "Plugged to", "Unplugged"});
    // Empty and disabled until "Plugged to" is chosen, when DeviceConnectionChanged() fills it.
    cbDeviceConnectedPort = AddList(valuesLayout, "cbDeviceConnectedPort", {});
    cbDeviceConnectedPort->setEnabled(false);
    // Connected once both lists exist, since the handler uses the port list as well.
    QObject::connect(cbDeviceConnection, &QComboBox::currentIndexChanged, this,
                     [this] { DeviceConnectionChanged(); });
    cbDeviceTypeCheck = AddCheck(panelLayout, "cbDeviceTypeCheck", "Type", values, valuesLayout);
    cbDeviceType = AddList(valuesLayout, "cbDeviceType", {});
    // The type code travels as item data, so a type's position in this list does not have to equal
    // its code; WriteToFilter() reads the data, not the index.
    for (const TDeviceTypeInfo& type : DeviceTypes())
        cbDeviceType->addItem(QString::fromUtf8(type.TypeName), static_cast<int>(type.TypeCode));
    if (cbDeviceType->count() > 0) cbDeviceType->setCurrentIndex(0);
    cbDeviceConflictsCheck =
        AddCheck(panelLayout, "cbDeviceConflictsCheck", "Conflicts", values, valuesLayout);
    cbDeviceConflicts = AddList(valuesLayout, "cbDeviceConflicts",
                                {"Conflicts of name", "Conflicts of address", "Conflicts of type"});
    // No conflict is preselected. The handler below picks the first one when the box is ticked and
    // leaves an earlier choice alone.
    cbDeviceConflicts->setCurrentIndex(-1);
    QObject::connect(cbDeviceConflictsCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on && cbDeviceConflicts->currentIndex() < 0) cbDeviceConflicts->setCurrentIndex(0);
    });
    cbDeviceStateCheck = AddCheck(panelLayout, "cbDeviceStateCheck", "State", values, valuesLayout);
    cbDeviceState = AddList(valuesLayout, "cbDeviceState", {});

    // Ports.
    cbPortFilter = AddKindList(options, "cbPortFilter", "Ports", true, panel, panelLayout);
    // AddKindList() has just replaced the panel, so criteria go to the ports from here on; the
    // sections below start the same way.
    cbPortConnectionCheck =
        AddCheck(panelLayout, "cbPortConnectionCheck", "Connection", values, valuesLayout);
    cbPortConnection = AddList(valuesLayout, "cbPortConnection", {"Connected", "Disconnected"});

    // Inputs and outputs.
    cbInputFilter = AddKindList(options, "cbInputFilter", "Inputs", true, panel, panelLayout);
    cbInputUsageCheck = AddCheck(panelLayout, "cbInputUsageCheck", "Functions", values, valuesLayout);
    // Relies on InputUsageStrings following the order of TInputUsage, as the chosen index is cast
    // to it; the outputs do the same with their own texts.
    cbInputUsage = AddList(valuesLayout, "cbInputUsage", HardwareFilterTexts(InputUsageStrings));
    cbInputConnectionCheck =
        AddCheck(panelLayout, "cbInputConnectionCheck", "Connection", values, valuesLayout);
    cbInputConnection = AddList(valuesLayout, "cbInputConnection", HardwareFilterPlugged);
    cbInputStateCheck = AddCheck(panelLayout, "cbInputStateCheck", "State", values, valuesLayout);
    cbInputState = AddList(valuesLayout, "cbInputState", {});
    cbOutputFilter = AddKindList(options, "cbOutputFilter", "Outputs", true, panel, panelLayout);
    cbOutputUsageCheck = AddCheck(panelLayout, "cbOutputUsageCheck", "Functions", values, valuesLayout);
    cbOutputUsage = AddList(valuesLayout, "cbOutputUsage", HardwareFilterTexts(OutputUsageStrings));
    cbOutputConnectionCheck =
        AddCheck(panelLayout, "cbOutputConnectionCheck", "Connection", values, valuesLayout);
    cbOutputConnection = AddList(valuesLayout, "cbOutputConnection", HardwareFilterPlugged);
    cbOutputStateCheck = AddCheck(panelLayout, "cbOutputStateCheck", "State", values, valuesLayout);
    cbOutputState = AddList(valuesLayout, "cbOutputState", {});

    // Readers.
    cbReaderFilter = AddKindList(options, "cbReaderFilter", "Readers", true, panel, panelLayout);
    cbReaderConnectionCheck =
        AddCheck(panelLayout, "cbReaderConnectionCheck", "Connection", values, valuesLayout);
    cbReaderConnection = AddList(valuesLayout, "cbReaderConnection", HardwareFilterPlugged);

    // Access points.
    cbAccessPointFilter =
        AddKindList(options, "cbAccessPointFilter", "Access points", true, panel, panelLayout);
    cbAccessPointConnectionCheck =
        AddCheck(panelLayout, "cbAccessPointConnectionCheck", "Connection", values, valuesLayout);
    cbAccessPointConnection =
        AddList(valuesLayout, "cbAccessPointConnection", {"Plugged to", "Unplugged from"});
    // Goes into the same value panel as the list above, so one tick shows both: the first says
    // plugged or unplugged, this one names the object.
    cbAccessPointConnectionObject =
        AddList(valuesLayout, "cbAccessPointConnectionObject",
                {"All", "Sensor", "RTE", "Free pass", "Blocking", "Lock", "Reader"});
    cbAccessPointStateCheck = AddCheck(panelLayout, "cbAccessPointStateCheck", "State", values, valuesLayout);
    cbAccessPointState = AddList(valuesLayout, "cbAccessPointState", {});
    cbAccessPointLockCheck = AddCheck(panelLayout, "cbAccessPointLockCheck", "Lock", values, valuesLayout);
    cbAccessPointLock = AddList(valuesLayout, "cbAccessPointLock", {});
    // Uses the current panel by reference, so a range joins the section being built when it is
    // called. The spin boxes come back through minimum and maximum, and both begin at 0, the low
    // end of their range.
    auto addRange = [&](const char* checkName, const char* caption, const char* minName, const char* maxName,
                        QSpinBox*& minimum, QSpinBox*& maximum) {
        QCheckBox* check = AddCheck(panelLayout, checkName, caption, values, valuesLayout);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Between", this));
        minimum = new QSpinBox(this);
        minimum->setObjectName(minName);
        minimum->setRange(0, 65535);
        row->addWidget(minimum);
        row->addWidget(new QLabel("and", this));
        maximum = new QSpinBox(this);
        maximum->setObjectName(maxName);
        maximum->setRange(0, 65535);
        row->addWidget(maximum);
        // The row goes into the panel AddCheck() has just made, so both boxes appear with the
        // tick.
        valuesLayout->addLayout(row);
        return check;
    };
    cbAccessPointLockTimeCheck =
        addRange("cbAccessPointLockTimeCheck", "Lock open time", "seAccessPointLockTimeMin",
                 "seAccessPointLockTimeMax", seAccessPointLockTimeMin, seAccessPointLockTimeMax);
    cbAccessPointDoorTimeCheck =
        addRange("cbAccessPointDoorTimeCheck", "Door open time", "seAccessPointDoorTimeMin",
                 "seAccessPointDoorTimeMax", seAccessPointDoorTimeMin, seAccessPointDoorTimeMax);

    // Doors.
    cbDoorFilter = AddKindList(options, "cbDoorFilter", "Doors", true, panel, panelLayout);
    cbDoorConnectionCheck =
        AddCheck(panelLayout, "cbDoorConnectionCheck", "Connection", values, valuesLayout);
    cbDoorConnection = AddList(valuesLayout, "cbDoorConnection", HardwareFilterPlugged);
    cbDoorTypeCheck = AddCheck(panelLayout, "cbDoorTypeCheck", "Type", values, valuesLayout);
    // Index order stands for enum values again: TDoorType here, TAntipassbackType below.
    cbDoorType = AddList(valuesLayout, "cbDoorType", HardwareFilterTexts(DoorTypeStrings));
    cbDoorAntipassbackCheck =
        AddCheck(panelLayout, "cbDoorAntipassbackCheck", "Antipassback", values, valuesLayout);
    cbDoorAntipassback =
        AddList(valuesLayout, "cbDoorAntipassback", HardwareFilterTexts(AntipassbackTypeStrings));

    // Rooms and plans: kinds only.
    cbRoomFilter = AddKindList(options, "cbRoomFilter", "Rooms", false, panel, panelLayout);
    // Without "Custom..." no handler is connected, so the panel made for this section stays empty
    // and hidden.
    cbPlanFilter = AddKindList(options, "cbPlanFilter", "Plans", false, panel, panelLayout);

    AddApply();
}

// Runs on a change of the connection list, and also when the reset emits the signal by hand. The
// port list is rebuilt each time "Plugged to" arrives, so it reflects the devices of that moment
// and its selection starts at the first port.
void TframeHardwareFilter::DeviceConnectionChanged() {
    if (cbDeviceConnection->currentIndex() != HardwareFilterPluggedTo) {
        // With no current entry the list's text is empty, and that is what WriteToFilter() then
        // passes as the port name.
        cbDeviceConnectedPort->setCurrentIndex(-1);
        cbDeviceConnectedPort->setEnabled(false);
        return;
    }
    // The computer's ports first, then those of every device, each name once.
    QStringList names;
    // Drops repeated names while the list keeps the order of first sight: ports A and B on the
    // host and B and C on a device give A, B, C.
    std::set<std::string> seen;
    // A null device, a device without ports and a null port add nothing, so the calls below need
    // no tests of their own.
    auto addPorts = [&](const TDevice* device) {
        for (int32_t i = 0; device && device->GetPorts() && i < device->GetPorts()->GetCount(); ++i)
            if (const TPort* port = device->GetPorts()->GetPorts(i);
                port && seen.insert(port->GetName()).second)
                names << QString::fromStdString(port->GetName());
    };
    addPorts(Host);
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        addPorts(Devices->GetItemsAs<TDevice>(i));
    cbDeviceConnectedPort->clear();
    cbDeviceConnectedPort->addItems(names);
    if (names.isEmpty()) {
        // Nothing to be plugged to.
        cbDeviceConnection->setCurrentIndex(dvfConnected);
        // Changing the selection has already called this method again through the signal, and that
        // call cleared the port selection and disabled the list.
        return;
    }
    cbDeviceConnectedPort->setCurrentIndex(0);
    cbDeviceConnectedPort->setEnabled(true);
}

// Tick boxes and spin boxes keep their state, but the criteria panels disappear because each kind
// list returns to "All" and its handler hides the panel.
void TframeHardwareFilter::lblResetClick() {
    edObjectName->clear();
    for (QComboBox* list : {cbDeviceFilter,
                            cbPortFilter,
                            cbInputFilter,
                            cbOutputFilter,
                            cbReaderFilter,
                            cbAccessPointFilter,
                            cbDoorFilter,
                            cbDeviceConnection,
                            cbDeviceConnectedPort,
                            cbDeviceType,
                            cbDeviceConflicts,
                            cbPortConnection,
                            cbInputUsage,
                            cbInputConnection,
                            cbOutputUsage,
                            cbOutputConnection,
                            cbReaderConnection,
                            cbAccessPointConnection,
                            cbAccessPointConnectionObject,
                            cbAccessPointLock,
                            cbDoorConnection,
                            cbDoorType,
                            cbDoorAntipassback,
                            cbRoomFilter,
                            cbPlanFilter}) {
        // An empty list can only stand at -1, so that counts as its first position.
        const int first = list->count() > 0 ? 0 : -1;
        // Setting the same entry raises no change: the handlers run all the same.
        if (list->currentIndex() == first)
            emit list->currentIndexChanged(first);
        else
            list->setCurrentIndex(first);
    }
    // Comes last, so that the filter is applied once, with the lists already reset.
    btnApply->click();
}

// Copies the form into the given filter, section by section. The device connection, its port and
// the device type are written only when ticked; otherwise the filter keeps what it held. The other
// criteria write their value whatever the tick says, and pass the tick beside it.
void TframeHardwareFilter::WriteToFilter(THardwareFilter& filter) const {
    // A list with nothing chosen has index -1. Both helpers turn that into 0, the first enum
    // value, so that no cast sees a negative number.
    auto kind = [](const QComboBox* list) {
        return static_cast<TFilterType>(std::max(0, list->currentIndex()));
    };
    auto index = [](const QComboBox* list) { return std::max(0, list->currentIndex()); };
    filter.SetNameFilter(edObjectName->text().toStdString());

    TDeviceFilter& devices = filter.DeviceFilter;
    devices.SetFilterType(kind(cbDeviceFilter));
    devices.SetConnectionChecked(cbDeviceConnectionCheck->isChecked());
    if (cbDeviceConnectionCheck->isChecked()) {
        devices.SetConnection(static_cast<TDeviceFilterConnection>(index(cbDeviceConnection)));
        devices.SetPluggedToPort(cbDeviceConnectedPort->currentText().toStdString());
    }
    devices.SetDeviceTypeChecked(cbDeviceTypeCheck->isChecked());
    // With no entry in the list the data is an invalid QVariant, and toInt() gives 0.
    if (cbDeviceTypeCheck->isChecked()) devices.SetDeviceType(cbDeviceType->currentData().toInt());
    devices.SetConflictsChecked(cbDeviceConflictsCheck->isChecked());
    // Until the box is first ticked the list stands at -1, so this passes the first conflict
    // together with a cleared tick.
    devices.SetConflicts(static_cast<TDeviceFilterConflicts>(index(cbDeviceConflicts)));
    devices.SetStateChecked(cbDeviceStateCheck->isChecked());

    filter.PortFilter.SetFilterType(kind(cbPortFilter));
    filter.PortFilter.SetConnectionChecked(cbPortConnectionCheck->isChecked());
    filter.PortFilter.SetConnection(static_cast<TPortFilterConnection>(index(cbPortConnection)));

    filter.InputFilter.SetFilterType(kind(cbInputFilter));
    filter.InputFilter.SetConnectionChecked(cbInputConnectionCheck->isChecked());
    filter.InputFilter.SetConnection(static_cast<TInputFilterConnection>(index(cbInputConnection)));
    filter.InputFilter.SetUsageChecked(cbInputUsageCheck->isChecked());
    filter.InputFilter.SetUsage(static_cast<TInputUsage>(index(cbInputUsage)));
    filter.InputFilter.SetStateChecked(cbInputStateCheck->isChecked());

    filter.OutputFilter.SetFilterType(kind(cbOutputFilter));
    filter.OutputFilter.SetConnectionChecked(cbOutputConnectionCheck->isChecked());
    filter.OutputFilter.SetConnection(static_cast<TOutputFilterConnection>(index(cbOutputConnection)));
    filter.OutputFilter.SetUsageChecked(cbOutputUsageCheck->isChecked());
    filter.OutputFilter.SetUsage(static_cast<TOutputUsage>(index(cbOutputUsage)));
    filter.OutputFilter.SetStateChecked(cbOutputStateCheck->isChecked());

    filter.ReaderFilter.SetFilterType(kind(cbReaderFilter));
    filter.ReaderFilter.SetConnectionChecked(cbReaderConnectionCheck->isChecked());
    filter.ReaderFilter.SetConnection(static_cast<TReaderFilterConnection>(index(cbReaderConnection)));

    TAccessPointFilter& points = filter.AccessPointFilter;
    points.SetFilterType(kind(cbAccessPointFilter));
    points.SetConnectionChecked(cbAccessPointConnectionCheck->isChecked());
    // Two indexes describe this criterion: 1 here and 6 in the next call stand for "Unplugged
    // from" and "Reader".
    points.SetConnection(static_cast<TAccessPointFilterConnection>(index(cbAccessPointConnection)));
    points.SetConnectionObject(
        static_cast<TAccessPointFilterConnectionObject>(index(cbAccessPointConnectionObject)));
    points.SetStateChecked(cbAccessPointStateCheck->isChecked());
    points.SetLockChecked(cbAccessPointLockCheck->isChecked());
    points.SetLockTimeChecked(cbAccessPointLockTimeCheck->isChecked());
    // The spin boxes already hold each end within 0 to 65535, so the values go over as they are.
    points.SetLockTimeMin(seAccessPointLockTimeMin->value());
    points.SetLockTimeMax(seAccessPointLockTimeMax->value());
    points.SetDoorTimeChecked(cbAccessPointDoorTimeCheck->isChecked());
    points.SetDoorTimeMin(seAccessPointDoorTimeMin->value());
    points.SetDoorTimeMax(seAccessPointDoorTimeMax->value());

    filter.DoorFilter.SetFilterType(kind(cbDoorFilter));
    filter.DoorFilter.SetConnectionChecked(cbDoorConnectionCheck->isChecked());
    filter.DoorFilter.SetConnection(static_cast<TDoorFilterConnection>(index(cbDoorConnection)));
    filter.DoorFilter.SetDoorTypeChecked(cbDoorTypeCheck->isChecked());
    filter.DoorFilter.SetDoorType(static_cast<TDoorType>(index(cbDoorType)));
    filter.DoorFilter.SetAntipassbackChecked(cbDoorAntipassbackCheck->isChecked());
    filter.DoorFilter.SetAntipassback(static_cast<TAntipassbackType>(index(cbDoorAntipassback)));

    // These two lists have no third entry, so only index 0 or 1 is cast and ftCustom cannot come
    // out.
    filter.RoomFilter.SetFilterType(kind(cbRoomFilter));
    filter.PlanFilter.SetFilterType(kind(cbPlanFilter));
}

} // namespace kord
