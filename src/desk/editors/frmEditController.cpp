/*
 * Edits one controller on several tabs: address, timing, limits, indication, reactions, groups and
 * the free pass input. SetObject works out from the device type which controls apply and keeps the
 * answer in FLayout; ApplyLayout shows or hides the controls by it, and ReadObject, WriteObject
 * and the checks consult the same flags. ReadObject copies the controller into the controls,
 * UpdateControls keeps dependent controls in step with each other, and WriteObject copies the
 * values back. BeforeApply refuses a serial or an ID that another device already has. FLayout has
 * to be settled before the inherited SetObject runs, and lists have to be filled before an entry
 * is selected in them.
 */
#include "desk/editors/frmEditController.h"

#include "core/database/OBClient.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/model/ModelSet.h"
#include "core/model/ModelStrings.h"
#include "core/settings/Settings.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ObjectImages.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/TimeZoneList.h"
#include "desk/editors/frameEditArveltFreeLogic.h"
#include "desk/editors/frameEditControllerIndication.h"
#include "desk/editors/frameEditGroupSet.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kord {

const char* const SInvalidSerialNumber = "Invalid serial number";
// %1 takes the serial as SerialNumberToStr formats it, %2 the name of the controller that already
// has it.
const char* const SSerialNumberIsUsedFmt =
    "Serial number '%1' is specified for control panel '%2'.\r\nPlease specify other serial number.";
// %1 takes the ID in the box, %2 the name of the device found with that ID on the same port.
const char* const SIDIsUsedFmt = "ID %1 is specified for control panel '%2' that is connected to the same "
                                 "port.\r\nPlease specify other ID.";
// The code is filled in as hexadecimal, padded with zeros to four digits: 586 would read 024a.
const char* const SUnknownDeviceTypeFmt = "Unkown device type: %1";
const char* const SSavingDefaultTimeZoneError = "Saving default time zone error";

