/*
 * Checks the tables that TDriverAccess builds for one controller, down to single bytes, and what
 * the build records in the model. A test sets up doors, holders, cards or scheduled states in
 * transactions and calls Build, which commits, or FailureOf, which returns the text of a limit
 * failure. It then reads the lists and tables or copies records through the Prepare functions,
 * which refuse a range beyond the table. Objects are created before the build that should see
 * them, because the tables reflect the model at that moment.
 */
#include "DriverAccessFixture.h"

#include "core/hardware/AntipassbackConfiguration.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/Reader.h"
#include "core/time/YearDay.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <functional>

namespace kord::test {
namespace {

using DriverAccessTest = DriverAccessFixture;

// The first half loads a controller without doors or rights; the second loads two holders and then
// dismisses both, so that the removal of earlier records is covered and not only their absence.
TEST_F(DriverAccessTest, NoCardsAndNoRightsGiveEmptyTablesAndDismissedHoldersLoadNothing) {
    TController* controller = NewTessornet();
    auto access = Build(controller);
    EXPECT_EQ(access->GetTimezoneList().GetCount(), 0);
    EXPECT_EQ(access->GetShiftCount(), 0);
    EXPECT_TRUE(access->GetCardsTable().empty());
    EXPECT_TRUE(access->GetTempCardsTable().empty());
    EXPECT_TRUE(access->GetScheduledManagementTable().empty());
    EXPECT_TRUE(access->GetCardGroupTable().empty());
    // The shift table keeps its full size even without a shift, with every byte 0xFF.
    EXPECT_EQ(access->GetShiftsTable(), TBytes(ShiftTableSize, FF));
    // the empty tables copy no records, and a record past them is refused, not divided by
    TBytes room(8);
    // Starting at record 0 with a count of 0 is a valid request and writes nothing, although the
    // table is empty.
    EXPECT_EQ(
        access->PrepareSetWeekzonesPacket(room, 0, access->GetWeekzoneList().GetElementaryBlocksCount()), 0u);
    EXPECT_EQ(access->PrepareSetTimezonesPacket(room, 0, 0), 0u);
    // One record from an empty table must be rejected.
    EXPECT_THROW(access->PrepareSetWeekzonesPacket(room, 0, 1), EAssertionFailed);

    // Two holders with rights on the controller, both dismissed: their groups give no shift and their
    // cards stay out.
    TPhysicalDoor* door = nullptr;
    InTransaction([&] { door = NewDoor("Front", controller, false); });
    TPerson* anna = NewHolder("Anna", door, Office());
    TPerson* ben = NewHolder("Ben", door, Office());
    TCard* annaCard = NewHeldCard("Anna card", "00A1B2C3D4", anna);
    NewHeldCard("Ben card", "00A1B2C3D5", ben);
    auto loaded = Build(controller);
    // Shows that both cards do load while their holders are active; otherwise the zero below would
    // prove little.
    EXPECT_EQ(loaded->GetCardList().GetCount(), 2);
    EXPECT_TRUE(annaCard->GetLoadedControllers()->IsContain(controller));

    InTransaction([&] {
        // Moving a holder under the trash group is what makes it dismissed.
        anna->SetParent(static_cast<TPersonGroup*>(PersonnelTrash));
        ben->SetParent(static_cast<TPersonGroup*>(PersonnelTrash));
    });
    auto none = Build(controller);
    EXPECT_EQ(none->GetCardList().GetCount(), 0);
    EXPECT_TRUE(none->GetLoadedAccessInfos().empty());
    EXPECT_EQ(none->GetShiftCount(), 0);
    // The entry was set by the previous load, so this load must have taken it away.
    EXPECT_FALSE(annaCard->GetLoadedControllers()->IsContain(controller));
    EXPECT_EQ(ElementsOf(anna->GetAccess()), std::vector<std::string>{});
}

TEST_F(DriverAccessTest, TheModelRecordsEachGroupsShiftAndAGroupUsedByNobodyLosesItsElements) {
    TController* controller = NewTessornet();
    TController* other = NewTessornet("Tessornet_02");
    TPhysicalDoor* door = nullptr;
    TAccessGroup* unused = nullptr;
    InTransaction([&] {
        door = NewDoor("Front", controller, false);
        unused = NewAccessGroup("Night shift");
        // The group has valid rights but no holder, so its elements go for lack of a user and not
        // for lack of rights.
        Grant(unused, door->GetEntrance(), Office());
        // Elements from an earlier load: one of this controller, one of another.
        unused->GetLoadedElements()->Add(TControllerLoadedElement::Create(Storage.get(), controller, 0, 3));
        unused->GetLoadedElements()->Add(TControllerLoadedElement::Create(Storage.get(), other, 0, 1));
    });
    TPerson* anna = NewHolder("Anna", door, Office());
    TPerson* ben = NewHolder("Ben", door, Night());
    auto access = Build(controller);
    // Office hours and the night span differ, so each holder's group needs a shift of its own.
    EXPECT_EQ(access->GetShiftCount(), 2);
    EXPECT_EQ(ElementsOf(anna->GetAccess()), (std::vector<std::string>{"Tessornet_01/0/0"}));
    EXPECT_EQ(ElementsOf(ben->GetAccess()), (std::vector<std::string>{"Tessornet_01/0/1"}));
    // Only the element of the loaded controller is dropped; the other controller's record is none
    // of this load's business.
    EXPECT_EQ(ElementsOf(unused), (std::vector<std::string>{"Tessornet_02/0/1"}));

    // A second load takes the same elements again.
    TControllerLoadedElement* kept = anna->GetAccess()->GetLoadedElement(controller, 0);
    Build(controller);
    // Compares the pointers: the element object itself is reused, not replaced by an equal one.
    EXPECT_EQ(anna->GetAccess()->GetLoadedElement(controller, 0), kept);
    EXPECT_EQ(ElementsOf(anna->GetAccess()), (std::vector<std::string>{"Tessornet_01/0/0"}));

    // Leaving the model unchanged touches neither elements nor cards.
    TCard* card = NewHeldCard("Anna card", "00A1B2C3D4", anna);
    // Emptied first, so that an element found afterwards could only come from the build with
    // LeaveModelUnchanged.
    InTransaction([&] { anna->GetAccess()->GetLoadedElements()->Clear(); });
    TDriverAccessLimits report;
    report.LeaveModelUnchanged = true;
    auto counted = Build(controller, report);
    // The card is counted in the tables even though neither its loaded controllers nor its
    // holder's elements change.
    EXPECT_EQ(counted->GetCardList().GetCount(), 1);
    EXPECT_EQ(anna->GetAccess()->GetLoadedElements()->GetCount(), 0);
    EXPECT_FALSE(card->GetLoadedControllers()->IsContain(controller));
}

TEST_F(DriverAccessTest, CardLimitFailuresNameTheCountsAndTheReserve) {
    TController* controller = NewTessornet();
    TPhysicalDoor* door = nullptr;
    InTransaction([&] { door = NewDoor("Front", controller, false); });
    TPerson* anna = NewHolder("Anna", door, Office());
    // Ninety permanent cards of one holder and six visitor cards below; all the sums in this test
    // come from these two numbers.
    for (int32_t i = 0; i < 90; ++i)
        NewHeldCard("Card " + std::to_string(i), "00A1B2" + StrPaddingLeft(std::to_string(i), 4, '0'), anna);
    TVisitor* guest = NewGuest("Guest", door);
    for (int32_t i = 0; i < 6; ++i)
        NewHeldCard("Guest card " + std::to_string(i), "00C1C2" + StrPaddingLeft(std::to_string(i), 4, '0'),
                    guest);

    // 90 + max(20, 6) > 100, but 90 + 6 fit: the reserve text with the hint.
    TDriverAccessLimits limits;
    limits.Cards = 100;
    limits.Reserve = 20;
    EXPECT_EQ(
        FailureOf(controller, limits),
        "Cannot synchronize control panel \"Tessornet_01\":\r\nConfiguration (90 permanent cards + 20 "
        "temporary cards reserve) exceeds control panel limits (100 cards)\r\nTry to decrease temporary "
        "cards maximal number for this control panel");
    // With 95 places the hint is missing: 90 + 20 does not fit, but neither would 90 + 6 = 96, so
    // a smaller reserve could not help.
    limits.Cards = 95;
    EXPECT_EQ(FailureOf(controller, limits),
              "Cannot synchronize control panel \"Tessornet_01\":\r\nConfiguration (90 permanent cards + 20 "
              "temporary cards reserve) exceeds control panel limits (95 cards)");
    // Without a reserve the text counts the six visitor cards that exist, and 90 + 6 = 96 is still
    // more than 95.
    limits.Reserve = 0;
    EXPECT_EQ(FailureOf(controller, limits),
              "Cannot synchronize control panel \"Tessornet_01\":\r\nConfiguration (90 permanent cards + 6 "
              "temporary cards) exceeds control panel limits (95 cards)");
    // With PermanentOnly the visitor cards are left out of the sum and of the text: 90 against 80.
    limits.Cards = 80;
    limits.PermanentOnly = true;
    EXPECT_EQ(
        FailureOf(controller, limits),
        "Cannot synchronize control panel \"Tessornet_01\":\r\nConfiguration (90 permanent cards) exceeds "
        "control panel limits (80 permanent cards)");
    // A reserve of 5 with 6 visitor cards.
    limits = {};
    // The total has ample room here; it is the reserve alone that six visitor cards exceed.
    limits.Cards = 1000;
    limits.Reserve = 5;
    EXPECT_EQ(FailureOf(controller, limits),
              "Cannot synchronize control panel \"Tessornet_01\" - configuration (6 temporary cards) exceeds "
              "control panel limits (5 temporary cards)\r\n");
    // Six cards in a reserve of six are accepted, so the boundary is inclusive.
    limits.Reserve = 6;
    auto access = Build(controller, limits);
    EXPECT_EQ(access->GetTemporaryCardList().GetCount(), 6);
    EXPECT_EQ(access->GetTempCardsTable().size(), 6 * TemporaryCardRecordSize);
    // One holder's cards form one card group; the guest's another.
    EXPECT_EQ(access->GetCardGroupTable().size(), 96 * CardGroupRecordSize);
}

TEST_F(DriverAccessTest, HolidaysBeyondALimitOfZeroAreTracedAndWrittenBeyondAnotherLimitTheyFail) {
    TController* controller = NewTessornet();
    InTransaction([&] {
        auto* list = TModelObject::Create<THolidaysList>(kord::DayLists, "Holidays");
        // Days 1 to 15 fall in month 1 and days 16 to 30 in month 5, which gives thirty different
        // dates.
        for (int32_t day = 1; day <= 30; ++day)
            list->GetHolidays()->Add(day, day <= 15 ? 1 : 5, "Day " + std::to_string(day));
    });
    TDriverAccessLimits limits;
    // A limit of 0 does not mean that no holiday is allowed: the build succeeds, writes all of
    // them and only leaves a line in the trace.
    limits.Holidays = 0;
    auto access = Build(controller, limits);
    EXPECT_EQ(access->GetHolidayCount(), 30);
    // Thirty records of two bytes, day and month.
    ASSERT_EQ(access->GetHolidaysTable().size(), 60u);
    TBytes last(2);
    // Record 29 is the last one, day 30 of month 5; asking for record 30 further down is refused.
    access->PrepareSetHolidaysPacket(last, 29, 1);
    EXPECT_EQ(last, (TBytes{30, 5}));
    EXPECT_NE(TraceFiles().find("Control panel \"Tessornet_01\" does not support holidays"),
              std::string::npos);
    EXPECT_THROW(access->PrepareSetHolidaysPacket(last, 30, 1), EAssertionFailed);

    // With a limit above zero the same thirty holidays make the build fail.
    limits.Holidays = 20;
    EXPECT_EQ(FailureOf(controller, limits),
              "Cannot synchronize control panel \"Tessornet_01\" - configuration "
              "exceeds control panel holiday limits (20)\r\n");
}

TEST_F(DriverAccessTest, AVipCardOfAGroupWithOnlyEmptySchedulesIsLoadedWithoutAccess) {
    TController* controller = NewTessornet();
    TPhysicalDoor* door = nullptr;
    TSchedule* never = nullptr;
    InTransaction([&] {
        door = NewDoor("Front", controller, false);
        // A schedule without any time, so the holder's right gives no shift at all.
        never = NewSchedule("Never", false);
    });
    TPerson* anna = NewHolder("Anna", door, never);
    TCard* vip = NewHeldCard("VIP card", "00A1B2C3D4", anna);
    TCard* normal = NewHeldCard("Normal card", "00A1B2C3D5", anna);
    // The two cards differ in this flag alone, which isolates the reason why only one of them is
    // loaded.
    InTransaction([&] { vip->SetVIP(true); });
    auto access = Build(controller);
    ASSERT_EQ(access->GetCardList().GetCount(), 1);
    EXPECT_EQ(access->GetCardList().GetCards(0)->GetCard(), vip);
    // Byte 11 is 255 because the card has no shift to refer to.
    EXPECT_EQ(access->GetCardsTable()[11], 255);
    // A card loaded without access still counts as loaded on the controller.
    EXPECT_TRUE(vip->GetLoadedControllers()->IsContain(controller));
    EXPECT_FALSE(normal->GetLoadedControllers()->IsContain(controller));
}

TEST_F(DriverAccessTest, AScheduledStateOnAChildControllersInputNamesItsPortAndSlave) {
    TController* master = nullptr;
    TController* child = nullptr;
    TController* stranger = nullptr;
    InTransaction([&] {
        master = NewController("Tessornet_01", true);
        TControllerGroup* group = TControllerGroup::Create(master, "Floor 1");
        auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
        // The child hangs on the master's port 2 and gets slave number 9 below; both numbers
        // reappear at the start of its record.
        child = TController::Create(nullptr, "Tessornet_02", driver, TDevicePort::Create(master, "RS 485", 2),
                                    1, 1, 0x0105);
        child->SetSlavePhysicalId(9);
        group->GetChildControllers()->Add(child);
        stranger = NewController("Tessornet_03");
    });
    InTransaction([&] {
        // State changes are given as hardware states and end up in the table as operation codes:
        // masked becomes 6 and unmasked becomes 7.
        NewScheduledState("Child input", child->GetInputs(1),
                          TInput::StateToHardwareState(imNormal, isMasked), 0);
        NewScheduledState("Own output", master->GetOutputs(0), TOutput::StateToHardwareState(omOn, 0), 0);
        NewScheduledState("Own door", master->GetAccessPoints(0), 6, 7);
        // Belongs to a controller outside the master, so the master's table must have three
        // records and not four.
        NewScheduledState("Elsewhere", stranger->GetInputs(0), 0, 0);
    });
    auto access = Build(master);
    ASSERT_EQ(access->GetScheduledManagementCount(), 3);
    const TBytes& table = access->GetScheduledManagementTable();
    // All states follow the office hours, so the records share one shift number. It is taken from
    // the entry, since the test does not depend on its value.
    const int32_t shift = access->GetScheduledManagementEntries()[0].Shift->GetShiftListIndex();
    // Port 2, slave 9, element kind 2 for an input, index 1, operation 6 while scheduled and 7
    // otherwise, then the shift number and a zero.
    EXPECT_EQ(TBytes(table.begin(), table.begin() + 8),
              (TBytes{2, 9, 2, 1, 6, 7, static_cast<uint8_t>(shift), 0}));
    // An element of the master itself carries 0 and 127 in place of port and slave; kind 3 is an
    // output, with operations 1 for on and 2 for off.
    EXPECT_EQ(TBytes(table.begin() + 8, table.begin() + 16),
              (TBytes{0, 127, 3, 0, 1, 2, static_cast<uint8_t>(shift), 0}));
    // Kind 1 is an access point. Only the first four bytes are compared, so its operations are not
    // checked here.
    EXPECT_EQ(TBytes(table.begin() + 16, table.begin() + 20), (TBytes{0, 127, 1, 0}));
    // The master supports groups: the 8-byte form; the short form is bytes 2 to 7.
    TBytes slice(16);
    EXPECT_EQ(access->PrepareSetScheduledManagementPacket(slice, 0, 2), 16u);
    EXPECT_EQ(slice, TBytes(table.begin(), table.begin() + 16));
    auto plain = Build(stranger);
    ASSERT_EQ(plain->GetScheduledManagementCount(), 1);
    TBytes shortForm(6);
    // A controller without groups gets six bytes per record: port and slave in front are left out.
    EXPECT_EQ(plain->PrepareSetScheduledManagementPacket(shortForm, 0, 1), 6u);
    EXPECT_EQ(shortForm, TBytes(plain->GetScheduledManagementTable().begin() + 2,
                                plain->GetScheduledManagementTable().end()));

    TDriverAccessLimits limits;
    // Three states against a limit of two.
    limits.Scheduled = 2;
    EXPECT_EQ(FailureOf(master, limits), "Cannot synchronize control panel \"Tessornet_01\" - configuration "
                                         "exceeds control panel scheduled management limits (2)\r\n");
}

TEST_F(DriverAccessTest, OperationCodesFollowTheElementsStates) {
    // Each row names a conversion, a state and the expected code. Access point states 6 and 7 pass
    // through unchanged. For closed points with two flags the rows fix the priority: pin enabled
    // wins over pin disabled, pin disabled over burglary, and burglary over fire, giving 1, 2, 4
    // and 3. An output that is off stays at 2 even with a trouble flag.
    const struct {
        uint8_t (*Convert)(int32_t);
        int32_t State;
        uint8_t Operation;
    } cases[] = {
        {TDriverAccess::AccessPointHardwareStateToOperation, 6, 6},
        {TDriverAccess::AccessPointHardwareStateToOperation, 7, 7},
        {TDriverAccess::AccessPointHardwareStateToOperation,
         TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsPinEnabled | apsPinDisabled), 1},
        {TDriverAccess::AccessPointHardwareStateToOperation,
         TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsPinDisabled | apsBurglary), 2},
        {TDriverAccess::AccessPointHardwareStateToOperation,
         TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsBurglary | apsFire), 4},
        {TDriverAccess::AccessPointHardwareStateToOperation,
         TPhysicalAccessPoint::StateToHardwareState(apmClosed, apsFire), 3},
        {TDriverAccess::AccessPointHardwareStateToOperation,
         TPhysicalAccessPoint::StateToHardwareState(apmOpened, 0), 5},
        {TDriverAccess::InputHardwareStateToOperation, TInput::StateToHardwareState(imNormal, isMasked), 6},
        {TDriverAccess::InputHardwareStateToOperation, TInput::StateToHardwareState(imNormal, 0), 7},
        {TDriverAccess::OutputHardwareStateToOperation, TOutput::StateToHardwareState(omOn, 0), 1},
        {TDriverAccess::OutputHardwareStateToOperation, TOutput::StateToHardwareState(omOff, osTrouble), 2},
        {TDriverAccess::ReaderHardwareStateToOperation, TReader::StateToHardwareState(rsMasked), 6},
        {TDriverAccess::ReaderHardwareStateToOperation, TReader::StateToHardwareState(0), 7},
    };
    // The row index is printed on a mismatch, as the rows have no names.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].Convert(cases[i].State), cases[i].Operation) << i;
}

