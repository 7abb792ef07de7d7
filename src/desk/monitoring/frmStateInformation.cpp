/*
 * Shows control panels, readers, doors, elevators and floors as checkable rows in two lists, and
 * sends the operator's commands to the hardware behind them. FRows ties a model object to its row:
 * FillLists builds the rows once, then notifications arrive in event() and pass through
 * HandleNotification to RefreshObject, where GetRowObject and IsShown decide whether a row is
 * added, refilled or deleted. Commands mostly work on ticked rows, while the device menu's special
 * commands take the current row; they run in a storage transaction under a TWindowNotifierLock.
 * FFilling marks changes made by code so that the itemChanged handler ignores them, and FSelecting
 * does the same for selection. A timer pass refreshes the ticked controllers, autosaves and runs
 * the automatic synchronization.
 */
#include "desk/monitoring/frmStateInformation.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceSpecialCommandCall.h"
#include "core/hardware/DeviceSynchronizer.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/HardwareRemoteCall.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/ReaderDevice.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/settings/Settings.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/reports/frmReportGenerationProgress.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QTimer>

#include <fstream>
#include <unordered_set>

namespace kord {

const char* const SStateWindowCaption = "Control window";
const char* const SBusy = "Busy";
const char* const SSendingSpecialCommand = "Sending special command";
const char* const SSpecialCommandFailed = "Sending special command failed";
const char* const SInvalidFirmwareSize = "Invalid firmware file - size to big";
const char* const SDoorActionException = "Door action exception";
const char* const SDeviceSynchronizationError = "Device synchronization error";

namespace {

// The bit position is the notification kind, so a mask names the kinds a registration wants to
// hear about.
constexpr int MaskAll = (1 << nmCreated) | (1 << nmDestroyed) | (1 << nmChanged) | (1 << nmShowOrSelect);
// For objects without a row of their own: a change in them matters because it alters the row of
// some door.
constexpr int MaskChanged = 1 << nmChanged;
// Remote calls leave out nmShowOrSelect, since a call has no row that could be selected.
constexpr int MaskCalls = (1 << nmCreated) | (1 << nmDestroyed) | (1 << nmChanged);

// A controller whose firmware can be written over its link: a known type with a memory of its own (the
// drivers' command 5 writes the image into any of them).
bool IsDeviceTypeFirmwareUpdate(uint32_t typeCode) {
    const TDeviceTypeInfo* info = FindDeviceType(typeCode);
    return info && info->MemorySize > 0;
}

// Rank of a row's class in the lists' order.
int ClassRank(const TModelObject* object) {
    if (dynamic_cast<const TController*>(object)) return 1;
    if (dynamic_cast<const TPrintReader*>(object)) return 2;
    // A floor gets this far only when it has no elevator, because CompareRows puts the elevator in
    // its place before asking for the rank.
    if (dynamic_cast<const TPhysicalDoor*>(object)) return 3;
    if (dynamic_cast<const TElevator*>(object)) return 4;
    return 5;
}

// The class group a double click toggles: controllers, print readers, or doors with elevators.
int ToggleGroupOf(const TModelObject* object) {
    if (dynamic_cast<const TController*>(object)) return 1;
    if (dynamic_cast<const TPrintReader*>(object)) return 2;
    // Floors pass the door test as well, so a plain double click on a door takes in elevators and
    // floors too.
    if (dynamic_cast<const TPhysicalDoor*>(object) || dynamic_cast<const TElevator*>(object)) return 3;
    return 4;
}

std::vector<TFloor*> FloorsOf(const TElevator* elevator) {
    std::vector<TFloor*> floors;
    // The null tests sit in the loop condition, so a null elevator or one without a floor list
    // gives an empty vector and callers need no check of their own.
    for (int32_t i = 0; elevator && elevator->GetFloors() && i < elevator->GetFloors()->GetCount(); ++i)
        if (auto* floor = dynamic_cast<TFloor*>(elevator->GetFloors()->GetDoor(i))) floors.push_back(floor);
    return floors;
}

// The program's way with a command's failure: the operator reads it in an error box.
template <class Fn>
void RunCommand(Fn&& fn) {
    // Button and menu handlers wrap their commands in this because an exception must not travel
    // out of a Qt slot into the event loop. SendSpecialCommand is connected without it, as it
    // reports a failed command in its own box.
    try {
        fn();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

// The box shows the fixed failure text on its first line and the exception's own text below it.
void ShowCommandError(const char* caption, const char* failure, const std::exception& e) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(caption),
                    QString::fromUtf8(failure) + QLatin1Char('\n') + QString::fromStdString(e.what()),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace

// A list row bound to its model object by a bare pointer. The row does not own the object and is
// not told when it dies, so DeleteRow has to remove the row on the object's destruction notice.
class TfrmStateInformation::TRow : public QTreeWidgetItem {
public:
    TRow(QTreeWidget* list, TModelObject* object) : QTreeWidgetItem(list), Object(object) {}

    TModelObject* Object;

    bool operator<(const QTreeWidgetItem& other) const override {
        // The unchecked cast holds because AddRow is the one place that puts items into these
        // lists, and it creates TRow objects. Adding a plain QTreeWidgetItem would break sorting
        // and RowObject alike.
        const auto& row = static_cast<const TRow&>(other);
        const int order = CompareRows(Object, text(0), row.Object, row.text(0));
        if (order != 0) return order < 0;
        // An elevator and its floors compare as equal: its row stays above them.
        return dynamic_cast<const TElevator*>(Object) && dynamic_cast<const TFloor*>(row.Object);
    }
};

// The order of steps counts: the lists must exist before FillLists, the buttons and menu actions
// before UpdateCommandStates, and FAutoSynchronization before the timer starts, since a timer pass
// dereferences it.
TfrmStateInformation::TfrmStateInformation(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName("frmStateInformation");
    setWindowTitle(QString::fromUtf8(SStateWindowCaption));
    CreateControls();
    CreateMenus();
    FAutoSynchronization = std::make_unique<TAutoSynchronization>(TAutoSynchronization::TSite{
        {},
        {},
        [this] {
            // An already existing progress window does the waiting; otherwise a temporary one
            // lives on the stack just for this wait.
            if (frmReportGenerationProgress) return frmReportGenerationProgress->WaitAutoSynchronization();
            TfrmReportGenerationProgress dialog(this);
            return dialog.WaitAutoSynchronization();
        },
        [this] { SynchronizeDevices(true, true); },
        [](const std::string& message) {
            QMessageBox box(QMessageBox::Critical, QString::fromUtf8(SAutomaticSynchronizationCaption),
                            QString::fromStdString(message), QMessageBox::Ok);
            box.exec();
        }});
    FillLists();
    const int32_t controls[] = {_Controller, _PrintReader, _PhysicalDoor, _Elevator};
    // These four classes have rows of their own, so their creation, destruction and selection
    // matter as well as their changes.
    for (int32_t classId : controls)
        RegisterHandle(this, MaskAll, classId);
    // Access points and inputs register for changes alone; GetRowObject translates them into the
    // door whose row has to be refreshed.
    RegisterHandle(this, MaskChanged, _PhysicalAccessPoint);
    RegisterHandle(this, MaskChanged, _Input);
    RegisterHandle(this, MaskCalls, _HandledElementRemoteCall);
    // The right is read once here and settles whether the menu can open in this window at all.
    // UpdateDeviceMenu and the commands ask for the right again, so losing it later still takes
    // effect.
    FDeviceMenuAttached = OperatorRights().HasPermission(upDBA);
    // Qt emits customContextMenuRequested only under the CustomContextMenu policy, so the other
    // value keeps the menu handler from running.
    lvStates->setContextMenuPolicy(FDeviceMenuAttached ? Qt::CustomContextMenu : Qt::NoContextMenu);
    UpdateCommandStates();
    DesktopStorage().SetStateWindow(this);
    tmAutoSynchronization->start();
}

// Withdraws the window from DesktopStorage and from the notifier before its parts go away.
// Clearing FRows drops pointers only: the items belong to the two tree widgets, which are deleted
// afterwards as child widgets.
TfrmStateInformation::~TfrmStateInformation() {
    DesktopStorage().SetStateWindow(nullptr);
    UnregisterHandle(this);
    FRows.clear();
}

void TfrmStateInformation::CreateControls() {
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    const auto makeList = [](QWidget* page, const char* name, const QStringList& headers) {
        auto* list = new QTreeWidget(page);
        list->setObjectName(name);
        list->setRootIsDecorated(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setHeaderLabels(headers);
        list->setColumnWidth(0, 200);
        list->setColumnWidth(1, 200);
        // Sorting is switched on for column 0, but TRow::operator< ignores the column and applies
        // the window's own order. The header is therefore made unclickable and its sort arrow
        // hidden, so that it offers no sorting that would not happen.
        list->setSortingEnabled(true);
        list->sortByColumn(0, Qt::AscendingOrder);
        list->header()->setSortIndicatorShown(false);
        list->header()->setSectionsClickable(false);
        return list;
    };
    const auto makeButton = [](QToolBar* bar, const char* name, const char* caption) {
        auto* button = new QToolButton(bar);
        button->setObjectName(name);
        button->setText(QString::fromUtf8(caption));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(button);
        return button;
    };
    const auto makePage = [this](const char* name, const char* caption) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(name);
        PageControl1->addTab(page, QString::fromUtf8(caption));
        return page;
    };

    tsDevices = makePage("tsDevices", "Control panels");
    auto* devicesBar = new QToolBar(tsDevices);
    devicesBar->setObjectName("ToolBar1");
    btnSynchronizeDevice = makeButton(devicesBar, "btnSynchronizeDevice", "Synchronize");
    btnFreePassAll2 = makeButton(devicesBar, "btnFreePassAll2", "OPEN ALL DOORS");
    // The last two columns hold the battery and signal icons of a controller; they have icons
    // instead of heading texts, which is why 30 pixels are enough for them.
    lvStates = makeList(tsDevices, "lvStates", {"Control panel", "State", "", ""});
    lvStates->setColumnWidth(2, 30);
    lvStates->setColumnWidth(3, 30);
    lvStates->headerItem()->setIcon(2, ImageIcon(123));
    lvStates->headerItem()->setIcon(3, ImageIcon(127));
    auto* devicesLayout = new QVBoxLayout(tsDevices);
    devicesLayout->setContentsMargins(0, 0, 0, 0);
    devicesLayout->setSpacing(0);
    devicesLayout->addWidget(devicesBar);
    devicesLayout->addWidget(lvStates);

    tsDoors = makePage("tsDoors", "Doors");
    auto* doorsBar = new QToolBar(tsDoors);
    doorsBar->setObjectName("ToolBar2");
    btnLetIn = makeButton(doorsBar, "btnLetIn", "Let in");
    btnLetOut = makeButton(doorsBar, "btnLetOut", "Let out");
    btnDoorBurglary = makeButton(doorsBar, "btnDoorBurglary", "Block");
    btnDoorFire = makeButton(doorsBar, "btnDoorFire", "Free pass");
    btnDoorNormal = makeButton(doorsBar, "btnDoorNormal", "Normal");
    btnFreePassAll = makeButton(doorsBar, "btnFreePassAll", "OPEN ALL DOORS");
    btnDoorBurglary->setToolTip("Block selected doors");
    btnDoorFire->setToolTip("Make doors in free pass");
    btnDoorNormal->setToolTip("Normalize selected doors");
    btnLetIn->setToolTip("Open selected doors");
    lvDoors = makeList(tsDoors, "lvDoors", {"Door", "State"});
    auto* doorsLayout = new QVBoxLayout(tsDoors);
    doorsLayout->setContentsMargins(0, 0, 0, 0);
    doorsLayout->setSpacing(0);
    doorsLayout->addWidget(doorsBar);
    doorsLayout->addWidget(lvDoors);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1);
    layout->addWidget(StatusBar1);
    resize(460, 400);

    tmAutoSynchronization = new QTimer(this);
    tmAutoSynchronization->setObjectName("tmAutoSynchronization");
    tmAutoSynchronization->setInterval(AutoSynchronizationInterval);
    QObject::connect(tmAutoSynchronization, &QTimer::timeout, this, [this] { AutoSynchronizationPass(); });

    // Pairs a button with the code it passes to DoorCommand; a new door button needs an entry here
    // and one in UpdateCommandStates, which enables the buttons by right.
    const std::pair<QToolButton*, int32_t> doorButtons[] = {{btnDoorNormal, pdcNormal},
                                                            {btnLetIn, pdcLetIn},
                                                            {btnLetOut, pdcLetOut},
                                                            {btnDoorFire, pdcFreePass},
                                                            {btnDoorBurglary, pdcBlock}};
    // Before C++20 a lambda cannot capture a structured binding by name, hence code = code. The
    // copy is needed anyway, because the array is gone by the time a button is clicked.
    for (const auto& [button, code] : doorButtons)
        QObject::connect(button, &QToolButton::clicked, this,
                         [this, code = code] { RunCommand([&] { DoorCommand(code); }); });
    // The same command is offered on both pages, so both buttons run one handler.
    for (QToolButton* button : {btnFreePassAll, btnFreePassAll2})
        QObject::connect(button, &QToolButton::clicked, this,
                         [this] { RunCommand([&] { FreePassAllDoors(); }); });
    // Not automatic and with access data: this handles the ticked controllers, unlike the menu's
    // configuration entry, which takes the current row.
    QObject::connect(btnSynchronizeDevice, &QToolButton::clicked, this,
                     [this] { RunCommand([&] { SynchronizeDevices(false, true); }); });

    for (QTreeWidget* list : {lvStates, lvDoors}) {
        // Key events go to the list itself and mouse events to its viewport, so the filter has to
        // sit on both for FShift to follow the modifier keys.
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        QObject::connect(list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
            // itemChanged also fires for texts, icons and ticks set by code. FFilling screens
            // those out, and column 0 is the one with the check box, so what remains is the
            // operator's own tick.
            if (FFilling || column != 0) return;
            SetRowChecked(item, item->checkState(0) == Qt::Checked);
        });
        // The double-click signal carries no modifier keys; they come from FShift, which
        // eventFilter stored when the mouse event passed through.
        QObject::connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
            ToggleGroup(item, (FShift & Qt::AltModifier) != 0);
        });
        QObject::connect(list, &QTreeWidget::currentItemChanged, this,
                         [this](QTreeWidgetItem* item, QTreeWidgetItem*) { RowChanged(item); });
    }
}

