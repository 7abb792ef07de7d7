/*
 * Runs the program's main window and ties commands, menus, child windows and the object view to
 * one current object. The constructor makes the actions by name first, since menus, tool bars and
 * handlers look them up in FActions. Many commands go through RunCommand, which shows an error and
 * then has UpdateActions gather the facts afresh and write them to the actions; a timer repeats
 * that refresh while the program is idle. New objects are made in a transaction, shown through
 * ShowNewObject, and destroyed again when their editor is cancelled.
 */
#include "desk/main/frmMain.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/audit/ModificationCollection.h"
#include "core/database/OBClient.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/database/objects/OBTransaction.h"
#include "core/drawings/DevicePictures.h"
#include "core/drawings/MyDrawing.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/HardwareEvent.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/Device.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/model/Comment.h"
#include "core/model/ModelStrings.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/settings/Settings.h"
#include "core/settings/User.h"
#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "core/video/Dvr.h"
#include "desk/common/DefaultPrinter.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/PrintableFrame.h"
#include "desk/common/SaveFileDialog.h"
#include "desk/common/SynchronizedSets.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/editors/frmCardDeactivation.h"
#include "desk/editors/frmCardSearch.h"
#include "desk/editors/frmCardsStatistics.h"
#include "desk/editors/frmEditCommentSet.h"
#include "desk/editors/frmNewDoorsDialog.h"
#include "desk/editors/frmPersonnelDataImport.h"
#include "desk/editors/frmSendNotification.h"
#include "desk/editors/frmWizardCreateCard.h"
#include "desk/editors/frmWizardCreateDevice.h"
#include "desk/main/ObjectCommands.h"
#include "desk/main/frmAbout.h"
#include "desk/main/frmCheckAccess.h"
#include "desk/main/frmChooseVisitor.h"
#include "desk/main/frmDatabaseConnections.h"
#include "desk/main/frmDeviceAutodiscovery.h"
#include "desk/main/frmDoorsAndRoomsIncidence.h"
#include "desk/main/frmObjectView.h"
#include "desk/main/frmSettings.h"
#include "desk/monitoring/frmAlertManager.h"
#include "desk/monitoring/frmDeleteEvents.h"
#include "desk/monitoring/frmEventList.h"
#include "desk/monitoring/frmStateInformation.h"
#include "desk/reports/frmReportGenerationProgress.h"
#include "desk/trees/frameHardwareAndPersonnel.h"
#include "desk/trees/frameHardwareViewFiltered.h"
#include "desk/trees/framePersonnelViewFiltered.h"
#include "desk/views/frameViewObject.h"
#include "desk/views/frameViewSet.h"
#include "link/framework/DeviceDriver.h"
#include "rtl/Exception.h"
#include "rtl/ObjectHistory.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QBuffer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <utility>

namespace kord {

const char* const SCreateSoftwareEventError = "Create software event error";
const char* const SApplicationClosingError = "Application closing error";

// Points at the main window from the middle of its constructor, once the start events are logged,
// until its destructor. It is null before and after, so code that may run at either end has to
// test it.
TfrmMain* frmMain = nullptr;

namespace {

// How often the program looks at its state when otherwise idle.
constexpr int MainIdleIntervalMs = 200;
constexpr int ObjectViewWidth = 320;

// "acNewTimeRegistrationReport" -> "New time registration report"; runs of capitals (PTS, NX41) and
// the device model names stay as they are written.
QString MainActionCaption(const std::string& name) {
    // A name needs at least its two-letter prefix: substr throws std::out_of_range on a shorter
    // one, and with nothing after the prefix the caption comes out empty.
    std::string words = name.substr(2);
    std::string deviceModel;
    // A name longer than the nine letters of "NewDevice" carries a device model after them.
    // "acNewDeviceNX41" would give the model "NX41" and the words "NewDevice", and so the caption
    // "New device NX41". Taking the model out first keeps the loop below from changing its case.
    // acNewDevice has nothing after the nine letters and acNewDeviceAutodiscovery ends in an
    // ordinary word, so both are split as usual.
    if (words.rfind("NewDevice", 0) == 0 && words.size() > 9 && words != "NewDeviceAutodiscovery") {
        deviceModel = words.substr(9);
        words = "NewDevice";
    }
    std::string caption;
    for (size_t i = 0; i < words.size(); ++i) {
        const char c = words[i];
        const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        const bool nextLower = i + 1 < words.size() && std::islower(static_cast<unsigned char>(words[i + 1]));
        const bool prevLower = i > 0 && std::islower(static_cast<unsigned char>(words[i - 1]));
        // A capital starts a word when a small letter stands before or after it. In "NewPTSReport"
        // the P follows "w" and the R is followed by "e", so both get a space, while T and S stand
        // between capitals and get none.
        const bool wordStart = upper && i > 0 && (prevLower || nextLower);
        if (wordStart) caption += ' ';
        // A capital with no small letter after it is kept as part of an acronym, the others past
        // the first character are made small: "NewPTSReport" becomes "New PTS report". At the end
        // of the name the letter before decides: the S of a closing "PTS" stays, but a single
        // capital after a small letter is made small, so "PlanA" gives "Plan a".
        const bool acronym = upper && !nextLower && (i + 1 < words.size() || !prevLower);
        caption +=
            (i > 0 && upper && !acronym) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    if (!deviceModel.empty()) caption += " " + deviceModel;
    return QString::fromStdString(caption);
}

// The menu each command goes to.
const char* MainActionMenu(const std::string& name) {
    // The tests run from top to bottom and the first match wins, so the narrow names must stand
    // before the broad ones. "acNewEventWindow" and "acNewUser" are caught by Monitoring and
    // Administration before the "acNew" test near the end would put them under Personnel. Each
    // title returned has to be one of the menus made in CreateMenusAndToolBars, where an unknown
    // title makes map::at throw.
    const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    if (name.rfind("acWindow", 0) == 0 || name == "acSaveDesktop" || name == "acRestoreDesktop" ||
        name == "acCustomizeActionBars" || name == "acViewObjectTree")
        return "&Window";
    if (name == "acAbout") return "&Help";
    if (name.rfind("acDrawing", 0) == 0 || name.rfind("acPlan", 0) == 0 || name.rfind("acBadge", 0) == 0 ||
        name == "acDesignPlan" || name == "acViewPlan" || name == "acDesignBadge" || name == "acNewPlan" ||
        name == "acNewBadgeTemplate")
        return "&Drawings";
    if (has("Report") || has("QuickRequest") || name == "acPrint" || name == "acPrintSetup")
        return "&Reports";
    if (name.rfind("acNewDevice", 0) == 0 || name == "acNewDvrPinetronXM4000" || name == "acNewVideocamera" ||
        name == "acSearchDevices" || name == "acPurgeCommandQueue" || name == "acNewElevator" ||
        name == "acNewDoor" || name == "acNewRoom" || name == "acNewRoomGroup" || name == "acNewLoop" ||
        name == "acNewLoopIndicationType" || name == "acNewScheduledManagement" ||
        name == "acDoorsAndRoomsIncidence")
        return "&Hardware";
    if (has("EventWindow") || has("PersonnelLocation") || name == "acStateWindow" || name == "acVideoView" ||
        name == "acPhotoVerification")
        return "&Monitoring";
    if (name == "acDeleteEvents" || name == "acSettings" || name == "acViewDatabaseConnections" ||
        name == "acLockApplication" || name == "acNewUser" || name == "acImportPersonnelData" ||
        name == "acExportAttendanceData")
        return "&Administration";
    if (name.rfind("acNew", 0) == 0 || has("Card") || has("Access") || has("Worktime") ||
        name == "acSendNotification" || name == "acQuickChangePersonnelParameters")
        return "&Personnel";
    return "&Object";
}

// The picture of each command, on its menu item and tool button: a New command shows the picture of
// the class it makes (the objects' own pictures), the others drawings of their own.
QIcon MainActionImage(const std::string& name) {
    // Built once, on the first call, and kept for the program's run. Later writes replace earlier
    // ones: the class pictures from the two creation tables go in first, then one picture shared
    // by the device models, then the fixed list, which therefore has the last word for a command
    // named in both.
    static const std::map<std::string, int32_t> objectImages = [] {
        std::map<std::string, int32_t> images;
        const auto add = [&](const char* action, const char* className) {
            const int32_t image = GetClassImageIndex(FindClassIdByName(className));
            if (image >= 0) images[action] = image;
        };
        for (const TCreationRow& row : ObjectCreationTable())
            add(row.Action, row.ClassName);
        for (const TChildCreationRow& row : ChildCreationTable())
            add(row.Action, row.ClassName);
        for (const auto& device : DeviceModelActions())
            images[device.Name] = 7;
        const std::pair<const char*, int32_t> fixed[] = {{"acNewCard", 60},
                                                         {"acNewGuest", 47},
                                                         {"acNewDevice", 7},
                                                         {"acNewDeviceAutodiscovery", 7},
                                                         {"acNewDvrPinetronXM4000", 105},
                                                         {"acNewVideocamera", 106},
                                                         {"acNewReportGroup", 64},
                                                         {"acDesignPlan", 48},
                                                         {"acViewPlan", 48},
                                                         {"acDesignBadge", 36},
                                                         {"acBadgePrint", 36},
                                                         {"acEditComments", 85},
                                                         {"acNewEventWindow", 62},
                                                         {"acStateWindow", 7},
                                                         {"acVideoView", 106},
                                                         {"acPhotoVerification", 47},
                                                         {"acCardSearch", 60},
                                                         {"acCardsStatistics", 60},
                                                         {"acCardDeactivation", 60},
                                                         {"acEnableAccessForDay", 60},
                                                         {"acDisableAccess", 60},
                                                         {"acStopUsingCard", 60},
                                                         {"acCheckAccess", 57},
                                                         {"acDoorsAndRoomsIncidence", 49},
                                                         {"acSendNotification", 112},
                                                         {"acSelectQuickRequest", 31},
                                                         {"acPlanDoor", 13},
                                                         {"acPlanDevice", 7},
                                                         {"acNewPersonnelLocationWindow", 49},
                                                         {"acChangePersonnelLocation", 49},
                                                         {"acQuickChangePersonnelParameters", 86},
                                                         {"acSelectWorktimeAssignments", 51},
                                                         {"acSelectWorktimeExceptions", 51},
                                                         {"acViewDatabaseConnections", 80},
                                                         {"acNewUser", 80}};
        for (const auto& [action, image] : fixed)
            images[action] = image;
        return images;
    }();
    static const std::map<std::string, const char*> commandImages = {
        {"acBrowsePrevious", "back"},
        {"acBrowseNext", "forward"},
        {"acEditObject", "edit"},
        {"acDeleteObject", "delete"},
        {"acPrint", "print"},
        {"acPrintSetup", "print-setup"},
        {"acReportPrintSettings", "print-setup"},
        {"acRemakeReport", "remake"},
        {"acReportColumns", "columns"},
        {"acEventWindowColumns", "columns"},
        {"acReportFont", "font"},
        {"acReportExport", "export"},
        {"acReportExportToExcel", "export-sheet"},
        {"acCopySelectedReport", "export"},
        {"acDrawingSelect", "select"},
        {"acDrawingText", "text"},
        {"acBadgeField", "field"},
        {"acDrawingPicture", "picture"},
        {"acBadgePhoto", "photo"},
        {"acDrawingLine", "line"},
        {"acDrawingRect", "rect"},
        {"acPlanWall", "wall"},
        {"acPlanArea", "area"},
        {"acDrawingPolyline", "polyline"},
        {"acSettings", "settings"},
        {"acCustomizeActionBars", "settings"},
        {"acAbout", "about"},
        {"acLockApplication", "lock"},
        {"acLockPersonnelLocationWindow", "lock"},
        {"acSaveDesktop", "save"},
        {"acRestoreDesktop", "restore"},
        {"acViewObjectTree", "tree"},
        {"acWindowCascade", "window-cascade"},
        {"acWindowTileHorizontal", "window-tile-horizontal"},
        {"acWindowTileVertical", "window-tile-vertical"},
        {"acWindowClose", "window-close"},
        {"acSearchDevices", "search"},
        {"acEventWindowFilter", "search"},
        {"acDeleteEvents", "delete"}};
    if (const auto found = commandImages.find(name); found != commandImages.end())
        return CommandImageIcon(QString::fromUtf8(found->second));
    if (const auto found = objectImages.find(name); found != objectImages.end())
        return ImageIcon(found->second);
    // A report of a kind still to come: the report's picture.
    if (name.rfind("acNew", 0) == 0 && name.find("Report") != std::string::npos) return ImageIcon(31);
    return {};
}

// Both pointers are brought to the same base class before they are compared, since an object and a
// collection are declared by different types and the address of a base part can differ from that
// of the whole. A null object gives false even when the collection is null too.
bool IsTopModelCollection(const TModelObject* object, const TOBSet* collection) {
    return object &&
           static_cast<const TOBPersistent*>(object) == static_cast<const TOBPersistent*>(collection);
}

// The hourglass for a scope, restored however the scope is left.
class TMainWaitCursor {
public:
    // Qt keeps override cursors on a stack, so these scopes may nest as long as each set is
    // matched by one restore. A copy would restore twice and take away the cursor of an outer
    // scope, hence the deleted copies.
    TMainWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TMainWaitCursor() { QApplication::restoreOverrideCursor(); }
    TMainWaitCursor(const TMainWaitCursor&) = delete;
    TMainWaitCursor& operator=(const TMainWaitCursor&) = delete;
};

} // namespace

// The current object and the use reference that keeps it in memory while it is current.
struct TfrmMain::TCurrentObjectReference {
    explicit TCurrentObjectReference(TModelObject* object) : Object(object), Alive(object) {}
    TModelObject* get() const { return Object; }
    TModelObject* Object;
    TKeepAlive Alive;
};

namespace {

// The small picture of that index as PNG bytes (none when it cannot be drawn).
std::vector<uint8_t> SmallImagePng(int32_t index) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!ImageIcon(index).pixmap(16, 16).toImage().save(&buffer, "PNG")) return {};
    return {bytes.begin(), bytes.end()};
}

// Device items on plans draw these pictures of the program's own.
void FillDevicePictures() {
    DIHost.Assign(SmallImagePng(5));
    DIDeviceConnected.Assign(SmallImagePng(7));
    DIDeviceDisconnected.Assign(SmallImagePng(82));
    DIDeviceDisabled.Assign(SmallImagePng(6));
}

} // namespace

