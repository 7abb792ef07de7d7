/*
 * Plays door controllers on UDP sockets and pseudo-terminals, so that a host library can talk to
 * them as to real devices. One loop thread works on all the lines: outside calls are queued by
 * RunSync and run between rounds of the event loop, which also runs the read callbacks and timers.
 * An arriving frame passes from OnReadable to OnFrame, which opens it, finds the device, checks
 * session, sender and sequence number, and has the device execute the request. Answers and
 * publishes leave through Send and SendRaw. Log records travel apart from that: PumpLogs sends a
 * limited run past the oldest one kept, and acknowledgements, commands and Tick set it going
 * again.
 */
#include "hwapi/simulator/Simulator.h"
#include "hwapi/DatagramBatch.h"
#include "hwapi/QhxApi.h"
#include "hwapi/SerialWrite.h"
#include "hwapi/simulator/SimImageAccess.h"

#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/FileDescriptor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <pty.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

namespace kord::qhx {

namespace {

// How long a line under the factory key keeps listening to its host alone after the host last spoke.
constexpr int64_t HostQuietMs = 10000;
// Replay windows a line keeps at most.
constexpr std::size_t MaxWindows = 256;

// Both fields are compared as stored, in network byte order, which equality allows. Comparing the
// whole structures would also take in their padding.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The address fills bits 16 to 47 and the port the low 16, so two senders share a key only if both
// parts agree. Without widening to 64 bits first, the shift would lose the upper half of the
// address.
uint64_t AddressKey(const sockaddr_in& a) {
    return uint64_t(a.sin_addr.s_addr) << 16 | a.sin_port;
}

} // namespace

// One line: a controller with its sub-devices, the descriptor it speaks through, its session and
// replay state, and the faults it is told to show. The read callback and timers hold its bare
// address, so it must stay where it is until Run clears the list.
struct TSimulator::TEndpoint {
    std::unique_ptr<TSimController> Controller;
    bool Pty = false;
    TFileDescriptor Fd;
    TFileDescriptor PtySlave; // kept open so the line stays up while no host has it open
    std::string PtyPath;
    // In host byte order; stays 0 on a pseudo-terminal line.
    uint16_t Port = 0;
    std::optional<TWireKey> Key; // none: the T53 form
    bool E1 = true;
    // Where frames go when SendRaw is given no address. On UDP it follows the sender of each
    // accepted message until HostFixed is set; a pseudo-terminal line leaves it unused.
    sockaddr_in Host{};
    bool HostKnown = false;
    // Set by the "host" command. Accepted messages then no longer move Host, and answers to
    // requests go to the fixed address too, since Send knows no other.
    bool HostFixed = false;
    // The number last used: it is raised before each message. It runs on through Pair and
    // StartAgain, so a new session does not use old numbers again.
    uint64_t Sequence = InitialSequence();
    // The lowest number a session answer may acknowledge. It is initialised from Sequence and so
    // must be declared after it.
    uint64_t FirstSequence = Sequence;
    // the line's session, drawn at its start, and the host's as last heard (0: not yet)
    uint64_t Session = NewSession();
    uint64_t HostSession = 0;
    // what was sent lately, to send again once the host told its session
    std::deque<TWireMessage> Recent;
    // the host's sequence numbers, per device of the line that was addressed (the line has one key) and,
    // under the factory key, per sender address; the oldest go first when they grow too many
    std::map<std::tuple<TSerial, uint8_t, uint64_t>, TReplayWindow> Windows;
    // The keys of Windows in the order they were made, not last used. Both containers must change
    // together, or the limit would be checked against the wrong count.
    std::deque<std::tuple<TSerial, uint8_t, uint64_t>> WindowOrder;
    int64_t HostHeardMs = 0; // when the host last spoke (steady clock)
    TSlipDecoder Slip;
    int DropPercent = 0;
    int DelayMs = 0;
    bool Silent = false;
    // How many answers are still to be spoilt; pings use up none.
    int Garbage = 0;
    // Forged counts frames that do not open or decode and strangers turned away while the host is
    // heard. Replayed counts wrong sessions, session answers out of range and numbers already
    // used.
    uint64_t Forged = 0, Replayed = 0;
    // per reader: the count of granted cards, so that only the last one's open time locks the door
    std::map<int, uint64_t> DoorUnlocks;

    // The main controller comes first, then its sub-devices. The pointers are for use at once:
    // AddSlave can replace a sub-device.
    std::vector<TSimController*> Controllers() {
        std::vector<TSimController*> list{Controller.get()};
        for (auto& [bus, slave] : Controller->Slaves)
            list.push_back(slave.get());
        return list;
    }
};

// The thread starts while the members are still being initialised, so whatever Run uses must be
// declared before FThread. The first tick is set through RunSync because timers belong to the loop
// thread.
TSimulator::TSimulator(TOptions options)
    : FOptions(options), FFactoryKey(options.FactoryKey), FLoop(std::make_unique<TEventLoop>()),
      FThread([this] { Run(); }) {
    RunSync([this] { ScheduleTick(); });
}

// Each tick schedules the next; the timer holds no reference to itself, so nothing outlives the loop.
void TSimulator::ScheduleTick() {
    // The shorter of the two periods, but at least 20 ms: 300 and 1000 give 300, 5 and 1000 give
    // 20. The announce period has no say here, so a shorter one is stretched to the tick.
    const int tick = std::max(20, std::min(FOptions.LogRetryMs, FOptions.HeartbeatMs));
    FLoop->AddTimer(TEventLoop::NowMs() + tick, [this] {
        Tick();
        ScheduleTick();
    });
}

// The flag is set under the queue's lock, and Wake ends a waiting round early. It must not run on
// the loop thread, which would then join itself. Work still queued when Run sees the flag is not
// carried out.
TSimulator::~TSimulator() {
    {
        TLockGuard lock(FQueueMutex);
        FStop = true;
    }
    FLoop->Wake();
    FThread.join();
}

void TSimulator::Run() {
    for (;;) {
        // The queue is swapped out so that the lock is free while the work runs; other threads can
        // queue more meanwhile, which the next round takes.
        std::vector<std::function<void()>> work;
        {
            TLockGuard lock(FQueueMutex);
            if (FStop) break;
            work.swap(FQueue);
        }
        for (auto& fn : work)
            fn();
        FLoop->RunOnce(200);
    }
    // The endpoints go here, on the loop thread, once no callback or timer can run any more that
    // holds their address.
    FEndpoints.clear();
}

// Runs fn on the loop thread and returns when it is done, so fn may capture the caller's locals by
// reference. A call from the loop thread itself runs at once, since waiting there for its own
// queue would never end; Pair relies on this when Command calls it.
void TSimulator::RunSync(std::function<void()> fn) {
    if (std::this_thread::get_id() == FThread.get_id()) {
        fn();
        return;
    }
    // Shared because a std::function must be copyable and a promise is not.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    {
        TLockGuard lock(FQueueMutex);
        FQueue.push_back([fn = std::move(fn), done] {
            try {
                fn();
                done->set_value();
            } catch (...) {
                // Carried to the caller, where get() throws it again; let loose on the loop thread
                // it would end the process.
                done->set_exception(std::current_exception());
            }
        });
    }
    FLoop->Wake();
    future.get();
}

