#pragma once
// The access model in the in-memory storage: the personnel collections, doors and door groups,
// controllers of a test driver with their physical doors, schedules and holiday lists.
#include "PersonnelFixture.h"

#include "core/access/DoorGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerDoorGroup.h"
#include "core/hardware/ControllerGroup.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/time/AccessException.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"

#include <memory>
#include <string>

namespace kord::test {

class AccessModelTest : public PersonnelTest {
protected:
    void SetUp() override {
        PersonnelTest::SetUp();
        InTransaction([&] {
            Devices = NewCollection<TDeviceSet>(false, _Device);
            Doors = NewCollection<TDoorSet>(true, _Door);
            DoorGroups = NewCollection<TDoorGroupSet>(true, _DoorGroup);
            Schedules = NewCollection(false, _Schedule);
            DayLists = NewCollection(false, _DayList);
        });
    }
    void TearDown() override {
        Devices = nullptr;
        Doors = nullptr;
        DoorGroups = nullptr;
        PersonnelTest::TearDown();
    }

    // A controller with four readers and access points; a master takes groups of the controllers
    // below it.
    TController* NewController(const std::string& name, bool master = false, TController* parent = nullptr) {
        auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
        driver->Readers = 4;
        driver->AccessPoints = 4;
        driver->Options = master ? doSupportGroups : 0;
        TPort* port = parent ? TPort::Create(parent, "RS 485") : nullptr;
        return TController::Create(parent ? nullptr : Devices, name, driver, port, 1, 1, 0x0105);
    }
    static TPhysicalDoor* NewDoor(const std::string& name, TController* controller, bool twoSided) {
        auto* door = TModelObject::Create<TPhysicalDoor>(Doors, name);
        if (twoSided) door->SetDoorType(dtTwoSided);
        if (controller) controller->GetDoors()->Add(door);
        return door;
    }
    static TDoorGroup* NewDoorGroup(const std::string& name) {
        return TModelObject::Create<TDoorGroup>(DoorGroups, name);
    }
    // A schedule of the period whose first day is open from 8 to 17 (none: no interval at all).
    TSchedule* NewSchedule(const std::string& name, bool open, int32_t period = 1, bool weekly = false) {
        auto* schedule = TModelObject::Create<TSchedule>(Schedules, name);
        if (weekly)
            schedule->SetIsWeek(true);
        else
            schedule->SetPeriod(period);
        if (open) schedule->GetDayIntervals()->GetTimeLine(0)->AddInterval(TInterval{8.0 / 24, 17.0 / 24});
        return schedule;
    }
    // A holiday exception of the access with the schedule.
    TAccessException* AddHolidays(TAccess* access, TSchedule* schedule) {
        if (!Holidays) Holidays = TModelObject::Create<THolidaysList>(DayLists, "Public holidays");
        auto* exception = TModelObject::Create<TAccessException>(access->GetExceptions(), std::string());
        exception->SetDayList(Holidays);
        exception->SetSchedule(schedule);
        return exception;
    }
    static TAccess* Grant(TAccessGroup* group, TAccessPoint* point, TSchedule* schedule) {
        auto* access = TModelObject::Create<TAccess>(group->GetAccesses(), std::string());
        access->SetAccessPoint(point);
        access->SetSchedule(schedule);
        return access;
    }
    static TAccessGroup* NewAccessGroup(const std::string& name) {
        return TModelObject::Create<TAccessGroup>(Accesses, name);
    }

    TModelSet* Schedules = nullptr;
    TModelSet* DayLists = nullptr;
    THolidaysList* Holidays = nullptr;
};

} // namespace kord::test