// Builds the window in a fixed order. The object view comes before the first refresh of the
// commands, which may ask it for the shown frame, and before anything can be made current and
// shown in the trees. The idle timer starts near the end, when what IdlePass touches exists.
TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), FSaveFileDialog(std::make_unique<TSaveFileDialog>(this)) {
    setObjectName("frmMain");
    FillDevicePictures();
    setWindowTitle(QString::fromUtf8(sProductName));
    FMdiArea = new QMdiArea(this);
    FMdiArea->setObjectName("MdiArea");
    setCentralWidget(FMdiArea);
    CreateActions();
    CreateMenusAndToolBars();
    ConnectWindowCommands();
    ConnectObjectCommands();
    // Every window's placement is followed from its start, so that its normal bounds are known even
    // when it is minimised or maximised before the desktop is saved.
    DesktopStorage().Watch(this);
    FMdiArea->viewport()->installEventFilter(this);
    // Before the program logs its own start: that event may raise an alert too.
    FAlertManager = new TfrmAlertManager(this);

    // LogSoftwareEvent throws on what goes wrong, so a failed start event ends the construction
    // while frmMain is still null and no main window site is set.
    LogSoftwareEvent(SoftwareEventApplicationStarted);
    LogSoftwareEvent(SoftwareEventOperatorLogin);
    frmMain = this;
    SetMainWindowSite(this);
    CreateObjectView();
    CreateWizards();
    CreateReportGenerationProgress();
    FStateWindow = new TfrmStateInformation(this);

    UpdateToolBars();
    FIdleTimer = new QTimer(this);
    FIdleTimer->setInterval(MainIdleIntervalMs);
    QObject::connect(FIdleTimer, &QTimer::timeout, this, [this] { IdlePass(); });
    FIdleTimer->start();
    UpdateActions();
}

// Clears the pointers by which other code reaches this window before its parts go. The card list's
// hook captured this window and frmReportGenerationProgress is one of its children, so neither may
// be used after this. The object view is deleted by hand because Qt would otherwise delete it in
// the base class destructor, when the members of this class are already gone.
TfrmMain::~TfrmMain() {
    TframeEditCardSet::SetCardWizard(nullptr);
    frmReportGenerationProgress = nullptr;
    // The tree goes first: it announces to this window while it lives.
    delete FObjectView;
    UnregisterHandle(this);
    FCurrentObject.reset();
    if (frmMain == this) {
        frmMain = nullptr;
        SetMainWindowSite(nullptr);
    }
}

void TfrmMain::CreateObjectView() {
    // The object view window beside the child windows: the trees in tabs, the selected object below.
    FObjectView = new QDockWidget("Object view", this);
    FObjectView->setObjectName("dockObjectView");
    FObjectView->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                             QDockWidget::DockWidgetClosable);
    FObjectViewWindow = new TfrmObjectView(FObjectView);
    FObjectView->setWidget(FObjectViewWindow);
    addDockWidget(Qt::LeftDockWidgetArea, FObjectView);
    // Wide enough for the trees' names and the values below them.
    resizeDocks({FObjectView}, {ObjectViewWidth}, Qt::Horizontal);
}

