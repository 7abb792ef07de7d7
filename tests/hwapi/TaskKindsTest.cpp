// Every task kind the drivers create, against the simulator, checked on the simulated controller.
#include "HwApiFixture.h"

#include "rtl/Hash.h"

#include <cstring>

namespace kord::qhx::test {

namespace {

// The states are a bit set over bytes: state 10 would be bit 2 of byte 1, that is 0x04 in
// States[1].
TQhxNativeMcSourceState DeviceState(uint8_t state) {
    TQhxNativeMcSourceState s{};
    s.AssignedValues = 1;
    s.Source = qhxNativeMcSourceDevice;
    s.States[state / 8] = static_cast<uint8_t>(1u << (state % 8));
    return s;
}

// Counts up from first and wraps at 256, so Bytes(2400, 1) holds 255 at index 254 and 0 at index
// 255.
std::vector<uint8_t> Bytes(std::size_t n, uint8_t first) {
    std::vector<uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// A table the controller never got is created empty here, so a missing one shows as a wrong size
// and not as a crash. Looking therefore leaves an entry in Tables.
TSimController::TTable& SimTable(TSimController& c, uint8_t table, uint8_t index) {
    return c.Tables[{table, index}];
}

} // namespace

// Runs the cases one after another on a single controller and checks its content after each. Many
// build on what earlier ones left, such as a delete on its add, so their order matters.
TEST_F(THwApiTest, EveryTaskKindChangesTheController) {
    auto d = AddDevice(10, 20, false);
    auto card = Bytes(40, 0x10);
    // A card is deleted by its first five bytes alone, while it is added with the whole record.
    auto cardId = std::vector<uint8_t>(card.begin(), card.begin() + 5);
    auto cards10 = Bytes(3 * 45, 0x30); // type-10 records with one further group
    // Two records are added first, and synchronising with only the first of them must then bring
    // the count from 2 down to 1.
    auto extended = Bytes(2 * 44, 0x50);
    // Also serves as raw input for smaller tables, where the size checked is count times record
    // length: 3 holidays of 2 bytes give 6, 2 time zones of 4 give 8, 4 shifts of 6 give 24 and 3
    // time-standard rules of 7 give 21.
    auto cards24 = Bytes(100 * 24, 1); // more than one request
    // The 48 bytes are used twice: as 3 week zones of 16 bytes and as access for 12 groups of 4
    // bytes.
    auto weekzones = Bytes(3 * 16, 2);
    auto state = DeviceState(qhxNativeMcStateDeviceLoading);
    // The bytes 0x34, 0x12 are the version, low byte first; the controller must report 0x1234
    // after the update.
    uint8_t image[] = {'K', 'F', 'W', '1', 0x34, 0x12, 0, 0, 9, 9, 9};
    using TCheck = std::function<void(TSimController&)>;
    struct TCase {
        const char* Name;
        // Called right before the run, so a task is created only after the cases in front of it
        // have finished.
        std::function<QhxHandle()> Task;
        TCheck Check;
    };
    QhxHandle cmd = d.Command;
    std::vector<TCase> cases = {
        {"temporary card add", [&] { return QhxApiAbrinMcTaskTemporaryCardAdd_Create(cmd, card.data()); },
         [&](TSimController& c) { ASSERT_EQ(c.TemporaryCards.size(), 1u); }},
        {"temporary card delete",
         [&] { return QhxApiAbrinMcTaskTemporaryCardDelete_Create(cmd, cardId.data()); },
         [&](TSimController& c) { EXPECT_TRUE(c.TemporaryCards.empty()); }},
        {"temporary cards of groups",
         [&] { return QhxApiCorraMcTaskCardTemporaryAddEx_Create(cmd, 0, cards10.data(), 3, 1); },
         [&](TSimController& c) {
             ASSERT_EQ(c.TemporaryCards.size(), 3u);
             // The whole record of 45 bytes is kept, including the part for the further group.
             EXPECT_EQ(c.TemporaryCards.begin()->second.size(), 45u);
         }},
        {"temporary cards delete",
         [&] {
             // Takes the first five bytes of records 0 and 1, which start at 0 and 45, so one of
             // the three cards stays. The array ends with the lambda, before the job runs, so the
             // create call has to take the bytes over.
             uint8_t ids[10];
             std::memcpy(ids, cards10.data(), 5);
             std::memcpy(ids + 5, cards10.data() + 45, 5);
             return QhxApiCorraMcTaskCardTemporaryDeleteEx_Create(cmd, 0, ids, 2);
         },
         [&](TSimController& c) { EXPECT_EQ(c.TemporaryCards.size(), 1u); }},
        {"extended cards", [&] { return QhxApiAbrinMcTaskCardExAddEx_Create(cmd, extended.data(), 2); },
         [&](TSimController& c) { EXPECT_EQ(c.CardsEx.size(), 2u); }},
        {"extended cards synchronised",
         [&] { return QhxApiAbrinMcTaskCardExSynchronize_Create(cmd, extended.data(), 1); },
         [&](TSimController& c) { EXPECT_EQ(c.CardsEx.size(), 1u); }},
        {"antipassback start", [&] { return QhxApiAbrinMcTaskAntipassbackStart_Create(cmd); },
         [&](TSimController& c) { EXPECT_EQ(c.Antipassback, 1); }},
        {"antipassback reset", [&] { return QhxApiAbrinMcTaskAntipassbackReset_Create(cmd); },
         [&](TSimController& c) { EXPECT_EQ(c.AntipassbackResets, 1); }},
        {"antipassback stop", [&] { return QhxApiAbrinMcTaskAntipassbackStop_Create(cmd); },
         [&](TSimController& c) { EXPECT_EQ(c.Antipassback, 0); }},
        {"cards table", [&] { return QhxApiCorraMcTaskCardSetEx_Create(cmd, 0, cards24.data(), 100); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtCards, 0).Bytes, cards24); }},
        {"holidays", [&] { return QhxApiCorraMcTaskHolidaySetEx_Create(cmd, 0, cards24.data(), 3); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtHolidays, 0).Bytes.size(), 6u); }},
        {"time zones", [&] { return QhxApiCorraMcTaskTimezoneSetEx_Create(cmd, 0, cards24.data(), 2); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtTimezones, 0).Bytes.size(), 8u); }},
        {"week zones", [&] { return QhxApiCorraMcTaskWeekzoneSetEx_Create(cmd, 0, weekzones.data(), 3, 16); },
         [&](TSimController& c) {
             auto& t = SimTable(c, wtWeekzones, 0);
             EXPECT_EQ(t.Bytes, weekzones);
             // The count and the record size given to the create call arrive as the table's two
             // parameters.
             EXPECT_EQ(t.Parameter1, 3);
             EXPECT_EQ(t.Parameter2, 16);
         }},
        {"access for groups",
         [&] { return QhxApiCorraMcTaskAccessForGroupsSetEx_Create(cmd, 0, weekzones.data(), 12, 4); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtAccessForGroups, 0).Bytes.size(), 48u); }},
        {"shifts of table 2",
         [&] { return QhxApiCorraMcTaskShiftSetEx_Create(cmd, 0, 2, cards24.data(), 4); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtShifts, 2).Bytes.size(), 24u); }},
        {"scheduled managements",
         [&] { return QhxApiCorraMcTaskScheduledManagementSetEx_Create(cmd, 0, cards24.data(), 2); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtScheduledManagements, 0).Bytes.size(), 16u); }},
        {"logical groups",
         [&] { return QhxApiCorraMcTaskLogicalGroupAssignmentSet_Create(cmd, cards24.data(), 5); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtLogicalGroups, 0).Bytes.size(), 10u); }},
        {"time-standard rules",
         [&] { return QhxApiCorraMcTaskTimeStandardSetEx_Create(cmd, cards24.data(), 3); },
         [&](TSimController& c) { EXPECT_EQ(SimTable(c, wtTimeStandard, 0).Bytes.size(), 21u); }},
        {"constants",
         [&] {
             // Sets two of the constants and leaves the rest alone, which the controller must be
             // able to tell.
             QhxHandle t = QhxApiCorraMcTaskConstantsSet_Create(cmd, 0);
             QhxApiCorraMcTaskConstantsSet_SetCardIdLength(t, 5);
             QhxApiCorraMcTaskConstantsSet_SetWeekzonesCount(t, 77);
             return t;
         },
         [&](TSimController& c) {
             EXPECT_EQ(c.Constants[0], 5);
             EXPECT_EQ(c.Constants[11], 77);
             // Bit 0 and bit 11 mark the two constants that were set: 1 + 0x800 = 0x801.
             EXPECT_EQ(c.ConstantMask, 0x801);
         }},
        {"state set", [&] { return QhxApiAbrinMcTaskStateSet_Create(cmd, &state, 1); },
         [&](TSimController& c) { EXPECT_EQ(c.Mode, qhxNativeMcStateDeviceLoading); }},
        {"date and time in UTC", [&] { return QhxApiCorraMcTaskDateTimeSet_Create(cmd, 1); },
         [&](TSimController& c) {
             EXPECT_TRUE(c.ClockUtc);
             // Two seconds of room cover the way to the controller and a slow machine.
             EXPECT_LT(std::abs(c.ClockOffsetMs), 2000);
         }},
        {"firmware", [&] { return QhxApiCorraMcTaskFirmwareUpdate_Create(cmd, image, sizeof image, 4); },
         [&](TSimController& c) { EXPECT_EQ(c.Version, 0x1234u); }},
        {"reboot", [&] { return QhxApiAbrinMcTaskReboot_Create(cmd); },
         [&](TSimController& c) { EXPECT_EQ(c.Mode, 0); }},
        {"factory settings", [&] { return QhxApiAbrinMcTaskFactorySettingsSet_Create(cmd); },
         [&](TSimController& c) {
             // This case comes last because it wipes the controller; the tables loaded by the
             // earlier cases must be gone.
             EXPECT_EQ(c.Mode, qhxNativeMcStateDeviceVirgin);
             EXPECT_TRUE(c.Tables.empty());
         }},
    };
    for (auto& c : cases) {
        auto finish = Run(c.Task());
        // Stops at the first failure, since the cases after it rest on its effect.
        ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << c.Name << ": " << finish.Error;
        Sim.Inspect(d.Sim, 0, [&](TSimController& ctl) {
            // An ASSERT in a check leaves only that check and does not say which case it belongs
            // to; the trace adds the name to the message.
            SCOPED_TRACE(c.Name);
            c.Check(ctl);
        });
    }
    // the firmware's new version and the reboot were published
    ASSERT_TRUE(WaitFor([&] { return Types.count(d.Device) > 0; }));
    // None of the cases asks for the type, so this entry was published without a request.
    EXPECT_EQ(Types[d.Device].second, 0x1234u);
}