namespace {

// The passage counter limits are shown, read and written for this one type code; SetObject
// compares the controller's code with it.
constexpr int32_t PassageCounterTypeCode = 586;
// Upper end of the ID box, so the operator can enter 0 to 63.
constexpr int32_t MaximalPhysicalId = 63;

// The range is set at creation because QSpinBox clamps each value to it: with Qt's default of 0 to
// 99, a value of 200 set later would end up as 99. The parent owns the box and deletes it.
QSpinBox* NewSpin(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    return spin;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The cast gives nullptr for a null object as well as for an object of another class, so callers
// need a single test.
template <class T>
T* ItemObject(const QComboBox* list) {
    return dynamic_cast<T*>(SelectedListObject(list));
}

} // namespace

// BuildGeneralPage comes before BuildTimeZoneList because it creates the list that the latter
// fills. The tabs added here stand in the order of the calls. Two pages carry the caption
// "Reactions"; ApplyLayout shows each by its own flag.
TfrmEditController::TfrmEditController(QWidget* parent) : TfrmEditDevice(parent) {
    setObjectName("frmEditController");
    setWindowTitle(tr("Control panel"));
    BuildGeneralPage();
    tsGroups = new QWidget(pcMain);
    tsGroups->setObjectName("tsGroups");
    pcMain->addTab(tsGroups, tr("Control panels groups"));
    frameEditGroupSet1 = new TframeEditGroupSet(tsGroups);
    frameEditGroupSet1->setObjectName("frameEditGroupSet1");
    frameEditGroupSet1->btnNewGroup->setText(tr("Add group"));
    auto* groupsLayout = new QVBoxLayout(tsGroups);
    groupsLayout->addWidget(frameEditGroupSet1);
    BuildIndicationPage();
    BuildArveltReactionsPage();
    BuildFreePassPage();
    BuildTimeZoneList();
    resize(560, 600);
}

// Gives nullptr when no object is set or when it is not a controller, so the methods that use it
// test the result before touching the controller.
TController* TfrmEditController::Controller() const {
    return dynamic_cast<TController*>(GetObject());
}

// Creates the controls for every device type, whether they apply or not. ApplyLayout later just
// changes their visibility, so ReadObject and WriteObject can use the members without testing them
// for null.
void TfrmEditController::BuildGeneralPage() {
    QGridLayout* grid = GetGeneralLayout();
    lblDeviceType = NewLabel(tsGeneral, "lblDeviceType", QString());
    lblActualDeviceType = NewLabel(tsGeneral, "lblActualDeviceType", QString());
    // Stays hidden until ReadObject or edSerialExit finds a disabled controller whose actual type
    // differs from its type.
    lblActualDeviceType->setVisible(false);
    // The serial and the ID share the line right under the name; the serial's caption stays in the
    // captions' column so its box lines up with the others.
    auto* address = new QWidget(tsGeneral);
    // One panel holds the serial box and the ID box. Either can be hidden by itself and the panel
    // keeps its grid cell.
    address->setObjectName("pnlAddress");
    auto* addressLine = new QHBoxLayout(address);
    addressLine->setContentsMargins(0, 0, 0, 0);
    lblSerial = NewLabel(tsGeneral, "lblSerial", tr("Serial number"));
    edSerial = new QLineEdit(address);
    edSerial->setObjectName("edSerial");
    lblID = NewLabel(address, "lblID", tr("ID"));
    seID = NewSpin(address, "seID", 0, MaximalPhysicalId);
    addressLine->addWidget(edSerial, 1);
    addressLine->addWidget(lblID);
    addressLine->addWidget(seID);
    addressLine->addStretch(0);
    lblTestPeriod = NewLabel(tsGeneral, "lblTestPeriod", tr("Test period, sec"));
    // The box counts seconds and the controller milliseconds: ReadObject divides by 1000 and
    // WriteObject multiplies, so 10 to 255 here stands for 10000 to 255000 there.
    seTestPeriod = NewSpin(tsGeneral, "seTestPeriod", 10, 255);
    cbCardTouchToAlarm = new QCheckBox(tr("Check attempts to match card"), tsGeneral);
    cbCardTouchToAlarm->setObjectName("cbCardTouchToAlarm");
    lblAttempts = NewLabel(tsGeneral, "lblAttempts", tr("Maximal unknown card attempts"));
    seAttempts = NewSpin(tsGeneral, "seAttempts", 1, 255);
    lblTemporaryCardCount = NewLabel(tsGeneral, "lblTemporaryCardCount", tr("Maximal temporary card count"));
    // The range is empty until ReadObject sets the upper end from the controller's own physical
    // maximum.
    seMaximalTemporaryCardCount = NewSpin(tsGeneral, "seMaximalTemporaryCardCount", 0, 0);
    lblTimeSynchronizationPeriod =
        NewLabel(tsGeneral, "lblTimeSynchronizationPeriod", tr("Time synchronization period"));
    // Left empty here; ReadObject fills it again on each load.
    cbTimeSynchronizationPeriod = new QComboBox(tsGeneral);
    cbTimeSynchronizationPeriod->setObjectName("cbTimeSynchronizationPeriod");
    gbPassageCounterLimits = new QGroupBox(tr("Passage counter limits"), tsGeneral);
    gbPassageCounterLimits->setObjectName("gbPassageCounterLimits");
    auto* limits = new QGridLayout(gbPassageCounterLimits);
    sePassageCounterLowerLimit = NewSpin(gbPassageCounterLimits, "sePassageCounterLowerLimit", 0, 65535);
    sePassageCounterUpperLimit = NewSpin(gbPassageCounterLimits, "sePassageCounterUpperLimit", 0, 65535);
    limits->addWidget(NewLabel(gbPassageCounterLimits, "lblPassageCounterLowerLimit", tr("Lower limit")), 0,
                      0);
    limits->addWidget(sePassageCounterLowerLimit, 0, 1);
    limits->addWidget(NewLabel(gbPassageCounterLimits, "lblPassageCounterUpperLimit", tr("Upper limit")), 1,
                      0);
    limits->addWidget(sePassageCounterUpperLimit, 1, 1);
    lblApbMaster = NewLabel(tsGeneral, "lblApbMaster", tr("Antipassback master device"));
    cbApbMaster = new QComboBox(tsGeneral);
    cbApbMaster->setObjectName("cbApbMaster");
    cbApbClmAccessDenied = new QCheckBox(tr("Access denied if master connection lost"), tsGeneral);
    cbApbClmAccessDenied->setObjectName("cbApbClmAccessDenied");
    lblTimeZone = NewLabel(tsGeneral, "lblTimeZone", tr("Time Zone"));
    // List and button sit in one panel, so ApplyLayout can hide both at once through the list's
    // parent.
    auto* zone = new QWidget(tsGeneral);
    zone->setObjectName("pnlTimeZone");
    auto* zoneLine = new QHBoxLayout(zone);
    zoneLine->setContentsMargins(0, 0, 0, 0);
    cbTimeZone = new QComboBox(zone);
    cbTimeZone->setObjectName("cbTimeZone");
    cbTimeZone->setMaxVisibleItems(30);
    btnSetDefault = new QPushButton(tr("Use for new devices"), zone);
    btnSetDefault->setObjectName("btnSetDefault");
    zoneLine->addWidget(cbTimeZone, 1);
    zoneLine->addWidget(btnSetDefault);

    // Starts at row 3 to leave rows 0 to 2 alone. Where a caption and its control share a row,
    // row++ stands at the second addWidget; moving it to the first would put the control one row
    // lower than its caption.
    int row = 3;
    grid->addWidget(lblSerial, row, 0);
    grid->addWidget(address, row++, 1);
    grid->addWidget(lblDeviceType, row, 0);
    grid->addWidget(lblActualDeviceType, row++, 1);
    grid->addWidget(lblTestPeriod, row, 0);
    grid->addWidget(seTestPeriod, row++, 1);
    grid->addWidget(cbCardTouchToAlarm, row++, 0, 1, 2);
    grid->addWidget(lblAttempts, row, 0);
    grid->addWidget(seAttempts, row++, 1);
    grid->addWidget(lblTemporaryCardCount, row, 0);
    grid->addWidget(seMaximalTemporaryCardCount, row++, 1);
    grid->addWidget(lblTimeSynchronizationPeriod, row, 0);
    grid->addWidget(cbTimeSynchronizationPeriod, row++, 1);
    grid->addWidget(gbPassageCounterLimits, row++, 0, 1, 2);
    grid->addWidget(lblApbMaster, row, 0);
    grid->addWidget(cbApbMaster, row++, 1);
    grid->addWidget(cbApbClmAccessDenied, row++, 0, 1, 2);
    grid->addWidget(lblTimeZone, row, 0);
    grid->addWidget(zone, row++, 1);
    // Row 10 holds the passage counter group and must not grow. The spare height goes to the row
    // after the last one used: counting from 3, the zone line is row 13 and row is now 14.
    grid->setRowStretch(10, 0);
    grid->setRowStretch(row, 1);

    // Unlike textEdited, textChanged also fires when code sets the text, so the setText in
    // ReadObject comes through here too.
    QObject::connect(edSerial, &QLineEdit::textChanged, this, [this] { ControlChanged(edSerial); });
    // editingFinished comes on Return or when the box loses focus, so the serial is not parsed and
    // compared at each keystroke.
    QObject::connect(edSerial, &QLineEdit::editingFinished, this, [this] { edSerialExit(); });
    // The exception is caught inside the slot because Qt does not support one leaving it.
    QObject::connect(btnSetDefault, &QPushButton::clicked, this, [this] {
        // A failed save was traced and rolled back; the operator sees its message and the dialog stays.
        try {
            btnSetDefaultClick();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    QObject::connect(cbCardTouchToAlarm, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbCardTouchToAlarm); });
    QObject::connect(cbApbClmAccessDenied, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbApbClmAccessDenied); });
    // The lambda copies the spin pointer: by the time a signal arrives, the loop variable no
    // longer exists.
    for (QSpinBox* spin : {seID, seTestPeriod, seAttempts, seMaximalTemporaryCardCount,
                           sePassageCounterLowerLimit, sePassageCounterUpperLimit})
        QObject::connect(spin, &QSpinBox::valueChanged, this, [this, spin] { ControlChanged(spin); });
    // currentIndexChanged also fires when code fills a list, which is why the methods that fill
    // these three block their signals first.
    for (QComboBox* list : {cbTimeSynchronizationPeriod, cbApbMaster, cbTimeZone})
        QObject::connect(list, &QComboBox::currentIndexChanged, this, [this, list] { ControlChanged(list); });
}

