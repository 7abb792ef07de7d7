// Who may speak for a device, and what a lossy or slow link does to log records: forged datagrams under
// the factory key move nothing of a paired device, and every log record reaches the callback once, in order.
#include "HwApiFixture.h"
#include "support/LossyProxy.h"

#include "hwapi/WireSeal.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kord::qhx::test {

namespace {

using kord::test::TLossyProxy;
using kord::test::TWireSocket;

// The source id 4711 is the mark that MarkedStatePublished looks for, so a forged state can be
// told from the states the simulated controller publishes itself.
TQhxNativeMcSourceState MarkedState() {
    TQhxNativeMcSourceState s{};
    s.AssignedValues = 1;
    s.Source = qhxNativeMcSourceInput;
    s.SourceId = 4711;
    return s;
}

// The caller picks the key, so the same message can go out as a forgery under the factory key or
// as a genuine one under the installation key.
std::vector<uint8_t> Sealed(const TKeyBytes& key, TWireMessage m) {
    return TWireKey(key).Seal(EncodeMessage(m));
}

// Sets a made-up sender session and leaves the receiver session at its default. Tests that need a
// request or real sessions overwrite Kind, SenderSession and ReceiverSession afterwards, before
// sealing, because the sealed bytes no longer change with the message.
TWireMessage WirePublish(const TSerial& serial, uint8_t command, uint64_t sequence,
                         std::vector<uint8_t> payload) {
    TWireMessage m;
    m.Kind = wkPublish;
    m.Command = command;
    m.Sequence = sequence;
    m.Serial = serial;
    m.SenderSession = 0x5E55;
    m.Payload = std::move(payload);
    return m;
}

// Reads the number after the first "name=" in the text, so "forged=3" gives 3. A missing field
// gives -1, which fails a comparison with 0 instead of passing as a clean count. Text without a
// number after the equals sign makes std::stoi throw.
int ShownField(const std::string& text, const std::string& name) {
    auto at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + name.size() + 1));
}

} // namespace

class TWireTrustTest : public THwApiTest {
protected:
    // A controller paired with the installation key, whose connection learns the address from the device
    // (the connection manager's way), heard and paired before the test goes on.
    TDeviceSetup AddPairedLearning(uint8_t last) {
        TDeviceSetup d;
        d.Serial = {0x4B, 0, 0, 0, 0, last};
        d.Sim = Sim.AddController(577, d.Serial, false, Installation);
        // The simulated controller is told where the library listens, because the connection below
        // is created with address 0 and port 0 and has nowhere to send until the controller has
        // been heard.
        Sim.Execute("host " + std::to_string(d.Sim) + " 127.0.0.1:" + std::to_string(LibraryPort));
        TQhxNativeMdDeviceSerial s;
        std::copy(d.Serial.begin(), d.Serial.end(), s.Bytes);
        d.Device = QhxApiNativeMcDevice_Create(&s, 577);
        // Both keys are given to the protocol, so a datagram under the factory key is not refused
        // merely because the library lacks that key. The count passed on the next line has to
        // match this array.
        QhxHandle keys[] = {InstallationKey, FactoryKey};
        d.Transport = QhxApiTE1McProtocol_Create(keys, 2, 2, 0, 2, 1048);
        d.Command = QhxApiZorvanMcProtocol_Create();
        d.Connection = QhxApiMcConnectionUDP_Create(Port, d.Device, d.Transport, d.Command, 1000, 0, 0);
        // Waits for the address event and a first state. Later checks that the "udp" count is
        // still 1 rest on this: a second event would mean the address was taken from another
        // datagram.
        EXPECT_TRUE(WaitFor([&] { return Count("udp", d.Connection) == 1 && !States[d.Device].empty(); }));
        return d;
    }
    // Looks through all the recorded states and not just the latest, since a genuine publish may
    // have followed a forged one.
    bool MarkedStatePublished(QhxHandle device) {
        for (auto& s : States[device])
            if (s.SourceId == 4711) return true;
        return false;
    }
};