TEST_F(DriverAccessTest, ACardExRecordCarriesTheFurtherGroupsAndThePosition) {
    TController* master = nullptr;
    std::vector<TControllerGroup*> groups;
    InTransaction([&] {
        master = NewController("Tessornet_01", true);
        // The master's default group is the first of three.
        for (int32_t g = 1; g < 3; ++g) {
            TControllerGroup* group = TControllerGroup::Create(master, "Floor " + std::to_string(g));
            // Each further group has a member controller with a door, so that its door group has
            // an entrance to grant.
            TController* member = NewController("Tessornet_1" + std::to_string(g), false, master);
            group->GetChildControllers()->Add(member);
            NewDoor("Door " + std::to_string(g), member, false);
            groups.push_back(group);
        }
    });
    // The default group plus the two created above.
    ASSERT_EQ(master->GetGroups()->GetCount(), 3);
    TPerson* anna = nullptr;
    InTransaction([&] {
        anna = NewPerson("Anna");
        // Group 1 gets office hours and group 2 the night span. Different schedules lead to
        // different shifts, which lets the test tell the two group bytes apart; the default group
        // gets no right.
        for (TControllerGroup* group : groups)
            if (group->GetControllerIndex() != 0)
                Grant(anna->GetAccess(), group->GetControllerDoorGroup()->GetEntrance(),
                      group->GetControllerIndex() == 1 ? Office() : Night());
    });
    TCard* card = NewHeldCard("Anna card", "00A1B2C3D4", anna);
    TAntipassbackConfiguration apb(false, nullptr);
    auto access = Build(master, {}, &apb);
    // The default group is not among them: its shift is part of the ordinary card record.
    ASSERT_EQ(access->GetOtherGroupCount(), 2);
    // The ordinary 14-byte record, one byte for each of the two further groups and one for the
    // position: 17 bytes. A temporary card starts from 25 bytes and comes to 28.
    EXPECT_EQ(access->GetCardExSize(sctStandard), 14u + 2 + 1);
    EXPECT_EQ(access->GetCardExSize(sctTemporary), 25u + 2 + 1);
    TBytes format(access->GetFormatSizeForCardEx(sctStandard));
    EXPECT_EQ(access->PrepareFormatForCardEx(sctStandard, format), 8u);
    // The format consists of pairs, a field number and its length. The lengths 5 + 9 + 2 + 1 add
    // up to the 17 bytes of the record.
    EXPECT_EQ(format, (TBytes{1, 5, 2, 9, 5, 2, 6, 1}));
    TBytes temporaryFormat(access->GetFormatSizeForCardEx(sctTemporary));
    access->PrepareFormatForCardEx(sctTemporary, temporaryFormat);
    // The temporary form has one more field, number 3 with 11 bytes: 5 + 9 + 11 + 2 + 1 = 28.
    EXPECT_EQ(temporaryFormat, (TBytes{1, 5, 2, 9, 3, 11, 5, 2, 6, 1}));

    TBytes record(17);
    EXPECT_EQ(access->PrepareCardExPacket(record, sctStandard, 0, 1), 17u);
    const TBytes& cards = access->GetCardsTable();
    // There is a single card, so the front of the record equals the whole card table.
    EXPECT_EQ(TBytes(record.begin(), record.begin() + 14), cards);
    // Bytes 14 and 15 hold the shift numbers for groups 1 and 2, in the order of the groups.
    const auto further = TBytes(record.begin() + 14, record.begin() + 16);
    EXPECT_EQ(further, access->GetAccessForGroupsTable());
    // Neither may be 0xFF, which would mean no access in that group, and they must differ because
    // the schedules do.
    EXPECT_NE(further[0], FF);
    EXPECT_NE(further[1], FF);
    EXPECT_NE(further[0], further[1]);
    EXPECT_EQ(record[16], 255); // never placed in a room
    EXPECT_EQ(access->GetCardPosition(card), 255);
    TBytes one(1);
    // Asks for the second of the further groups, counted from 0, and one card from card 0; the
    // byte is the same as in the combined record.
    access->PrepareSetAccessForGroupPacket(one, 1, 0, 1);
    EXPECT_EQ(one[0], further[1]);
    // Card 1 does not exist, as the only card has index 0.
    EXPECT_THROW(access->PrepareCardExPacket(record, sctStandard, 1, 1), EAssertionFailed);
    // One byte short of the 17 needed: the size is checked before the record is accepted.
    TBytes tooSmall(16);
    EXPECT_THROW(access->PrepareCardExPacket(tooSmall, sctStandard, 0, 1), EAssertionFailed);
}

