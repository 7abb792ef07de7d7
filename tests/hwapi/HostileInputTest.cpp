// Forged, replayed, truncated, oversized and mutated datagrams are dropped and counted, and harm nothing.
#include "HwApiFixture.h"

#include "hwapi/WireSeal.h"

#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace kord::qhx::test {

namespace {

// Sends damaged, repeated and random datagrams over loopback sockets to the library and to a
// simulated controller, then judges the outcome by counters and by whether ordinary jobs still
// succeed. A small socket wrapper plays the remote peer: its port is given to a library
// connection, so it must be bound before that connection is created. The first two tests learn the
// receiver's session with a first message, build later messages on that session and rising
// sequence numbers, and compare statistics taken before and after. The last test puts noise before
// jobs on another kind of line.
class TSpy {
public:
    // Binding with port 0 lets the system pick a free port, and getsockname then reads back which
    // one it was. Ports are kept in network order inside the address structures, hence the
    // conversions.
    explicit TSpy(uint16_t target) {
        FFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &length);
        Port = ntohs(local.sin_port);
        FTarget.sin_family = AF_INET;
        FTarget.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FTarget.sin_port = htons(target);
    }
    ~TSpy() { close(FFd); }
    // One call makes one datagram, so the tests can compare their number of calls with the growth
    // of Received.
    void Send(const std::vector<uint8_t>& bytes) {
        sendto(FFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&FTarget), sizeof FTarget);
    }
    int Fd() const { return FFd; }
    uint16_t Target() const { return ntohs(FTarget.sin_port); }
    uint16_t Port = 0;

private:
    int FFd = -1;
    sockaddr_in FTarget{};
};

} // namespace

TEST_F(THwApiTest, MutatedDatagramsAreDroppedAndCountedWithoutHarm) {
    auto real = AddDevice(577, 30, false); // a simulated controller that must keep working
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(real.Command, 1)).State, qhxMcTaskSucceeded);
    TSpy spy(LibraryPort);
    TSerial serial{0x4B, 0, 0, 0, 0, 31};
    TQhxNativeMdDeviceSerial s;
    std::copy(serial.begin(), serial.end(), s.Bytes);
    QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
    QhxHandle keys[] = {FactoryKey};
    QhxHandle connection =
        QhxApiMcConnectionUDP_Create(Port, device, QhxApiTE1McProtocol_Create(keys, 1, 2, 0, 2, 1048),
                                     QhxApiAbrinMcProtocol_Create(), 60000, INADDR_LOOPBACK, spy.Port);
    ASSERT_NE(connection, 0u);

    TWireKey key(DefaultFactoryKey);
    TQhxNativeMcSourceState state{};
    state.AssignedValues = 1;
    uint64_t sequence = InitialSequence();
    uint64_t session = 0;
    // The lambda captures session by reference: the first message goes out with receiver session
    // 0, and those built after LearnSession returns carry the learned value without further
    // changes.
    auto message = [&](uint64_t seq, std::vector<uint8_t> payload) {
        TWireMessage m;
        m.Kind = wkPublish;
        m.Command = wcStatePublish;
        m.Sequence = seq;
        m.Serial = serial;
        m.SenderSession = 0x5E55;
        m.ReceiverSession = session;
        m.Payload = std::move(payload);
        return m;
    };
    auto publish = [&](uint64_t seq, std::vector<uint8_t> payload) {
        return key.Seal(EncodeMessage(message(seq, std::move(payload))));
    };
    session = LearnSession(spy.Fd(), LibraryPort, DefaultFactoryKey, message(sequence++, {}));
    // The payload is a 16-bit record count followed by that many raw state records, here one. The
    // sequence number is not advanced afterwards, because the replay cases below reuse it.
    auto valid = publish(sequence, TLeWriter().U16(1).Raw(&state, sizeof state).Bytes);
    spy.Send(valid);
    ASSERT_TRUE(WaitFor([&] { return Count("states", device) == 1; }));
    // Taken only after the good publish has arrived, so the differences below start from a
    // connection that already works.
    TQhxApiStatistics before{};
    QhxApiManager_GetStatistics(&before);

    std::mt19937 random(4711);
    int sent = 0;
    // Counts what the test itself sends: 400 altered copies plus five single cases give 405. The
    // noise from the simulator is not included.
    auto send = [&](const std::vector<uint8_t>& bytes) {
        spy.Send(bytes);
        ++sent;
    };
    for (int i = 0; i < 400; ++i) {
        auto copy = valid;
        switch (i % 4) {
        case 0: // flipped bits
            // One to three bytes are hit, each XORed with 1 to 255; zero is left out because it
            // would change nothing.
            for (int k = 0, n = 1 + int(random() % 3); k < n; ++k)
                copy[random() % copy.size()] ^= uint8_t(1 + random() % 255);
            break;
        case 1: // truncated
            // The remainder is at most size minus one, so the copy always loses at least one byte
            // and may become empty.
            copy.resize(random() % copy.size());
            break;
        case 2: // extended
            for (int k = 0, n = 1 + int(random() % 40); k < n; ++k)
                copy.push_back(uint8_t(random()));
            break;
        case 3: // random bytes of the same length
            for (auto& b : copy)
                b = uint8_t(random());
            break;
        }
        // A copy cut to length 0 becomes a single zero byte, so no empty datagram is sent.
        if (copy.empty()) copy.push_back(0);
        send(copy);
    }
    send(valid);                                                                 // replayed as it was
    send(publish(sequence, TLeWriter().U16(1).Raw(&state, sizeof state).Bytes)); // same sequence, new seal
    send(publish(sequence + 1, TLeWriter().U16(7).Bytes));    // authentic, but says 7 records
    send(std::vector<uint8_t>(2000, 0x55));                   // oversized
    send({1, 2, 3});                                          // truncated
    Sim.Execute("noise " + std::to_string(real.Sim) + " 50"); // junk from a known peer

    TQhxApiStatistics after{};
    // Received also grows through other traffic, such as the noise, so reaching the number sent
    // does not prove that all of it was handled. The pumping and second reading that follow give
    // the rest time to arrive.
    ASSERT_TRUE(WaitFor([&] {
        QhxApiManager_GetStatistics(&after);
        return after.Received - before.Received >= uint64_t(sent);
    }));
    Pump(100);
    QhxApiManager_GetStatistics(&after);
    uint64_t dropped =
        (after.DroppedForged - before.DroppedForged) + (after.DroppedTruncated - before.DroppedTruncated) +
        (after.DroppedOversized - before.DroppedOversized) +
        (after.DroppedReplayed - before.DroppedReplayed) + (after.DroppedMalformed - before.DroppedMalformed);
    // A lower bound, since dropped noise from the simulator adds to the same counters. The replay
    // count below can be exact: the unchanged datagram and the resealed one with the same sequence
    // number make 2.
    EXPECT_GE(dropped, uint64_t(sent));
    EXPECT_EQ(after.DroppedReplayed - before.DroppedReplayed, 2u);
    EXPECT_EQ(after.DroppedOversized - before.DroppedOversized, 1u);
    EXPECT_GE(after.DroppedMalformed - before.DroppedMalformed, 1u);
    EXPECT_EQ(Count("states", device), 1) << "no mutated copy got through";
    EXPECT_GE(Count("sabotage", real.Connection), 1);

    // the library goes on: a fresh publish is taken and a job runs to its end
    spy.Send(publish(sequence + 2, TLeWriter().U16(1).Raw(&state, sizeof state).Bytes));
    ASSERT_TRUE(WaitFor([&] { return Count("states", device) == 2; }));
    auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(real.Command, 1));
    EXPECT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
}