void TfrmMain::CreateReportGenerationProgress() {
    auto* dialog = new TfrmReportGenerationProgress(this);
    // The dialog gets two callbacks. The first switches the desktop storage on or off and returns
    // the setting it had before, so the caller can put it back; the second shows an object in the
    // object view.
    dialog->SetSite({[](bool enabled) {
                         const bool was = DesktopStorage().GetEnabled();
                         DesktopStorage().SetEnabled(enabled);
                         return was;
                     },
                     [this](TOBPersistent* object) { FObjectViewWindow->ShowObject(object); }});
    frmReportGenerationProgress = dialog;
    QObject::connect(GetAction("acRemakeReport"), &QAction::triggered, this, [this] {
        if (auto* report = dynamic_cast<TReport*>(GetCurrentObject())) RemakeReport(report);
    });
}

void TfrmMain::RemakeReport(TReport* report) {
    frmReportGenerationProgress->MakeReport(report);
}

void TfrmMain::ConfirmRemakeReport(TReport* report) {
    if (Ask("Remake confirmation", "Report properties have been changed.\nWould you like to remake report?"))
        RemakeReport(report);
}

// The wizards are given functions and not objects: each asks for the current object when it needs
// it, so one wizard made at start serves whatever is current later. A current object that is no
// cardholder gives the card wizard a null holder.
void TfrmMain::CreateWizards() {
    FCardWizard = new TfrmWizardCreateCard(this);
    FCardWizard->SetHolderSource([this] { return dynamic_cast<TCardHolder*>(GetCurrentObject()); });
    FDeviceWizard = new TfrmWizardCreateDevice(this);
    FDeviceWizard->SetObjectSource([this] { return GetCurrentObject(); });
    // The card list runs it for the main window's current object, which it made the holder.
    TframeEditCardSet::SetCardWizard([this](TAddCardAction action) {
        // This is called from the card list and not through RunCommand, so an error is shown here
        // and reported to the list as false. Mode 1 stands for the choice from a list, 0 for the
        // other actions.
        try {
            return RunCreationWizard(FCardWizard, action == acaFromList ? 1 : 0);
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
            return false;
        }
    });
}

// True means that the wizard's Run succeeded, whatever number of objects it made. A single created
// object becomes the current one, without its editor being opened; with none or several there is
// no single object to show and the current one stays.
bool TfrmMain::RunCreationWizard(TfrmWizardCreateModelObject* wizard, int32_t mode) {
    if (!wizard || !wizard->Run(mode)) return false;
    if (wizard->GetCreatedCount() == 1)
        ShowNewObject(dynamic_cast<TModelObject*>(wizard->GetCreatedObject(0)), false);
    return true;
}

TframeHardwareViewFiltered* TfrmMain::GetHardwareView() const {
    TframeHardwareViewFiltered* tree = FObjectViewWindow->GetTreeTabs()->frameHardwareViewFiltered1;
    return tree->GetActive() ? tree : nullptr;
}

TframePersonnelViewFiltered* TfrmMain::GetPersonnelView() const {
    TframePersonnelViewFiltered* tree = FObjectViewWindow->GetTreeTabs()->framePersonnelViewFiltered1;
    return tree->GetActive() ? tree : nullptr;
}

// Creates one QAction for each name and gives it its starting state. The window owns the actions;
// FActions keeps plain pointers for lookup. The states are worked out first but applied last, as
// ApplyStates can only reach actions that are already in the map and writes a check mark only to
// those made checkable before.
void TfrmMain::CreateActions() {
    FStates = InitialActionStates(KordRegistry().Data()->SerialDeviceEnabled,
                                  OperatorRights().HasPermission(upDBA));
    WithdrawUnavailableCommands(FStates);
    // The event window's columns wait for the table parameters dialog.
    FStates["acEventWindowColumns"].Visible = false;
    for (const auto& name : MainActionNames()) {
        auto* action = new QAction(MainActionImage(name), MainActionCaption(name), this);
        action->setObjectName(QString::fromStdString(name));
        action->setToolTip(action->text());
        FActions[name] = action;
    }
    for (const auto& device : DeviceModelActions())
        FActions.at(device.Name)->setData(device.TypeCode);
    const auto& tools = DrawingToolActionNames();
    // The number stored is the tool's place in DrawingToolActionNames, the same index that
    // GetDrawingToolAction takes.
    for (size_t i = 0; i < tools.size(); ++i) {
        QAction* tool = FActions.at(tools[i]);
        tool->setData(static_cast<int>(i));
        tool->setCheckable(true);
    }
    for (const char* name : {"acLockPersonnelLocationWindow", "acEventWindowPhotoverification",
                             "acEventWindowVideoverification"})
        FActions.at(name)->setCheckable(true);
    GetAction("acBrowsePrevious")->setShortcut(QKeySequence::Back);
    GetAction("acBrowseNext")->setShortcut(QKeySequence::Forward);
    ApplyStates();
}

void TfrmMain::CreateMenusAndToolBars() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("ActionMainMenuBar");
    std::map<std::string, QMenu*> menus;
    // The title with its ampersand is the key and must be spelt exactly as MainActionMenu returns
    // it. The object name leaves the ampersand out: "&Object" gives "mnuObject".
    for (const char* title : {"&Object", "&Personnel", "&Hardware", "&Reports", "&Drawings", "&Monitoring",
                              "&Administration", "&Window", "&Help"}) {
        QMenu* menu = bar->addMenu(tr(title));
        menu->setObjectName(QString("mnu") + QString(title).remove('&'));
        menus[title] = menu;
    }
    // Made when the first device model turns up, so the submenu stands at that place in the menu.
    // Later models join the same submenu and get no entry of their own in the menu above.
    QMenu* newDevice = nullptr;
    for (const auto& name : MainActionNames()) {
        QMenu* menu = menus.at(MainActionMenu(name));
        const bool deviceModel =
            name.rfind("acNewDevice", 0) == 0 && name != "acNewDevice" && name != "acNewDeviceAutodiscovery";
        if (deviceModel) {
            if (!newDevice) {
                newDevice = menu->addMenu(tr("New device model"));
                newDevice->setObjectName("mnuNewDeviceModel");
            }
            newDevice->addAction(FActions.at(name));
        } else {
            menu->addAction(FActions.at(name));
        }
    }

    // Registers each bar in FToolBars under its name, which is how UpdateToolBars finds it;
    // leaving out or renaming a bar used there would make at() throw. An empty list gives a bar
    // that the caller fills itself.
    const auto addBar = [this](const char* name, const char* title,
                               std::initializer_list<const char*> actions) {
        QToolBar* toolBar = addToolBar(tr(title));
        toolBar->setObjectName(name);
        toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        toolBar->setIconSize(QSize(16, 16));
        for (const char* action : actions)
            toolBar->addAction(FActions.at(action));
        FToolBars[name] = toolBar;
        return toolBar;
    };
    addBar("atbHistory", "History", {"acBrowsePrevious", "acBrowseNext", "acEditObject", "acDeleteObject"});
    addBar("atbPrint", "Print", {"acPrint", "acPrintSetup"});
    addBar("atbReport", "Report",
           {"acRemakeReport", "acReportColumns", "acReportFont", "acReportExport", "acReportExportToExcel"});
    QToolBar* drawing = addBar("atbDrawing", "Drawing", {});
    for (const auto& tool : DrawingToolActionNames())
        drawing->addAction(FActions.at(tool));
    // The drawing-property panel docks on a bar of its own below the command bars.
    addToolBarBreak();
    QToolBar* properties = addBar("cbarDrawing", "Drawing properties", {});
    auto* panel = new QWidget(properties);
    panel->setObjectName("pnlDIProperties");
    properties->addWidget(panel);
}

