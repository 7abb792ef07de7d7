// The native hardware library against the simulator on loopback, beside bare UDP on loopback in the same
// run: a poll round trip (median and 99th percentile) beside a bare echo, and log records per second from
// the simulator through the library to the callback (distinct records) beside a bare sender of the same
// records in the same datagrams with their acknowledgements.
#include "BenchSize.h"
#include "hwapi/QhxApi.h"
#include "hwapi/simulator/Simulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kord::qhx;
using TClock = std::chrono::steady_clock;

namespace {

void Percentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

int LoopbackSocket(uint16_t& port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    timeval timeout{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

sockaddr_in To(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// ---- bare UDP ----

void BM_BareUdpEcho(benchmark::State& state) {
    uint16_t serverPort = 0, clientPort = 0;
    int server = LoopbackSocket(serverPort), client = LoopbackSocket(clientPort);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        uint8_t buffer[2048];
        while (!stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n =
                recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0)
                sendto(server, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                       length);
        }
    });
    std::vector<uint8_t> request(64, 1), answer(2048);
    auto target = To(serverPort);
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = TClock::now();
        sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target);
        recv(client, answer.data(), answer.size(), 0);
        micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
    }
    stop = true;
    echo.join();
    close(server);
    close(client);
    Percentiles(state, micros);
}
BENCHMARK(BM_BareUdpEcho)->Iterations(kord::bench::SizeOf(5000, 50))->Unit(benchmark::kMicrosecond);