// Loads a table and a memory range, then compares the checksums the controller reports with those
// calculated here from the same source bytes.
TEST_F(THwApiTest, ChecksumsOfMemoryAndTablesAreThoseOfWhatTheControllerHolds) {
    auto d = AddDevice(10, 23, false);
    auto holidays = Bytes(2 * 30, 1);
    ASSERT_EQ(Run(QhxApiCorraMcTaskHolidaySetEx_Create(d.Command, 0, holidays.data(), 30)).State,
              qhxMcTaskSucceeded);
    auto data = Bytes(700, 3);
    QhxHandle write = QhxApiAbrinMcTaskEepromExSetEx_Create(d.Command, 0, 0);
    ASSERT_EQ(QhxApiAbrinMcTaskEepromExSetEx_Append(write, 0x300, data.data(), nullptr, 700, 512), 1);
    ASSERT_EQ(Run(write).State, qhxMcTaskSucceeded);
    // Expected values are calculated from the bytes that were sent and not from anything read
    // back.
    const auto& crc = TCRC16::GetInstanceStandard();
    struct TCase {
        const char* Name;
        // A handle here and not a function: all three tasks exist before the first one runs, which
        // is possible because their content is already loaded.
        QhxHandle Task;
        uint16_t Expected;
        uint32_t Size;
    };
    TCase cases[] = {
        {"memory range", QhxApiAbrinMcTaskEepromChecksumGet_Create(d.Command, 0, 0x300, 700),
         crc.CalculateThreadSafe(data.data(), data.size()), 700},
        {"holidays", QhxApiCorraMcTaskTableChecksumGet_Create(d.Command, 0, wtHolidays, 0),
         crc.CalculateThreadSafe(holidays.data(), holidays.size()), 60},
        {"table never loaded", QhxApiCorraMcTaskTableChecksumGet_Create(d.Command, 0, wtShifts, 3), 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // the result is read in the finished callback, while the task still exists
        uint16_t checksum = 1;
        // Both outputs start as 1, so the zeros expected for the table never loaded must really
        // have been written.
        uint32_t size = 1;
        int32_t got = 0;
        // Replaced in each round, because it refers to that round's locals and its task.
        OnFinished = [&](QhxHandle) { got = QhxApiMcTaskChecksum_GetResult(c.Task, &checksum, &size); };
        ASSERT_EQ(Run(c.Task).State, qhxMcTaskSucceeded);
        ASSERT_EQ(got, 1) << LastError();
        EXPECT_EQ(checksum, c.Expected);
        EXPECT_EQ(size, c.Size);
    }
    // The hook refers to locals of the loop that no longer exist, and the next Run would call it.
    OnFinished = nullptr;
    // a range beyond the controller's memory is refused by the controller
    auto beyond = Run(QhxApiAbrinMcTaskEepromChecksumGet_Create(d.Command, 0, 0xFFFF, 2));
    // Two bytes from 0xFFFF end at 0x10000. The task can still be created and only the job fails.
    EXPECT_EQ(beyond.State, qhxMcTaskFailed);
    // An unknown table number is turned down when the task is created, before anything is sent.
    EXPECT_EQ(QhxApiCorraMcTaskTableChecksumGet_Create(d.Command, 0, 42, 0), 0u);
}

// Follows types, states and log records from the controller to the callbacks, for single requests,
// for a running poll and for emptying the log.
TEST_F(THwApiTest, PublishingTasksHandTheDeviceDataToTheCallbacks) {
    auto d = AddDevice(577, 21, false);
    Sim.Execute("input " + std::to_string(d.Sim) + " 2 1");
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1)).State, qhxMcTaskSucceeded);
    EXPECT_EQ(Types[d.Device], std::make_pair(uint16_t(577), uint32_t(0x0100)));
    // Drops the states published so far, so that the search below sees only those that come from
    // here on.
    States.clear();
    ASSERT_EQ(Run(QhxApiAbrinMcTaskStateGet_Create(d.Command, 1)).State, qhxMcTaskSucceeded);
    ASSERT_TRUE(WaitFor([&] { return States[d.Device].size() >= 2; }));
    bool input2 = false;
    // The answer may hold several sources, so input 2 is searched for and not expected at a fixed
    // place.
    for (auto& s : States[d.Device])
        if (s.Source == qhxNativeMcSourceInput && s.SourceId == 2 &&
            (s.States[0] & (1u << qhxNativeMcStateInputShort)))
            input2 = true;
    EXPECT_TRUE(input2);

    // a poll job publishes until it is closed, and then finishes once as cancelled
    States.clear();
    QhxHandle poll = QhxApiMcJob_Create(QhxApiAbrinMcTaskPollEx_Create(d.Command, 30));
    ASSERT_TRUE(WaitFor([&] { return Count("states", d.Device) >= 5; }));
    // A poll has no end of its own; a finish here would mean that it stopped after some rounds.
    EXPECT_EQ(Finished.count(poll), 0u);
    QhxApiMcHandle_Close(poll);
    ASSERT_TRUE(WaitFor([&] { return Finished.count(poll) > 0; }));
    EXPECT_EQ(Finished[poll].front().State, qhxMcTaskCancelled);

    // log get reads the whole log; log-ensure-empty leaves it empty and the device virgin
    Sim.Execute("silent " + std::to_string(d.Sim) + " on"); // no pushes: the log stays for the pull
    Sim.Inspect(d.Sim, 0, [](TSimController& c) {
        // The running number is stored as Aux, which makes the order visible after the transfer.
        for (int i = 0; i < 40; ++i)
            c.AddLog(secInputNormal, static_cast<uint16_t>(i));
    });
    Sim.Execute("silent " + std::to_string(d.Sim) + " off");
    // The controller must end up with an empty log and in the state named here; both are checked
    // on it below.
    auto finish = Run(QhxApiCorraMcTaskLogEnsureEmpty_Create(d.Command, qhxNativeMcStateDeviceVirgin));
    ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
    Sim.Inspect(d.Sim, 0, [](TSimController& c) {
        EXPECT_TRUE(c.Log.empty());
        EXPECT_EQ(c.Mode, qhxNativeMcStateDeviceVirgin);
    });
    // each record reached the callback once, in order (pushed or pulled)
    std::vector<uint16_t> aux;
    // Keeps only the records made above, told by their code and number, as other events may be
    // logged in between.
    for (auto& r : Logs)
        if (r.Code == secInputNormal && r.Aux < 40) aux.push_back(r.Aux);
    ASSERT_GE(aux.size(), 40u);
    // Counts from the end, so the last 40 are compared: with 43 collected, aux[3] must be 0 and
    // aux[42] must be 39.
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(aux[aux.size() - 40 + i], i);
}