TEST_F(DriverAccessTest, ASeparateRoomWithFreeAccessGivesTheFirstScheduledState) {
    TController* controller = nullptr;
    TPerson* anna = nullptr;
    TRoom* office = nullptr;
    InTransaction([&] {
        // Two readers on one two-sided door: the room behind it is the controller's alone.
        auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        // The room set is created here because the common set-up leaves it out; the fixture's
        // TearDown clears the global again.
        Rooms = NewCollection<TRoomSet>(true, _Room);
        TPhysicalDoor* door = NewDoor("Office door", controller, true);
        office = TModelObject::Create<TRoom>(Rooms, "Office");
        office->GetEntrances()->Add(door->GetEntrance());
        office->SetFreeAccessEnabled(true);
        office->SetFreeAccessSchedule(Office());
        anna = NewPerson("Anna");
        Grant(anna->GetAccess(), door->GetEntrance(), Office());
    });
    NewHeldCard("Anna card", "00A1B2C3D4", anna);
    // A precondition of the rest: the controller must have a room of its own for free access to
    // concern it.
    ASSERT_EQ(GetSeparateRoom(controller), office);
    // Free access is enabled and has a schedule, yet nothing is generated while no holder owns the
    // room.
    EXPECT_EQ(Build(controller)->GetScheduledManagementCount(), 0);

    InTransaction([&] {
        // Now Anna, who has a card and a right on the door, owns the room as an individual; this
        // is the only change between the two builds.
        anna->SetIndividualOwningRooms(true);
        anna->GetOwningRooms()->Add(office);
    });
    auto access = Build(controller);
    ASSERT_EQ(access->GetScheduledManagementCount(), 1);
    TDeviceScheduledManagement* state = access->GetFreeAccessScheduledManagement();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetName(), "Free Access Scheduled Management");
    // The generated state acts on the entrance of the controller's first door.
    EXPECT_EQ(state->GetDeviceElement(), controller->GetFirstDoor()->GetPhysicalEntrance());
    const TBytes& table = access->GetScheduledManagementTable();
    // Coded like any other state on an access point: kind 1, operation 6 within the schedule and 7
    // outside it.
    EXPECT_EQ(table[2], 1);
    EXPECT_EQ(table[4], 6);
    EXPECT_EQ(table[5], 7);
    // The state exists for the tables only and must not turn up in the shared set of the model.
    EXPECT_EQ(DeviceScheduledManagementSet->GetCount(), 0);
}

