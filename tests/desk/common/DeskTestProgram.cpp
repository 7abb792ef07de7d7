// A second process for the desktop program's tests.
//   kord_desk_test_program --run DATA-SOURCE BOX-FILE
//     runs the program block as KordDesk does, on the offscreen platform; every message box it shows is
//     appended to BOX-FILE as "caption|text" and closed, and a logon dialog is cancelled ("logon").
//   kord_desk_test_program --screenshot DATA-SOURCE TAB OUT-FILE [NODE]
//     runs the program block as KordDesk does and, once the main window shows, brings the object view's
//     tab of that caption to the front with its tree opened up (and the node of that caption selected,
//     so that the object view shows it) and draws the main window into the PNG file OUT-FILE, then
//     closes.
//   kord_desk_test_program --dialog-screenshot DATA-SOURCE DIALOG OUT-FILE [DIALOG OUT-FILE]...
//     runs the program block as KordDesk does and, once the main window shows, opens the dialog
//     ("quick-change": the quick change of personnel parameters for every cardholder and notification
//     recipient, every section open; "fields-filter": the field filter dialog on its Access tab with
//     its lists gathered; "object-boxes": the model-object combo boxes of rooms, access points,
//     schedules and enrolling devices, the access points' list dropped down; "editor": the editor of
//     the first person; "cardholder-access": the editor of the first person with an access that has
//     exceptions, on its Access page with that access selected; "cardholder-cards": the editor of the
//     first person with a card, on its Cards page; "card": the editor of the first card that has a
//     holder; "schedule": the first weekly access schedule's intervals with a span marked from Tuesday
//     to Thursday; "work-schedule": the first work schedule's grid of work days; "hardware-select": the
//     hardware selection frame with the first controller chosen; "doors-select": the door selection frame
//     with the first door group (else the first door) chosen; "messages-select": the event-message selection
//     frame with every fourth message chosen; "controller-general" and "controller-indication": the first
//     controller's editor on those pages; "controller-reactions": the editor of a free-logic controller on
//     its Reactions page, one made behind the first controller with a few reactions when the site has
//     none; "output-editor": the editor of the first controller's first output; "loop-editor": the
//     editor of the first alarm loop, one made on the first controller's last input that may be soft
//     monitored with an indication type when the site has none; "scheduled-management": the editor of
//     the first scheduled management, one made on the first controller's first output when the site has
//     none; "loop-state": the editor of the normal state of that loop's indication type with an icon
//     imported; "event-message": the editor of the first event message with photo verification, given a
//     sound and a time of 30 seconds; "new-doors": the new doors dialog for the first controller;
//     "card-wizard-method" and "card-wizard-enrolling": the card wizard for the first person with a card on
//     its method page, or on its enrolling page with accepted and refused cards; "device-wizard-checking":
//     the add-hardware wizard on its checking page with two found
//     devices, one new and one matched to the first controller; "doors-and-rooms": the doors-and-rooms
//     incidence dialog; "room-access-points": the editor of the first room entered through a door, on
//     its Access points page with the first pair selected; "device-autodiscovery": the device autodiscovery
//     dialog with two announced controllers, one checked; "database-connections": the database connections
//     window; "about": the about box; "debug-window": the service engineers' window; "card-search": the card
//     read dialog enabling access for today after an unknown card; "personnel-import": the personnel import's
//     preview of a small list with a refused line; "cardholder-photo" and "cardholder-web": the editor of
//     the first person on its Photo page with a picture taken in, or on its WEB access page; "camera": the
//     camera window with a still image as its frame; "dvr-editor": the editor of the first recorder (one
//     made when the site has none) after its search for recorders, the first found chosen; "visitor" and
//     "choose-visitor": the editor of the first visitor (one made for the first person when the site has
//     none), or the visitor chooser with the visitors looked up by the first letters of its name;
//     "worksheet": the worksheet control over a sample sheet with merged headings and page titles;
//     "report-progress": the progress dialog part-way through the countdown before an automatic
//     synchronisation; "report-making": the same dialog part-way through making a report of events;
//     "worktime-exception": the editor of a vacation of the first person in the first room; "assignment":
//     the editor of a night duty assignment of the first person with a regulation of its own; both made
//     for the shot; "control-window-devices" and "control-window-doors": the Control window on either
//     page, the first listed controller busy with a synchronisation; "sms-balance": the SMS service's
//     balance dialog against a service played on 127.0.0.1, with its price list and an order priced) and
//     draws it into the PNG file
//     OUT-FILE, then the next dialogs given into theirs, and closes. The wizards and the progress
//     dialog are drawn alone, each in a start of its own.
//   kord_desk_test_program --rename CONNECTION USER PASSWORD OBJECT-ID NAME
//     renames a stored model object in a save of its own, as another workstation would.
//   kord_desk_test_program --add-operator CONNECTION USER PASSWORD NAME NAME-PASSWORD
//     starts the model and saves a new administrator's operator account, as another workstation would.
//   kord_desk_test_program --delete CONNECTION USER PASSWORD OBJECT-ID
//     deletes a stored model object in a save of its own.
//   kord_desk_test_program --stay-connected CONNECTION USER PASSWORD APPLICATION PERIOD-MS READY-FILE
//     stays connected with its own row of the connection table under the application name, its
//     heartbeat every PERIOD-MS, writes the row's id to READY-FILE, and disconnects on SIGTERM.
//   kord_desk_test_program --create CONNECTION USER PASSWORD KIND NAME PARENT-ID OUT-FILE
//     saves a new model object of the kind ("room": a room in the room group PARENT-ID, 0 for none;
//     "report": a report in the report group PARENT-ID; "field": a text field; "device": an Ethernet
//     controller plugged to no port) and writes its id to OUT-FILE.
//   kord_desk_test_program --card-holder CONNECTION USER PASSWORD CARD-ID HOLDER-ID
//     gives the stored card to the cardholder HOLDER-ID (0: to nobody) in a save of its own.
//   kord_desk_test_program --desktop CONNECTION USER PASSWORD OUT-FILE
//     writes this workstation's stored window configurations as "class|form|state|visible" lines.
//   kord_desk_test_program --members CONNECTION USER PASSWORD SET-ID OUT-FILE
//     writes the names of the members of the stored model set SET-ID to OUT-FILE, one a line, in order.
//   kord_desk_test_program --printers CONNECTION USER PASSWORD PRINTER...
//     plays the controller service for one printer-list request: waits (at most 20 s) for a pending one,
//     answers it with the printers named and marks it completed, as the service would.
//   kord_desk_test_program --drawing-stream CONNECTION USER PASSWORD DRAWING-ID OUT-FILE
//     writes the clipboard text of all items of the stored drawing DRAWING-ID to OUT-FILE.
//   kord_desk_test_program --events CONNECTION USER PASSWORD OUT-FILE
//     writes every stored event, oldest first, as "code|device name" lines to OUT-FILE.
#include "support/DeskTestSupport.h"
#include "support/FixedSmsService.h"

#include "../../core/reports/ReportTestKinds.h"
#include "core/access/AccessPoint.h"
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/database/ADOClient.h"
#include "core/database/ClientProcessHeartbeat.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/fields/OBStringField.h"
#include "core/hardware/ArveltReaction.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/Device.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/Port.h"
#include "core/hardware/PrinterRequestRemoteCall.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "core/model/ModelObject.h"
#include "core/model/Root.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationTemplate.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/Alert.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/reports/PersonnelFilter.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/reports/StoredWorksheet.h"
#include "core/settings/NotificationSettings.h"
#include "core/settings/Settings.h"
#include "core/settings/User.h"
#include "core/time/AccessException.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "core/video/Dvr.h"
#include "desk/common/CardHolderPhoto.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "desk/controls/TimeLineSetControl.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/editors/frameEditRoomAccessPointSet.h"
#include "desk/editors/frameEditTimeLineSet.h"
#include "desk/editors/frmCardSearch.h"
#include "desk/editors/frmEditAssignment.h"
#include "desk/editors/frmEditCardHolder.h"
#include "desk/editors/frmEditCommentSet.h"
#include "desk/editors/frmEditController.h"
#include "desk/editors/frmEditDvr.h"
#include "desk/editors/frmEditLoopStateIndicationType.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/editors/frmEditNotificationRecipient.h"
#include "desk/editors/frmEditNotificationTemplate.h"
#include "desk/editors/frmEditObject.h"
#include "desk/editors/frmEditRoom.h"
#include "desk/editors/frmEditSchedule.h"
#include "desk/editors/frmEditUser.h"
#include "desk/editors/frmEditVisitor.h"
#include "desk/editors/frmEditWorktimeException.h"
#include "desk/editors/frmNewDoorsDialog.h"
#include "desk/editors/frmPersonnelDataImport.h"
#include "desk/editors/frmSmsServiceBalance.h"
#include "desk/editors/frmVideocameraWindow.h"
#include "desk/editors/frmWizardCreateCard.h"
#include "desk/editors/frmWizardCreateDevice.h"
#include "desk/filters/frmEditFieldsFilter.h"
#include "desk/main/GUIApplication.h"
#include "desk/main/frmAbout.h"
#include "desk/main/frmChooseVisitor.h"
#include "desk/main/frmDatabaseConnections.h"
#include "desk/main/frmDebugWindow.h"
#include "desk/main/frmDeviceAutodiscovery.h"
#include "desk/main/frmDoorsAndRoomsIncidence.h"
#include "desk/main/frmMain.h"
#include "desk/main/frmObjectView.h"
#include "desk/main/frmSettings.h"
#include "desk/monitoring/frmAlertWindow.h"
#include "desk/monitoring/frmDeleteEvents.h"
#include "desk/monitoring/frmEventList.h"
#include "desk/monitoring/frmStateInformation.h"
#include "desk/reports/WorksheetControl.h"
#include "desk/reports/frmReportGenerationProgress.h"
#include "desk/trees/frameDoorsSelect.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameMessagesSelect.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"
#include "desk/trees/frmQuickChangePersonnelParameters.h"
#include "desk/views/frameViewCardHolder.h"
#include "desk/views/frameViewDevice.h"
#include "desk/views/frameViewRoom.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace kord;

namespace {

// A test card for the photo screenshots: colour bars under a head-and-shoulders outline.
QImage ScreenshotPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const QColor bars[] = {QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192), QColor(0, 192, 0),
                           QColor(192, 0, 192),   QColor(192, 0, 0),   QColor(0, 0, 192)};
    for (int i = 0; i < 7; ++i)
        painter.fillRect(i * width / 7, 0, width / 7 + 1, height, bars[i]);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 60));
    painter.drawEllipse(QPoint(width / 2, height * 2 / 5), width / 6, height / 6);
    painter.drawEllipse(QRect(width / 5, height * 3 / 5, width * 3 / 5, height * 3 / 5));
    return image;
}