void TfrmStateInformation::CreateMenus() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    const auto item = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(name);
        return action;
    };
    Reboot1 = item(PopupMenu1, "Reboot1", "Restart");
    AntipassbackReset1 = item(PopupMenu1, "AntipassbackReset1", "Antipassback reset");
    AntipassbackReset1->setVisible(false);
    Setfactorysettings1 = item(PopupMenu1, "Setfactorysettings1", "Reset to factory defaults");
    Setconfiguration1 = item(PopupMenu1, "Setconfiguration1", "Load configuration without access");
    GetEEPROM1 = item(PopupMenu1, "GetEEPROM1", "Get memory");
    GetLog = item(PopupMenu1, "GetLog", "Get event log");
    Updatefirmware1 = item(PopupMenu1, "Updatefirmware1", "Update firmware for checked devices");
    ApbMenu1 = PopupMenu1->addMenu("Antipassback");
    ApbMenu1->setObjectName("ApbMenu1");
    ApbReset1 = item(ApbMenu1, "ApbReset1", "Reset");
    ApbStart1 = item(ApbMenu1, "ApbStart1", "Start");
    ApbStop1 = item(ApbMenu1, "ApbStop1", "Stop");
    ApbReset1->setStatusTip("Reset antipassback data");
    ApbStart1->setStatusTip("Start antipassback");
    ApbStop1->setStatusTip("Stop antipassback");
    ApbReset1->setData(6);
    ApbStart1->setData(7);
    ApbStop1->setData(8);
    // These actions go straight to SendSpecialCommand with their code and an empty payload.
    // Loading the configuration and updating firmware need more than a code, so they are connected
    // separately below.
    const std::pair<QAction*, int32_t> commands[] = {{Reboot1, 1},
                                                     {AntipassbackReset1, 2},
                                                     {Setfactorysettings1, 3},
                                                     {GetEEPROM1, 4},
                                                     {ApbReset1, 6},
                                                     {ApbStart1, 7},
                                                     {ApbStop1, 8},
                                                     {GetLog, 22}};
    for (const auto& [action, code] : commands)
        QObject::connect(action, &QAction::triggered, this,
                         [this, code = code] { SendSpecialCommand(code); });
    // With loadAccess false, SynchronizeDevices takes the current, selected row instead of the
    // ticked ones, which suits a menu opened on one device.
    QObject::connect(Setconfiguration1, &QAction::triggered, this,
                     [this] { RunCommand([&] { SynchronizeDevices(false, false); }); });
    QObject::connect(Updatefirmware1, &QAction::triggered, this,
                     [this] { RunCommand([&] { UpdateFirmware(); }); });
    QObject::connect(lvStates, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!FDeviceMenuAttached) return;
        // Must come before exec, since the enabled entries depend on the current row, the ticks
        // and the busy state at this moment.
        UpdateDeviceMenu();
        PopupMenu1->exec(lvStates->viewport()->mapToGlobal(at));
    });

    pmDoors = new QMenu(this);
    pmDoors->setObjectName("pmDoors");
    miFreepassEntrance = item(pmDoors, "miFreepassEntrance", "Free entrance");
    miFreepassExit = item(pmDoors, "miFreepassExit", "Free exit");
    miEnableRemoteControl = item(pmDoors, "miEnableRemoteControl", "Enable remote control");
    miDisableRemoteControl = item(pmDoors, "miDisableRemoteControl", "Disable remote control");
    const std::pair<QAction*, int32_t> doorItems[] = {{miFreepassEntrance, pdcFreePassIn},
                                                      {miFreepassExit, pdcFreePassOut},
                                                      {miDisableRemoteControl, pdcShunt},
                                                      {miEnableRemoteControl, pdcUnshunt}};
    for (const auto& [action, code] : doorItems)
        QObject::connect(action, &QAction::triggered, this,
                         [this, code = code] { RunCommand([&] { DoorCommand(code); }); });
    lvDoors->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(lvDoors, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { pmDoors->exec(lvDoors->viewport()->mapToGlobal(at)); });
}

