#pragma once
// KordSimulator: any number of simulated controllers, each on a UDP socket of its own on 127.0.0.1 or on a
// pseudo-terminal, speaking the wire protocol of libqhxapi.so. Everything runs on one thread of the
// simulator; the public calls may come from any thread.
#include "hwapi/EventLoop.h"
#include "hwapi/FactoryKey.h"
#include "hwapi/WireSeal.h"
#include "hwapi/simulator/SimController.h"
#include "rtl/ThreadSafety.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kord::qhx {

class TSimulator {
public:
    struct TOptions {
        TKeyBytes FactoryKey = DefaultFactoryKey;
        int HeartbeatMs = 1000;   // state publish of every controller to its host
        int AnnouncePeriodMs = 0; // 0: announces only on command
        int LogRetryMs = 300;     // unacknowledged log publishes are sent again after this
        bool PublishLogs = true;
    };
    struct TInfo {
        TSerial Serial{};
        uint16_t TypeCode = 0;
        uint16_t UdpPort = 0;
        std::string PtyPath;
    };

    explicit TSimulator(TOptions options);
    TSimulator() : TSimulator(TOptions{}) {}
    ~TSimulator();
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    // A controller on its own UDP socket or pseudo-terminal; paired with key when given, else it speaks
    // the factory key. A type without the E1 transport speaks the CRC-sealed T53 form under busId.
    int AddController(uint16_t typeCode, const TSerial& serial, bool onPty, std::optional<TKeyBytes> key = {},
                      uint8_t busId = 0);
    // A sub-device on the controller's bus.
    void AddSlave(int controller, uint16_t typeCode, const TSerial& serial, uint8_t busId);
    // The controller is given the installation key, as an installer pairs a new controller: it starts
    // again speaking that key alone (a new session, nothing heard before remembered).
    void Pair(int controller, const TKeyBytes& key);
    TInfo Info(int controller);
    // The control commands of Help(); answers "ok", a listing, or "error: " and the reason.
    std::string Execute(const std::string& line);
    // Runs fn with the controller (busId 0) or its sub-device on the simulator's thread.
    void Inspect(int controller, uint8_t busId, const std::function<void(TSimController&)>& fn);
    static std::string Help();
    // The 64 hexadecimal digits of a key file; raises for a file others may read or that holds no key.
    static TKeyBytes ReadKeyFile(const std::string& path);

private:
    struct TEndpoint;
    void Run();
    void RunSync(std::function<void()> fn);
    void OnReadable(TEndpoint& e);
    void OnFrame(TEndpoint& e, std::span<const uint8_t> frame, const sockaddr_in* from);
    void Send(TEndpoint& e, TWireMessage message);
    // to the host, or to the given address (the line for a pseudo-terminal)
    void SendRaw(TEndpoint& e, std::vector<uint8_t> bytes, const sockaddr_in* to = nullptr);
    void Publish(TEndpoint& e, TSimController& c, uint8_t command, std::vector<uint8_t> payload);
    void PumpLogs(TEndpoint& e);
    // The line's controller starts again (a reboot, a power cut).
    void StartAgain(TEndpoint& e);
    void Tick();
    void ScheduleTick();
    std::string Command(const std::vector<std::string>& words);
    TEndpoint& Endpoint(const std::string& index);

    TOptions FOptions;
    TWireKey FFactoryKey;
    std::unique_ptr<TEventLoop> FLoop;
    std::vector<std::unique_ptr<TEndpoint>> FEndpoints;
    TMutex FQueueMutex;
    std::vector<std::function<void()>> FQueue GUARDED_BY(FQueueMutex);
    bool FStop GUARDED_BY(FQueueMutex) = false;
    std::mt19937 FRandom{20260101};
    std::thread FThread;
};

} // namespace kord::qhx
