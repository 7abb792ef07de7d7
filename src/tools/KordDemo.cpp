// Builds a small demonstration site in the installation's database, through the same model operations an
// operator's commands use: the controllers that KordSimulator plays (found as they announce themselves and
// accepted, or made with the serials the simulator gives them), their doors and readers, rooms, a
// department with people, their cards and access rights, and a synchronisation of every controller. A
// database that holds the site already keeps it; its controllers are synchronised again (a simulator
// started anew holds nothing). See --help.
#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/CheckedDevice.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceSyncronizeCall.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/settings/Settings.h"
#include "core/time/AccessException.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/managers/DeviceManager.h"
#include "rtl/AtomicFile.h"
#include "rtl/HexText.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/WindowNotifier.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kord;

namespace {

// The controllers of the site: what KordSimulator plays with
//   --udp 577:4B0000000001 --udp 577:4B0000000002 --udp 578:4B0000000003
struct TDemoController {
    const char* Name;
    // Checked against the type a found device announces; a different type ends the run.
    int32_t Type;
    // The key by which the site is recognised, both among the devices and among the found devices.
    // The name plays no part in that.
    const char* Serial;
};
// The order is relied on: MakeSite takes the controllers by position, 0 for the main entrance, 1
// for the goods gate and 2 for the office with its two doors. Run compares the number of entries
// with the number it finds, so adding one makes an existing site count as incomplete.
constexpr TDemoController DemoControllers[] = {
    {"Main entrance", 577, "4B0000000001"},
    {"Goods gate", 577, "4B0000000002"},
    {"Office", 578, "4B0000000003"},
};

void PrintHelp() {
    std::cout
        << "kord-demo " << SoftwareVersionText
        << ": a small demonstration site in the installation's database.\n"
           "\n"
           "Usage: kord-demo [--from-announces] [--key-file FILE] [--wait SECONDS]\n"
           "  --from-announces  the controllers are the ones KordSimulator announces to the running\n"
           "                    KordService (found devices), accepted as an operator accepts them;\n"
           "                    without it they are made with the serials the simulator gives them\n"
           "  --key-file FILE   first writes the installation key there (readable by its owner alone), for\n"
           "                    KordSimulator's --key-file or its console command pair\n"
           "  --wait SECONDS    how long to wait for found devices, for the controllers to come online and\n"
           "                    for their synchronisations (default 120); 0 posts the synchronisations and\n"
           "                    ends\n"
           "  --help            this text\n"
           "\n"
           "The site: the controllers \"Main entrance\" (type 577, serial 4B0000000001), \"Goods gate\" "
           "(577,\n"
           "4B0000000002) and \"Office\" (578, 4B0000000003) with their doors, the rooms \"Lobby\", "
           "\"Office\"\n"
           "and \"Server room\", the department \"Staff\" with Anna Berg (card AB00001001: every door at "
           "any\n"
           "time but the server room), Boris Lind (AB00001002: the main entrance in working hours) and "
           "Clara\n"
           "Holm (AB00001003, a blocked card). A database that holds these controllers already is left as\n"
           "it is; each of them is synchronised again.\n"
           "\n"
           "The database is the registry file's \"DatabaseServer\". An administrator's login and password "
           "are\n"
           "read from standard input, one line each (the two lines of <database>.admin-password).\n"
           "Exit status: 0 done, 1 an error, 2 a wrong command line.\n";
}

using TClock = std::chrono::steady_clock;

// Runs fn in a transaction of the database client's storage.
template <class Fn>
void InTransaction(Fn&& fn) {
    // An exception from fn leaves the scope before Commit. AcceptFoundControllers depends on this
    // when it runs its body again.
    TOBTransactionScope transaction(DatabaseClient().GetStorage());
    fn();
    transaction.Commit();
}

// Looks at the model under the storage's lock until the condition holds; false when time is up.
template <class Condition>
bool WaitUntil(int seconds, Condition condition) {
    // A steady clock keeps the time limit right when the computer's clock is set meanwhile.
    const auto end = TClock::now() + std::chrono::seconds(seconds);
    for (;;) {
        {
            // Held for one look at a time and released before the sleep, so other threads can
            // change the model between looks.
            std::lock_guard lock(DatabaseClient().GetStorage());
            if (condition()) return true;
        }
        // Tested after the condition, so the condition is looked at once even for 0 seconds, and a
        // change during the last sleep still counts. The wait can overrun its limit by about one
        // sleep.
        if (TClock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Gives null when no controller has the serial or there is no device list yet. Devices that are no
// controllers are passed over by the cast. Callers hold the storage's lock or are inside a
// transaction.
TController* FindBySerial(const std::string& serial) {
    for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
        if (auto* controller = dynamic_cast<TController*>(Devices->GetDevice(i));
            controller && controller->GetSerial() == serial)
            return controller;
    return nullptr;
}

// Keeps the order of DemoControllers but closes up the gaps: if the first is missing, the second
// stands at position 0. Positions can be relied on only when the result is complete, which Run
// checks by its size.
std::vector<TController*> SiteControllers() {
    std::vector<TController*> found;
    for (const TDemoController& c : DemoControllers)
        if (TController* controller = FindBySerial(c.Serial)) found.push_back(controller);
    return found;
}

// This computer as the device manager makes it, when the service has not run yet.
TPort* HostEthernet() {
    // Both callers are inside a transaction, so a host made here is committed or dropped together
    // with the controllers placed on its port.
    if (!Host) {
        // Found only after the host drivers are registered, which Run does before it connects.
        TDeviceDriver* driver = Drivers->GetDriverByType(255);
        if (!driver) throw Exception("The host driver is not registered");
        // The result of the call is not used: success shows in Host being set, which the next line
        // tests.
        driver->CreateDevice(SLocalHostName, nullptr, 0, 0, 2);
        if (!Host) throw Exception("This computer cannot be added to the devices");
        // Ports are made just for a host created here; one that existed is searched with the ports
        // it has.
        driver->CreatePorts(Host);
    }
    for (int32_t i = 0; i < Host->GetPorts()->GetCount(); ++i)
        if (TPort* port = Host->GetPorts()->GetPorts(i); port->GetName() == "Ethernet") return port;
    throw Exception("This computer has no Ethernet port");
}

// Days are indexes, first and last included, and times are fractions of a day: 7.0 / 24 is 07:00.
// Without weekly the schedule has a period of one day, so day 0 stands for every day, and 0.0 to
// 1.0 on it covers the whole day.
TSchedule* NewSchedule(const std::string& name, bool weekly, int firstDay, int lastDay, double from,
                       double to) {
    auto* schedule = TModelObject::Create<TSchedule>(Schedules, name);
    if (weekly)
        schedule->SetIsWeek(true);
    else
        schedule->SetPeriod(1);
    for (int day = firstDay; day <= lastDay; ++day)
        schedule->GetDayIntervals()->GetTimeLine(day)->AddInterval(TInterval{from, to});
    return schedule;
}

// One right is one access point with one schedule, so a two-sided door needs two calls, for its
// entrance and its exit. The same function serves a department's list and a person's own.
TAccess* Grant(TAccessGroup* group, TAccessPoint* point, TSchedule* schedule) {
    auto* access = TModelObject::Create<TAccess>(group->GetAccesses(), std::string());
    access->SetAccessPoint(point);
    access->SetSchedule(schedule);
    return access;
}

TPhysicalDoor* NewDoor(TController* controller, const std::string& name, bool twoSided) {
    auto* door = TModelObject::Create<TPhysicalDoor>(Doors, name);
    // The door gets its type before it joins the controller. MakeSite counts on the two-sided one
    // having an exit.
    if (twoSided) door->SetDoorType(dtTwoSided);
    controller->GetDoors()->Add(door);
    return door;
}

// The office's week: Monday to Friday, 08:00 to 17:00 with a break from 12:00 to 12:30, and a Saturday
// night shift from 22:00 to 06:00.
void NewWorkSchedule() {
    auto* work = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Office hours");
    work->SetIsWeek(true);
    // Each call makes a day object of its own in the schedule's storage, so changing one weekday
    // later leaves the others as they are.
    const auto day = [&](int32_t index, TInterval worktime, TInterval pause) {
        TWorkDay* made = TWorkDay::Create(work->GetStorage());
        made->SetWork(worktime);
        made->SetBreak(pause);
        work->SetDay(index, made);
    };
    // 12.5 / 24 is 12:30; indexes 1 to 5 are Monday to Friday.
    for (int32_t weekday = 1; weekday <= 5; ++weekday)
        day(weekday, {8.0 / 24, 17.0 / 24}, {12.0 / 24, 12.5 / 24});
    // The finish is smaller than the start, which stands for a shift running past midnight into
    // Sunday. The equal ends of the second interval mean no break.
    day(6, {22.0 / 24, 6.0 / 24}, {0, 0});
}

// Doors, rooms, the department, its people, cards and rights, on the three controllers.
void MakeSite(const std::vector<TController*>& controllers) {
    // Needs all three controllers in the order of DemoControllers. It runs inside the caller's
    // transaction, so an error here leaves no half-made site objects.
    TPhysicalDoor* mainEntrance = NewDoor(controllers[0], "Main entrance", true);
    TPhysicalDoor* goodsGate = NewDoor(controllers[1], "Goods gate", false);
    TPhysicalDoor* officeDoor = NewDoor(controllers[2], "Office door", false);
    TPhysicalDoor* serverRoom = NewDoor(controllers[2], "Server room door", false);
    for (const char* name : {"Lobby", "Office", "Server room"})
        TModelObject::Create<TRoom>(Rooms, name);
    TSchedule* always = NewSchedule("Always", false, 0, 0, 0.0, 1.0);
    // a weekly schedule's day 0 is Sunday: Monday to Friday, 07:00 to 19:00
    TSchedule* workingHours = NewSchedule("Working hours", true, 1, 5, 7.0 / 24, 19.0 / 24);
    // One interval from 08:00 to 12:00 on a one-day period; the public holidays list decides on
    // which dates it applies.
    TSchedule* holidayMornings = NewSchedule("Holiday mornings", false, 0, 0, 8.0 / 24, 12.0 / 24);
    auto* holidays = TModelObject::Create<THolidaysList>(DayLists, "Public holidays");

    auto* staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
    // The department's rights cover the three doors listed; leaving the server room out is what
    // keeps it closed to the staff.
    for (TPhysicalDoor* door : {mainEntrance, goodsGate, officeDoor}) {
        Grant(staff->GetAccess(), door->GetEntrance(), always);
        // A one-sided door has no exit to grant, so of these three the main entrance alone gets a
        // second right.
        if (door->GetExit()) Grant(staff->GetAccess(), door->GetExit(), always);
    }
    (void)serverRoom; // nobody's right: a card there is refused
    const struct {
        const char* Name;
        const char* Card;
        TCardType Type;
    } people[] = {{"Anna Berg", "AB00001001", ctEnabled},
                  {"Boris Lind", "AB00001002", ctEnabled},
                  {"Clara Holm", "AB00001003", ctBlocked}};
    for (const auto& person : people) {
        // Created inside the department, whose rights the people without rights of their own
        // depend on.
        auto* holder = TCardHolder::Create<TPerson>(Personnel, person.Name, staff);
        TCard* card = TCard::Create(Cards, std::string(person.Name) + " card", person.Card);
        // Clara Holm belongs to the same department as Anna Berg; the card's type is what makes
        // the difference between them.
        card->SetCardType(person.Type);
        card->SetCardHolder(holder);
        // The conversion to std::string makes this compare the text; two plain char pointers would
        // be compared by address.
        if (person.Name == std::string("Boris Lind")) {
            // his own right: the main entrance in working hours, and on public holidays in the morning
            holder->SetOwnAccess(true);
            // Kept in a variable because the holiday exception hangs on this right; the right for
            // the exit has the weekly hours alone.
            TAccess* entrance = Grant(holder->GetAccess(), mainEntrance->GetEntrance(), workingHours);
            auto* exception =
                TModelObject::Create<TAccessException>(entrance->GetExceptions(), std::string());
            exception->SetDayList(holidays);
            exception->SetSchedule(holidayMornings);
            Grant(holder->GetAccess(), mainEntrance->GetExit(), workingHours);
        }
    }
    NewWorkSchedule();
}

// The controllers the simulator announced, accepted as found devices: each becomes a controller of its
// type on the port it was found on, with its serial, and its found-device record goes.
std::vector<TController*> AcceptFoundControllers(int seconds) {
    {
        // Told of found devices as they are recorded.
        TDatabaseClientLock client;
        // Has to come before the wait, which looks at the lists in memory and does not query the
        // database itself.
        DatabaseClient().GetStorage().LockClass(ltRead, _CheckedDevice);
    }
    // A device that was accepted during the wait, by an operator for instance, has left the found
    // devices, so it is looked for among the controllers as well.
    const auto announced = [](const TDemoController& c) {
        for (int32_t i = 0; CheckedDevices && i < CheckedDevices->GetCount(); ++i)
            if (CheckedDevices->GetCheckedDevices(i)->GetSerial() == c.Serial) return true;
        return FindBySerial(c.Serial) != nullptr;
    };
    std::cout << "kord-demo: waiting for the simulator's controllers to announce themselves" << std::endl;
    // All the serials must be present at the same look; one that is missing keeps the wait going
    // until time is up.
    if (!WaitUntil(seconds, [&] {
            for (const TDemoController& c : DemoControllers)
                if (!announced(c)) return false;
            return true;
        }))
        throw Exception("The simulator's controllers did not announce themselves within " +
                        std::to_string(seconds) + " s: is KordSimulator running with --announce and --host?");
    // The service records each announce on its found-device row: a transaction that meets one of those
    // writes rolls back and runs again on the row as it now stands.
    constexpr int Attempts = 10;
    std::vector<TController*> controllers;
    // Has no end condition: the loop is left by the return after a commit, or by an exception.
    for (int attempt = 1;; ++attempt) {
        // Drops the pointers of the attempt that was rolled back; they must not be mixed with
        // those of the next one.
        controllers.clear();
        try {
            InTransaction([&] {
                for (const TDemoController& c : DemoControllers) {
                    // A serial that is a controller already is taken as it is, and the search
                    // through the found devices is skipped.
                    TController* controller = FindBySerial(c.Serial);
                    // Ends as soon as the controller is set. This matters because the record is
                    // destroyed in the body, after which the index would no longer fit the list.
                    for (int32_t i = 0; !controller && i < CheckedDevices->GetCount(); ++i) {
                        TCheckedDevice* found = CheckedDevices->GetCheckedDevices(i);
                        if (found->GetSerial() != c.Serial) continue;
                        // This exception is not the one caught for a retry, so a wrong type ends
                        // the run at once and the whole transaction with it.
                        if (found->GetTypeCode() != c.Type)
                            throw Exception("The device " + std::string(c.Serial) + " announced type " +
                                            std::to_string(found->GetTypeCode()) + ", not " +
                                            std::to_string(c.Type));
                        // The cast gives null both when nothing was made and when the new device
                        // is no controller; the check below covers the two. A record without a
                        // port falls back to this computer's Ethernet port.
                        controller = dynamic_cast<TController*>(
                            TDeviceDriver::AddNewDevice(found->GetTypeCode(), c.Name,
                                                        found->GetPort() ? found->GetPort() : HostEthernet(),
                                                        found->GetSlavePhysicalId()));
                        if (!controller)
                            throw Exception("The found device " + std::string(c.Serial) + " cannot be added");
                        controller->SetSerial(c.Serial);
                        // The record goes in the same transaction that adds the controller, so the
                        // device is not left standing in both lists or in neither.
                        found->Destroy();
                    }
                    controllers.push_back(controller);
                }
            });
            return controllers;
        } catch (const ECannotLockObject& e) {
            // The tenth failure is passed on unchanged. Before that there are at most nine pauses
            // of 300 ms, 2.7 seconds together.
            if (attempt == Attempts) throw;
            std::cout << "kord-demo: " << e.what() << " (the service changed it meanwhile); trying again"
                      << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
}

std::vector<TController*> MakeControllers() {
    std::vector<TController*> controllers;
    // One transaction for all the controllers: if one cannot be made, none stays, and the next run
    // does not meet an incomplete site, which Run refuses.
    InTransaction([&] {
        TPort* port = HostEthernet();
        for (const TDemoController& c : DemoControllers) {
            auto* controller =
                dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(c.Type, c.Name, port, 0));
            if (!controller)
                throw Exception("A controller of type " + std::to_string(c.Type) + " cannot be made");
            controller->SetSerial(c.Serial);
            controllers.push_back(controller);
        }
    });
    return controllers;
}

// A synchronisation with access of every controller, as the Control window posts it; waits for the
// controllers to be online first and for the synchronisations to end. False when one failed or did not
// end in time.
bool Synchronise(const std::vector<TController*>& controllers, int seconds) {
    // With 0 seconds both waits are skipped: the calls are posted whatever the controllers' state,
    // and the result is true without knowing how they end.
    if (seconds > 0) {
        std::cout << "kord-demo: waiting for the controllers to come online" << std::endl;
        // The controllers must all be in the normal state at the same look. If they are not,
        // nothing is posted for any of them.
        if (!WaitUntil(seconds, [&] {
                for (TController* c : controllers)
                    if (c->GetInquiredState() != isNormal) return false;
                return true;
            })) {
            std::cerr << "kord-demo: the controllers did not all come online within " << seconds
                      << " s; they are not synchronised (is KordSimulator paired with the installation key?)"
                      << std::endl;
            return false;
        }
    }
    std::vector<TDeviceSyncronizeCall*> calls;
    // All the calls are posted by one commit, so either every controller gets its call or none
    // does.
    InTransaction([&] {
        for (TController* controller : controllers) {
            auto* call = TModelObject::Create<TDeviceSyncronizeCall>(nullptr, "Synchronization");
            call->SetStorage(&DatabaseClient().GetStorage());
            call->SetDevice(controller);
            call->SetLoadAccess(true);
            call->SetState(rcsPending);
            // Comes last, so the call is registered with its device, its access flag and its
            // pending state already set.
            call->RegisterSelf(DatabaseClient().GetStorage());
            calls.push_back(call);
        }
    });
    if (seconds == 0) return true;
    // This wait has the full allowance again: with the default of 120, the two waits in this
    // function can take 240 seconds, after whatever AcceptFoundControllers has used.
    const bool ended = WaitUntil(seconds, [&] {
        for (TDeviceSyncronizeCall* call : calls)
            if (!call->GetCompleted()) return false;
        return true;
    });
    // Having ended is not yet success, so the state of each call is looked at below. A wait that
    // ran out makes the result false from the start.
    bool good = ended;
    // WaitUntil has released its lock on returning, so it is taken anew to read the states and
    // messages.
    std::lock_guard lock(DatabaseClient().GetStorage());
    for (TDeviceSyncronizeCall* call : calls) {
        // The loop goes on after a failure, so each controller that was not loaded gets its own
        // line.
        if (call->GetState() == rcsCompleted) continue;
        good = false;
        std::cerr << "kord-demo: the synchronisation of \"" << call->GetDevice()->GetName() << "\" "
                  << (call->GetState() == rcsFailed ? "failed: " + call->GetMessage()
                                                    : std::string("did not end"))
                  << std::endl;
    }
    return good;
}

void WriteKeyFile(const std::string& path) {
    std::string text;
    {
        // Covers reading the key alone; the file is written after the lock is released, so a slow
        // disk does not hold up other users of the storage.
        std::lock_guard lock(DatabaseClient().GetStorage());
        text = HexEncode(Settings->GetSystemKey());
    }
    // written whole, readable by its owner alone from the start
    WriteFileAtomically(path, text + "\n", 0600);
    // The text is not needed once the file is written, so the key's digits are overwritten.
    text.assign(text.size(), '\0');
}

int Run(bool fromAnnounces, const std::string& keyFile, int seconds) {
    std::string login, password;
    if (!std::getline(std::cin, login) || !std::getline(std::cin, password))
        throw Exception("The login and the password are read from standard input, one line each");
    // The drivers are set up before the model is loaded and are needed until it is cleared;
    // EndDriverUnit closes this at the end. HostEthernet and AddNewDevice work through them.
    StartDriverUnit(nullptr);
    InstallFamilyDrivers(*Drivers);
    RegisterStaticDrivers(*Drivers);
    RegisterHostDrivers(*Drivers);
    // Every workstation's list of connected programs shows the tool while it works.
    SetDatabaseApplicationName("kord-demo");
    DatabaseClient().Connect(
        login, password,
        TClientAbstract::ConnectionStringForDataSource(TClientAbstract::GetFinalDataSource()));
    password.assign(password.size(), '\0');
    DoInTransaction([] { Root().Initialize(DatabaseClient().GetStorage()); },
                    "Cannot load data from database", true);
    // Done before any waiting, so the simulator can be paired with the key while this run waits
    // for its controllers to come online.
    if (!keyFile.empty()) WriteKeyFile(keyFile);
    std::vector<TController*> controllers;
    {
        // Released at the end of the block, before the long waits below, which take the lock for
        // each look.
        std::lock_guard lock(DatabaseClient().GetStorage());
        controllers = SiteControllers();
    }
    // True when the site has to be made. Three controllers found mean that it is there and none
    // means a new one; one or two are refused, since neither making nor keeping the site would
    // fit.
    const bool made = controllers.size() != std::size(DemoControllers);
    if (made) {
        if (!controllers.empty())
            throw Exception("The database holds only some of the demonstration's controllers");
        controllers = fromAnnounces ? AcceptFoundControllers(seconds) : MakeControllers();
        InTransaction([&] { MakeSite(controllers); });
        std::cout << "kord-demo: the demonstration site is made" << std::endl;
    } else {
        std::cout << "kord-demo: the database holds the demonstration site already" << std::endl;
    }
    // Without a running service the calls would wait for one; only a site on live controllers loads.
    const bool synchronised = !fromAnnounces && made ? true : Synchronise(controllers, seconds);
    // Nothing is printed for a site just made without --from-announces: synchronised is true there
    // although no call was posted.
    if (synchronised && (fromAnnounces || !made))
        std::cout << (seconds > 0 ? "kord-demo: the controllers are loaded"
                                  : "kord-demo: the controllers' synchronisations are posted")
                  << std::endl;
    {
        TWindowNotifierLock notifications;
        // The order goes from user to used: first the model, then the connection it was loaded
        // through, and the driver unit after both.
        Root().Reset();
        DatabaseClient().Disconnect();
    }
    EndDriverUnit();
    // A synchronisation that failed or ran out of time gives status 1 without an exception; its
    // messages have been printed by then.
    return synchronised ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    bool fromAnnounces = false;
    std::string keyFile;
    int seconds = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            PrintHelp();
            return 0;
        }
        if (option == "--from-announces") {
            fromAnnounces = true;
            continue;
        }
        // Without a value after it the option falls through to the error below, as an unknown one
        // does.
        if (i + 1 < argc && option == "--key-file") {
            keyFile = argv[++i];
            continue;
        }
        if (i + 1 < argc && option == "--wait") {
            try {
                // stoi throws for text without a leading number and for one too large for an int;
                // both become -1 and, like a negative number, reach the error below. It stops at
                // the first character that is no digit, so "30s" counts as 30.
                seconds = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                seconds = -1;
            }
            if (seconds >= 0) continue;
        }
        std::cerr << "kord-demo: unknown option or missing value: " << option << " (kord-demo --help)\n";
        return 2;
    }
    // Errors raised by the work end with status 1; a wrong command line has returned 2 before
    // anything was connected.
    try {
        return Run(fromAnnounces, keyFile, seconds);
    } catch (const std::exception& e) {
        std::cerr << "kord-demo: " << e.what() << std::endl;
        return 1;
    }
}