TEST_F(TWireTrustTest, ForgedFactoryKeyDatagramsMoveNothingOfAPairedDevice) {
    auto d = AddPairedLearning(40);
    TWireSocket attacker;
    // The numbers start a million above the initial one, so the forged datagrams do not look old.
    // The test then waits for the forged counter, not the replay counter.
    uint64_t sequence = InitialSequence() + 1000000;
    auto state = MarkedState();
    for (auto m : {WirePublish(d.Serial, wcTypePublish, sequence, TLeWriter().U16(9).U32(0xBAD).Bytes),
                   WirePublish(d.Serial, wcStatePublish, sequence + 1,
                               TLeWriter().U16(1).Raw(&state, sizeof state).Bytes)})
        attacker.SendTo(LibraryPort, Sealed(DefaultFactoryKey, m));
    TQhxApiStatistics st{};
    // Waiting for the drop counter proves that both datagrams arrived and were judged. Without it
    // the checks below, which expect nothing to have happened, would pass before the library had
    // read anything.
    ASSERT_TRUE(WaitFor([&] {
        QhxApiManager_GetStatistics(&st);
        return st.DroppedForged >= 2;
    }));
    Pump(200);
    EXPECT_EQ(Count("udp", d.Connection), 1) << "the device's address stays where the device is";
    // Uses count() because operator[] would create the entry it is testing for. No type was asked
    // for yet, so an entry here could only come from a publish; the genuine one, 577 with 0x0100,
    // is checked after the task below.
    EXPECT_EQ(Types.count(d.Device), 0u) << "a forged type publish reached the callback";
    EXPECT_FALSE(MarkedStatePublished(d.Device)) << "a forged state publish reached the callback";
    // the host still speaks the installation key to the device's own address
    auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1));
    ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
    EXPECT_EQ(Types[d.Device], std::make_pair(uint16_t(577), uint32_t(0x0100)));
    // The simulator counts what it received under a wrong key, so 0 shows that the forged
    // datagrams did not make the host switch to the factory key when talking to this device.
    EXPECT_EQ(ShownField(Sim.Execute("show " + std::to_string(d.Sim)), "forged"), 0);
}

TEST_F(TWireTrustTest, ForgedFactoryKeyDatagramBeforeThePairedDeviceSpokeMovesNothing) {
    // a fresh library: the paired controller's connection learns its address and was never heard
    TSerial serial{0x4B, 0, 0, 0, 0, 47};
    // Unlike AddPairedLearning, this does not yet tell the controller where the library is, and
    // the connection below has no address either. The forged datagrams are therefore the first the
    // library hears in this serial's name.
    int sim = Sim.AddController(577, serial, false, Installation);
    TQhxNativeMdDeviceSerial s;
    std::copy(serial.begin(), serial.end(), s.Bytes);
    QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
    QhxHandle keys[] = {InstallationKey, FactoryKey};
    QhxHandle connection =
        QhxApiMcConnectionUDP_Create(Port, device, QhxApiTE1McProtocol_Create(keys, 2, 2, 0, 2, 1048),
                                     QhxApiZorvanMcProtocol_Create(), 1000, 0, 0);
    TWireSocket attacker;
    uint64_t sequence = InitialSequence();
    auto state = MarkedState();
    for (auto m : {WirePublish(serial, wcTypePublish, sequence, TLeWriter().U16(9).U32(0xBAD).Bytes),
                   WirePublish(serial, wcStatePublish, sequence + 1,
                               TLeWriter().U16(1).Raw(&state, sizeof state).Bytes)})
        attacker.SendTo(LibraryPort, Sealed(DefaultFactoryKey, m));
    TQhxApiStatistics st{};
    ASSERT_TRUE(WaitFor([&] {
        QhxApiManager_GetStatistics(&st);
        return st.DroppedForged >= 2;
    }));
    Pump(200);
    // An address learned from a forgery would send the host's later traffic to the forger's
    // socket, so the count has to stay 0 until the genuine controller speaks.
    EXPECT_EQ(Count("udp", connection), 0) << "a forged datagram gave the device an address";
    EXPECT_EQ(Types.count(device), 0u);
    EXPECT_TRUE(States[device].empty());
    // the genuine controller is then heard where it is
    Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(LibraryPort));
    // The count reaches exactly 1 here because it was 0 before: the address comes from the genuine
    // controller, and the earlier forgeries did not stop it from being learned.
    ASSERT_TRUE(WaitFor([&] { return Count("udp", connection) == 1 && !States[device].empty(); }));
    EXPECT_FALSE(MarkedStatePublished(device));
}