// --- Which objects show, and where -----------------------------------------------------------------

TDevice* TfrmStateInformation::GetOwningDevice(TModelObject* object) {
    // Finds the device that decides whether an object is shown. Controllers and readers answer for
    // themselves, the other classes hand over their controller or device, which may be null; a
    // class not listed here also gives null and so is never shown.
    if (auto* controller = dynamic_cast<TController*>(object)) return controller;
    if (auto* reader = dynamic_cast<TPrintReader*>(object)) return reader;
    if (auto* elevator = dynamic_cast<TElevator*>(object)) return elevator->GetController();
    if (auto* door = dynamic_cast<TPhysicalDoor*>(object)) return door->GetController();
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(object)) return point->GetDevice();
    if (auto* input = dynamic_cast<TInput*>(object)) return input->GetDevice();
    return nullptr;
}

bool TfrmStateInformation::IsShown(TModelObject* object) {
    TDevice* device = GetOwningDevice(object);
    if (!device) return false;
    // The enabled flag and port are read from the root, one level up at most. A controller below
    // another controller is judged by its parent's port, while a device with no parent or directly
    // under the host counts as its own root.
    TDevice* root = device->GetParentDevice();
    if (!root || dynamic_cast<THost*>(root)) root = device;
    if (!root->GetEnabled() || !root->GetConnectedPort()) return false;
    // The operator's permission is asked for the device itself, not for the root, so a permitted
    // parent does not make its child visible.
    if (!IsObjectPermitted(device)) return false;
    const auto type = static_cast<uint32_t>(device->GetTypeCode());
    // Hubs and elevator slaves get no row. Because doors are judged by their controller, a door
    // whose controller is one of these types stays hidden too.
    return !IsDeviceTypeHub(type) && !IsDeviceTypeElevatorSlave(type);
}

