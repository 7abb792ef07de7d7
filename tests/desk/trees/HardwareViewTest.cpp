// The hardware tree over a stored installation: where each kind of object stands, with and without
// "SerialDeviceEnabled", what may be dropped where (moving every object of a drop or none), and another
// workstation's device appearing, moving and going.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/drawings/MyDrawing.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/Reader.h"
#include "core/registry/KordRegistry.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/UnpluggedUnitsNode.h"
#include "desk/filters/frameHardwareFilter.h"
#include "desk/trees/frameHardwareView.h"
#include "desk/trees/frameHardwareViewFiltered.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <filesystem>

using namespace kord;
using namespace kord::test;

namespace {

// Builds the same small installation for each test: a host with two ports, where the type-10
// device, the radio-bus master and the controller sit on "Ethernet" and the slave sits on the
// master's own port. One door has a controller and one has none, and the room stands in a group.
// The tests compare exact captions, so renaming an object or adding one here changes their
// expected lists.
class HardwareViewTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so without
        // this check the rest would run without what the base was to prepare.
        if (IsSkipped() || HasFatalFailure()) return;
        SetSerialDeviceEnabled(true);
        // The driver unit and both registrations come before the Save below, which looks up the
        // driver of type 255 and uses the result at once.
        StartDriverUnit();
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        OperatorRights().PermitEverything();
        CreateUnpluggedUnitsNode();
        Save([&] {
            host = Drivers->GetDriverByType(255)->CreateDevice("Tessornet_01 host", nullptr, 0, 0, 2);
            TDeviceDriver::CreatePortsByNames(host, {"COM1", "Ethernet"}, {});
            ethernet = PortNamed(host, "Ethernet");
            // Port names and medias pair up by position: "Bus" gets media 2 and "Service" media 1,
            // and for the next device "SRD" gets 4 and "Hubs" 3. The tests fetch these ports by
            // media.
            corra = Add(10, "Tessornet_02", ethernet, {"Bus", "Service"}, {2, 1});
            srdMaster = Add(590, "Tessornet_03", ethernet, {"SRD", "Hubs"}, {4, 3});
            // The slave goes on the master's "SRD" port, not on "Ethernet". The filter tests rely
            // on that to tell it from the other devices.
            srdSlave = TDeviceDriver::AddNewDevice(89, "Tessornet_04", srdMaster->GetPortByMedia(4), 1);
            controller =
                dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(585, "Tessornet_01", ethernet, 2));
            mainDoor = TModelObject::Create<TPhysicalDoor>(Doors, "Main door");
            mainDoor->SetController(controller);
            spareDoor = TModelObject::Create<TPhysicalDoor>(Doors, "Spare door");
            wing = TModelObject::Create<TRoomGroup>(RoomGroups, "East wing");
            office = TModelObject::Create<TRoom>(Rooms, "Office");
            office->SetParentGroup(wing);
            TModelObject::Create<TPlan>(Plans, "Ground floor");
        });
        // The dynamic_cast leaves null if type 585 yields another kind of device. A fatal failure
        // in SetUp keeps the test body from running, so the tests may use the controller
        // unchecked.
        ASSERT_NE(controller, nullptr);
        ProcessPendingEvents();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp was skipped or failed, so what SetUp added is
        // undone only if there is a dispatcher. Pending events are handled first, while the driver
        // unit and the unplugged units node still exist.
        if (FDispatcher) {
            ProcessPendingEvents();
            EndDriverUnit();
            SetSerialDeviceEnabled(false);
            FreeUnpluggedUnitsNode();
            OperatorRights().Clear();
        }
        TreeFrameTest::TearDown();
    }

    // Has to return void because ASSERT_TRUE returns without a value. A failure leaves this helper
    // only; the caller goes on.
    static void SetSerialDeviceEnabled(bool value) {
        ASSERT_TRUE(KordRegistry().SetBoolean("", "SerialDeviceEnabled", value));
    }
    static TDevice* Add(int32_t typeCode, const std::string& name, TPort* port,
                        const std::vector<std::string>& ports, const std::vector<uint8_t>& medias) {
        TDevice* device = TDeviceDriver::AddNewDevice(typeCode, name, port, 1);
        TDeviceDriver::CreatePortsByNames(device, ports, medias);
        return device;
    }
    // Gives the first port of that name, or null if there is none. The host's ports are created
    // with an empty media list, so SetUp finds "Ethernet" by name.
    static TPort* PortNamed(const TDevice* device, const std::string& name) {
        for (int32_t i = 0; i < device->GetPorts()->GetCount(); ++i)
            if (device->GetPorts()->GetPorts(i)->GetName() == name) return device->GetPorts()->GetPorts(i);
        return nullptr;
    }
    // The caption of the node above the object's node; "" at the root level, "-" for no node.
    static std::string ParentCaption(const TframeHardwareView& tree, const TOBPersistent* object) {
        // Qt returns a null parent for a top-level item, so the missing node has to be told apart
        // first; otherwise "not in the tree" and "at the root" would look the same.
        QTreeWidgetItem* node = tree.FindNode(object);
        if (!node) return "-";
        return node->parent() ? node->parent()->text(0).toStdString() : "";
    }
    // Lists direct children only, in tree order, and gives an empty list for a null parent. Qt
    // also counts children hidden with setHidden, so a caption absent here means that the item is
    // really gone from that parent.
    static std::vector<std::string> Captions(QTreeWidgetItem* parent) {
        std::vector<std::string> captions;
        for (int i = 0; parent && i < parent->childCount(); ++i)
            captions.push_back(parent->child(i)->text(0).toStdString());
        return captions;
    }

    // These pointers only name the stored objects for the tests; the fixture deletes none of them.
    TDevice *host = nullptr, *corra = nullptr, *srdMaster = nullptr, *srdSlave = nullptr;
    TPort* ethernet = nullptr;
    TController* controller = nullptr;
    TPhysicalDoor *mainDoor = nullptr, *spareDoor = nullptr;
    TRoomGroup* wing = nullptr;
    TRoom* office = nullptr;
};

} // namespace