// Builds one row per indication mode. The loop index is at once the mode given to SetMode and the
// row's place in IndicationRows, and LoadIndicationRows and WriteObject rely on the two being
// equal.
void TfrmEditController::BuildIndicationPage() {
    tsIndication = new QWidget(pcMain);
    tsIndication->setObjectName("tsIndication");
    pcMain->addTab(tsIndication, tr("Indication"));
    auto* layout = new QVBoxLayout(tsIndication);
    for (size_t i = 0; i < IndicationRowCount; ++i) {
        auto* row = new TframeEditControllerIndication(tsIndication);
        // Object names count from 1, the array from 0: IndicationRows[0] is
        // frameEditControllerIndication1.
        row->setObjectName(QString("frameEditControllerIndication%1").arg(i + 1));
        row->SetMode(static_cast<int32_t>(i));
        // The first row alone shows the header, which then serves as the heading for the rows
        // below it.
        row->SetHeaderVisible(i == 0);
        row->OnChange = [this, row] { ControlChanged(row); };
        layout->addWidget(row);
        IndicationRows[i] = row;
    }
    auto* buzzer = new QGridLayout();
    seBlockedModeBuzzerTime = NewSpin(tsIndication, "seBlockedModeBuzzerTime", 0, 255);
    seAlarmModeBuzzerTime = NewSpin(tsIndication, "seAlarmModeBuzzerTime", 0, 255);
    buzzer->addWidget(NewLabel(tsIndication, "lblBlockedModeBuzzerTime", tr("Buzzer time for Blocked mode")),
                      0, 0);
    buzzer->addWidget(seBlockedModeBuzzerTime, 0, 1);
    buzzer->addWidget(NewLabel(tsIndication, "lblAlarmModeBuzzerTime", tr("for Alarm mode")), 1, 0);
    buzzer->addWidget(seAlarmModeBuzzerTime, 1, 1);
    // Spans both buzzer lines, because 0 means unlimited for either of them.
    buzzer->addWidget(NewLabel(tsIndication, "lblUnlimited", tr("(0 - unlimited)")), 0, 2, 2, 1);
    buzzer->setColumnStretch(3, 1);
    layout->addLayout(buzzer);
    btnResetIndication = new QPushButton(tr("Restore default settings"), tsIndication);
    btnResetIndication->setObjectName("btnResetIndication");
    auto* reset = new QHBoxLayout();
    reset->addStretch(1);
    reset->addWidget(btnResetIndication);
    layout->addLayout(reset);
    layout->addStretch(1);
    for (QSpinBox* spin : {seBlockedModeBuzzerTime, seAlarmModeBuzzerTime})
        QObject::connect(spin, &QSpinBox::valueChanged, this, [this, spin] { ControlChanged(spin); });
    QObject::connect(btnResetIndication, &QPushButton::clicked, this, [this] { btnResetIndicationClick(); });
}

// Both reader frames are created here, though a controller may have one reader or none; SetObject
// gives a frame without a reader nullptr.
void TfrmEditController::BuildArveltReactionsPage() {
    tsArveltReactions = new QWidget(pcMain);
    tsArveltReactions->setObjectName("tsArveltReactions");
    pcMain->addTab(tsArveltReactions, tr("Reactions"));
    auto* layout = new QGridLayout(tsArveltReactions);
    cbReactionsEnabled = new QCheckBox(tr("Enable reactions"), tsArveltReactions);
    cbReactionsEnabled->setObjectName("cbReactionsEnabled");
    lblReader = NewLabel(tsArveltReactions, "lblReader", tr("Reader"));
    cbReader = new QComboBox(tsArveltReactions);
    cbReader->setObjectName("cbReader");
    frameEditArveltFreeLogic1 = new TframeEditArveltFreeLogic(tsArveltReactions);
    frameEditArveltFreeLogic1->setObjectName("frameEditArveltFreeLogic1");
    // The second reader's frame lies over the first; the reader list picks the one shown.
    frameEditArveltFreeLogic2 = new TframeEditArveltFreeLogic(tsArveltReactions);
    frameEditArveltFreeLogic2->setObjectName("frameEditArveltFreeLogic2");
    layout->addWidget(cbReactionsEnabled, 0, 0, 1, 2);
    layout->addWidget(lblReader, 1, 0);
    layout->addWidget(cbReader, 1, 1);
    layout->addWidget(frameEditArveltFreeLogic1, 2, 0, 1, 2);
    layout->addWidget(frameEditArveltFreeLogic2, 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
    // Both frames report a copy to the same handler, which tells them apart by the reference it
    // receives.
    for (TframeEditArveltFreeLogic* frame : {frameEditArveltFreeLogic1, frameEditArveltFreeLogic2})
        frame->OnCopied = [this](TframeEditArveltFreeLogic& copying, TReader* source) {
            FreeLogicCopied(copying, source);
        };
    QObject::connect(cbReactionsEnabled, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbReactionsEnabled); });
    // Goes to UpdateControls and not to ControlChanged: choosing a reader switches the visible
    // frame and changes nothing in the controller.
    QObject::connect(cbReader, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(cbReader); });
}

// The three controls form a chain: the check box enables the lists, and the chosen device decides
// which inputs are listed. LoadFreePass fills them on load and UpdateControls keeps the chain in
// step afterwards.
void TfrmEditController::BuildFreePassPage() {
    tsReactions = new QWidget(pcMain);
    tsReactions->setObjectName("tsReactions");
    pcMain->addTab(tsReactions, tr("Reactions"));
    auto* layout = new QGridLayout(tsReactions);
    cbSoftMonitoredFreePass = new QCheckBox(tr("General Free Pass input"), tsReactions);
    cbSoftMonitoredFreePass->setObjectName("cbSoftMonitoredFreePass");
    lblFreePassDevice = NewLabel(tsReactions, "lblFreePassDevice", tr("Device"));
    cbFreePassDevice = new QComboBox(tsReactions);
    cbFreePassDevice->setObjectName("cbFreePassDevice");
    lblFreePassInput = NewLabel(tsReactions, "lblFreePassInput", tr("Input"));
    cbFreePassInput = new QComboBox(tsReactions);
    cbFreePassInput->setObjectName("cbFreePassInput");
    layout->addWidget(cbSoftMonitoredFreePass, 0, 0, 1, 2);
    layout->addWidget(lblFreePassDevice, 1, 0);
    layout->addWidget(cbFreePassDevice, 1, 1);
    layout->addWidget(lblFreePassInput, 2, 0);
    layout->addWidget(cbFreePassInput, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
    QObject::connect(cbSoftMonitoredFreePass, &QCheckBox::toggled, this,
                     [this] { ControlChanged(cbSoftMonitoredFreePass); });
    QObject::connect(cbFreePassDevice, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbFreePassDevice); });
    QObject::connect(cbFreePassInput, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbFreePassInput); });
}

