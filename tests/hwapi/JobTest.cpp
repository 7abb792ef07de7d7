// Jobs against the simulator over real UDP on loopback and over a pseudo-terminal.
#include "HwApiFixture.h"

#include <fcntl.h>
#include <numeric>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace kord::qhx::test {

// The parameter chooses the line: false for UDP, true for a pseudo-terminal.
class TransportTest : public THwApiTest, public ::testing::WithParamInterface<bool> {};

// Writes a masked range, reads a larger one back through the library and compares both the answer
// and the simulated memory with a model computed here.
TEST_P(TransportTest, MemoryIsWrittenAndReadBackAcrossPages) {
    bool pty = GetParam();
    auto d = AddDevice(577, 1, pty);
    // 0x0F0..0x12EF spans several pages; the mask leaves one whole page and single bytes untouched
    const uint32_t address = 0x0F0, size = 0x1200;
    std::vector<uint8_t> data(size), mask(size, 0xFF);
    std::iota(data.begin(), data.end(), uint8_t(7));
    // The mask is indexed from the start of the data: 0x0F0 + 0x310 = 0x400 is the first byte left
    // out and 0x0F0 + 0x510 = 0x600 the first one written again.
    std::fill(mask.begin() + 0x310, mask.begin() + 0x510, 0); // the page 0x400..0x5FF entirely masked off
    // Only the low four bits of this byte are written. The data there is 7 + 5 = 0x0C, so memory
    // that held 0xFF must end as 0xF0 | 0x0C = 0xFC.
    mask[5] = 0x0F;
    QhxHandle write = QhxApiAbrinMcTaskEepromExSetEx_Create(d.Command, 0, qhxNativeMcStateDeviceOffline);
    ASSERT_TRUE(QhxApiAbrinMcTaskEepromExSetEx_Append(write, address, data.data(), mask.data(), size, 0));
    QhxHandle writeJob = QhxApiMcJob_Create(write);
    // Waits by hand instead of with Run, because the job's handle is needed below to look up its
    // progress.
    ASSERT_TRUE(WaitFor([&] { return Finished.count(writeJob) > 0; }));
    ASSERT_EQ(Finished[writeJob].front().State, qhxMcTaskSucceeded) << Finished[writeJob].front().Error;
    // progress rises to 100 over the pages, before the finish
    ASSERT_GE(Progress[writeJob].size(), 2u);
    // Equal neighbours pass as well; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(Progress[writeJob].begin(), Progress[writeJob].end()));
    EXPECT_EQ(Progress[writeJob].back(), 100);

    // The model starts as 0xFF, the content expected of untouched memory. It reaches from 0 to
    // 0x13FF while the write ends at 0x0F0 + 0x1200 = 0x12F0, so a byte written before or behind
    // the range shows up.
    std::vector<uint8_t> expected(0x1400, 0xFF);
    for (uint32_t i = 0; i < size; ++i)
        expected[address + i] = static_cast<uint8_t>((0xFF & ~mask[i]) | (data[i] & mask[i]));
    QhxHandle read = QhxApiAbrinMcTaskEepromGetEx_Create(d.Command, 0, 0x1400, 0);
    QhxHandle job = QhxApiMcJob_Create(read);
    std::vector<uint8_t> got(0x1400);
    int32_t copied = 0;
    // The result has to be fetched inside the callback, since it is gone once the job is. Setting
    // the hook after creating the job is early enough, because callbacks come only while the test
    // waits.
    OnFinished = [&](QhxHandle j) {
        if (j == job) copied = QhxApiAbrinMcTaskEepromGetEx_GetResult(read, got.data(), 0x1400);
    };
    ASSERT_TRUE(WaitFor([&] { return Finished.count(job) > 0; }));
    ASSERT_EQ(Finished[job].front().State, qhxMcTaskSucceeded) << Finished[job].front().Error;
    ASSERT_EQ(copied, 1) << LastError();
    EXPECT_EQ(got, expected);
    // Looks at the controller's memory directly, so that errors which cancel out between writing
    // and reading are found too.
    Sim.Inspect(d.Sim, 0, [&](TSimController& c) {
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c.Memory.begin()));
        EXPECT_EQ(c.Mode, 0) << "the device leaves the loading state after the last page";
    });
    // the result is gone with its job
    EXPECT_EQ(QhxApiAbrinMcTaskEepromGetEx_GetResult(read, got.data(), 1), 0);
}