int Run(const std::string& dataSource, const std::string& boxFile) {
    test::TestApplication();
    test::TModalDriver driver;
    std::ofstream boxes(boxFile, std::ios::app);
    driver.OnBox = [&](const test::TShownBox& box) { boxes << box.Caption << "|" << box.Text << std::endl; };
    driver.Then([&](QDialog& dialog) {
        boxes << "logon" << std::endl;
        dialog.reject();
    });
    return RunGUIApplication(dataSource);
}

int Screenshot(const std::string& dataSource, const QString& tab, const QString& outFile,
               const QString& node) {
    test::TestApplication();
    bool saved = false;
    int shownTicks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible() || saved) return;
        if (auto* tabs = frmMain->findChild<QTabWidget*>("PageControl"))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == tab) {
                    tabs->setCurrentIndex(i);
                    // The tree opened up, so that the picture shows what it holds.
                    if (auto* tree = tabs->widget(i)->findChild<QTreeWidget*>(); tree && shownTicks == 0) {
                        tree->expandAll();
                        const auto found = tree->findItems(node, Qt::MatchExactly | Qt::MatchRecursive);
                        if (!node.isEmpty() && !found.isEmpty()) tree->setCurrentItem(found.first());
                    }
                }
        // The restored desktop's maximised window, over the screen as a window manager would show it
        // (the virtual X server has none).
        if (shownTicks == 0 && frmMain->isMaximized())
            if (const QScreen* screen = frmMain->screen()) frmMain->setGeometry(screen->availableGeometry());
        // A second for the window to settle.
        if (++shownTicks < 10) return;
        saved = frmMain->grab().save(outFile, "PNG");
        frmMain->close();
    });
    timer.start();
    const int result = RunGUIApplication(dataSource);
    return saved ? result : 1;
}

// The object view window with an object of the demonstration site: "view-controller" (the first
// controller with readers, its tabs), "view-cardholder" and "view-cardholder-cards" (Anna Berg given a
// photo, on the Photo and the Cards tab), "view-room" (the lobby, entered and left through the main
// entrance) and "view-schedule" (the weekly working hours).
int ViewScreenshot(const std::string& dataSource, const std::string& kind, const QString& outFile) {
    test::TestApplication();
    bool saved = false;
    int shownTicks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible() || saved) return;
        TfrmObjectView* view = frmMain->GetObjectViewWindow();
        if (!view) return;
        if (shownTicks++ == 0) {
            const auto named = [](TModelSet* set, const std::string& name) -> TModelObject* {
                for (int32_t i = 0; set && i < set->GetCount(); ++i)
                    if (auto* item = set->GetItemsAs<TModelObject>(i); item && item->GetName() == name)
                        return item;
                return nullptr;
            };
            TOBPersistent* shown = nullptr;
            if (kind == "view-controller") {
                for (int32_t i = 0; Devices && i < Devices->GetCount() && !shown; ++i)
                    if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
                        controller && controller->GetReadersCount() > 0)
                        shown = controller;
            } else if (kind == "view-cardholder" || kind == "view-cardholder-cards") {
                auto* anna = dynamic_cast<TCardHolder*>(named(Personnel, "Anna Berg"));
                if (anna && kind == "view-cardholder") {
                    // A portrait-shaped picture: a head and shoulders over a pale background.
                    QImage photo(120, 160, QImage::Format_RGB32);
                    photo.fill(QColor(214, 226, 236));
                    QPainter painter(&photo);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(QColor(70, 90, 120));
                    painter.drawEllipse(QRect(20, 105, 80, 90));
                    painter.setBrush(QColor(232, 190, 160));
                    painter.drawEllipse(QRect(38, 35, 44, 56));
                    painter.end();
                    QByteArray png;
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    photo.save(&buffer, "PNG");
                    DoInTransaction(
                        [&] {
                            TCardHolderPhoto::Assign(
                                *anna, gcPNGImage,
                                std::span(reinterpret_cast<const uint8_t*>(png.constData()),
                                          static_cast<size_t>(png.size())),
                                0);
                        },
                        "Screenshot photo", true);
                }
                shown = anna;
            } else if (kind == "view-room") {
                auto* lobby = dynamic_cast<TRoom*>(named(Rooms, "Lobby"));
                auto* entrance = dynamic_cast<TDoor*>(named(Doors, "Main entrance"));
                if (lobby && entrance && entrance->GetExit() && lobby->GetEntrances()->GetCount() == 0)
                    DoInTransaction(
                        [&] {
                            lobby->GetEntrances()->Add(entrance->GetEntrance());
                            lobby->GetExits()->Add(entrance->GetExit());
                        },
                        "Screenshot room", true);
                shown = lobby;
            } else if (kind == "view-schedule") {
                shown = named(Schedules, "Working hours");
            }
            if (!shown) {
                std::cerr << "kord_desk_test_program: nothing to show as " << kind << std::endl;
                frmMain->close();
                return;
            }
            view->ShowObject(shown);
            if (auto* holder = dynamic_cast<TframeViewCardHolder*>(view->GetCurrentFrame()))
                holder->pcAdditional->setCurrentWidget(kind == "view-cardholder" ? holder->tsPhoto
                                                                                 : holder->tsCards);
            if (shownTicks == 1 && frmMain->isMaximized())
                if (const QScreen* screen = frmMain->screen())
                    frmMain->setGeometry(screen->availableGeometry());
        }
        // A second for the window to settle.
        if (shownTicks < 10) return;
        saved = view->grab().save(outFile, "PNG");
        frmMain->close();
    });
    timer.start();
    const int result = RunGUIApplication(dataSource);
    return saved ? result : 1;
}

// The first controller; with reactions, the first one that has them, made behind the first controller with
// a few reactions when the site has none.
TController* FreeLogicController(bool withReactions) {
    TController* first = nullptr;
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i))) {
            if (!withReactions || controller->GetReactions()) return controller;
            if (!first) first = controller;
        }
    if (!withReactions || !first) return first;
    TController* made = nullptr;
    DoInTransaction(
        [&] {
            made = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(
                587, "Turnstile", TDeviceDriver::GetPortForDevice(587, first), 1));
            if (!made || !made->GetReactions()) return;
            const std::tuple<int32_t, int32_t, int32_t, int32_t> reactions[] = {
                {4, 0, 1, 5}, {6, 6, 1, 3}, {12, 1, 1, 0}, {20, 8, 1, 0}};
            for (const auto& [code, output, action, time] : reactions) {
                auto* reaction = TModelObject::Create<TArveltReaction>(made->GetReactions(), std::string());
                reaction->SetController(made);
                reaction->SetEventIndex(code);
                reaction->SetOutputIndex(output);
                reaction->SetActionIndex(action);
                reaction->SetTime(time);
            }
        },
        "Screenshot controller", true);
    return made;
}

// The first alarm loop; one made on the first controller's last input that may be soft monitored when
// the site has none.
TLoop* ScreenshotLoop() {
    if (!Loops) return nullptr;
    if (Loops->GetCount() > 0) return Loops->GetLoop(0);
    TController* controller = FreeLogicController(false);
    if (!controller || controller->GetInputsCount() == 0) return nullptr;
    TLoop* made = nullptr;
    try {
        DoInTransaction(
            [&] {
                // The last input that may be soft monitored, wired as the model offers it.
                TScratchSet possible;
                TInput* input = nullptr;
                for (int32_t i = controller->GetInputsCount() - 1; i >= 0 && !input; --i) {
                    controller->GetPossibleConnectedObjectsForInput(controller->GetInputs(i), iuSoftMonitored,
                                                                    *possible);
                    if ((*possible).GetCount() > 0) input = controller->GetInputs(i);
                }
                if (!input)
                    throw std::runtime_error("no input of the first controller can be soft monitored");
                controller->SetInputUsage(input, iuSoftMonitored, (*possible).GetItemsAs<TModelObject>(0));
                made = TModelObject::Create<TLoop>(Loops, "Perimeter fence");
                made->SetInput(input);
                if (LoopIndicationTypes)
                    made->SetIndicationType(
                        TModelObject::Create<TLoopIndicationType>(LoopIndicationTypes, "Perimeter"));
            },
            "Screenshot loop", true);
    } catch (const std::exception& e) {
        std::cerr << "kord_desk_test_program: no loop made: " << e.what() << std::endl;
        return nullptr;
    }
    return made;
}

// The first scheduled management; one that switches the first controller's first output on by the
// first schedule when the site has none.
TDeviceScheduledManagement* ScreenshotScheduledManagement() {
    if (!DeviceScheduledManagementSet) return nullptr;
    if (DeviceScheduledManagementSet->GetCount() > 0)
        return DeviceScheduledManagementSet->GetDeviceScheduledManagement(0);
    TController* controller = FreeLogicController(false);
    if (!controller || controller->GetOutputsCount() == 0 || !Schedules || Schedules->GetCount() == 0)
        return nullptr;
    TDeviceScheduledManagement* made = nullptr;
    DoInTransaction(
        [&] {
            made =
                TModelObject::Create<TDeviceScheduledManagement>(DeviceScheduledManagementSet, "Night relay");
            made->SetDeviceElement(controller->GetOutputs(0));
            made->SetSchedule(Schedules->GetItemsAs<TSchedule>(0));
            made->SetHardwareStateScheduled(TOutput::StateToHardwareState(omOn, 0));
            made->SetHardwareStateNormal(TOutput::StateToHardwareState(omOff, 0));
        },
        "Screenshot scheduled management", true);
    return made;
}

// A controller with groups of its controllers, a second group and a subordinate on its bus; made in a
// save of its own when the site has none.
TController* GroupsMaster() {
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
            controller && controller->GetGroups())
            return controller;
    TController* near = FreeLogicController(false);
    TController* made = nullptr;
    DoInTransaction(
        [&] {
            made = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(
                10, "Tessornet_01 groups", TDeviceDriver::GetPortForDevice(10, near), 9));
            if (!made || !made->GetGroups()) return;
            TControllerGroup::Create(made, "Floor 2");
            TPort* bus = made->GetPorts() && made->GetPorts()->GetCount() > 0 ? made->GetPorts()->GetPorts(0)
                                                                              : TPort::Create(made, "RS 485");
            TDeviceDriver::AddNewDevice(20, "Tessornet_01 lobby", bus, 2);
            TDeviceDriver::AddNewDevice(20, "Tessornet_01 stairs", bus, 3);
        },
        "Screenshot controller groups", true);
    return made;
}