// Fills the list once, at construction. Each entry's data is an index into FTimeZones, where the
// zone's identifier is kept; SelectedTimeZone and SelectTimeZone translate between the two.
void TfrmEditController::BuildTimeZoneList() {
    const QSignalBlocker blocker(cbTimeZone);
    cbTimeZone->clear();
    FTimeZones.clear();
    try {
        const std::vector<TTimeZoneEntry>& zones =
            TTimeZoneList::Get(TTimeZoneList::LanguageOf(ModelString(sLocalization)));
        FTimeZones.reserve(zones.size());
        for (const TTimeZoneEntry& zone : zones) {
            // The size before push_back is the index the zone is about to get: the first entry
            // carries 0, the second 1. Pushing first would shift each entry to the next zone's
            // identifier.
            cbTimeZone->addItem(TTimeZoneList::Caption(zone.Offset, QString::fromStdString(zone.Name)),
                                static_cast<int>(FTimeZones.size()));
            FTimeZones.push_back(zone.Id);
        }
    } catch (const std::exception& e) {
        // Without the library's database the controller keeps the zone it has.
        Trace(std::string("Time zones not available: ") + e.what());
    }
    // QComboBox selects the first item added to an empty list by itself. Clearing that keeps the
    // first zone from looking like the operator's choice and lets SetObject recognise a controller
    // without a listed zone.
    cbTimeZone->setCurrentIndex(-1);
}

// An empty string means that no zone is selected; WriteObject and btnSetDefaultClick then leave
// the stored zone alone.
std::string TfrmEditController::SelectedTimeZone() const {
    if (cbTimeZone->currentIndex() < 0) return {};
    const int index = cbTimeZone->currentData().toInt();
    return index >= 0 && index < static_cast<int>(FTimeZones.size()) ? FTimeZones[static_cast<size_t>(index)]
                                                                     : std::string();
}

// Finds the identifier's position in FTimeZones and then the entry whose data is that position. An
// empty or unlisted identifier clears the selection to -1, the state SetObject tests for. Signals
// are not blocked here, so a changed selection is reported.
void TfrmEditController::SelectTimeZone(const std::string& id) {
    const auto found = std::find(FTimeZones.begin(), FTimeZones.end(), id);
    cbTimeZone->setCurrentIndex(id.empty() || found == FTimeZones.end()
                                    ? -1
                                    : cbTimeZone->findData(static_cast<int>(found - FTimeZones.begin())));
}

// Each entry's data is its interval in minutes. The selection is looked up by it and WriteObject
// stores it, so IntervalStrings and IntervalMinutes must stay parallel.
void TfrmEditController::FillTimeSynchronizationPeriodCombo() {
    const QSignalBlocker blocker(cbTimeSynchronizationPeriod);
    cbTimeSynchronizationPeriod->clear();
    // "Never" is not offered: a controller's clock is always kept.
    for (size_t i = 1; i < IntervalStrings.size(); ++i)
        cbTimeSynchronizationPeriod->addItem(DisplayText(IntervalStrings[i]), IntervalMinutes[i]);
}

// findData gives -1 for a period that is not in the list. The box then shows no selection, and
// WriteObject keeps the stored period.
int TfrmEditController::GetTimeSynchronizationPeriodComboIndex(int32_t minutes) const {
    return cbTimeSynchronizationPeriod->findData(minutes);
}

// Works in a fixed order: flags from the device type, lists and frames, visibility, then the
// inherited SetObject. ReadObject reads FLayout and selects entries in the lists, so both have to
// be ready before it runs.
void TfrmEditController::SetObject(TOBPersistent* object) {
    auto* controller = dynamic_cast<TController*>(object);
    // Starts from a fresh TLayout so that no flag of the object edited before survives, also when
    // the new object is not a controller.
    FLayout = TLayout();
    if (controller) {
        const auto type = static_cast<uint32_t>(controller->GetTypeCode());
        const bool arveltSlave = IsDeviceTypeArveltSlave(type);
        const bool hub = IsDeviceTypeHub(type);
        const bool apbMaster = IsDeviceTypeApbMaster(type);
        const bool srdMaster = IsDeviceTypeSrdMaster(type);
        const bool elevatorSlave = IsDeviceTypeElevatorSlave(type);
        FLayout.TypeLabels = true;
        FLayout.TimeZone = IsDeviceTypeE1(type);
        FLayout.CardTouch = !(arveltSlave || srdMaster || hub || apbMaster);
        FLayout.TemporaryCards = !(IsDeviceTypeHasIndependentTempCards(type) || arveltSlave || hub ||
                                   apbMaster || IsDeviceTypeElevatorMaster(type) || srdMaster);
        FLayout.TimeSynchronization = !(arveltSlave || IsDeviceTypeSrdSlave(type) || hub);
        FLayout.Serial = IsDeviceTypeWithGID(type);
        // Shown when the controller is its own service device, not when another device fills that
        // role for it.
        FLayout.TestPeriod = controller->GetServiceDevice() == controller;
        // Types without a serial are addressed by ID. An elevator subordinate shows the ID in
        // either case, so it can show both.
        FLayout.ID = !FLayout.Serial || elevatorSlave;
        FLayout.ApbMaster = IsDeviceTypeApbSlave(type);
        // The page needs an existing reactions object; a controller without one has the tab hidden
        // and both frames without a reader.
        FLayout.ArveltReactions = controller->GetReactions() != nullptr;
        FLayout.PassageCounter = controller->GetTypeCode() == PassageCounterTypeCode;
        FLayout.FreePass = apbMaster;
        FLayout.Indication = !IsDeviceTypeFixedReaderIndication(type);
        FLayout.Groups = controller->GetGroups() != nullptr;
        if (elevatorSlave) {
            // An elevator subordinate is only addressed here.
            FLayout.TypeLabels = FLayout.TimeZone = FLayout.CardTouch = FLayout.TemporaryCards = false;
            // Serial and ID keep the values worked out above, because the address is what remains
            // to be edited for such a device.
            FLayout.TimeSynchronization = FLayout.TestPeriod = FLayout.ApbMaster = FLayout.PassageCounter =
                false;
        }
        // Filled before the inherited SetObject, since ReadObject selects the controller's master
        // in this list.
        if (FLayout.ApbMaster) FillApbMasterList();
        FillReaderList(controller);
        frameEditArveltFreeLogic1->SetReader(FLayout.ArveltReactions ? controller->GetReaders(0) : nullptr);
        // The count is tested first, so a second reader is not asked for when the controller has
        // just one.
        frameEditArveltFreeLogic2->SetReader(FLayout.ArveltReactions && controller->GetReadersCount() > 1
                                                 ? controller->GetReaders(1)
                                                 : nullptr);
        frameEditGroupSet1->SetObject(controller->GetGroups());
    } else {
        frameEditArveltFreeLogic1->SetReader(nullptr);
        frameEditArveltFreeLogic2->SetReader(nullptr);
        frameEditGroupSet1->SetObject(nullptr);
    }
    ApplyLayout();
    TfrmEditDevice::SetObject(object);
    // Tested after the inherited SetObject, when the controller's own zone would have been
    // selected. If the default is not in the list either, the selection stays at -1 and
    // WriteObject leaves the zone as it is.
    if (controller && cbTimeZone->currentIndex() < 0) {
        // A controller without a zone of the list gets the installation's default: Apply is offered
        // at once, so that OK stores it.
        if (Settings) SelectTimeZone(Settings->GetTimeZone());
        MarkModified(cbTimeZone, false);
    }
}