// Starts jobs that succeed, fail or are cancelled side by side and expects one finish from each,
// with the right state and on the right thread.
TEST_P(TransportTest, EveryJobEndsWithExactlyOneFinish) {
    bool pty = GetParam();
    auto d = AddDevice(577, 2, pty);
    auto silent = AddDevice(577, 3, pty);
    Sim.Execute("silent " + std::to_string(silent.Sim) + " on");
    // The jobs overlap, so the silent and the garbled answers come from controllers of their own
    // and do not disturb the cases that use d.
    auto garbage = AddDevice(577, 4, pty);
    uint8_t byte = 1;
    struct TCase {
        const char* Name;
        // A function rather than a handle, so that the task, and any simulator command that goes
        // with it, is made only when its turn comes.
        std::function<QhxHandle()> Task;
        TQhxMcTaskState State;
        bool CloseEarly;
    };
    std::vector<TCase> cases = {
        {"success", [&] { return QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1); }, qhxMcTaskSucceeded, false},
        {"refused",
         [&] {
             // The refusal must arrive as a finish of the job: the loop below asserts that the job
             // itself can be created.
             QhxHandle t = QhxApiAbrinMcTaskEepromExSetEx_Create(d.Command, 0, 14);
             QhxApiAbrinMcTaskEepromExSetEx_Append(t, 0x7FFFFFF0, &byte, nullptr, 1, 0);
             return t;
         },
         qhxMcTaskFailed, false},
        {"silent device", [&] { return QhxApiAbrinMcTaskTypeGet_Create(silent.Command, 1); }, qhxMcTaskFailed,
         false},
        {"garbage answer",
         [&] {
             Sim.Execute("garbage " + std::to_string(garbage.Sim) + " 1");
             return QhxApiAbrinMcTaskTypeGet_Create(garbage.Command, 1);
         },
         qhxMcTaskFailed, false},
        {"closed early", [&] { return QhxApiMcTaskDelay_Create(60000); }, qhxMcTaskCancelled, true},
        {"closed while waiting for a silent device",
         [&] { return QhxApiAbrinMcTaskTypeGet_Create(silent.Command, 1); }, qhxMcTaskCancelled, true},
        {"block until failed",
         [&] {
             // The first task fails for want of an answer, and that must end the block as failed
             // although the delay behind it could succeed.
             QhxHandle tasks[] = {QhxApiAbrinMcTaskTypeGet_Create(silent.Command, 1),
                                  QhxApiMcTaskDelay_Create(1)};
             return QhxApiMcTaskBlock_Create(tasks, 2, qhxMcTaskExecuteUntilFailed);
         },
         qhxMcTaskFailed, false},
    };
    // Holds pointers into cases, which therefore must not grow from here on.
    std::vector<std::pair<QhxHandle, const TCase*>> jobs;
    for (auto& c : cases) {
        QhxHandle job = QhxApiMcJob_Create(c.Task());
        ASSERT_NE(job, 0u) << c.Name << ": " << LastError();
        if (c.CloseEarly) {
            // Gives the job time to start, so that the close meets a running task. Jobs created
            // earlier go on during this wait as well.
            Pump(20);
            EXPECT_TRUE(QhxApiMcHandle_Close(job)) << c.Name;
        }
        jobs.emplace_back(job, &c);
    }
    // The silent device takes about two seconds to be given up, which the default of five seconds
    // covers.
    ASSERT_TRUE(WaitFor([&] {
        for (auto& [job, c] : jobs)
            if (!Finished.count(job)) return false;
        return true;
    }));
    Pump(400); // time for a second, wrong finish to show up
    for (auto& [job, c] : jobs) {
        ASSERT_EQ(Finished[job].size(), 1u) << c->Name;
        EXPECT_EQ(Finished[job].front().State, c->State) << c->Name << ": " << Finished[job].front().Error;
        // Only failed jobs must give a reason; the text of a cancelled one is left unchecked.
        if (c->State == qhxMcTaskFailed) {
            EXPECT_FALSE(Finished[job].front().Error.empty()) << c->Name;
        }
    }
    EXPECT_EQ(WrongThread, 0);
}

// Two instantiations instead of one with both values, so that the line used can be read from the
// test's name.
INSTANTIATE_TEST_SUITE_P(Udp, TransportTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pty, TransportTest, ::testing::Values(true));