// A sample access-events sheet in a dialog: a bold boxed header row, a bold heading per door merged
// over every column, boxed event lines, page titles; sized to its contents as a made report is.
QDialog* WorksheetScreenshotDialog() {
    static const std::vector<std::vector<std::string>> rows = {
        {"Time", "Cardholder", "Message", "Place"},
        {"Tessornet_01: Main entrance"},
        {"08:02", "Anna Berg", "Entry granted", "Main entrance"},
        {"08:05", "Aaron Zell", "Entry granted", "Main entrance"},
        {"08:11", "", "Unknown card", "Main entrance"},
        {"Tessornet_02: Server room"},
        {"09:30", "Anna Berg", "Entry granted", "Server room"},
        {"09:47", "Anna Berg", "Exit granted", "Server room"},
    };
    TStoredWorksheet* sheet = nullptr;
    auto* form = new QDialog();
    form->setWindowTitle("Worksheet");
    form->resize(640, 320);
    auto* layout = new QVBoxLayout(form);
    auto* control = new TWorksheetControl(form);
    layout->addWidget(control);
    DoInTransaction(
        [&] {
            sheet = TModelObject::CreateInStorage<TStoredWorksheet>(&DatabaseClient().GetStorage(),
                                                                    "Sample sheet");
            TPersistentFont* bold = TPersistentFont::Create(&DatabaseClient().GetStorage());
            TFontStyles styles;
            styles.set(fsBold);
            bold->SetStyle(styles);
            sheet->GetFonts()->Add(bold);
            sheet->SetColCount(4);
            sheet->SetRowCount(static_cast<int32_t>(rows.size()));
            sheet->SetPageTitles({MakeTitle("Access events", "", "[Current Date]"),
                                  MakeTitle("", "Page [Page] of [Page count]", "")});
            sheet->SetOnGetDrawableCell([](int32_t col, int32_t row, TDrawableWorksheetCell& cell) {
                const std::vector<std::string>& line = rows[static_cast<size_t>(row)];
                if (line.size() == 1) {
                    cell.Text = line[0];
                    cell.Format = MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 1, haCenter, vaCenter);
                    cell.SpanLeft = static_cast<uint8_t>(col);
                    cell.SpanRight = static_cast<uint8_t>(3 - col);
                    return;
                }
                cell.Text = line[static_cast<size_t>(col)];
                cell.Format =
                    row == 0 ? MakeWCFormat(ltSingle, ltSingle, ltSingle, ltSingle, 1, haCenter, vaCenter)
                             : RectSingle | VCenterAlign;
            });
            control->SetWorksheet(sheet);
            TWorksheetControl::AutoSizeWorksheet(form, sheet);
        },
        "Screenshot worksheet", true);
    control->UpdateContents();
    return form;
}

