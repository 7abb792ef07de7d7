// The view frames of the object view window on each engine: for fixture objects of each family, the
// rows and columns each frame shows, the tabs it offers, and a change another workstation saves
// reaching an open frame.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/descriptors/DataDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/drawings/Loop.h"
#include "core/events/CardDeactivationCall.h"
#include "core/events/CardDeactivationProxy.h"
#include "core/events/EventMessage.h"
#include "core/events/EventMessageGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Host.h"
#include "core/hardware/Input.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/hardware/ReaderDevice.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/settings/User.h"
#include "core/time/DateTime.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/YearDay.h"
#include "desk/common/CardHolderPhoto.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/ReaderTerminal.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "desk/editors/frmCardDeactivation.h"
#include "desk/main/ViewFrameClasses.h"
#include "desk/main/frmMain.h"
#include "desk/views/ViewFrameTexts.h"
#include "desk/views/frameViewCard.h"
#include "desk/views/frameViewCardHolder.h"
#include "desk/views/frameViewCardHolderSet.h"
#include "desk/views/frameViewDevice.h"
#include "desk/views/frameViewEventMessage.h"
#include "desk/views/frameViewHardwareElements.h"
#include "desk/views/frameViewHardwareSets.h"
#include "desk/views/frameViewLoop.h"
#include "desk/views/frameViewReportGroup.h"
#include "desk/views/frameViewRoom.h"
#include "desk/views/frameViewSchedule.h"
#include "desk/views/frameViewWorktime.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"

#include <QtCore/QBuffer>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// What a frame shows for a caption that it has no row for.
const char* const NoRow = "<no row>";

// The tests build fixture objects inside Save, open a frame on each with FrameFor, and read it
// back as plain text: RowValue for frames that list captions and values, SetRow for frames that
// show a set, VisibleTabs for the page control. A change made by OtherWorkstation or a later Save
// must then show in a frame that is already open, so those frames are read again without another
// SetObject.
class ViewFramesTest : public TreeFrameTest {
protected:
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // before the operator's rights are touched. The tests then start with everything permitted;
    // one that needs a narrower operator loads it itself.
    void SetUp() override {
        TreeFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
    }
    // GoogleTest calls TearDown also after a SetUp that was skipped or failed, so FDispatcher is
    // tested first. Pending events are handled while the driver unit still runs, then the unit
    // ends, then the rights are cleared, and the base takes down the rest last.
    void TearDown() override {
        if (FDispatcher) {
            ProcessPendingEvents();
            // Two of the four tests call StartDriverUnit; the others come here without a driver
            // unit to end.
            if (Drivers) EndDriverUnit();
            OperatorRights().Clear();
        }
        TreeFrameTest::TearDown();
    }

    // The frame the object view window shows the object in.
    static std::unique_ptr<TframeViewObject> FrameFor(TOBPersistent* object) {
        // The lookup goes by the object itself, so the same path also serves whole collections
        // such as QuickRequests or Personnel. The result is null when no row matches or the frame
        // cannot be created, which is why callers assert on it. The frame is created without a
        // parent, so the returned pointer is its sole owner.
        const TViewFrameClassRow* row = FindViewFrameClass(object);
        if (!row) return nullptr;
        std::unique_ptr<TframeViewObject> frame(CreateViewFrame(BuiltViewFrameName(*row), nullptr));
        if (frame) frame->SetObject(object);
        return frame;
    }
    // Compares the text of column 0 exactly, among top-level items, and returns the first match.
    // For a frame that is not a listed one the cast gives null, the loop condition fails at once
    // and the result is null, the same as for an unknown caption. The item belongs to the frame's
    // tree and must not be used after the frame is gone.
    static const QTreeWidgetItem* FindRow(const TframeViewObject& frame, const std::string& caption) {
        const auto* listed = dynamic_cast<const TframeViewObjectListed*>(&frame);
        for (int i = 0; listed && i < listed->GetListControl()->topLevelItemCount(); ++i)
            if (listed->GetListControl()->topLevelItem(i)->text(0).toStdString() == caption)
                return listed->GetListControl()->topLevelItem(i);
        return nullptr;
    }
    // Keeps two cases apart: a row that is there with an empty value gives "", a caption without a
    // row gives NoRow. The tables of cases rely on this, for example "Content" is "" for a message
    // without content while "Confirm time, sec" has no row at all.
    static std::string RowValue(const TframeViewObject& frame, const std::string& caption) {
        const QTreeWidgetItem* row = FindRow(frame, caption);
        return row ? row->text(1).toStdString() : NoRow;
    }
    // The cells of a set frame's row, joined by "|".
    static std::string SetRow(const TframeViewSet& frame, int row) {
        const QAbstractItemModel* model = frame.GetListControl()->model();
        std::string text;
        // The bar goes before each column but the first, so n columns give n-1 bars and empty
        // cells stay countable. "Plain request|<None>||" is four columns with the last two empty.
        for (int column = 0; column < model->columnCount(); ++column)
            text += (column ? "|" : "") + model->data(model->index(row, column)).toString().toStdString();
        return text;
    }
    // Looks at the single tabs and says nothing of whether the tab widget itself is shown; the
    // tests check that separately with isVisibleTo.
    static std::vector<std::string> VisibleTabs(const QTabWidget& tabs) {
        std::vector<std::string> names;
        for (int i = 0; i < tabs.count(); ++i)
            if (tabs.isTabVisible(i)) names.push_back(tabs.tabText(i).toStdString());
        return names;
    }
};

// One expected row: Caption is matched against column 0 and Value against column 1. NoRow as the
// Value means that the frame must not have the row. Object is not owned.
struct TRowCase {
    TOBPersistent* Object;
    std::string Caption;
    std::string Value;
};

} // namespace

