/*
 * Starts the library on the test's own thread, lets it talk to a simulator over loopback UDP or a
 * pseudo-terminal, and records what the library calls back. The callbacks reach the running
 * fixture through one static pointer and append to its containers, which the tests then read.
 * Nothing arrives by itself: a test has to drive the library, mostly through WaitFor, Pump or Run,
 * and the callbacks run inside that wait. A usual test sets up a device with AddDevice, passes a
 * task on its command handle to Run and then inspects the records or the simulated controller.
 */
#pragma once
// A started library on this thread, a simulator, and recorders for every callback.
#include "hwapi/QhxApi.h"
#include "hwapi/WireSeal.h"
#include "hwapi/simulator/Simulator.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace kord::qhx::test {

// One finish as the callback reported it; a null error text is stored as an empty string.
struct TFinish {
    TQhxMcTaskState State;
    std::string Error;
};

// Sim is the simulator's number for the controller, used in its text commands and in Inspect. The
// others are library handles, where 0 means that nothing was created.
struct TDeviceSetup {
    int Sim = -1;
    QhxHandle Device = 0, Transport = 0, Command = 0, Connection = 0;
    TSerial Serial{};
};

class THwApiTest : public ::testing::Test {
protected:
    // The callbacks are lambdas without captures, so that they convert to plain function pointers,
    // and this is their only way to the fixture. It has to be set from before the library starts
    // until after it has shut down.
    static inline THwApiTest* Current = nullptr;

    // Static, because the initializer of Sim calls it while the fixture is still being
    // constructed.
    static TSimulator::TOptions SimOptions() {
        TSimulator::TOptions o;
        o.HeartbeatMs = 100;
        o.LogRetryMs = 100;
        return o;
    }

    // A failed ASSERT in StartLibrary returns only from that function, but gtest sees the fatal
    // failure after SetUp and skips the test body; TearDown still runs.
    void SetUp() override {
        Current = this;
        Thread = std::this_thread::get_id();
        StartLibrary(0);
    }

    // Starts the library with its UDP port at localPort (0: any free one).
    void StartLibrary(uint16_t localPort) {
        ASSERT_TRUE(QhxApiManager_Startup());
        QhxApiManager_SetSetting("BindAddress", "127.0.0.1");
        // Generous enough for a loaded machine running many tests at once; a silent device still ends a job
        // in about two seconds.
        QhxApiManager_SetSetting("RequestTimeoutMs", "400");
        // A first try and four repeats of 400 ms make 5 * 400 = 2000 ms, which fits into the 5000
        // ms of WaitFor and the 8000 ms of Run.
        QhxApiManager_SetSetting("RequestRetries", "4");
        // Value-initialised, so a callback that is not assigned below stays null.
        TQhxApiCallbacks cb{};
        cb.FMcConnectionActivityEstablished = [](QhxHandle c) { Current->Note("established", c); };
        cb.FMcConnectionActivityMissing = [](QhxHandle c) { Current->Note("missing", c); };
        cb.FMcConnectionActivityRestore = [](QhxHandle c) { Current->Note("restore", c); };
        cb.FMcConnectionUDPChanged = [](QhxHandle c, int32_t, int32_t, uint32_t, uint16_t) {
            Current->Note("udp", c);
        };
        cb.FMcConnectionUDPSabotage = [](QhxHandle c, uint32_t) { Current->Note("sabotage", c); };
        // The finish is stored before the hook runs, so OnFinished already finds it in Finished.
        // Finishes are appended rather than overwritten, which lets a test notice a second one.
        cb.FMcJobFinished = [](QhxHandle job, const char* error, TQhxMcTaskState state) {
            Current->Note("finished", job);
            Current->Finished[job].push_back({state, error ? error : ""});
            if (Current->OnFinished) Current->OnFinished(job);
        };
        cb.FMcJobStarted = [](QhxHandle job) { Current->Note("started", job); };
        cb.FMcJobProgress = [](QhxHandle job, int32_t percent) {
            Current->Note("progress", job);
            Current->Progress[job].push_back(percent);
        };
        // The record is copied, so tests can read it after the callback has returned.
        cb.FNativeMcDeviceAnnounce = [](QhxHandle c, QhxHandle master,
                                        const TQhxNativeMcDeviceAnnounceParameters* p) {
            Current->Note("announce", c);
            Current->Announces.push_back({*p, master});
        };
        // The hook runs after the event is noted but before the records are stored. A hook that
        // throws therefore leaves a "log" event behind and nothing in Logs or LogConnections.
        cb.FNativeMcLogPublish = [](QhxHandle c, const TQhxNativeMcLogRecord* records, int32_t count) {
            Current->Note("log", c);
            if (Current->LogHook) Current->LogHook(count);
            Current->Logs.insert(Current->Logs.end(), records, records + count);
            Current->LogConnections.push_back(c);
        };
        cb.FNativeMcSourceStatePublish = [](QhxHandle d, const TQhxNativeMcSourceState* states,
                                            int32_t count) {
            Current->Note("states", d);
            Current->States[d].insert(Current->States[d].end(), states, states + count);
        };
        cb.FNativeMcTypePublish = [](QhxHandle d, uint16_t type, uint32_t version) {
            Current->Note("type", d);
            Current->Types[d] = {type, version};
        };
        ASSERT_TRUE(QhxApiManager_SetCallbacks(&cb));
        Port = QhxApiMcPortUDP_Create(localPort);
        ASSERT_NE(Port, 0u) << LastError();
        // With localPort 0 the system picks the port, so the real number is read back;
        // RestartLibrary and the simulator's host command need it.
        LibraryPort = static_cast<uint16_t>(QhxApiMcPortUDP_GetLocalPort(Port));
        FactoryKey = QhxApiTE1McKey_Create(DefaultFactoryKey.data(), Table, 0);
        InstallationKey = QhxApiTE1McKey_Create(Installation.data(), Table, 0);
    }