void BM_BareDatagramRate(benchmark::State& state) {
    uint16_t receiverPort = 0, senderPort = 0;
    int receiver = LoopbackSocket(receiverPort), sender = LoopbackSocket(senderPort);
    const int count = kord::bench::SizeOf(20000, 2000);
    std::vector<uint8_t> datagram(1336, 7); // the size of a log publish of 16 records
    auto target = To(receiverPort);
    int64_t received = 0;
    for (auto _ : state) {
        std::thread send([&] {
            for (int i = 0; i < count; ++i) {
                sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target),
                       sizeof target);
                if (i % 64 == 63) std::this_thread::yield(); // as the simulator paces by acknowledges
            }
        });
        uint8_t buffer[2048];
        int got = 0;
        while (recv(receiver, buffer, sizeof buffer, 0) > 0 && ++got < count) {}
        send.join();
        received += got;
    }
    close(receiver);
    close(sender);
    state.counters["datagrams_per_s"] = benchmark::Counter(double(received), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareDatagramRate)
    ->Iterations(kord::bench::SizeOf(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- through the library ----

struct TLibrary {
    static inline int64_t Records = 0;
    static inline int64_t Distinct = 0;
    static inline std::vector<bool> Seen;
    static inline QhxHandle LastFinished = 0;
    TSimulator Sim;
    QhxHandle Command = 0;
    TLibrary() {
        QhxApiManager_Startup();
        QhxApiManager_SetSetting("BindAddress", "127.0.0.1");
        TQhxApiCallbacks cb{};
        cb.FMcJobFinished = [](QhxHandle job, const char*, TQhxMcTaskState) { LastFinished = job; };
        cb.FNativeMcLogPublish = [](QhxHandle, const TQhxNativeMcLogRecord* records, int32_t count) {
            Records += count;
            // the records carry their number in the aux field
            for (int32_t i = 0; i < count; ++i)
                if (records[i].Aux < Seen.size() && !Seen[records[i].Aux]) {
                    Seen[records[i].Aux] = true;
                    ++Distinct;
                }
        };
        QhxApiManager_SetCallbacks(&cb);
        QhxHandle port = QhxApiMcPortUDP_Create(0);
        TSerial serial{0x4B, 0, 0, 0, 0, 1};
        int sim = Sim.AddController(577, serial, false);
        uint8_t table[128] = {};
        QhxHandle key = QhxApiTE1McKey_Create(DefaultFactoryKey.data(), table, 0);
        TQhxNativeMdDeviceSerial s;
        std::copy(serial.begin(), serial.end(), s.Bytes);
        QhxHandle device = QhxApiNativeMcDevice_Create(&s, 577);
        Command = QhxApiAbrinMcProtocol_Create();
        QhxApiMcConnectionUDP_Create(port, device, QhxApiTE1McProtocol_Create(&key, 1, 2, 0, 2, 1048),
                                     Command, 5000, INADDR_LOOPBACK, Sim.Info(sim).UdpPort);
    }
    ~TLibrary() { QhxApiManager_Shutdown(); }
};

void BM_PollRoundTrip(benchmark::State& state) {
    TLibrary library;
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = TClock::now();
        QhxHandle job = QhxApiMcJob_Create(QhxApiAbrinMcTaskStateGet_Create(library.Command, 0));
        while (TLibrary::LastFinished != job)
            QhxApiManager_Wait(100);
        micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
    }
    Percentiles(state, micros);
}
BENCHMARK(BM_PollRoundTrip)->Iterations(kord::bench::SizeOf(5000, 50))->Unit(benchmark::kMicrosecond);

// The same records in the same datagrams with their acknowledgements, without the library: a sender keeps
// as many records in flight as a device does and goes back to the first unacknowledged one when nothing
// comes; the receiver acknowledges "up to" the records it has without a gap.
int64_t BareLogTransfer(int count) {
    uint16_t senderPort = 0, receiverPort = 0;
    int sender = LoopbackSocket(senderPort), receiver = LoopbackSocket(receiverPort);
    const int perDatagram = 16, window = static_cast<int>(LogRecordsInFlight);
    const std::size_t datagramSize = 12 + 44 + 17 + perDatagram * 80 + 16, ackSize = 12 + 44 + 9 + 16;
    std::vector<bool> seen(static_cast<std::size_t>(count));
    int64_t distinct = 0;
    std::thread receive([&] {
        std::vector<uint8_t> buffer(2048), ack(ackSize);
        int next = 0;
        auto to = To(senderPort);
        while (next < count) {
            ssize_t n = recv(receiver, buffer.data(), buffer.size(), 0);
            if (n < static_cast<ssize_t>(sizeof(int))) continue;
            int first = 0;
            std::memcpy(&first, buffer.data(), sizeof first);
            for (int i = first; i < std::min(count, first + perDatagram); ++i)
                if (!seen[static_cast<std::size_t>(i)]) {
                    seen[static_cast<std::size_t>(i)] = true;
                    ++distinct;
                }
            while (next < count && seen[static_cast<std::size_t>(next)])
                ++next;
            std::memcpy(ack.data(), &next, sizeof next);
            sendto(receiver, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    });
    std::vector<uint8_t> datagram(datagramSize, 7), ack(2048);
    auto to = To(receiverPort);
    int confirmed = 0, sent = 0;
    while (confirmed < count) {
        while (sent < count && sent - confirmed < window) {
            std::memcpy(datagram.data(), &sent, sizeof sent);
            sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            sent += perDatagram;
        }
        if (recv(sender, ack.data(), ack.size(), 0) >= static_cast<ssize_t>(sizeof(int))) {
            int upTo = 0;
            std::memcpy(&upTo, ack.data(), sizeof upTo);
            confirmed = std::max(confirmed, upTo);
        } else {
            sent = confirmed; // nothing came back: send again from the first unacknowledged record
        }
    }
    receive.join();
    close(sender);
    close(receiver);
    return distinct;
}

// Distinct log records per second from the simulator through the library to the callback, beside the bare
// transfer of the same records in the same run; vs_bare is the library's rate over the bare one.
void BM_LogRecordsToCallback(benchmark::State& state) {
    TLibrary library;
    const int count = kord::bench::SizeOf(20000, 2000);
    // the first request tells the simulator where the host is
    QhxHandle job = QhxApiMcJob_Create(QhxApiAbrinMcTaskTypeGet_Create(library.Command, 0));
    while (TLibrary::LastFinished != job)
        QhxApiManager_Wait(100);
    int64_t total = 0, bareTotal = 0;
    double seconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        // the records' aux values count from 1
        TLibrary::Seen.assign(static_cast<std::size_t>(count) + 1, false);
        TLibrary::Distinct = 0;
        TLibrary::Records = 0;
        auto start = TClock::now();
        // as the console's command: the records are published at once, not at the controller's next tick
        library.Sim.Execute("log 0 " + std::to_string(count) + " " + std::to_string(secInputNormal));
        while (TLibrary::Distinct < count)
            QhxApiManager_Wait(100);
        seconds += std::chrono::duration<double>(TClock::now() - start).count();
        total += TLibrary::Distinct;
        start = TClock::now();
        bareTotal += BareLogTransfer(count);
        bareSeconds += std::chrono::duration<double>(TClock::now() - start).count();
    }
    state.counters["records_per_s"] = double(total) / seconds;
    state.counters["bare_records_per_s"] = double(bareTotal) / bareSeconds;
    state.counters["vs_bare"] = (double(total) / seconds) / (double(bareTotal) / bareSeconds);
    state.counters["deliveries_per_record"] = double(TLibrary::Records) / double(count);
}
BENCHMARK(BM_LogRecordsToCallback)
    ->Iterations(kord::bench::SizeOf(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