// Draws the dialogs one after another in one start of the program, each into its file.
int DialogScreenshot(const std::string& dataSource,
                     const std::vector<std::pair<std::string, QString>>& shots) {
    test::TestApplication();
    // The dialog drawn now.
    size_t current = 0;
    std::string dialogName = shots.front().first;
    QString outFile = shots.front().second;
    bool saved = false;
    int shownTicks = 0;
    // The alert an alert window shows: it outlives the window.
    std::unique_ptr<TAlert> alert;
    // The SMS service the balance dialog asks.
    std::unique_ptr<test::TFixedSmsService> smsService;
    std::unique_ptr<QDialog> dialog;
    // The window a shown dialog belongs to, when it has one.
    std::unique_ptr<QDialog> owner;
    TAccessPointsBox* points = nullptr;
    TCardHolderFilter filter;
    // What a selection frame edits; none before one is shown.
    TModelSet* selectionTarget = nullptr;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible() || saved) return;
        if (!dialog) {
            if (dialogName == "schedule" || dialogName == "work-schedule") {
                const bool access = dialogName == "schedule";
                TModelObject* schedule = nullptr;
                TModelSet* set = access ? Schedules : WorkSchedules;
                for (int32_t i = 0; set && i < set->GetCount() && !schedule; ++i) {
                    auto* item = set->GetItemsAs<TModelObject>(i);
                    const auto* weekly = dynamic_cast<TSchedule*>(item);
                    if (!access || (weekly && weekly->GetIsWeek())) schedule = item;
                }
                TfrmEditObject* form = schedule ? CreateObjectEditor(schedule) : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: no schedule to show as " << dialogName << std::endl;
                    frmMain->close();
                    return;
                }
                form->SetObject(schedule);
                auto* editor = static_cast<TfrmEditSchedule*>(form);
                editor->pcMain->setCurrentWidget(access ? editor->tsSchedule : editor->tsWorkDays);
                dialog.reset(form);
            } else if (dialogName.rfind("controller-", 0) == 0 && dialogName != "controller-groups") {
                TController* shown = FreeLogicController(dialogName == "controller-reactions");
                TfrmEditObject* form = shown ? CreateObjectEditor(shown) : nullptr;
                auto* editor = dynamic_cast<TfrmEditController*>(form);
                if (!editor) {
                    delete form;
                    std::cerr << "kord_desk_test_program: no controller to show as " << dialogName
                              << std::endl;
                    frmMain->close();
                    return;
                }
                editor->SetObject(shown);
                if (dialogName == "controller-indication")
                    editor->pcMain->setCurrentWidget(editor->tsIndication);
                if (dialogName == "controller-reactions") {
                    editor->pcMain->setCurrentWidget(editor->tsArveltReactions);
                    editor->cbReactionsEnabled->setChecked(true);
                }
                dialog.reset(form);
            } else if (dialogName == "controller-groups") {
                TController* master = GroupsMaster();
                auto* editor =
                    master ? dynamic_cast<TfrmEditController*>(CreateObjectEditor(master)) : nullptr;
                if (!editor) {
                    std::cerr << "kord_desk_test_program: no controller with groups to show" << std::endl;
                    frmMain->close();
                    return;
                }
                editor->SetObject(master);
                editor->pcMain->setCurrentWidget(editor->tsGroups);
                dialog.reset(editor);
            } else if (dialogName == "model-set") {
                // The cardholders of an assignment, the first person chosen.
                TAssignment* assignment = Assignments && Assignments->GetCount() > 0
                                              ? Assignments->GetItemsAs<TAssignment>(0)
                                              : nullptr;
                if (!assignment)
                    DoInTransaction(
                        [&] { assignment = TAssignment::Create(Assignments, "Night shift", nullptr, {}); },
                        "Screenshot assignment", true);
                auto* form = new TfrmEditModelSet(nullptr, true);
                form->SetObject(assignment->GetCardHolders());
                if (auto* personnel = dynamic_cast<TframePersonnelSelect*>(form->GetSelectFrame())) {
                    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
                        if (auto* person = dynamic_cast<TPerson*>(Personnel->GetItems(i));
                            person && !person->IsDismissed()) {
                            personnel->SelectPerson(person, true);
                            break;
                        }
                    personnel->RefreshViews();
                    personnel->framePersonnelSelected->GetTreeControl()->expandAll();
                }
                dialog.reset(form);
            } else if (dialogName == "output-editor") {
                // The first controller's first output wired to a door, as the Edit command opens it.
                TController* shown = FreeLogicController(false);
                TOutput* output = shown && shown->GetOutputsCount() > 0 ? shown->GetOutputs(0) : nullptr;
                TfrmEditObject* form = output ? CreateObjectEditor(output) : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: no output to show" << std::endl;
                    frmMain->close();
                    return;
                }
                form->SetObject(output);
                dialog.reset(form);
            } else if (dialogName == "event-message") {
                // A catalogue entry with photo verification and a sound, as the Edit command opens it.
                TEventMessage* message = nullptr;
                for (int32_t i = 0; Messages && i < Messages->GetCount() && !message; ++i)
                    if (Messages->GetEventMessage(i)->GetPhotoverification())
                        message = Messages->GetEventMessage(i);
                if (!message && Messages && Messages->GetCount() > 0) message = Messages->GetEventMessage(0);
                TfrmEditObject* form = message ? CreateObjectEditor(message) : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: no event message to show" << std::endl;
                    frmMain->close();
                    return;
                }
                DoInTransaction(
                    [&] {
                        message->SetSound("alarm.wav");
                        message->SetConfirmTimeSec(30);
                    },
                    "Screenshot event message", true);
                form->SetObject(message);
                dialog.reset(form);
            } else if (dialogName == "loop-editor") {
                TLoop* loop = ScreenshotLoop();
                TfrmEditObject* form = loop ? CreateObjectEditor(loop) : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: no loop to show" << std::endl;
                    frmMain->close();
                    return;
                }
                form->SetObject(loop);
                dialog.reset(form);
            } else if (dialogName == "scheduled-management") {
                TDeviceScheduledManagement* management = ScreenshotScheduledManagement();
                TfrmEditObject* form = management ? CreateObjectEditor(management) : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: no scheduled management to show" << std::endl;
                    frmMain->close();
                    return;
                }
                form->SetObject(management);
                dialog.reset(form);
            } else if (dialogName == "loop-state") {
                TLoop* loop = ScreenshotLoop();
                TLoopIndicationType* type = loop ? loop->GetIndicationType() : nullptr;
                TLoopStateIndicationType* state = type ? type->GetStateIndicationType(imNormal) : nullptr;
                auto* form = state ? dynamic_cast<TfrmEditLoopStateIndicationType*>(CreateObjectEditor(state))
                                   : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: no loop state to show" << std::endl;
                    frmMain->close();
                    return;
                }
                form->SetObject(state);
                // The program's own picture of a loop as the icon, taken in as the operator imports one.
                const QTemporaryDir folder;
                const QString icon = folder.filePath("icon.png");
                ImageIcon(GetClassImageIndex(_Loop)).pixmap(32, 32).save(icon, "PNG");
                form->ImportIcon(icon);
                dialog.reset(form);
            } else if (dialogName == "new-doors") {
                // The choice offered after the first controller was added by hand.
                dialog = std::make_unique<TfrmNewDoorsDialog>(FreeLogicController(false));
            } else if (dialogName == "quick-change") {
                auto* form = new TfrmQuickChangePersonnelParameters(nullptr);
                std::vector<TCardHolder*> holders;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
                    holders.push_back(Personnel->GetCardHolder(i));
                std::vector<TNotificationRecipient*> recipients;
                for (int32_t i = 0; NotificationRecipients && i < NotificationRecipients->GetCount(); ++i)
                    recipients.push_back(NotificationRecipients->GetItemsAs<TNotificationRecipient>(i));
                form->SetObjects(holders, recipients, {});
                form->Prepare();
                for (QCheckBox* header : form->findChildren<QCheckBox*>())
                    if (header->objectName().startsWith("cbChange") &&
                        header->parentWidget()->isVisibleTo(form))
                        header->setChecked(true);
                form->cbChangeAccessCase->setCurrentIndex(
                    TfrmQuickChangePersonnelParameters::acAddOrChangeSchedule);
                dialog.reset(form);
            } else if (dialogName == "object-boxes") {
                auto* form = new QDialog();
                form->setWindowTitle("Model-object boxes");
                form->resize(360, 150);
                auto* layout = new QFormLayout(form);
                const auto box = [&](const char* caption, TCustomModelObjectBox* made) {
                    auto* design = new QComboBox(form);
                    layout->addRow(caption, design);
                    made->setParent(form);
                    made->SetImages(MainSmallImages());
                    made->ReplaceComboBox(design);
                    return made;
                };
                auto* rooms = box("Room", new TRoomsBox());
                rooms->SetShowNone(true);
                points = static_cast<TAccessPointsBox*>(box("Access point", new TAccessPointsBox()));
                box("Schedule", new TScheduleBox());
                box("Enrollment device", new TEnrollingDeviceBox());
                dialog.reset(form);
            } else if (dialogName == "editor") {
                // The editor of the first person, as the Edit command opens it.
                TCardHolder* person = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount() && !person; ++i)
                    if (!dynamic_cast<TPersonGroup*>(Personnel->GetCardHolder(i)))
                        person = Personnel->GetCardHolder(i);
                TfrmEditObject* form = CreateObjectEditor(person);
                if (!form) return;
                form->SetObject(person);
                dialog.reset(form);
            } else if (dialogName == "cardholder-access" || dialogName == "cardholder-cards" ||
                       dialogName == "card") {
                TModelObject* edited = nullptr;
                TAccess* shown = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount() && !edited; ++i) {
                    TCardHolder* holder = Personnel->GetCardHolder(i);
                    if (dynamic_cast<TPersonGroup*>(holder)) continue;
                    if (dialogName == "cardholder-access") {
                        const TAccessSet* accesses = holder->GetOwnAccess() && holder->GetAccess()
                                                         ? holder->GetAccess()->GetAccesses()
                                                         : nullptr;
                        for (int32_t j = 0; accesses && j < accesses->GetCount() && !shown; ++j)
                            if (accesses->GetAccess(j)->GetExceptions()->GetCount() > 0)
                                shown = accesses->GetAccess(j);
                        if (shown) edited = holder;
                    } else if (holder->GetCards() && holder->GetCards()->GetCount() > 0) {
                        edited = dialogName == "card"
                                     ? static_cast<TModelObject*>(holder->GetCards()->GetCard(0))
                                     : holder;
                    }
                }
                TfrmEditObject* form = edited ? CreateObjectEditor(edited) : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: nothing to show as " << dialogName << std::endl;
                    frmMain->close();
                    return;
                }
                form->SetObject(edited);
                if (auto* editor = dynamic_cast<TfrmEditCardHolder*>(form)) {
                    editor->pcMain->setCurrentWidget(shown ? editor->tsAccess : editor->tsCards);
                    QTreeWidget* list =
                        shown ? editor->frameEditAccessSet1->lvObjects : editor->frameEditCardSet1->lvObjects;
                    for (int i = 0; i < list->topLevelItemCount(); ++i)
                        if (!shown || list->topLevelItem(i)->text(0).toStdString() ==
                                          shown->GetAccessPoint()->GetName()) {
                            list->setCurrentItem(list->topLevelItem(i));
                            break;
                        }
                }
                dialog.reset(form);
            } else if (dialogName == "hardware-select" || dialogName == "doors-select" ||
                       dialogName == "messages-select") {
                auto* form = new QDialog();
                form->resize(680, 440);
                auto* layout = new QVBoxLayout(form);
                selectionTarget = TModelSet::Create(nullptr, _ModelObject, false);
                TframeSelect* frame = nullptr;
                if (dialogName == "hardware-select") {
                    form->setWindowTitle("Hardware selection");
                    auto* hardware = new TframeHardwareSelect(form);
                    hardware->SetAutoExpand(true);
                    hardware->SetTargetSet(selectionTarget);
                    // The first controller chosen with what belongs to it.
                    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
                        if (auto* controller = dynamic_cast<TController*>(Devices->GetItems(i))) {
                            hardware->SelectHardware(controller, true, true);
                            break;
                        }
                    hardware->RefreshViews();
                    frame = hardware;
                } else if (dialogName == "doors-select") {
                    form->setWindowTitle("Door selection");
                    auto* doors = new TframeDoorsSelect(form);
                    doors->SetTargetSet(selectionTarget);
                    if (DoorGroups && DoorGroups->GetCount() > 0)
                        doors->SelectDoor(DoorGroups->GetGroup(0), true);
                    else if (Doors && Doors->GetCount() > 0)
                        doors->SelectDoor(Doors->GetItemsAs<TDoor>(0), true);
                    doors->RefreshViews();
                    frame = doors;
                } else {
                    form->setWindowTitle("Event message selection");
                    auto* messages = new TframeMessagesSelect(form);
                    messages->SetTargetSet(selectionTarget);
                    // Every fourth message of the catalogue chosen.
                    for (int32_t i = 0; Messages && i < Messages->GetCount(); i += 4)
                        messages->GetSelection()->Add(Messages->GetItems(i));
                    messages->RefreshViews();
                    frame = messages;
                }
                layout->addWidget(frame);
                layout->addWidget(
                    new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, form));
                dialog.reset(form);
            } else if (dialogName == "room-access-points") {
                // The first room entered through a door (a door given to the first room when none
                // is), on its Access points page with the first pair selected.
                TRoom* room = nullptr;
                for (int32_t i = 0; Rooms && i < Rooms->GetCount() && !room; ++i)
                    if (TRoom* candidate = Rooms->GetRoom(i);
                        !dynamic_cast<TRoomGroup*>(candidate) && candidate->GetEntrances()->GetCount() > 0)
                        room = candidate;
                for (int32_t i = 0; Rooms && i < Rooms->GetCount() && !room && Doors && Doors->GetCount() > 0;
                     ++i)
                    if (TRoom* candidate = Rooms->GetRoom(i); !dynamic_cast<TRoomGroup*>(candidate)) {
                        room = candidate;
                        DoInTransaction([&] { room->GetEntrances()->Add(Doors->GetDoor(0)->GetEntrance()); },
                                        "Screenshot room", true);
                    }
                auto* editor = room ? dynamic_cast<TfrmEditRoom*>(CreateObjectEditor(room)) : nullptr;
                if (!editor) {
                    std::cerr << "kord_desk_test_program: no room to show" << std::endl;
                    frmMain->close();
                    return;
                }
                editor->SetObject(room);
                editor->pcMain->setCurrentWidget(editor->tsAccessPoints);
                TframeViewRoomAccessPointSet* view =
                    editor->frameEditRoomAccessPointSet1->frameViewRoomAccessPointSet1;
                if (view->GetRowCount() > 0) view->SelectObject(view->GetRowObject(0));
                dialog.reset(editor);
            } else if (dialogName == "doors-and-rooms") {
                auto* form = new TfrmDoorsAndRoomsIncidence(nullptr);
                form->Load();
                dialog.reset(form);
            } else if (dialogName.rfind("settings-", 0) == 0) {
                // The settings of the demonstration site; the event log with two older parts.
                // (The desktop program makes no parts of its own: switched on for this.)
                if (dialogName == "settings-event-log-files") {
                    const bool enabled = ADOEventLogStorage().GetEnabled();
                    ADOEventLogStorage().SetEnabled(true);
                    for (int i = 0; i < 2; ++i)
                        DoInTransaction([] { ADOEventLogStorage().SwitchToNewLog(); }, "Screenshot parts",
                                        true);
                    ADOEventLogStorage().SetEnabled(enabled);
                }
                auto* form = new TfrmSettings(nullptr);
                form->ReadSettings();
                if (dialogName == "settings-email") {
                    form->pcSettings->setCurrentWidget(form->cbEmailEnabled->parentWidget());
                    form->cbEmailEnabled->setChecked(true);
                    form->edSmtpServer->setText("mail.tessornet.local");
                    form->edSmtpUser->setText("Tessornet_01");
                    form->edEmailSender->setText("kord@tessornet.local");
                    form->edEmailSubject->setText("Tessornet_01 notice");
                } else if (dialogName == "settings-event-log-files") {
                    form->pcSettings->setCurrentWidget(form->lvFileList->parentWidget());
                    const int count = form->lvFileList->topLevelItemCount();
                    if (count > 1) form->lvFileList->topLevelItem(count - 1)->setSelected(true);
                } else {
                    form->cbAutoSynchronization->click();
                    form->cbSynchronizationRetryEnabled->setChecked(true);
                }
                dialog.reset(form);
            } else if (dialogName == "database-connections") {
                // The window as the command shows it, inside a frame the screenshot takes.
                auto* form = new QDialog();
                form->setWindowTitle(SDatabaseConnections);
                form->resize(900, 260);
                auto* layout = new QVBoxLayout(form);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* connections = new TfrmDatabaseConnections(form);
                connections->setWindowFlags(Qt::Widget);
                layout->addWidget(connections);
                connections->StartMonitoring();
                dialog.reset(form);
            } else if (dialogName == "device-autodiscovery") {
                // Two controllers that announced themselves on the host's network, one checked.
                DoInTransaction(
                    [&] {
                        TOBStorage& storage = DatabaseClient().GetStorage();
                        const struct {
                            const char* Name;
                            int32_t Version;
                            const char* Serial;
                        } found[] = {{"Tessornet_05", 0x0203, "4B0000001702"},
                                     {"Tessornet_06", 0x0110, "4B0000001703"}};
                        for (const auto& f : found) {
                            auto* record = TCheckedDevice::Create(&storage, 577, f.Version, "Tessor NX57",
                                                                  nullptr, 0, f.Name, nullptr, true);
                            record->SetSerial(f.Serial);
                            record->SetLastAnnounceTime(NowDateTime());
                            CheckedDevices->Add(record);
                        }
                    },
                    "Screenshot found devices", true);
                auto* form = new TfrmDeviceAutodiscovery(nullptr);
                form->Refresh();
                if (form->lvDevices->topLevelItemCount() > 0)
                    form->lvDevices->topLevelItem(0)->setCheckState(0, Qt::Checked);
                dialog.reset(form);
            } else if (dialogName == "control-window-devices" || dialogName == "control-window-doors") {
                // The first controller busy with a synchronisation this workstation posted; the window as
                // the command shows it, inside a frame the screenshot takes.
                DoInTransaction(
                    [&] {
                        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
                            if (auto* controller = dynamic_cast<TController*>(Devices->GetItems(i));
                                controller && TfrmStateInformation::IsShown(controller)) {
                                controller->Synchronize(false, 0, false, true);
                                break;
                            }
                    },
                    "Screenshot synchronisation", true);
                auto* form = new QDialog();
                form->setWindowTitle(SStateWindowCaption);
                form->resize(520, 420);
                auto* layout = new QVBoxLayout(form);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* window = new TfrmStateInformation(form);
                window->setWindowFlags(Qt::Widget);
                layout->addWidget(window);
                if (dialogName == "control-window-doors") {
                    window->PageControl1->setCurrentWidget(window->tsDoors);
                    if (window->lvDoors->topLevelItemCount() > 0)
                        window->SetRowChecked(window->lvDoors->topLevelItem(0), true);
                } else if (window->lvStates->topLevelItemCount() > 0) {
                    window->SetRowChecked(window->lvStates->topLevelItem(0), true);
                }
                dialog.reset(form);
            } else if (dialogName == "event-windows") {
                // Events of several messages over the last hour; two windows side by side, the second
                // filtered on the first message.
                if (ADOEventLogStorage().GetCurrentLog()) ADOEventLogStorage().SetEnabled(false);
                std::vector<TEventMessage*> messages;
                for (int32_t i = 0; Messages && i < Messages->GetCount() && messages.size() < 4; ++i)
                    if (auto* message = Messages->GetEventMessage(i)) messages.push_back(message);
                DoInTransaction(
                    [&] {
                        TCardHolder* holder = Personnel && Personnel->GetCount() > 0
                                                  ? dynamic_cast<TCardHolder*>(Personnel->GetItems(0))
                                                  : nullptr;
                        for (size_t i = 0; i < 12 && !messages.empty(); ++i)
                            THardwareEvent::Create("", NowDateTime() - (12.0 - i) / 1440.0,
                                                   messages[i % messages.size()], nullptr,
                                                   "AB0000" + std::to_string(1600 + i), nullptr,
                                                   i % 3 == 0 ? holder : nullptr, nullptr);
                    },
                    "Screenshot events", true);
                auto* form = new QDialog();
                form->setWindowTitle("Event windows");
                form->resize(1100, 560);
                auto* layout = new QVBoxLayout(form);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* area = new QMdiArea(form);
                layout->addWidget(area);
                for (int i = 0; i < 2; ++i) {
                    auto* window = new TfrmEventList();
                    if (i == 1 && !messages.empty())
                        DoInTransaction([&] { window->GetFilter()->GetEventMessages()->Add(messages[0]); },
                                        "Screenshot event filter", true);
                    window->SetSite({{}, {}, {}, [] { return true; }, {}, {}});
                    area->addSubWindow(window)->setGeometry(i * 550, i * 40, 550, 300 + i * 120);
                    window->show();
                    window->ReloadEvents();
                }
                dialog.reset(form);
            } else if (dialogName == "about") {
                dialog = std::make_unique<TfrmAbout>(nullptr);
            } else if (dialogName == "debug-window") {
                // The window inside a frame the screenshot takes.
                auto* form = new QDialog();
                form->setWindowTitle("Debug window");
                auto* layout = new QVBoxLayout(form);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* debug = new TfrmDebugWindow(form);
                debug->setWindowFlags(Qt::Widget);
                layout->addWidget(debug);
                dialog.reset(form);
            } else if (dialogName == "user-editor" || dialogName == "permitted-objects") {
                // An operator account that is no administrator, with a room and a report to see.
                TUser* user = nullptr;
                for (int32_t i = 0; Users && i < Users->GetCount() && !user; ++i)
                    if (!Users->GetUser(i)->HasPermission(upDBA)) user = Users->GetUser(i);
                if (!user)
                    DoInTransaction(
                        [&] {
                            // Once accounts exist, a logon needs one: the administrator's comes first.
                            const std::string logon = DatabaseClient().GetStorage().GetCurrentUserName();
                            if (!TOperatorRights::FindUserByName(logon))
                                TModelObject::Create<TUser>(Users, logon)
                                    ->SetPermissions(MakeUserPermissions({upDBA}));
                            user = TModelObject::Create<TUser>(Users, "Operator");
                            user->SetPermissions(MakeUserPermissions({upPersonnel, upReports, upGuard}));
                            user->SetPassword("Tessornet_01");
                            user->SetClassPermitted(_Room, false);
                            user->SetClassPermitted(_CardHolder, false);
                            if (Rooms && Rooms->GetCount() > 0)
                                user->GetPermittedObjects()->Add(Rooms->GetItems(0));
                            if (Personnel && Personnel->GetCount() > 0)
                                user->GetPermittedObjects()->Add(Personnel->GetItems(0));
                            user->Save();
                        },
                        "Screenshot operator", true);
                auto editor = std::make_unique<TfrmEditUser>();
                editor->SetObject(user);
                if (dialogName == "user-editor") {
                    dialog = std::move(editor);
                } else {
                    std::unique_ptr<TfrmEditModelSet> objects = editor->CreatePermittedObjectsDialog();
                    objects->GetSelectFrame()->Activate();
                    owner = std::move(editor);
                    dialog = std::move(objects);
                }
            } else if (dialogName == "notification-template") {
                TNotificationTemplate* shown = nullptr;
                {
                    TModelReadLock model;
                    if (NotificationTemplates && NotificationTemplates->GetCount() > 0)
                        shown = NotificationTemplates->GetItemsAs<TNotificationTemplate>(0);
                }
                if (!shown)
                    DoInTransaction(
                        [&] {
                            shown = TModelObject::Create<TNotificationTemplate>(NotificationTemplates,
                                                                                "Tessornet_01 alarm");
                        },
                        "Screenshot template", true);
                auto* editor = new TfrmEditNotificationTemplate();
                editor->SetObject(shown);
                editor->cbField->setCurrentIndex(editor->cbField->findText("Card holder.Name"));
                dialog.reset(editor);
            } else if (dialogName == "alert") {
                // The first person's card raising a duress alarm, as the default alert columns show it; the
                // window in its own size inside a frame that the shot takes.
                TEventMessage* message = Messages ? Messages->GetEventMessageByCode(112) : nullptr;
                if (!message && Messages && Messages->GetCount() > 0) message = Messages->GetEventMessage(0);
                TCardHolder* holder = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount() && !holder; ++i)
                    if (!dynamic_cast<TPersonGroup*>(Personnel->GetCardHolder(i)))
                        holder = Personnel->GetCardHolder(i);
                THardwareEvent* event = nullptr;
                DoInTransaction(
                    [&] {
                        event = THardwareEvent::Create("", NowDateTime(), message, nullptr, "AB00001601",
                                                       nullptr, holder, nullptr);
                    },
                    "Screenshot alert event", true);
                std::string caption = FormatDateTime(SAlertDateTimeFormat, event->GetDateTime());
                for (const std::string& line :
                     {message ? message->GetName() : std::string(), std::string("AB00001601"),
                      holder ? holder->GetName() : std::string()})
                    caption = StrAddTail(caption, "\r\n", line);
                alert = std::make_unique<TAlert>(event, caption);
                auto* form = new QDialog();
                form->setWindowTitle(SAlertWindowCaption);
                auto* window = new TfrmAlertWindow();
                window->SetAlert(alert.get());
                window->setParent(form, Qt::Widget);
                window->move(0, 0);
                form->resize(window->size());
                dialog.reset(form);
            } else if (dialogName == "sms-balance") {
                smsService = std::make_unique<test::TFixedSmsService>();
                smsService->SetResult("GetBalance", "1250");
                smsService->SetResult("GetPrice", "successfully");
                smsService->SetPriceList(
                    "<message><stroka startrange=\"1\" finishrange=\"999\" price=\"0,95\"/>"
                    "<stroka startrange=\"1000\" finishrange=\"9999\" price=\"0,85\"/>"
                    "<stroka startrange=\"10000\" finishrange=\"100000\" price=\"0,7\"/></message>");
                DoInTransaction(
                    [&] {
                        TNotificationSettings* settings = Settings->GetNotificationSettings();
                        settings->SetSmsWsdl(smsService->DescriptionUrl());
                        settings->SetSmsLogin("Tessornet_01");
                        settings->SetSmsPayer("Tessornet_01 Ltd");
                        settings->SetSmsINN("7701234567");
                    },
                    "Screenshot SMS service", true);
                auto form = std::make_unique<TfrmSmsServiceBalance>();
                try {
                    form->LoadBalanceAndPrices();
                } catch (const std::exception& e) {
                    std::cerr << "kord_desk_test_program: " << e.what() << std::endl;
                    frmMain->close();
                    return;
                }
                form->edOrderQuantity->setText("2500");
                dialog = std::move(form);
            } else if (dialogName == "delete-events") {
                // The whole-day proposal, with the main window's alert manager as the command passes it.
                dialog.reset(new TfrmDeleteEvents(nullptr, frmMain->GetAlertManager()));
            } else if (dialogName == "recipient-history") {
                // A recipient with a delivered SMS, a failed one and an e-mail, the failed SMS selected.
                TNotificationRecipient* shown = nullptr;
                DoInTransaction(
                    [&] {
                        shown = TModelObject::Create<TNotificationRecipient>(NotificationRecipients,
                                                                             "Tessornet_01 duty officer");
                        shown->SetEmail("duty@tessornet.example");
                        shown->SetPhoneNumber("+4930123456");
                        const double day = Today();
                        const auto add = [&](TNotificationType type, const char* text, double time,
                                             TNotificationState state, const char* status) {
                            TNotification* made = TNotification::Create(type, nullptr, text, shown);
                            made->SetDateTime(time);
                            made->SetState(state);
                            made->SetDeliveryStateString(status);
                        };
                        add(ntSms, "Main door forced open", day - 1 + 8.25 / 24, nsCompleted, "Delivered");
                        add(ntEmail, "Main door held open / Tessornet_01", day - 1 + 9.5 / 24, nsCompleted,
                            "");
                        add(ntSms, "Fire alarm in the server room", day + 7.75 / 24, nsFailed,
                            "Subscriber unreachable");
                        add(ntSms, "Door forced: back entrance", day + 8.1 / 24, nsPending, "");
                    },
                    "Screenshot recipient", true);
                auto* editor = new TfrmEditNotificationRecipient();
                editor->SetObject(shown);
                editor->pcMain->setCurrentWidget(editor->tsHistory);
                editor->lvHistory->setCurrentIndex(editor->lvHistory->model()->index(2, 0));
                dialog.reset(editor);
            } else if (dialogName == "worktime-exception" || dialogName == "assignment") {
                // A vacation of the first person in the first room, and a night duty assignment of the
                // same person with a regulation of its own; made once.
                TCardHolder* person = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount() && !person; ++i)
                    if (!dynamic_cast<TPersonGroup*>(Personnel->GetCardHolder(i)))
                        person = Personnel->GetCardHolder(i);
                TRoom* room =
                    Rooms && Rooms->GetCount() > 0 ? dynamic_cast<TRoom*>(Rooms->GetItems(0)) : nullptr;
                TTRRuleSingle* vacation = nullptr;
                TAssignment* duty = nullptr;
                DoInTransaction(
                    [&] {
                        auto* type = TModelObject::Create<TWorktimeExceptionType>(
                            WorktimeExceptionTypes, WorktimeExceptionTypes->MakeUniqueName("Vacation"));
                        type->SetRoom(room);
                        type->SetSubject(trsReasonedStayingOut);
                        type->SetTax(1);
                        type->SetDefaultPeriod(pdpNextWeek);
                        vacation = TModelObject::Create<TTRRuleSingle>(
                            TimeRegistrationExceptions,
                            TimeRegistrationExceptions->MakeUniqueName("Vacation"));
                        vacation->SetWorktimeExceptionType(type);
                        vacation->SetRoom(room);
                        vacation->SetSubject(trsReasonedStayingOut);
                        vacation->SetTax(1);
                        vacation->SetInterval(type->GetInterval());
                        vacation->SetBlockCardsRequired(true);
                        vacation->SetLastModified(NowDateTime());
                        if (person) vacation->GetCardHolders()->Add(person);
                        const double today = Today();
                        duty =
                            TAssignment::Create(Assignments, Assignments->MakeUniqueName("Night duty"),
                                                nullptr, TInterval{today + 1, today + 8 - MinimalTimeSpan});
                        if (person) duty->GetCardHolders()->Add(person);
                        auto* rule = TModelObject::Create<TTRRulePeriodic>(
                            duty->GetWorktimeScheme()->GetTRRules(), std::string());
                        rule->SetRoom(room);
                        rule->SetTax(1.5);
                        if (Schedules && Schedules->GetCount() > 0)
                            rule->SetSchedule(dynamic_cast<TSchedule*>(Schedules->GetItems(0)));
                        rule->SetStartDate(today + 1);
                    },
                    "Screenshot worktime", true);
                if (dialogName == "assignment") {
                    auto* form = new TfrmEditAssignment();
                    form->SetObject(duty);
                    dialog.reset(form);
                } else {
                    auto* form = new TfrmEditWorktimeException();
                    form->SetObject(vacation);
                    dialog.reset(form);
                }
            } else if (dialogName == "worksheet") {
                dialog.reset(WorksheetScreenshotDialog());
            } else if (dialogName == "comments") {
                // The first person's comments, two made when there are none.
                TCardHolder* person = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount() && !person; ++i)
                    if (!dynamic_cast<TPersonGroup*>(Personnel->GetCardHolder(i)))
                        person = Personnel->GetCardHolder(i);
                if (!person) {
                    std::cerr << "kord_desk_test_program: no person to show comments of" << std::endl;
                    frmMain->close();
                    return;
                }
                if (!Comments()->HasComments(person))
                    DoInTransaction(
                        [&] {
                            const char* texts[] = {
                                "<p>Badge replaced after the <b>Tessornet_01</b> reader failed.</p>"
                                "<p>New card issued.</p>",
                                "<p>Asked for access to the <i>server room</i>.</p>"};
                            for (int i = 0; i < 2; ++i) {
                                auto* comment = TModelObject::Create<TComment>(Comments(), std::string());
                                comment->SetOwnerObject(person);
                                comment->SetEntered(NowDateTime() - 3 + i);
                                comment->SetComment(texts[i]);
                            }
                            person->SetCommentCount(2);
                        },
                        "Screenshot comments", true);
                auto* form = new TfrmEditCommentSet();
                form->SetObject(person);
                dialog.reset(form);
            } else if (dialogName == "card-search") {
                // Enabling for today, after a card nobody holds was read.
                auto* form = new TfrmCardSearch(csmEnableForToday, nullptr);
                form->CardRead("0A1B0C0999", 0);
                dialog.reset(form);
            } else if (dialogName == "personnel-import") {
                // The preview of a small list with a line that is refused.
                const auto file = std::filesystem::temp_directory_path() /
                                  ("kord-screenshot-staff-" + std::to_string(getpid()) + ".csv");
                std::ofstream(file) << "Anna Berg,1001,Staff,Engineer\n"
                                       "\"Lind, Boris\",1002,Staff,Technician\n"
                                       "Clara Holm,1003,Staff\n"
                                       "Dan Roe,1004,Sales,Manager\n";
                auto* form = new TfrmPersonnelDataImport(nullptr);
                form->edFile->setText(QString::fromStdString(file.string()));
                form->LoadPreview();
                std::filesystem::remove(file);
                dialog.reset(form);
            } else if (dialogName == "cardholder-photo" || dialogName == "cardholder-web") {
                // The first person's editor on its Photo page with a picture taken in (a test card
                // drawn here), or on its WEB access page with the account switched on.
                TCardHolder* person = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount() && !person; ++i)
                    if (!dynamic_cast<TPersonGroup*>(Personnel->GetCardHolder(i)))
                        person = Personnel->GetCardHolder(i);
                auto* form = person ? dynamic_cast<TfrmEditCardHolder*>(CreateObjectEditor(person)) : nullptr;
                if (!form) {
                    std::cerr << "kord_desk_test_program: no person to show as " << dialogName << std::endl;
                    frmMain->close();
                    return;
                }
                form->SetObject(person);
                if (dialogName == "cardholder-photo") {
                    const auto file = std::filesystem::temp_directory_path() /
                                      ("kord-screenshot-photo-" + std::to_string(getpid()) + ".png");
                    ScreenshotPicture(300, 400).save(QString::fromStdString(file.string()));
                    form->ImportPhoto(QString::fromStdString(file.string()));
                    std::filesystem::remove(file);
                    form->pcMain->setCurrentWidget(form->tsPhoto);
                } else {
                    form->pcMain->setCurrentWidget(form->tsWebAccess);
                    if (!form->cbWebAccessEnabled->isChecked()) {
                        form->cbWebAccessEnabled->setChecked(true);
                        form->edWebLogin->setText("anna.berg");
                        form->edWebPassword->setText("Tessornet_01");
                        form->edConfirmWebPassword->setText("Tessornet_01");
                    }
                }
                dialog.reset(form);
            } else if (dialogName == "dvr-editor") {
                // A recorder of the first type, its address list filled by a search of the recorders
                // that the settings' search port answers for (KordDvrSimulator's, in the screenshots).
                SetSupportedDvrTypes(TDvrTypes().set());
                TDvr* dvr = nullptr;
                for (int32_t i = 0; Devices && i < Devices->GetCount() && !dvr; ++i)
                    dvr = dynamic_cast<TDvr*>(Devices->GetItems(i));
                if (!dvr)
                    DoInTransaction(
                        [&] {
                            dvr = TDvr::Create(Devices, "Entrance recorder", nullptr);
                            dvr->SetEventClipDuration(10);
                        },
                        "Screenshot recorder", true);
                auto* form = new TfrmEditDvr(nullptr);
                form->SetObject(dvr);
                form->StartScan();
                dialog.reset(form);
            } else if (dialogName == "visitor" || dialogName == "choose-visitor") {
                // A visitor of the first person, made when the site has none; its editor, or the
                // visitor chooser with the visitors looked up by a part of that visitor's name.
                TCardHolder* person = nullptr;
                TVisitor* visitor = nullptr;
                for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i) {
                    TCardHolder* holder = Personnel->GetCardHolder(i);
                    if (!visitor) visitor = dynamic_cast<TVisitor*>(holder);
                    if (!person && !dynamic_cast<TPersonGroup*>(holder) && !dynamic_cast<TVisitor*>(holder))
                        person = holder;
                }
                if (!visitor)
                    DoInTransaction(
                        [&] {
                            visitor = TCardHolder::Create<TVisitor>(Personnel, "Tessornet_01 guest", nullptr);
                            visitor->SetDestinationPerson(person);
                            visitor->SetResponsiblePerson(person);
                        },
                        "Screenshot visitor", true);
                if (dialogName == "visitor") {
                    auto* form = new TfrmEditVisitor();
                    form->SetObject(visitor);
                    dialog.reset(form);
                } else {
                    auto* form = new TfrmChooseVisitor();
                    form->edVisitorName->setText(QString::fromStdString(visitor->GetName()).left(4));
                    form->btnLookupVisitor->click();
                    dialog.reset(form);
                }
            } else if (dialogName == "camera") {
                // The camera window with a still from a file as its frame, framed off-centre.
                const auto file = std::filesystem::temp_directory_path() /
                                  ("kord-screenshot-still-" + std::to_string(getpid()) + ".png");
                ScreenshotPicture(640, 480).save(QString::fromStdString(file.string()));
                auto* form = new TfrmVideocameraWindow();
                form->show();
                form->LoadStill(QString::fromStdString(file.string()));
                std::filesystem::remove(file);
                const TFramingRect framed = form->GetSelection();
                form->SetSelection(
                    {framed.Left + 40, framed.Top + 20, framed.Right - 20, framed.Bottom - 10});
                dialog.reset(form);
            } else if (dialogName == "fields-filter") {
                auto* form = new TfrmEditFieldsFilter(nullptr);
                form->Load(filter);
                form->FillAccessLists();
                form->pcFilter->setCurrentWidget(form->tsAccess);
                dialog.reset(form);
            } else {
                // A name of none of the above, or of a window that main draws in a start of its own.
                std::cerr << "kord_desk_test_program: no dialog " << dialogName << " to draw here"
                          << std::endl;
                frmMain->close();
                return;
            }
            dialog->show();
        }
        // A span marked once the intervals show, as the operator's drag leaves it.
        if (dialogName == "schedule" && shownTicks == 5) {
            TTimeLineSetControl& control =
                *static_cast<TfrmEditSchedule*>(dialog.get())->frameEditTimeLineSet1->TimeLineSet;
            control.SetSelectionStart({2, 12.0 / 24});
            control.SetSelectionEnd({4, 14.0 / 24});
            control.SetHasSelection(true);
        }
        // The recorder search ends before the picture; the first address found is chosen.
        if (auto* dvrEditor = dynamic_cast<TfrmEditDvr*>(dialog.get())) {
            if (dvrEditor->GetScanning()) return;
            if (dvrEditor->cbIpAddress->count() > 0 && dvrEditor->edSerial->text().isEmpty()) {
                dvrEditor->cbIpAddress->setCurrentIndex(0);
                dvrEditor->cbIpAddressSelect();
            }
        }
        // A second for the dialog to settle.
        if (++shownTicks < 10) return;
        if (dialogName == "object-boxes") {
            // The access points' list as it drops down, drawn below the dialog (a dropped-down list is a
            // window of its own, which a screen without a window manager does not keep open).
            QPixmap form = dialog->grab();
            QPixmap list;
            if (points) {
                // Each entry drawn as the list draws it, the current one selected.
                const int rows = std::min(points->count(), 12);
                const int height = std::max(points->fontMetrics().height() + 4, 18);
                list = QPixmap(points->width(), rows * height);
                list.fill(points->palette().base().color());
                QPainter rowPainter(&list);
                for (int row = 0; row < rows; ++row) {
                    QStyleOptionViewItem option;
                    option.initFrom(points->view());
                    option.rect = QRect(0, row * height, points->width(), height);
                    option.state = QStyle::State_Enabled;
                    if (row == points->currentIndex()) option.state |= QStyle::State_Selected;
                    points->itemDelegate()->paint(&rowPainter, option, points->model()->index(row, 0));
                }
            }
            QPixmap shot(std::max(form.width(), list.width()), form.height() + list.height());
            shot.fill(dialog->palette().window().color());
            QPainter painter(&shot);
            painter.drawPixmap(0, 0, form);
            if (!list.isNull()) painter.drawPixmap(points->x(), form.height(), list);
            painter.end();
            saved = shot.save(outFile, "PNG");
        } else {
            saved = dialog->grab().save(outFile, "PNG");
        }
        dialog.reset();
        owner.reset();
        alert.reset();
        smsService.reset();
        if (selectionTarget) {
            selectionTarget->Clear();
            selectionTarget->Destroy();
            selectionTarget = nullptr;
        }
        if (saved && ++current < shots.size()) {
            dialogName = shots[current].first;
            outFile = shots[current].second;
            saved = false;
            shownTicks = 0;
            points = nullptr;
            return;
        }
        frmMain->close();
    });
    timer.start();
    const int result = RunGUIApplication(dataSource);
    return saved ? result : 1;
}