// Returns the number by which the other methods know the controller. Endpoints are appended and
// not removed while the loop runs, so the number stays good. On an exception before the append,
// the unfinished endpoint is destroyed together with its descriptors.
int TSimulator::AddController(uint16_t typeCode, const TSerial& serial, bool onPty,
                              std::optional<TKeyBytes> key, uint8_t busId) {
    int index = -1;
    RunSync([&] {
        auto e = std::make_unique<TEndpoint>();
        e->Controller = std::make_unique<TSimController>(typeCode, serial, busId);
        e->E1 = IsDeviceTypeE1(typeCode);
        // Without a key of its own the controller starts under the factory key, which OnFrame
        // takes as the mark of an unpaired line. Other types get no key and use the CRC form.
        if (e->E1) e->Key.emplace(key.value_or(FOptions.FactoryKey));
        e->Pty = onPty;
        if (onPty) {
            char name[256];
            int master = -1;
            int slave = -1;
            if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
                throw Exception(std::string("Cannot open a pseudo-terminal: ") + std::strerror(errno));
            e->Fd.Reset(master);
            e->PtySlave.Reset(slave);
            termios tio{};
            tcgetattr(e->PtySlave.Get(), &tio);
            // Raw mode passes frame bytes through unchanged: otherwise the terminal would echo
            // them, turn 0x0D into 0x0A and act on control characters such as 0x03.
            cfmakeraw(&tio);
            cfsetispeed(&tio, B19200);
            cfsetospeed(&tio, B19200);
            tcsetattr(e->PtySlave.Get(), TCSANOW, &tio);
            // OnReadable reads until nothing is left, so the master must not block, or the last
            // read would hold up the whole loop.
            fcntl(e->Fd.Get(), F_SETFL, fcntl(e->Fd.Get(), F_GETFL) | O_NONBLOCK);
            e->PtyPath = name;
            // A serial line has one peer and needs no address, so publishes may start before the
            // host has spoken.
            e->HostKnown = true;
        } else {
            e->Fd.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            // Asks for 4 MiB so that bursts of requests can wait in the kernel. It may grant less,
            // which is accepted.
            int buffer = 4 << 20;
            setsockopt(e->Fd.Get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The port is left at 0, so the system picks a free one; getsockname can tell which
            // only after the bind.
            if (bind(e->Fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                throw Exception(std::string("Cannot bind a simulator socket: ") + std::strerror(errno));
            socklen_t length = sizeof address;
            getsockname(e->Fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
            e->Port = ntohs(address.sin_port);
        }
        e->Controller->LogSentUpTo = e->Controller->LogFirst;
        // Taken before the move: the object stays in place when its unique_ptr moves and when the
        // vector grows.
        TEndpoint* raw = e.get();
        FLoop->Watch(e->Fd.Get(), [this, raw] { OnReadable(*raw); });
        FEndpoints.push_back(std::move(e));
        index = static_cast<int>(FEndpoints.size()) - 1;
    });
    return index;
}

// A second sub-device with the same bus id replaces the first. Bus id 0 stands for the controller
// itself in Inspect and in messages with the controller's serial, so a sub-device needs another
// one.
void TSimulator::AddSlave(int controller, uint16_t typeCode, const TSerial& serial, uint8_t busId) {
    RunSync([&] {
        auto& c = *FEndpoints.at(static_cast<std::size_t>(controller))->Controller;
        auto slave = std::make_unique<TSimController>(typeCode, serial, busId);
        slave->LogSentUpTo = slave->LogFirst;
        c.Slaves[busId] = std::move(slave);
    });
}

TKeyBytes TSimulator::ReadKeyFile(const std::string& path) {
    TFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throw Exception("Cannot open the key file " + path + ": " + std::strerror(errno));
    // The open descriptor is examined, not the path, so the file checked is the one read even if
    // the path is replaced in between. Any right for others refuses it: mode 0640 passes, 0644
    // does not.
    struct stat st {};
    if (fstat(file.Get(), &st) != 0 || (st.st_mode & S_IRWXO) != 0)
        throw Exception("The key file " + path + " may be read by others: chmod 600 it");
    char buffer[256];
    const ssize_t length = read(file.Get(), buffer, sizeof buffer);
    std::string text(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    // Editors end the line with a newline: 64 digits and a newline are 65 bytes, cut back to 64.
    // The cast is needed because isspace is undefined for negative characters.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    const auto key = ParseKey(text);
    if (!key) throw Exception("The key file " + path + " holds no key of 64 hexadecimal digits");
    return *key;
}

// Changes the key and begins a new session. Windows, recent messages and the host's session belong
// to the old one and are dropped, while the host's address stays, so the state publish reaches it
// under the new key.
void TSimulator::Pair(int controller, const TKeyBytes& key) {
    RunSync([&] {
        TEndpoint& e = *FEndpoints.at(static_cast<std::size_t>(controller));
        if (!e.E1)
            throw Exception("controller " + std::to_string(controller) + " speaks no enciphered protocol");
        e.Key.emplace(key);
        e.Session = NewSession();
        e.HostSession = 0;
        // The number the publish below will get. With Sequence at 500 this is 501, so the host may
        // name 501 in a session answer, but nothing sent under the old key.
        e.FirstSequence = e.Sequence + 1;
        e.Windows.clear();
        e.WindowOrder.clear();
        e.Recent.clear();
        Publish(e, *e.Controller, wcStatePublish, e.Controller->StatePayload());
    });
}

// Copied on the loop thread, so the values belong together. A pseudo-terminal line has port 0, a
// UDP line an empty path.
TSimulator::TInfo TSimulator::Info(int controller) {
    TInfo info;
    RunSync([&] {
        auto& e = *FEndpoints.at(static_cast<std::size_t>(controller));
        info = {e.Controller->Serial, e.Controller->TypeCode, e.Port, e.PtyPath};
    });
    return info;
}

// Runs fn on the loop thread, so no frame or timer changes the device meanwhile. The reference
// must not be used after fn returns, when the loop is at work again.
void TSimulator::Inspect(int controller, uint8_t busId, const std::function<void(TSimController&)>& fn) {
    RunSync([&] {
        auto& c = *FEndpoints.at(static_cast<std::size_t>(controller))->Controller;
        TSimController* target = busId == 0 ? &c : c.Slave(busId);
        if (target == nullptr) throw Exception("No sub-device " + std::to_string(busId));
        fn(*target);
    });
}

// ---- the wire ----

void TSimulator::OnReadable(TEndpoint& e) {
    uint8_t buffer[4096];
    // Each datagram is a whole frame. Serial bytes arrive in pieces of any size, so e.Slip, which
    // lives as long as the endpoint, puts the frames together across reads.
    if (!e.Pty) {
        ReceiveDatagrams(e.Fd.Get(),
                         [&](std::span<const uint8_t> frame, const sockaddr_in& sender, bool oversized) {
                             if (!oversized) OnFrame(e, frame, &sender);
                             return true;
                         });
        return;
    }
    for (;;) {
        ssize_t n = read(e.Fd.Get(), buffer, sizeof buffer);
        // An empty descriptor and an error end the loop alike; the watch calls again when there is
        // more to read.
        if (n <= 0) break;
        e.Slip.Feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), MaxDatagramSize,
                    [&](std::span<const uint8_t> frame) { OnFrame(e, frame, nullptr); });
    }
}

// The checks run from the cheapest claim to the strongest: form, device, session, sender, sequence
// number. The host's session and address are changed only after the last one, so a refused frame
// cannot redirect the line. A null sender means the serial line.
void TSimulator::OnFrame(TEndpoint& e, std::span<const uint8_t> frame, const sockaddr_in* from) {
    if (e.Silent) return;
    std::vector<uint8_t> plain;
    bool opened = e.Key ? e.Key->Open(frame, plain) : OpenCrc(frame, plain);
    if (!opened) {
        ++e.Forged;
        return;
    }
    auto message = DecodeMessage(plain);
    if (!message) {
        ++e.Forged;
        return;
    }
    // which of the line's devices is meant: the controller, a sub-device by bus id, or one by its serial
    TSimController* target = nullptr;
    TSimController& c = *e.Controller;
    // A line without a key may be addressed by bus id alone, with a serial of zeros. On a keyed
    // line zeros get no such treatment and are compared like any other serial.
    bool zero = std::all_of(message->Serial.begin(), message->Serial.end(), [](uint8_t b) { return b == 0; });
    if (!e.E1 && zero)
        target = message->BusId == c.BusId ? &c : nullptr;
    else if (message->Serial == c.Serial)
        target = message->BusId == 0 ? &c : c.Slave(message->BusId);
    else
        for (auto& [bus, slave] : c.Slaves)
            if (slave->Serial == message->Serial && message->BusId == 0) target = slave.get();
    // The controller's serial with a bus id it does not have leaves target null but is still for
    // this line, and is answered with wsNoSuchDevice below. A serial that matches no device here
    // gets no answer at all.
    bool forMe =
        (!e.E1 && zero && message->BusId == c.BusId) || message->Serial == c.Serial || target != nullptr;
    if (!forMe) return;
    // only what names the line's present session is taken: a host that does not know it is told it, and
    // what was captured before the simulator started again moves nothing
    bool sessionAnswer = message->Kind == wkSession;
    // A session answer must also name a message sent in this session. With FirstSequence 501 and
    // Sequence 510, an answer to 505 passes and one to 499 counts as replayed.
    if (message->ReceiverSession != e.Session ||
        (sessionAnswer && (message->Acknowledge < e.FirstSequence || message->Acknowledge > e.Sequence))) {
        ++e.Replayed;
        // A session answer is not answered by another one, or two sides that disagree could go on
        // correcting each other without end.
        if (!sessionAnswer) {
            TWireMessage answer;
            answer.Kind = wkSession;
            answer.Command = message->Command;
            answer.BusId = message->BusId;
            answer.Serial = message->Serial;
            // Built here and not by Send, which would fill in the stored host session and address;
            // this sender may be someone else. It takes a number of its own but is not kept in
            // Recent.
            answer.Sequence = ++e.Sequence;
            answer.Acknowledge = message->Sequence;
            answer.SenderSession = e.Session;
            answer.ReceiverSession = message->SenderSession;
            auto sealed = EncodeMessage(answer);
            SendRaw(e, e.Key ? e.Key->Seal(sealed) : SealCrc(sealed), from);
        }
        return;
    }
    // Anyone may seal under the factory key: while the host a line talks to is heard, nobody else is
    // listened to, and each sender's numbers move a window of their own, so that a forger's numbers never
    // make the line refuse its host's.
    const bool unpaired = e.E1 && e.Key && e.Key->GetSource() == FOptions.FactoryKey;
    const int64_t now = TEventLoop::NowMs();
    const bool fromHost = from == nullptr || (e.HostKnown && SameAddress(*from, e.Host));
    // While HostSession is 0 nobody has been accepted in this session, so the first valid sender
    // becomes the host. After that, with the host last heard at 50000 ms, a stranger is refused at
    // 59999 and listened to at 60000.
    if (unpaired && !fromHost && e.HostSession != 0 && now - e.HostHeardMs < HostQuietMs) {
        ++e.Forged;
        return;
    }
    // a request is taken once, from whatever address it comes; windows exist only for the line's devices
    const auto windowKey =
        std::make_tuple(message->Serial, message->BusId, unpaired && from ? AddressKey(*from) : uint64_t(0));
    // Under an installation key the address part is 0, so a copy sent from another address meets
    // the same window as the original.
    auto found = e.Windows.find(windowKey);
    if (found == e.Windows.end()) {
        // At the limit the window made first goes, however lately it was used, and its key leaves
        // both containers.
        if (e.WindowOrder.size() >= MaxWindows) {
            e.Windows.erase(e.WindowOrder.front());
            e.WindowOrder.pop_front();
        }
        e.WindowOrder.push_back(windowKey);
        found = e.Windows.emplace(windowKey, TReplayWindow{}).first;
    }
    TReplayWindow& window = found->second;
    if (!window.Fresh(message->Sequence)) {
        ++e.Replayed;
        return;
    }
    // The number is used up from here on, even if the request is dropped on purpose further down.
    window.Accept(message->Sequence);
    e.HostSession = message->SenderSession;
    e.HostHeardMs = now;
    if (from != nullptr && !e.HostFixed) {
        e.Host = *from;
        e.HostKnown = true;
    }
    if (sessionAnswer) {
        // the host now knows this session: what it refused goes again
        auto it = std::find_if(e.Recent.begin(), e.Recent.end(),
                               [&](const TWireMessage& m) { return m.Sequence == message->Acknowledge; });
        // Send takes the message by value, so this copy survives when Send removes the oldest
        // entry of Recent. The copy gets a new number and the host session just learned. A message
        // that has already left Recent is not sent again.
        if (it != e.Recent.end()) Send(e, *it);
        return;
    }
    if (message->Kind == wkAcknowledge && message->Command == wcLogPublish && target != nullptr) {
        TLeReader r(message->Payload);
        uint64_t upTo = r.U64();
        uint8_t flags = r.U8();
        // The number and the flag byte must be the whole payload; otherwise the log positions stay
        // as they are. With records sent up to 150 and the flag set at 120, sending goes back to
        // 120, unless LogFirst is already higher.
        if (r.AtEnd()) {
            target->ConfirmLog(upTo);
            // the host missed a publish: send again from the first record it lacks
            if ((flags & 1) != 0 && target->LogSentUpTo > upTo)
                target->LogSentUpTo = std::max(upTo, target->LogFirst);
        }
        PumpLogs(e);
        return;
    }
    if (message->Kind != wkRequest) return;
    // The drop comes after the window check, so a repeat under the same number is refused as a
    // replay; the host has to send the request again with a new one.
    if (e.DropPercent > 0 && static_cast<int>(FRandom() % 100) < e.DropPercent) return;
    TWireMessage answer;
    answer.Kind = wkResponse;
    answer.Command = message->Command;
    answer.BusId = message->BusId;
    answer.Serial = message->Serial;
    answer.Acknowledge = message->Sequence;
    if (target == nullptr) {
        answer.Status = wsNoSuchDevice;
    } else {
        answer.Status = target->Execute(message->Command, message->Payload, answer.Payload);
        // A command that failed half way may have written part of its answer; the status then goes
        // alone.
        if (answer.Status != wsOk) answer.Payload.clear();
    }
    // The device has executed the request by now and only its answer is spoilt. Pings keep their
    // true answer.
    if (e.Garbage > 0 && message->Command != wcPing) {
        --e.Garbage;
        answer.Status = wsOk;
        answer.Payload.assign(3, 0xEE); // authentic, but no command's answer looks like this
    }
    Send(e, std::move(answer));
    // Must follow the Send above: the answer to a reboot still belongs to the session the host
    // knows, and the type publish below is the first message of the new one. A sub-device's reboot
    // leaves the line's session alone.
    if (target == e.Controller.get() && answer.Status == wsOk && message->Command == wcReboot) StartAgain(e);
    if (target != nullptr && answer.Status == wsOk &&
        (message->Command == wcReboot || message->Command == wcFirmwareEnd))
        Publish(e, *target, wcTypePublish, TLeWriter().U16(target->TypeCode).U32(target->Version).Bytes);
    if (target != nullptr && message->Command != wcPing) PumpLogs(e);
}

// Unlike Pair it keeps the key and sets back the log positions of the controller and its
// sub-devices. The host's address stays too, so the caller's next publish reaches the host.
void TSimulator::StartAgain(TEndpoint& e) {
    // A new session, and nothing heard or sent before is remembered: the records on their way are sent
    // again from the oldest one kept, which the log (in flash) still holds.
    e.Session = NewSession();
    e.HostSession = 0;
    e.FirstSequence = e.Sequence + 1;
    e.Windows.clear();
    e.WindowOrder.clear();
    e.Recent.clear();
    for (TSimController* c : e.Controllers()) {
        c->LogSentUpTo = c->LogFirst;
        c->LogCheckedFirst = c->LogFirst;
    }
}

// Number and sessions are stamped here, at the last moment, so a message from Recent can be passed
// in again and goes out as a new one. It is kept even if SendRaw then sends nothing because the
// line is silent or has no host.
void TSimulator::Send(TEndpoint& e, TWireMessage message) {
    message.Sequence = ++e.Sequence;
    message.SenderSession = e.Session;
    message.ReceiverSession = e.HostSession;
    auto plain = EncodeMessage(message);
    // Room for the last 64 messages; the 65th pushes out the first, which a late session answer
    // can then no longer bring back.
    if (e.Recent.size() >= 64) e.Recent.pop_front();
    e.Recent.push_back(std::move(message));
    SendRaw(e, e.Key ? e.Key->Seal(plain) : SealCrc(plain));
}

// Without an address in "to" the frame goes to the host, and nowhere while none is known.
void TSimulator::SendRaw(TEndpoint& e, std::vector<uint8_t> bytes, const sockaddr_in* to) {
    if (e.Silent || (to == nullptr && !e.HostKnown)) return;
    // Copied now, so a delayed frame goes to the host known at sending time, whatever Host has
    // become since.
    sockaddr_in target = to != nullptr ? *to : e.Host;
    auto deliver = [&e, bytes = std::move(bytes), target] {
        // Asked again because the line may have gone silent while the frame waited out its delay.
        if (e.Silent) return;
        if (e.Pty) {
            const auto framed = SlipEncode(bytes);
            if (const auto written = WriteAll(e.Fd.Get(), framed); !written.Complete())
                std::cerr << "A frame to the serial line " << e.PtyPath
                          << " was cut short: " << written.Message(framed.size()) << std::endl;
        } else {
            sendto(e.Fd.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                   sizeof target);
        }
    };
    // Without a delay the frame leaves before this call returns. Lowering the delay lets later
    // frames overtake those still waiting on their timers.
    if (e.DelayMs > 0)
        FLoop->AddTimer(TEventLoop::NowMs() + e.DelayMs, std::move(deliver));
    else
        deliver();
}

// The device must be this line's controller or one of its sub-devices, since the message goes out
// under the line's address, key and sequence.
void TSimulator::Publish(TEndpoint& e, TSimController& c, uint8_t command, std::vector<uint8_t> payload) {
    TWireMessage m;
    m.Kind = wkPublish;
    m.Command = command;
    // serial-less T53 devices are known by their bus id alone
    m.Serial = e.E1 ? e.Controller->Serial : TSerial{};
    // A sub-device goes under the controller's serial and its own bus id, the pair OnFrame looks
    // it up by. On a keyed line the controller has bus id 0; on a line without a key it has its
    // own, beside a serial of zeros.
    m.BusId = &c == e.Controller.get() ? (e.E1 ? 0 : c.BusId) : c.BusId;
    m.Payload = std::move(payload);
    Send(e, std::move(m));
}

// Sends the records of every device on the line from LogSentUpTo on, up to the window past
// LogFirst. It can be called at any time: with nothing new or a full window it sends nothing.
void TSimulator::PumpLogs(TEndpoint& e) {
    if (!FOptions.PublishLogs || e.Silent || !e.HostKnown) return;
    const uint64_t window = LogRecordsInFlight;
    for (TSimController* c : e.Controllers()) {
        // Records may have left the front of the log before they were sent; sending resumes at the
        // oldest one still there.
        if (c->LogSentUpTo < c->LogFirst) c->LogSentUpTo = c->LogFirst;
        uint64_t end = c->LogFirst + c->Log.size();
        // The window is tested before each message, so the last may go past it: with a window of
        // 64 and 10 records a message, sending would stop at 70.
        while (c->LogSentUpTo < end && c->LogSentUpTo - c->LogFirst < window) {
            auto records = c->LogPayload(c->LogSentUpTo, MaxLogRecordsPerMessage, false);
            // Byte 8 of the payload holds how many records were packed, and the position moves on
            // by that many. LogPayload must pack at least one for a position below the end, or
            // this loop would not finish.
            uint8_t count = records[8];
            // the oldest record kept leads, so a host that knows nothing yet starts there
            auto payload = TLeWriter().U64(c->LogFirst).Bytes;
            payload.insert(payload.end(), records.begin(), records.end());
            Publish(e, *c, wcLogPublish, std::move(payload));
            c->LogSentUpTo += count;
        }
    }
}

void TSimulator::Tick() {
    int64_t now = TEventLoop::NowMs();
    // Thread-local on the loop thread, so two simulators in one process keep separate times.
    static thread_local int64_t lastHeartbeat = 0;
    bool heartbeat = now - lastHeartbeat >= FOptions.HeartbeatMs;
    if (heartbeat) lastHeartbeat = now;
    static thread_local int64_t lastAnnounce = 0;
    bool announce = FOptions.AnnouncePeriodMs > 0 && now - lastAnnounce >= FOptions.AnnouncePeriodMs;
    if (announce) lastAnnounce = now;
    for (auto& e : FEndpoints) {
        if (e->Silent || !e->HostKnown) continue;
        // Example: LogFirst was 100 at the last tick and still is, with records sent up to 130.
        // The position returns to 100 and PumpLogs sends 100 to 129 again, so a host can meet a
        // record twice and must tell by its number.
        for (TSimController* c : e->Controllers()) {
            // nothing acknowledged since the last tick: send the unacknowledged records again
            if (c->LogFirst == c->LogCheckedFirst && c->LogSentUpTo > c->LogFirst)
                c->LogSentUpTo = c->LogFirst;
            c->LogCheckedFirst = c->LogFirst;
        }
        PumpLogs(*e);
        if (heartbeat) Publish(*e, *e->Controller, wcStatePublish, e->Controller->StatePayload());
        if (announce) Publish(*e, *e->Controller, wcAnnounce, e->Controller->AnnouncePayload());
    }
}

// ---- control ----

std::string TSimulator::Help() {
    // This text is kept by hand beside Command; a new or changed command has to be entered in
    // both.
    return "KordSimulator: simulated controllers for libqhxapi.so on 127.0.0.1 and on pseudo-terminals.\n"
           "\n"
           "Start:\n"
           "  KordSimulator [--udp TYPE[:SERIAL]]... [--pty TYPE[:SERIAL[:BUSID]]]... [--count N --type "
           "TYPE]\n"
           "                [--host ADDRESS:PORT] [--key-file FILE] [--factory-key HEX64]\n"
           "                [--heartbeat MS] [--announce MS]\n"
           "  --udp        one controller of type code TYPE on a UDP socket of its own (127.0.0.1, any "
           "port);\n"
           "               SERIAL is 12 hexadecimal digits (default: numbered from 0000000000001)\n"
           "  --pty        one controller on a pseudo-terminal of its own; its path is listed at start\n"
           "  --count N --type TYPE   N controllers of that type on UDP (the same as N times --udp TYPE)\n"
           "  --host       where publishes and announces go before a host has spoken (the library's UDP "
           "port)\n"
           "  --key-file   a file holding the installation key the controllers are paired with (64\n"
           "               hexadecimal digits; a file others may not read). Default: not paired, they speak\n"
           "               the factory key\n"
           "  --factory-key  the key of unpaired controllers (default: the factory key)\n"
           "  --heartbeat  period of the state publishes (default 1000 ms); --announce: period of announces\n"
           "Example: KordSimulator --count 3 --type 577 --host 127.0.0.1:28002\n"
           "\n"
           "Commands on standard input (N is the controller's number from 'list'):\n"
           "  list                     controllers: number, serial, type, UDP port or pty path\n"
           "  show N                   mode, version, cards, tables, log length, clock and requests per "
           "command\n"
           "                           (commands=CODE:COUNT,...) of controller N\n"
           "  host N ADDRESS:PORT      send controller N's publishes there\n"
           "  card N READER CARD       present card (10 hexadecimal digits) at reader READER (from 0): a log "
           "record;\n"
           "                           in card-registration mode the reader's state names the card instead\n"
           "  input N INPUT 0|1        change input INPUT (from 1): a log record and a state publish\n"
           "  log N COUNT [CODE]       COUNT input log records at once (with that 32-bit event code: "
           "auxiliary\n"
           "                           values 1, 2, 3... so that no two are alike)\n"
           "  event N CODE [aux=A] [card=HEX10] [serial=HEX12|none] [bus=B] [account=A] "
           "[schedule=KIND,ID,STATE]\n"
           "                           one log record with these fields (the serial: the controller's own)\n"
           "  alter N TABLE INDEX [stuck]  change the first byte of a loaded table (stuck: it stays changed\n"
           "                           whatever is written to it, as a damaged memory would)\n"
           "  image N [BUS]            the memory-image header of controller N (or of its sub-device BUS):\n"
           "                           name, cards, input and output table pointers, reader types\n"
           "  memory N OFFSET SIZE     SIZE bytes of controller N's memory from OFFSET, in hexadecimal\n"
           "  announce N               controller N announces itself\n"
           "  pair N|all FILE          controller N (or every one) takes the installation key in FILE (64\n"
           "                           hexadecimal digits, a file others may not read), as an installer "
           "pairs a\n"
           "                           new controller\n"
           "  drop N PERCENT           drop that share of the requests controller N gets\n"
           "  delay N MS               delay everything controller N sends\n"
           "  silent N on|off          controller N goes silent (hears and says nothing) or comes back\n"
           "  restart N                controller N starts again, as after a power cut: a new session,\n"
           "                           its log kept and the records not yet acknowledged sent again\n"
           "  garbage N COUNT          the next COUNT answers are authentic but malformed\n"
           "  noise N COUNT            send COUNT unauthentic datagrams to controller N's host\n"
           "  quit                     end the simulator\n";
}

// Text that is no number makes stoul throw, and Execute turns that into an error reply as it does
// the exception here. Must run on the loop thread, like Command.
TSimulator::TEndpoint& TSimulator::Endpoint(const std::string& index) {
    std::size_t i = std::stoul(index);
    if (i >= FEndpoints.size()) throw Exception("No controller " + index);
    return *FEndpoints[i];
}

// Failures come back as text beginning with "error: ", so a mistyped command does not end the
// program. An empty line gives an empty reply.
std::string TSimulator::Execute(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty()) return "";
    std::string reply;
    try {
        RunSync([&] { reply = Command(words); });
    } catch (const std::exception& e) {
        reply = std::string("error: ") + e.what();
    }
    return reply;
}

namespace {

// The record of an "event" command: the words after the controller's number.
std::vector<uint8_t> ParseLogRecord(const TSimController& ctl, const std::vector<std::string>& w) {
    // Zeroed first, so fields the command does not name are 0; AssignedValues has one bit for each
    // field that counts as given.
    TQhxNativeMcLogRecord r{};
    // Base 0 takes decimal and 0x forms alike: 31 and 0x1F are the same code, while a leading 0
    // means octal, so 010 is 8.
    r.Code = static_cast<uint32_t>(std::stoul(w[2], nullptr, 0));
    r.DateTime = ctl.Now();
    r.AssignedValues = 1u << qhxNativeMcLogParameterSerial;
    std::memcpy(r.Serial, ctl.Serial.data(), 6);
    // The length is checked before anything is written, so exactly n bytes of the field are
    // filled.
    auto hex = [](const std::string& text, uint8_t* out, std::size_t n) {
        if (text.size() != n * 2)
            throw Exception("\"" + text + "\" is not " + std::to_string(n * 2) + " digits");
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(std::stoul(text.substr(i * 2, 2), nullptr, 16));
    };
    for (std::size_t i = 3; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        if (eq == std::string::npos) throw Exception("\"" + w[i] + "\" is no NAME=VALUE");
        const std::string name = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        if (name == "aux") {
            r.Aux = static_cast<uint16_t>(std::stoul(value, nullptr, 0));
            r.AssignedValues |= 1u << qhxNativeMcLogParameterAux;
        } else if (name == "card") {
            hex(value, r.CardId, 5);
            r.AssignedValues |= 1u << qhxNativeMcLogParameterCardId;
        } else if (name == "serial") {
            // The bit is cleared first, so "none" leaves the record without a serial although the
            // controller's bytes still stand in the field.
            r.AssignedValues &= ~(1u << qhxNativeMcLogParameterSerial);
            if (value != "none") {
                hex(value, r.Serial, 6);
                r.AssignedValues |= 1u << qhxNativeMcLogParameterSerial;
            }
        } else if (name == "bus") {
            r.BusId = static_cast<uint8_t>(std::stoul(value, nullptr, 0));
            r.AssignedValues |= 1u << qhxNativeMcLogParameterBusId;
        } else if (name == "account") {
            r.Account = static_cast<uint16_t>(std::stoul(value, nullptr, 0));
            r.AssignedValues |= 1u << qhxNativeMcLogParameterAccount;
        } else if (name == "schedule") {
            unsigned kind = 0, id = 0, state = 0;
            if (std::sscanf(value.c_str(), "%u,%u,%u", &kind, &id, &state) != 3)
                throw Exception("schedule=KIND,ID,STATE");
            r.ScheduledItemType = static_cast<uint8_t>(kind);
            r.ScheduledItemId = static_cast<uint8_t>(id);
            r.ScheduledItemAction = static_cast<uint8_t>(state);
            r.AssignedValues |= 1u << qhxNativeMcLogParameterScheduledItem;
        } else {
            throw Exception("unknown field \"" + name + "\"");
        }
    }
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
}

} // namespace

// Runs on the loop thread through Execute, so it may touch endpoints directly, and its calls of
// Pair run at once. The words must not be empty: w[0] is the command and w[1] the controller's
// number.
std::string TSimulator::Command(const std::vector<std::string>& w) {
    // Counts the command word too: "drop N PERCENT" needs 3.
    auto need = [&](std::size_t n) {
        if (w.size() != n) throw Exception("wrong number of arguments; see help");
    };
    const std::string& c = w[0];
    if (c == "help") return Help();
    if (c == "list") {
        std::ostringstream out;
        for (std::size_t i = 0; i < FEndpoints.size(); ++i) {
            auto& e = *FEndpoints[i];
            out << i << ' ' << SerialToText(e.Controller->Serial) << ' ' << e.Controller->TypeCode << ' '
                << (e.Pty ? e.PtyPath : "udp:127.0.0.1:" + std::to_string(e.Port)) << '\n';
        }
        return out.str();
    }
    if (w.size() < 2) throw Exception("unknown command or missing controller; see help");
    // Handled before Endpoint, which would try to read "all" as a number.
    if (c == "pair" && w[1] == "all") {
        need(3);
        // Read once before the loop, so a bad key file changes no controller. Lines without a key
        // are passed over, because Pair would throw on them and stop half way.
        const TKeyBytes key = ReadKeyFile(w[2]);
        for (std::size_t i = 0; i < FEndpoints.size(); ++i)
            if (FEndpoints[i]->E1) Pair(static_cast<int>(i), key);
        return "ok";
    }
    TEndpoint& e = Endpoint(w[1]);
    TSimController& ctl = *e.Controller;
    if (c == "show") {
        need(2);
        std::ostringstream out;
        out << "serial=" << SerialToText(ctl.Serial) << " type=" << ctl.TypeCode << " version=" << ctl.Version
            << " mode=" << int(ctl.Mode) << " temporary-cards=" << ctl.TemporaryCards.size()
            << " extended-cards=" << ctl.CardsEx.size() << " tables=" << ctl.Tables.size()
            << " log=" << ctl.Log.size() << " clock-offset-ms=" << ctl.ClockOffsetMs;
        // what a memory-image controller's last access load left in its memory
        if (const TSimImageAccess image(ctl.Memory); image.Loaded())
            out << " access-cards=" << image.CardCount();
        out << " requests=" << ctl.Requests << " forged=" << e.Forged << " replayed=" << e.Replayed
            << " commands=";
        for (auto it = ctl.CommandCounts.begin(); it != ctl.CommandCounts.end(); ++it)
            out << (it == ctl.CommandCounts.begin() ? "" : ",") << int(it->first) << ':' << it->second;
        return out.str();
    }
    if (c == "host") {
        need(3);
        auto colon = w[2].rfind(':');
        if (colon == std::string::npos) throw Exception("host needs ADDRESS:PORT");
        sockaddr_in host{};
        host.sin_family = AF_INET;
        host.sin_port = htons(static_cast<uint16_t>(std::stoul(w[2].substr(colon + 1))));
        if (inet_pton(AF_INET, w[2].substr(0, colon).c_str(), &host.sin_addr) != 1)
            throw Exception("invalid address");
        // Stored once both parts have been read, so an invalid address leaves the former host in
        // place.
        e.Host = host;
        e.HostKnown = true;
        e.HostFixed = true;
        Publish(e, ctl, wcStatePublish, ctl.StatePayload());
        return "ok";
    }
    if (c == "card") {
        need(4);
        if (w[3].size() != 10) throw Exception("a card is 10 hexadecimal digits");
        TCardId card;
        for (int i = 0; i < 5; ++i)
            card[i] = static_cast<uint8_t>(std::stoul(w[3].substr(i * 2, 2), nullptr, 16));
        const int reader = std::stoi(w[2]);
        // In this mode the card is only reported: no door opens and PresentCard is not called.
        if (ctl.Mode == qhxNativeMcStateDeviceEnrollment) {
            Publish(e, ctl, wcStatePublish, ctl.RegisteredCardPayload(reader, card));
            return "registered";
        }
        const TSimController::TCardResult result = ctl.PresentCard(reader, card);
        // Before the test of the result, so the record of a denied card goes out as well.
        PumpLogs(e);
        if (!result.Granted) return "denied";
        // the door opens for its open time: its access point and lock outputs report it, and again once
        // it locks (a later card at the same door keeps it open from then on)
        Publish(e, ctl, wcStatePublish, ctl.SetDoorUnlocked(reader, result.LockOutputs, true));
        // Example with 5 seconds of open time: a second card comes 3 seconds after the first and
        // raises the count to 2. The first timer fires at 5, finds 2 instead of its 1 and does
        // nothing; the second locks the door at 8.
        const uint64_t unlock = ++e.DoorUnlocks[reader];
        // The timer may fire long after this command has returned; the endpoint is still there,
        // since Run clears the list only after the loop has ended.
        TEndpoint* endpoint = &e;
        FLoop->AddTimer(TEventLoop::NowMs() + int64_t(result.OpenSeconds) * 1000,
                        [this, endpoint, reader, unlock, outputs = result.LockOutputs] {
                            if (endpoint->DoorUnlocks[reader] != unlock) return;
                            TSimController& door = *endpoint->Controller;
                            Publish(*endpoint, door, wcStatePublish,
                                    door.SetDoorUnlocked(reader, outputs, false));
                        });
        return "granted";
    }
    if (c == "input") {
        need(4);
        int input = std::stoi(w[2]);
        if (input < 1 || input > static_cast<int>(ctl.Inputs.size())) throw Exception("no such input");
        // Any word but "0" switches the input on.
        ctl.SetInput(input, w[3] != "0");
        Publish(e, ctl, wcStatePublish, ctl.InputStatePayload(input));
        PumpLogs(e);
        return "ok";
    }
    if (c == "log") {
        if (w.size() != 3 && w.size() != 4) throw Exception("wrong number of arguments; see help");
        int count = std::stoi(w[2]);
        const uint32_t code =
            w.size() == 4 ? static_cast<uint32_t>(std::stoul(w[3], nullptr, 0)) : secInputNormal;
        // with a code of its own every record differs in its auxiliary value
        for (int i = 0; i < count; ++i)
            ctl.AddLog(code, static_cast<uint16_t>(w.size() == 4 ? i % 65535 + 1 : i % 8 + 1));
        PumpLogs(e);
        return "ok";
    }
    if (c == "event") {
        if (w.size() < 3) throw Exception("wrong number of arguments; see help");
        ctl.AddLogRecord(ParseLogRecord(ctl, w));
        PumpLogs(e);
        return "ok";
    }
    if (c == "alter") {
        if (w.size() != 4 && w.size() != 5) throw Exception("wrong number of arguments; see help");
        const auto key =
            std::make_pair(static_cast<uint8_t>(std::stoul(w[2])), static_cast<uint8_t>(std::stoul(w[3])));
        auto it = ctl.Tables.find(key);
        if (it == ctl.Tables.end() || it->second.Bytes.empty()) throw Exception("the table holds nothing");
        // Inverting the byte changes it whatever it held: 0x12 becomes 0xED, and a second "alter"
        // brings 0x12 back.
        it->second.Bytes[0] ^= 0xFF;
        if (w.size() == 5) {
            if (w[4] != "stuck") throw Exception("alter takes 'stuck' or nothing after the index");
            ctl.StuckTables.insert(key);
        }
        return "ok";
    }
    if (c == "image") {
        if (w.size() != 2 && w.size() != 3) throw Exception("wrong number of arguments; see help");
        TSimController* device = w.size() == 3 ? ctl.Slave(static_cast<uint8_t>(std::stoul(w[2]))) : &ctl;
        if (!device) throw Exception("no such device on the bus");
        return device->VexaHeader();
    }
    if (c == "memory") {
        need(4);
        const std::size_t offset = std::stoul(w[2]), size = std::stoul(w[3]);
        // Compared by subtraction because offset + size could overflow. In a memory of 1000 bytes,
        // offset 990 leaves 10, so a size of 20 is refused.
        if (offset > ctl.Memory.size() || size > ctl.Memory.size() - offset)
            throw Exception("outside the controller's memory");
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        hex.reserve(size * 2);
        for (std::size_t i = offset; i < offset + size; ++i) {
            // The high half comes first, so 0xA5 gives "A5".
            hex += digits[ctl.Memory[i] >> 4];
            hex += digits[ctl.Memory[i] & 0x0F];
        }
        return hex;
    }
    if (c == "pair") {
        need(3);
        Pair(static_cast<int>(std::stoul(w[1])), ReadKeyFile(w[2]));
        return "ok";
    }
    if (c == "announce") {
        need(2);
        Publish(e, ctl, wcAnnounce, ctl.AnnouncePayload());
        return "ok";
    }
    if (c == "drop") {
        need(3);
        e.DropPercent = std::clamp(std::stoi(w[2]), 0, 100);
        return "ok";
    }
    if (c == "delay") {
        need(3);
        e.DelayMs = std::max(0, std::stoi(w[2]));
        return "ok";
    }
    if (c == "restart") {
        need(2);
        ctl.Mode = 0;
        // Logged before StartAgain, which sets sending back to the oldest record; the restart
        // record then goes out behind those not yet acknowledged.
        ctl.AddLog(secRestart, 0);
        StartAgain(e);
        // After StartAgain, so that it carries the new session. A reboot asked for over the wire
        // ends with the same publish.
        Publish(e, ctl, wcTypePublish, TLeWriter().U16(ctl.TypeCode).U32(ctl.Version).Bytes);
        PumpLogs(e);
        return "ok";
    }
    if (c == "silent") {
        need(3);
        e.Silent = w[2] == "on";
        // What was due during the silence was not sent. The state publish brings the host up to
        // date, and the log records follow from where sending stopped.
        if (!e.Silent) {
            Publish(e, ctl, wcStatePublish, ctl.StatePayload());
            PumpLogs(e);
        }
        return "ok";
    }
    if (c == "garbage") {
        need(3);
        e.Garbage = std::max(0, std::stoi(w[2]));
        return "ok";
    }
    if (c == "noise") {
        need(3);
        int count = std::stoi(w[2]);
        for (int i = 0; i < count; ++i) {
            // From 40 to 239 random bytes.
            std::vector<uint8_t> junk(40 + FRandom() % 200);
            for (auto& b : junk)
                b = static_cast<uint8_t>(FRandom());
            // Past Send on purpose: the junk is not sealed, takes no sequence number and does not
            // push real messages out of Recent.
            SendRaw(e, std::move(junk));
        }
        return "ok";
    }
    throw Exception("unknown command \"" + c + "\"; see help");
}

} // namespace kord::qhx