// Lets the callback throw on its first call and expects the record to come again, complete and
// only once.
TEST_F(THwApiTest, LogRecordsSurviveACallbackThatRaises) {
    auto d = AddDevice(577, 22, false);
    int raised = 0;
    LogHook = [&](int) {
        // Only the first call throws. The fixture calls the hook before it stores the records, so
        // Logs stays empty for that delivery.
        if (raised++ == 0) throw std::runtime_error("Cannot save log: receiving events disabled");
    };
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1)).State, qhxMcTaskSucceeded);
    Sim.Execute("card " + std::to_string(d.Sim) + " 1 0102030405");
    // the exception leaves the library's wait, like any error of a callback
    bool thrown = false;
    // Waits by hand to catch the exception where it leaves the library; the bound of 200 rounds of
    // 10 ms is about two seconds.
    for (int i = 0; i < 200 && !thrown; ++i) {
        try {
            QhxApiManager_Wait(10);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    ASSERT_TRUE(thrown);
    EXPECT_TRUE(Logs.empty());
    // not acknowledged, so the controller sends the record again and it arrives once
    ASSERT_TRUE(WaitFor([&] { return Logs.size() == 1; }));
    // Three times the 100 ms log retry of the simulator, so a record still not acknowledged would
    // turn up again.
    Pump(300);
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0].Code, ReaderEventCode(secAccessDenied, 1));
    EXPECT_EQ(Logs[0].CardId[0], 0x01);
    EXPECT_EQ(Logs[0].Aux, 1);
    EXPECT_EQ(std::memcmp(Logs[0].Serial, d.Serial.data(), 6), 0);
    EXPECT_EQ(LogConnections.back(), d.Connection);
}