// Connects the commands that act on windows, dialogs and the shown object. Many handlers are
// wrapped in RunCommand, which keeps an exception from leaving through Qt's event loop and
// refreshes the commands afterwards; simple window handling is connected bare. GetAction returns
// null for an unknown name, and nothing would then be connected.
void TfrmMain::ConnectWindowCommands() {
    const auto on = [this](const char* name, auto handler) {
        QObject::connect(GetAction(name), &QAction::triggered, this, handler);
    };
    on("acWindowClose", [this] { FMdiArea->closeActiveSubWindow(); });
    on("acWindowCascade", [this] { FMdiArea->cascadeSubWindows(); });
    // The orientation names the direction in which the windows follow one another: horizontal
    // tiling stacks them downwards, hence Qt::Vertical.
    on("acWindowTileHorizontal", [this] { TileSubWindows(Qt::Vertical); });
    on("acWindowTileVertical", [this] { TileSubWindows(Qt::Horizontal); });
    on("acWindowMinimizeAll", [this] {
        for (QMdiSubWindow* child : FMdiArea->subWindowList())
            child->showMinimized();
    });
    on("acWindowArrange", [this] { ArrangeMinimized(); });
    on("acViewObjectTree", [this] {
        FObjectView->show();
        if (FObjectView->isMinimized()) FObjectView->showNormal();
        FObjectView->raise();
    });
    // Which tool bars and docked windows show: the bars' own menu, where the command was given.
    on("acCustomizeActionBars", [this] {
        // createPopupMenu leaves the menu to the caller to free and returns null when there is
        // nothing to list; exec waits until the menu closes, so it may be freed right after.
        std::unique_ptr<QMenu> menu(createPopupMenu());
        if (menu) menu->exec(QCursor::pos());
    });
    on("acSaveDesktop", [] { DesktopStorage().Save(); });
    on("acPrintSetup", [this] { RunCommand([this] { PrintSetup(); }); });
    on("acPrint", [this] { RunCommand([this] { Print(); }); });
    on("acCheckAccess", [this] { RunCommand([this] { TfrmCheckAccess::Execute(this); }); });
    on("acDoorsAndRoomsIncidence",
       [this] { RunCommand([this] { TfrmDoorsAndRoomsIncidence::Execute(this); }); });
    on("acAbout", [this] { TfrmAbout::Execute(this); });
    on("acCardsStatistics", [this] { RunCommand([this] { ShowCardsStatistics(this); }); });
    on("acCardSearch", [this] { RunCommand([this] { TfrmCardSearch::Execute(csmSearch, this); }); });
    on("acEnableAccessForDay",
       [this] { RunCommand([this] { TfrmCardSearch::Execute(csmEnableForToday, this); }); });
    on("acDisableAccess", [this] { RunCommand([this] { TfrmCardSearch::Execute(csmDisable, this); }); });
    // A visitor's card, or every card of a visitor, current in the main window is listed at once.
    on("acCardDeactivation", [this] {
        RunCommand([this] {
            // The cards are gathered under the read lock and handed to the form after it is
            // released, so the model is not held while the dialog waits for the operator. With a
            // current object that is neither a visitor nor a visitor's card, the form is opened
            // without adding any.
            TfrmCardDeactivation form(this);
            TModelObject* current = GetCurrentObject();
            std::vector<TCard*> cards;
            {
                TModelReadLock model;
                if (auto* card = dynamic_cast<TCard*>(current);
                    card && dynamic_cast<TVisitor*>(card->GetCardHolder()))
                    cards.push_back(card);
                if (auto* visitor = dynamic_cast<TVisitor*>(current); visitor && visitor->GetCards())
                    for (int32_t i = 0; i < visitor->GetCards()->GetCount(); ++i)
                        cards.push_back(visitor->GetCards()->GetCard(i));
            }
            for (TCard* card : cards)
                form.AddVisitorCard(card);
            form.Execute();
        });
    });
    on("acNewGuest", [this] {
        RunCommand([this] {
            TfrmChooseVisitor form(this);
            form.exec();
        });
    });
    on("acImportPersonnelData", [this] { RunCommand([this] { TfrmPersonnelDataImport::Execute(this); }); });
    on("acEditComments", [this] {
        RunCommand([this] {
            auto* holder = dynamic_cast<TCardHolder*>(GetCurrentObject());
            if (!holder) return;
            TfrmEditCommentSet form(this);
            form.SetObject(holder);
            RunDialog(form);
        });
    });
    // One connections window for the program's run, made at its first use.
    on("acViewDatabaseConnections", [this] {
        TfrmDatabaseConnections* window = nullptr;
        // Each step overwrites window with the result of the cast, so after the last child it is
        // null unless the loop broke off at a match.
        for (QObject* child : children())
            if ((window = dynamic_cast<TfrmDatabaseConnections*>(child))) break;
        if (!window) window = new TfrmDatabaseConnections(this);
        if (window->isMinimized()) window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
        window->StartMonitoring();
    });
    // The Control window is made with the main window (it runs the automatic synchronisation hidden too).
    on("acStateWindow", [this] {
        if (!FStateWindow) return;
        if (FStateWindow->isMinimized()) FStateWindow->showNormal();
        FStateWindow->show();
        FStateWindow->raise();
        FStateWindow->activateWindow();
    });
    on("acNewEventWindow", [this] { RunCommand([this] { NewEventWindow(); }); });
    on("acDeleteEvents", [this] { RunCommand([this] { TfrmDeleteEvents::Execute(this, FAlertManager); }); });
    on("acEventWindowFilter", [this] {
        if (TfrmEventList* window = GetActiveEventWindow()) RunCommand([window] { window->EditFilter(); });
    });
    on("acRestoreDesktop", [] { DesktopStorage().Restore(); });
    // The personnel tree's selection, as its own popup command takes it, when there is anything to change.
    on("acQuickChangePersonnelParameters", [this] {
        // CanQuickChange may be true through the current object alone, while the change works on
        // the personnel tree's selection; when that tree is not the active one the command does
        // nothing.
        if (!CanQuickChange()) return;
        if (auto* tree = GetPersonnelView()) tree->QuickChangeSelected();
    });
    on("acSettings", [this] { RunCommand([this] { TfrmSettings::Execute(this, FAlertManager); }); });
    on("acSendNotification", [this] { RunCommand([this] { SendNotification(); }); });
    // The history moves first and its new entry is read after. An entry that is no model object
    // leaves the current object as it was, though the history has moved.
    on("acBrowsePrevious", [this] {
        WindowNotifier().GetHistory().Prev();
        if (auto* object = dynamic_cast<TModelObject*>(WindowNotifier().GetHistory().GetCurrent()))
            SetCurrentObject(object);
    });
    on("acBrowseNext", [this] {
        WindowNotifier().GetHistory().Next();
        if (auto* object = dynamic_cast<TModelObject*>(WindowNotifier().GetHistory().GetCurrent()))
            SetCurrentObject(object);
    });
}

// Hands the window to the area, which owns it from here on. The site's callbacks read and write
// this main window at the time they are called: one tells whether the program is closing, the
// other keeps FEventWindowsReady; the empty places leave the other hooks unset. The new child is
// not shown here, so that is up to the caller.
QMdiSubWindow* TfrmMain::AddEventWindow(TfrmEventList* window) {
    window->SetSite(
        {{}, {}, {}, [this] { return Closing; }, [this](bool ready) { FEventWindowsReady = ready; }, {}});
    QMdiSubWindow* child = FMdiArea->addSubWindow(window);
    // A closed window has to leave the area's list: without this flag it would stay there hidden,
    // and closeEvent, which looks at the list, would take it for a window that refused to close.
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->resize(640, 320);
    return child;
}

TfrmEventList* TfrmMain::NewEventWindow() {
    auto* window = new TfrmEventList();
    AddEventWindow(window);
    window->show();
    window->ReloadEvents();
    return window;
}

QWidget* TfrmMain::OpenStoredEventWindow(TTableDescriptor* tableDescriptor, THardwareEventFilter* filter) {
    return AddEventWindow(new TfrmEventList(nullptr, tableDescriptor, filter));
}

TfrmEventList* TfrmMain::GetActiveEventWindow() const {
    QMdiSubWindow* child = FMdiArea->activeSubWindow();
    return child ? dynamic_cast<TfrmEventList*>(child->widget()) : nullptr;
}

// Horizontal tiling stacks the windows one above the other, each as wide as the area; vertical tiling
// puts them side by side.
void TfrmMain::TileSubWindows(Qt::Orientation orientation) {
    // Hidden and minimised windows take no share of the area. Leaving on an empty list also keeps
    // the divisions below from dividing by zero.
    QList<QMdiSubWindow*> children;
    for (QMdiSubWindow* child : FMdiArea->subWindowList())
        if (child->isVisible() && !child->isMinimized()) children.append(child);
    if (children.isEmpty()) return;
    const QRect area = FMdiArea->viewport()->rect();
    const int count = static_cast<int>(children.size());
    // An area 600 high with three windows gives strips of 200 at 0, 200 and 400. The division
    // drops the remainder, so with a height of 500 each strip is 166 high and the last ends at
    // 498, two short of the edge.
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* child = children[i];
        if (child->isMaximized()) child->showNormal();
        if (orientation == Qt::Vertical) {
            const int height = area.height() / count;
            child->setGeometry(0, i * height, area.width(), height);
        } else {
            const int width = area.width() / count;
            child->setGeometry(i * width, 0, width, area.height());
        }
    }
}

// Minimised windows in a row along the bottom of the area.
void TfrmMain::ArrangeMinimized() {
    const QRect area = FMdiArea->viewport()->rect();
    // The left edge moves on by the width of each window placed: three windows 160 wide go to 0,
    // 160 and 320. The row does not wrap at the right side of the area.
    int left = 0;
    for (QMdiSubWindow* child : FMdiArea->subWindowList()) {
        if (!child->isMinimized()) continue;
        const QSize size = child->size();
        child->move(left, area.height() - size.height());
        left += size.width();
    }
}

TModelObject* TfrmMain::GetCurrentObject() const {
    return FCurrentObject ? FCurrentObject->get() : nullptr;
}

QAction* TfrmMain::GetAction(const std::string& name) const {
    const auto found = FActions.find(name);
    return found == FActions.end() ? nullptr : found->second;
}

QAction* TfrmMain::GetDrawingToolAction(int32_t index) const {
    const auto& tools = DrawingToolActionNames();
    if (index < 0 || static_cast<size_t>(index) >= tools.size()) return nullptr;
    return GetAction(tools[static_cast<size_t>(index)]);
}