// Maps a notified object to the object whose row displays it, or to null when no row is concerned.
TModelObject* TfrmStateInformation::GetRowObject(TModelObject* object) {
    // An object being destroyed must not be refreshed, or RefreshObject could add a row for it
    // again.
    if (!object || object->GetState() == osDestruction) return nullptr;
    if (dynamic_cast<TController*>(object) || dynamic_cast<TPrintReader*>(object) ||
        dynamic_cast<TPhysicalDoor*>(object) || dynamic_cast<TElevator*>(object))
        return object;
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(object)) return point->GetPhysicalDoor();
    if (auto* input = dynamic_cast<TInput*>(object)) {
        TModelObject* connected = input->GetConnectedObject();
        // A connected input reports to its door, either directly or by way of the access point it
        // is connected to.
        if (auto* door = dynamic_cast<TPhysicalDoor*>(connected)) return door;
        if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(connected)) return point->GetPhysicalDoor();
        // A free input reports to the first door of its controller when that door has two sides.
        auto* controller = dynamic_cast<TController*>(input->GetDevice());
        // Covers readers, whose inputs have no controller to ask, and controllers without doors;
        // without this test the access to item 0 below would have nothing to read.
        if (!controller || !controller->GetDoors() || controller->GetDoors()->GetCount() == 0) return nullptr;
        auto* first = dynamic_cast<TPhysicalDoor*>(controller->GetDoors()->GetItems(0));
        return first && first->GetDoorType() == dtTwoSided ? first : nullptr;
    }
    return nullptr;
}

// --- Rows -------------------------------------------------------------------------------------------

int32_t TfrmStateInformation::BatteryImage(int32_t level) {
    // Levels without a case of their own fall back to image 120, which SignalImage also uses for
    // the strengths it does not list.
    switch (level) {
    case cblLowCritical:
        return 121;
    case cblLow:
        return 122;
    case cblNormal:
        return 123;
    case cblAbsent:
        return 130;
    default:
        return 120;
    }
}

int32_t TfrmStateInformation::SignalImage(int32_t strength) {
    switch (strength) {
    case cssWeek:
        return 124;
    case cssNormal:
        return 125;
    case cssGood:
        return 126;
    default:
        return 120;
    }
}

bool TfrmStateInformation::IsBusy(const TModelObject* object) const {
    // An object that is not a handled element can never be busy. Synchronization and firmware
    // updates rely on this check to pass over devices with work still under way.
    auto* element = dynamic_cast<const THandledElement*>(object);
    return element && IsHandledElementBusy(element);
}

void TfrmStateInformation::FillLists() {
    TModelReadLock model;
    FFilling = true;
    // With sorting off, rows are simply appended; switching it on again below sorts the finished
    // list once instead of at each insertion.
    for (QTreeWidget* list : {lvStates, lvDoors})
        list->setSortingEnabled(false);
    // Devices may be null, in which case the list stays empty; the same goes for Doors below.
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (TDevice* device = Devices->GetDevice(i); device && IsShown(device)) AddRow(device);
    for (int32_t i = 0; Doors && i < Doors->GetCount(); ++i)
        if (auto* door = dynamic_cast<TModelObject*>(Doors->GetItems(i)); door && IsShown(door)) AddRow(door);
    for (QTreeWidget* list : {lvStates, lvDoors}) {
        list->setSortingEnabled(true);
        // The order is the window's own, not a column's.
        list->header()->setSortIndicatorShown(false);
    }
    FFilling = false;
}

void TfrmStateInformation::AddRow(TModelObject* object) {
    // Makes adding idempotent. That is needed because an elevator is added through its floors, so
    // it turns up again with each further floor.
    if (FRows.count(object)) return;
    const bool device = dynamic_cast<TDevice*>(object) != nullptr;
    // The elevator's row is created before the floor's, so that the floor has a parent row to sort
    // under and to share its tick with.
    if (auto* floor = dynamic_cast<TFloor*>(object); floor && floor->GetElevator())
        AddRow(floor->GetElevator());
    // The old value is saved and restored rather than set to false, because FillLists calls this
    // with the flag already true and still needs it afterwards.
    const bool filling = FFilling;
    FFilling = true;
    auto* row = new TRow(device ? lvStates : lvDoors, object);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only once a check state has been set, so this is needed even though
    // unchecked looks like the default.
    row->setCheckState(0, Qt::Unchecked);
    FRows[object] = row;
    FillRow(row, object);
    FFilling = filling;
}

void TfrmStateInformation::FillRow(QTreeWidgetItem* item, TModelObject* object) {
    std::string state;
    // -1 stands for no battery or signal image and stays in place for anything that is not an SRD
    // slave.
    int32_t battery = -1, signal = -1;
    if (auto* controller = dynamic_cast<TController*>(object)) {
        state = ConvertControllerStateToString(controller->GetMode());
        if (IsBusy(controller)) state += std::string(", ") + SBusy;
        if (IsDeviceTypeSrdSlave(static_cast<uint32_t>(controller->GetTypeCode()))) {
            battery = BatteryImage(controller->GetBatteryLevel());
            signal = SignalImage(controller->GetSignalStrength());
        }
    } else if (auto* reader = dynamic_cast<TPrintReader*>(object)) {
        // The cast to an unsigned type turns a negative mode into a huge number, so the single
        // comparison below rejects values on both sides of the table and leaves the state text
        // empty.
        const auto mode = static_cast<size_t>(reader->GetMode());
        if (mode < PrintReaderModeStrings.size()) state = PrintReaderModeStrings[mode];
    } else if (auto* elevator = dynamic_cast<TElevator*>(object)) {
        state = GetElevatorStateString(*elevator);
    } else if (auto* floor = dynamic_cast<TFloor*>(object)) {
        // Floors are handled before doors because a floor would match the door branch too and get
        // the wrong kind of text.
        state = GetFloorStateString(*floor);
    } else if (auto* door = dynamic_cast<TPhysicalDoor*>(object)) {
        state = GetDoorStateString(*door);
    }
    // Texts and icons set below would fire itemChanged and be taken for a tick by the operator.
    const bool filling = FFilling;
    FFilling = true;
    item->setIcon(0, ImageIcon(GetObjectImageIndex(object)));
    // An icon cannot be turned back into its number, so the image index is stored beside it in the
    // item's user data.
    item->setData(0, Qt::UserRole, GetObjectImageIndex(object));
    QString caption = QString::fromStdString(object->GetName());
    // The indent shows the floor as belonging to the elevator above it. It does not disturb the
    // order, since CompareRows sorts such a floor by its index or its elevator's name.
    if (dynamic_cast<TFloor*>(object)) caption = "  " + caption;
    item->setText(0, caption);
    item->setText(1, QString::fromStdString(state));
    // The doors list has just two columns, so battery and signal are written in the device list
    // alone.
    if (item->treeWidget() == lvStates) {
        item->setIcon(2, ImageIcon(battery));
        item->setData(2, Qt::UserRole, battery);
        item->setIcon(3, ImageIcon(signal));
        item->setData(3, Qt::UserRole, signal);
    }
    FFilling = filling;
}