// Turns the flags into visibility, captions together with their controls. It changes no values and
// reads FLayout alone, so it can run again at any time after the flags are set.
void TfrmEditController::ApplyLayout() {
    const TLayout& l = FLayout;
    lblDeviceType->setVisible(l.TypeLabels);
    // Hides the label but does not show it: whether it appears also depends on the type mismatch,
    // which ReadObject judges later.
    if (!l.TypeLabels) lblActualDeviceType->setVisible(false);
    lblTimeZone->setVisible(l.TimeZone);
    cbTimeZone->parentWidget()->setVisible(l.TimeZone);
    // setTabVisible keeps a hidden page in the tab widget, so indexOf still finds it when the next
    // object needs it. removeTab would lose its place.
    pcMain->setTabVisible(pcMain->indexOf(tsGroups), l.Groups);
    cbCardTouchToAlarm->setVisible(l.CardTouch);
    lblAttempts->setVisible(l.CardTouch);
    seAttempts->setVisible(l.CardTouch);
    lblTemporaryCardCount->setVisible(l.TemporaryCards);
    seMaximalTemporaryCardCount->setVisible(l.TemporaryCards);
    lblTimeSynchronizationPeriod->setVisible(l.TimeSynchronization);
    cbTimeSynchronizationPeriod->setVisible(l.TimeSynchronization);
    lblSerial->setVisible(l.Serial);
    edSerial->setVisible(l.Serial);
    lblID->setVisible(l.ID);
    seID->setVisible(l.ID);
    lblTestPeriod->setVisible(l.TestPeriod);
    seTestPeriod->setVisible(l.TestPeriod);
    gbPassageCounterLimits->setVisible(l.PassageCounter);
    lblApbMaster->setVisible(l.ApbMaster);
    cbApbMaster->setVisible(l.ApbMaster);
    cbApbClmAccessDenied->setVisible(l.ApbMaster);
    pcMain->setTabVisible(pcMain->indexOf(tsIndication), l.Indication);
    pcMain->setTabVisible(pcMain->indexOf(tsArveltReactions), l.ArveltReactions);
    pcMain->setTabVisible(pcMain->indexOf(tsReactions), l.FreePass);
}

void TfrmEditController::FillApbMasterList() {
    const QSignalBlocker blocker(cbApbMaster);
    cbApbMaster->clear();
    // The null entry has to come first: ReadObject selects index 0 for a controller without a
    // master, and choosing it makes WriteObject clear the master.
    cbApbMaster->addItem(tr(SNotSpecified), ListData(nullptr));
    std::vector<std::pair<QString, TDevice*>> masters;
    // Devices is tested in the loop condition, so without it the list holds just the "not
    // specified" entry.
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        TDevice* device = Devices->GetDevice(i);
        if (device && IsDeviceTypeApbMaster(static_cast<uint32_t>(device->GetTypeCode())))
            masters.emplace_back(QString::fromStdString(device->GetName()), device);
    }
    // Compares the names alone. The default order of pairs would also compare the pointers, which
    // says nothing to the operator; devices of equal name may come in either order.
    std::sort(masters.begin(), masters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, device] : masters)
        cbApbMaster->addItem(name, ListData(device));
}

// Keeps the controller's own order, unsorted, because UpdateControls takes index 0 for the first
// frame and a higher index for the second.
void TfrmEditController::FillReaderList(TController* controller) {
    const QSignalBlocker blocker(cbReader);
    cbReader->clear();
    for (int32_t i = 0; i < controller->GetReadersCount(); ++i)
        if (TReader* reader = controller->GetReaders(i))
            cbReader->addItem(ImageIcon(GetClassImageIndex(_Reader)),
                              QString::fromStdString(reader->GetName()), ListData(reader));
    cbReader->setCurrentIndex(cbReader->count() > 0 ? 0 : -1);
}

