#pragma once
// The library's one manager: the handle table, the event loop of the starting thread, the request engine
// of the wire protocol, activity watching and the callbacks.
#include "hwapi/ApiObjects.h"
#include "hwapi/DatagramReceiver.h"
#include "hwapi/EventLoop.h"
#include "hwapi/FactoryKey.h"
#include "hwapi/Tasks.h"
#include "rtl/ThreadSafety.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace kord::qhx {

class TJobObject : public TApiObject {
public:
    QhxHandle Task = 0;
    bool Finished = false; // the finished callback is queued or ran
    bool Closed = false;
};

// A resolved path to a device: the physical connection to send on, the logical connection the device
// belongs to, and the address inside the message.
struct TRoute {
    QhxHandle Physical = 0;
    QhxHandle Logical = 0;
    TSerial Serial{};
    uint8_t BusId = 0;
    QhxHandle Device = 0;
};

using TAnswer = std::function<void(const TWireMessage* answer, const std::string& error)>;

class TApiManager {
public:
    static TApiManager& Instance();

    // ---- handles (any thread) ----
    QhxHandle Add(std::unique_ptr<TApiObject> object);
    template <class T>
    T* Find(QhxHandle handle) {
        TLockGuard lock(FTableMutex);
        auto it = FObjects.find(handle);
        return it == FObjects.end() ? nullptr : dynamic_cast<T*>(it->second.get());
    }
    bool Close(QhxHandle handle);
    // Objects that need no loop (the time-zone database) may be closed from any thread.
    bool CloseAnyThread(QhxHandle handle);

    // ---- life cycle ----
    bool Startup();
    void Shutdown();
    bool Started() const { return FLoop != nullptr; }
    bool OnThread() const { return FLoop && std::this_thread::get_id() == FThread; }
    TEventLoop& Loop() { return *FLoop; }
    void SetCallbacks(const TQhxApiCallbacks& callbacks) { FCallbacks = callbacks; }
    int Wait(int timeoutMs);
    void Wake();
    bool SetSetting(const std::string& name, const std::string& value);
    std::string GetSetting(const std::string& name, const std::string& fallback) const;
    int GetIntSetting(const std::string& name, int fallback) const;
    TQhxApiStatistics Statistics() const { return FStats; }

    // ---- objects ----
    QhxHandle CreateUdpPort(uint16_t localPort);
    QhxHandle CreateSerialPort(int comNumber, int baudRate);
    QhxHandle CreateConnection(std::unique_ptr<TConnectionObject> connection);

    // ---- requests ----
    bool ResolveRoute(QhxHandle command, QhxHandle slaveConnection, TRoute& route, std::string& error);
    bool RouteForConnection(QhxHandle connection, TRoute& route, std::string& error);
    // Sends a request with the retries of the settings; done gets the answer or an error text, never
    // inside this call. Answers an id for CancelRequest.
    uint64_t SendRequest(const TRoute& route, uint8_t command, std::vector<uint8_t> payload, TAnswer done,
                         int tries = 0);
    void CancelRequest(uint64_t id);

    // ---- callbacks: queued, and run in the wait ----
    void Post(std::function<void(const TQhxApiCallbacks&)> fn);
    void PublishStates(QhxHandle device, std::span<const uint8_t> records);
    void PublishType(QhxHandle device, uint16_t type, uint32_t version);
    // Hands the log records [first, first + count) of a device whose oldest kept record is oldest to the
    // log callback, each once and in order: records handed over before are skipped, and records after a
    // gap are not handed over (gap is set). Runs when the records are dispatched, in the wait. Answers the
    // index below which everything was handed over: what the device may be told to delete.
    uint64_t HandOverLog(const TQhxApiCallbacks& cb, QhxHandle logical, uint64_t oldest, uint64_t first,
                         uint8_t count, const uint8_t* records, bool& gap);

    // Hands the records of every log publish read for the logical connection since the last hand-over to
    // the log callback in one call (those handed over before skipped, none after a gap), then acknowledges
    // them together. Nothing is acknowledged when the callback raises.
    // mayWait: the records may first give way to the answer of a request under way (see LogHeldFor).
    void HandOverWaitingLog(const TQhxApiCallbacks& cb, QhxHandle logical, bool mayWait);
    // A request to the logical connection was answered, given up or cancelled: log records held for
    // its answer (see LogHeldFor) go after it, unless the next answer they wait for is under way.
    void RequestEnded(QhxHandle logical);
    // Log records held for answers go to the callback now.
    void ReleaseHeldLog(QhxHandle logical);
    void HandOverHeldLog(QhxHandle logical);
    // Whether a request to the logical connection waits for its answer.
    bool RequestInFlight(QhxHandle logical) const;

    // ---- instance locks ----
    void Lock(QhxHandle device, TTask* waiter, std::function<void()> granted);
    void Unlock(QhxHandle device, TTask* holder);
    void CancelLockWait(QhxHandle device, TTask* waiter);

