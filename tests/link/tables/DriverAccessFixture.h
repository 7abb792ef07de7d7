#pragma once
// The controller-table tests over the whole access model: holders with rights on a controller's doors,
// their cards, scheduled states and holidays, and the tables of one controller built from them.
#include "LinkAccessFixture.h"

#include "core/access/Room.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/DeviceScheduledManagement.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/time/DayList.h"
#include "link/tables/DriverAccess.h"
#include "link/tables/PacketCard.h"
#include "rtl/Trace.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kord::test {

// A driver's limits; the defaults are those of a full-size controller.
struct TDriverAccessLimits {
    int32_t Timezones = 255;
    int32_t Weekzones = 255;
    int32_t WeekzoneBytes = 65025;
    int32_t Shifts = 255;
    int32_t Cards = 65535;
    int32_t Reserve = 0;
    int32_t Scheduled = 255;
    int32_t Holidays = 255;
    bool Reverse = false;
    bool LeaveModelUnchanged = false;
    bool PermanentOnly = false;
};

class DriverAccessFixture : public LinkAccessTest {
protected:
    void SetUp() override {
        LinkAccessTest::SetUp();
        InTransaction([&] {
            DeviceScheduledManagementSet =
                NewCollection<TDeviceScheduledManagementSet>(true, _DeviceScheduledManagement);
            kord::DayLists = NewCollection<TDayListSet>(false, _DayList);
            FOffice = NewSchedule("Office hours", true);
        });
        FNight = NewDaySchedule("Night", {{"20:00-24:00"}});
    }
    void TearDown() override {
        DeviceScheduledManagementSet = nullptr;
        kord::DayLists = nullptr;
        Rooms = nullptr;
        LinkAccessTest::TearDown();
    }

    // The tables of the controller, built in a transaction that commits.
    std::unique_ptr<TDriverAccess> Build(TController* controller, const TDriverAccessLimits& limits = {},
                                         TAntipassbackConfiguration* apb = nullptr) {
        std::unique_ptr<TDriverAccess> access;
        InTransaction([&] {
            access = std::make_unique<TDriverAccess>(
                controller, apb, limits.Timezones, limits.Weekzones, limits.WeekzoneBytes, limits.Shifts,
                limits.Cards, limits.Reserve, limits.Scheduled, limits.Holidays, limits.Reverse,
                limits.LeaveModelUnchanged, limits.PermanentOnly);
        });
        return access;
    }
    // The text of the limit failure; empty when the tables are built.
    std::string FailureOf(TController* controller, const TDriverAccessLimits& limits) {
        try {
            Build(controller, limits);
        } catch (const EOMRemoteCallFailure& failure) {
            return failure.what();
        }
        return std::string();
    }

    // Office hours on every day of a one-day cycle, resp. a night span.
    TSchedule* Office() const { return FOffice; }
    TSchedule* Night() const { return FNight; }
    // A person whose own access group grants the door's entrance on the schedule.
    TPerson* NewHolder(const std::string& name, TPhysicalDoor* door, TSchedule* schedule) {
        TPerson* person = nullptr;
        InTransaction([&] {
            person = NewPerson(name);
            if (door) Grant(person->GetAccess(), door->GetEntrance(), schedule);
        });
        return person;
    }
    // A visitor of a visitor group granting the door's entrance in office hours.
    TVisitor* NewGuest(const std::string& name, TPhysicalDoor* door) {
        TSchedule* office = Office();
        TVisitor* guest = nullptr;
        InTransaction([&] {
            guest = TCardHolder::Create<TVisitor>(Personnel, name, nullptr);
            TVisitorAccessGroup* group = VisitorAccessGroups->GetDefaultGroup();
            if (group->GetAccesses()->GetCount() == 0) Grant(group, door->GetEntrance(), office);
            guest->SetAccess(group);
        });
        return guest;
    }
    TCard* NewHeldCard(const std::string& name, const std::string& code, TCardHolder* holder) {
        TCard* card = nullptr;
        InTransaction([&] {
            card = NewCard(name, code);
            card->SetCardType(ctEnabled);
            card->SetCardHolder(holder);
        });
        return card;
    }
    TDeviceScheduledManagement* NewScheduledState(const std::string& name, TDeviceElement* element,
                                                  int32_t scheduled, int32_t normal) {
        auto* state = TModelObject::Create<TDeviceScheduledManagement>(DeviceScheduledManagementSet, name);
        state->SetDeviceElement(element);
        state->SetSchedule(Office());
        state->SetHardwareStateScheduled(scheduled);
        state->SetHardwareStateNormal(normal);
        return state;
    }
    // The group's loaded elements as "controller/group index/shift number".
    static std::vector<std::string> ElementsOf(const TAccessGroup* group) {
        std::vector<std::string> elements;
        for (int32_t i = 0; i < group->GetLoadedElements()->GetCount(); ++i) {
            auto* element = dynamic_cast<TControllerLoadedElement*>(group->GetLoadedElements()->GetItems(i));
            elements.push_back((element->GetController() ? element->GetController()->GetName() : "") + "/" +
                               std::to_string(element->GetGroupIndex()) + "/" +
                               std::to_string(element->GetIndex()));
        }
        return elements;
    }
    static std::string TraceFiles() {
        TTracer::GetInstance().Flush();
        std::string traces;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(TTracer::GetInstance().GetFolder(), ec))
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                traces += text.str();
            }
        return traces;
    }

private:
    TSchedule* FOffice = nullptr;
    TSchedule* FNight = nullptr;
};

} // namespace kord::test