TEST_F(DriverAccessTest, SlicesCopyTheirRecordsAndNormaliseShiftDates) {
    TController* controller = NewTessornet();
    TPhysicalDoor* door = nullptr;
    InTransaction([&] { door = NewDoor("Front", controller, false); });
    NewHolder("Anna", door, Office());
    NewHolder("Ben", door, Night());
    auto access = Build(controller);
    ASSERT_EQ(access->GetShiftCount(), 2);
    TBytes shifts(12);
    // Shift records take 6 bytes, so two of them fill the 12 bytes exactly.
    EXPECT_EQ(access->PrepareSetShiftsPacket(shifts, 0, 0, 2), 12u);
    EXPECT_EQ(shifts, TBytes(access->GetShiftsTable().begin(), access->GetShiftsTable().begin() + 12));
    TBytes inMemory(16);
    // The in-memory form takes 8 bytes per record: the same six followed by two bytes of 0xFF.
    EXPECT_EQ(access->PrepareSetShiftsPacketInMemory(inMemory, 0, 0, 2), 16u);
    EXPECT_EQ(TBytes(inMemory.begin(), inMemory.begin() + 6), TBytes(shifts.begin(), shifts.begin() + 6));
    EXPECT_EQ(TBytes(inMemory.begin() + 6, inMemory.begin() + 8), (TBytes{FF, FF}));

    // One-day cycles: every date normalises to 1 January 2002; an empty slot turns all 0xFF.
    TBytes normalized(18);
    // Three records are requested although only two shifts exist, so that the last one covers an
    // empty slot.
    access->PrepareSetShiftsPacketNormalized(normalized, 0, 0, 3);
    // The first three bytes are the date as year, month and day, the year counted from 2000.
    EXPECT_EQ(TBytes(normalized.begin(), normalized.begin() + 3), (TBytes{2, 1, 1}));
    // Only the date is normalised; the other three bytes are the same as in the plain record.
    EXPECT_EQ(TBytes(normalized.begin() + 3, normalized.begin() + 6),
              TBytes(shifts.begin() + 3, shifts.begin() + 6));
    EXPECT_EQ(TBytes(normalized.begin() + 12, normalized.end()), TBytes(6, FF));

    TBytes timezones(4 * access->GetTimezoneList().GetCount());
    EXPECT_EQ(access->PrepareSetTimezonesPacket(timezones, 0, access->GetTimezoneList().GetCount()),
              timezones.size());
    EXPECT_EQ(timezones, access->GetTimezonesTable());
    // The full count starting at record 1 would run one record past the end.
    EXPECT_THROW(access->PrepareSetTimezonesPacket(timezones, 1, access->GetTimezoneList().GetCount()),
                 EAssertionFailed);
    // Door index 2 is outside the table, which holds the two indexes 0 and 1.
    EXPECT_THROW(access->PrepareSetShiftsPacket(shifts, 2, 0, 1), EAssertionFailed);
}