QToolBar* TfrmMain::GetToolBar(const std::string& name) const {
    const auto found = FToolBars.find(name);
    return found == FToolBars.end() ? nullptr : found->second;
}

// Changes the current object without refreshing the commands. That is left to the caller, so the
// method can be used inside a transaction or an event. The old object's registration is dropped
// while the reference still keeps it in memory, then the new one is held and watched for its
// destruction; null only clears.
void TfrmMain::AssignCurrentObject(TModelObject* object) {
    if (FCurrentObject) UnregisterHandle(this, FCurrentObject->get());
    FCurrentObject.reset();
    if (!object) return;
    FCurrentObject = std::make_unique<TCurrentObjectReference>(object);
    RegisterHandle(this, NotificationMask(nmDestroyed), object);
}

// Assigns the object and then refreshes commands and tool bars, which AssignCurrentObject alone
// does not. Setting the same object again, or null over null, does nothing.
void TfrmMain::SetCurrentObject(TModelObject* object) {
    if (object == GetCurrentObject()) return;
    AssignCurrentObject(object);
    UpdateActions();
    UpdateToolBars();
}

// Model notifications reach the window as events of one type; everything else goes to Qt. Of the
// notifications only the destruction of the current object is acted on. The commands are not
// refreshed here: the next idle pass does it, normally within about 200 milliseconds.
bool TfrmMain::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QMainWindow::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    // Deleted here or by another workstation: no command may work on it any more.
    if (notification.GetKind() == nmDestroyed && FCurrentObject &&
        notification.GetObject() == static_cast<TObject*>(FCurrentObject->get()))
        AssignCurrentObject(nullptr);
    return true;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // Polished, a new child window is whole (when it is added it is not yet a QMdiSubWindow).
    if (watched == FMdiArea->viewport() && event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child()))
            DesktopStorage().Watch(child);
    return QMainWindow::eventFilter(watched, event);
}

// Which bars show depends on the current object, so this runs when that changes and not on each
// idle pass. The read lock is held for GatherContext, which reads model objects.
void TfrmMain::UpdateToolBars() {
    TModelReadLock model;
    const TActionContext context = GatherContext();
    const bool drawingEdit = context.Window.Kind == TActiveWindowKind::Drawing && context.Window.EditMode;
    FToolBars.at("cbarDrawing")->setVisible(drawingEdit);
    FToolBars.at("atbDrawing")->setVisible(drawingEdit);
    FToolBars.at("atbReport")->setVisible(context.Current.IsReport);
    FToolBars.at("atbPrint")
        ->setVisible(context.Current.IsReport || context.Current.IsPlan || context.Current.IsBadge);
}

// Copies what the command states depend on into one structure, which UpdateActionStates then gets
// together with the states. It takes no lock itself: UpdateActions and UpdateToolBars hold a
// TModelReadLock around it, and a new caller must do the same. Without a current object the facts
// in Current keep their initial values.
TActionContext TfrmMain::GatherContext() {
    TActionContext context;
    TOperatorRights& rights = OperatorRights();
    for (int32_t i = 0; i < UserPermissionCount; ++i)
        context.Rights.Has[static_cast<size_t>(i)] = rights.HasPermission(static_cast<TUserPermission>(i));
    context.Rights.AnyRight = rights.GetAnyRight();
    context.Rights.ReportsTreeVisible = rights.GetReportsTreeVisible();

    TModelObject* object = GetCurrentObject();
    TCurrentObjectFacts& current = context.Current;
    if (object) {
        current.Present = true;
        current.IsModelObject = true;
        current.Permitted = rights.IsObjectPermitted(object);
        current.IsHost = dynamic_cast<THost*>(object) != nullptr;
        current.IsDevice = dynamic_cast<TDevice*>(object) != nullptr;
        current.IsPhysicalDoor = dynamic_cast<TPhysicalDoor*>(object) != nullptr;
        current.IsCardHolder = dynamic_cast<TCardHolder*>(object) != nullptr;
        current.IsPersonnelCollection = IsTopModelCollection(object, Personnel);
        current.IsNotificationRecipient = dynamic_cast<TNotificationRecipient*>(object) != nullptr;
        current.IsReport = dynamic_cast<TReport*>(object) != nullptr;
        current.IsReportGroup = dynamic_cast<TReportGroup*>(object) != nullptr;
        current.IsPlan = dynamic_cast<TPlan*>(object) != nullptr;
        current.IsBadge = dynamic_cast<TBadge*>(object) != nullptr;
        current.ShownFrameCanPrint = GetPrintableFrame() != nullptr;
        if (auto* dvr = dynamic_cast<TDvr*>(object))
            current.IsDvrWithFreeChannel = dvr->GetFreeChannelIndex() > 0;
        if (auto* card = dynamic_cast<TCard*>(object))
            current.IsCardWithHolder = card->GetCardHolder() != nullptr;
        current.Deletable = IsDeletable(object) && MayDelete(object);
        // Asks for each device model whether the current object leads to a port for it. The
        // command itself asks again with the same call when it is triggered, as the current object
        // can have changed since.
        for (const auto& device : DeviceModelActions())
            if (TDeviceDriver::GetPortForDevice(device.TypeCode, object))
                current.DeviceTypesWithPort.insert(device.TypeCode);
    }

    // Personnel-location, drawing and badge-print windows are not among the child windows yet.
    if (FMdiArea->activeSubWindow())
        context.Window.Kind = GetActiveEventWindow() ? TActiveWindowKind::Event : TActiveWindowKind::Other;

    context.Model.DeviceClassPermitted = rights.GetClassPermitted(ocrDevice);
    context.Model.DoorsNotEmpty = Doors && Doors->GetCount() > 0;
    context.Model.RoomsNotEmpty = Rooms && Rooms->GetCount() > 0;
    context.Model.QuickRequestsNotEmpty = QuickRequests && QuickRequests->GetCount() > 0;
    // A new report goes into the current report group, else at the top of the reports.
    TOBPersistent* reportTarget = nullptr;
    // The group is tested last and wins. A report without a parent leads to Reports, as does any
    // object that is neither report nor group: with a person current, the new report needs
    // permission on Reports itself.
    if (auto* report = dynamic_cast<TReport*>(object)) reportTarget = report->GetParent();
    if (auto* group = dynamic_cast<TReportGroup*>(object)) reportTarget = group;
    if (!reportTarget) reportTarget = Reports;
    context.Model.ReportTargetPermitted = reportTarget && rights.IsObjectPermitted(reportTarget);
    TObjectHistory& history = WindowNotifier().GetHistory();
    context.Model.HistoryAtFirst = history.GetIsFirst();
    context.Model.HistoryAtLast = history.GetIsLast();
    return context;
}

// Writes FStates to the actions; entries that have no action are passed over. In Qt setChecked
// does not emit triggered, so refreshing a checkable command does not run its handler.
void TfrmMain::ApplyStates() {
    for (const auto& [name, state] : FStates) {
        QAction* action = GetAction(name);
        if (!action) continue;
        action->setEnabled(state.Enabled);
        action->setVisible(state.Visible);
        if (action->isCheckable()) action->setChecked(state.Checked);
    }
}

void TfrmMain::UpdateActions() {
    bool destroyed = false;
    {
        TModelReadLock model;
        // An object deleted meanwhile stops being current before anything asks about it.
        destroyed = FCurrentObject && FCurrentObject->get()->GetState() == osDestruction;
        if (!destroyed) {
            UpdateActionStates(GatherContext(), FStates);
            WithdrawUnavailableCommands(FStates);
        }
    }
    // Done after the read lock is released, since SetCurrentObject calls this method and
    // UpdateToolBars, which take the lock again. The nested call finds no current object, so it
    // runs through to ApplyStates and the outer call has nothing left to do.
    if (destroyed) {
        SetCurrentObject(nullptr);
        return;
    }
    // The window commands follow the child windows, as the framework's own would.
    const bool children = !FMdiArea->subWindowList().isEmpty();
    for (const char* name : {"acWindowClose", "acWindowCascade", "acWindowTileHorizontal",
                             "acWindowTileVertical", "acWindowMinimizeAll", "acWindowArrange"})
        FStates[name].Enabled = children;
    ApplyStates();
}

void TfrmMain::IdlePass() {
    // While a report is made behind the progress dialog, its worker holds the model for the length of a
    // transaction; the commands cannot be reached behind the dialog anyway, and waiting for the model here
    // would stop the whole event loop, the dialog's Stop button with it.
    if (frmReportGenerationProgress && frmReportGenerationProgress->GetRunning()) return;
    // An exception must not leave a timer slot and reach Qt's event loop. It is written to the
    // trace and the next tick tries again; a message box here could come back every 200
    // milliseconds.
    try {
        DesktopStorage().AutoSave();
        UpdateActions();
    } catch (...) {
        TraceException("Menu error ignored");
    }
}

