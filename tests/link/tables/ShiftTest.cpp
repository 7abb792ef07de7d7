/*
 * Checks how access rights become the shift tables of a controller. A shift collects items of
 * access point, schedule, holidays and start date; the shift list merges equal shifts and numbers
 * them, and the week zone list behind it supplies the block each record points to. The tests add
 * the items first, then ask for a unique shift or for whole tables, and compare the six-byte
 * records. Cycle starts depend on the current day, so the clock is fixed in the tests that check
 * them.
 */
#include "LinkAccessFixture.h"

#include "core/hardware/Elevator.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "link/tables/Shift.h"
#include "link/tables/Timezone.h"
#include "link/tables/Weekzone.h"
#include "rtl/StringUtils.h"

#include <span>

namespace kord::test {
namespace {

// Holds a list chain without a controller; tests that need limits or floors build a further shift
// list over the same week zones.
class ShiftTest : public LinkAccessTest {
protected:
    void SetUp() override {
        LinkAccessTest::SetUp();
        // Wednesday 6 March 2024.
        Shifts.SetClock([] { return EncodeDate(2024, 3, 6) + TimeOfDay("10:15"); });
    }
    void TearDown() override {
        // The floor test fills this collection; it is cleared before the base fixture takes down
        // the rest.
        Elevators = nullptr;
        LinkAccessTest::TearDown();
    }

    // Seven days with the same single interval, which is why the records of these schedules show a
    // period of 7.
    TSchedule* Week(const std::string& name, const std::string& span = "08:00-17:00") {
        return NewDaySchedule(name, TDayIntervals(7, std::vector<std::string>{span}));
    }
    // Six bytes: year without the century, month, day, holiday flag, days in the cycle, first
    // block. {24, 3, 3, 0, 7, 0} is a weekly cycle from 3 March 2024 without holidays, starting at
    // block 0.
    static TBytes Record(const TShiftItem& item) {
        TBytes bytes(6);
        TShiftList::SetPacketShift(bytes, item);
        return bytes;
    }
    // Takes a byte offset, not a slot number: slot n starts at 6 * n.
    static TBytes Slice(const TBytes& table, std::size_t at) {
        return TBytes(table.begin() + at, table.begin() + at + 6);
    }