TEST_F(ViewFramesTest, HardwareFramesShowTheirRowsAndTabsAndFollowAReaderRenamedElsewhere) {
    // The unit must run and the drivers be registered before the Save below, which looks up a
    // driver by type and uses the result at once.
    StartDriverUnit();
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    TController* panel = nullptr;
    TController* master = nullptr;
    TController* slave = nullptr;
    TController* oddSlave = nullptr;
    TController* hub = nullptr;
    TElevator* lift = nullptr;
    TPhysicalDoor* door = nullptr;
    TPrintReader* printer = nullptr;
    // The pointers are declared outside because the lambda fills them in. They are checked after
    // it, since an ASSERT inside a lambda would leave only the lambda and let the test go on.
    Save([&] {
        TDevice* host = Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
        TDeviceDriver::CreatePortsByNames(host, {"Ethernet"}, {});
        TPort* ethernet = host->GetPorts()->GetPorts(0);
        panel = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(585, "Tessornet_01", ethernet, 2));
        master = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(590, "Tessornet_03", ethernet, 1));
        // The master needs its ports before the slaves: GetPortByMedia(4) below looks for a port
        // made here.
        TDeviceDriver::CreatePortsByNames(master, {"SRD", "Hubs"}, {4, 3});
        // Shown in pairs with colons, "00:1A:2B:3C:4D:5E". The panel gets no serial number here
        // and is expected to have no such row.
        master->SetSerial("001A2B3C4D5E");
        slave = dynamic_cast<TController*>(
            TDeviceDriver::AddNewDevice(89, "Tessornet_04", master->GetPortByMedia(4), 1));
        slave->SetBatteryLevel(cblNormal);
        // The battery row joins the level's text and the voltage, which is given in thousandths
        // and shown with one decimal: 11840 becomes "11.8v", so the row reads "Normal (11.8v)".
        slave->SetBatteryVoltage(11840);
        slave->SetSignalStrength(cssWeek);
        // Each level packs two signed bytes, shown low byte first. 0x80FF has the low byte 0xFF,
        // which is -1, and the high byte 0x80, which is -128, hence "-1/-128". 0x1E05 on the next
        // line gives 0x05 and 0x1E, hence "5/30". Reading the bytes as unsigned would show 255/128
        // instead.
        slave->SetSignalLevel1(0x80FF);
        slave->SetSignalLevel2(0x1E05);
        oddSlave = dynamic_cast<TController*>(
            TDeviceDriver::AddNewDevice(89, "Tessornet_05", master->GetPortByMedia(4), 2));
        // Levels a device reported that no text stands for.
        oddSlave->SetBatteryLevel(static_cast<TControllerBatteryLevel>(9));
        // The rows stay in the frame with an empty value: the cases expect "" for both, not NoRow.
        oddSlave->SetSignalStrength(static_cast<TControllerSignalStrength>(200));
        hub = dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(90, "Tessornet_06", ethernet, 3));
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Main door");
        door->SetController(panel);
        // No level is added here, so the two levels expected below are those an elevator has from
        // its creation.
        lift = TModelObject::Create<TElevator>(Elevators, "Lift");
        printer = TPrintReader::Create(Devices, "Tessornet_01 badge printer", nullptr, nullptr, 0, 0, 0);
        printer->SetPrinterName("Front desk printer");
    });
    // The panel and the hub are the two controllers that the lambda does not dereference, so a
    // cast that gave null for them would first show here.
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(hub, nullptr);
    TAccessPoint* entrance = door->GetEntrance();
    ASSERT_NE(entrance, nullptr);

    // Values that the setup never assigns, such as "Never", "1 hour" or "Switched off", are what a
    // newly created object shows, so a changed default in the model or a driver makes these cases
    // fail.
    const std::vector<TRowCase> cases = {
        {panel, "Name", "Tessornet_01"},
        {panel, "Type", "Tessor NX4"},
        {panel, "Connected to", "Ethernet"},
        {panel, "Last Synchronization", "Never"},
        {panel, "Serial number", NoRow},
        {panel, "Time synchronization period", "1 hour"},
        {panel, "Battery level", NoRow},
        {master, "Serial number", "00:1A:2B:3C:4D:5E"},
        {master, "Maximal number of temporary cards", NoRow},
        // A radio slave hangs on its master, not on the master's port.
        {slave, "Connected to", "Tessornet_03"},
        {slave, "Battery level", "Normal (11.8v)"},
        {slave, "Signal strength", "Weak (-1/-128, 5/30 dBm)"},
        {oddSlave, "Battery level", ""},
        {oddSlave, "Signal strength", ""},
        {door, "Connected control panel", "Tessornet_01"},
        {door, "Antipassback", "Switched off"},
        {entrance, "Door", "Main door"},
        {entrance, "Sensor", "<None>"},
        {entrance, "Alarm when door is forced opened", "Enabled"},
        {lift, "Levels", "2"},
        {panel->GetReaders(0), "Control panel", "Tessornet_01"},
        {panel->GetInputs(0), "Functions", "Unused"},
        {panel->GetOutputs(0), "Control panel", "Tessornet_01"},
        // A print reader is known by its printer.
        {printer, "Name", NoRow},
        {printer, "Printer", "Front desk printer"},
    };
    // Each case opens a frame of its own and drops it at the end of the turn. A null frame ends
    // the whole test, while a wrong value is reported and the next case still runs. The object's
    // name is looked up only for a failure message, and that cast needs each Object in the table
    // to be a TModelObject.
    for (const TRowCase& test : cases) {
        std::unique_ptr<TframeViewObject> frame = FrameFor(test.Object);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(RowValue(*frame, test.Caption), test.Value)
            << dynamic_cast<TModelObject*>(test.Object)->GetName() << ": " << test.Caption;
    }

    // The wired elements of an access point look like links also without an element; only a row with
    // one leads anywhere.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(entrance);
        const QTreeWidgetItem* sensor = FindRow(*frame, "Sensor");
        ASSERT_NE(sensor, nullptr);
        // The colour is read from column 1, the value; the check after it shows that the colour
        // alone does not tell whether the row has an object behind it.
        EXPECT_EQ(sensor->foreground(1).color(), QColor(Qt::blue));
        auto* listed = dynamic_cast<TframeViewObjectListed*>(frame.get());
        EXPECT_EQ(listed->GetRowObject(sensor), nullptr);
    }
    // The elevator's levels count from 0.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(lift);
        auto* elevator = dynamic_cast<TframeViewElevator*>(frame.get());
        ASSERT_NE(elevator, nullptr);
        ASSERT_EQ(elevator->lvChildren->topLevelItemCount(), 2);
        // The label is the level's index, so with two levels the list starts at "0" and the
        // "Levels" row still says "2".
        EXPECT_EQ(elevator->lvChildren->topLevelItem(0)->text(0), "0");
        EXPECT_EQ(elevator->lvChildren->topLevelItem(0)->text(1).toStdString(), lift->GetFloor(0)->GetName());
    }

    // The print reader's job list stays out of sight and empty: the reader reports no jobs.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(printer);
        auto* view = dynamic_cast<TframeViewPrintReader*>(frame.get());
        ASSERT_NE(view, nullptr);
        // The frame is never shown in the test, so isVisible would be false for every widget in
        // it. isVisibleTo asks whether the widget would appear once the frame is shown, which
        // tells the hidden job list from the visible row list.
        EXPECT_FALSE(view->ListView1->isVisibleTo(view));
        EXPECT_TRUE(view->GetListControl()->isVisibleTo(view));
        EXPECT_EQ(view->ListView1->topLevelItemCount(), 0);
        EXPECT_EQ(view->ListView1->headerItem()->text(0), "Job name");
        EXPECT_EQ(view->ListView1->headerItem()->text(1), "Job status");
    }

    // Tabs: only lists with members, the controllers tab on the masters even when empty, no page
    // control at all on a controller with nothing to list.
    struct TTabCase {
        TController* Controller;
        std::vector<std::string> Tabs;
    };
    // The panel's readers, inputs and outputs come with the device its driver creates, as nothing
    // in the setup adds them. The master's "Control panels" tab holds the two slaves created on
    // its port. The hub has no tab to show.
    const std::vector<TTabCase> tabCases = {
        {panel, {"Readers", "Inputs", "Outputs"}},
        {master, {"Inputs", "Control panels"}},
        {hub, {}},
    };
    for (const TTabCase& test : tabCases) {
        std::unique_ptr<TframeViewObject> frame = FrameFor(test.Controller);
        auto* controller = dynamic_cast<TframeViewController*>(frame.get());
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(VisibleTabs(*controller->pcAdditional), test.Tabs) << test.Controller->GetName();
        // The page control must be visible exactly when some tab is expected, so the hub's empty
        // list also demands that the whole control is hidden.
        EXPECT_EQ(controller->pcAdditional->isVisibleTo(controller), !test.Tabs.empty());
    }
    std::unique_ptr<TframeViewObject> masterFrame = FrameFor(master);
    auto* masterView = dynamic_cast<TframeViewController*>(masterFrame.get());
    // The two rows are the slaves "Tessornet_04" and "Tessornet_05"; the panel and the hub hang on
    // the host's port and are not the master's.
    ASSERT_EQ(masterView->frameViewControllerSet1->GetRowCount(), 2);

    // The readers tab of the open frame follows a reader renamed on another workstation.
    std::unique_ptr<TframeViewObject> frame = FrameFor(panel);
    auto* view = dynamic_cast<TframeViewController*>(frame.get());
    TframeViewReaderSet& readers = *view->frameViewReaderSet1;
    ASSERT_EQ(readers.GetRowCount(), 2);
    // The program's change-notice thread applies other clients' changes meanwhile: read under the lock.
    TReader* reader = nullptr;
    int row = 0;
    std::string expected;
    {
        // The lock covers just the reads from the model and ends with the block. It must be
        // released before the wait for the rename below, because the thread that applies the
        // rename needs the model for itself.
        TModelReadLock model;
        reader = panel->GetReaders(0);
        // The order of the two readers in the list is not assumed: if the first row is not this
        // reader, it must be the second, as the row count was asserted to be 2.
        row = readers.GetRowObject(0) == reader ? 0 : 1;
        const std::string point = reader->GetAccessPoint() ? reader->GetAccessPoint()->GetName() : "<None>";
        expected = reader->GetName() + "|0|" + point;
    }
    EXPECT_EQ(SetRow(readers, row), expected);
    // The reader is named to the other workstation by its object id. The second argument is the
    // condition waited for, and rfind with position 0 tests whether the row starts with the new
    // name. The row index is the one found before the rename, so the row must also keep its place.
    ASSERT_TRUE(OtherWorkstation({"--rename", std::to_string(reader->GetObjectId().Value), "Front reader"},
                                 [&] { return SetRow(readers, row).rfind("Front reader|", 0) == 0; }));
}