// A searcher that reports at once every port searched, as the controller service does after its
// listen; the program's own searcher would wait for a service that the screenshots do not run.
class TScreenshotSearcher : public IDeviceSearcher {
public:
    bool StartSearching(THost* host, TDeviceSearchMode, TSearchProgressEvent progress,
                        TSearchCompleteEvent) override {
        if (progress) progress(host, 2, 2);
        return true;
    }
    void ApplyCheckedDevices() override {}
    void FinishSearching() override {}
    THost* SearchHost() const override { return Host; }
};

// The add-hardware wizard on its checking page: a new controller found on the host's network and the
// first controller found again.
int DeviceWizardScreenshot(const std::string& dataSource, const QString& outFile) {
    test::TestApplication();
    bool saved = false;
    bool started = false;
    int shownTicks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible() || saved) return;
        TfrmWizardCreateDevice* wizard = frmMain->GetDeviceWizard();
        if (!started) {
            started = true;
            SetRequestSearcherProc([](THost*) { return std::make_shared<TScreenshotSearcher>(); });
            TController* known = nullptr;
            for (int32_t i = 0; Devices && i < Devices->GetCount() && !known; ++i)
                known = dynamic_cast<TController*>(Devices->GetDevice(i));
            TPort* ethernet = nullptr;
            for (int32_t i = 0; Host && i < Host->GetPorts()->GetCount(); ++i)
                if (Host->GetPorts()->GetPorts(i)->GetName() == "Ethernet")
                    ethernet = Host->GetPorts()->GetPorts(i);
            DoInTransaction(
                [&] {
                    TOBStorage& storage = DatabaseClient().GetStorage();
                    auto* found = TCheckedDevice::Create(&storage, 577, 0x0203, "Tessor NX57", ethernet, 0,
                                                         "Tessornet_05", nullptr, true);
                    found->SetSerial("4B0000001702");
                    CheckedDevices->Add(found);
                    if (known) {
                        auto* again = TCheckedDevice::Create(
                            &storage, known->GetTypeCode(), known->GetVersion(), known->GetTypeName(),
                            known->GetConnectedPort(), known->GetSlavePhysicalId(), known->GetName(), known,
                            false);
                        again->SetSerial(known->GetSerial());
                        CheckedDevices->Add(again);
                    }
                },
                "Screenshot found devices", true);
            frmMain->SetCurrentObject(Host);
            QTimer::singleShot(0, wizard, [wizard] {
                try {
                    wizard->Run(0);
                } catch (const std::exception& e) {
                    std::cerr << "kord_desk_test_program: " << e.what() << std::endl;
                }
            });
            return;
        }
        if (!wizard->isVisible()) return;
        if (++shownTicks == 1) {
            wizard->next();
            wizard->frameMethod->rbManual->setChecked(true);
            wizard->next();
        }
        // A second for the wizard to settle.
        if (shownTicks < 10) return;
        saved = wizard->grab().save(outFile, "PNG");
        wizard->reject();
        QTimer::singleShot(0, frmMain, [] { frmMain->close(); });
    });
    timer.start();
    const int result = RunGUIApplication(dataSource);
    return saved ? result : 1;
}