TEST_F(TWireTrustTest, ForgedHighSequenceNumberDoesNotSilenceTheDevice) {
    auto d = AddPairedLearning(41);
    TWireSocket attacker;
    auto state = MarkedState();
    // The number is next to the largest possible one. If the library recorded it before refusing
    // the datagram, every genuine number after it would look old and the device would go silent.
    attacker.SendTo(LibraryPort,
                    Sealed(DefaultFactoryKey,
                           WirePublish(d.Serial, wcStatePublish, std::numeric_limits<uint64_t>::max() - 1,
                                       TLeWriter().U16(1).Raw(&state, sizeof state).Bytes)));
    TQhxApiStatistics st{};
    ASSERT_TRUE(WaitFor([&] {
        QhxApiManager_GetStatistics(&st);
        return st.DroppedForged >= 1;
    }));
    // the genuine device's publishes and answers are still taken
    std::size_t before = States[d.Device].size();
    // Growth beyond the size noted after the forgery shows that new publishes are accepted; the
    // three tasks that follow show the same for answers to requests.
    ASSERT_TRUE(WaitFor([&] { return States[d.Device].size() > before; }));
    for (int i = 0; i < 3; ++i) {
        auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1));
        ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
    }
    EXPECT_FALSE(MarkedStatePublished(d.Device));
}

// The factory key is public: a forger learns both sides' sessions from their session answers and floods
// each side with datagrams under it, with sequence numbers far above the genuine ones. The device that is
// not paired and its host still talk to each other afterwards.
TEST_F(TWireTrustTest, AFloodUnderTheFactoryKeyDoesNotPartAnUnpairedDeviceFromItsHost) {
    TDeviceSetup d;
    d.Serial = {0x4B, 0, 0, 0, 0, 42};
    // No key is passed, so this controller stays on the factory key, and the protocol below gets
    // that key alone. Here the key cannot separate genuine datagrams from forged ones.
    d.Sim = Sim.AddController(577, d.Serial, false);
    const uint16_t simPort = Sim.Info(d.Sim).UdpPort;
    Sim.Execute("host " + std::to_string(d.Sim) + " 127.0.0.1:" + std::to_string(LibraryPort));
    TQhxNativeMdDeviceSerial s;
    std::copy(d.Serial.begin(), d.Serial.end(), s.Bytes);
    d.Device = QhxApiNativeMcDevice_Create(&s, 577);
    d.Transport = QhxApiTE1McProtocol_Create(&FactoryKey, 1, 2, 0, 2, 1048);
    d.Command = QhxApiZorvanMcProtocol_Create();
    d.Connection = QhxApiMcConnectionUDP_Create(Port, d.Device, d.Transport, d.Command, 1000, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Count("udp", d.Connection) == 1 && !States[d.Device].empty(); }));
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1)).State, qhxMcTaskSucceeded);

    // A stale datagram to each side is answered with that side's session.
    TWireSocket attacker;
    const TWireKey factory(DefaultFactoryKey);
    // Sends a ping naming a receiver session that does not exist and returns the sender session of
    // the answer. It tries 100 times with a 20 ms pump between reads, about two seconds in all,
    // and skips anything that does not open or is not a session answer. The read does not block,
    // so the pumping goes on. A result of 0 means no answer, which the assertions below reject.
    const auto sessionOf = [&](uint16_t port) -> uint64_t {
        TWireMessage probe = WirePublish(d.Serial, wcStatePublish, InitialSequence(), {});
        probe.Kind = wkRequest;
        probe.Command = wcPing;
        probe.ReceiverSession = 0x0BAD;
        attacker.SendTo(port, Sealed(DefaultFactoryKey, probe));
        for (int i = 0; i < 100; ++i) {
            Pump(20);
            uint8_t buffer[2048];
            const ssize_t n = recv(attacker.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            std::vector<uint8_t> plain;
            if (n > 0 && factory.Open(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), plain))
                if (auto answer = DecodeMessage(plain); answer && answer->Kind == wkSession)
                    return answer->SenderSession;
        }
        return 0;
    };
    const uint64_t hostSession = sessionOf(LibraryPort), deviceSession = sessionOf(simPort);
    ASSERT_NE(hostSession, 0u);
    ASSERT_NE(deviceSession, 0u);

    // 1,500 datagrams to each side, in the names of the other side's present session.
    uint64_t sequence = uint64_t(1) << 62;
    auto state = MarkedState();
    // Both directions draw from one counter that starts at 2^62, so no number repeats: the first
    // round uses 2^62 + 1 toward the host and 2^62 + 2 toward the device, and the last ends at
    // 2^62 + 3000.
    for (int i = 0; i < 1500; ++i) {
        TWireMessage toHost = WirePublish(d.Serial, wcStatePublish, ++sequence,
                                          TLeWriter().U16(1).Raw(&state, sizeof state).Bytes);
        // Each datagram names the present sessions of both sides, swapped for the direction, so it
        // cannot be refused for a stale session as the probe was.
        toHost.SenderSession = deviceSession;
        toHost.ReceiverSession = hostSession;
        attacker.SendTo(LibraryPort, Sealed(DefaultFactoryKey, toHost));
        TWireMessage toDevice = WirePublish(d.Serial, wcPing, ++sequence, {});
        toDevice.Kind = wkRequest;
        toDevice.SenderSession = hostSession;
        toDevice.ReceiverSession = deviceSession;
        attacker.SendTo(simPort, Sealed(DefaultFactoryKey, toDevice));
        // Pumps in rounds 0, 100 and so on up to 1400, so the library gets turns during the flood
        // and does not meet it only at the end.
        if (i % 100 == 0) Pump(1);
    }
    Pump(300);

    // The host still asks and the device still answers; the device's publishes still arrive.
    for (int i = 0; i < 3; ++i) {
        const auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1));
        ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
    }
    const std::size_t before = States[d.Device].size();
    ASSERT_TRUE(WaitFor([&] { return States[d.Device].size() > before; }));
    EXPECT_FALSE(MarkedStatePublished(d.Device)) << "a forged state reached the callback";
    EXPECT_EQ(Count("udp", d.Connection), 1) << "the device's address moved";
    // A count above 0 shows that the flood reached the device and was recognised there. Otherwise
    // the successful tasks above would prove little.
    EXPECT_GT(ShownField(Sim.Execute("show " + std::to_string(d.Sim)), "forged"), 0);
}