// Makes a call from a second thread and expects it to be refused, then lets answers, states and
// log records come in and checks that no callback ran off the starting thread.
TEST_F(THwApiTest, CallbacksComeOnlyOnTheStartingThreadAndOtherThreadsAreRefused) {
    auto d = AddDevice(577, 5, false);
    Sim.Execute("log " + std::to_string(d.Sim) + " 20");
    // Starts as 1, so that the 0 checked below must come from the refused call.
    QhxHandle fromOtherThread = 1;
    std::string error;
    std::thread other([&] {
        fromOtherThread = QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1);
        // Read on the same thread right after the refused call, before another call can replace
        // the text.
        error = LastError();
        QhxApiManager_Wake(); // the one call any thread may make
    });
    // After the join this thread may read what the other one wrote.
    other.join();
    EXPECT_EQ(fromOtherThread, 0u);
    EXPECT_NE(error.find("another thread"), std::string::npos) << error;
    ASSERT_EQ(Run(QhxApiAbrinMcTaskStateGet_Create(d.Command, 1)).State, qhxMcTaskSucceeded);
    ASSERT_TRUE(WaitFor([&] { return Logs.size() >= 20; }));
    EXPECT_GE(Count("states", d.Device), 1);
    EXPECT_EQ(WrongThread, 0);
}

// Switches a reached controller to silent and back, and expects one missing and one restore for
// it.
TEST_F(THwApiTest, SilentControllerGivesActivityMissingThenRestore) {
    auto d = AddDevice(577, 6, false, {}, false, 400);
    ASSERT_TRUE(WaitFor([&] { return Count("established", d.Connection) == 1; }));
    int missingBefore =
        Count("missing", d.Connection); // a device not reached yet may be reported missing first
    Sim.Execute("silent " + std::to_string(d.Sim) + " on");
    // Compared with the count taken before the silence, so an early report from the connection's
    // start does not count as the loss.
    ASSERT_TRUE(WaitFor([&] { return Count("missing", d.Connection) == missingBefore + 1; }));
    Pump(300);
    EXPECT_EQ(Count("missing", d.Connection), missingBefore + 1) << "a lost device is reported once";
    EXPECT_EQ(Count("restore", d.Connection), 0);
    Sim.Execute("silent " + std::to_string(d.Sim) + " off");
    ASSERT_TRUE(WaitFor([&] { return Count("restore", d.Connection) == 1; }));
    // Coming back is reported as a restore and not as a second establishment.
    EXPECT_EQ(Count("established", d.Connection), 1);
}

// The connection is created without an address, so the library can reach the controller only after
// the controller has sent something itself.
TEST_F(THwApiTest, DeviceAddressIsLearntFromItsFirstAuthenticDatagram) {
    TSerial serial{0x4B, 0, 0, 0, 0, 7};
    int sim = Sim.AddController(577, serial, false);
    // Points the controller at the library's port, so that it can speak first.
    Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(LibraryPort));
    TQhxNativeMdDeviceSerial s;
    std::copy(serial.begin(), serial.end(), s.Bytes);
    QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
    QhxHandle keys[] = {FactoryKey}; // the controller is not paired
    QhxHandle transport = QhxApiTE1McProtocol_Create(keys, 1, 2, 0, 2, 1048);
    QhxHandle command = QhxApiZorvanMcProtocol_Create();
    // The last two arguments are the address and port that AddDevice fills in; here both are 0.
    QhxHandle connection = QhxApiMcConnectionUDP_Create(Port, device, transport, command, 1000, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Count("udp", connection) == 1 && !States[device].empty(); }));
    // Needs a request to the controller, so its success shows that the learnt address is used for
    // sending too.
    auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(command, 1));
    ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
    EXPECT_EQ(Types[device], std::make_pair(uint16_t(577), uint32_t(0x0100)));
}

// Two controllers hold the installation key. The library has that key for the first one and only
// the factory key for the second.
TEST_F(THwApiTest, PairedControllerRefusesTheFactoryKey) {
    auto paired = AddDevice(577, 8, false, Installation, true);
    auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(paired.Command, 1));
    EXPECT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
    auto factoryOnly = AddDevice(577, 9, false, Installation, false);
    finish = Run(QhxApiAbrinMcTaskTypeGet_Create(factoryOnly.Command, 1));
    EXPECT_EQ(finish.State, qhxMcTaskFailed);
    // The controller counted no request, so it turned the datagrams away before handling them and
    // did not merely answer with an error.
    Sim.Inspect(factoryOnly.Sim, 0, [](TSimController& c) { EXPECT_EQ(c.Requests, 0u); });
}