// A device with an all-zero serial and a connection without an address serve as a listener for
// announces from controllers not yet known.
TEST_F(THwApiTest, AnnouncesReachTheListenerWithTheirRecord) {
    TQhxNativeMdDeviceSerial zero{};
    QhxHandle announceDevice = QhxApiNativeMcDevice_Create(&zero, 577);
    // Both keys are offered, as it is not known beforehand whether an announcing controller is
    // paired.
    QhxHandle keys[] = {InstallationKey, FactoryKey};
    QhxHandle listener =
        QhxApiMcConnectionUDP_Create(Port, announceDevice, QhxApiTE1McProtocol_Create(keys, 2, 2, 0, 2, 1048),
                                     QhxApiAbrinMcProtocol_Create(), 0, 0, 0);
    ASSERT_NE(listener, 0u) << LastError();
    TSerial serial{0x4B, 0, 0, 0, 0, 23};
    int sim = Sim.AddController(598, serial, false);
    Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(LibraryPort));
    Sim.Execute("announce " + std::to_string(sim));
    ASSERT_TRUE(WaitFor([&] { return !Announces.empty(); }));
    auto& [a, master] = Announces.front();
    EXPECT_EQ(Count("announce", listener), 1);
    // The controller announced itself directly and not through a master, so no master handle is
    // given.
    EXPECT_EQ(master, 0u);
    EXPECT_EQ(a.TypeId, 598);
    // Built with the given length, so the name does not need a final zero.
    EXPECT_EQ(std::string(a.Name, a.NameLength), "Tessor RC E");
    EXPECT_EQ(std::memcmp(a.Serial, serial.data(), 6), 0);
    // AssignedValues is a bit set indexed by the field's number and tells which fields of the
    // record are filled.
    EXPECT_TRUE(a.AssignedValues & (1u << qhxNativeMcDeviceAnnounceTypeId));
    EXPECT_EQ(a.StateCount, 0u);
}