// The object serves as a map key here and is not dereferenced, which allows the call while the
// object is being destroyed.
void TfrmStateInformation::DeleteRow(TModelObject* object) {
    const auto found = FRows.find(object);
    if (found == FRows.end()) return;
    QTreeWidgetItem* item = found->second;
    // The entry goes before the item: deleting the item can move the current row and so run
    // RowChanged, and by then FRows must no longer hold the dying pointer.
    FRows.erase(found);
    delete item;
}

// Brings one object's row into line with the model: refilled if it exists and should show, deleted
// if it should not, added if it is missing. It takes no model lock of its own, so callers reading
// the model should already hold one.
void TfrmStateInformation::RefreshObject(TModelObject* object) {
    TModelObject* rowObject = GetRowObject(object);
    if (!rowObject) return;
    const bool shown = IsShown(rowObject);
    QTreeWidgetItem* item = FindRow(rowObject);
    if (item && shown) {
        FillRow(item, rowObject);
        // An elevator's row shows a state of its own, which is brought up to date whenever one of
        // its floors is. The recursion ends there, as an elevator is not a floor.
        if (auto* floor = dynamic_cast<TFloor*>(rowObject); floor && floor->GetElevator())
            RefreshObject(floor->GetElevator());
    } else if (item) {
        DeleteRow(rowObject);
    } else if (shown) {
        AddRow(rowObject);
    }
    // Whether a door shows depends on its controller's enabled flag, port and permission, so the
    // doors follow each controller refresh. If a standalone controller with two doors is disabled,
    // its row goes first and this loop then removes both door rows.
    if (auto* controller = dynamic_cast<TController*>(rowObject); controller && controller->GetDoors())
        for (int32_t i = 0; i < controller->GetDoors()->GetCount(); ++i)
            if (auto* door = dynamic_cast<TModelObject*>(controller->GetDoors()->GetItems(i)))
                RefreshObject(door);
}

void TfrmStateInformation::RefreshCheckedControllers() {
    // Rows returns a copy of the item pointers, so RefreshObject may delete the row at hand
    // without upsetting the loop.
    for (QTreeWidgetItem* item : Rows(lvStates))
        if (item->checkState(0) == Qt::Checked)
            if (auto* controller = dynamic_cast<TController*>(RowObject(item))) RefreshObject(controller);
}

QTreeWidgetItem* TfrmStateInformation::FindRow(const TModelObject* object) const {
    const auto found = FRows.find(object);
    return found == FRows.end() ? nullptr : found->second;
}

TModelObject* TfrmStateInformation::RowObject(const QTreeWidgetItem* item) const {
    // Accepting null lets callers pass currentItem() directly, which is null when the list has no
    // current row.
    return item ? static_cast<const TRow*>(item)->Object : nullptr;
}

// Takes a snapshot in display order. It protects against rows being added or the current one being
// deleted during a loop, but its pointers are not valid beyond the life of their rows.
std::vector<QTreeWidgetItem*> TfrmStateInformation::Rows(const QTreeWidget* list) {
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.push_back(list->topLevelItem(i));
    return rows;
}

// Negative puts a first, positive puts b first. Zero also comes out for an elevator against its
// own floor, and TRow::operator< settles that case.
int TfrmStateInformation::CompareRows(TModelObject* a, const QString& captionA, TModelObject* b,
                                      const QString& captionB) {
    auto* floorA = dynamic_cast<TFloor*>(a);
    auto* floorB = dynamic_cast<TFloor*>(b);
    // Floors of one elevator follow their index, not their name: indexes 2 and 5 give -3, so floor
    // 2 comes first.
    if (floorA && floorB && floorA->GetElevator() == floorB->GetElevator())
        return floorA->GetFloorIndex() - floorB->GetFloorIndex();
    // A floor sorts as its elevator's row.
    QString textA = captionA, textB = captionB;
    // Standing in for its elevator, a floor compares with foreign rows just as the elevator would,
    // which keeps elevator and floors together as a block.
    if (floorA && floorA->GetElevator()) {
        a = floorA->GetElevator();
        textA = QString::fromStdString(a->GetName());
    }
    if (floorB && floorB->GetElevator()) {
        b = floorB->GetElevator();
        textB = QString::fromStdString(b->GetName());
    }
    const int rankA = ClassRank(a), rankB = ClassRank(b);
    // Class comes before name: a door has rank 3 and an elevator rank 4, so the difference of -1
    // puts the door first whatever the two are called.
    if (rankA != rankB) return rankA - rankB;
    return QString::localeAwareCompare(textA, textB);
}

// --- Ticking and selection --------------------------------------------------------------------------

void TfrmStateInformation::SetRowChecked(QTreeWidgetItem* item, bool checked) {
    if (!item) return;
    const bool filling = FFilling;
    // The ticks passed on below would otherwise fire itemChanged and call this method again for
    // each row touched.
    FFilling = true;
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    {
        // FreePassAllDoors already holds a TModelReadLock when it calls this method, so the lock
        // has to allow nesting on one thread.
        TModelReadLock model;
        TModelObject* object = RowObject(item);
        if (auto* elevator = dynamic_cast<TElevator*>(object)) {
            // An elevator's tick stands for all its floors, so both ticking and unticking are
            // passed down to them.
            for (TFloor* floor : FloorsOf(elevator))
                if (QTreeWidgetItem* row = FindRow(floor)) row->setCheckState(0, item->checkState(0));
        } else if (auto* floor = dynamic_cast<TFloor*>(object); floor && !checked) {
            // With one floor unticked the elevator no longer stands for all of them. Its tick must
            // go, because DoorCommand sends a ticked elevator's command to its floors without
            // looking at their own ticks. Ticking a floor leaves the elevator as it is.
            if (QTreeWidgetItem* row = FindRow(floor->GetElevator())) row->setCheckState(0, Qt::Unchecked);
        }
    }
    FFilling = filling;
}