// Runs one table of expected parents against a new tree for each setting. Without port nodes, what
// stood under a port moves up to the port's device: the controller goes from "Ethernet" to
// "Tessornet_01 host".
TEST_F(HardwareViewTest, EachObjectStandsWhereTheSerialDeviceSwitchPutsIt) {
    // SetUp creates no reader, so this relies on the controller having come with at least one.
    TReader* reader = dynamic_cast<TReader*>(controller->GetReaderSet()->GetItems(0));
    ASSERT_NE(reader, nullptr);
    // WithPorts and WithoutPorts hold what ParentCaption returns, including its "" and "-". What
    // names the row in a failure message.
    struct TCase {
        const char* What;
        const TOBPersistent* Object;
        const char* WithPorts;
        const char* WithoutPorts;
    };
    // A reader's node shows its name, followed by its caption in brackets if it has one: name "A"
    // with caption "B" reads "A (B)".
    const std::string readerCaption = reader->GetCaption().empty()
                                          ? reader->GetName()
                                          : reader->GetName() + " (" + reader->GetCaption() + ")";
    // The slave has the same parent in both columns because the master shows no port nodes in
    // either setting, so its devices hang directly under it.
    const std::vector<TCase> cases = {
        {"a computer at the root", host, "", ""},
        {"a port under its device", ethernet, "Tessornet_01 host", "-"},
        {"a controller under its port, or its parent device", controller, "Ethernet", "Tessornet_01 host"},
        {"the bus port of a type-10 controller", corra->GetPortByMedia(2), "Tessornet_02", "-"},
        {"no other port of a type-10 controller", corra->GetPortByMedia(1), "-", "-"},
        {"no port of a radio-bus master", srdMaster->GetPortByMedia(4), "-", "-"},
        {"a device behind a radio-bus master under the master", srdSlave, "Tessornet_03", "Tessornet_03"},
        {"a reader under its controller", reader, "Tessornet_01", "Tessornet_01"},
        {"a door under its controller", mainDoor, "Tessornet_01", "Tessornet_01"},
        {"its entrance under the door", mainDoor->GetEntrance(), "Main door", "Main door"},
        {"a door without controller with the unplugged units", spareDoor, "Unplugged units",
         "Unplugged units"},
        {"a room under its group", office, "East wing", "East wing"},
        {"a room group in the rooms folder", wing, "Rooms", "Rooms"},
    };
    for (bool serial : {true, false}) {
        // The switch is set before the tree is created and activated, so each tree is built wholly
        // under one setting.
        SetSerialDeviceEnabled(serial);
        TframeHardwareView tree;
        tree.Activate();
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (serial ? " with ports" : " without ports"));
            EXPECT_EQ(ParentCaption(tree, c.Object), serial ? c.WithPorts : c.WithoutPorts);
        }
        EXPECT_EQ(tree.FindNode(reader)->text(0).toStdString(), readerCaption);
        // The folders come first, in the order of their captions; then the computer.
        QTreeWidget* control = tree.GetTreeControl();
        // By caption alone "Tessornet_01 host" would stand before "Unplugged units"; its last
        // place shows that folders and devices are not sorted together.
        EXPECT_EQ(Captions(control->invisibleRootItem()),
                  (std::vector<std::string>{"Loop indication types", "Loops", "Plans", "Rooms",
                                            "Scheduled management", "Unplugged units", "Tessornet_01 host"}));
        // A port's node stands for its devices.
        if (serial) {
            // Code that reads the object of a port's node gets the port's device collection, not
            // the port. Lookup works from either one. Without ports there is no such node, hence
            // the condition.
            EXPECT_EQ(tree.GetNodeObject(tree.FindNode(ethernet)), ethernet->GetDevices());
            EXPECT_EQ(tree.FindNode(ethernet->GetDevices()), tree.FindNode(ethernet));
        }
        // SetUp puts nothing into the loop folders or "Scheduled management", so they go. "Plans"
        // stays for "Ground floor" and "Unplugged units" for the spare door.
        tree.SetHideEmptyFolders(true);
        EXPECT_EQ(Captions(control->invisibleRootItem()),
                  (std::vector<std::string>{"Plans", "Rooms", "Unplugged units", "Tessornet_01 host"}));
    }
}