// Reaches one slave in two ways, by its bus id and by a transit job, and checks that the effect
// lands on the slave.
TEST_F(THwApiTest, SlavesAreReachedThroughTheirMaster) {
    auto master = AddDevice(590, 24, false);
    TSerial slaveSerial{0x4B, 0, 0, 0, 1, 25};
    // The slave gets bus id 5, which must match the last argument of the slave connection below
    // and the second one of Inspect.
    Sim.AddSlave(master.Sim, 73, slaveSerial, 5);
    TQhxNativeMdDeviceSerial s;
    std::copy(slaveSerial.begin(), slaveSerial.end(), s.Bytes);
    QhxHandle slave = QhxApiNativeMcDevice_Create(&s, 73);
    // by bus id (Corra and Arvelt masters)
    QhxHandle slaveConnection = QhxApiNativeMcDeviceSlaveConnection_Create(slave, master.Device, 0, 5);
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeExGet_Create(master.Command, slaveConnection, 1)).State,
              qhxMcTaskSucceeded);
    // The type is published under the slave's handle, although the request went through the
    // master's protocol.
    EXPECT_EQ(Types[slave].first, 73);
    uint8_t data[] = {1, 2, 3};
    QhxHandle write = QhxApiCorraMcTaskEepromSetEx_Create(master.Command, slaveConnection, 16);
    QhxApiCorraMcTaskEepromSetEx_Append(write, 0x100, data, nullptr, 3, 0);
    ASSERT_EQ(Run(write).State, qhxMcTaskSucceeded);
    // Address 0x101 is the second byte written from 0x100, so it must hold 2.
    Sim.Inspect(master.Sim, 5, [](TSimController& c) { EXPECT_EQ(c.Memory[0x101], 2); });
    // by serial through a transit job (radio-bus masters)
    QhxHandle slaveCommand = QhxApiAbrinMcProtocol_Create();
    // The card task is created on the slave's own command protocol; the transit job then carries
    // it on the master's.
    QhxHandle transit = QhxApiIlvanMcTransitConnection_Create(slave, master.Device, slaveCommand);
    ASSERT_NE(transit, 0u) << LastError();
    QhxHandle card =
        QhxApiAbrinMcTaskTemporaryCardAdd_Create(slaveCommand, std::vector<uint8_t>(40, 7).data());
    ASSERT_EQ(Run(QhxApiIlvanMcTaskTransitJob_Create(master.Command, transit, card)).State,
              qhxMcTaskSucceeded);
    Sim.Inspect(master.Sim, 5, [](TSimController& c) { EXPECT_EQ(c.TemporaryCards.size(), 1u); });
    // The card must be missing on the master; otherwise it would have run the task itself instead
    // of passing it on.
    Sim.Inspect(master.Sim, 0, [](TSimController& c) { EXPECT_TRUE(c.TemporaryCards.empty()); });
    // a bus id without a device is refused by the master
    QhxHandle missing = QhxApiNativeMcDeviceSlaveConnection_Create(slave, master.Device, 0, 9);
    // The connection names bus id 9, where the simulator has nothing, so the job has to fail.
    EXPECT_EQ(Run(QhxApiAbrinMcTaskTypeExGet_Create(master.Command, missing, 1)).State, qhxMcTaskFailed);
}

} // namespace kord::qhx::test