TEST_F(TWireTrustTest, RetriesToAPairedDeviceKeepItsKey) {
    // no heartbeats: an unanswered device is missing, and only the host's retries reach it
    TSimulator::TOptions options = SimOptions();
    // Ten minutes is far longer than the test runs. The options are given to a simulator when it
    // is built, so this needs one of its own beside the fixture's.
    options.HeartbeatMs = 600000;
    TSimulator quiet(options);
    TSerial serial{0x4B, 0, 0, 0, 0, 42};
    int sim = quiet.AddController(577, serial, false, Installation);
    TQhxNativeMdDeviceSerial s;
    std::copy(serial.begin(), serial.end(), s.Bytes);
    QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
    QhxHandle keys[] = {InstallationKey, FactoryKey};
    QhxHandle command = QhxApiAbrinMcProtocol_Create();
    QhxHandle connection =
        QhxApiMcConnectionUDP_Create(Port, device, QhxApiTE1McProtocol_Create(keys, 2, 2, 0, 2, 1048),
                                     command, 300, INADDR_LOOPBACK, quiet.Info(sim).UdpPort);
    // Succeeds before the drops begin, so the failure of the second task comes from the silence
    // and not from a wrong key or address. The connection is given the controller's address
    // because it cannot count on a heartbeat to learn it.
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(command, 1)).State, qhxMcTaskSucceeded);
    quiet.Execute("drop " + std::to_string(sim) + " 100");
    ASSERT_TRUE(WaitFor([&] { return Count("missing", connection) == 1; }));
    // Running a task against the missing device forces retries. With both keys on offer, a host
    // that tried the factory key next would show up in the simulator's forged count, which is read
    // once the task has given up.
    EXPECT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(command, 1)).State, qhxMcTaskFailed);
    std::string shown = quiet.Execute("show " + std::to_string(sim));
    EXPECT_EQ(ShownField(shown, "forged"), 0)
        << "a retry went out under a key the device does not hold: " << shown;
}