// Copies the controller into the controls. Ranges are set and lists filled before the values,
// because a spin box clamps what does not fit and a combo box cannot select an entry it does not
// have yet.
void TfrmEditController::ReadObject() {
    TfrmEditDevice::ReadObject();
    TController* controller = Controller();
    if (!controller) return;
    lblDeviceType->setText(QString::fromStdString(controller->GetTypeName()));
    seAttempts->setValue(controller->GetCardTouchToAlarm());
    cbCardTouchToAlarm->setChecked(controller->GetIsCardTouchCheck());
    // The range has to come first: with the initial 0 to 0, a stored count of 200 would be clamped
    // to 0 and written back as 0.
    seMaximalTemporaryCardCount->setRange(0, controller->GetPhysicalMaximalTemporaryCardCount());
    seMaximalTemporaryCardCount->setValue(controller->GetMaximalTemporaryCardCount());

    // A subordinate keeps its master's clock: it shows the master's period and cannot change it.
    FillTimeSynchronizationPeriodCombo();
    // The clock's owner is the parent device; a controller with no parent, or directly under a
    // host, owns its clock itself.
    TDevice* timeRoot = controller->GetParentDevice();
    if (!timeRoot || dynamic_cast<THost*>(timeRoot)) timeRoot = controller;
    cbTimeSynchronizationPeriod->setCurrentIndex(
        GetTimeSynchronizationPeriodComboIndex(timeRoot->GetTimeSynchronizationPeriod()));
    // The disabled state is also what WriteObject tests, so the master's period shown here is not
    // written into the subordinate.
    cbTimeSynchronizationPeriod->setEnabled(timeRoot == controller);

    edSerial->setText(QString::fromStdString(SerialNumberToStr(controller->GetSerial())));
    // A difference in type counts only while the controller is disabled; an enabled one shows no
    // second type.
    const bool mismatch =
        !controller->GetEnabled() && controller->GetActualTypeCode() != controller->GetTypeCode();
    lblActualDeviceType->setVisible(FLayout.TypeLabels && mismatch);
    if (mismatch) {
        const TRequestDriverProcedure request = GetRequestDriverProc();
        // Both the request procedure and the driver it returns may be null. The label then shows
        // the bare type code instead of a name.
        const std::shared_ptr<IDeviceDriver> driver =
            request ? request(controller->GetActualTypeCode()) : nullptr;
        lblActualDeviceType->setText(
            driver ? QString::fromStdString(driver->GetTypeName())
                   : tr(SUnknownDeviceTypeFmt).arg(controller->GetActualTypeCode(), 4, 16, QChar('0')));
    }
    if (FLayout.Indication) {
        LoadIndicationRows(controller->GetIndication());
        // Group access has no row on the page, so its byte is kept aside and WriteObject puts it
        // back.
        FGroupAccessIndication = controller->GetIndication()[IndicationModePosition[cimGroupAccess]];
    }
    seBlockedModeBuzzerTime->setValue(controller->GetBuzzerTimeBlocking());
    seAlarmModeBuzzerTime->setValue(controller->GetBuzzerTimeAlarm());
    seID->setValue(controller->GetSlavePhysicalId());
    // The box stays unchecked without a reactions object, even if the enabled flag is set.
    cbReactionsEnabled->setChecked(controller->GetReactions() && controller->GetReactionsEnabled());
    frameEditArveltFreeLogic1->Reload();
    frameEditArveltFreeLogic2->Reload();
    // Milliseconds to whole seconds: 30000 is shown as 30.
    if (FLayout.TestPeriod) seTestPeriod->setValue(controller->GetInquiryPeriod() / 1000);
    if (FLayout.PassageCounter) {
        sePassageCounterLowerLimit->setValue(controller->GetPassageCounterLowerLimit());
        sePassageCounterUpperLimit->setValue(controller->GetPassageCounterUpperLimit());
    }
    if (FLayout.ApbMaster) {
        SelectListObject(cbApbMaster, controller->GetApbMaster());
        // Without a master, the "not specified" entry at index 0 is selected explicitly.
        if (!controller->GetApbMaster()) cbApbMaster->setCurrentIndex(0);
        cbApbClmAccessDenied->setChecked(controller->GetApbClmAccessDenied());
    }
    SelectTimeZone(controller->GetTimeZone());
    if (FLayout.FreePass) LoadFreePass(controller);
}

// A row's index is its mode, but its byte lies where IndicationModePosition says, so the two
// orders may differ. WriteObject uses the same table in the other direction; both must change
// together.
void TfrmEditController::LoadIndicationRows(const TControllerIndication& indication) {
    for (size_t mode = 0; mode < IndicationRowCount; ++mode)
        IndicationRows[mode]->SetValue(indication[IndicationModePosition[mode]]);
}

// Changes the controls and not the controller: the defaults reach it when WriteObject runs, and
// until then the operator can still alter them.
void TfrmEditController::btnResetIndicationClick() {
    // Group access has no row: its byte stays as loaded.
    LoadIndicationRows(DefaultIndication);
    seBlockedModeBuzzerTime->setValue(0);
    seAlarmModeBuzzerTime->setValue(0);
    ControlChanged(btnResetIndication);
}

// Lists the controllers that have this one as antipassback master and at least one input fit for
// the purpose, then selects the stored free pass input. Signals stay blocked meanwhile, so that
// half-filled lists do not start UpdateControls.
void TfrmEditController::LoadFreePass(TController* controller) {
    const QSignalBlocker devices(cbFreePassDevice);
    cbFreePassDevice->clear();
    std::vector<std::pair<QString, TController*>> slaves;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        auto* slave = dynamic_cast<TController*>(Devices->GetDevice(i));
        if (!slave || slave->GetApbMaster() != controller) continue;
        bool free = false;
        for (int32_t k = 0; !free && k < slave->GetInputsCount(); ++k) {
            const TInput* input = slave->GetInputs(k);
            // An input counts when it is unused or already soft monitored and is connected to
            // nothing or to the slave itself. An unused input wired to some other object does not
            // count. The first hit ends the loop, as one is enough.
            free = input && (input->GetUsage() == iuUnused || input->GetUsage() == iuSoftMonitored) &&
                   (!input->GetConnectedObject() || input->GetConnectedObject() == slave);
        }
        if (free) slaves.emplace_back(QString::fromStdString(slave->GetName()), slave);
    }
    std::sort(slaves.begin(), slaves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, slave] : slaves)
        cbFreePassDevice->addItem(ImageIcon(GetObjectImageIndex(slave)), name, ListData(slave));
    const bool any = cbFreePassDevice->count() > 0;
    TInput* freePass = controller->GetFreePassInput();
    {
        const QSignalBlocker check(cbSoftMonitoredFreePass);
        cbSoftMonitoredFreePass->setEnabled(any);
        // With no suitable device the box is disabled and unchecked, even if an input is stored.
        cbSoftMonitoredFreePass->setChecked(any && freePass);
    }
    // addItem selected the first device by itself. It is cleared here, and a device is chosen
    // again when the option has an input or the operator turns it on.
    cbFreePassDevice->setCurrentIndex(-1);
    const QSignalBlocker inputs(cbFreePassInput);
    cbFreePassInput->clear();
    if (any && freePass) {
        // The order matters: the inputs listed are those of the selected device, and filling them
        // selects the first one, so the stored input has to be selected last.
        SelectListObject(cbFreePassDevice, freePass->GetDevice());
        FillFreePassInputs();
        SelectListObject(cbFreePassInput, freePass);
    }
}

TController* TfrmEditController::SelectedFreePassDevice() const {
    return ItemObject<TController>(cbFreePassDevice);
}

TInput* TfrmEditController::SelectedFreePassInput() const {
    return ItemObject<TInput>(cbFreePassInput);
}