// A family with more than 255 week-zone blocks: the records keep their whole numbers for the driver, and a
// record that would reach a controller with its first block cut is refused, as is a controller's whole table.
TEST_F(DriverAccessTest, AShiftRecordWhoseFirstBlockItsByteCannotHoldIsRefusedWhenItIsSent) {
    TController* controller = NewTessornet();
    TPhysicalDoor* door = nullptr;
    InTransaction([&] { door = NewDoor("Front", controller, false); });
    // 38 seven-day cycles of one interval, seven one-day blocks each: the last starts at block 259
    for (int32_t i = 0; i < 38; ++i)
        NewHolder("Holder " + std::to_string(i), door,
                  NewDaySchedule("Rotation " + std::to_string(i), TDayIntervals(7, {"08:00-17:00"})));
    // The 38 cycles need 38 * 7 = 266 blocks, more than the 255 of the default limits, so the
    // limits are raised for the build to succeed.
    TDriverAccessLimits limits;
    limits.Weekzones = 1792;
    limits.WeekzoneBytes = 16384;
    auto access = Build(controller, limits);
    ASSERT_EQ(access->GetShiftCount(), 38);
    // The block numbers expected here rest on blocks of one day; longer blocks would make the last
    // cycle start earlier.
    ASSERT_EQ(access->GetWeekzoneList().GetDaysPerWeek(), 1);
    const TShiftItem* last = access->GetShiftRecordItem(0, 37);
    ASSERT_NE(last, nullptr);
    // The last of the 38 cycles follows 37 others of seven blocks each: 37 * 7 = 259.
    EXPECT_EQ(last->GetWeekzone()->GetWeekzoneIndex(), 259);
    // The door is one-sided, so door index 1 has no shift item.
    EXPECT_EQ(access->GetShiftRecordItem(1, 0), nullptr);

    TBytes records(6 * 38);
    // Without the last record the request passes: the 37th cycle starts at block 36 * 7 = 252,
    // within the 254 that can be sent.
    EXPECT_EQ(access->PrepareSetShiftsPacket(records, 0, 0, 37), 6u * 37);
    const std::string refused =
        "Cannot synchronize control panel \"Tessornet_01\" - the week zone of schedule "
        "\"Rotation 37\" starts at block 259; controllers of this family find at most "
        "block 254\r\n";
    // Both ways must give the same text: copying a range that includes the last record, and
    // checking the whole table at once.
    for (const std::function<void()>& send :
         {std::function<void()>([&] { access->PrepareSetShiftsPacket(records, 0, 0, 38); }),
          std::function<void()>([&] { access->CheckShiftRecords(); })})
        EXPECT_EQ(MessageOf(send), refused);
}