// Both tasks take the lock of the same device in jobs of their own. Without the lock, the quick
// type request would finish before the 150 ms delay.
TEST_F(THwApiTest, InstanceLockRunsOneTaskOfADeviceAtATime) {
    auto d = AddDevice(577, 10, false);
    QhxHandle first = QhxApiMcTaskInstanceLock_Create(QhxApiMcTaskDelay_Create(150), d.Device);
    QhxHandle second =
        QhxApiMcTaskInstanceLock_Create(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1), d.Device);
    QhxHandle job1 = QhxApiMcJob_Create(first), job2 = QhxApiMcJob_Create(second);
    // Waits for the second job only; that the first has finished by then is what shows the order.
    ASSERT_TRUE(WaitFor([&] { return Finished.count(job2) > 0; }));
    ASSERT_EQ(Finished.count(job1), 1u) << "the second lock waited for the first";
    EXPECT_EQ(Finished[job2].front().State, qhxMcTaskSucceeded);
    // a task that belongs to a job cannot be closed or given to another job
    QhxHandle delay = QhxApiMcTaskDelay_Create(10);
    QhxHandle job3 = QhxApiMcJob_Create(delay);
    // The delay already belongs to job3. Both refused calls return 0 and must leave the job
    // intact, which the wait below confirms.
    EXPECT_EQ(QhxApiMcJob_Create(delay), 0u);
    EXPECT_EQ(QhxApiMcHandle_Close(delay), 0);
    ASSERT_TRUE(WaitFor([&] { return Finished.count(job3) > 0; }));
}

// The delay tasks are never given to a job or closed, so all 200 handles are alive at once and
// none may repeat. The set starts with the handles the fixture made.
TEST_F(THwApiTest, HandlesAreSmallPositiveAndUnique) {
    std::set<QhxHandle> seen{Port, FactoryKey, InstallationKey};
    for (int i = 0; i < 200; ++i) {
        QhxHandle h = QhxApiMcTaskDelay_Create(1);
        ASSERT_GT(h, 0u);
        ASSERT_TRUE(seen.insert(h).second) << "handle " << h << " given twice while alive";
    }
    // The set is ordered, so its last element is the largest handle.
    EXPECT_LT(*seen.rbegin(), 1000u);
    EXPECT_EQ(QhxApiMcHandle_Close(999999), 0);
}

} // namespace kord::qhx::test

namespace kord::qhx::test {

// The other form of the alertable wait: the caller polls the library's descriptor and then dispatches.
TEST_F(THwApiTest, WaitDescriptorSignalsWorkForAnOuterLoop) {
    auto d = AddDevice(577, 11, false);
    int fd = QhxApiManager_GetWaitDescriptor();
    ASSERT_GE(fd, 0);
    // The delay makes the descriptor signal a timer that has run out as well as a datagram that
    // has come in.
    QhxHandle all[] = {QhxApiMcTaskDelay_Create(50), QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1)};
    QhxHandle job = QhxApiMcJob_Create(QhxApiMcTaskBlock_Create(all, 2, qhxMcTaskExecuteAll));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The library is called only when poll reports the descriptor, so work that fails to signal it
    // would leave the job unfinished until the deadline. Run cannot be used here, because it
    // drives the library with its own wait.
    while (!Finished.count(job) && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) QhxApiManager_Dispatch();
    }
    ASSERT_EQ(Finished.count(job), 1u);
    EXPECT_EQ(Finished[job].front().State, qhxMcTaskSucceeded);
    EXPECT_EQ(Types[d.Device].first, 577);
}

// Puts a task that fails in front of one that works and compares the two kinds of block by whether
// the second task reached its controller.
TEST_F(THwApiTest, BlockExecutingAllRunsEveryTaskAndReportsTheFailure) {
    auto d = AddDevice(577, 12, false);
    auto silent = AddDevice(577, 13, false);
    Sim.Execute("silent " + std::to_string(silent.Sim) + " on");
    uint8_t card[40] = {9, 8, 7, 6, 5};
    QhxHandle all[] = {QhxApiAbrinMcTaskTypeGet_Create(silent.Command, 1),
                       QhxApiAbrinMcTaskTemporaryCardAdd_Create(d.Command, card)};
    auto finish = Run(QhxApiMcTaskBlock_Create(all, 2, qhxMcTaskExecuteAll));
    EXPECT_EQ(finish.State, qhxMcTaskFailed);
    // The block carries the error of the task that failed, although a later one succeeded.
    EXPECT_EQ(finish.Error, "Device does not answer");
    Sim.Inspect(d.Sim, 0, [](TSimController& c) { EXPECT_EQ(c.TemporaryCards.size(), 1u); });
    // until failed: the second task never runs
    QhxHandle untilFailed[] = {QhxApiAbrinMcTaskTypeGet_Create(silent.Command, 1),
                               QhxApiAbrinMcTaskTemporaryCardDelete_Create(d.Command, card)};
    EXPECT_EQ(Run(QhxApiMcTaskBlock_Create(untilFailed, 2, qhxMcTaskExecuteUntilFailed)).State,
              qhxMcTaskFailed);
    Sim.Inspect(d.Sim, 0, [](TSimController& c) { EXPECT_EQ(c.TemporaryCards.size(), 1u); });
}

} // namespace kord::qhx::test