// The progress dialog part-way through the countdown before an automatic synchronisation, run on its
// worker as the Control window runs it; "Stop" ends it once drawn.
int ReportProgressScreenshot(const std::string& dataSource, const QString& outFile) {
    test::TestApplication();
    bool saved = false;
    bool started = false;
    int shownTicks = 0;
    std::unique_ptr<TfrmReportGenerationProgress> form;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible() || saved) return;
        if (!started) {
            started = true;
            form = std::make_unique<TfrmReportGenerationProgress>();
            QTimer::singleShot(0, frmMain, [&] {
                form->WaitAutoSynchronization();
                // Gone before the application is.
                form.reset();
                frmMain->close();
            });
            return;
        }
        if (!form || !form->isVisible() || form->lblProgressInfo->text().isEmpty()) return;
        // Two steps of the countdown shown.
        if (++shownTicks < 25) return;
        saved = form->grab().save(outFile, "PNG");
        form->btnStopGeneration->click();
    });
    timer.start();
    const int result = RunGUIApplication(dataSource);
    return saved ? result : 1;
}

// An event list whose making goes on, reporting how far it got, until the operator stops it: the
// progress dialog's screenshot shows a report part-way.
int32_t _EndlessEventListReport = -1;

class TEndlessEventListReport : public test::TEventListReport {
public:
    static void InitMetadata() {
        RegisterModelClass<TEndlessEventListReport, test::TEventListReport>(_EndlessEventListReport,
                                                                            "TEndlessEventListReport");
    }

protected:
    void MakeReport() override {
        constexpr int32_t Steps = 400;
        for (int32_t step = 0;; step = (step + 1) % Steps) {
            if (!DoProgress(ProgressInfo("Reading the events of Tessornet_01", step, Steps, false))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// The main window's progress dialog part-way through making a report; "Stop" ends it once drawn, and the
// report goes again.
int ReportMakingScreenshot(const std::string& dataSource, const QString& outFile) {
    // Registered here alone: the tests start this program on their own databases, where every class it
    // knows gets its tables, and a test program keeps its model schema for the next test only while no
    // other program has changed its structure.
    test::TEventListReport::InitMetadata();
    TEndlessEventListReport::InitMetadata();
    test::TestApplication();
    bool saved = false;
    bool started = false;
    int shownTicks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible()) return;
        if (saved) {
            // Stopped before a row was made: the report has no data, which the program says.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
            return;
        }
        if (!started) {
            started = true;
            QTimer::singleShot(0, frmMain, [] {
                TEndlessEventListReport* report = nullptr;
                DoInTransaction(
                    [&] {
                        report =
                            TModelObject::Create<TEndlessEventListReport>(Reports, "Tessornet_01 events");
                        const double day = EncodeDate(2026, 3, 2);
                        report->SetPeriod({day, day + 1});
                        for (int32_t item : {heiDateTime, heiMessage, heiCardCode})
                            report->GetVisibleColumns()->Add(report->Column(item));
                    },
                    "Screenshot report", true);
                frmReportGenerationProgress->MakeReport(report);
                DoInTransaction([&] { report->Destroy(); }, "Screenshot report", true);
                frmMain->close();
            });
            return;
        }
        TfrmReportGenerationProgress* form = frmReportGenerationProgress;
        if (!form || !form->isVisible() || form->pbGeneration->value() <= 0) return;
        if (++shownTicks < 5) return;
        saved = form->grab().save(outFile, "PNG");
        form->btnStopGeneration->click();
    });
    timer.start();
    const int result = RunGUIApplication(dataSource);
    return saved ? result : 1;
}

// The card wizard for the first person with a card, on its method page or on its enrolling page with
// cards shown: a new one (renamed), the same again, another holder's card, an unused card when the site
// has one and one read by a 26-bit reader.
int WizardScreenshot(const std::string& dataSource, const std::string& page, const QString& outFile) {
    test::TestApplication();
    bool saved = false;
    bool started = false;
    int shownTicks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible() || saved) return;
        TfrmWizardCreateCard* wizard = frmMain->GetCardWizard();
        if (!started) {
            started = true;
            TCardHolder* holder = nullptr;
            for (int32_t i = 0; Personnel && i < Personnel->GetCount() && !holder; ++i)
                if (Personnel->GetCardHolder(i)->GetCards() &&
                    Personnel->GetCardHolder(i)->GetCards()->GetCount() > 0)
                    holder = Personnel->GetCardHolder(i);
            frmMain->SetCurrentObject(holder);
            QTimer::singleShot(0, wizard, [wizard] {
                try {
                    wizard->Run(0);
                } catch (const std::exception& e) {
                    std::cerr << "kord_desk_test_program: " << e.what() << std::endl;
                }
            });
            return;
        }
        if (!wizard->isVisible()) return;
        if (++shownTicks == 1) {
            wizard->next();
            if (page == "card-wizard-enrolling") {
                wizard->frameMethod->rbEnroll->setChecked(true);
                wizard->SetStep(TfrmWizardCreateCard::stEnrolling);
                TframeWizardCreateCard_Enrolling& enrolling = *wizard->frameEnrolling;
                enrolling.CardRead("0A1B0C8707", rt42Bit);
                enrolling.lvEnrolledCards->topLevelItem(0)->setText(0, "Visitor badge 1");
                enrolling.CardRead("0A1B0C8707", rt42Bit);
                TCard* given = nullptr;
                TCard* unused = nullptr;
                for (int32_t i = 0; Cards && i < Cards->GetCount(); ++i)
                    (Cards->GetCard(i)->GetCardHolder() ? given : unused) = Cards->GetCard(i);
                if (given) enrolling.CardRead(given->GetCardCode(), rt42Bit);
                if (unused) enrolling.CardRead(unused->GetCardCode(), rt42Bit);
                enrolling.CardRead("0000100002", rt26Bit);
                enrolling.lvEnrolledCards->setFocus();
            }
        }
        // A second for the wizard to settle.
        if (shownTicks < 10) return;
        saved = wizard->grab().save(outFile, "PNG");
        wizard->reject();
        QTimer::singleShot(0, frmMain, [] { frmMain->close(); });
    });
    timer.start();
    const int result = RunGUIApplication(dataSource);
    return saved ? result : 1;
}