// Lists the chosen device's inputs: those already soft monitored as they are, the unused ones if
// at least one object could be connected to them for that usage. Without a device the list ends up
// empty and disabled.
void TfrmEditController::FillFreePassInputs() {
    {
        const QSignalBlocker blocker(cbFreePassInput);
        cbFreePassInput->clear();
        if (TController* slave = SelectedFreePassDevice()) {
            // A scratch set of no storage for the wiring choices.
            struct TScratch {
                // The destructor releases the set when the block ends, also when an exception ends
                // it early.
                TModelSet* Set = TModelSet::Create(nullptr, _ModelObject, false);
                ~TScratch() { TOBPersistent::FreeDetached(Set); }
            } scratch;
            std::vector<std::pair<QString, TInput*>> inputs;
            for (int32_t k = 0; k < slave->GetInputsCount(); ++k) {
                TInput* input = slave->GetInputs(k);
                if (!input) continue;
                bool offered = input->GetUsage() == iuSoftMonitored;
                // An input with some other usage fails both tests and is left out, so choosing
                // from this list cannot take over an input that serves another purpose.
                if (!offered && input->GetUsage() == iuUnused) {
                    slave->GetPossibleConnectedObjectsForInput(input, iuSoftMonitored, *scratch.Set);
                    offered = scratch.Set->GetCount() > 0;
                }
                if (offered) inputs.emplace_back(QString::fromStdString(input->GetName()), input);
            }
            std::sort(inputs.begin(), inputs.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [name, input] : inputs)
                cbFreePassInput->addItem(ImageIcon(GetObjectImageIndex(input)), name, ListData(input));
        }
        // Selects the first input, so that a newly chosen device has a usable choice at once;
        // LoadFreePass replaces it with the stored one.
        cbFreePassInput->setCurrentIndex(cbFreePassInput->count() > 0 ? 0 : -1);
    }
    cbFreePassInput->setEnabled(cbFreePassInput->count() > 0 && cbSoftMonitoredFreePass->isChecked());
    // The list was rebuilt with its signals blocked, so the change is reported by hand, once, when
    // the new selection is complete.
    ControlChanged(cbFreePassInput);
}

// Brings the dependent controls in line with the current state. The argument is the control that
// changed, or nullptr for a general refresh; the free pass part depends on the difference.
void TfrmEditController::UpdateControls(QObject* changed) {
    TfrmEditDevice::UpdateControls(changed);
    const bool touch = cbCardTouchToAlarm->isChecked();
    lblAttempts->setEnabled(touch);
    seAttempts->setEnabled(touch);

    const bool reactions = cbReactionsEnabled->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{lblReader, cbReader, frameEditArveltFreeLogic1,
                                                            frameEditArveltFreeLogic2})
        control->setEnabled(reactions);
    // An empty list has index -1, which also counts as the first reader, so exactly one of the two
    // frames is chosen.
    const bool first = cbReader->currentIndex() <= 0;
    frameEditArveltFreeLogic1->setVisible(first);
    frameEditArveltFreeLogic2->setVisible(!first);
    // The events common to both readers are one reaction: what one frame changed, the other shows.
    if (changed == frameEditArveltFreeLogic1)
        frameEditArveltFreeLogic2->CopyRows(*frameEditArveltFreeLogic1, true);
    else if (changed == frameEditArveltFreeLogic2)
        frameEditArveltFreeLogic1->CopyRows(*frameEditArveltFreeLogic2, true);

    const std::string zone = SelectedTimeZone();
    // The button is off without a selection and when the selected zone already is the
    // installation's default, as there would be nothing to save.
    btnSetDefault->setEnabled(!zone.empty() && (!Settings || zone != Settings->GetTimeZone()));

    if (!FLayout.FreePass) return;
    const bool freePass = cbSoftMonitoredFreePass->isChecked();
    const bool anyDevice = cbFreePassDevice->count() > 0;
    lblFreePassDevice->setEnabled(freePass && anyDevice);
    cbFreePassDevice->setEnabled(freePass && anyDevice);
    lblFreePassInput->setEnabled(freePass);
    cbFreePassInput->setEnabled(freePass && cbFreePassInput->count() > 0);
    // Turning the option on with no device chosen takes the first one. With a device already
    // chosen nothing is replaced, so the stored choice survives a general refresh.
    if ((!changed || changed == cbSoftMonitoredFreePass) && freePass && anyDevice &&
        cbFreePassDevice->currentIndex() < 0) {
        {
            // Blocked so that the selection does not come back as a change of the device list,
            // which would fill the inputs a second time.
            const QSignalBlocker blocker(cbFreePassDevice);
            cbFreePassDevice->setCurrentIndex(0);
        }
        FillFreePassInputs();
    } else if (changed == cbFreePassDevice) {
        // The refill ends by reporting cbFreePassInput, to which neither of these branches reacts,
        // so it does not start itself again.
        FillFreePassInputs();
    }
}

// Shows the actual type only while the box holds the stored serial, because the mismatch was found
// for that serial. Entering another one hides the label, and entering the old one again brings it
// back.
void TfrmEditController::edSerialExit() {
    const TController* controller = Controller();
    if (!controller) return;
    lblActualDeviceType->setVisible(FLayout.TypeLabels && !controller->GetEnabled() &&
                                    controller->GetActualTypeCode() != controller->GetTypeCode() &&
                                    StrToSerialNumber(edSerial->text().toStdString()) ==
                                        controller->GetSerial());
}

void TfrmEditController::btnSetDefaultClick() {
    const std::string zone = SelectedTimeZone();
    if (zone.empty()) return;
    {
        // The inner block ends the hourglass before the controls are refreshed. If the save
        // throws, the refresh is skipped and the button's click handler shows the message.
        TWaitCursor hourglass;
        DoInTransaction([&] { Settings->SetTimeZone(zone); }, SSavingDefaultTimeZoneError, true);
    }
    // The selected zone is now the default, so this switches the button off.
    UpdateControls(btnSetDefault);
}

// The page is brought forward first, because a control on a hidden tab cannot take the focus at
// once. The callers throw right after this, leaving the operator at the box to correct.
void TfrmEditController::ShowGeneralProblem(QWidget* control) {
    pcMain->setCurrentWidget(tsGeneral);
    control->setFocus();
}

// Throws when the text gives no serial or when another controller has the same one. Types without
// a serial are skipped, as their box is hidden.
void TfrmEditController::CheckSerialNumber() {
    const TController* controller = Controller();
    if (!controller || !FLayout.Serial) return;
    const std::string serial = StrToSerialNumber(edSerial->text().toStdString());
    if (serial.empty()) {
        ShowGeneralProblem(edSerial);
        throw Exception(tr(SInvalidSerialNumber).toStdString());
    }
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        const auto* other = dynamic_cast<TController*>(Devices->GetDevice(i));
        // Compares the parsed serials and not the typed text, so different spellings of one serial
        // still collide. The edited controller is left out, or its unchanged serial would be found
        // in use.
        if (other && other != controller && other->GetSerial() == serial) {
            ShowGeneralProblem(edSerial);
            throw Exception(tr(SSerialNumberIsUsedFmt)
                                .arg(QString::fromStdString(SerialNumberToStr(serial)),
                                     QString::fromStdString(other->GetName()))
                                .toStdString());
        }
    }
}