TEST_F(TWireTrustTest, LossyLinkDeliversEveryLogRecordOnceInOrder) {
    TSerial serial{0x4B, 0, 0, 0, 0, 43};
    int sim = Sim.AddController(577, serial, false, Installation);
    // The proxy stands between both sides: the controller is told its port as the host, and the
    // connection is given the same port as the device. Log records and their confirmations thus
    // both cross the lossy link.
    TLossyProxy proxy(LibraryPort, Sim.Info(sim).UdpPort);
    Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(proxy.Port()));
    TQhxNativeMdDeviceSerial s;
    std::copy(serial.begin(), serial.end(), s.Bytes);
    QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
    QhxHandle keys[] = {InstallationKey};
    QhxApiMcConnectionUDP_Create(Port, device, QhxApiTE1McProtocol_Create(keys, 1, 2, 0, 2, 1048),
                                 QhxApiAbrinMcProtocol_Create(), 1000, INADDR_LOOPBACK, proxy.Port());
    // Enough records to go round the replay window many times over; more only cost time under a loaded
    // sanitizer run, whose time limit a slow but correct link would miss.
    const int total = 1000;
    Sim.Inspect(sim, 0, [&](TSimController& c) {
        // Each record carries its own index in Aux, which is what the order check compares. The
        // cast to 16 bits keeps the indexes distinct only up to 65536 records.
        for (int i = 0; i < total; ++i)
            c.AddLog(secInputNormal, static_cast<uint16_t>(i));
    });
    ASSERT_TRUE(WaitFor([&] { return Logs.size() >= std::size_t(total); }, 120000))
        << Logs.size() << " arrived";
    // The result is kept and not asserted at once, so a controller that fails to empty its log
    // does not hide the result of the order check. The controller may drop a record only once it
    // is confirmed, so an empty log means the confirmations got through too.
    bool emptied = WaitFor(
        [&] {
            bool empty = false;
            Sim.Inspect(sim, 0, [&](TSimController& c) { empty = c.Log.empty(); });
            return empty;
        },
        10000);
    Pump(300);
    // The wait above accepts more records than were sent, so the exact count is checked after a
    // further pump in which late repeats could still arrive. Together with Logs[i].Aux == i, this
    // excludes loss, doubling and reordering.
    ASSERT_EQ(Logs.size(), std::size_t(total));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(Logs[i].Aux, i) << "record " << i << " out of order or doubled";
    EXPECT_TRUE(emptied) << "the controller keeps confirmed records";
}

TEST_F(TWireTrustTest, LateDispatchHandsEachLogRecordOverOnce) {
    auto d = AddDevice(577, 44, false, Installation);
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1)).State, qhxMcTaskSucceeded);
    const int total = 200;
    Sim.Inspect(d.Sim, 0, [&](TSimController& c) {
        for (int i = 0; i < total; ++i)
            c.AddLog(secInputNormal, static_cast<uint16_t>(i));
    });
    std::vector<int> handOvers;
    // Notes how many records each callback brings. It is set before anything is pumped again, so
    // the first entry is the first hand-over of the waiting records.
    LogHook = [&](int count) { handOvers.push_back(count); };
    // the library's thread is busy elsewhere while the controller publishes and, unacknowledged, repeats
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(WaitFor([&] { return Logs.size() >= std::size_t(total); }));
    Pump(500);
    ASSERT_EQ(Logs.size(), std::size_t(total));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(Logs[i].Aux, i);
    // the publishes that waited reach the callback together, not one publish at a time
    ASSERT_FALSE(handOvers.empty());
    // One message holds at most MaxLogRecordsPerMessage records, so a larger first hand-over must
    // have joined several publishes.
    EXPECT_GT(handOvers.front(), static_cast<int>(MaxLogRecordsPerMessage));
}

TEST_F(TWireTrustTest, SimulatorRunsARequestReplayedFromAnotherPortOnce) {
    TSerial serial{0x4B, 0, 0, 0, 0, 45};
    int sim = Sim.AddController(577, serial, false, Installation);
    uint16_t port = Sim.Info(sim).UdpPort;
    TWireMessage reset;
    reset.Kind = wkRequest;
    reset.Command = wcPing;
    reset.Serial = serial;
    reset.Sequence = InitialSequence();
    reset.SenderSession = 0x5E55;
    TWireSocket host, elsewhere;
    // The request needs the controller's present session to be accepted. The replay count is read
    // only after this exchange, so whatever the exchange adds to it is not charged to the copy
    // sent below.
    reset.ReceiverSession = LearnSession(host.Fd(), port, Installation, reset);
    int replayedBefore = ShownField(Sim.Execute("show " + std::to_string(sim)), "replayed");
    reset.Command = wcAntipassback;
    reset.Sequence += 1;
    reset.Payload = {0};
    auto captured = Sealed(Installation, reset);
    host.SendTo(port, captured);
    // Sends the same bytes from another socket, so only the source port differs. A controller that
    // kept its replay memory per sender address would run the request twice.
    elsewhere.SendTo(port, captured);
    // Serves as a marker: it leaves the same socket after the copy, under the next number and with
    // a different payload. Once its effect shows in Antipassback, the copy before it has been
    // handled and the number of resets can be read.
    TWireMessage start = reset;
    start.Sequence = reset.Sequence + 1;
    start.Payload = {1};
    elsewhere.SendTo(port, Sealed(Installation, start));
    int resets = -1;
    ASSERT_TRUE(WaitFor([&] {
        bool started = false;
        Sim.Inspect(sim, 0, [&](TSimController& c) {
            started = c.Antipassback == 1;
            resets = c.AntipassbackResets;
        });
        return started;
    }));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(ShownField(Sim.Execute("show " + std::to_string(sim)), "replayed"), replayedBefore + 1);
}