// Writes one program event, such as the start or the operator's login, in a transaction of its
// own. Without a Host there is nothing to attach it to, and the call returns quietly. A failure is
// traced and thrown on, so the caller decides: the constructor does not catch it, closeEvent shows
// it.
void TfrmMain::LogSoftwareEvent(int32_t code) {
    if (!Host) return;
    // The service switches the event log to new parts; the desktop program never does, but on a new
    // database it makes the first one, without which no event can be written.
    if (ADOEventLogStorage().GetCurrentLog()) ADOEventLogStorage().SetEnabled(false);
    // The order matters: locals are destroyed in reverse, so the notifier lock is released only
    // after the transaction scope has ended.
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    try {
        THardwareEvent::Create(NowDateTime(), Host, code, "", 0);
        transaction.Commit();
    } catch (...) {
        TraceException(SCreateSoftwareEventError);
        throw;
    }
}

// Closes in steps: save the desktop, close the child windows, and only when all are gone log the
// logout and the stop. The desktop is saved first because its windows no longer exist afterwards.
// An exception is traced and shown but does not keep the program open, as closeChildren is true at
// each point where one can be thrown.
void TfrmMain::closeEvent(QCloseEvent* event) {
    // A further close event after a successful one is accepted at once, so the logout and stop
    // events are not written twice.
    if (FClosed) {
        event->accept();
        return;
    }
    TMainWaitCursor wait;
    Closing = true;
    bool closeChildren = true;
    try {
        UnregisterHandle(this);
        DesktopStorage().Save();
        FMdiArea->closeAllSubWindows();
        closeChildren = FMdiArea->subWindowList().isEmpty();
        if (closeChildren) {
            // Switched off after the save above, and only once no child window can refuse any
            // more; a refused close leaves the storage working.
            DesktopStorage().SetEnabled(false);
            LogSoftwareEvent(SoftwareEventOperatorLogout);
            LogSoftwareEvent(SoftwareEventApplicationStopped);
        }
    } catch (const std::exception& e) {
        TraceException(SApplicationClosingError);
        ShowErrorBox(e.what(), windowTitle().toStdString());
    }
    Closing = false;
    // UnregisterHandle above dropped the watch on the current object, so it must be registered
    // again here; otherwise the window would go on without hearing of the object's destruction.
    if (!closeChildren) {
        // A child window refused: the program goes on as it was.
        if (FCurrentObject) RegisterHandle(this, NotificationMask(nmDestroyed), FCurrentObject->get());
        event->ignore();
        return;
    }
    FClosed = true;
    FIdleTimer->stop();
    event->accept();
}

const char* const SObjectVisibilityChangingError = "Object visibility changing error";

QPrinter& TfrmMain::GetPrinter() {
    // Made when first asked for (a print, a page setup, a page count): asking the print system for its
    // default printer would otherwise lengthen every start.
    if (!FPrinter) FPrinter = MakeDefaultPrinter();
    return *FPrinter;
}

// FDialogRunner, when set, is given the dialog in place of exec, and its result is read like that
// of exec. The dialog stays owned by the caller.
int TfrmMain::RunDialog(QDialog& dialog) {
    return FDialogRunner ? FDialogRunner(dialog) : dialog.exec();
}

void TfrmMain::PrintSetup() {
    QPageSetupDialog dialog(&GetPrinter(), this);
    dialog.setObjectName("dlgPrinterSetup");
    if (RunDialog(dialog) != QDialog::Accepted) return;
    // What the shown frame counts in pages follows the new setup.
    if (TframeViewObject* frame = FObjectViewWindow->GetCurrentFrame()) frame->Refresh();
}

// Asks afresh each time, because both the shown frame and what it can print may change. The cast
// goes across from the frame to an interface that a frame need not have; no frame, no interface or
// nothing to print all give null.
IPrintableFrame* TfrmMain::GetPrintableFrame() const {
    auto* frame = dynamic_cast<IPrintableFrame*>(FObjectViewWindow->GetCurrentFrame());
    return frame && frame->CanPrint() ? frame : nullptr;
}

// Does nothing when the shown frame cannot print. The hourglass is set after the dialog closes, so
// the operator does not see it while choosing.
void TfrmMain::Print() {
    if (!GetPrintableFrame()) return;
    QPrintDialog dialog(&GetPrinter(), this);
    dialog.setObjectName("dlgPrint");
    if (RunDialog(dialog) != QDialog::Accepted) return;
    // The object view may have moved on while the dialog was open.
    IPrintableFrame* frame = GetPrintableFrame();
    if (!frame) return;
    TMainWaitCursor wait;
    frame->Print(GetPrinter());
}

// An exception derived from std::exception becomes a message box, and the commands are refreshed
// whether the command succeeded, failed that way or returned early. Other exceptions pass through.
// The command has finished when this returns, so its lambda may capture locals by reference.
void TfrmMain::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    UpdateActions();
}