// Ticks or unticks a whole group from one double click. With Alt the group is the clicked elevator
// with its floors, or a controller group; otherwise, or if Alt finds no such group, it is the rows
// of the same class.
void TfrmStateInformation::ToggleGroup(QTreeWidgetItem* item, bool alt) {
    if (!item) return;
    QTreeWidget* list = item->treeWidget();
    // The opposite of the clicked row's state goes to the whole group; rows are not flipped one by
    // one. Clicking a ticked row in a mixed group therefore leaves the whole group unticked.
    const Qt::CheckState state = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    TModelReadLock model;
    TModelObject* clicked = RowObject(item);
    std::function<bool(TModelObject*)> member;
    if (alt) {
        TElevator* elevator = dynamic_cast<TElevator*>(clicked);
        if (auto* floor = dynamic_cast<TFloor*>(clicked)) elevator = floor->GetElevator();
        if (elevator)
            member = [elevator](TModelObject* object) {
                auto* floor = dynamic_cast<TFloor*>(object);
                return object == elevator || (floor && floor->GetElevator() == elevator);
            };
        if (auto* controller = dynamic_cast<TController*>(clicked)) {
            // The cast drops a parent that is not a controller, such as the host. A controller
            // without a parent controller leads the group itself if its driver supports groups or
            // it is an SRD master; failing that, group stays null and the class rule below
            // applies.
            TDevice* group = dynamic_cast<TController*>(controller->GetParentDevice());
            auto* driver = dynamic_cast<IControllerDriver*>(controller->GetDriver().get());
            // A controller without a usable driver counts as having no options.
            const TControllerDriverOptions options = driver ? driver->GetOptions() : 0;
            if (!group && ((options & doSupportGroups) != 0 ||
                           IsDeviceTypeSrdMaster(static_cast<uint32_t>(controller->GetTypeCode()))))
                group = controller;
            if (group)
                member = [group](TModelObject* object) {
                    auto* device = dynamic_cast<TController*>(object);
                    return device && (device == group || device->GetParentDevice() == group);
                };
        }
    }
    if (!member) {
        const int kind = ToggleGroupOf(clicked);
        member = [kind](TModelObject* object) { return ToggleGroupOf(object) == kind; };
    }
    const bool filling = FFilling;
    FFilling = true;
    list->setUpdatesEnabled(false);
    // States are set directly, without SetRowChecked. Nothing needs passing on between elevator
    // and floors, because a group that holds one of them holds the other as well.
    for (QTreeWidgetItem* row : Rows(list))
        if (member(RowObject(row))) row->setCheckState(0, state);
    list->setUpdatesEnabled(true);
    FFilling = filling;
}

void TfrmStateInformation::RowChanged(QTreeWidgetItem* item) {
    // FSelecting is set while Select moves the current row because of a notification; answering
    // that with another notification would send the selection back and forth between windows.
    if (!item || FSelecting) return;
    TModelObject* object = nullptr;
    {
        TModelReadLock model;
        object = RowObject(item);
    }
    // Sent after the read lock has been released, so the receivers are not called while this
    // window holds the model. The sender argument lets event() recognise and drop the window's own
    // message.
    if (object) WindowNotifier().Notify(nmShowOrSelect, object, this);
}

void TfrmStateInformation::Select(TModelObject* object) {
    // A null object fails all three casts and ends here, as does a print reader, which is not
    // selected from outside.
    if (!dynamic_cast<TController*>(object) && !dynamic_cast<TPhysicalDoor*>(object) &&
        !dynamic_cast<TElevator*>(object))
        return;
    QTreeWidgetItem* item = FindRow(object);
    if (!item) return;
    FSelecting = true;
    // The page is switched first so that the selected row is actually in view when the list
    // scrolls to it.
    PageControl1->setCurrentWidget(item->treeWidget() == lvStates ? tsDevices : tsDoors);
    item->treeWidget()->setCurrentItem(item);
    item->treeWidget()->scrollToItem(item);
    FSelecting = false;
}

// --- Notifications and events -----------------------------------------------------------------------

void TfrmStateInformation::HandleNotification(int kind, TObject* object) {
    // A remote call has no row; what it changes is the busy state of the element it works on, so
    // that element is refreshed instead.
    auto* call = dynamic_cast<THandledElementRemoteCall*>(object);
    auto* model = dynamic_cast<TModelObject*>(object);
    switch (kind) {
    case nmCreated:
        if (call)
            RefreshObject(call->GetHandledElement());
        else if (model && IsShown(model) && GetRowObject(model) == model)
            AddRow(model);
        break;
    case nmDestroyed:
        if (model && FindRow(model))
            DeleteRow(model);
        else
            RefreshCheckedControllers();
        break;
    case nmChanged:
        if (call)
            RefreshObject(call->GetHandledElement());
        else if (model)
            RefreshObject(model);
        break;
    case nmShowOrSelect:
    case nmGoTo:
        Select(model);
        break;
    default:
        break;
    }
}

bool TfrmStateInformation::event(QEvent* event) {
    // Notifications come in as Qt events of a registered type; anything else goes to QWidget.
    // Activation is also the moment to read the operator's rights again, as they may have changed
    // while another window was in front.
    if (event->type() != TWindowNotificationEvent::EventType()) {
        if (event->type() == QEvent::WindowActivate) UpdateCommandStates();
        return QWidget::event(event);
    }
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    // The selection message sent by RowChanged comes back here and needs no answer. Changes are
    // let through whoever sent them, because the rows have to show them.
    if (notification.GetSender() == static_cast<TObject*>(this) && notification.GetKind() != nmChanged)
        return true;
    // Held for the whole handling, since RefreshObject, AddRow and FillRow read the model without
    // locking it themselves.
    TModelReadLock model;
    HandleNotification(notification.GetKind(), notification.GetObject());
    return true;
}

// Merely notes the modifier keys and hands the event on; the base class returns false, so the
// lists still receive it.
bool TfrmStateInformation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        FShift = static_cast<QKeyEvent*>(event)->modifiers();
    if (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonPress)
        FShift = static_cast<QMouseEvent*>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
}

void TfrmStateInformation::keyPressEvent(QKeyEvent* event) {
    // Catches keys that reach the window itself rather than one of the filtered lists.
    FShift = event->modifiers();
    QWidget::keyPressEvent(event);
}