TEST_F(ViewFramesTest, PersonnelRoomAndTimeFramesShowTheirRowsAndAPhotoChangedElsewhereIsDrawnAgain) {
    TPersonGroup* staff = nullptr;
    TPerson* anna = nullptr;
    TVisitor* vera = nullptr;
    TCard *annaCard = nullptr, *plainCard = nullptr, *veraCard = nullptr;
    TRoom* lobby = nullptr;
    TDoor* hall = nullptr;
    TSchedule *weekly = nullptr, *cyclic = nullptr;
    THolidaysList* holidays = nullptr;
    TTRRuleSingle *sick = nullptr, *late = nullptr;
    // The same value is given to the visitor and turned into the expected text of the card's
    // "Expires" row, so the two cannot drift apart.
    const double visitEnd = EncodeDate(2027, 3, 14);
    const auto red = [] {
        // A new QImage has undefined pixels, so it is filled. Its size, 8 by 6, differs from the
        // 10 by 10 of the later photo, which lets the size alone tell the two apart.
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(QColor(220, 0, 0));
        return image;
    };
    QByteArray png;
    {
        // The buffer writes straight into png and is gone at the end of the block, before the
        // bytes are handed on as the photo.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(red().save(&buffer, "PNG"));
    }
    Save([&] {
        staff = TCardHolder::Create<TPersonGroup>(Personnel, "Tessornet_01 staff", nullptr);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", staff);
        vera = TCardHolder::Create<TVisitor>(Personnel, "Vera", nullptr);
        // The date is set on the visitor and none on her card, yet the card's "Expires" row is
        // expected to show it: a card's frame takes the holder's expiry into account. Anna has no
        // such date, so her card says "Never".
        vera->SetExpires(visitEnd);
        annaCard = TCard::Create(Cards, "Anna's card", "0000100001");
        annaCard->SetPIN("4711");
        // Security and VIP are set here, while "Disabled" in the expected status is what a card
        // shows that nobody has enabled.
        annaCard->SetSecurity(true);
        annaCard->SetVIP(true);
        annaCard->SetCardHolder(anna);
        plainCard = TCard::Create(Cards, "Spare card", "0000100002");
        veraCard = TCard::Create(Cards, "Visitor card", "0000100003");
        veraCard->SetCardHolder(vera);
        // The span only points into png, so the array must stay alive and unchanged during the
        // call.
        TCardHolderPhoto::Assign(
            *anna, gcPNGImage,
            std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())), 0);
        lobby = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby");
        hall = TModelObject::Create<TDoor>(Doors, "Hall door");
        // The door is made two-sided before its points are used, as the room needs both: one goes
        // to its entrances, the other to its exits.
        hall->SetDoorType(dtTwoSided);
        lobby->GetEntrances()->Add(hall->GetEntrance());
        lobby->GetExits()->Add(hall->GetExit());
        weekly = TModelObject::Create<TSchedule>(Schedules, "Office hours");
        weekly->SetIsWeek(true);
        cyclic = TModelObject::Create<TSchedule>(Schedules, "Shifts");
        cyclic->SetPeriod(3);
        // Listed by name the other way round than by start.
        sick = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "A sick leave");
        // The dates are chosen so that three orders can be told apart: by name the sick leave
        // comes first, by the text of the start date also, and only by the date itself does the
        // late start of February come before the leave of November.
        sick->SetInterval({EncodeDate(2026, 11, 2), EncodeDate(2026, 11, 6)});
        sick->GetCardHolders()->Add(anna);
        late = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "B late start");
        late->SetInterval({EncodeDate(2026, 2, 3), EncodeDate(2026, 2, 3)});
        holidays = TModelObject::Create<THolidaysList>(DayLists, "Tessornet_01 holidays");
        // The days are added neither in name order nor in calendar order. The summer day comes
        // first, so GetDays(0) in the cases below is the one in month 7.
        for (const auto& [name, month, day] : std::vector<std::tuple<const char*, int, int>>{
                 {"A summer day", 7, 1}, {"New year", 1, 1}, {"Day two", 1, 2}}) {
            auto* yearDay = TModelObject::Create<TYearDay>(holidays->GetHolidays(), name);
            yearDay->SetMonth(month);
            yearDay->SetDay(day);
        }
    });

    // The month's name and the visitor's expiry are computed by the program's own functions, while
    // the leave's dates are written out: 2 November 2026 is "02.11.26", day first and the year in
    // two digits.
    const std::vector<TRowCase> cases = {
        {anna, "Parent group", "Tessornet_01 staff"},
        // The PIN is a secret: only whether one is set.
        {annaCard, "PIN", "****"},
        {plainCard, "PIN", "<None>"},
        {annaCard, "Status", "Disabled, Security, VIP"},
        {annaCard, "Expires", "Never"},
        {annaCard, "Card holder", "Anna"},
        {veraCard, "Expires", ShortDateText(visitEnd).toStdString()},
        {weekly, "Period", "7 (Week schedule)"},
        {cyclic, "Period", "3"},
        {cyclic, "CLM Schedule", "Never"},
        {holidays->GetHolidays()->GetDays(0), "Month", LongMonthName(7).toStdString()},
        {sick, "Employee", "Anna"},
        {sick, "Start", "02.11.26"},
        {sick, "Finish", "06.11.26"},
        {sick, "Tax", "0.00"},
    };
    for (const TRowCase& test : cases) {
        std::unique_ptr<TframeViewObject> frame = FrameFor(test.Object);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(RowValue(*frame, test.Caption), test.Value)
            << dynamic_cast<TModelObject*>(test.Object)->GetName() << ": " << test.Caption;
    }

    // The holder's tabs: a group has no photo, the trash shows none; the cards list keeps the PIN hidden.
    {
        std::unique_ptr<TframeViewObject> group = FrameFor(staff);
        auto* groupView = dynamic_cast<TframeViewCardHolder*>(group.get());
        ASSERT_NE(groupView, nullptr);
        EXPECT_EQ(VisibleTabs(*groupView->pcAdditional),
                  (std::vector<std::string>{"Cards", "Access", "Worktime"}));
        std::unique_ptr<TframeViewObject> trash = FrameFor(PersonnelTrash);
        EXPECT_FALSE(
            dynamic_cast<TframeViewCardHolder*>(trash.get())->pcAdditional->isVisibleTo(trash.get()));
    }
    // Unlike the frames in the blocks around it, this one lives until the end of the test, because
    // the photo changed by the other workstation has to reach the very frame opened here.
    std::unique_ptr<TframeViewObject> holderFrame = FrameFor(anna);
    auto* holder = dynamic_cast<TframeViewCardHolder*>(holderFrame.get());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(VisibleTabs(*holder->pcAdditional),
              (std::vector<std::string>{"Photo", "Cards", "Access", "Worktime"}));
    ASSERT_EQ(holder->frameViewCardSet1->GetRowCount(), 1);
    // Seven columns: name, number, hidden PIN, status, expiry, holder and a last one that is empty
    // here, which leaves the closing bar.
    EXPECT_EQ(SetRow(*holder->frameViewCardSet1, 0),
              "Anna's card|0000100001|****|Disabled, Security, VIP|Never|Anna|");

    // A door that enters the lobby through one point and leaves it through the other fills both columns.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(lobby);
        auto* room = dynamic_cast<TframeViewRoom*>(frame.get());
        ASSERT_NE(room, nullptr);
        TframeViewRoomAccessPointSet& doors = *room->frameViewRoomAccessPointSet1;
        // Two access points were added to the room, one to each of its sets, but they belong to
        // the same door and so make a single row.
        ASSERT_EQ(doors.GetRowCount(), 1);
        EXPECT_EQ(SetRow(doors, 0),
                  "Hall door|" + hall->GetEntrance()->GetName() + "|" + hall->GetExit()->GetName());
    }
    // Day rows: a weekly schedule's from Sunday, a cyclic one's numbered from 1.
    {
        std::unique_ptr<TframeViewObject> week = FrameFor(weekly);
        TframeViewTimeLineSet& lines = *dynamic_cast<TframeViewSchedule*>(week.get())->frameViewTimeLineSet1;
        // Qt numbers the days from 1 for Monday to 7 for Sunday, so row 0 has to show day 7 and
        // row 1 day 1.
        EXPECT_EQ(lines.GetRowTitle(0), QLocale().dayName(7, QLocale::ShortFormat));
        EXPECT_EQ(lines.GetRowTitle(1), QLocale().dayName(1, QLocale::ShortFormat));
        std::unique_ptr<TframeViewObject> shifts = FrameFor(cyclic);
        TframeViewTimeLineSet& cycle =
            *dynamic_cast<TframeViewSchedule*>(shifts.get())->frameViewTimeLineSet1;
        EXPECT_EQ(cycle.GetRowTitle(0), "1");
        // A period of 3 gives the titles "1" to "3": the title is the row index plus one.
        EXPECT_EQ(cycle.GetRowTitle(2), "3");
    }
    // Year days in calendar order, not by name.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(holidays);
        TframeViewYearDaySet& days = *dynamic_cast<TframeViewHolidayList*>(frame.get())->frameViewYearDaySet1;
        // Three checks in a row show where a failure lies: the holidays were not saved in the
        // list, the frame is bound to another set, or the right set was not turned into rows.
        ASSERT_EQ(holidays->GetHolidays()->GetCount(), 3);
        ASSERT_EQ(days.GetSet(), holidays->GetHolidays()) << frame->objectName().toStdString();
        ASSERT_EQ(days.GetRowCount(), 3);
        std::vector<std::string> names;
        for (int i = 0; i < 3; ++i)
            names.push_back(days.GetRowObject(i)->GetName());
        // By name the order would be "A summer day", "Day two", "New year"; by month and day it is
        // 1 January, 2 January, 1 July.
        EXPECT_EQ(names, (std::vector<std::string>{"New year", "Day two", "A summer day"}));
    }

    // Exceptions by start date: as dates, not as the texts "dd.mm.yy".
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(TimeRegistrationExceptions);
        auto* exceptions = dynamic_cast<TframeViewWorktimeExceptionSet*>(frame.get());
        ASSERT_NE(exceptions, nullptr);
        // As texts "02.11.26" comes before "03.02.26" and would put the sick leave first. As dates
        // 3 February 2026 is earlier than 2 November 2026, so the late start has to lead.
        exceptions->Sort(3, sdAscending);
        std::vector<TModelObject*> order;
        // Other rules in the set are passed over, so only the relative order of these two counts.
        for (int i = 0; i < exceptions->GetRowCount(); ++i)
            if (TModelObject* rule = exceptions->GetRowObject(i); rule == sick || rule == late)
                order.push_back(rule);
        EXPECT_EQ(order, (std::vector<TModelObject*>{late, sick}));
    }

    // Another workstation gives Anna a blue photo: the open frame draws it without being chosen again.
    ASSERT_FALSE(holder->GetPhoto().isNull());
    // The colours are compared with a threshold and not exactly, so small shifts from storing or
    // scaling the picture do not matter. The point (2, 2) lies inside the 8 by 6 image.
    EXPECT_EQ(holder->GetPhoto().pixelColor(2, 2).red() > 150, true);
    // The directory removes its files when it goes out of scope, so it has to outlive the other
    // workstation's run, which is given the path.
    QTemporaryDir dir;
    const std::string bluePath = dir.filePath("blue.png").toStdString();
    QImage blue(10, 10, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 220));
    ASSERT_TRUE(blue.save(QString::fromStdString(bluePath), "PNG"));
    // The wait ends when the open frame holds a picture of the new size. Only then is the colour
    // checked, since until that moment the frame may still hold the red one.
    ASSERT_TRUE(OtherWorkstation({"--photo", std::to_string(anna->GetObjectId().Value), bluePath},
                                 [&] { return holder->GetPhoto().size() == QSize(10, 10); }));
    EXPECT_GT(holder->GetPhoto().pixelColor(5, 5).blue(), 150);
}