TEST_F(THwApiTest, SealedRandomContentsReachTheParsersAndHarmNothing) {
    auto real = AddDevice(577, 33, false);
    ASSERT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(real.Command, 1)).State, qhxMcTaskSucceeded);
    TSpy spy(LibraryPort);
    TSerial serial{0x4B, 0, 0, 0, 0, 34};
    TQhxNativeMdDeviceSerial s;
    std::copy(serial.begin(), serial.end(), s.Bytes);
    QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
    QhxHandle keys[] = {FactoryKey};
    QhxHandle connection =
        QhxApiMcConnectionUDP_Create(Port, device, QhxApiTE1McProtocol_Create(keys, 1, 2, 0, 2, 1048),
                                     QhxApiAbrinMcProtocol_Create(), 60000, INADDR_LOOPBACK, spy.Port);
    ASSERT_NE(connection, 0u);
    // authentic under the key of the connection they claim, so every one is opened and parsed
    TWireKey key(DefaultFactoryKey);
    std::mt19937 random(1234);
    uint64_t sequence = InitialSequence();
    TWireMessage probe;
    probe.Kind = wkPublish;
    probe.Command = wcStatePublish;
    probe.Sequence = ++sequence;
    probe.Serial = serial;
    uint64_t session = LearnSession(spy.Fd(), LibraryPort, DefaultFactoryKey, probe);
    // Each call takes a new sequence number and reads session by reference, so the same lambda
    // serves the controller once session is learned again further down.
    auto randomMessage = [&](const TSerial& to, uint8_t kind) {
        TWireMessage m;
        m.SenderSession = 0x5E55;
        m.ReceiverSession = session;
        m.Kind = kind;
        m.Command = static_cast<uint8_t>(random() % 2 ? 1 + random() % 22 : 0x40 + random() % 5);
        m.BusId = static_cast<uint8_t>(kind != wkRequest && random() % 4 == 0 ? random() : 0);
        m.Sequence = ++sequence;
        // Half of the acknowledgements lie within the last 50 sequence numbers, the others are
        // arbitrary.
        m.Acknowledge = random() % 2 ? sequence - random() % 50 : random();
        m.Serial = to;
        // lengths around what the commands expect, and some far off
        std::size_t length = random() % 3 == 0 ? random() % MaxPayloadSize : random() % 120;
        for (std::size_t i = 0; i < length; ++i)
            m.Payload.push_back(static_cast<uint8_t>(random() % 4 == 0 ? 0 : random()));
        // Limits one byte to 0 to 16, so 200 becomes 13. The index wraps for short payloads: with
        // 9 bytes it is 16 % 9 = 7, from 17 bytes on it is 16.
        if (m.Payload.size() >= 9 && m.Command == wcLogPublish) m.Payload[16 % m.Payload.size()] %= 17;
        return key.Seal(EncodeMessage(m));
    };
    const int count = 600;
    TQhxApiStatistics before{}, after{};
    QhxApiManager_GetStatistics(&before);
    for (int i = 0; i < count; ++i) {
        // Every tenth datagram is sealed junk, 60 of 600, which is the minimum the malformed
        // counter must rise by. It is at least one header long.
        if (i % 10 == 0) {
            std::vector<uint8_t> junk(WireHeaderSize + random() % 200); // authentic, but no message
            for (auto& b : junk)
                b = static_cast<uint8_t>(random());
            spy.Send(key.Seal(junk));
        } else {
            spy.Send(randomMessage(serial, static_cast<uint8_t>(wkResponse + random() % 3)));
        }
    }
    ASSERT_TRUE(WaitFor([&] {
        QhxApiManager_GetStatistics(&after);
        return after.Received - before.Received >= uint64_t(count);
    }));
    Pump(200);
    QhxApiManager_GetStatistics(&after);
    // Equality matters here: a rise would mean that some datagram failed at the seal and never
    // tested the parsers.
    EXPECT_EQ(after.DroppedForged, before.DroppedForged) << "every datagram opened";
    EXPECT_GE(after.DroppedMalformed - before.DroppedMalformed, uint64_t(count / 10));

    // the controller's parsers: random requests under its key to a controller no host speaks to (their
    // sequence numbers would otherwise stand above the host's in its replay window)
    TSerial victimSerial{0x4B, 0, 0, 0, 0, 35};
    int victim = Sim.AddController(10, victimSerial, false);
    TSpy toController(Sim.Info(victim).UdpPort);
    probe.Kind = wkRequest;
    probe.Command = wcPing;
    probe.Sequence = ++sequence;
    probe.Serial = victimSerial;
    // Replaces the library's session with the controller's. The sequence numbers simply continue
    // upwards.
    session = LearnSession(toController.Fd(), toController.Target(), DefaultFactoryKey, probe);
    for (int i = 0; i < count; ++i) {
        auto request = randomMessage(victimSerial, wkRequest);
        // a reboot starts the controller's session anew, and the requests after it would not be taken
        std::vector<uint8_t> plain;
        // Byte 1 of the opened message is the command. The message is sealed again under its old
        // sequence number, which is still unused because the first sealed form is never sent.
        if (key.Open(request, plain) && plain[1] == wcReboot) {
            plain[1] = wcPing;
            request = key.Seal(plain);
        }
        toController.Send(request);
    }
    ASSERT_TRUE(WaitFor([&] {
        uint32_t requests = 0;
        Sim.Inspect(victim, 0, [&](TSimController& c) { requests = c.Requests; });
        // Compares for equality, so a lost request or one counted twice lets the wait run out.
        return requests == uint32_t(count);
    })) << "every request reached the controller's parsers: "
        << Sim.Execute("show " + std::to_string(victim));
    auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(real.Command, 1));
    EXPECT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
}

TEST_F(THwApiTest, NoiseOnASerialLineHarmsNoJob) {
    auto d = AddDevice(577, 32, true);
    // Noise goes in before each job, so every round has to succeed after a fresh disturbance.
    for (int round = 0; round < 3; ++round) {
        Sim.Execute("noise " + std::to_string(d.Sim) + " 30");
        auto finish = Run(QhxApiAbrinMcTaskTypeGet_Create(d.Command, 1));
        ASSERT_EQ(finish.State, qhxMcTaskSucceeded) << finish.Error;
    }
    TQhxApiStatistics st{};
    QhxApiManager_GetStatistics(&st);
    // Noise may be counted as forged, truncated or oversized depending on its bytes and length, so
    // only the sum is checked.
    EXPECT_GE(st.DroppedForged + st.DroppedTruncated + st.DroppedOversized, 1u);
}

} // namespace kord::qhx::test