// The first handler vetoes parents whose children still pass, so the parents stay, the group in
// grey. The second vetoes the children as well, and then the parents go.
TEST_F(HardwareViewTest, ARoomShownOnlyForItsChildIsGreyedAndAVetoHidesAnObject) {
    TframeHardwareView tree;
    tree.OnAcceptObject = [&](TframeHardwareView&, TOBPersistent* object, bool& accept) {
        accept = object != wing && object != controller;
    };
    tree.Activate();
    QTreeWidgetItem* wingNode = tree.FindNode(wing);
    ASSERT_NE(wingNode, nullptr);
    EXPECT_EQ(wingNode->foreground(0).color(), tree.palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(tree.FindNode(office)->foreground(0).color(),
              tree.palette().color(QPalette::Active, QPalette::Text));
    // The controller is still there, as the parent of its door and elements.
    EXPECT_NE(tree.FindNode(controller), nullptr);
    // The controller's node goes only when nothing below it passes, so its door, its elements and
    // the door's access points are vetoed too. The room has to be vetoed for the same reason
    // before its group can go.
    tree.OnAcceptObject = [&](TframeHardwareView&, TOBPersistent* object, bool& accept) {
        accept = object != wing && object != office && object != controller && object != mainDoor &&
                 !dynamic_cast<TDeviceElement*>(object) && !dynamic_cast<TAccessPoint*>(object);
    };
    tree.Rebuild();
    EXPECT_EQ(tree.FindNode(wing), nullptr);
    EXPECT_EQ(tree.FindNode(controller), nullptr);
    EXPECT_NE(tree.FindNode(corra), nullptr);
}

// With false as the last argument DropObjects only answers whether the drop is allowed; with true
// it also carries it out.
TEST_F(HardwareViewTest, DropsMoveEveryObjectOrNone) {
    TframeHardwareView tree;
    tree.Activate();
    TClient second(ConnectionString());
    // The second client loads its own copies before any drop, so the later waits show that a
    // change reached objects it already held.
    TPhysicalDoor* secondsDoor = second.LoadIn(mainDoor);
    TDevice* secondsSlave = second.LoadIn(srdSlave);

    // A door goes to the unplugged units, or to a controller; never to another device.
    EXPECT_FALSE(tree.DropObjects({mainDoor}, host, false));
    EXPECT_TRUE(tree.DropObjects({mainDoor}, controller, false));
    EXPECT_FALSE(tree.DropObjects({mainDoor}, office, false));
    ASSERT_TRUE(tree.DropObjects({mainDoor}, UnpluggedUnitsNode, true));
    EXPECT_EQ(ParentCaption(tree, mainDoor), "Unplugged units");
    EXPECT_TRUE(WaitInStorage(*second.Storage, [&] { return !secondsDoor->GetController(); }));

    // A radio-bus slave may go back behind the master, not behind the computer's network; the list of
    // both moves neither. A device never goes behind itself.
    EXPECT_FALSE(tree.DropObjects({corra}, corra, false));
    // Unplugging the slave first leaves it without a port, which lets the refused drop below be
    // checked: a slave moved by mistake would have a port again.
    ASSERT_TRUE(tree.DropObjects({srdSlave}, UnpluggedUnitsNode, true));
    EXPECT_TRUE(WaitInStorage(*second.Storage, [&] { return !secondsSlave->GetConnectedPort(); }));
    EXPECT_TRUE(tree.DropObjects({srdSlave}, srdMaster, false));
    // The slave alone was just accepted here, so it is the other device that makes the list fail.
    // The slave stands first, so a drop that moved objects while still checking them would be
    // caught.
    EXPECT_FALSE(tree.DropObjects({srdSlave, corra}, srdMaster, true));
    EXPECT_EQ(srdSlave->GetConnectedPort(), nullptr);
    EXPECT_EQ(corra->GetConnectedPort(), ethernet);
    ASSERT_TRUE(tree.DropObjects({srdSlave}, srdMaster, true));
    EXPECT_EQ(ParentCaption(tree, srdSlave), "Tessornet_03");
    // The port is null until the change arrives, so it is tested before use. The owner is compared
    // by name because the second client has its own object for the master.
    EXPECT_TRUE(WaitInStorage(*second.Storage, [&] {
        return secondsSlave->GetConnectedPort() &&
               secondsSlave->GetConnectedPort()->GetOwnerDevice()->GetName() == "Tessornet_03";
    }));

    // A room into the rooms folder leaves its group.
    ASSERT_TRUE(tree.DropObjects({office}, Rooms, true));
    EXPECT_EQ(ParentCaption(tree, office), "Rooms");
    // Lets events queued by the last drop be handled while the tree still exists.
    ProcessPendingEvents();
}

TEST_F(HardwareViewTest, ADeviceOfASecondWorkstationAppearsMovesAndGoes) {
    TframeHardwareView tree;
    tree.Activate();
    // The other workstation hands the new device's id back through this file. The process id in
    // its name keeps test runs at the same time apart.
    const std::string out =
        (std::filesystem::temp_directory_path() / ("tree58-hw-" + std::to_string(getpid()))).string();
    QTreeWidgetItem* unplugged = tree.FindNode(UnpluggedUnitsNode);
    ASSERT_NE(unplugged, nullptr);
    // The spare door is already in this folder, so the new device makes the count 2.
    ASSERT_TRUE(OtherWorkstation({"--create", "device", "Tessornet_09", "0", out},
                                 [&] { return unplugged->childCount() == 2; }));
    const TObjectId id(ReadId(out));
    std::filesystem::remove(out);
    // The device stands before the door although "Spare door" comes first by caption, so the kind
    // of object counts before the caption.
    EXPECT_EQ(Captions(unplugged), (std::vector<std::string>{"Tessornet_09", "Spare door"}));
    TOBPersistent* device = DatabaseClient().GetStorage().FindObject(id);
    const int64_t touches = tree.GetNodeTouchCount();
    ASSERT_TRUE(OtherWorkstation({"--rename", std::to_string(id.Value), "Tessornet_00"},
                                 [&] { return tree.FindNode(device)->text(0) == "Tessornet_00"; }));
    // One touch means that the rename updated the device's own node and did not rebuild the tree.
    EXPECT_EQ(tree.GetNodeTouchCount() - touches, 1);
    ASSERT_TRUE(OtherWorkstation({"--delete", std::to_string(id.Value)},
                                 [&] { return unplugged->childCount() == 1; }));
    // A count of 1 does not say which of the two units left; the missing node info shows that it
    // was the device.
    EXPECT_EQ(tree.FindNodeInfo(device), nullptr);
}

// The search panel and the filtered tree: what passes, which ancestors come with it, and the panel's
// own rules.
TEST_F(HardwareViewTest, TheFilterPanelNarrowsTheTreeToWhatPassesWithItsAncestors) {
    SetSerialDeviceEnabled(true);
    TframeHardwareViewFiltered tree;
    tree.Activate();
    TframeHardwareFilter& panel = *tree.GetFilterFrame();
    TReader* reader = dynamic_cast<TReader*>(controller->GetReaderSet()->GetItems(0));
    ASSERT_NE(reader, nullptr);
    // No other object's name contains "turnstile", so the search below has exactly one match, and
    // every other node left must be one of its ancestors.
    Save([&] { reader->SetName("Tessornet_01 turnstile reader"); });
    ProcessPendingEvents();

    // A name only the reader has: the reader under its controller, under its port, under the computer.
    panel.edObjectName->setText("TURNSTILE");
    panel.btnApply->click();
    EXPECT_EQ(ParentCaption(tree, reader), "Tessornet_01");
    EXPECT_EQ(ParentCaption(tree, controller), "Ethernet");
    EXPECT_EQ(ParentCaption(tree, ethernet), "Tessornet_01 host");
    EXPECT_EQ(ParentCaption(tree, host), "");
    for (const TOBPersistent* gone :
         std::initializer_list<const TOBPersistent*>{corra, srdMaster, mainDoor, spareDoor, office, wing})
        EXPECT_EQ(tree.FindNode(gone), nullptr);
    // The main door and the controller's other elements hang under the same controller but are not
    // ancestors of the reader, so the reader is the one child left.
    EXPECT_EQ(tree.FindNode(controller)->childCount(), 1);

    // No devices and no ports: a device stays only as the parent of something that passes (its elements,
    // its doors).
    panel.lblResetClick();
    // The filter values serve directly as list indexes here and below, so the entries of these
    // boxes must keep the order of their enums.
    panel.cbDeviceFilter->setCurrentIndex(ftNone);
    panel.cbPortFilter->setCurrentIndex(ftNone);
    panel.btnApply->click();
    int hidden = 0;
    for (int32_t i = 0; i < Devices->GetCount(); ++i) {
        QTreeWidgetItem* node = tree.FindNode(Devices->GetItems(i));
        hidden += node == nullptr;
        if (node) {
            EXPECT_GT(node->childCount(), 0) << node->text(0).toStdString();
        }
    }
    // Without this the loop would also pass if the filter had removed no device at all.
    EXPECT_GT(hidden, 0);
    EXPECT_EQ(tree.FindNode(corra->GetPortByMedia(2)), nullptr);
    EXPECT_EQ(ParentCaption(tree, mainDoor), "Tessornet_01");
    EXPECT_EQ(ParentCaption(tree, spareDoor), "Unplugged units");

    // Doors without controller only (their access points would bring the others back).
    panel.lblResetClick();
    panel.cbDoorFilter->setCurrentIndex(ftCustom);
    panel.cbDoorConnectionCheck->setChecked(true);
    panel.cbDoorConnection->setCurrentIndex(dfUnplugged);
    panel.cbAccessPointFilter->setCurrentIndex(ftNone);
    panel.btnApply->click();
    EXPECT_NE(tree.FindNode(spareDoor), nullptr);
    EXPECT_EQ(tree.FindNode(mainDoor), nullptr);

    // "Plugged to" offers the computer's ports, then every device's, each once; the filter takes the name.
    panel.lblResetClick();
    panel.cbDeviceFilter->setCurrentIndex(ftCustom);
    panel.cbDeviceConnectionCheck->setChecked(true);
    panel.cbDeviceConnection->setCurrentIndex(dvfPlugged);
    ASSERT_TRUE(panel.cbDeviceConnectedPort->isEnabled());
    QStringList ports;
    for (int i = 0; i < panel.cbDeviceConnectedPort->count(); ++i)
        ports << panel.cbDeviceConnectedPort->itemText(i);
    EXPECT_EQ(ports, (QStringList{"COM1", "Ethernet", "Bus", "Service", "SRD", "Hubs"}));
    // Index 4 of the list just checked is "SRD": COM1 0, Ethernet 1, Bus 2, Service 3, SRD 4.
    panel.cbDeviceConnectedPort->setCurrentIndex(4);
    panel.btnApply->click();
    EXPECT_EQ(tree.GetFilter().DeviceFilter.GetPluggedToPort(), "SRD");
    // Accept judges the object itself: the slave is on "SRD", the type-10 device is on "Ethernet",
    // and the host is plugged to no port.
    EXPECT_TRUE(tree.GetFilter().Accept(srdSlave));
    EXPECT_FALSE(tree.GetFilter().Accept(corra));
    EXPECT_FALSE(tree.GetFilter().Accept(host));
    EXPECT_EQ(tree.FindNodeInfo(srdSlave)->Hidden, false);
    // An object the filter rejects keeps its node info, marked Hidden, so FindNodeInfo still finds
    // it.
    EXPECT_EQ(tree.FindNodeInfo(corra)->Hidden, true);
    panel.cbDeviceConnection->setCurrentIndex(dvfUnplugged);
    EXPECT_FALSE(panel.cbDeviceConnectedPort->isEnabled());

    // Reset: every kind "All", the name empty, everything shown again.
    panel.edObjectName->setText("nothing has this name");
    panel.lblResetClick();
    EXPECT_TRUE(panel.edObjectName->text().isEmpty());
    for (QComboBox* kind : {panel.cbDeviceFilter, panel.cbPortFilter, panel.cbInputFilter,
                            panel.cbOutputFilter, panel.cbReaderFilter, panel.cbAccessPointFilter,
                            panel.cbDoorFilter, panel.cbRoomFilter, panel.cbPlanFilter})
        EXPECT_EQ(kind->currentText(), "All");
    // btnApply is not clicked after the reset, so the reset itself has to bring the nodes back.
    for (const TOBPersistent* back : std::initializer_list<const TOBPersistent*>{
             corra, srdMaster, srdSlave, mainDoor, spareDoor, office, wing, reader})
        EXPECT_NE(tree.FindNode(back), nullptr);
}

TEST_F(HardwareViewTest, ThePanelShowsOptionsOnDemandAndFallsBackWhenNoPortExists) {
    TframeHardwareFilter panel;
    // Qt reports a child as not visible while its window is not shown, so without show() the
    // checks for visible parts would fail.
    panel.show();
    EXPECT_FALSE(panel.pnlSearchOptions->isVisible());
    panel.lblSearchOptionsClick();
    EXPECT_TRUE(panel.pnlSearchOptions->isVisible());
    EXPECT_FALSE(panel.lblSearchOptions->isVisible());
    // The group of device options is reached as the parent of one of its check boxes, so that box
    // must stay a direct child of the group.
    QWidget* deviceOptions = panel.cbDeviceConnectionCheck->parentWidget();
    EXPECT_FALSE(deviceOptions->isVisible());
    panel.cbDeviceFilter->setCurrentIndex(ftCustom);
    EXPECT_TRUE(deviceOptions->isVisible());
    panel.cbDeviceConflictsCheck->setChecked(true);
    EXPECT_EQ(panel.cbDeviceConflicts->currentIndex(), 0);
    panel.cbDeviceFilter->setCurrentIndex(ftAll);
    EXPECT_FALSE(deviceOptions->isVisible());

    // Without any port there is nothing to be plugged to.
    Save([&] {
        // The slave goes before the master whose port it uses, and the host last, since the others
        // hang on its "Ethernet" port. The cast is needed because a braced list in a range-based
        // for must have one element type.
        for (TDevice* device : {srdSlave, corra, srdMaster, static_cast<TDevice*>(controller), host})
            device->Destroy();
    });
    ProcessPendingEvents();
    // With no port left, choosing "plugged" does not hold: the box falls back to dvfConnected and
    // the port list stays empty and disabled.
    panel.cbDeviceConnection->setCurrentIndex(dvfPlugged);
    EXPECT_EQ(panel.cbDeviceConnection->currentIndex(), dvfConnected);
    EXPECT_FALSE(panel.cbDeviceConnectedPort->isEnabled());
    EXPECT_EQ(panel.cbDeviceConnectedPort->count(), 0);
}

// Asks the filter directly, without a tree, so the answers concern each object alone and no
// ancestor is kept for a child's sake.
TEST_F(HardwareViewTest, TheFilterJudgesEachKindByItsOwnPart) {
    TDoorGroup* group = nullptr;
    Save([&] { group = TModelObject::Create<TDoorGroup>(DoorGroups, "Tessornet_01 doors"); });
    THardwareFilter filter;
    // New: every object passes.
    for (const TOBPersistent* object :
         std::initializer_list<const TOBPersistent*>{host, ethernet, controller, mainDoor, group, office})
        EXPECT_TRUE(filter.Accept(object));
    // No physical doors: a door group is no physical door.
    filter.DoorFilter.SetFilterType(ftNone);
    EXPECT_FALSE(filter.Accept(mainDoor));
    EXPECT_TRUE(filter.Accept(group));
    // Plugged to a port of no name: no port has one.
    filter.DeviceFilter.SetFilterType(ftCustom);
    filter.DeviceFilter.SetConnectionChecked(true);
    filter.DeviceFilter.SetConnection(dvfPlugged);
    EXPECT_FALSE(filter.Accept(controller));
    filter.DeviceFilter.SetPluggedToPort("Ethernet");
    EXPECT_TRUE(filter.Accept(controller));
    EXPECT_FALSE(filter.Accept(srdSlave));
    // The checked conditions add up: both devices are on "Ethernet", but only the one of type 10
    // passes, as the controller is of type 585.
    filter.DeviceFilter.SetDeviceTypeChecked(true);
    filter.DeviceFilter.SetDeviceType(10);
    EXPECT_TRUE(filter.Accept(corra));
    EXPECT_FALSE(filter.Accept(controller));
    // The name text applies to everything, without regard to case.
    filter.SetNameFilter("EAST");
    EXPECT_TRUE(filter.Accept(wing));
    // The office stands in "East wing", but its own name lacks the text: the name of the group
    // above does not count.
    EXPECT_FALSE(filter.Accept(office));
}