TEST_F(ViewFramesTest, MessageLoopAndSettingsFramesShowTheirRowsBlinkAndFollowAMessageRenamedElsewhere) {
    // This test needs the driver unit for the panel, whose inputs the scheduled managements and
    // the loop refer to.
    StartDriverUnit();
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    TEventMessageGroup* doors = nullptr;
    TEventMessage *forced = nullptr, *verified = nullptr;
    TDeviceScheduledManagement *masked = nullptr, *odd = nullptr;
    TNotificationRecipient* officer = nullptr;
    TLoopIndicationType* perimeter = nullptr;
    TLoop* fence = nullptr;
    TReportGroup* daily = nullptr;
    TReport *doorsReport = nullptr, *payroll = nullptr;
    TQuickRequest *payrollNow = nullptr, *plain = nullptr;
    Save([&] {
        TDevice* host = Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
        TDeviceDriver::CreatePortsByNames(host, {"Ethernet"}, {});
        auto* panel = dynamic_cast<TController*>(
            TDeviceDriver::AddNewDevice(585, "Tessornet_01", host->GetPorts()->GetPorts(0), 2));
        doors = TModelObject::Create<TEventMessageGroup>(MessageGroups, "Door events");
        forced = TEventMessage::Create(Messages, "Tessornet_01 forced open", 9001, 0);
        forced->SetParent(doors);
        // The two options are joined into one value, and the "Content" row names both: "Card,
        // Door". The message before it gets 0, and its row is there but empty.
        verified = TEventMessage::Create(Messages, "Tessornet_01 photo pass", 9002,
                                         MessageOption(cmoIsCardContain) | MessageOption(cmoIsDoorContain));
        verified->SetPhotoverification(true);
        // The confirm time has a row only with photo verification on: this message shows "15",
        // while the other one, without verification, has no such row.
        verified->SetConfirmTimeSec(15);
        verified->SetParent(doors);
        masked = TModelObject::Create<TDeviceScheduledManagement>(DeviceScheduledManagementSet, "Night mask");
        masked->SetDeviceElement(panel->GetInputs(0));
        // The frame turns the packed state back into a word: a normal input with the mask flag
        // reads "Mask", without it "Normal".
        masked->SetHardwareStateScheduled(TInput::StateToHardwareState(imNormal, isMasked));
        masked->SetHardwareStateNormal(TInput::StateToHardwareState(imNormal, 0));
        odd = TModelObject::Create<TDeviceScheduledManagement>(DeviceScheduledManagementSet, "Odd state");
        odd->SetDeviceElement(panel->GetInputs(1));
        // A broken input is not a state this row has a word for, so its value is expected to be
        // empty, though the row itself stays.
        odd->SetHardwareStateScheduled(TInput::StateToHardwareState(imBroken, 0));
        officer = TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Duty officer");
        // Mail and SMS are enabled in separate filters, yet the recipient's frame must say "Yes"
        // for both: one filter with the setting is enough.
        TModelObject::Create<TNotificationFilter>(officer->GetFilters(), "Mail")->SetEmailEnabled(true);
        TModelObject::Create<TNotificationFilter>(officer->GetFilters(), "Text")->SetSmsEnabled(true);
        perimeter = TModelObject::Create<TLoopIndicationType>(LoopIndicationTypes, "Perimeter");
        // One state blinks and one does not, so that the two previews can be compared under the
        // same ticks below.
        perimeter->GetStateIndicationType(imBroken)->SetIsBlinking(true);
        perimeter->GetStateIndicationType(imBroken)->SetColor(0x0000FF);
        perimeter->GetStateIndicationType(imNormal)->SetIsBlinking(false);
        perimeter->GetStateIndicationType(imNormal)->SetColor(0x00FF00);
        fence = TModelObject::Create<TLoop>(Loops, "Fence");
        // The loop is given only an input. Its "Control panel" row is expected to name the
        // controller that this input belongs to.
        fence->SetInput(panel->GetInputs(2));
        fence->SetIndicationType(perimeter);
        daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
        doorsReport = TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
        doorsReport->SetParent(daily);
        payroll = TModelObject::Create<TReport>(Reports, "Payroll");
        payrollNow = TModelObject::Create<TQuickRequest>(QuickRequests, "Payroll now");
        payrollNow->SetReport(payroll);
        // The high part 0x4000 is the Ctrl flag and 0x74 is the Windows key code of F5, so the row
        // reads "Ctrl+F5".
        payrollNow->SetShortcut(0x4074);
        auto* code = TDataDescriptor::Create<TPCharDescriptor>(DataDescriptors, "CardCode", nullptr);
        // A field is listed by its caption, and by its name when no caption is set: this one shows
        // as "Card code" and not "CardCode", the other as "Name". They appear in the order in
        // which they are added below.
        code->SetCaption("Card code");
        payrollNow->GetFilteredFields()->Add(
            TDataDescriptor::Create<TPCharDescriptor>(DataDescriptors, "Name", nullptr));
        payrollNow->GetFilteredFields()->Add(code);
        plain = TModelObject::Create<TQuickRequest>(QuickRequests, "Plain request");
    });

    const std::vector<TRowCase> cases = {
        {forced, "Content", ""},
        {forced, "Photo verification", "No"},
        {forced, "Confirm time, sec", NoRow},
        {forced, "Confirmation ignored", NoRow},
        {forced, "Group", "Door events"},
        {verified, "Content", "Card, Door"},
        {verified, "Confirm time, sec", "15"},
        {masked, "Control panel", "Tessornet_01"},
        {masked, "State within intervals", "Mask"},
        {masked, "State outside intervals", "Normal"},
        {odd, "State within intervals", ""},
        {officer, "SMS enabled", "Yes"},
        {officer, "Email enabled", "Yes"},
        {fence, "Control panel", "Tessornet_01"},
        {fence, "Indication type", "Perimeter"},
        {daily, "Name", "Daily"},
        {payrollNow, "Report", "Payroll"},
        {payrollNow, "Shortcut", "Ctrl+F5"},
        {payrollNow, "Filter fields", "Name, Card code"},
        {plain, "Report", "<None>"},
        {plain, "Filter fields", ""},
    };
    for (const TRowCase& test : cases) {
        std::unique_ptr<TframeViewObject> frame = FrameFor(test.Object);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(RowValue(*frame, test.Caption), test.Value)
            << dynamic_cast<TModelObject*>(test.Object)->GetName() << ": " << test.Caption;
    }

    // The broken state blinks between its colour and none at each tick; the normal one stays coloured.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(perimeter);
        auto* type = dynamic_cast<TframeViewLoopIndicationType*>(frame.get());
        ASSERT_NE(type, nullptr);
        TframePreviewLoopStateIndication& broken = *type->framePreviewBroken;
        TframePreviewLoopStateIndication& normal = *type->framePreviewNormal;
        EXPECT_EQ(broken.tmBlinking->interval(), 500);
        EXPECT_TRUE(broken.tmBlinking->isActive());
        EXPECT_FALSE(normal.tmBlinking->isActive());
        // The first entry is taken before a tick and two more follow, so the three show a full
        // cycle: colour, none, colour.
        std::vector<TColor> phases{broken.GetDrawnColor()};
        for (int tick = 0; tick < 2; ++tick) {
            // The tick handlers are called directly instead of waiting for the 500 ms timer. No
            // events are processed in this loop, so the real timer cannot add a tick in between.
            // The handler of the steady preview is called as well, though its timer is off, to
            // show that even a tick leaves its colour alone.
            broken.tmBlinkingTimer();
            normal.tmBlinkingTimer();
            phases.push_back(broken.GetDrawnColor());
        }
        EXPECT_EQ(phases, (std::vector<TColor>{0x0000FF, clNone, 0x0000FF}));
        EXPECT_EQ(normal.GetDrawnColor(), 0x00FF00);
        EXPECT_FALSE(broken.GetPicture().isNull());
    }

    // Quick requests: the columns they ask filters for, also in the list; a column dropped from an open
    // request's list is gone from its rows.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(QuickRequests);
        auto* requests = dynamic_cast<TframeViewQuickRequestSet*>(frame.get());
        ASSERT_NE(requests, nullptr);
        // Sorting by the first column fixes which request is in which row: "Payroll now" comes
        // before "Plain request".
        requests->Sort(0, sdAscending);
        ASSERT_EQ(requests->GetRowCount(), 2);
        EXPECT_EQ(SetRow(*requests, 0), "Payroll now|Payroll|Ctrl+F5|Name, Card code");
        EXPECT_EQ(SetRow(*requests, 1), "Plain request|<None>||");
        std::unique_ptr<TframeViewObject> request = FrameFor(payrollNow);
        // The frame on the request is opened before this change, so it must notice it by itself.
        // Index 0 is "Name", the field added first, which leaves "Card code".
        Save([&] { payrollNow->GetFilteredFields()->Delete(0); });
        EXPECT_TRUE(ProcessEventsUntil([&] { return RowValue(*request, "Filter fields") == "Card code"; }))
            << RowValue(*request, "Filter fields");
    }

    // A report group lists the reports that name it: one made on another workstation joins the open
    // list, one moved out or deleted here leaves it.
    {
        std::unique_ptr<TframeViewObject> frame = FrameFor(daily);
        auto* group = dynamic_cast<TframeViewReportGroup*>(frame.get());
        ASSERT_NE(group, nullptr);
        TframeViewSet& reports = *group->frameViewSet1;
        // The names are sorted before they are compared, so the checks below depend on which
        // reports are listed and not on the list's own order.
        const auto names = [&] {
            std::vector<std::string> listed;
            for (int i = 0; i < reports.GetRowCount(); ++i)
                listed.push_back(reports.GetRowObject(i)->GetName());
            std::sort(listed.begin(), listed.end());
            return listed;
        };
        EXPECT_EQ(names(), (std::vector<std::string>{"Tessornet_01 doors"}));
        QTemporaryDir dir;
        const std::string out = dir.filePath("id").toStdString();
        // The new report is given the id of the "Daily" group as its parent. The wait is for two
        // rows, and the names are compared after it, so a wrong report in the list is told from
        // none arriving.
        ASSERT_TRUE(OtherWorkstation(
            {"--create", "report", "Tessornet_01 visits", std::to_string(daily->GetObjectId().Value), out},
            [&] { return names().size() == 2; }));
        EXPECT_EQ(names(), (std::vector<std::string>{"Tessornet_01 doors", "Tessornet_01 visits"}));
        Save([&] { doorsReport->SetParent(nullptr); });
        EXPECT_TRUE(
            ProcessEventsUntil([&] { return names() == std::vector<std::string>{"Tessornet_01 visits"}; }));
        // The report was made by another client, so this test holds no pointer to it and finds it
        // by name. The list is then empty, because the other report was moved out just before.
        Save([&] { Reports->GetItemByName("Tessornet_01 visits")->Destroy(); });
        EXPECT_TRUE(ProcessEventsUntil([&] { return names().empty(); }));
        // Moving the first report back shows that the open list also takes in a report that had
        // left it.
        Save([&] { doorsReport->SetParent(daily); });
        EXPECT_TRUE(
            ProcessEventsUntil([&] { return names() == std::vector<std::string>{"Tessornet_01 doors"}; }));
    }

    // The group's list: the confirm time only with photo verification; a rename elsewhere reaches it.
    std::unique_ptr<TframeViewObject> frame = FrameFor(doors);
    auto* group = dynamic_cast<TframeViewEventMessageGroup*>(frame.get());
    ASSERT_NE(group, nullptr);
    TframeViewEventMessageSet& messages = *group->frameViewEventMessageSet1;
    // With the names ascending, "Tessornet_01 forced open" is row 0 and "Tessornet_01 photo pass"
    // row 1. The sort stays in force for the rename below.
    messages.Sort(0, sdAscending);
    ASSERT_EQ(messages.GetRowCount(), 2);
    // Eight columns, the sixth being the confirm time: empty here, where the photo verification is
    // "No", and 15 in the row with "Yes". In the message's own frame the same case drops the row
    // instead.
    EXPECT_EQ(SetRow(messages, 0),
              "Tessornet_01 forced open|Tessornet_01 forced open|||No||None|Door events");
    EXPECT_EQ(SetRow(messages, 1),
              "Tessornet_01 photo pass|Tessornet_01 photo pass|Card, Door||Yes|15|None|Door events");
    // The wait looks at row 1 although the message was in row 0: "Zone door forced" sorts after
    // "Tessornet_01 photo pass", so the rename must change the text and move the row too.
    ASSERT_TRUE(
        OtherWorkstation({"--rename", std::to_string(forced->GetObjectId().Value), "Zone door forced"},
                         [&] { return SetRow(messages, 1).rfind("Zone door forced|", 0) == 0; }));
}