namespace kord::qhx::test {

// Talks to a controller on a serial line that is addressed by a bus id alone, with its serial left
// as zeros, and checks requests as well as unasked publishes.
TEST_F(THwApiTest, SerialLineDeviceWithoutEncipheringIsKnownByItsBusId) {
    TSerial serial{0x4B, 0, 0, 0, 0, 40};
    int sim = Sim.AddController(20, serial, true, {}, 3); // a memory-map controller: T53 form, bus id 3
    // Has to come before the port is created, which looks up its path under this number.
    QhxApiManager_SetSetting("SerialPort.COM40", Sim.Info(sim).PtyPath.c_str());
    QhxHandle port = QhxApiMcPortRS232_Create(40, 19200);
    ASSERT_NE(port, 0u) << LastError();
    // The library is not told the controller's serial; the 3 given to the T53 protocol below is
    // what ties the connection to it.
    TQhxNativeMdDeviceSerial zero{};
    QhxHandle device = QhxApiNativeMcDevice_Create(&zero, 20);
    QhxHandle command = QhxApiSarvoMcProtocol_Create();
    QhxHandle connection =
        QhxApiMcConnectionRS232_Create(port, device, QhxApiT53McProtocol_Create(3), command, 1000);
    ASSERT_NE(connection, 0u) << LastError();
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(command, 1)).State, qhxMcTaskSucceeded);
    EXPECT_EQ(Types[device].first, 20);
    uint8_t data[600];
    // Steps of 7 give neighbouring bytes different values, so data written at a shifted address
    // would not compare equal.
    for (int i = 0; i < 600; ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    QhxHandle write = QhxApiAbrinMcTaskEepromSetFull_Create(command, data, nullptr, sizeof data, 0, 14, 1);
    ASSERT_EQ(Run(write).State, qhxMcTaskSucceeded);
    Sim.Inspect(sim, 0,
                [&](TSimController& c) { EXPECT_TRUE(std::equal(data, data + 600, c.Memory.begin())); });
    // its publishes arrive too: the heartbeat's states and an input's log record
    Sim.Execute("input " + std::to_string(sim) + " 1 1");
    // No task asks for states or logs here, so both have to come from the controller itself.
    ASSERT_TRUE(WaitFor([&] { return Count("states", device) >= 1 && !Logs.empty(); }));
    EXPECT_EQ(Logs.back().Code, secInputShorted);
    EXPECT_EQ(LogConnections.back(), connection);
    // a device on another bus id of the line does not answer for it
    QhxHandle other = QhxApiSarvoMcProtocol_Create();
    // A second connection on the same port with bus id 4; the only controller on the line has 3,
    // so the request must stay unanswered.
    QhxApiMcConnectionRS232_Create(port, QhxApiNativeMcDevice_Create(&zero, 20),
                                   QhxApiT53McProtocol_Create(4), other, 1000);
    EXPECT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(other, 1)).State, qhxMcTaskFailed);
}

} // namespace kord::qhx::test