void TfrmStateInformation::keyReleaseEvent(QKeyEvent* event) {
    FShift = event->modifiers();
    QWidget::keyReleaseEvent(event);
}

void TfrmStateInformation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rights may have changed while the window was hidden, so the buttons are set before the
    // operator can use them.
    UpdateCommandStates();
}

// --- Commands ---------------------------------------------------------------------------------------

void TfrmStateInformation::UpdateCommandStates() {
    // Door and synchronization commands hang on upControl, whereas the device menu asks for upDBA
    // in UpdateDeviceMenu; the two rights are independent here.
    const bool control = OperatorRights().HasPermission(upControl);
    for (QToolButton* button : {btnLetIn, btnLetOut, btnDoorBurglary, btnDoorFire, btnDoorNormal,
                                btnSynchronizeDevice, btnFreePassAll, btnFreePassAll2})
        button->setEnabled(control);
    for (QAction* action :
         {miFreepassEntrance, miFreepassExit, miEnableRemoteControl, miDisableRemoteControl})
        action->setEnabled(control);
}

void TfrmStateInformation::UpdateDeviceMenu() {
    TModelReadLock model;
    TController* controller = nullptr;
    // Without upDBA, or with a reader as the current row, controller stays null, which disables
    // the entries that depend on the current row.
    if (OperatorRights().HasPermission(upDBA))
        controller = dynamic_cast<TController*>(RowObject(lvStates->currentItem()));
    const auto type = controller ? static_cast<uint32_t>(controller->GetTypeCode()) : 0u;
    Reboot1->setEnabled(controller);
    AntipassbackReset1->setEnabled(controller && type == 10);
    Setfactorysettings1->setEnabled(controller && IsDeviceTypeVexaFullMap(type));
    Setconfiguration1->setEnabled(controller && IsDeviceTypeVexaMap(type));
    // Reading the memory and the event log share one condition, so the log entry simply copies the
    // result of this line.
    GetEEPROM1->setEnabled(controller && IsDeviceTypeVexaMap(type) && type != 10);
    GetLog->setEnabled(GetEEPROM1->isEnabled());
    ApbMenu1->setEnabled(controller && IsDeviceTypeApbMaster(type));
    bool firmware = false;
    // Firmware goes to the ticked rows, not the current one, so their common type decides. For no
    // ticks or mixed types GetCheckedDeviceType returns 0, and the entry stays disabled as long as
    // 0 is no known type. One ticked device that is not busy is enough to enable it.
    if (IsDeviceTypeFirmwareUpdate(static_cast<uint32_t>(GetCheckedDeviceType().first)))
        for (QTreeWidgetItem* item : Rows(lvStates)) {
            auto* device = dynamic_cast<TDevice*>(RowObject(item));
            if (device && item->checkState(0) == Qt::Checked && !IsBusy(device) &&
                IsDeviceTypeFirmwareUpdate(static_cast<uint32_t>(device->GetTypeCode())))
                firmware = true;
        }
    Updatefirmware1->setEnabled(firmware);
}

void TfrmStateInformation::DoorCommand(int32_t code) {
    const std::optional<TPhysicalDoorCommand> command = PhysicalDoorCommandOf(code);
    // An unknown code ends quietly, before any transaction is opened.
    if (!command) return;
    // Declared outside the try block, so it outlives the transaction scope both after a commit and
    // when an exception unwinds it.
    TWindowNotifierLock notifications;
    try {
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        for (QTreeWidgetItem* item : Rows(lvDoors)) {
            if (item->checkState(0) != Qt::Checked) continue;
            TModelObject* object = RowObject(item);
            if (auto* elevator = dynamic_cast<TElevator*>(object)) {
                // An elevator's command goes out floor by floor, to the device at each floor's
                // entrance. Floors without an entrance or device are passed over.
                for (TFloor* floor : FloorsOf(elevator))
                    if (TPhysicalAccessPoint* entrance = floor->GetPhysicalEntrance();
                        entrance && entrance->GetDevice())
                        entrance->GetDevice()->ElementCommand(floor, *command);
            } else if (auto* door = dynamic_cast<TPhysicalDoor*>(object)) {
                // A floor under a ticked elevator has its command through the elevator.
                if (auto* floor = dynamic_cast<TFloor*>(door)) {
                    // Ticking an elevator ticks its floors too, so without this test an elevator
                    // with three ticked floors would send six commands instead of three.
                    QTreeWidgetItem* elevatorRow = FindRow(floor->GetElevator());
                    if (elevatorRow && elevatorRow->checkState(0) == Qt::Checked) continue;
                }
                if (door->GetController()) door->GetController()->ElementCommand(door, *command);
            }
        }
        // One transaction covers all ticked rows: an exception at any of them skips the commit for
        // the commands before it as well.
        transaction.Commit();
    } catch (...) {
        // Traced here and thrown on, so that RunCommand can show the message to the operator.
        TraceException(SDoorActionException);
        throw;
    }
}

void TfrmStateInformation::FreePassAllDoors() {
    {
        // This lock ends with the block, so DoorCommand does not open its transaction while the
        // model is still held.
        TModelReadLock model;
        for (QTreeWidgetItem* item : Rows(lvDoors))
            if (auto* door = dynamic_cast<TPhysicalDoor*>(RowObject(item));
                door && !dynamic_cast<TFloor*>(door))
                SetRowChecked(item, true);
    }
    DoorCommand(pdcFreePass);
    // The button also exists on the devices page, so the view moves to the doors to show the
    // result.
    PageControl1->setCurrentWidget(tsDoors);
}