    // Each list points to the one declared before it, so this order must stay: members are built
    // from top to bottom and destroyed in reverse, and no list outlives the one it points to.
    TTimezoneList Timezones{nullptr};
    TWeekzoneList Weekzones{&Timezones};
    TShiftList Shifts{&Weekzones, nullptr};
};

TEST_F(ShiftTest, AStartDateNormalisesToTheLatestCycleStartNotAfterToday) {
    TShift* shift = TShift::Create(&Shifts);
    // The clock says 10:15, yet today is the bare date, so a cycle starting today counts as begun.
    EXPECT_EQ(shift->GetToday(), EncodeDate(2024, 3, 6));
    const struct {
        double Start;
        int32_t Period;
        double Expected;
    } cases[] = {
        // A Monday three weeks and two days ago: this week's Monday.
        {EncodeDate(2024, 2, 12), 7, EncodeDate(2024, 3, 4)},
        // In the future: the latest start in its phase that is not after today.
        {EncodeDate(2024, 3, 20), 7, EncodeDate(2024, 3, 6)},
        {EncodeDate(2024, 3, 22), 7, EncodeDate(2024, 3, 1)},
        {EncodeDate(2024, 3, 6), 3, EncodeDate(2024, 3, 6)},
        // The time of day of the start does not count.
        {EncodeDate(2024, 3, 4) + TimeOfDay("15:00"), 7, EncodeDate(2024, 3, 4)},
        {EncodeDate(2024, 3, 5), 30, EncodeDate(2024, 3, 5)},
    };
    // Whole days are exact in a double, so plain equality holds. For 22 March with a period of 7
    // the result is 1 March, since the next start, 8 March, is already after today.
    for (const auto& c : cases)
        EXPECT_EQ(shift->NormalizeTime(c.Start, c.Period), c.Expected) << FormatDate("dd.mm.yyyy", c.Start);
}

TEST_F(ShiftTest, EqualShiftsMergeIntoTheFirstAndTheFirstRightForAPointWins) {
    TController* controller = NewTessornet();
    TPhysicalDoor *front = nullptr, *store = nullptr;
    InTransaction([&] {
        front = NewDoor("Front", controller, false);
        store = NewDoor("Store", controller, false);
    });
    TSchedule* office = Week("Office");
    TSchedule* night = Week("Night", "20:00-24:00");
    const double start = EncodeDate(2024, 3, 3);
    // All items share one start date, so points and schedules alone decide whether two shifts are
    // equal.
    auto shiftOf = [&](std::vector<std::pair<TPhysicalDoor*, TSchedule*>> items) {
        TShift* shift = TShift::Create(&Shifts);
        for (auto [door, schedule] : items)
            shift->AddItem(door->GetEntrance(), schedule, nullptr, start);
        return Shifts.GetUniqueShift(shift);
    };
    TShift* first = shiftOf({{front, office}, {store, office}});
    // The same rights given in another order, and a second right for a point already held.
    TShift* same = shiftOf({{store, office}, {front, office}, {front, night}});
    TShift* other = shiftOf({{front, office}, {store, night}});
    EXPECT_EQ(same, first);
    EXPECT_NE(other, first);
    // Three shifts were created, but the merged one no longer counts and leaves no gap: the next
    // different shift has index 1.
    EXPECT_EQ(Shifts.GetCount(), 2);
    EXPECT_EQ(first->GetShiftListIndex(), 0);
    EXPECT_EQ(other->GetShiftListIndex(), 1);
    // Office and Night take one week zone each, however many items refer to them.
    EXPECT_EQ(Weekzones.GetCount(), 2);
    EXPECT_EQ(first->GetItemCount(), 2);
    EXPECT_EQ(first->GetShiftItem(0).GetWeekzone(), Weekzones.Find(office, nullptr));
    // A shift of one point is no other shift's equal.
    EXPECT_EQ(shiftOf({{front, office}})->GetShiftListIndex(), 2);
    // The shift has two items, so index 2 is the first one past the end.
    EXPECT_EQ(MessageOf([&] { first->GetShiftItem(2); }), "Invalid index");
}

TEST_F(ShiftTest, AShiftRecordHoldsTheCycleStartTheHolidayFlagTheDaysAndTheFirstBlock) {
    TSchedule* month = NewDaySchedule("Month", TDayIntervals(30, std::vector<std::string>{"08:00-17:00"}));
    TSchedule* holidays = NewDaySchedule("Holidays", {{"10:00-12:00"}});
    TShift* shift = TShift::Create(&Shifts);
    shift->AddItem(nullptr, Week("Week"), nullptr, EncodeDate(2024, 3, 3));
    // An item without an access point makes its shift a scheduled state.
    TShift* second = TShift::Create(&Shifts);
    second->AddItem(nullptr, month, holidays, EncodeDate(2024, 3, 5) + TimeOfDay("09:00"));
    EXPECT_TRUE(second->IsScheduledStateShift());
    EXPECT_EQ(Record(shift->GetShiftItem(0)), (TBytes{24, 3, 3, 0, 7, 0}));
    // 31 loaded days in blocks of 8 days: the week before takes one block.
    EXPECT_EQ(Record(second->GetShiftItem(0)), (TBytes{24, 3, 5, 1, 30, 1}));
}

TEST_F(ShiftTest, ATwoSidedDoorWritesItsExitAtDoorIndexOneAndItsEntranceAtZero) {
    TController* controller = NewTessornet();
    TPhysicalDoor* door = nullptr;
    InTransaction([&] { door = NewDoor("Hall", controller, true); });
    ASSERT_EQ(door->GetPhysicalEntrance()->GetDeviceIndex(), 0);
    ASSERT_EQ(door->GetPhysicalExit()->GetDeviceIndex(), 1);
    // The exit is added first, so the door index can be seen to come from the device and not from
    // the order of the items.
    TShift* shift = TShift::Create(&Shifts);
    shift->AddItem(door->GetExit(), Week("Office"), nullptr, EncodeDate(2024, 3, 3));
    // A start of 25 February moves forward one week to 3 March, so both records below carry the
    // same date and differ in their block.
    shift->AddItem(door->GetEntrance(), Week("Late", "07:00-20:00"), nullptr, EncodeDate(2024, 2, 25));
    EXPECT_EQ(shift->GetShiftItem(0).GetDoorIndex(), 1);
    EXPECT_EQ(shift->GetShiftItem(1).GetDoorIndex(), 0);

    TBytes table(ShiftTableSize, 0);
    // Starting at -1 shows that the call sets both counts.
    int32_t shiftCount = -1, doorCount = -1;
    Shifts.GenerateShifts(table, shiftCount, doorCount);
    EXPECT_EQ(shiftCount, 1);
    EXPECT_EQ(doorCount, 2);
    EXPECT_EQ(Slice(table, 0), (TBytes{24, 3, 3, 0, 7, 1}));
    // The second door's table starts after 255 records of six bytes, 255 * 6 = 1530. The exit's
    // Office schedule was added first and has block 0; the entrance's Late has block 1.
    EXPECT_EQ(Slice(table, 1530), (TBytes{24, 3, 3, 0, 7, 0}));
    // The table was filled with zeros, so the 0xFF bytes come from the call; the 12 bytes left
    // over are the two records.
    EXPECT_EQ(std::count(table.begin(), table.end(), FF), static_cast<std::ptrdiff_t>(ShiftTableSize - 12))
        << "everything else is 0xFF";
}

TEST_F(ShiftTest, ShiftNumbersAndDoorIndexesTheTableCannotHoldFailWithTheShiftLimit) {
    TController* controller = NewTessornet();
    const std::string limitText = "Cannot synchronize control panel \"Tessornet_01\" - configuration exceeds "
                                  "control panel shifts limits (%s)\r\n";
    TShiftList limited(&Weekzones, controller);
    limited.SetMaximumCount(2);
    TShift::Create(&limited);
    TShift::Create(&limited);
    EXPECT_EQ(MessageOf([&] { TShift::Create(&limited); }), StrReplace(limitText, "%s", "2"));
    // The refused shift changes nothing: the list is still at its limit and the next attempt fails
    // too.
    EXPECT_THROW(TShift::Create(&limited), EOMRemoteCallFailure);

    // Shift 255 would read as "no shift" in a card record.
    TShiftList wide(&Weekzones, controller);
    // A maximum above 255 does not lift the limit of the record format: numbers 0 to 254 fit, and
    // the 256th shift is refused.
    wide.SetMaximumCount(1000);
    for (int32_t i = 0; i < 255; ++i)
        TShift::Create(&wide);
    EXPECT_EQ(MessageOf([&] { TShift::Create(&wide); }), StrReplace(limitText, "%s", "255"));

    // A third door of the controller has no place in the two door tables.
    TPhysicalDoor *hall = nullptr, *store = nullptr;
    InTransaction([&] {
        hall = NewDoor("Hall", controller, true);
        store = NewDoor("Store", controller, false);
    });
    // Hall takes indexes 0 and 1 for its two sides, which pushes Store to 2.
    ASSERT_EQ(store->GetPhysicalEntrance()->GetDeviceIndex(), 2);
    TShiftList shifts(&Weekzones, controller);
    TShift* shift = TShift::Create(&shifts);
    shift->AddItem(hall->GetEntrance(), Week("Office"), nullptr, EncodeDate(2024, 3, 3));
    shift->AddItem(store->GetEntrance(), Week("Office"), nullptr, EncodeDate(2024, 3, 3));
    TBytes table(ShiftTableSize);
    int32_t shiftCount = 0, doorCount = 0;
    EXPECT_EQ(MessageOf([&] { shifts.GenerateShifts(table, shiftCount, doorCount); }),
              StrReplace(limitText, "%s", "255"));
    TBytes small(ShiftTableSize - 1);
    // One byte too few trips the size assertion, although the same list would also fail on its
    // third door: the size is checked first.
    EXPECT_THROW(shifts.GenerateShifts(small, shiftCount, doorCount), EAssertionFailed);
}

TEST_F(ShiftTest, FloorRowsPointToSlotsAndEqualSchedulesShareOne) {
    TController* master = nullptr;
    TElevator* lift = nullptr;
    InTransaction([&] {
        Elevators = NewCollection<TModelSet>(true, _Elevator);
        auto driver = std::make_shared<TTestControllerDriver>(598, "Tessor RC E");
        driver->Readers = 4;
        driver->AccessPoints = 4;
        driver->Options = 0;
        master = TController::Create(Devices, "Tessornet_Lift", driver, nullptr, 1, 1, 0x0105);
        lift = TModelObject::Create<TElevator>(Elevators, "Lift");
        lift->SetFloorCount(3);
        lift->SetController(master);
    });
    ASSERT_EQ(master->FloorCount(), 3);
    TAccessPoint* floor[3] = {lift->GetFloor(0)->GetEntrance(), lift->GetFloor(1)->GetEntrance(),
                              lift->GetFloor(2)->GetEntrance()};
    TSchedule* office = Week("Office");
    TSchedule* night = Week("Night", "20:00-24:00");
    TSchedule* cleaning = Week("Cleaning", "05:00-07:00");
    const double start = EncodeDate(2024, 3, 3);
    TShiftList shifts(&Weekzones, master);
    // This list is not the fixture's, so it needs a fixed clock of its own.
    shifts.SetClock([] { return EncodeDate(2024, 3, 6); });
    TShift* staff = TShift::Create(&shifts);
    staff->AddItem(floor[0], office, nullptr, start);
    staff->AddItem(floor[1], night, nullptr, start);
    TShift* state = TShift::Create(&shifts);
    state->AddItem(nullptr, cleaning, nullptr, start);
    TShift* guests = TShift::Create(&shifts);
    guests->AddItem(floor[1], office, nullptr, start);
    guests->AddItem(floor[2], cleaning, nullptr, start);
    // The scheduled state has number 1 but no floors, so it gets no row.
    EXPECT_EQ(shifts.GetFloorAccessCount(), 2);

    // Two rows of three floors, one byte per floor holding a slot number, with 0xFF for a floor
    // without a right. Staff gets {0, 2, FF} because slot 1 belongs to the state; guests get {FF,
    // 0, 1}.
    TBytes rows(6, 0), slots(ShiftTableSize, 0);
    int32_t slotCount = 0;
    shifts.GenerateFloorAccesses(rows, slots, slotCount);
    // The scheduled state keeps slot 1 (its number); the others fill the free slots from the start,
    // and the guests' two schedules reuse the slots already holding them.
    EXPECT_EQ(rows, (TBytes{0, 2, FF, FF, 0, 1}));
    EXPECT_EQ(slotCount, 3);
    // The last bytes 0, 2, 1 are the blocks of Office, Cleaning and Night, numbered in the order
    // the schedules were first added, while the slots follow the order of filling.
    EXPECT_EQ(Slice(slots, 0), (TBytes{24, 3, 3, 0, 7, 0}));
    EXPECT_EQ(Slice(slots, 6), (TBytes{24, 3, 3, 0, 7, 2}));
    EXPECT_EQ(Slice(slots, 12), (TBytes{24, 3, 3, 0, 7, 1}));
    EXPECT_EQ(Slice(slots, 18), (TBytes(6, FF)));

    // A floor beyond the controller's floors, and slots reaching the shift limit.
    TBytes twoFloors(4);
    // With two floors per row, the guests' right on the third floor has no place.
    EXPECT_THROW(shifts.GenerateFloorAccesses(twoFloors, slots, 2, slotCount), EOMRemoteCallFailure);
    // The same data needs three slots, which is enough to reach a maximum of 3 and fail.
    shifts.SetMaximumCount(3);
    EXPECT_EQ(
        MessageOf([&] { shifts.GenerateFloorAccesses(rows, slots, slotCount); }),
        "Cannot synchronize control panel \"Tessornet_Lift\" - configuration exceeds control panel shifts "
        "limits (3)\r\n");
}

} // namespace
} // namespace kord::test
