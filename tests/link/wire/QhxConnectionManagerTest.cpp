// The connection manager against simulated controllers over loopback UDP: installation and factory keys,
// jobs and the task blocks of concurrent callers.
#include "link/wire/QhxConnectionManager.h"

#include "RunOnThread.h"
#include "hwapi/simulator/Simulator.h"
#include "link/wire/QhxMasterFunctions.h"
#include "support/SqlFixture.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>

namespace kord {
namespace {

using test::WaitFor;

// Runs a connection manager against simulated controllers and checks what its job and block
// callbacks report. The fixture builds the manager with short timeouts and a key. Library calls go
// to the manager's thread through RunOn or CallAsync, while the test thread waits on atomic
// counters. An empty RunOn after such a wait lets the callback that raised the counter end before
// the test goes on. The last test needs no manager: it compares the per-master function tables
// with the names used for tracing.
constexpr TQhxKey TessornetKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                                  0xCC, 0xDD, 0xEE, 0xF0, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67,
                                  0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF1, 0x02};

// Gives two upper-case digits per byte, high half first. The trace test upper-cases the trace
// before it searches, so this one spelling finds a key written in either case.
std::string HexOf(const TQhxKey& key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : key) {
        // For 0x9A the two indexes are 9 and 10, which give "9A"; a leading zero stays, so 0x01
        // gives "01".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

class QhxConnectionManagerTest : public ::testing::Test {
protected:
    // The path is known only after a serial controller was added, which is later than the
    // construction of the manager. A static behind a reference lets the settings read whatever it
    // holds at the time of the lookup.
    static std::string& Com3Path() {
        static std::string path;
        return path;
    }

    // Static, because it supplies the initializer of the Manager member, before SetUp has run.
    static TQhxConnectionSettings Settings() {
        TQhxConnectionSettings s;
        s.UdpPort = 0; // any free port: tests run side by side
        // With 150 ms and one retry a request to a controller that does not answer fails soon; the
        // tests with mismatched keys wait for exactly that failure.
        s.LibrarySettings = {
            {"BindAddress", "127.0.0.1"}, {"RequestTimeoutMs", "150"}, {"RequestRetries", "1"}};
        // A name other than COM3 gets an empty path. Com3Path() is called at each lookup, so a
        // path assigned after the manager was built is still seen.
        s.SerialPortPath = [](const std::string& name) {
            return name == "COM3" ? Com3Path() : std::string();
        };
        return s;
    }

    void SetUp() override {
        // the fullest trace, to show that no key reaches it
        TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 3);
        // Differs from the serials in AddController, which are 4B, four zero bytes and a last
        // byte.
        TQhxNativeMdDeviceSerial serial{{0x4B, 0x01, 0x02, 0x03, 0x04, 0x05}};
        Manager.Initialize(serial, TessornetKey);
    }

    // Runs fn on the manager's thread and waits for it.
    void RunOn(std::function<void()> fn) { test::RunOnThreadOf(Manager, std::move(fn)); }

    // A controller of the simulator, paired with the installation key or not, and the command protocol
    // the manager reaches it with.
    QhxHandle AddController(uint8_t last, bool simPaired, bool managerPaired) {
        // Only the last byte tells the controllers apart, so a test that adds several passes a
        // different one each time.
        qhx::TSerial serial = {0x4B, 0x00, 0x00, 0x00, 0x00, last};
        // The two flags are independent: simPaired decides the key the controller holds,
        // managerPaired the kind of transport on the manager's side. Unequal flags give two ends
        // that cannot understand each other, which the tests use for expected failures.
        const int sim = Sim.AddController(
            577, serial, false, simPaired ? std::optional<qhx::TKeyBytes>(TessornetKey) : std::nullopt);
        const uint16_t simPort = Sim.Info(sim).UdpPort;
        QhxHandle command = 0;
        RunOn([&] {
            TQhxNativeMdDeviceSerial s;
            std::copy(serial.begin(), serial.end(), s.Bytes);
            const QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
            const QhxHandle transport = Manager.CreateE1Protocol(2, 2, managerPaired);
            // Assigned through the reference capture. RunOn returns only after the lambda has run,
            // so the value is there for the return below.
            command = QhxApiAbrinMcProtocol_Create();
            ASSERT_NE(QhxApiMcConnectionUDP_Create(Manager.GetUdpPort(), device, transport, command, 0,
                                                   INADDR_LOOPBACK, simPort),
                      0u);
        });
        return command;
    }

    // Queues a state request to the controller as one of the calling thread's tasks.
    void AddStateGet(QhxHandle command) {
        // The handle is captured by value, since the lambda may run after this function has
        // returned. The task is created on the manager's thread, yet it belongs to the block that
        // the calling thread has open.
        Manager.CallAsync("StateGet", [this, command] {
            Manager.AddTaskToBlock(QhxApiAbrinMcTaskStateGet_Create(command, 0));
        });
    }

    // The tracer is shared through GetInstance, so a level left at 3 would carry over into later
    // tests.
    void TearDown() override { TTracer::GetInstance().SetDebugLevel("QhxConnectionManager", 0); }

    // Members are destroyed in reverse order: the manager goes first, while the simulator and the
    // trace capture it may still use exist.
    test::TTraceCapture Trace;
    qhx::TSimulator Sim;
    TQhxConnectionManager Manager{Settings()};
};

TEST_F(QhxConnectionManagerTest, AZeroKeyBecomesARandomOneAndASetKeyIsKept) {
    const TQhxKey first = TQhxConnectionManager::GenerateNewKey();
    const TQhxKey second = TQhxConnectionManager::GenerateNewKey();
    EXPECT_NE(first, ZeroGostKey);
    EXPECT_NE(first, second);
    EXPECT_EQ(Manager.GetInstallationKey(), TessornetKey);
}

// The library is one per process: this manager is the only one alive.
TEST(QhxConnectionManagerKeyTest, AZeroInstallationKeyIsReplacedByANewOne) {
    TQhxConnectionSettings settings;
    settings.UdpPort = 0;
    settings.LibrarySettings = {{"BindAddress", "127.0.0.1"}};
    TQhxConnectionManager fresh{settings};
    fresh.Initialize(TQhxNativeMdDeviceSerial{{0x4B, 0, 0, 0, 0, 9}}, ZeroGostKey);
    const TQhxKey made = fresh.GetInstallationKey();
    EXPECT_NE(made, ZeroGostKey);
    // Also rules out a key carried over from a fixture's manager earlier in the same process.
    EXPECT_NE(made, TessornetKey);
}

// Three of the key combinations: the installation key on both sides and on neither side both
// succeed, while a controller that holds it and a manager side that does not use it must fail.
TEST_F(QhxConnectionManagerTest, PairedAndUnpairedControllersAnswerAndNoTraceHoldsAKey) {
    const QhxHandle paired = AddController(1, true, true);
    const QhxHandle unpaired = AddController(2, false, false);
    // the factory key alone does not reach a paired controller: the key list decides
    const QhxHandle wrong = AddController(3, true, false);
    std::map<QhxHandle, bool> results;
    std::atomic<int> finished{0};
    RunOn([&] {
        for (QhxHandle command : {paired, unpaired, wrong}) {
            const QhxHandle job = QhxApiMcJob_Create(QhxApiAbrinMcTaskStateGet_Create(command, 0));
            // The handle is copied because the loop has ended by the time the callback runs. The
            // other captures are references to locals of the test, so it has to wait for all three
            // callbacks.
            Manager.AddJob(job, [&, command](bool success) {
                results[command] = success;
                ++finished;
            });
        }
    });
    ASSERT_TRUE(WaitFor([&] { return finished == 3; }));
    // Each result is stored before the counter rises. This empty call then returns behind the last
    // callback, so the map is no longer being written when it is read.
    RunOn([] {});
    EXPECT_TRUE(results[paired]);
    EXPECT_TRUE(results[unpaired]);
    EXPECT_FALSE(results[wrong]);

    std::string text = Trace.Text();
    // Without this check an empty trace would pass both searches for a key.
    EXPECT_NE(text.find("QhxApiTE1McKey_Create"), std::string::npos) << "the trace was not on";
    // Comes after the search for the mixed-case function name, which would no longer match. The
    // parameter is unsigned char because std::toupper has undefined behaviour for negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(text.find(HexOf(TessornetKey)), std::string::npos);
    EXPECT_EQ(text.find(HexOf(qhx::DefaultFactoryKey)), std::string::npos);
}

// Both blocks are filled at the same time for different controllers. One failed task fails its
// block, so a task for the silent controller that strayed into the other block would turn that
// result false.
TEST_F(QhxConnectionManagerTest, TwoThreadsBlocksNeverMixAndEachFinishesOnce) {
    const QhxHandle answering = AddController(4, true, true);
    const QhxHandle silent = AddController(5, false, true); // speaks the factory key only: never heard
    std::atomic<int> answeringFinishes{0}, silentFinishes{0};
    // Each flag starts as the opposite of what is expected, so a callback that stored nothing
    // would be noticed.
    std::atomic<bool> answeringResult{false}, silentResult{true};
    auto synchronise = [&](QhxHandle command, std::atomic<int>& count, std::atomic<bool>& result) {
        Manager.BeginTaskBlock([&](bool success) {
            result = success;
            ++count;
        });
        // A thread can have one block open at a time. The refused second call leaves the first
        // block open for the tasks that follow.
        EXPECT_THROW(Manager.BeginTaskBlock([](bool) {}), std::logic_error);
        // Five tasks per thread give the two threads room to interleave.
        for (int i = 0; i < 5; ++i)
            AddStateGet(command);
        // Has to come from the thread that began the block, after its tasks were queued.
        Manager.EndTaskBlock();
    };
    std::thread a([&] { synchronise(answering, answeringFinishes, answeringResult); });
    std::thread b([&] { synchronise(silent, silentFinishes, silentResult); });
    a.join();
    b.join();
    // The sum would also be 2 if one block finished twice and the other not at all, so the
    // counters are checked one by one below.
    ASSERT_TRUE(WaitFor([&] { return answeringFinishes + silentFinishes == 2; }));
    RunOn([] {});
    EXPECT_EQ(answeringFinishes, 1);
    EXPECT_EQ(silentFinishes, 1);
    EXPECT_TRUE(answeringResult) << "a task of the silent controller reached the other block";
    EXPECT_FALSE(silentResult);
}

TEST_F(QhxConnectionManagerTest, ALoneTaskIsAJobOfItsOwnAndOnlySuccessReportsTrue) {
    const QhxHandle command = AddController(6, true, true);
    RunOn([&] {
        // No block is open here, so the task becomes a separate job and a non-zero handle comes
        // back.
        EXPECT_NE(Manager.AddTaskToBlock(QhxApiAbrinMcTaskStateGet_Create(command, 0)), 0u);
        Manager.EndTaskBlock(); // without a block: nothing
    });
    for (auto [state, expected] : {std::pair{qhxMcTaskSucceeded, true},
                                   {qhxMcTaskFailed, false},
                                   {qhxMcTaskCancelled, false},
                                   {qhxMcTaskSkipped, false}}) {
        int calls = 0;
        // Starts as the opposite of the expected value, so that a missing callback cannot look
        // like a correct one.
        bool result = !expected;
        RunOn([&] {
            // The long delay keeps the job from ending by itself, so the outcome comes only from
            // the JobFinished calls below.
            const QhxHandle job = QhxApiMcJob_Create(QhxApiMcTaskDelay_Create(60000));
            Manager.AddJob(job, [&](bool success) {
                result = success;
                ++calls;
            });
            Manager.JobFinished(job, "", state);
            Manager.JobFinished(job, "", state); // the slot is free now
            QhxApiMcHandle_Close(job);
        });
        EXPECT_EQ(calls, 1) << state;
        EXPECT_EQ(result, expected) << state;
    }
}

TEST_F(QhxConnectionManagerTest, SerialPortNamesAndASharedPortClosedAtItsLastRelease) {
    // The cases sit on both sides of the limits: 255 is accepted, 0 and 256 give -1. So do missing
    // digits, a trailing letter, a sign and another prefix.
    for (auto [name, number] : {std::pair<std::string, int>{"COM7", 7},
                                {"COM255", 255},
                                {"COM0", -1},
                                {"COM256", -1},
                                {"COM", -1},
                                {"COM3x", -1},
                                {"LPT1", -1},
                                {"COM-1", -1}})
        EXPECT_EQ(TQhxDeviceSessions::GetSerialPortNumber(name), number) << name;
    EXPECT_NE(Trace.Text().find("Invalid serial port name: \"COM256\""), std::string::npos);

    // The last argument puts the controller on a serial line. Its pseudo-terminal path must be
    // known before COM3 is opened below.
    Com3Path() = Sim.Info(Sim.AddController(577, {0x4B, 0, 0, 0, 0, 7}, true)).PtyPath;
    RunOn([&] {
        const TQhxNativeMdDeviceSerial serial{{0x4B, 0, 0, 0, 0, 7}};
        const QhxHandle device = QhxApiNativeMcDevice_Create(&serial, 577);
        // a connection can be made over the port only while it is open
        auto usable = [&](QhxHandle port) {
            // Creation returns 0 when the port handle is no longer open. A connection that was
            // made is closed at once, so the probe leaves nothing on the port and can be repeated.
            const QhxHandle connection = QhxApiMcConnectionRS232_Create(
                port, device, Manager.CreateE1Protocol(9, 2, true), QhxApiAbrinMcProtocol_Create(), 0);
            if (connection != 0) QhxApiMcHandle_Close(connection);
            return connection != 0;
        };
        // The holders are counted: two opens make 2, the first close leaves 1 and the port stays
        // usable, the second leaves 0 and closes it.
        const QhxHandle first = Manager.Sessions().OpenSerialPort(3);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(Manager.Sessions().OpenSerialPort(3), first);
        Manager.Sessions().CloseSerialPort(3);
        EXPECT_TRUE(usable(first));
        Manager.Sessions().CloseSerialPort(3);
        EXPECT_FALSE(usable(first));
        Manager.Sessions().CloseSerialPort(3); // one release too many changes nothing
        EXPECT_EQ(Manager.Sessions().OpenSerialPort(0), 0u);
    });
}

// Every function a per-master table holds is traced under its own name, whatever was looked up before.
TEST(QhxFunctionNamesTest, EachPerMasterFunctionIsNamedAndAnyOtherIsUnknown) {
    using F = TQhxMasterFunctions;
    // Of picks one entry of a table and converts it to the common function type; the entry is
    // tested first, so an empty one comes out as nullptr. What only labels failure messages.
    struct TOperation {
        const char* What;
        TQhxAnyFunction (*Of)(const F&);
    };
    // The rows must stand in the same order as those of the expected names, since one index reads
    // both lists.
    const std::vector<TOperation> operations = {
        {"device create",
         [](const F& f) { return f.DeviceCreate ? QhxAnyFunction(f.DeviceCreate) : nullptr; }},
        {"slave connection",
         [](const F& f) {
             return f.SlaveConnectionCreate ? QhxAnyFunction(f.SlaveConnectionCreate) : nullptr;
         }},
        {"type get", [](const F& f) { return f.TypeGet ? QhxAnyFunction(f.TypeGet) : nullptr; }},
        {"date-time set", [](const F& f) { return f.DateTimeSet ? QhxAnyFunction(f.DateTimeSet) : nullptr; }},
        {"state set",
         [](const F& f) { return f.StateSetCreate ? QhxAnyFunction(f.StateSetCreate) : nullptr; }},
        {"state set append",
         [](const F& f) { return f.StateSetAppend ? QhxAnyFunction(f.StateSetAppend) : nullptr; }},
        {"factory settings",
         [](const F& f) { return f.FactorySettings ? QhxAnyFunction(f.FactorySettings) : nullptr; }},
        {"reboot", [](const F& f) { return f.Reboot ? QhxAnyFunction(f.Reboot) : nullptr; }},
        {"memory write",
         [](const F& f) { return f.MemoryWriteCreate ? QhxAnyFunction(f.MemoryWriteCreate) : nullptr; }},
        {"memory write append",
         [](const F& f) { return f.MemoryWriteAppend ? QhxAnyFunction(f.MemoryWriteAppend) : nullptr; }},
        {"state get", [](const F& f) { return f.StateGet ? QhxAnyFunction(f.StateGet) : nullptr; }},
        {"memory read",
         [](const F& f) { return f.MemoryReadCreate ? QhxAnyFunction(f.MemoryReadCreate) : nullptr; }},
        {"memory read result",
         [](const F& f) { return f.MemoryReadResult ? QhxAnyFunction(f.MemoryReadResult) : nullptr; }},
    };
    // per operation, the names for mtNone, mtCorra, mtZorvan and mtIlvan; "" where that way has none
    const std::vector<std::array<const char*, 4>> expected = {
        {"QhxApiNativeMcDevice_Create", "QhxApiCorraMcDevice_Create", "QhxApiNativeMcDeviceMaster_Create",
         "QhxApiNativeMcDeviceMaster_Create"},
        {"", "QhxApiCorraMcConnection_Create", "QhxApiNativeMcDeviceSlaveConnection_Create", ""},
        {"", "QhxApiCorraMcTaskTypeGet_Create", "QhxApiAbrinMcTaskTypeExGet_Create", ""},
        {"QhxApiAbrinMcTaskDateTimeSet_Create", "QhxApiCorraMcTaskDateTimeSet_Create",
         "QhxApiAbrinMcTaskDateTimeSet_Create", "QhxApiAbrinMcTaskDateTimeSet_Create"},
        {"", "QhxApiCorraMcTaskStateSet_Create", "QhxApiAbrinMcTaskStateExSet_Create", ""},
        {"", "QhxApiCorraMcTaskStateSet_Append", "QhxApiAbrinMcTaskStateExSet_Append", ""},
        {"", "QhxApiCorraMcTaskFactorySettingsSet_Create", "QhxApiAbrinMcTaskFactorySettingsExSet_Create",
         ""},
        {"", "QhxApiCorraMcTaskReboot_Create", "QhxApiAbrinMcTaskRebootEx_Create", ""},
        {"", "QhxApiCorraMcTaskEepromSetEx_Create", "QhxApiAbrinMcTaskEepromExSetEx_Create", ""},
        {"", "QhxApiCorraMcTaskEepromSetEx_Append", "QhxApiAbrinMcTaskEepromExSetEx_Append", ""},
        {"QhxApiAbrinMcTaskStateGet_Create", "QhxApiCorraMcTaskStateGet_Create",
         "QhxApiAbrinMcTaskStateExGet_Create", "QhxApiAbrinMcTaskStateGet_Create"},
        {"QhxApiAbrinMcTaskEepromExGetEx_Create", "QhxApiCorraMcTaskEepromGetEx_Create",
         "QhxApiAbrinMcTaskEepromExGetEx_Create", ""},
        {"QhxApiAbrinMcTaskEepromExGetEx_GetResult", "QhxApiCorraMcTaskEepromGetEx_GetResult",
         "QhxApiAbrinMcTaskEepromExGetEx_GetResult", "QhxApiAbrinMcTaskEepromGetEx_GetResult"},
    };
    ASSERT_EQ(expected.size(), operations.size());
    // One object serves all lookups, so anything it remembers from one of them would show in the
    // next.
    const TQhxFunctionNames names;
    const std::array<TMasterType, 4> types{mtNone, mtCorra, mtZorvan, mtIlvan};
    // twice over, so that every lookup follows a different one
    for (int round = 0; round < 2; ++round)
        for (std::size_t o = 0; o < operations.size(); ++o)
            for (std::size_t t = 0; t < types.size(); ++t) {
                const TQhxAnyFunction function = operations[o].Of(QhxMasterFunctions(types[t]));
                // An empty name means that the table must hold no function there. For the slave
                // connection that is so for mtNone and mtIlvan, where Of has to return nullptr.
                if (*expected[o][t] == '\0') {
                    EXPECT_EQ(function, nullptr) << operations[o].What << " of master type " << t;
                    continue;
                }
                ASSERT_NE(function, nullptr) << operations[o].What << " of master type " << t;
                EXPECT_STREQ(names.Find(function), expected[o][t]) << operations[o].What;
            }

    // the table itself: one entry per function, each found under its own name
    std::set<TQhxAnyFunction> functions;
    // The index is tested before it is lowered, so the body sees Count() - 1 down to 0 and the
    // unsigned value is not used after it wraps.
    for (std::size_t i = TQhxFunctionNames::Count(); i-- > 0;) {
        functions.insert(TQhxFunctionNames::FunctionAt(i));
        EXPECT_STREQ(names.Find(TQhxFunctionNames::FunctionAt(i)), TQhxFunctionNames::NameAt(i));
    }
    // The set drops duplicates, so a function listed twice would make it smaller than the table.
    EXPECT_EQ(functions.size(), TQhxFunctionNames::Count());
    // a function outside the table, also right after a hit
    EXPECT_STREQ(names.Find(QhxAnyFunction(QhxApiMcJob_Create)), "UNKNOWN");
    // A hit between two misses: neither may leave its answer behind for the next lookup.
    EXPECT_STREQ(names.Find(QhxAnyFunction(QhxApiCorraMcTaskReboot_Create)),
                 "QhxApiCorraMcTaskReboot_Create");
    EXPECT_STREQ(names.Find(QhxAnyFunction(QhxApiAbrinMcTaskReboot_Create)), "UNKNOWN");
}

} // namespace
} // namespace kord