void TfrmStateInformation::SynchronizeDevices(bool automatic, bool loadAccess) {
    std::vector<TDevice*> devices;
    {
        // The devices are collected under the read lock and used after it is released, so that the
        // lock is not held during the transaction.
        TModelReadLock model;
        for (QTreeWidgetItem* item : Rows(lvStates)) {
            auto* device = dynamic_cast<TDevice*>(RowObject(item));
            // Readers are listed among the devices but are not synchronized, and a busy device is
            // left to finish its present work.
            if (!device || dynamic_cast<TPrintReader*>(device) || IsBusy(device)) continue;
            // With access data, an automatic run takes all remaining devices and a manual one the
            // ticked ones. Without access data the ticks do not count: with three rows ticked and
            // a fourth selected, only the fourth is loaded.
            const bool wanted = loadAccess ? (automatic || item->checkState(0) == Qt::Checked)
                                           : lvStates->currentItem() == item && item->isSelected();
            if (wanted) devices.push_back(device);
        }
    }
    if (devices.empty()) return;
    {
        TWindowNotifierLock notifications;
        try {
            TOBTransactionScope transaction(DatabaseClient().GetStorage());
            // Finished calls are cleared out before the synchronizer starts new work in the same
            // transaction.
            RemoteCallCollection().DeleteCompletedCalls();
            TDeviceSynchronizer* synchronizer = TDeviceSynchronizer::Create();
            // Releases the synchronizer on normal exit and on exception alike. Being declared
            // after the transaction scope, it is destroyed before that scope ends.
            struct TFree {
                TDeviceSynchronizer* Set;
                ~TFree() { TOBPersistent::FreeDetached(Set); }
            } free{synchronizer};
            for (TDevice* device : devices)
                synchronizer->Add(device);
            // With retries switched off in the settings the count is passed as 0, whatever number
            // is stored there.
            const int32_t retries =
                Settings->GetSynchronizationRetryEnabled() ? Settings->GetSynchronizationRetryCount() : 0;
            synchronizer->Synchronize(automatic, retries,
                                      Settings->GetGenerateEventIfSynchronizationRetryFailed(), loadAccess);
            transaction.Commit();
        } catch (...) {
            TraceException(SDeviceSynchronizationError);
            throw;
        }
    }
    // The notifier lock has ended with its block, and the rows are refreshed directly, so the new
    // state shows without waiting for a notification.
    TModelReadLock model;
    for (TDevice* device : devices)
        RefreshObject(device);
}

void TfrmStateInformation::SendSpecialCommand(int32_t code) {
    // The right is checked again here because the menu was attached by a decision taken when the
    // window was built.
    if (!lvStates->currentItem() || !OperatorRights().HasPermission(upDBA)) return;
    TModelObject* object = RowObject(lvStates->currentItem());
    auto* device = dynamic_cast<TDevice*>(object);
    if (!device) return;
    try {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        device->SpecialCommand(code, {});
        transaction.Commit();
    } catch (const std::exception& e) {
        // A failure is reported at this level and not thrown on, since the menu actions call this
        // method without RunCommand.
        TraceException(std::string(SSpecialCommandFailed) + "\n");
        ShowCommandError(SSendingSpecialCommand, SSpecialCommandFailed, e);
    }
    // Runs after a failure as well, so the row shows the device's actual state in either case.
    TModelReadLock model;
    RefreshObject(device);
}

// Gives the type code and name shared by all ticked devices, or 0 with an empty name if none is
// ticked or they differ. Both parts must match: ticked codes 5, 5 and 7 end the loop at the third
// row with 0.
std::pair<int32_t, std::string> TfrmStateInformation::GetCheckedDeviceType() const {
    std::pair<int32_t, std::string> type{0, {}};
    bool first = true;
    for (QTreeWidgetItem* item : Rows(lvStates)) {
        auto* device = dynamic_cast<TDevice*>(RowObject(item));
        if (!device || item->checkState(0) != Qt::Checked) continue;
        if (first) {
            type = {device->GetTypeCode(), device->GetTypeName()};
            first = false;
        } else if (type.first != device->GetTypeCode() || type.second != device->GetTypeName()) {
            return {0, {}};
        }
    }
    return type;
}

std::vector<uint8_t> TfrmStateInformation::ReadFirmwareFile(const std::string& path) {
    // Binary mode keeps the image byte for byte; text mode would translate line ends on Windows.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Exception("Cannot open " + path);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg returns -1 on failure, which has to be caught before the value is turned into an
    // unsigned size.
    if (size < 0) throw Exception("Cannot read " + path);
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > MaxFirmwareSize) throw Exception(SInvalidFirmwareSize);
    file.seekg(0);
    std::vector<uint8_t> image(static_cast<size_t>(size));
    // A short read sets the stream's fail bit and throws, so a partly filled image is never
    // returned. An empty file skips the read and gives an empty vector.
    if (size > 0 && !file.read(reinterpret_cast<char*>(image.data()), size))
        throw Exception("Cannot read " + path);
    return image;
}

void TfrmStateInformation::UpdateFirmware() {
    if (!OperatorRights().HasPermission(upDBA)) return;
    std::string typeName;
    {
        TModelReadLock model;
        // The name is fetched in its own block so that the model is not locked while the file
        // dialog waits for the operator. With mixed types it is empty and the title names no type.
        typeName = GetCheckedDeviceType().second;
    }
    QFileDialog dialog(this, QString("Select %1 firmware").arg(QString::fromStdString(typeName)));
    dialog.setObjectName("dlgOpenFirmware");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("bin");
    dialog.setNameFilters({"Binary files (*.bin)", "All files (*)"});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // Errors in opening or reading the file are thrown from here to RunCommand, which shows them.
    SendFirmware(ReadFirmwareFile(dialog.selectedFiles().first().toStdString()));
}

void TfrmStateInformation::SendFirmware(const std::vector<uint8_t>& image) {
    // Right and size are checked again although UpdateFirmware has done both, so the method keeps
    // its rules for any other caller. The size error is thrown outside the try block and therefore
    // reaches the caller.
    if (!OperatorRights().HasPermission(upDBA)) return;
    if (static_cast<int64_t>(image.size()) > MaxFirmwareSize) throw Exception(SInvalidFirmwareSize);
    try {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        for (QTreeWidgetItem* item : Rows(lvStates)) {
            auto* device = dynamic_cast<TDevice*>(RowObject(item));
            // Each device is tested again at sending time, because ticks and busy states may have
            // changed while the file dialog was open.
            if (!device || item->checkState(0) != Qt::Checked || IsBusy(device) ||
                !IsDeviceTypeFirmwareUpdate(static_cast<uint32_t>(device->GetTypeCode())))
                continue;
            device->SpecialCommand(SpecialCommandUpdateFirmware, image);
            RefreshObject(device);
        }
        // All ticked devices share this commit; if one of them throws, it is skipped for the whole
        // batch and the error box appears.
        transaction.Commit();
    } catch (const std::exception& e) {
        TraceException(std::string(SSpecialCommandFailed) + "\n");
        ShowCommandError(SSendingSpecialCommand, SSpecialCommandFailed, e);
    }
}

void TfrmStateInformation::AutoSynchronizationPass() {
    // The run may open dialogs and message boxes with event loops of their own. A running timer
    // could then start a second pass inside the first.
    tmAutoSynchronization->stop();
    {
        // The lock covers the refresh alone; saving and synchronizing may take long or wait for
        // the operator.
        TModelReadLock model;
        RefreshCheckedControllers();
    }
    DesktopStorage().AutoSave();
    FAutoSynchronization->Run();
    // Restarting at the end makes the interval count from the end of this pass, however long it
    // took.
    tmAutoSynchronization->start();
}

} // namespace kord