namespace kord::qhx::test {

// A command's log record reaches the controller's host while the state asked for right behind the
// command is still on its way: storing records can hold the callback thread, so the state goes first.
TEST_F(THwApiTest, TheStateAskedForBehindACommandComesBeforeTheCommandsLogRecords) {
    auto d = AddDevice(577, 23, false);
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1)).State, qhxMcTaskSucceeded);
    // Lets records from the start arrive first, so that the counts taken next belong to a quiet
    // controller.
    Pump(300);
    const std::size_t logsBefore = Logs.size();
    TQhxNativeMcSourceState open{};
    open.AssignedValues = 1;
    open.Source = qhxNativeMcSourceAccessPoint;
    open.SourceId = 1;
    // The same bit arithmetic as in DeviceState, here for the free-pass state of access point 1.
    open.States[qhxNativeMcStateDoorFreePass / 8] =
        static_cast<uint8_t>(1u << (qhxNativeMcStateDoorFreePass % 8));
    // -1 means that no log record has come yet; afterwards it keeps the number of state publishes
    // seen at the first one.
    int statesAtTheLog = -1;
    // Taken before the block runs, so one more publish at the time of the log shows that the state
    // came first.
    int statesBefore = Count("states", d.Device);
    LogHook = [&](int) {
        if (statesAtTheLog < 0) statesAtTheLog = Count("states", d.Device);
    };
    // The order matters: the command that causes the log record comes first and the state request
    // right behind it.
    QhxHandle tasks[] = {QhxApiAbrinMcTaskStateSet_Create(d.Command, &open, 1),
                         QhxApiAbrinMcTaskStateGet_Create(d.Command, 1)};
    ASSERT_EQ(Run(QhxApiMcTaskBlock_Create(tasks, 2, qhxMcTaskExecuteUntilFailed)).State, qhxMcTaskSucceeded);
    // The job can finish before the record is handed over, so the record is waited for separately.
    ASSERT_TRUE(WaitFor([&] { return Logs.size() > logsBefore; }));
    EXPECT_GT(statesAtTheLog, statesBefore) << "the log records were handed over before the state";
    // and the records still arrive once
    Pump(300);
    // Exactly one more: a lost record would keep the count lower and a repeated one would raise
    // it.
    EXPECT_EQ(Logs.size(), logsBefore + 1);
}

} // namespace kord::qhx::test
