#pragma once
// The objects behind the library's handles: host, devices, keys, protocols, ports and connections.
#include "hwapi/QhxApi.h"
#include "hwapi/WireMessage.h"
#include "hwapi/WireSeal.h"
#include "rtl/FileDescriptor.h"

#include <deque>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <utility>
#include <vector>

namespace kord::qhx {

class TApiObject {
public:
    virtual ~TApiObject() = default;
    // Objects that live on after QhxApiManager_Shutdown (the time-zone database).
    virtual bool KeepAtShutdown() const { return false; }
    QhxHandle Handle = 0;
};

class THostObject : public TApiObject {
public:
    TSerial Serial{};
};

// The three device kinds differ only in how the drivers reach them; the wire protocol is the same.
class TDeviceObject : public TApiObject {
public:
    TSerial Serial{};
    uint16_t TypeCode = 0;
};

class TKeyObject : public TApiObject {
public:
    std::shared_ptr<TWireKey> Key;
};

class TProtocolObject : public TApiObject {
public:
    enum TKind {
        pkE1,
        pkT53,
        pkCommand
    } Kind = pkCommand;
    std::vector<std::shared_ptr<TWireKey>> Keys; // E1: installation key first, then the factory key
    uint8_t BusId = 0;                           // T53
    int TransportKind = 0;                       // E1: 2 Ethernet, 6 Wi-Fi, 9 serial line
    std::string Family;                          // command protocols: "Abrin", "Corra", ...
    QhxHandle Connection = 0;                    // command protocols: the connection it was given to
};

class TPortObject : public TApiObject {
public:
    bool Udp = true;
    TFileDescriptor Fd;
    uint16_t LocalPort = 0;
    int ComNumber = 0;
    std::string Path;
    TSlipDecoder Slip;
};

class TConnectionObject : public TApiObject {
public:
    enum TKind {
        ckUdp,
        ckSerial,
        ckSlave,
        ckTransit
    } Kind = ckUdp;
    QhxHandle Port = 0;
    QhxHandle Device = 0;    // slave and transit: the slave
    QhxHandle Master = 0;    // slave and transit: the master device
    QhxHandle Transport = 0; // physical connections
    QhxHandle Command = 0;
    uint8_t BusId = 0; // slave connections
    int PeriodMs = 0;
    sockaddr_in Peer{};
    bool PeerKnown = false;
    bool PeerFixed = false;
    std::size_t SendKey = 0;
    // physical connections: the replay window over the device's sequence numbers, and the device's session
    // as last heard (0: not yet), named in everything sent to it
    TReplayWindow Window;
    uint64_t PeerSession = 0;
    // Windows kept per serial and sender address (0 under the installation key): at the announce
    // listener those of the announcing devices no connection knows, and at a device's connection those of
    // the senders under the factory key. The oldest go first, so forged serials and addresses cannot
    // grow them.
    using TSenderKey = std::pair<TSerial, uint64_t>;
    std::map<TSenderKey, TReplayWindow> SenderWindows;
    std::deque<TSenderKey> SenderOrder;
    // activity: 0 unknown, 1 alive, 2 missing
    int Activity = 0;
    bool EverHeard = false;
    int64_t LastHeard = 0;
    int64_t LastPing = 0;
    int64_t Created = 0;
    uint64_t ActivityTimer = 0;
    uint32_t Sabotage = 0;
    // log records below this index were handed over already; 0 until the device's first log record
    uint64_t LogNext = 0;
    uint64_t LogGapAsked = 0; // the device was asked to send again from this index
    int64_t LogGapAskedAt = 0;
    // Log publishes read but not yet handed over, in the order they came: the host takes all of them in
    // one callback, so a burst is stored at once instead of publish by publish.
    struct TWaitingLog {
        uint64_t Oldest = 0;
        uint64_t First = 0;
        uint8_t Count = 0;
        std::vector<uint8_t> Records;
        QhxHandle Physical = 0;
        TWireMessage Ack; // the acknowledgement's address fields
    };
    std::vector<TWaitingLog> LogWaiting;
    // The answers the waiting records still give way to (0: they are not held): requests to this
    // connection under way when the records were to be handed over (or one just answered, whose job may
    // send the next), and the next one of the same job.
    int LogHeldFor = 0;
    // A request to this connection ended and the work its answer started has not all run yet.
    bool JustAnswered = false;
};

} // namespace kord::qhx
