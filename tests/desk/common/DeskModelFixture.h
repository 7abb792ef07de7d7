/*
 * Builds a small linked model before each test and hands its objects to the test as protected
 * pointers. SetUp runs the personnel fixture first, then fills the global collections and links
 * their objects in one transaction; TearDown clears those globals before the base is torn down.
 * Several kinds come as a linked object beside an unlinked one: labDoor sits in lab, which sits in
 * wing, while gate has no group. The clerk is granted groups such as wing and daily rather than
 * the doors and reports below them, so tests rest on these links as much as on the objects.
 */
#pragma once
// One building for the desktop's logic tests: personnel, doors and door groups, two controllers,
// elevators, assignments, a report tree with quick requests, plans, badges, loops and three operator
// accounts, in the in-memory storage.
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/drawings/Loop.h"
#include "core/drawings/MyDrawing.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Input.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/PersonnelFixture.h"
#include "core/reports/QuickRequest.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/settings/User.h"

#include <memory>

namespace kord::test {

// One building with personnel, doors, controllers and accounts; each operator sees part of it.
class DeskModelTest : public PersonnelTest {
protected:
    void SetUp() override {
        // The base has to run first: Assignments is used further down without being created here.
        PersonnelTest::SetUp();
        BindTypeIdsToClassIds();
        InTransaction([&] {
            // The collections are assigned before the Create calls that are given them; a kind
            // added here needs its collection first.
            Users = NewCollection<TUserSet>(true, _User);
            Doors = NewCollection<TDoorSet>(true, _Door);
            DoorGroups = NewCollection<TDoorGroupSet>(true, _DoorGroup);
            Devices = NewCollection<TDeviceSet>(false, _Device);
            Elevators = NewCollection<TModelSet>(true, _Elevator);

            office = NewGroup("Office");
            anna = NewPerson("Anna", office);
            // Boris gets no group and the spare card no holder, so both stay outside whatever is
            // granted through office.
            boris = NewPerson("Boris");
            annaCard = NewCard("Anna card", "AB00001001");
            annaCard->SetCardHolder(anna);
            borisCard = NewCard("Boris card", "AB00001002");
            borisCard->SetCardHolder(boris);
            looseCard = NewCard("Spare card", "AB00001003");

            wing = TModelObject::Create<TDoorGroup>(DoorGroups, "North wing");
            lab = TModelObject::Create<TDoorGroup>(DoorGroups, "Lab");
            lab->SetParentGroup(wing);
            labDoor = TModelObject::Create<TDoor>(Doors, "Lab door");
            labDoor->SetParentGroup(lab);
            gate = TModelObject::Create<TDoor>(Doors, "Gate");

            // Both controllers are handed this one driver object, with its input captions already
            // filled in. They differ only in name and in one number, 1 against 2.
            auto driver = std::make_shared<TTestControllerDriver>(20, "Tessornet_01 type 20");
            driver->InputCaptions = {"Door contact", "Exit button"};
            tessornet = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
            other = TController::Create(Devices, "Tessornet_02", driver, nullptr, 1, 2, 0x0105);

            lift = TModelObject::Create<TElevator>(Elevators, "Lift");
            lift->SetFloorCount(2);
            stairs = TModelObject::Create<TElevator>(Elevators, "Goods lift");
            stairs->SetFloorCount(2);
            // Ties lift to the wing branch through a single floor. The floor count must be set
            // before a floor is fetched, and no floor of stairs is given a group.
            lift->GetFloor(1)->SetParentGroup(lab);

            annaShift = TAssignment::Create(Assignments, "Anna shift", nullptr, {});
            annaShift->GetCardHolders()->Add(anna);
            borisShift = TAssignment::Create(Assignments, "Boris shift", nullptr, {});
            borisShift->GetCardHolders()->Add(boris);
            // The access is added to the group's own list, not to Anna's, so she can come by it
            // only as a member of office.
            access = office->GetAccess()->GetAccesses()->AddAccessPoint(labDoor->GetEntrance());

            ReportGroups = NewCollection<TReportGroupSet>(true, _ReportGroup);
            Reports = NewCollection<TReportSet>(true, _Report);
            QuickRequests = NewCollection<TQuickRequestSet>(true, _QuickRequest);
            daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
            dailyAccess = TModelObject::Create<TReportGroup>(ReportGroups, "Daily access");
            // Makes a chain of several steps: doorRequest leads to doorReport, then dailyAccess,
            // then daily. Payroll is left without a group, so payrollRequest leads to nothing
            // under daily.
            dailyAccess->SetParent(daily);
            doorReport = TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
            doorReport->SetParent(dailyAccess);
            payroll = TModelObject::Create<TReport>(Reports, "Payroll");
            doorRequest = TModelObject::Create<TQuickRequest>(QuickRequests, "Doors today");
            doorRequest->SetReport(doorReport);
            payrollRequest = TModelObject::Create<TQuickRequest>(QuickRequests, "Payroll now");
            payrollRequest->SetReport(payroll);
            // Gets no report, so code that follows a request to its report meets the empty case
            // here.
            looseRequest = TModelObject::Create<TQuickRequest>(QuickRequests, "Not set up");

            Plans = NewCollection<TPlanSet>(true, _Plan);
            Badges = NewCollection<TBadgeSet>(true, _Badge);
            Loops = NewCollection<TLoopSet>(true, _Loop);
            LoopIndicationTypes = NewCollection<TLoopIndicationTypeSet>(true, _LoopIndicationType);
            groundFloor = TModelObject::Create<TPlan>(Plans, "Ground floor");
            roof = TModelObject::Create<TPlan>(Plans, "Roof");
            visitorBadge = TModelObject::Create<TBadge>(Badges, "Visitor badge");
            // Shares the text Tessornet_01 with a controller and a report, so a search by that
            // name can match three kinds of object.
            fence = TModelObject::Create<TLoop>(Loops, "Tessornet_01 fence");
            blinking = TModelObject::Create<TLoopIndicationType>(LoopIndicationTypes, "Blinking");

            clerk = TModelObject::Create<TUser>(Users, "Clerk");
            clerk->SetPermissions(MakeUserPermissions({upPersonnel}));
            // Switches off general permission for these classes, leaving the objects listed next
            // as the clerk's explicit grants. No badge is listed, and loops are not among the
            // classes switched off.
            for (int32_t classId : {_CardHolder, _Door, _Device, _Room, _Report, _Plan, _Badge})
                clerk->SetClassPermitted(classId, false);
            // One side of each pair is granted: office holds Anna but not Boris, groundFloor is
            // listed but not roof, tessornet but not other.
            clerk->GetPermittedObjects()->Add(office);
            clerk->GetPermittedObjects()->Add(daily);
            clerk->GetPermittedObjects()->Add(groundFloor);
            clerk->GetPermittedObjects()->Add(wing);
            clerk->GetPermittedObjects()->Add(tessornet);

            guard = TModelObject::Create<TUser>(Users, "Guard");
            // No class is switched off for the guard, so class permissions keep their initial
            // values.
            guard->SetPermissions(MakeUserPermissions({upAccess}));

            admin = TModelObject::Create<TUser>(Users, "Admin");
            admin->SetPermissions(MakeUserPermissions({upDBA}));
            // The same classes are off as for the clerk, but no object is granted, so upDBA is the
            // only permission this account is given.
            for (int32_t classId : {_CardHolder, _Door, _Device, _Room, _Report, _Plan, _Badge})
                admin->SetClassPermitted(classId, false);
        });
    }
    void TearDown() override {
        // Each collection assigned in SetUp is cleared here, before the base teardown, so that no
        // global is left pointing at this test's model. A collection added there needs its line
        // here.
        Users = nullptr;
        Reports = nullptr;
        ReportGroups = nullptr;
        QuickRequests = nullptr;
        Plans = nullptr;
        Badges = nullptr;
        Loops = nullptr;
        LoopIndicationTypes = nullptr;
        Doors = nullptr;
        DoorGroups = nullptr;
        Devices = nullptr;
        Elevators = nullptr;
        PersonnelTest::TearDown();
    }

    // Plain pointers that SetUp fills and TearDown neither deletes nor clears; they are meant for
    // use within the one test.
    TPersonGroup* office = nullptr;
    TPerson *anna = nullptr, *boris = nullptr;
    TCard *annaCard = nullptr, *borisCard = nullptr, *looseCard = nullptr;
    TDoorGroup *wing = nullptr, *lab = nullptr;
    TDoor *labDoor = nullptr, *gate = nullptr;
    TController *tessornet = nullptr, *other = nullptr;
    TElevator *lift = nullptr, *stairs = nullptr;
    TAssignment *annaShift = nullptr, *borisShift = nullptr;
    TAccess* access = nullptr;
    TReportGroup *daily = nullptr, *dailyAccess = nullptr;
    TReport *doorReport = nullptr, *payroll = nullptr;
    TQuickRequest *doorRequest = nullptr, *payrollRequest = nullptr, *looseRequest = nullptr;
    TPlan *groundFloor = nullptr, *roof = nullptr;
    TBadge* visitorBadge = nullptr;
    TLoop* fence = nullptr;
    TLoopIndicationType* blinking = nullptr;
    TUser *clerk = nullptr, *guard = nullptr, *admin = nullptr;
};

} // namespace kord::test