// The cardholder list: its columns are the row descriptor's; a column dragged to nothing is no longer
// read, widened again it is read while the other columns keep their values; the sort column survives
// a rebuild; a field added on another workstation adds its column to the open list; visitors and
// holders the operator may not see are not listed.
TEST_F(ViewFramesTest, TheCardholderListFollowsItsColumnsAndAFieldAddedElsewhere) {
    TPersonGroup* staff = nullptr;
    TPerson *anna = nullptr, *boris = nullptr;
    Save([&] {
        staff = TCardHolder::Create<TPersonGroup>(Personnel, "Tessornet_01 staff", nullptr);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", staff);
        boris = TCardHolder::Create<TPerson>(Personnel, "Boris", nullptr);
        TCardHolder::Create<TVisitor>(Personnel, "Vera", nullptr);
    });
    std::unique_ptr<TframeViewObject> frame = FrameFor(Personnel);
    auto* list = dynamic_cast<TframeViewCardHolderSet*>(frame.get());
    ASSERT_NE(list, nullptr);
    // The row is searched for on each call, since sorting and rebuilding move the holders. The
    // result is -1 for a holder that is not listed.
    const auto rowOf = [&](TModelObject* holder) {
        for (int i = 0; i < list->GetRowCount(); ++i)
            if (list->GetRowObject(i) == holder) return i;
        return -1;
    };
    const auto captions = [&] {
        std::vector<std::string> names;
        const QAbstractItemModel* model = list->GetListControl()->model();
        for (int i = 0; i < model->columnCount(); ++i)
            names.push_back(model->headerData(i, Qt::Horizontal).toString().toStdString());
        return names;
    };
    std::vector<std::string> names;
    for (int i = 0; i < list->GetRowCount(); ++i)
        names.push_back(list->GetRowObject(i)->GetName());
    EXPECT_EQ(std::count(names.begin(), names.end(), "Vera"), 0);
    // Exactly one, so a holder inside a group is listed, and not twice.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Anna"), 1);
    const std::vector<std::string> before = captions();
    ASSERT_GE(before.size(), 3u);
    // If no caption matches, the index equals the number of columns, which the assertion after it
    // rejects before the index is used.
    const auto departmentColumn =
        static_cast<int>(std::find(before.begin(), before.end(), "Department") - before.begin());
    ASSERT_LT(departmentColumn, static_cast<int>(before.size()));
    // The whole row is kept as the reference for the comparison after the column was switched off
    // and on. The name of Anna's group must be somewhere in it, which shows that the department
    // was really read.
    const std::string annaRow = SetRow(*list, rowOf(anna));
    EXPECT_NE(annaRow.find("Tessornet_01 staff"), std::string::npos) << annaRow;

    // Dragged to nothing: not read; widened again: read, the other columns as they were.
    QHeaderView* header = list->GetListControl()->header();
    header->resizeSection(departmentColumn, 0);
    // The descriptor follows the header only when events are processed, so the test waits for it
    // here and after the widening.
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return !list->GetColumnDescriptors()[departmentColumn]->IsEnabled(); }));
    header->resizeSection(departmentColumn, 120);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return list->GetColumnDescriptors()[departmentColumn]->IsEnabled(); }));
    EXPECT_EQ(SetRow(*list, rowOf(anna)), annaRow);
    EXPECT_EQ(captions(), before);

    // Sorted by name descending; a field added elsewhere rebuilds the columns and keeps the order.
    list->Sort(0, sdDescending);
    // Descending puts Boris before Anna. Only the two are compared, whatever other holders are
    // listed.
    EXPECT_LT(rowOf(boris), rowOf(anna));
    QTemporaryDir dir;
    const std::string out = dir.filePath("id").toStdString();
    ASSERT_TRUE(OtherWorkstation({"--create", "field", "Tessornet_01 phone", "0", out}, [&] {
        const std::vector<std::string> now = captions();
        return std::find(now.begin(), now.end(), "Tessornet_01 phone") != now.end();
    }));
    // Exactly one column more: the rebuild adds the new field without doubling the old ones.
    EXPECT_EQ(captions().size(), before.size() + 1);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_LT(rowOf(boris), rowOf(anna));
    // The width set by hand also survives the rebuild. The old index still serves, so the new
    // column must not have come in before the department's.
    EXPECT_EQ(header->sectionSize(departmentColumn), 120);
}