int Rename(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    TOBTransactionScope scope(*storage);
    auto* object = dynamic_cast<TModelObject*>(storage->GetObject(TObjectId(std::stoll(argv[5]))));
    if (!object) throw Exception("no such model object");
    object->SetName(argv[6]);
    scope.Commit();
    return 0;
}

int AddOperator(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        auto* account = TModelObject::Create<TUser>(Users, argv[5]);
        account->SetPermissions(MakeUserPermissions({upDBA}));
        account->SetPassword(argv[6]);
        account->Save();
        scope.Commit();
    }
    Root().Reset();
    return 0;
}

int Printers(int argc, char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    TAdoRemoteCallCollection collection(true, "Tessornet_printers");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        TPrinterRequestRemoteCall* call = nullptr;
        // A save refused because another client holds the database is tried again on the next turn,
        // as the controller service does.
        try {
            TOBTransactionScope scope(*storage);
            auto calls = collection.GetEnumerator(*storage, _PrinterRequestRemoteCall, 0);
            while (!call && calls->MoveNext())
                if (calls->GetRemoteCall()->GetState() == rcsPending)
                    call = dynamic_cast<TPrinterRequestRemoteCall*>(calls->GetRemoteCall());
            if (call) {
                call->GetItems()->Clear();
                for (int i = 5; i < argc; ++i)
                    TModelObject::Create<TModelObject>(call->GetItems(), argv[i]);
                call->SetState(rcsCompleted);
            }
            scope.Commit();
        } catch (const std::exception& e) {
            std::cerr << "kord_desk_test_program: " << e.what() << "; trying again" << std::endl;
            call = nullptr;
        }
        if (call) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw Exception("no pending printer-list request");
}