TEST_F(TWireTrustTest, DatagramCapturedBeforeTheLibraryRestartedIsRefusedAfterIt) {
    TSerial serial{0x4B, 0, 0, 0, 0, 48};
    int sim = Sim.AddController(577, serial, false, Installation);
    TLossyProxy proxy(LibraryPort, Sim.Info(sim).UdpPort, 0);
    Sim.Execute("host " + std::to_string(sim) + " 127.0.0.1:" + std::to_string(proxy.Port()));
    QhxHandle keys[] = {InstallationKey};
    TQhxNativeMdDeviceSerial s;
    std::copy(serial.begin(), serial.end(), s.Bytes);
    // Runs once before and once after the restart. It reads keys by reference, so the second call
    // uses the handle stored in keys[0] in between.
    auto connect = [&] {
        QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
        QhxHandle connection =
            QhxApiMcConnectionUDP_Create(Port, device, QhxApiTE1McProtocol_Create(keys, 1, 2, 0, 2, 1048),
                                         QhxApiZorvanMcProtocol_Create(), 1000, 0, 0);
        return std::make_pair(device, connection);
    };
    auto [device, connection] = connect();
    ASSERT_TRUE(WaitFor([&] { return Count("udp", connection) == 1 && States[device].size() >= 2; }));
    // the controller's datagrams as they went to the library, which took them
    auto captured = proxy.Passed(true);
    ASSERT_FALSE(captured.empty());
    // Silences the controller so that its own datagrams do not mix with the injected ones in the
    // counters; the pump lets those already on their way arrive before the restart.
    Sim.Execute("silent " + std::to_string(sim) + " on");
    Pump(100);

    RestartLibrary();
    // The restart renews the key handle, so the one taken before it must not be used again.
    keys[0] = InstallationKey;
    std::tie(device, connection) = connect();
    // Leftovers from before the restart could otherwise be counted for the new handles and upset
    // the checks for 0 events and no states.
    Events.clear();
    States.clear();
    TQhxApiStatistics before{}, after{};
    QhxApiManager_GetStatistics(&before);
    for (auto& datagram : captured)
        proxy.Inject(LibraryPort, datagram);
    // Compares with a snapshot taken just before the injection. When Received has grown by the
    // number of captured datagrams, all of them have arrived, and the checks below can ask that
    // each was dropped as replayed and none accepted.
    ASSERT_TRUE(WaitFor([&] {
        QhxApiManager_GetStatistics(&after);
        return after.Received - before.Received >= captured.size();
    }));
    Pump(200);
    QhxApiManager_GetStatistics(&after);
    EXPECT_EQ(after.DroppedReplayed - before.DroppedReplayed, captured.size());
    EXPECT_EQ(after.Accepted, before.Accepted);
    EXPECT_EQ(Count("udp", connection), 0) << "a replayed datagram gave the device an address";
    EXPECT_TRUE(States[device].empty()) << "a replayed state publish reached the callback";

    // the controller itself is heard again once it learnt the library's new session
    Sim.Execute("silent " + std::to_string(sim) + " off");
    // The count was still 0 after the replays, so this address event comes from the live
    // controller, which shows that refusing the old datagrams did not shut it out.
    ASSERT_TRUE(WaitFor([&] { return Count("udp", connection) == 1 && !States[device].empty(); }));
}