namespace kord::qhx::test {

TEST_F(THwApiTest, CreatingATaskSendsNothingTheJobDoes) {
    auto d = AddDevice(577, 14, false, {}, false, 60000); // no keep-alive within the test
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    QhxHandle write = QhxApiAbrinMcTaskEepromSetFull_Create(d.Command, data, nullptr, sizeof data, 0, 14, 1);
    ASSERT_NE(write, 0u);
    // Time for a request sent too early to reach the controller.
    Pump(200);
    Sim.Inspect(d.Sim, 0, [](TSimController& c) { EXPECT_EQ(c.Requests, 0u); });
    ASSERT_EQ(Run(write).State, qhxMcTaskSucceeded);
    // The eight bytes fit into one request, so a second one would be a needless repeat.
    Sim.Inspect(d.Sim, 0, [](TSimController& c) { EXPECT_EQ(c.Requests, 1u); });
}

TEST_F(THwApiTest, RefusedCallsLeaveTheirReasonInTheLastError) {
    auto d = AddDevice(577, 15, false);
    EXPECT_EQ(QhxApiAbrinMcTaskFirmwareUpdate_Create(d.Command, nullptr, 0, 512,
                                                     qhxAbrinMcFirmwareUpdateLogIgnore,
                                                     qhxAbrinMcFirmwareUpdateLogSkipBlocking),
              0u);
    // too small a buffer: false and the length the text needs; then the whole text
    char small[4];
    // Goes in as the size of the buffer and comes back as the size the text needs, including its
    // final zero: 27 characters give 28.
    int32_t length = sizeof small;
    EXPECT_EQ(QhxApiGetLastErrorMessage(small, &length), 0);
    ASSERT_EQ(length, int32_t(std::string("The firmware image is empty").size() + 1));
    std::string text(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(QhxApiGetLastErrorMessage(text.data(), &length), 1);
    // Cuts off the final zero, which the comparison would otherwise count as a character. The
    // failed read before did not clear the message.
    text.resize(static_cast<std::size_t>(length - 1));
    EXPECT_EQ(text, "The firmware image is empty");
    // a transport protocol is no command protocol, and handles of the wrong kind are named
    EXPECT_EQ(QhxApiAbrinMcTaskTypeGet_Create(d.Transport, 1), 0u);
    EXPECT_EQ(LastError(), "Handle " + std::to_string(d.Transport) + " is no command protocol");
    EXPECT_EQ(QhxApiMcPortRS232_Create(0, 19200), 0u);
    EXPECT_EQ(LastError(), "Invalid serial port number 0");
    QhxApiManager_SetSetting("SerialPort.COM77", "/nonexistent/tty");
    EXPECT_EQ(QhxApiMcPortRS232_Create(77, 19200), 0u);
    EXPECT_NE(LastError().find("Cannot open serial port COM77 (/nonexistent/tty)"), std::string::npos);
    // a line another program of ours talks on (a desktop card reader) is left to it
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    // The other side of a pseudo-terminal can be opened only after grantpt and unlockpt.
    ASSERT_EQ(unlockpt(terminal), 0);
    // Copied at once, since ptsname returns a buffer that a later call may overwrite.
    const std::string line = ptsname(terminal);
    const int held = open(line.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file description, not to the process. The library's own open of
    // the line therefore conflicts with this lock even though both happen in one process.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    QhxApiManager_SetSetting("SerialPort.COM78", line.c_str());
    EXPECT_EQ(QhxApiMcPortRS232_Create(78, 19200), 0u);
    EXPECT_EQ(LastError(),
              "Cannot open serial port COM78 (" + line + "): the port is in use by another program");
    close(held);
    close(terminal);
}

} // namespace kord::qhx::test