    // The library stops and starts again on the same UDP port; every handle of before is gone.
    void RestartLibrary() {
        // The recorders are not cleared, so they still hold entries under the handles of the
        // earlier run. The keys and the port are created anew by StartLibrary.
        QhxApiManager_Shutdown();
        StartLibrary(LibraryPort);
    }

    // The session of the library or of a simulated controller at port, learnt as a peer learns it: an
    // authentic datagram (probe) that names no session is answered with it. fd is the socket it goes from.
    uint64_t LearnSession(int fd, uint16_t port, const TKeyBytes& keyBytes, TWireMessage probe) {
        TWireKey key(keyBytes);
        probe.ReceiverSession = 0;
        // A probe without a sender session gets an arbitrary one other than zero; a session the
        // caller has set is kept.
        if (probe.SenderSession == 0) probe.SenderSession = 0x5E55;
        auto sealed = key.Seal(EncodeMessage(probe));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(fd, sealed.data(), sealed.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        uint64_t session = 0;
        // The receive must not block: when the library is the peer, it can answer only while
        // WaitFor runs it on this same thread. One datagram is taken per round, and those that do
        // not open with the key or are of another kind are passed over.
        EXPECT_TRUE(WaitFor([&] {
            uint8_t buffer[2048];
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            std::vector<uint8_t> plain;
            if (n <= 0 || !key.Open(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), plain))
                return false;
            auto m = DecodeMessage(plain);
            if (m && m->Kind == wkSession) session = m->SenderSession;
            return session != 0;
        })) << "no session answer";
        // Still 0 after a timeout; the failed EXPECT marks the test but does not stop the caller.
        return session;
    }

    // The library goes first, because a callback during the shutdown would still go through
    // Current.
    void TearDown() override {
        QhxApiManager_Shutdown();
        Current = nullptr;
    }

    // A call on a foreign thread is only counted here; a test that cares compares WrongThread with
    // 0 at its end.
    void Note(const char* what, QhxHandle handle) {
        if (std::this_thread::get_id() != Thread) ++WrongThread;
        Events.emplace_back(what, handle);
    }
    int Count(const std::string& what, QhxHandle handle) const {
        int n = 0;
        for (auto& [w, h] : Events)
            if (w == what && h == handle) ++n;
        return n;
    }

    // Gives "?" when the call reports failure, as it does for a text that does not fit into the
    // buffer.
    static std::string LastError() {
        char text[1024];
        int32_t length = sizeof text;
        return QhxApiGetLastErrorMessage(text, &length) ? text : "?";
    }

