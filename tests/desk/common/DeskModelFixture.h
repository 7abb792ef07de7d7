#pragma once
// One building for the desktop's logic tests: personnel, doors and door groups, two controllers,
// elevators, assignments and three operator accounts, in the in-memory storage.
#include "core/access/DoorGroup.h"
#include "core/access/Room.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/Input.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/PersonnelFixture.h"
#include "core/settings/User.h"

#include <memory>

namespace kord::test {

// One building with personnel, doors, controllers and accounts; each operator sees part of it.
class DeskModelTest : public PersonnelTest {
protected:
    void SetUp() override {
        PersonnelTest::SetUp();
        BindTypeIdsToClassIds();
        InTransaction([&] {
            Users = NewCollection<TUserSet>(true, _User);
            Doors = NewCollection<TDoorSet>(true, _Door);
            DoorGroups = NewCollection<TDoorGroupSet>(true, _DoorGroup);
            Devices = NewCollection<TDeviceSet>(false, _Device);
            Elevators = NewCollection<TModelSet>(true, _Elevator);

            office = NewGroup("Office");
            anna = NewPerson("Anna", office);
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

            auto driver = std::make_shared<TTestControllerDriver>(20, "Tessornet_01 type 20");
            driver->InputCaptions = {"Door contact", "Exit button"};
            tessornet = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
            other = TController::Create(Devices, "Tessornet_02", driver, nullptr, 1, 2, 0x0105);

            lift = TModelObject::Create<TElevator>(Elevators, "Lift");
            lift->SetFloorCount(2);
            stairs = TModelObject::Create<TElevator>(Elevators, "Goods lift");
            stairs->SetFloorCount(2);
            lift->GetFloor(1)->SetParentGroup(lab);

            annaShift = TAssignment::Create(Assignments, "Anna shift", nullptr, {});
            annaShift->GetCardHolders()->Add(anna);
            borisShift = TAssignment::Create(Assignments, "Boris shift", nullptr, {});
            borisShift->GetCardHolders()->Add(boris);
            access = office->GetAccess()->GetAccesses()->AddAccessPoint(labDoor->GetEntrance());

            clerk = TModelObject::Create<TUser>(Users, "Clerk");
            clerk->SetPermissions(MakeUserPermissions({upPersonnel}));
            for (int32_t classId : {_CardHolder, _Door, _Device, _Room})
                clerk->SetClassPermitted(classId, false);
            clerk->GetPermittedObjects()->Add(office);
            clerk->GetPermittedObjects()->Add(wing);
            clerk->GetPermittedObjects()->Add(tessornet);

            guard = TModelObject::Create<TUser>(Users, "Guard");
            guard->SetPermissions(MakeUserPermissions({upAccess}));

            admin = TModelObject::Create<TUser>(Users, "Admin");
            admin->SetPermissions(MakeUserPermissions({upDBA}));
            for (int32_t classId : {_CardHolder, _Door, _Device, _Room})
                admin->SetClassPermitted(classId, false);
        });
    }
    void TearDown() override {
        Users = nullptr;
        Doors = nullptr;
        DoorGroups = nullptr;
        Devices = nullptr;
        Elevators = nullptr;
        PersonnelTest::TearDown();
    }

    TPersonGroup* office = nullptr;
    TPerson *anna = nullptr, *boris = nullptr;
    TCard *annaCard = nullptr, *borisCard = nullptr, *looseCard = nullptr;
    TDoorGroup *wing = nullptr, *lab = nullptr;
    TDoor *labDoor = nullptr, *gate = nullptr;
    TController *tessornet = nullptr, *other = nullptr;
    TElevator *lift = nullptr, *stairs = nullptr;
    TAssignment *annaShift = nullptr, *borisShift = nullptr;
    TAccess* access = nullptr;
    TUser *clerk = nullptr, *guard = nullptr, *admin = nullptr;
};

} // namespace kord::test