int Delete(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    TOBTransactionScope scope(*storage);
    Root().Initialize(*storage);
    auto* object = dynamic_cast<TModelObject*>(storage->GetObject(TObjectId(std::stoll(argv[5]))));
    if (!object) throw Exception("no such model object");
    object->Destroy();
    scope.Commit();
    return 0;
}

// Stays connected with a row of its own in the connection table, beating every PERIOD-MS, and
// disconnects cleanly on SIGTERM (SIGKILL leaves its row behind, as a crash would).
int StayConnected(char** argv) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    TADOClient client(argv[2]);
    auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect(argv[3], argv[4]));
    {
        TClientProcessHeartbeat heartbeat(*storage, argv[5], std::chrono::milliseconds(std::stoll(argv[6])));
        if (!heartbeat.GetId()) throw Exception("not registered");
        std::ofstream(argv[7]) << heartbeat.GetId() << "\n";
        int received = 0;
        sigwait(&stopSignals, &received);
    }
    client.Disconnect();
    return 0;
}

int CreateObject(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    TModelObject* object = nullptr;
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        const std::string kind = argv[5];
        auto* parent = dynamic_cast<TModelObject*>(storage->GetObject(TObjectId(std::stoll(argv[7]))));
        if (kind == "room") {
            auto* room = TModelObject::Create<TRoom>(Rooms, argv[6]);
            room->SetParentGroup(dynamic_cast<TRoomGroup*>(parent));
            object = room;
        } else if (kind == "report") {
            auto* report = TModelObject::Create<TReport>(Reports, argv[6]);
            report->SetParent(dynamic_cast<TReportGroup*>(parent));
            object = report;
        } else if (kind == "field") {
            object = TModelObject::Create<TOBStringField>(Fields, argv[6]);
        } else if (kind == "device") {
            // An Ethernet controller of the installation's drivers, plugged to no port.
            StartDriverUnit();
            RegisterStaticDrivers(*Drivers);
            object = TDeviceDriver::AddNewDevice(585, argv[6], nullptr, 1);
        } else {
            throw Exception("unknown kind " + kind);
        }
        scope.Commit();
    }
    std::ofstream(argv[8]) << object->GetObjectId().Value << "\n";
    if (Drivers) EndDriverUnit();
    Root().Reset();
    return 0;
}

int CardHolder(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        auto* card = dynamic_cast<TCard*>(storage->GetObject(TObjectId(std::stoll(argv[5]))));
        if (!card) throw Exception("no such card");
        const int64_t holderId = std::stoll(argv[6]);
        auto* holder =
            holderId ? dynamic_cast<TCardHolder*>(storage->GetObject(TObjectId(holderId))) : nullptr;
        if (holderId && !holder) throw Exception("no such cardholder");
        card->SetCardHolder(holder);
        scope.Commit();
    }
    Root().Reset();
    return 0;
}

// Stores a PNG file as the holder's photo.
int Photo(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        auto* holder = dynamic_cast<TCardHolder*>(storage->GetObject(TObjectId(std::stoll(argv[5]))));
        if (!holder) throw Exception("no such cardholder");
        std::ifstream in(argv[6], std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        TCardHolderPhoto::Assign(*holder, gcPNGImage, bytes, 0);
        scope.Commit();
    }
    Root().Reset();
    return 0;
}

int Events(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    std::vector<std::string> lines;
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        scope.Commit();
    }
    std::lock_guard lock(*storage);
    TEventEnumerator events(*storage, TInterval{0, 1e6}, 0);
    while (events.MoveNext()) {
        THardwareEvent* event = events.GetEvent();
        lines.push_back(std::to_string(event->GetCode()) + "|" +
                        (event->GetDevice() ? event->GetDevice()->GetName() : std::string()) +
                        (event->GetCardHolder() ? "|" + event->GetCardHolder()->GetName() : std::string()));
    }
    std::ofstream out(argv[5]);
    for (const auto& line : lines)
        out << line << "\n";
    return 0;
}

// Another workstation stores an event of the code and card code now, as a controller would report it.
int LogEvent(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        scope.Commit();
    }
    TOBTransactionScope scope(*storage);
    THardwareEvent::Create(storage, NowDateTime(), nullptr, std::stoi(argv[5]), argv[6], 0);
    scope.Commit();
    return 0;
}

// The stored events' card codes and comments, one "code|comment" a line (line breaks of the comment as
// "/").
int EventComments(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    {
        TOBTransactionScope scope(*storage);
        Root().Initialize(*storage);
        scope.Commit();
    }
    std::lock_guard lock(*storage);
    std::ofstream out(argv[5]);
    TEventEnumerator events(*storage, TInterval{0, 1e6}, 0);
    while (events.MoveNext()) {
        std::string comment = events.GetEvent()->GetComment();
        std::replace(comment.begin(), comment.end(), '\n', '/');
        out << events.GetEvent()->GetCardCode() << "|" << comment << "\n";
    }
    return 0;
}

int Desktop(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    TOBTransactionScope scope(*storage);
    Root().Initialize(*storage);
    std::ofstream out(argv[5]);
    TWindowConfigurationSet* windows = DesktopConfiguration->GetWindowConfigurations();
    for (int32_t i = 0; i < windows->GetCount(); ++i) {
        TWindowConfiguration* window = windows->GetWindowConfiguration(i);
        out << window->GetClassName() << "|" << window->GetFormName() << "|" << window->GetWindowState()
            << "|" << window->GetVisible() << "\n";
    }
    scope.Commit();
    return 0;
}

int Members(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    TOBTransactionScope scope(*storage);
    auto* set = dynamic_cast<TModelSet*>(storage->GetObject(TObjectId(std::stoll(argv[5]))));
    if (!set) throw Exception("no such model set");
    std::vector<std::string> names;
    for (int32_t i = 0; i < set->GetCount(); ++i)
        if (auto* member = set->GetItemsAs<TModelObject>(i)) names.push_back(member->GetName());
    std::sort(names.begin(), names.end());
    std::ofstream out(argv[6]);
    for (const std::string& name : names)
        out << name << "\n";
    scope.Commit();
    return 0;
}

int DrawingStream(char** argv) {
    TADOClient client(argv[2]);
    TOBStorage* storage = client.Connect(argv[3], argv[4]);
    TOBTransactionScope scope(*storage);
    auto* drawing = dynamic_cast<TMyDrawing*>(storage->GetObject(TObjectId(std::stoll(argv[5]))));
    if (!drawing) throw Exception("no such drawing");
    std::vector<TDrawingItem*> items;
    for (int32_t i = 0; i < drawing->GetItems()->GetCount(); ++i)
        items.push_back(drawing->GetItems()->GetDrawingItem(i));
    TByteStream stream;
    TMyDrawing::PutItemsToByteStream(items, stream);
    std::ofstream out(argv[6]);
    out << DrawingStreamToClipboardText(stream.GetBytes());
    scope.Commit();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "--run" && argc == 4) return Run(argv[2], argv[3]);
        if (mode == "--rename" && argc == 7) return Rename(argv);
        if (mode == "--screenshot" && (argc == 5 || argc == 6))
            return Screenshot(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");
        if (mode == "--dialog-screenshot" && argc == 5 && std::string(argv[3]).rfind("card-wizard-", 0) == 0)
            return WizardScreenshot(argv[2], argv[3], argv[4]);
        if (mode == "--dialog-screenshot" && argc == 5 && std::string(argv[3]) == "device-wizard-checking")
            return DeviceWizardScreenshot(argv[2], argv[4]);
        if (mode == "--dialog-screenshot" && argc == 5 && std::string(argv[3]) == "report-progress")
            return ReportProgressScreenshot(argv[2], argv[4]);
        if (mode == "--dialog-screenshot" && argc == 5 && std::string(argv[3]) == "report-making")
            return ReportMakingScreenshot(argv[2], argv[4]);
        if (mode == "--dialog-screenshot" && argc >= 5 && argc % 2 == 1) {
            std::vector<std::pair<std::string, QString>> shots;
            for (int i = 3; i < argc; i += 2)
                shots.emplace_back(argv[i], QString::fromLocal8Bit(argv[i + 1]));
            return DialogScreenshot(argv[2], shots);
        }
        if (mode == "--add-operator" && argc == 7) return AddOperator(argv);
        if (mode == "--delete" && argc == 6) return Delete(argv);
        if (mode == "--printers" && argc >= 5) return Printers(argc, argv);
        if (mode == "--events" && argc == 6) return Events(argv);
        if (mode == "--log-event" && argc == 7) return LogEvent(argv);
        if (mode == "--event-comments" && argc == 6) return EventComments(argv);
        if (mode == "--desktop" && argc == 6) return Desktop(argv);
        if (mode == "--members" && argc == 7) return Members(argv);
        if (mode == "--drawing-stream" && argc == 7) return DrawingStream(argv);
        if (mode == "--create" && argc == 9) return CreateObject(argv);
        if (mode == "--stay-connected" && argc == 8) return StayConnected(argv);
        if (mode == "--card-holder" && argc == 7) return CardHolder(argv);
        if (mode == "--photo" && argc == 7) return Photo(argv);
        if (mode == "--view-screenshot" && argc == 5) return ViewScreenshot(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::cerr << "kord_desk_test_program: " << e.what() << std::endl;
        return 1;
    }
    std::cerr
        << "usage: kord_desk_test_program --run DATA-SOURCE BOX-FILE | --screenshot DATA-SOURCE TAB OUT-FILE "
           "| --dialog-screenshot DATA-SOURCE DIALOG OUT-FILE [DIALOG OUT-FILE]... | --view-screenshot "
           "DATA-SOURCE KIND OUT-FILE "
           "| --rename CONNECTION USER PASSWORD "
           "OBJECT-ID NAME | --add-operator CONNECTION USER PASSWORD NAME NAME-PASSWORD | --delete "
           "CONNECTION USER PASSWORD OBJECT-ID | --create CONNECTION USER PASSWORD KIND NAME PARENT-ID "
           "OUT-FILE | --card-holder CONNECTION USER PASSWORD CARD-ID HOLDER-ID | --photo CONNECTION USER "
           "PASSWORD HOLDER-ID PNG-FILE | --events CONNECTION USER "
           "PASSWORD OUT-FILE | --desktop "
           "CONNECTION USER PASSWORD OUT-FILE | --members CONNECTION USER PASSWORD SET-ID OUT-FILE\n";
    return 2;
}