// The visitor list's popup begins with the main window's card deactivation, enabled by the visitors
// right alone; chosen on a visitor, it lists that visitor's cards, and deactivating them posts the
// request that another client reads.
TEST_F(ViewFramesTest, TheVisitorListDeactivatesTheCardsOfTheVisitorItsPopupIsFor) {
    TVisitor* vera = nullptr;
    TUser* clerk = nullptr;
    Save([&] {
        // Anna is no visitor, so the one row expected in the visitor list below is Vera's.
        TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        vera = TCardHolder::Create<TVisitor>(Personnel, "Vera", nullptr);
        TCard::Create(Cards, "Vera card", "00A1B2C3D5")->SetCardHolder(vera);
        clerk = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
        // The clerk has the personnel right alone and serves below as the operator for whom the
        // command must be disabled.
        clerk->SetPermissions(MakeUserPermissions({upPersonnel}));
    });
    TReaderFolders folders;
    auto deactivator = TCardDeactivationProxy::Create();
    // Unsets the deactivator on every way out of the test, also when an ASSERT returns early.
    struct TProxyReset {
        ~TProxyReset() { SetCardDeactivator(nullptr); }
    } proxyReset;
    // The main window goes before the model, with the layout it keeps.
    auto window = std::make_unique<TfrmMain>();
    // Locals are destroyed in reverse order, so the menu and the list declared further down go
    // first, then this guard closes the main window and resets the desktop storage. It holds a
    // reference and empties the window's own pointer, so nothing is deleted twice.
    struct TWindowReset {
        std::unique_ptr<TfrmMain>& Window;
        ~TWindowReset() {
            Window.reset();
            DesktopStorage().Reset();
        }
    } windowReset{window};
    // Made directly and not through FrameFor, which gives the cardholder list for Personnel.
    TframeViewVisitorSet list;
    list.SetObject(Personnel);
    ASSERT_EQ(list.GetRowCount(), 1);
    // The visitor is selected before the popup is built, because the popup decides then which
    // object its commands are for.
    list.SelectObject(vera);
    std::unique_ptr<QMenu> menu(list.PopupMenu1Popup());
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* item = menu->actions().first();
    // The same action object as the main window's, not a copy, so enabling it there enables the
    // popup's item, and its command works on the window's current object.
    EXPECT_EQ(item, window->GetAction("acCardDeactivation"));
    EXPECT_EQ(window->GetCurrentObject(), vera);

    // Personnel rights without the visitors right do not offer it.
    OperatorRights().Load(*clerk);
    // The action's state is worked out in UpdateActions, so each change of the rights is followed
    // by a call.
    window->UpdateActions();
    EXPECT_FALSE(item->isEnabled());
    OperatorRights().PermitEverything();
    window->UpdateActions();
    // An assertion and not just an expectation: Qt ignores trigger() on a disabled action, so the
    // dialogs below would never open.
    ASSERT_TRUE(item->isEnabled());

    std::vector<std::string> listed;
    bool progressShown = false;
    TModalDriver driver;
    // The steps must be queued before trigger(), which does not return while the modal dialogs are
    // open. Each step serves one dialog, in the order of queueing: the card list, the progress
    // window, and the dialog that is still open after that.
    driver.Then([&](QDialog& dialog) {
        auto& deactivation = dynamic_cast<TfrmCardDeactivation&>(dialog);
        for (int i = 0; i < deactivation.lvCards->topLevelItemCount(); ++i)
            listed.push_back(deactivation.lvCards->topLevelItem(i)->text(0).toStdString());
        // The progress window is modal too: it is met at the driver's next turn.
        QTimer::singleShot(0, &deactivation, [&deactivation] { deactivation.btnDeactivate->click(); });
    });
    driver.Then([&](QDialog& dialog) {
        progressShown = dynamic_cast<TfrmCardCommandProgress*>(&dialog) != nullptr;
        // Closes the progress window without waiting for an answer; the request must have been
        // stored all the same, as the last part of the test checks.
        dialog.reject();
    });
    driver.Then([](QDialog& dialog) { dialog.reject(); });
    item->trigger();
    // Together the two checks say that all the queued steps ran and that no further dialog came
    // up.
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    EXPECT_EQ(listed, (std::vector<std::string>{"00A1B2C3D5"}));
    EXPECT_TRUE(progressShown);

    std::vector<std::string> sent;
    {
        // A second client with its own connection sees only what was really stored, not objects
        // held in this program's model. It is gone at the end of the block, before the window and
        // the model are taken down.
        TClient other(ConnectionString());
        TAdoRemoteCallCollection calls(true, "Tessornet_01");
        other.InTransaction([&] {
            // The enumerator is asked for deactivation calls, and the casts skip whatever is not
            // such a call or not a card. The names collected here, "Vera card", belong to the card
            // that the dialog listed by its number, "00A1B2C3D5".
            auto found = calls.GetEnumerator(*other.Storage, _CardDeactivationCall, 0);
            while (found->MoveNext())
                if (auto* call = dynamic_cast<TCardDeactivationCall*>(found->GetRemoteCall()))
                    for (int32_t i = 0; i < call->GetCardList()->GetCount(); ++i)
                        if (auto* card = dynamic_cast<TCard*>(call->GetCardList()->GetItems(i)))
                            sent.push_back(card->GetName());
        });
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"Vera card"}));
}