// FQuestion, when set, answers in place of the message box. Closing the box without an answer
// counts as No, since only Yes gives true.
bool TfrmMain::Ask(const std::string& caption, const std::string& text) {
    if (FQuestion) return FQuestion(caption, text);
    return QMessageBox::question(this, QString::fromStdString(caption), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmMain::ConnectObjectCommands() {
    // A New command whose class this program does not have yet, or that has no collection to make it
    // in (a personal requisition is made by its own editor), makes nothing: it gets no handler.
    for (const TCreationRow& row : ObjectCreationTable())
        if (QAction* action = GetAction(row.Action);
            action && FindClassIdByName(row.ClassName) >= 0 && *row.Collection != '\0')
            QObject::connect(action, &QAction::triggered, this, [this, &row] {
                // The row is captured by reference and so refers to the table's own entry: the
                // table has to stay in place as long as the window lives.
                RunCommand([&] { ShowNewObject(CreateTableObject(row), true); });
            });
    for (const TChildCreationRow& row : ChildCreationTable())
        if (QAction* action = GetAction(row.Action); action && FindClassIdByName(row.ClassName) >= 0)
            QObject::connect(action, &QAction::triggered, this, [this, &row] {
                RunCommand([&] { ShowNewObject(CreateChildObject(row.ClassName), true); });
            });
    for (const TDeviceModelAction& deviceModel : DeviceModelActions())
        QObject::connect(GetAction(deviceModel.Name), &QAction::triggered, this,
                         [this, typeCode = deviceModel.TypeCode] {
                             RunCommand([&] {
                                 TPort* port = nullptr;
                                 {
                                     TModelReadLock model;
                                     // The port is looked up when the command runs, not when it
                                     // was enabled, and the lock is released before the device is
                                     // made in a transaction. No port for the current object means
                                     // that nothing is made.
                                     port = TDeviceDriver::GetPortForDevice(typeCode, GetCurrentObject());
                                 }
                                 if (!port) return;
                                 // The device may be used after ShowNewObject only if that
                                 // returned true; after a cancelled editor it has been destroyed,
                                 // so the doors are offered inside the condition.
                                 TModelObject* device = CreateDeviceManually(typeCode, port);
                                 // A controller added by hand is offered the doors it serves.
                                 if (ShowNewObject(device, true))
                                     if (auto* controller = dynamic_cast<TController*>(device))
                                         TfrmNewDoorsDialog::Execute(controller);
                             });
                         });
    QObject::connect(GetAction("acNewCard"), &QAction::triggered, this,
                     [this] { RunCommand([&] { RunCreationWizard(FCardWizard, 0); }); });
    QObject::connect(GetAction("acSearchDevices"), &QAction::triggered, this,
                     [this] { RunCommand([&] { RunCreationWizard(FDeviceWizard, 0); }); });
    QObject::connect(GetAction("acNewDeviceAutodiscovery"), &QAction::triggered, this, [this] {
        RunCommand(
            [&] { ShowDeviceAutodiscovery(this, [this](TDevice* device) { SetCurrentObject(device); }); });
    });
    QObject::connect(GetAction("acEditObject"), &QAction::triggered, this, [this] {
        RunCommand([&] {
            if (TModelObject* object = GetCurrentObject()) OpenObjectEditor(object, false);
        });
    });
    QObject::connect(GetAction("acDeleteObject"), &QAction::triggered, this,
                     [this] { RunCommand([&] { DeleteObjects(GetObjectsToDelete()); }); });
    QObject::connect(GetAction("acStopUsingCard"), &QAction::triggered, this, [this] {
        RunCommand([&] {
            auto* card = dynamic_cast<TCard*>(GetCurrentObject());
            if (!card) return;
            // Read before the card is taken from its holder: afterwards the card no longer leads
            // to the holder, which is the object to show next.
            TCardHolder* holder = card->GetCardHolder();
            {
                TWindowNotifierLock notifications;
                TOBTransactionScope transaction(DatabaseClient().GetStorage());
                try {
                    card->SetCardHolder(nullptr);
                    transaction.Commit();
                } catch (...) {
                    TraceException(SStopUsingCardError);
                    throw;
                }
            }
            // The transaction has ended with the block above, so the views are told of the holder
            // only after the change is committed. A card that had no holder stays current.
            if (!holder) return;
            SetCurrentObject(holder);
            WindowNotifier().Notify(nmShowOrSelect, holder, this);
        });
    });
}

// Makes a new object current, has it shown or selected and, if asked, opens its editor. True means
// that the object stays; false that it was null or has been destroyed, so the caller must not
// touch it again.
bool TfrmMain::ShowNewObject(TModelObject* object, bool openEditor) {
    if (!object) return false;
    {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        try {
            // AssignCurrentObject and not SetCurrentObject, so the commands and bars are not
            // refreshed inside the transaction; both follow once it is committed.
            AssignCurrentObject(object);
            WindowNotifier().Notify(nmShowOrSelect, object, this);
            transaction.Commit();
        } catch (...) {
            TraceException(SObjectVisibilityChangingError);
            throw;
        }
    }
    UpdateActions();
    UpdateToolBars();
    if (!openEditor) return true;
    // The reference keeps the object in memory while the editor runs and through the check of its
    // state below, even if it is deleted or stops being current meanwhile.
    TKeepAlive keep(object);
    if (OpenObjectEditor(object, true)) return true;
    // Cancelled before any apply: nothing half-made stays.
    if (object->GetState() == osDestruction) return false;
    TMainWaitCursor wait;
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    try {
        // For a cardholder or a card the references in ModificationCollection are deleted first,
        // in the same transaction as the object itself, so that they do not outlast it.
        if (dynamic_cast<TCardHolder*>(object) || dynamic_cast<TCard*>(object))
            ModificationCollection.DeleteAllReferences(*object);
        object->Destroy();
        transaction.Commit();
    } catch (...) {
        TraceException(SNewObjectDeletionError);
        throw;
    }
    if (GetCurrentObject() == object) AssignCurrentObject(nullptr);
    return false;
}

// The group is tested first because a group is a cardholder too: tested the other way round, a new
// person would be put beside the current group and not into it. With a person current the new one
// goes to the same parent; null means that no parent group was found.
TCardHolder* TfrmMain::ParentGroupForNewHolder() const {
    TModelObject* current = GetCurrentObject();
    if (auto* group = dynamic_cast<TPersonGroup*>(current)) return group;
    if (auto* holder = dynamic_cast<TCardHolder*>(current)) return holder->GetParent();
    return nullptr;
}

bool TfrmMain::CanQuickChange() const {
    TModelReadLock model;
    TModelObject* current = GetCurrentObject();
    if (dynamic_cast<TCardHolder*>(current) || dynamic_cast<TNotificationRecipient*>(current) ||
        IsTopModelCollection(current, Personnel) || IsTopModelCollection(current, VisitorAccesses))
        return true;
    if (!FObjectViewWindow) return false;
    return !FObjectViewWindow->CollectSelectedObjects(_CardHolder, false).empty() ||
           !FObjectViewWindow->CollectSelectedObjects(_NotificationRecipient, true).empty() ||
           !FObjectViewWindow->CollectSelectedObjects(_VisitorAccessGroup, true).empty();
}

// The object view's active tree chooses: its selected cardholders with every member of its selected
// groups, and its selected recipients.
void TfrmMain::SendNotification() {
    // Two temporary sets that live as long as this call. They are marked as shared before anything
    // goes in, because the cardholders and recipients belong to the model and must outlive the
    // sets.
    std::unique_ptr<TCardHolderSet, TDetachedDeleter> holders(TCardHolderSet::Create(nullptr, false));
    std::unique_ptr<TModelSet, TDetachedDeleter> recipients(
        TModelSet::Create(nullptr, _NotificationRecipient, false));
    holders->SetSharedObjects(true);
    recipients->SetSharedObjects(true);
    {
        TModelReadLock model;
        if (FObjectViewWindow) {
            for (TOBPersistent* object : FObjectViewWindow->CollectSelectedObjects(_CardHolder, false))
                holders->Add(object);
            for (TOBPersistent* object :
                 FObjectViewWindow->CollectSelectedObjects(_NotificationRecipient, false))
                recipients->Add(object);
        }
        // Runs after the selected holders are in, so that the members of each selected group are
        // added too. The read lock ends with this block, before the dialog opens.
        holders->IncludeChildren();
    }
    TfrmSendNotification::Execute(*holders, *recipients, this);
}

// Flattens the selection: each holder comes out once, groups included, with the members of groups
// at any depth. With a group G of A and B selected together with A, the list starts as G, A; A is
// taken from the end, then G, which adds A and B, then B, and the second A is skipped. The result
// is A, G, B. The test for a known holder also keeps a repeated group from being opened again.
std::vector<TCardHolder*> TfrmMain::SelectedCardHolders() const {
    std::vector<TCardHolder*> holders;
    std::vector<TCardHolder*> pending;
    if (FObjectViewWindow)
        for (TOBPersistent* object : FObjectViewWindow->CollectSelectedObjects(_CardHolder, false))
            if (auto* holder = dynamic_cast<TCardHolder*>(object)) pending.push_back(holder);
    while (!pending.empty()) {
        TCardHolder* holder = pending.back();
        pending.pop_back();
        if (std::find(holders.begin(), holders.end(), holder) != holders.end()) continue;
        holders.push_back(holder);
        if (auto* group = dynamic_cast<TPersonGroup*>(holder))
            for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
                pending.push_back(group->GetChildren()->GetCardHolder(i));
    }
    return holders;
}

namespace {

// Among the members of the parent (from the last), then of Personnel, the first holder of the same
// class whose value passes; failing both, none.
template <class T, class Value>
T* ValueOfLikeHolder(const TCardHolder* holder, Value value) {
    // A null set is allowed: the index then starts at -1 and the loop does not run. InheritsFrom
    // lets holders of the same class or one derived from it pass, and the holder itself is skipped
    // because a new one may already be in the set. A member whose value is null is passed over and
    // the search goes on.
    const auto search = [&](TModelSet* set) -> T* {
        for (int32_t i = set ? set->GetCount() - 1 : -1; i >= 0; --i) {
            auto* other = dynamic_cast<TCardHolder*>(set->GetItems(i));
            if (!other || other == holder || !other->InheritsFrom(holder->GetClassId())) continue;
            if (T* found = value(other)) return found;
        }
        return nullptr;
    };
    TPersonGroup* parent = holder->GetParent();
    if (T* found = search(parent ? parent->GetChildren() : nullptr)) return found;
    return search(Personnel);
}

} // namespace

// Takes the field group of a similar holder when there is one the operator may use, otherwise the
// first permitted one from the front of FieldGroups. The holder must already have its parent and
// class, as the search starts from them. Null when nothing fits.
TOBFieldGroup* TfrmMain::GetDefaultFieldGroup(TCardHolder* holder) const {
    if (!holder) return nullptr;
    if (auto* found = ValueOfLikeHolder<TOBFieldGroup>(holder, [](TCardHolder* other) {
            TOBFieldGroup* group = other->GetFieldGroup();
            return group && IsObjectPermitted(group) ? group : nullptr;
        }))
        return found;
    for (int32_t i = 0; FieldGroups && i < FieldGroups->GetCount(); ++i)
        if (TOBFieldGroup* group = FieldGroups->GetFieldGroup(i); group && IsObjectPermitted(group))
            return group;
    return nullptr;
}

TModelObject* TfrmMain::GetDefaultBadge(TCardHolder* holder) const {
    if (!holder) return nullptr;
    if (auto* found =
            ValueOfLikeHolder<TModelObject>(holder, [](TCardHolder* other) { return other->GetBadge(); }))
        return found;
    for (int32_t i = 0; Badges && i < Badges->GetCount(); ++i)
        if (TModelObject* badge = Badges->GetBadge(i); badge && IsObjectPermitted(badge)) return badge;
    return nullptr;
}

// Makes one object from a table row in a single transaction and returns it without showing it. An
// unknown class or collection throws inside the try block, so it takes the same path as any later
// failure: no commit, and the exception goes on to the caller.
TModelObject* TfrmMain::CreateTableObject(const TCreationRow& row) {
    TModelObject* current = GetCurrentObject();
    const std::vector<TCardHolder*> holders = SelectedCardHolders();
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    TModelObject* object = nullptr;
    try {
        const int32_t classId = FindClassIdByName(row.ClassName);
        TModelSet* set = RootCollectionByName(row.Collection);
        if (classId < 0 || !set) throw Exception(std::string(SCannotCreateInstance) + row.ClassName);
        const std::string name = set->MakeUniqueName(row.DefaultName);
        const auto addHolders = [&](TCardHolderSet* target) {
            for (TCardHolder* holder : holders)
                if (target && !target->IsContain(holder)) target->Add(holder);
        };
        const TInterval today{Today(), Today() + 1};
        if (classId == _Person || classId == _PersonGroup) {
            auto* parent = dynamic_cast<TPersonGroup*>(ParentGroupForNewHolder());
            TCardHolder* holder =
                classId == _Person
                    ? static_cast<TCardHolder*>(TCardHolder::Create<TPerson>(set, name, parent))
                    : TCardHolder::Create<TPersonGroup>(set, name, parent);
            // The defaults are set after creation because both searches compare with the new
            // holder, its class and its parent. The default badge goes to persons only, not to
            // groups.
            holder->SetFieldGroup(GetDefaultFieldGroup(holder));
            if (classId == _Person) holder->SetBadge(GetDefaultBadge(holder));
            object = holder;
        } else if (classId == _Assignment) {
            auto* assignment = TAssignment::Create(set, name, nullptr, today);
            addHolders(assignment->GetCardHolders());
            object = assignment;
        } else {
            object = TModelObject::CreateOfClass(classId, set, name);
            if (auto* rule = dynamic_cast<TTRRuleSingle*>(object)) addHolders(rule->GetCardHolders());
            if (auto* adjustment = dynamic_cast<TPersonLocationAdjustment*>(object)) {
                adjustment->SetSingleInterval(today);
                addHolders(adjustment->GetCardHolders());
            }
            if (auto* scheme = dynamic_cast<TWTSchemeTemplate*>(object)) {
                // The new scheme starts from one taken from the current object: the scheme of a
                // cardholder or an assignment, or the current scheme itself. With none of these it
                // stays as created.
                TWTScheme* source = nullptr;
                if (auto* holder = dynamic_cast<TCardHolder*>(current)) source = holder->GetWorktimeScheme();
                if (auto* assignment = dynamic_cast<TAssignment*>(current))
                    source = assignment->GetWorktimeScheme();
                if (auto* currentScheme = dynamic_cast<TWTScheme*>(current)) source = currentScheme;
                if (source) scheme->Assign(source);
                // Set again after Assign, so the scheme keeps its unique name whatever Assign has
                // copied.
                scheme->SetName(name);
            }
            // A badge starts at the size of a printed card.
            if (auto* badge = dynamic_cast<TBadge*>(object)) {
                badge->SetWidth(410);
                badge->SetHeight(240);
            }
        }
        transaction.Commit();
    } catch (...) {
        if (row.TraceText) TraceException(row.TraceText);
        throw;
    }
    return object;
}

// Makes an object whose place depends on what is current: a parent or controller is taken from the
// current object where the class has one, and if that yields nothing suitable the object is still
// made, without it. A class with no branch here throws before anything is created.
TModelObject* TfrmMain::CreateChildObject(const std::string& className) {
    // Handles the events still waiting before the work starts. The current object is read after
    // this, since those events can change it.
    QCoreApplication::processEvents();
    TMainWaitCursor wait;
    TModelObject* current = GetCurrentObject();
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    TModelObject* object = nullptr;
    try {
        const int32_t classId = FindClassIdByName(className);
        const auto defaultName = [&]() -> std::string {
            for (const TChildCreationRow& row : ChildCreationTable())
                if (className == row.ClassName) return row.DefaultName;
            return className;
        };
        const auto create = [&](TModelSet* set) {
            if (!set) throw Exception(std::string(SCannotCreateInstance) + className);
            return TModelObject::CreateOfClass(classId, set, set->MakeUniqueName(defaultName()));
        };
        if (classId < 0) throw Exception(std::string(SCannotCreateInstance) + className);
        if (classId == _ReportGroup || ClassInheritsFrom(classId, _Report)) {
            TReportGroup* target = nullptr;
            // A current group takes the new object itself, a current report gives its own group; a
            // null target means that neither supplied one.
            if (auto* report = dynamic_cast<TReport*>(current)) target = report->GetParent();
            if (auto* group = dynamic_cast<TReportGroup*>(current)) target = group;
            object = create(classId == _ReportGroup ? static_cast<TModelSet*>(ReportGroups) : Reports);
            if (auto* group = dynamic_cast<TReportGroup*>(object)) group->SetParent(target);
            if (auto* report = dynamic_cast<TReport*>(object)) report->SetParent(target);
        } else if (classId == _Room || classId == _RoomGroup) {
            TRoomGroup* parent = dynamic_cast<TRoomGroup*>(current);
            if (auto* room = dynamic_cast<TRoom*>(current); room && !parent) parent = room->GetParentGroup();
            object = create(classId == _RoomGroup ? static_cast<TModelSet*>(RoomGroups) : Rooms);
            if (auto* room = dynamic_cast<TRoom*>(object)) room->SetParentGroup(parent);
        } else if (classId == _Elevator) {
            auto* elevator = static_cast<TElevator*>(create(Elevators));
            if (auto* controller = dynamic_cast<TController*>(current);
                controller && elevator->ValidateController(controller))
                elevator->SetController(controller);
            object = elevator;
        } else if (classId == _PhysicalDoor || classId == _DoorGroup) {
            // A current door group becomes the parent, a current door gives its own group. The
            // loop below then climbs out of controller door groups and may end at null. A door in
            // a controller's group that lies in group A, for example, leads to A.
            TDoorGroup* parent = dynamic_cast<TDoorGroup*>(current);
            if (auto* door = dynamic_cast<TDoor*>(current); door && !parent) parent = door->GetParentGroup();
            // A controller's own door group takes no doors: they go to the group above it.
            while (parent && dynamic_cast<TControllerDoorGroup*>(parent))
                parent = parent->GetParentGroup();
            object = create(classId == _DoorGroup ? static_cast<TModelSet*>(DoorGroups) : Doors);
            if (auto* door = dynamic_cast<TDoor*>(object)) door->SetParentGroup(parent);
            if (auto* group = dynamic_cast<TDoorGroup*>(object); group && classId == _DoorGroup)
                group->SetParentGroup(parent);
            if (auto* door = dynamic_cast<TPhysicalDoor*>(object))
                if (auto* controller = dynamic_cast<TController*>(current)) {
                    // The type is set before the check because ValidateController is asked about
                    // the controller and the type together. With one reader the door becomes
                    // one-sided; otherwise it keeps the type it was made with. A refusal leaves
                    // the door without this controller.
                    if (controller->GetReadersCount() == 1) door->SetDoorType(dtOneSided);
                    if (door->ValidateController(controller, door->GetDoorType()))
                        door->SetController(controller);
                }
        } else if (classId == _User) {
            auto* user = static_cast<TUser*>(create(Users));
            // While the count of administrators is zero the new user becomes one: the permission
            // is added to those the user was created with, and the operator is told.
            if (Users->GetAdministratorCount() == 0) {
                user->SetPermissions(user->GetPermissions() | MakeUserPermissions({upDBA}));
                QMessageBox::information(this, QString::fromUtf8(sProductName),
                                         SFirstUserWillBeAdministrator);
            }
            object = user;
        } else if (classId == _NotificationTemplate) {
            object = create(NotificationTemplates);
        } else if (classId == _NotificationRecipient) {
            auto* recipient = static_cast<TNotificationRecipient*>(create(NotificationRecipients));
            if (TNotificationSettings* settings = Settings ? Settings->GetNotificationSettings() : nullptr) {
                recipient->SetSmsTemplate(
                    dynamic_cast<TNotificationTemplate*>(settings->GetDefaultSmsTemplate()));
                recipient->SetEmailTemplate(
                    dynamic_cast<TNotificationTemplate*>(settings->GetDefaultEmailTemplate()));
            }
            object = recipient;
        } else {
            throw Exception(std::string(SCannotCreateInstance) + className);
        }
        transaction.Commit();
    } catch (...) {
        TraceException(SChildObjectCreationError);
        throw;
    }
    return object;
}

// Makes the device on the given port, which the caller has already checked for null. Type code 2
// has a default name of its own, the others share SNewDeviceName.
TModelObject* TfrmMain::CreateDeviceManually(int32_t typeCode, TPort* port) {
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    TModelObject* device = nullptr;
    try {
        device = TDeviceDriver::AddNewDevice(typeCode, typeCode == 2 ? SDorvnet : SNewDeviceName, port, 0);
        transaction.Commit();
    } catch (...) {
        TraceException(SDeviceCreationError);
        throw;
    }
    return device;
}

// Walks from the focused widget up through its parents and stops at the first set view. That
// view's selection is the answer even when it is empty; the object view is asked only if no set
// view holds the focus.
std::vector<TModelObject*> TfrmMain::GetObjectsToDelete() const {
    // A command from a set view's menu or keys works on that view's selection.
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (auto* view = dynamic_cast<TframeViewSet*>(widget)) return view->GetSelectedObjects();
    std::vector<TModelObject*> objects;
    if (FObjectViewWindow)
        for (TOBPersistent* object : FObjectViewWindow->CollectSelectedObjects(-1, false))
            if (auto* model = dynamic_cast<TModelObject*>(object)) objects.push_back(model);
    return objects;
}

// TObjectDeletion gets its questions and messages as callbacks, so a question goes through Ask and
// can be answered by FQuestion. The result is that of Run.
bool TfrmMain::DeleteObjects(const std::vector<TModelObject*>& objects) {
    TMainWaitCursor wait;
    TObjectDeletion deletion(
        [this](const std::string& caption, const std::string& text) { return Ask(caption, text); },
        [](const std::string& text) { ShowErrorBox(text); });
    return deletion.Run(objects);
}

} // namespace kord