    // Waits in the library until pred holds; false after timeoutMs.
    bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
        // The condition is tested before the first wait and again after the last one, so one that
        // already holds returns at once without running the library.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QhxApiManager_Wait(10);
        }
        return true;
    }
    // The condition never holds, so the library runs for the whole time and the false result means
    // nothing.
    void Pump(int ms) {
        WaitFor([] { return false; }, ms);
    }

    // A controller of the simulator on UDP (address given to the connection) or on a pseudo-terminal. Its
    // connection is given the installation key (and so is paired) when the controller holds a key.
    TDeviceSetup AddDevice(uint16_t type, uint8_t last, bool pty, std::optional<TKeyBytes> simKey = {},
                           std::optional<bool> installationKey = {}, int periodMs = 300) {
        // Unless told otherwise, the library gets the installation key exactly when the controller
        // holds a key. A test that wants the two sides to disagree passes installationKey itself.
        bool withInstallationKey = installationKey.value_or(simKey.has_value());
        TDeviceSetup d;
        d.Serial = {0x4B, 0x00, 0x00, 0x00, 0x00, last};
        d.Sim = Sim.AddController(type, d.Serial, pty, simKey);
        TQhxNativeMdDeviceSerial serial;
        std::copy(d.Serial.begin(), d.Serial.end(), serial.Bytes);
        d.Device = QhxApiNativeMcDevice_Create(&serial, type);
        std::vector<QhxHandle> keys;
        if (withInstallationKey) keys.push_back(InstallationKey);
        keys.push_back(FactoryKey);
        d.Transport = QhxApiTE1McProtocol_Create(keys.data(), static_cast<int32_t>(keys.size()), pty ? 9 : 2,
                                                 0, 2, 1048);
        d.Command = QhxApiAbrinMcProtocol_Create();
        auto info = Sim.Info(d.Sim);
        if (pty) {
            // The path must be set before the port is created under the same number. With last = 1
            // that is COM11, so last has to differ between the pseudo-terminal devices of a test.
            std::string com = "SerialPort.COM" + std::to_string(10 + last);
            QhxApiManager_SetSetting(com.c_str(), info.PtyPath.c_str());
            QhxHandle port = QhxApiMcPortRS232_Create(10 + last, 19200);
            EXPECT_NE(port, 0u) << LastError();
            d.Connection = QhxApiMcConnectionRS232_Create(port, d.Device, d.Transport, d.Command, periodMs);
        } else {
            d.Connection = QhxApiMcConnectionUDP_Create(Port, d.Device, d.Transport, d.Command, periodMs,
                                                        INADDR_LOOPBACK, info.UdpPort);
        }
        // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. The
        // caller gets the setup even when a handle is 0.
        EXPECT_NE(d.Connection, 0u) << LastError();
        return d;
    }

    // Runs the task as a job and waits for its finish.
    TFinish Run(QhxHandle task, int timeoutMs = 8000) {
        EXPECT_NE(task, 0u) << LastError();
        QhxHandle job = QhxApiMcJob_Create(task);
        EXPECT_NE(job, 0u) << LastError();
        EXPECT_TRUE(WaitFor([&] { return Finished.count(job) > 0; }, timeoutMs)) << "job never finished";
        // Checked with count first, since operator[] would insert an empty list and front() of
        // that is undefined. After a timeout the caller gets an idle state, which matches none of
        // the expected ends.
        return Finished.count(job) ? Finished[job].front() : TFinish{qhxMcTaskIdle, "none"};
    }

    static inline const uint8_t Table[128] = {};
    static constexpr TKeyBytes Installation = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                               12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                               23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

    // Constructed before SetUp and destroyed after TearDown, so the simulated controllers outlive
    // the library.
    TSimulator Sim{SimOptions()};
    std::thread::id Thread;
    int WrongThread = 0;
    std::vector<std::pair<std::string, QhxHandle>> Events;
    // Presence of the key is the sign that a job has finished. Reading Finished[job] earlier would
    // insert an empty entry and make the waits on count(job) end too soon.
    std::map<QhxHandle, std::vector<TFinish>> Finished;
    // Runs inside the finished callback, for whichever job finished. It often refers to locals of
    // a test, so it must be replaced or cleared before those go out of scope.
    std::function<void(QhxHandle)> OnFinished;
    std::function<void(int)> LogHook;
    std::vector<std::pair<TQhxNativeMcDeviceAnnounceParameters, QhxHandle>> Announces;
    std::vector<TQhxNativeMcLogRecord> Logs;
    // One entry per publish call, not per record, so its indexes do not match those of Logs.
    std::vector<QhxHandle> LogConnections;
    std::map<QhxHandle, std::vector<TQhxNativeMcSourceState>> States;
    std::map<QhxHandle, std::pair<uint16_t, uint32_t>> Types;
    std::map<QhxHandle, std::vector<int>> Progress;
    QhxHandle Port = 0, FactoryKey = 0, InstallationKey = 0;
    uint16_t LibraryPort = 0;
};

} // namespace kord::qhx::test