TEST_F(TWireTrustTest, RequestCapturedBeforeTheControllerRestartedIsRefusedAfterIt) {
    TSerial serial{0x4B, 0, 0, 0, 0, 49};
    std::vector<std::vector<uint8_t>> captured;
    {
        TSimulator before(SimOptions());
        int sim = before.AddController(577, serial, false, Installation);
        TLossyProxy proxy(LibraryPort, before.Info(sim).UdpPort, 0);
        TQhxNativeMdDeviceSerial s;
        std::copy(serial.begin(), serial.end(), s.Bytes);
        QhxHandle keys[] = {InstallationKey};
        QhxHandle command = QhxApiAbrinMcProtocol_Create();
        QhxApiMcConnectionUDP_Create(Port, QhxApiNativeMcDevice_Create(&s, 577),
                                     QhxApiTE1McProtocol_Create(keys, 1, 2, 0, 2, 1048), command, 1000,
                                     INADDR_LOOPBACK, proxy.Port());
        // An anti-passback reset is used because the controller counts it: one run shows as 1
        // here, and a replay that got through would show as 1 on the new simulator.
        auto finish = Run(QhxApiAbrinMcTaskAntipassbackReset_Create(command));
        ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
        before.Inspect(sim, 0, [](TSimController& c) { EXPECT_EQ(c.AntipassbackResets, 1); });
        captured = proxy.Passed(false);
    }
    // the controller starts again (a new simulator) and gets everything the library had sent it
    TSimulator after(SimOptions());
    // Serial and key are the same as before, so the captured datagrams still open. What has to
    // refuse them is the new controller's own session, not the key.
    int sim = after.AddController(577, serial, false, Installation);
    TWireSocket attacker;
    for (auto& datagram : captured)
        attacker.SendTo(after.Info(sim).UdpPort, datagram);
    // Waits until the replay count equals the number of captured datagrams, so every one has been
    // refused by the time the counters are read. Requests at 0 then shows that none was run, not
    // only the reset.
    ASSERT_TRUE(WaitFor([&] {
        return ShownField(after.Execute("show " + std::to_string(sim)), "replayed") == int(captured.size());
    }));
    after.Inspect(sim, 0, [](TSimController& c) {
        EXPECT_EQ(c.Requests, 0u);
        EXPECT_EQ(c.AntipassbackResets, 0);
    });
}

TEST(SimControllerTest, TableWriteClaimingMoreThanTheControllerHoldsIsRefused) {
    TSimController c(10, TSerial{0x4B, 0, 0, 0, 0, 46}, 0);
    std::vector<uint8_t> answer;
    // 48 one-byte requests, each claiming an 8 MiB table
    for (uint8_t table = wtCards; table <= wtTimeStandard; ++table)
        for (uint8_t index = 0; index < 6; ++index) {
            // The fields end with the offset, the claimed total size and the data, as the two-part
            // upload below shows. Here a single byte at offset 0 claims 8 MiB, so the 48 requests
            // together claim 384 MiB.
            auto request = TLeWriter().U8(table).U8(index).U16(0).U16(0).U32(0).U32(8u << 20).U8(0x55).Bytes;
            EXPECT_NE(c.Execute(wcTableWrite, request, answer), wsOk);
        }
    std::size_t held = 0;
    // Adds up capacity and not size, because memory reserved for a claimed total would not show in
    // the size of a table that received one byte or none.
    for (auto& [key, t] : c.Tables)
        held += t.Bytes.capacity();
    EXPECT_LE(held, c.Memory.size());
    // an upload that fits is taken, as the bytes come
    auto first = TLeWriter().U8(wtHolidays).U8(0).U16(0).U16(0).U32(0).U32(4).U8(1).U8(2).Bytes;
    auto second = TLeWriter().U8(wtHolidays).U8(0).U16(0).U16(0).U32(2).U32(4).U8(3).U8(4).Bytes;
    ASSERT_EQ(c.Execute(wcTableWrite, first, answer), wsOk);
    // The second part continues at offset 2 of the same total of 4, so its bytes 3 and 4 land
    // behind 1 and 2 and complete the table.
    ASSERT_EQ(c.Execute(wcTableWrite, second, answer), wsOk);
    auto& holidays = c.Tables[std::make_pair(uint8_t(wtHolidays), uint8_t(0))].Bytes;
    EXPECT_EQ(holidays, (std::vector<uint8_t>{1, 2, 3, 4}));
}

} // namespace kord::qhx::test