// An ID has to be unique among the devices on one port. If a device on this port has ID 5,
// entering 5 is refused, while the same ID on another port is accepted. A controller with no port
// has nothing to collide with.
void TfrmEditController::CheckID() {
    const TController* controller = Controller();
    if (!controller || !FLayout.ID || !controller->GetConnectedPort()) return;
    const bool elevatorSlave = IsDeviceTypeElevatorSlave(static_cast<uint32_t>(controller->GetTypeCode()));
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i) {
        const TDevice* other = Devices->GetDevice(i);
        // Uses the value in the box and not the stored ID, as the controller still holds the old
        // one at this point.
        if (!other || other == controller || other->GetConnectedPort() != controller->GetConnectedPort() ||
            other->GetSlavePhysicalId() != seID->value())
            continue;
        // Elevator subordinates of different models count their IDs apart.
        if (elevatorSlave && other->GetTypeCode() != controller->GetTypeCode()) continue;
        ShowGeneralProblem(seID);
        throw Exception(
            tr(SIDIsUsedFmt).arg(seID->value()).arg(QString::fromStdString(other->GetName())).toStdString());
    }
}

// Both checks report by throwing, so an error in the serial is shown first and the ID is not
// examined until the serial is accepted.
void TfrmEditController::BeforeApply() {
    TfrmEditDevice::BeforeApply();
    CheckSerialNumber();
    CheckID();
}

// Copies the controls into the controller. Values whose control does not apply to the type are
// mostly guarded by their FLayout flag, so a hidden control does not overwrite what is stored.
void TfrmEditController::WriteObject() {
    TfrmEditDevice::WriteObject();
    TController* controller = Controller();
    if (!controller) return;
    controller->SetIsCardTouchCheck(cbCardTouchToAlarm->isChecked());
    controller->SetCardTouchToAlarm(seAttempts->value());
    controller->SetMaximalTemporaryCardCount(seMaximalTemporaryCardCount->value());
    // Two cases leave the period alone: a disabled list, which shows the master's period, and no
    // selection, which means that the stored period is not on offer.
    if (cbTimeSynchronizationPeriod->isEnabled() && cbTimeSynchronizationPeriod->currentIndex() >= 0)
        controller->SetTimeSynchronizationPeriod(cbTimeSynchronizationPeriod->currentData().toInt());
    // A new address brings a controller that was disabled for a wrong one back.
    if (FLayout.Serial) {
        const std::string serial = StrToSerialNumber(edSerial->text().toStdString());
        // The comparison has to precede SetSerial, after which old and new would be equal. It can
        // switch the controller on but not off: the first operand keeps an enabled one enabled.
        controller->SetEnabled(controller->GetEnabled() || serial != controller->GetSerial());
        controller->SetSerial(serial);
    }
    if (FLayout.ID) {
        // Same rule for the ID: a disabled controller with ID 3 and 4 in the box is enabled, with
        // 3 in the box it stays disabled.
        controller->SetEnabled(controller->GetEnabled() || seID->value() != controller->GetSlavePhysicalId());
        controller->SetSlavePhysicalId(seID->value());
    }
    if (FLayout.ApbMaster) {
        // The "not specified" entry yields nullptr, which clears the master; no selection at all
        // leaves it unchanged.
        if (cbApbMaster->currentIndex() >= 0) controller->SetApbMaster(ItemObject<TDevice>(cbApbMaster));
        controller->SetApbClmAccessDenied(cbApbClmAccessDenied->isChecked());
    }
    // A type whose indication cannot be set keeps the bytes it has.
    if (FLayout.Indication) {
        // Starts from the controller's current bytes, so a position that none of the rows covers
        // keeps its value.
        TControllerIndication indication = controller->GetIndication();
        for (size_t mode = 0; mode < IndicationRowCount; ++mode)
            indication[IndicationModePosition[mode]] = IndicationRows[mode]->GetValue();
        indication[IndicationModePosition[cimGroupAccess]] = FGroupAccessIndication;
        controller->SetIndication(indication);
    }
    // The boxes for the buzzer times end at 255, so the conversion to a byte loses nothing.
    controller->SetBuzzerTimeBlocking(static_cast<uint8_t>(seBlockedModeBuzzerTime->value()));
    controller->SetBuzzerTimeAlarm(static_cast<uint8_t>(seAlarmModeBuzzerTime->value()));
    controller->SetReactionsEnabled(cbReactionsEnabled->isChecked());
    // Back from seconds to milliseconds: 30 becomes 30000.
    if (FLayout.TestPeriod) controller->SetInquiryPeriod(seTestPeriod->value() * 1000);
    if (FLayout.PassageCounter) {
        // The limit boxes range from 0 to 65535, exactly what 16 bits hold.
        controller->SetPassageCounterLowerLimit(static_cast<uint16_t>(sePassageCounterLowerLimit->value()));
        controller->SetPassageCounterUpperLimit(static_cast<uint16_t>(sePassageCounterUpperLimit->value()));
    }
    if (const std::string zone = SelectedTimeZone(); !zone.empty()) controller->SetTimeZone(zone);
    if (FLayout.FreePass) {
        // Unchecked clears the stored input. Checked but with no input selected changes nothing,
        // so an empty list does not wipe the earlier choice.
        if (!cbSoftMonitoredFreePass->isChecked())
            controller->SetFreePassInput(nullptr);
        else if (TInput* input = SelectedFreePassInput())
            controller->SetFreePassInput(input);
    }
}

// Both frames write their reactions, whichever of them is visible, since the operator may have
// edited one and then switched to the other.
void TfrmEditController::WriteDependents() {
    TfrmEditDevice::WriteDependents();
    frameEditArveltFreeLogic1->WriteReactions();
    frameEditArveltFreeLogic2->WriteReactions();
}

// Acts when reactions are copied between the two readers of this controller, and takes the rows
// from the other frame. A source on another device, or none, is left alone, as neither frame here
// shows its rows.
void TfrmEditController::FreeLogicCopied(TframeEditArveltFreeLogic& frame, TReader* source) {
    // The other reader of this controller: its frame holds the operator's unsaved rows.
    if (!source || source->GetDevice() != GetObject()) return;
    // The frame that copies is one of the two, so the source's rows are in the one that is not
    // copying.
    TframeEditArveltFreeLogic& other =
        &frame == frameEditArveltFreeLogic1 ? *frameEditArveltFreeLogic2 : *frameEditArveltFreeLogic1;
    frame.CopyRows(other, false);
}

} // namespace kord