TEST_F(DriverAccessTest, AMemoryUsageReportCountsBeyondTheTablesCapacitiesAndWritesNothingPastThem) {
    TController* controller = NewTessornet();
    // 30 cycle days of 10 spans each: 300 distinct time zones.
    TDayIntervals days(30);
    for (int32_t day = 0; day < 30; ++day)
        for (int32_t span = 0; span < 10; ++span) {
            // Spans start 4 minutes apart and last 2, and each day starts 40 minutes after the
            // previous one, so no two are equal. The last one starts at 29 * 40 + 9 * 4 = 1196 and
            // ends at 1198, which is 19:58, still within the day.
            const int32_t start = day * 40 + span * 4;
            const auto at = [](int32_t minute) {
                return StrPaddingLeft(std::to_string(minute / 60), 2, '0') + ":" +
                       StrPaddingLeft(std::to_string(minute % 60), 2, '0');
            };
            days[static_cast<std::size_t>(day)].push_back(at(start) + "-" + at(start + 2));
        }
    TSchedule* many = NewDaySchedule("Many spans", days);
    TPhysicalDoor* door = nullptr;
    InTransaction([&] { door = NewDoor("Front", controller, false); });
    // A team sharing one access group, a thousand cards each: no holder's card set grows long.
    constexpr int32_t CardCount = 70000;
    std::vector<TPerson*> staff;
    InTransaction([&] {
        TPersonGroup* team = NewGroup("Staff");
        Grant(team->GetAccess(), door->GetEntrance(), many);
        // One person per thousand cards, 70 in all. CardCount has to stay a multiple of 1000: with
        // 70500, the division i / 1000 further down would reach index 70, past the end of staff.
        for (int32_t p = 0; p < CardCount / 1000; ++p)
            staff.push_back(NewPerson("Person " + std::to_string(p), team));
    });
    // Names need not be unique here, and transactions of a few thousand changes keep their change lists
    // short.
    InTransaction([&] {
        Cards = NewCollection<TCardSet>(false, _Card);
        // A sorted set finds its members by halving instead of by a walk.
        Cards->SetSorted(true);
        // Room for every card and its issue record at once: grown ten places at a time, both arrays
        // would be copied thousands of times over.
        Cards->SetAllocCount(CardCount);
        // The history may already hold records, so the room for the new cards is added to its
        // present count.
        CardIssueHistory->SetAllocCount(CardIssueHistory->GetCount() + CardCount);
    });
    // Gives 35 transactions of 2000 cards.
    for (int32_t first = 0; first < CardCount; first += 2000)
        InTransaction([&] {
            for (int32_t i = first; i < std::min(first + 2000, CardCount); ++i) {
                // Codes run from 1 to 70000, padded to ten digits, so their order as text is also
                // their numeric order.
                TCard* card = NewCard("Card", StrPaddingLeft(std::to_string(i + 1), 10, '0'));
                card->SetCardType(ctEnabled);
                card->SetCardHolder(staff[static_cast<std::size_t>(i / 1000)]);
            }
        });

    // The report multiplies every limit by 3.
    TDriverAccessLimits report;
    // These limits go beyond what the tables can number, and 70000 cards are more than the usual
    // 65535 but well below the tripled limit.
    report.Timezones = 3 * 255;
    report.Weekzones = 3 * 255;
    report.WeekzoneBytes = 3 * 65025;
    report.Shifts = 3 * 255;
    report.Cards = 3 * 65535;
    report.LeaveModelUnchanged = true;
    auto access = Build(controller, report);
    EXPECT_EQ(access->GetTimezoneList().GetCount(), 300);
    // The time zone table holds all 300 entries, although a single byte in a week zone cannot
    // refer to all of them.
    EXPECT_EQ(access->GetTimezonesTable().size(), 300u * TimezoneRecordSize);
    EXPECT_EQ(access->GetCardList().GetCount(), CardCount);
    EXPECT_EQ(access->GetCardsTable().size(), static_cast<std::size_t>(CardCount) * CardRecordSize);
    // The card group table grows with the cards in the same way and is not cut at 65535 either.
    EXPECT_EQ(access->GetCardGroupTable().size(), static_cast<std::size_t>(CardCount) * CardGroupRecordSize);
    // Time zones 255 and beyond appear in no week zone.
    const TBytes& weekzones = access->GetWeekzonesTable();
    EXPECT_EQ(*std::max_element(weekzones.begin(), weekzones.end() - 0), FF);
    // Numbers 0 to 254 appear once each, which makes 255 bytes; the remaining 45 of the 300 time
    // zones are left out, and their places stay 0xFF.
    EXPECT_EQ(std::count_if(weekzones.begin(), weekzones.end(), [](uint8_t b) { return b != FF; }), 255);
    TBytes last(CardRecordSize);
    // Reads the record behind index 65535, showing that the position is not cut to two bytes.
    access->PrepareSetCardsPacket(last, CardCount - 1, 1);
    // The last card in code order, "0000070000".
    EXPECT_EQ(TBytes(last.begin(), last.begin() + 5), (TBytes{0x00, 0x00, 0x07, 0x00, 0x00}));

    // A load with the same limits fails on the time zones the byte cannot number.
    report.LeaveModelUnchanged = false;
    EXPECT_EQ(FailureOf(controller, report),
              "Cannot synchronize control panel \"Tessornet_01\" - configuration "
              "exceeds control panel timezones limits (255)\r\n");
}

} // namespace
} // namespace kord::test