    // ---- jobs ----
    QhxHandle CreateJob(QhxHandle task);

private:
    TApiManager() = default;
    struct TPending {
        TRoute Route;
        TWireMessage Request;
        int TriesPerKey = 0;
        int TriesLeft = 0;   // with the present key
        std::size_t Key = 0; // the key of the physical connection's list the tries go out with
        std::size_t KeysLeft = 1;
        uint64_t Timer = 0;
        uint64_t Sequence = 0;
        TAnswer Done;
    };

    QhxHandle NewHandle() REQUIRES(FTableMutex);
    void Release(QhxHandle handle);
    void ReleaseTree(QhxHandle task);
    void Transmit(uint64_t id, TPending& pending);
    void SendMessage(TConnectionObject& physical, TWireMessage message,
                     std::optional<std::size_t> key = std::nullopt);
    // to a UDP address, or on the serial line when there is none
    void SendSealed(TPortObject& port, const std::vector<uint8_t>& sealed, const sockaddr_in* to);
    // Tells the sender of an authentic datagram that named another session than this library's present
    // one which session that is, sealed with the key that opened it.
    void AnswerSession(TPortObject& port, const TWireKey* key, const TWireMessage& stale,
                       const sockaddr_in* from);
    bool IsFactoryKey(const TWireKey& key) const { return key.GetSource() == FFactoryKey; }
    // A connection given a key other than the factory key is paired: the factory key neither speaks for
    // its device nor is spoken to it. The announce listener speaks for no device and takes any key of
    // its list.
    bool IsPaired(const TConnectionObject& connection);
    bool IsListener(const TConnectionObject& connection);
    // Whether a datagram opened by key (none: the CRC seal) may speak for the connection's device.
    bool KeyAllowed(const TConnectionObject& connection, const TWireKey* key);
    // the sabotage callback of the connections at the sender's address
    void ReportForged(const std::vector<TConnectionObject*>& connections, const sockaddr_in* from);
    void Resolve(TPortObject& port, const std::vector<TConnectionObject*>& connections, const TWireMessage& m,
                 const sockaddr_in* from, TConnectionObject*& physical, TConnectionObject*& logical);
    // The announce listener of the port; of several, the one whose key list holds the key that opened the
    // announce, so its handle tells the host which key sealed it.
    TConnectionObject* Listener(QhxHandle port, const TWireKey* openedBy = nullptr);
    void OnRequestTimeout(uint64_t id);
    // a serial port's bytes, read on the library's thread
    void OnReadable(QhxHandle port);
    // The datagrams the receiver took off the UDP ports' sockets.
    void OnDatagrams();
    void OnFrame(TPortObject& port, std::span<const uint8_t> frame, const sockaddr_in* from);
    void OnMessage(TPortObject& port, TConnectionObject* physical, TConnectionObject* logical,
                   TWireMessage& message, const sockaddr_in* from, const TWireKey* openedBy);
    void Heard(TConnectionObject& connection);
    void WatchActivity(QhxHandle connection);
    void CheckActivity(QhxHandle connection);
    void JobDone(QhxHandle job, TQhxMcTaskState state, const std::string& error);
    TConnectionObject* PhysicalOf(QhxHandle device);
    std::vector<TConnectionObject*> ConnectionsOnPort(QhxHandle port);

    mutable TRecursiveMutex FTableMutex;
    std::unordered_map<QhxHandle, std::unique_ptr<TApiObject>> FObjects GUARDED_BY(FTableMutex);
    QhxHandle FNextHandle GUARDED_BY(FTableMutex) = 1;
    std::deque<QhxHandle> FFreeHandles GUARDED_BY(FTableMutex);

    std::unique_ptr<TEventLoop> FLoop;
    std::unique_ptr<TDatagramReceiver> FReceiver;
    std::thread::id FThread;
    TQhxApiCallbacks FCallbacks{};
    std::map<std::string, std::string> FSettings;
    int FTimeoutMs = 300;
    int FTries = 4;
    TKeyBytes FFactoryKey = DefaultFactoryKey;
    TQhxApiStatistics FStats{};
    uint64_t FSequence = 0;
    uint64_t FFirstSequence = 0; // the first of this start: answers to anything older are not taken
    uint64_t FSession = 0;
    uint64_t FNextRequest = 1;
    std::unordered_map<uint64_t, TPending> FPending;    // by request id
    std::unordered_map<uint64_t, uint64_t> FBySequence; // sequence -> request id
    struct TLockState {
        TTask* Holder = nullptr;
        std::deque<std::pair<TTask*, std::function<void()>>> Waiting;
    };
    std::map<QhxHandle, TLockState> FLocks;
};

// The calling thread's last error text.
void SetLastError(const std::string& text);
const std::string& GetLastError();

} // namespace kord::qhx
