/*
 * Keeps the API's objects in one handle table and drives them from a single event loop. A request
 * waits in FPending under its id and is found again through FBySequence when a response
 * acknowledges its sequence number; a timer repeats it or ends it. Incoming bytes pass from
 * OnDatagrams or OnReadable to OnFrame, which opens the frame, finds its connection and checks
 * key, session and replay window, and then to OnMessage, which completes requests or posts
 * publishes. User callbacks run from posted functions, after the work that caused them. The mutex
 * guards the table alone, so requests, locks and settings belong to the loop's thread, and Startup
 * comes before ports, connections and requests.
 */
#include "hwapi/ApiManager.h"

#include "hwapi/SerialWrite.h"
#include "rtl/Exception.h"

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace kord::qhx {

namespace {

// One text per thread: an error set on one thread is not seen by GetLastError on another.
thread_local std::string LastError;

// An all-zero serial names no particular device. On a UDP connection it marks the listener for
// announcements; in a message it means that the bus id alone tells the device.
bool SerialIsZero(const TSerial& s) {
    return std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; });
}

// termios takes constants, not numbers. A rate that is not listed gives 19200 without an error.
speed_t BaudConstant(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B19200;
    }
}

} // namespace

void SetLastError(const std::string& text) {
    LastError = text;
}
// The reference shows the thread's current text, so the next SetLastError on the same thread
// changes what it reads.
const std::string& GetLastError() {
    return LastError;
}

TApiManager& TApiManager::Instance() {
    static TApiManager manager;
    return manager;
}

// ---- handles ----

QhxHandle TApiManager::NewHandle() {
    // freed handles come back only after 64 others were freed, so a stale handle rarely names a new object
    if (FFreeHandles.size() > 64) {
        // The handle freed longest ago is taken. Add calls this with the table mutex held, which
        // guards both the queue and the counter.
        QhxHandle h = FFreeHandles.front();
        FFreeHandles.pop_front();
        return h;
    }
    return FNextHandle++;
}

QhxHandle TApiManager::Add(std::unique_ptr<TApiObject> object) {
    TLockGuard lock(FTableMutex);
    QhxHandle h = NewHandle();
    // Set before the object enters the table, so nobody can find an object that does not know its
    // own handle.
    object->Handle = h;
    FObjects.emplace(h, std::move(object));
    return h;
}

// The object leaves the table under the lock but is destroyed outside it, because its destructor
// does work of its own. An unknown handle, or one released before, does nothing; Shutdown relies
// on that when it goes through its list more than once.
void TApiManager::Release(QhxHandle handle) {
    std::unique_ptr<TApiObject> object;
    {
        TLockGuard lock(FTableMutex);
        auto it = FObjects.find(handle);
        if (it == FObjects.end()) return;
        object = std::move(it->second);
        FObjects.erase(it);
        FFreeHandles.push_back(handle);
    }
    // The descriptor is taken from the receiver or the loop while the port still holds it: once
    // closed, its number can be given to another file, which would then be watched in its place.
    if (auto* port = dynamic_cast<TPortObject*>(object.get()); port && FLoop && port->Fd) {
        if (port->Udp)
            FReceiver->Remove(port->Fd.Get());
        else
            FLoop->Unwatch(port->Fd.Get());
        if (FCallbacks.FMcPortDeactivated) {
            // The callback itself is copied, so the posted function calls the one set now even if
            // FCallbacks changes before it runs.
            auto cb = FCallbacks.FMcPortDeactivated;
            FLoop->Post([cb, handle] { cb(handle); });
        }
    }
    if (auto* connection = dynamic_cast<TConnectionObject*>(object.get());
        connection && FLoop && connection->ActivityTimer)
        FLoop->CancelTimer(connection->ActivityTimer);
    object.reset(); // tasks cancel their requests and timers here
    if (FLoop && FCallbacks.FMcInstanceFinalized) {
        auto cb = FCallbacks.FMcInstanceFinalized;
        FLoop->Post([cb, handle] { cb(handle); });
    }
}

// Cancels from the top down and releases from the bottom up, so a task outlives its children. A
// handle that names no task does nothing, which lets Shutdown pass handles of every kind.
void TApiManager::ReleaseTree(QhxHandle task) {
    TTask* t = Find<TTask>(task);
    if (t == nullptr) return;
    t->Cancel();
    for (QhxHandle child : t->Children())
        ReleaseTree(child);
    Release(task);
}

// A job is only marked and ended here, a free task goes with its children, and any other object is
// released at once. A task owned by a job or another task is refused.
bool TApiManager::Close(QhxHandle handle) {
    TApiObject* object = Find<TApiObject>(handle);
    if (object == nullptr) {
        SetLastError("Invalid handle " + std::to_string(handle));
        return false;
    }
    if (auto* job = dynamic_cast<TJobObject*>(object)) {
        job->Closed = true;
        // The job stays in the table after this returns: JobDone posts its release. A job already
        // finished has that release under way, so nothing more is done for it.
        if (!job->Finished) {
            if (TTask* task = Find<TTask>(job->Task)) task->Cancel();
            JobDone(handle, qhxMcTaskCancelled, "The job was closed");
        }
        return true;
    }
    if (auto* task = dynamic_cast<TTask*>(object)) {
        if (task->Owned) {
            SetLastError("The task belongs to a job and goes with it");
            return false;
        }
        ReleaseTree(handle);
        return true;
    }
    Release(handle);
    return true;
}

// Takes only objects that may outlive the library's run, and touches neither the loop nor the
// callbacks, so it does not need the loop's thread. False leaves the table as it was.
bool TApiManager::CloseAnyThread(QhxHandle handle) {
    // Declared before the lock, hence destroyed after it: the object's destructor runs with the
    // mutex free.
    std::unique_ptr<TApiObject> object;
    TLockGuard lock(FTableMutex);
    auto it = FObjects.find(handle);
    if (it == FObjects.end() || !it->second->KeepAtShutdown()) return false;
    object = std::move(it->second);
    FObjects.erase(it);
    FFreeHandles.push_back(handle);
    return true;
}

// ---- life cycle ----

bool TApiManager::Startup() {
    // The loop's existence is the mark of a started library; Shutdown clears it again.
    if (FLoop) {
        SetLastError("The library is already started");
        return false;
    }
    FLoop = std::make_unique<TEventLoop>();
    FReceiver = std::make_unique<TDatagramReceiver>();
    // One descriptor stands for the UDP ports together; the ports are added to the receiver, not
    // to the loop.
    FLoop->Watch(FReceiver->GetDescriptor(), [this] { OnDatagrams(); });
    FThread = std::this_thread::get_id();
    // The first number is kept because OnFrame accepts a session answer only when it acknowledges
    // something sent in this run, that is, a number from FFirstSequence to FSequence.
    FSequence = FFirstSequence = InitialSequence();
    FSession = NewSession();
    FStats = {};
    // Settings last for one run and must be given after Startup. The values below equal the
    // defaults of SetSetting: 300 ms, and 3 retries plus the first sending make 4 tries.
    FSettings.clear();
    FTimeoutMs = 300;
    FTries = 4;
    FFactoryKey = DefaultFactoryKey;
    return true;
}

void TApiManager::Shutdown() {
    if (!FLoop) return;
    // The handles are collected first, because releasing changes the table that is being walked.
    std::vector<QhxHandle> handles;
    {
        TLockGuard lock(FTableMutex);
        for (auto& [h, o] : FObjects)
            if (!o->KeepAtShutdown()) handles.push_back(h);
    }
    // jobs first, so their tasks cancel while everything they use still exists
    for (QhxHandle h : handles)
        if (auto* job = Find<TJobObject>(h)) {
            // Marked finished before its task is cancelled, so that a report from the task ends in
            // JobDone's first check and posts nothing.
            job->Finished = true;
            ReleaseTree(job->Task);
            Release(h);
        }
    // Remaining tasks go before the ports, connections and devices they may still use. Handles
    // released by an earlier pass are skipped.
    for (QhxHandle h : handles)
        ReleaseTree(h);
    for (QhxHandle h : handles)
        Release(h);
    // Requests still waiting are dropped without a call of their done functions.
    FPending.clear();
    FBySequence.clear();
    FLocks.clear();
    // Receiver and loop go only now, since Release above still removes descriptors from the one
    // and posts to the other.
    FReceiver.reset();
    FLoop.reset();
    FCallbacks = {};
}

// Runs one round of the loop on the calling thread; needs a started library.
int TApiManager::Wait(int timeoutMs) {
    return FLoop->RunOnce(timeoutMs);
}

void TApiManager::Wake() {
    if (FLoop) FLoop->Wake();
}

bool TApiManager::SetSetting(const std::string& name, const std::string& value) {
    // A key that cannot be read leaves both the key in use and the stored setting unchanged.
    if (name == "FactoryKey") {
        auto key = ParseKey(value);
        if (!key) {
            SetLastError("The factory key must be 64 hexadecimal digits");
            return false;
        }
        FFactoryKey = *key;
    }
    FSettings[name] = value;
    // Worked out again after any setting. The setting counts repetitions and FTries counts
    // sendings: "2" gives 3 tries, "0" gives 1. The lower bounds keep at least one try and one
    // millisecond.
    FTimeoutMs = std::max(1, GetIntSetting("RequestTimeoutMs", 300));
    FTries = std::max(1, GetIntSetting("RequestRetries", 3) + 1);
    return true;
}

std::string TApiManager::GetSetting(const std::string& name, const std::string& fallback) const {
    auto it = FSettings.find(name);
    return it == FSettings.end() ? fallback : it->second;
}

// stoi reads the leading digits, so "250ms" gives 250; a text without a number, or one outside
// int, throws and gives the fallback.
int TApiManager::GetIntSetting(const std::string& name, int fallback) const {
    try {
        return std::stoi(GetSetting(name, std::to_string(fallback)));
    } catch (const std::exception&) {
        return fallback;
    }
}

// ---- ports and connections ----

QhxHandle TApiManager::CreateUdpPort(uint16_t localPort) {
    // Every throw below comes before Add, so a port that fails half way is destroyed here and
    // never has a handle.
    auto port = std::make_unique<TPortObject>();
    port->Udp = true;
    port->Fd.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!port->Fd) throw Exception(std::string("Cannot open a UDP socket: ") + std::strerror(errno));
    // 4 << 20 is 4194304 bytes, room for bursts between two rounds of reading. The system may
    // grant less, and the port works with that, so the result is not looked at.
    int buffer = 4 << 20;
    setsockopt(port->Fd.Get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(localPort);
    std::string bind = GetSetting("BindAddress", "0.0.0.0");
    if (inet_pton(AF_INET, bind.c_str(), &address.sin_addr) != 1)
        throw Exception("Invalid bind address \"" + bind + "\"");
    if (::bind(port->Fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw Exception("Cannot bind UDP port " + std::to_string(localPort) + ": " + std::strerror(errno));
    socklen_t length = sizeof address;
    // With localPort 0 the system picks a free port; the real number is read back here.
    getsockname(port->Fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port->LocalPort = ntohs(address.sin_port);
    // Read before Add takes the port away; the local pointer is empty afterwards.
    int fd = port->Fd.Get();
    QhxHandle h = Add(std::move(port));
    FReceiver->Add(fd, h);
    if (auto cb = FCallbacks.FMcPortActivated) FLoop->Post([cb, h] { cb(h); });
    return h;
}

QhxHandle TApiManager::CreateSerialPort(int comNumber, int baudRate) {
    auto port = std::make_unique<TPortObject>();
    port->Udp = false;
    port->ComNumber = comNumber;
    // COM numbers start at 1 and the device files at 0: COM3 is /dev/ttyS2 unless the setting
    // SerialPort.COM3 names another path.
    port->Path =
        GetSetting("SerialPort.COM" + std::to_string(comNumber), "/dev/ttyS" + std::to_string(comNumber - 1));
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, and O_NONBLOCK
    // lets OnReadable read until the line is empty without waiting there.
    port->Fd.Reset(open(port->Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port->Fd)
        throw Exception("Cannot open serial port COM" + std::to_string(comNumber) + " (" + port->Path +
                        "): " + std::strerror(errno));
    // The lock every program of ours takes on a line it talks on: a desktop card reader on this computer
    // never writes to a controller line, nor the service to a line the reader has.
    if (flock(port->Fd.Get(), LOCK_EX | LOCK_NB) != 0)
        throw Exception(
            "Cannot open serial port COM" + std::to_string(comNumber) + " (" + port->Path +
            "): " + (errno == EWOULDBLOCK ? "the port is in use by another program" : std::strerror(errno)));
    termios tio{};
    // A path that is not a terminal fails this call and is used as it is, without line settings.
    if (tcgetattr(port->Fd.Get(), &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, BaudConstant(baudRate));
        cfsetospeed(&tio, BaudConstant(baudRate));
        // CLOCAL ignores the modem control lines and CREAD turns the receiver on. With VMIN and
        // VTIME at 0 a read returns at once with whatever has arrived.
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        tcsetattr(port->Fd.Get(), TCSANOW, &tio);
    }
    int fd = port->Fd.Get();
    QhxHandle h = Add(std::move(port));
    FLoop->Watch(fd, [this, h] { OnReadable(h); });
    if (auto cb = FCallbacks.FMcPortActivated) FLoop->Post([cb, h] { cb(h); });
    return h;
}

QhxHandle TApiManager::CreateConnection(std::unique_ptr<TConnectionObject> connection) {
    // Silence is counted from here until the device is first heard, so a new connection is not
    // reported missing at once.
    connection->Created = TEventLoop::NowMs();
    // Taken before the move below empties the pointer.
    QhxHandle command = connection->Command;
    QhxHandle h = Add(std::move(connection));
    // The way back from a command protocol to its connection, used by ResolveRoute. A later
    // connection with the same protocol takes the place of this one.
    if (auto* protocol = Find<TProtocolObject>(command)) protocol->Connection = h;
    WatchActivity(h);
    return h;
}

// Lists the connections that use the port directly, not those behind a master. The pointers belong
// to the table and hold only until the connection is released.
std::vector<TConnectionObject*> TApiManager::ConnectionsOnPort(QhxHandle port) {
    std::vector<TConnectionObject*> result;
    TLockGuard lock(FTableMutex);
    for (auto& [h, o] : FObjects)
        if (auto* c = dynamic_cast<TConnectionObject*>(o.get());
            c && c->Port == port &&
            (c->Kind == TConnectionObject::ckUdp || c->Kind == TConnectionObject::ckSerial))
            result.push_back(c);
    // A fixed order, independent of the table's: OnFrame tries keys, and Resolve settles ties, in
    // order of handle.
    std::sort(result.begin(), result.end(), [](auto* a, auto* b) { return a->Handle < b->Handle; });
    return result;
}

// Prefers a connection on which the device is being heard, then the lower handle among equals.
// With handle 5 missing and handle 9 heard, 9 is chosen; with both heard, 5. Null when the device
// has no direct connection.
TConnectionObject* TApiManager::PhysicalOf(QhxHandle device) {
    TConnectionObject* best = nullptr;
    TLockGuard lock(FTableMutex);
    for (auto& [h, o] : FObjects)
        if (auto* c = dynamic_cast<TConnectionObject*>(o.get());
            c && c->Device == device &&
            (c->Kind == TConnectionObject::ckUdp || c->Kind == TConnectionObject::ckSerial)) {
            if (best == nullptr || (best->Activity != 1 && c->Activity == 1) ||
                (best->Activity == c->Activity && c->Handle < best->Handle))
                best = c;
        }
    return best;
}

// ---- routes and requests ----

bool TApiManager::RouteForConnection(QhxHandle handle, TRoute& route, std::string& error) {
    auto* c = Find<TConnectionObject>(handle);
    if (c == nullptr) {
        error = "Invalid connection handle " + std::to_string(handle);
        return false;
    }
    route = {};
    route.Logical = handle;
    route.Device = c->Device;
    // A direct connection is its own physical one. The bus id is needed only for a T53 transport;
    // otherwise it keeps its default.
    if (c->Kind == TConnectionObject::ckUdp || c->Kind == TConnectionObject::ckSerial) {
        route.Physical = handle;
        if (auto* d = Find<TDeviceObject>(c->Device)) route.Serial = d->Serial;
        if (auto* t = Find<TProtocolObject>(c->Transport); t && t->Kind == TProtocolObject::pkT53)
            route.BusId = t->BusId;
        return true;
    }
    // A device behind a master is reached over whichever of the master's connections PhysicalOf
    // prefers at this moment, so two requests may take different ways.
    TConnectionObject* physical = PhysicalOf(c->Master);
    auto* master = Find<TDeviceObject>(c->Master);
    auto* slave = Find<TDeviceObject>(c->Device);
    if (physical == nullptr || master == nullptr || slave == nullptr) {
        error = "The master device has no connection";
        return false;
    }
    route.Physical = physical->Handle;
    // A slave is addressed by the master's serial together with its bus id; the other kind behind
    // a master is addressed by its own serial, and its bus id stays at the default.
    if (c->Kind == TConnectionObject::ckSlave) {
        route.Serial = master->Serial;
        route.BusId = c->BusId;
    } else {
        route.Serial = slave->Serial;
    }
    return true;
}

bool TApiManager::ResolveRoute(QhxHandle command, QhxHandle slaveConnection, TRoute& route,
                               std::string& error) {
    auto* protocol = Find<TProtocolObject>(command);
    if (protocol == nullptr || protocol->Kind != TProtocolObject::pkCommand) {
        error = "Invalid command protocol handle " + std::to_string(command);
        return false;
    }
    // A slave connection given by the caller wins over the protocol's own, but the command handle
    // must be valid in either case.
    QhxHandle connection = slaveConnection != 0 ? slaveConnection : protocol->Connection;
    if (connection == 0) {
        error = "The command protocol has no connection";
        return false;
    }
    return RouteForConnection(connection, route, error);
}

// Returns the id for CancelRequest. done gets the response with an empty text, or null with an
// error text once all tries are spent; a cancelled request does not call it. tries of 0 or less
// means the configured number, and it counts per key.
uint64_t TApiManager::SendRequest(const TRoute& route, uint8_t command, std::vector<uint8_t> payload,
                                  TAnswer done, int tries) {
    uint64_t id = FNextRequest++;
    TPending& p = FPending[id];
    p.Route = route;
    p.Request.Kind = wkRequest;
    p.Request.Command = command;
    p.Request.BusId = route.BusId;
    p.Request.Serial = route.Serial;
    p.Request.Payload = std::move(payload);
    p.TriesPerKey = tries > 0 ? tries : FTries;
    p.TriesLeft = p.TriesPerKey;
    if (auto* physical = Find<TConnectionObject>(route.Physical)) {
        p.Key = physical->SendKey;
        auto* transport = Find<TProtocolObject>(physical->Transport);
        // a paired device speaks its key only; another may still hold any key of the list
        if (transport && !IsPaired(*physical)) p.KeysLeft = std::max<std::size_t>(1, transport->Keys.size());
    }
    p.Done = std::move(done);
    // A message that cannot be sent now is not an error here: the timer runs all the same, so done
    // is called later from the loop and never from inside SendRequest.
    Transmit(id, p);
    p.Timer = FLoop->AddTimer(TEventLoop::NowMs() + FTimeoutMs, [this, id] { OnRequestTimeout(id); });
    return id;
}

// Every sending has a new sequence number and the former one is forgotten, so a late response to
// an earlier try finds no request and is counted as unexpected.
void TApiManager::Transmit(uint64_t id, TPending& p) {
    FBySequence.erase(p.Sequence);
    p.Sequence = ++FSequence;
    p.Request.Sequence = p.Sequence;
    FBySequence[p.Sequence] = id;
    if (auto* physical = Find<TConnectionObject>(p.Route.Physical)) SendMessage(*physical, p.Request, p.Key);
}

// Works on a copy of the message, since the sessions are filled in at sending: a repeated request
// thus carries the peer session learned in the meantime. Without a key given, the connection's
// current send key is used.
void TApiManager::SendMessage(TConnectionObject& physical, TWireMessage message,
                              std::optional<std::size_t> key) {
    auto* transport = Find<TProtocolObject>(physical.Transport);
    auto* port = Find<TPortObject>(physical.Port);
    if (transport == nullptr || port == nullptr) return;
    message.SenderSession = FSession;
    message.ReceiverSession = physical.PeerSession;
    auto plain = EncodeMessage(message);
    std::vector<uint8_t> sealed;
    if (transport->Kind == TProtocolObject::pkE1) {
        if (transport->Keys.empty()) return;
        // The remainder keeps an index inside the list: index 2 with two keys takes the first.
        const TWireKey* k = transport->Keys[key.value_or(physical.SendKey) % transport->Keys.size()].get();
        if (IsFactoryKey(*k) && IsPaired(physical)) {
            // never spoken to a paired device: its first key of another kind instead
            for (auto& other : transport->Keys)
                if (!IsFactoryKey(*other)) {
                    k = other.get();
                    break;
                }
        }
        sealed = k->Seal(plain);
    } else {
        sealed = SealCrc(plain);
    }
    // the device has not shown itself yet; the retries may reach it
    if (port->Udp && !physical.PeerKnown) return;
    // A serial line has no address to pass; everything on it goes to the one line.
    SendSealed(*port, sealed, port->Udp ? &physical.Peer : nullptr);
}

// Tells the sender which session runs here. The answer goes back to the address the frame came
// from, under the key that opened it, and names the refused message in Acknowledge. No connection
// is changed, as the sender has not shown yet that it knows this session.
void TApiManager::AnswerSession(TPortObject& port, const TWireKey* key, const TWireMessage& stale,
                                const sockaddr_in* from) {
    if (port.Udp && from == nullptr) return;
    TWireMessage answer;
    answer.Kind = wkSession;
    answer.Command = stale.Command;
    answer.BusId = stale.BusId;
    answer.Serial = stale.Serial;
    answer.Sequence = ++FSequence;
    answer.Acknowledge = stale.Sequence;
    answer.SenderSession = FSession;
    answer.ReceiverSession = stale.SenderSession;
    auto plain = EncodeMessage(answer);
    SendSealed(port, key != nullptr ? key->Seal(plain) : SealCrc(plain), from);
}

void TApiManager::SendSealed(TPortObject& port, const std::vector<uint8_t>& sealed, const sockaddr_in* to) {
    // One datagram per message. The result is not looked at, because a datagram can be lost on the
    // way in any case and the request's timer covers both.
    if (port.Udp) {
        if (to == nullptr) return;
        sendto(port.Fd.Get(), sealed.data(), sealed.size(), 0, reinterpret_cast<const sockaddr*>(to),
               sizeof *to);
    } else {
        // a frame cut short is lost to the device: it is counted apart, and the request's retry sends it
        // again
        if (!WriteAll(port.Fd.Get(), SlipEncode(sealed)).Complete()) {
            ++FStats.SendFailed;
            return;
        }
    }
    ++FStats.Sent;
}

// With 4 tries per key and 3 keys to go through, an unheard device gets 12 sendings: the fourth
// timeout moves to the second key, the eighth to the third, and the twelfth ends the request. At
// 300 ms each that takes 3.6 seconds.
void TApiManager::OnRequestTimeout(uint64_t id) {
    auto it = FPending.find(id);
    if (it == FPending.end()) return;
    TPending& p = it->second;
    // the retries keep their key; once its tries are spent, an unpaired device that is not heard may hold
    // the next key of the protocol's list
    if (--p.TriesLeft <= 0 && p.KeysLeft > 1) {
        auto* physical = Find<TConnectionObject>(p.Route.Physical);
        if (physical != nullptr && !IsPaired(*physical) && physical->Activity != 1) {
            --p.KeysLeft;
            ++p.Key;
            // Kept on the connection too, so that later requests start with this key rather than
            // from the beginning of the list.
            physical->SendKey = p.Key;
            if (auto* transport = Find<TProtocolObject>(physical->Transport);
                transport && !transport->Keys.empty())
                physical->SendKey = p.Key = p.Key % transport->Keys.size();
            p.TriesLeft = p.TriesPerKey;
        }
    }
    if (p.TriesLeft > 0) {
        // a device heard meanwhile showed which key it holds
        if (auto* physical = Find<TConnectionObject>(p.Route.Physical); physical && physical->Activity == 1)
            p.Key = physical->SendKey;
        ++FStats.Retries;
        Transmit(id, p);
        p.Timer = FLoop->AddTimer(TEventLoop::NowMs() + FTimeoutMs, [this, id] { OnRequestTimeout(id); });
        return;
    }
    // Everything needed is taken out and the request erased before done is called: done may send
    // or cancel requests, and must not find this one still waiting.
    auto done = std::move(p.Done);
    const QhxHandle logical = p.Route.Logical;
    FBySequence.erase(p.Sequence);
    FPending.erase(it);
    if (done) done(nullptr, "Device does not answer");
    RequestEnded(logical);
}

// Each ended request comes here, whether answered, timed out or cancelled, because held log
// records wait for that end.
void TApiManager::RequestEnded(QhxHandle logical) {
    auto* l = Find<TConnectionObject>(logical);
    // Most requests end with no log record of their device waiting: nothing to look at then.
    if (l == nullptr || (l->LogWaiting.empty() && l->LogHeldFor == 0)) return;
    // Covers the time until the posted function runs: the answered request is gone from FPending
    // and the next may not be there yet, so a log publish arriving between them would otherwise
    // not be held.
    l->JustAnswered = true;
    // Looked at after the work this answer started: a job's next request to the device has gone by then.
    Post([this, logical](const TQhxApiCallbacks&) {
        // Looked up again by handle, as the connection may have been closed before this runs.
        auto* held = Find<TConnectionObject>(logical);
        if (held == nullptr) return;
        held->JustAnswered = false;
        if (held->LogHeldFor == 0) return;
        // LogHeldFor starts at 2. After the first answer it is 1 and the records wait on only if
        // another request is in flight; after the second it is 0 and they go out regardless.
        if (--held->LogHeldFor > 0 && RequestInFlight(logical)) return;
        held->LogHeldFor = 0;
        HandOverHeldLog(logical);
    });
}

// The hold's time limit. When the answers came first, LogHeldFor is already 0 and there is nothing
// to do.
void TApiManager::ReleaseHeldLog(QhxHandle logical) {
    auto* l = Find<TConnectionObject>(logical);
    if (l == nullptr || l->LogHeldFor == 0) return;
    l->LogHeldFor = 0;
    HandOverHeldLog(logical);
}

// Passes false for mayWait, so records that were held once are not held again, however many
// requests follow.
void TApiManager::HandOverHeldLog(QhxHandle logical) {
    auto* l = Find<TConnectionObject>(logical);
    if (l != nullptr && !l->LogWaiting.empty())
        Post([this, logical](const TQhxApiCallbacks& cb) { HandOverWaitingLog(cb, logical, false); });
}

// Counts by logical connection: a request to another slave behind the same master does not hold up
// this device's records.
bool TApiManager::RequestInFlight(QhxHandle logical) const {
    return std::any_of(FPending.begin(), FPending.end(),
                       [logical](const auto& pending) { return pending.second.Route.Logical == logical; });
}

// Forgets the request without calling done; an id already ended does nothing. A response that
// still arrives finds no sequence number and is dropped.
void TApiManager::CancelRequest(uint64_t id) {
    auto it = FPending.find(id);
    if (it == FPending.end()) return;
    FLoop->CancelTimer(it->second.Timer);
    const QhxHandle logical = it->second.Route.Logical;
    FBySequence.erase(it->second.Sequence);
    FPending.erase(it);
    // Without this, records held for the cancelled request would wait for the time limit.
    RequestEnded(logical);
}

// ---- receiving ----

void TApiManager::OnDatagrams() {
    for (const TDatagramReceiver::TDatagram& datagram : FReceiver->Take()) {
        // the port may have been closed since (by an earlier frame's work, too)
        auto* port = Find<TPortObject>(datagram.Port);
        if (port == nullptr) continue;
        ++FStats.Received;
        if (datagram.Oversized) {
            ++FStats.DroppedOversized;
            continue;
        }
        OnFrame(*port, datagram.Bytes, &datagram.From);
    }
}

void TApiManager::OnReadable(QhxHandle handle) {
    auto* port = Find<TPortObject>(handle);
    if (port == nullptr) return;
    uint8_t buffer[4096];
    // Reads until the line is empty or fails; both give 0 or less.
    for (;;) {
        ssize_t n = read(port->Fd.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        // The decoder keeps an unfinished frame between reads, so a frame may span several reads
        // and a read may bring several frames. A serial frame has no sender address, hence the
        // null.
        port->Slip.Feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), MaxDatagramSize,
                        [&](std::span<const uint8_t> frame) {
                            ++FStats.Received;
                            OnFrame(*port, frame, nullptr);
                        });
        // Frames over the limit never reach the function above, so they are added to both counters
        // here, as OnDatagrams does for datagrams.
        uint64_t oversized = port->Slip.TakeOversized();
        FStats.Received += oversized;
        FStats.DroppedOversized += oversized;
    }
}

// Counts a frame against the connections whose known address and port it came from. Frames from a
// serial line or an unknown address are left to the statistics.
void TApiManager::ReportForged(const std::vector<TConnectionObject*>& connections, const sockaddr_in* from) {
    if (from == nullptr) return;
    for (auto* c : connections)
        if (c->PeerKnown && c->Peer.sin_addr.s_addr == from->sin_addr.s_addr &&
            c->Peer.sin_port == from->sin_port) {
            uint32_t count = ++c->Sabotage;
            if (auto cb = FCallbacks.FMcConnectionUDPSabotage) {
                // Handle and count are copied, so each call reports the count of its own frame
                // even if more arrive before it runs.
                QhxHandle h = c->Handle;
                FLoop->Post([cb, h, count] { cb(h, count); });
            }
        }
}

// Paired means an E1 transport with at least one key that is not the factory key. A listener is
// never paired, whatever keys it has.
bool TApiManager::IsPaired(const TConnectionObject& connection) {
    auto* transport = Find<TProtocolObject>(connection.Transport);
    return transport != nullptr && transport->Kind == TProtocolObject::pkE1 && !IsListener(connection) &&
           std::any_of(transport->Keys.begin(), transport->Keys.end(),
                       [&](auto& k) { return !IsFactoryKey(*k); });
}

bool TApiManager::IsListener(const TConnectionObject& connection) {
    auto* d = Find<TDeviceObject>(connection.Device);
    return connection.Kind == TConnectionObject::ckUdp && d != nullptr && SerialIsZero(d->Serial);
}

// A null key means the frame was opened by its checksum, which is enough for a T53 transport only.
// A paired connection refuses the factory key even when its list holds it.
bool TApiManager::KeyAllowed(const TConnectionObject& connection, const TWireKey* key) {
    auto* transport = Find<TProtocolObject>(connection.Transport);
    if (transport == nullptr) return false;
    if (key == nullptr) return transport->Kind == TProtocolObject::pkT53;
    if (transport->Kind != TProtocolObject::pkE1) return false;
    if (IsFactoryKey(*key) && IsPaired(connection)) return false;
    // Compared by key bytes, not by pointer: two protocols may hold the same key as separate
    // objects, and OnFrame names the one it tried first.
    return std::any_of(transport->Keys.begin(), transport->Keys.end(),
                       [&](auto& k) { return k->GetSource() == key->GetSource(); });
}

// Prefers the listener whose protocol holds the opening key. The first listener is returned
// otherwise, which lets OnFrame count a frame with the wrong key as forged instead of unexpected.
TConnectionObject* TApiManager::Listener(QhxHandle port, const TWireKey* openedBy) {
    TConnectionObject* first = nullptr;
    for (auto* c : ConnectionsOnPort(port)) {
        auto* d = Find<TDeviceObject>(c->Device);
        auto* t = Find<TProtocolObject>(c->Transport);
        if (!d || !t || t->Kind != TProtocolObject::pkE1 || !SerialIsZero(d->Serial)) continue;
        if (openedBy == nullptr) return c;
        if (std::any_of(t->Keys.begin(), t->Keys.end(),
                        [&](auto& k) { return k->GetSource() == openedBy->GetSource(); }))
            return c;
        if (first == nullptr) first = c;
    }
    return first;
}

void TApiManager::Resolve(TPortObject& port, const std::vector<TConnectionObject*>& connections,
                          const TWireMessage& m, const sockaddr_in* from, TConnectionObject*& physical,
                          TConnectionObject*& logical) {
    physical = logical = nullptr;
    // the device's own connection; of two (Ethernet and Wi-Fi on one port) the one at the sender's address,
    // else one still to learn its address
    int best = 0;
    for (auto* c : connections) {
        auto* d = Find<TDeviceObject>(c->Device);
        auto* t = Find<TProtocolObject>(c->Transport);
        if (d == nullptr || t == nullptr) continue;
        // A message without a serial can only be matched by bus id on a T53 transport; one with a
        // serial must match it exactly.
        bool match = SerialIsZero(m.Serial) ? (SerialIsZero(d->Serial) && t->Kind == TProtocolObject::pkT53 &&
                                               t->BusId == m.BusId)
                                            : d->Serial == m.Serial;
        if (!match) continue;
        bool here = from != nullptr && c->PeerKnown && c->Peer.sin_addr.s_addr == from->sin_addr.s_addr &&
                    c->Peer.sin_port == from->sin_port;
        // 3 for the sender's own address, 2 for a connection still to learn one, 1 for one known
        // or fixed elsewhere. A device known on Ethernet and now heard from a new address goes to
        // its unused Wi-Fi connection, 2 against 1. Of equals the lower handle stays.
        int score = here ? 3 : !c->PeerKnown && !c->PeerFixed ? 2 : 1;
        if (score > best) {
            best = score;
            physical = c;
        }
    }
    // the logical connection: the device itself, a slave behind it, or a radio-bus slave by its serial
    if (physical != nullptr && m.BusId != 0 && !SerialIsZero(m.Serial)) {
        // When no slave has this bus id, logical stays null and OnMessage counts a publish as
        // unexpected.
        TLockGuard lock(FTableMutex);
        for (auto& [h, o] : FObjects)
            if (auto* c = dynamic_cast<TConnectionObject*>(o.get());
                c && c->Kind == TConnectionObject::ckSlave && c->Master == physical->Device &&
                c->BusId == m.BusId)
                logical = c;
    } else if (physical != nullptr) {
        logical = physical;
    } else if (!SerialIsZero(m.Serial)) {
        // PhysicalOf below takes the table mutex again while it is held here, so the mutex must
        // let one thread lock it twice.
        TLockGuard lock(FTableMutex);
        for (auto& [h, o] : FObjects)
            if (auto* c = dynamic_cast<TConnectionObject*>(o.get());
                c && c->Kind == TConnectionObject::ckTransit)
                if (auto* d = Find<TDeviceObject>(c->Device); d && d->Serial == m.Serial) {
                    logical = c;
                    physical = PhysicalOf(c->Master);
                    // The master has to be reached through the port the frame came in on;
                    // otherwise the message has no physical connection.
                    if (physical && physical->Port != port.Handle) physical = nullptr;
                }
    }
}

// The order of the steps is the rule here: nothing of a connection changes before the frame is
// opened, its key allowed, its session current and its sequence number fresh. Each frame dropped
// on the way counts under one reason.
void TApiManager::OnFrame(TPortObject& port, std::span<const uint8_t> frame, const sockaddr_in* from) {
    auto connections = ConnectionsOnPort(port.Handle);
    std::vector<uint8_t> plain;
    bool opened = false;
    const TWireKey* openedBy = nullptr;
    bool anyT53 = false;
    // Key bytes already tried: connections often share a key, and a frame that it did not open
    // once need not be tried again.
    std::vector<const TKeyBytes*> tried;
    for (auto* c : connections)
        if (auto* t = Find<TProtocolObject>(c->Transport); t && t->Kind == TProtocolObject::pkT53)
            anyT53 = true;
    if (frame.size() >= SealNonceSize + SealTagSize + WireHeaderSize) {
        for (auto* c : connections) {
            auto* t = Find<TProtocolObject>(c->Transport);
            if (t == nullptr) continue;
            for (auto& key : t->Keys) {
                if (std::any_of(tried.begin(), tried.end(), [&](auto* k) { return *k == key->GetSource(); }))
                    continue;
                tried.push_back(&key->GetSource());
                if (key->Open(frame, plain)) {
                    opened = true;
                    openedBy = key.get();
                    break;
                }
            }
            if (opened) break;
        }
    }
    // The checksum form is tried last and only when a T53 connection uses the port. openedBy stays
    // null then, which the later checks read as "no key".
    if (!opened && anyT53 && frame.size() >= WireHeaderSize + 2) opened = OpenCrc(frame, plain);
    if (!opened) {
        if (frame.size() < WireHeaderSize + 2)
            ++FStats.DroppedTruncated;
        else
            ++FStats.DroppedForged;
        ReportForged(connections, from);
        return;
    }
    auto message = DecodeMessage(plain);
    if (!message) {
        ++FStats.DroppedMalformed;
        return;
    }
    TConnectionObject* physical = nullptr;
    TConnectionObject* logical = nullptr;
    Resolve(port, connections, *message, from, physical, logical);
    // the datagram must have opened under a key of the connection it speaks for, and only then may it move
    // that connection's replay window, send key or address
    TConnectionObject* owner = physical;
    bool announce = message->Kind == wkPublish && message->Command == wcAnnounce;
    // An announcement may come from a device without a connection, so the listener answers for it;
    // for any other message a missing connection ends here.
    if (owner == nullptr && announce) owner = Listener(port.Handle, openedBy);
    if (owner == nullptr) {
        ++FStats.DroppedUnexpected;
        return;
    }
    if (!KeyAllowed(*owner, openedBy)) {
        ++FStats.DroppedForged;
        ReportForged(connections, from);
        return;
    }
    // Sessions: only what names this start's session is taken; anything else is answered with it, so a
    // device that does not know it yet sends again, and a datagram captured before a restart moves nothing
    bool sessionAnswer = message->Kind == wkSession;
    if (message->ReceiverSession != FSession ||
        (sessionAnswer && (message->Acknowledge < FFirstSequence || message->Acknowledge > FSequence))) {
        ++FStats.DroppedReplayed;
        // A session answer is never answered with another, or two sides with old sessions could go
        // on answering each other.
        if (!sessionAnswer) AnswerSession(port, openedBy, *message, from);
        return;
    }
    // Anyone may seal under the factory key. A device not paired that is heard at its address listens to
    // nobody else meanwhile, and each sender address moves a window of its own, so that a forger's
    // sequence numbers never make the host refuse the device's (or an announcer's) own.
    const bool factory = openedBy != nullptr && IsFactoryKey(*openedBy);
    // The 32 address bits stand above the 16 port bits, so each address and port has its own
    // number. It is 0 for a key other than the factory key, where one window per serial is enough
    // wherever the sender is.
    const uint64_t senderKey =
        factory && from != nullptr ? uint64_t(from->sin_addr.s_addr) << 16 | from->sin_port : 0;
    if (factory && owner == physical && from != nullptr && physical->PeerKnown && physical->Activity == 1 &&
        (physical->Peer.sin_addr.s_addr != from->sin_addr.s_addr ||
         physical->Peer.sin_port != from->sin_port)) {
        ++FStats.DroppedForged;
        return;
    }
    TReplayWindow* window = &owner->Window;
    if (owner != physical || factory) {
        // an announcer no connection knows, or a sender under the factory key: a window per serial and
        // sender address, a bounded number of them
        const TConnectionObject::TSenderKey key{message->Serial, senderKey};
        auto it = owner->SenderWindows.find(key);
        if (it == owner->SenderWindows.end()) {
            // At 256 windows the one added longest ago makes room, even if it is still in use.
            // Both containers must lose and gain the same keys, or the bound no longer holds.
            if (owner->SenderOrder.size() >= 256) {
                owner->SenderWindows.erase(owner->SenderOrder.front());
                owner->SenderOrder.pop_front();
            }
            owner->SenderOrder.push_back(key);
            it = owner->SenderWindows.emplace(key, TReplayWindow{}).first;
        }
        window = &it->second;
    }
    // Fresh only asks and Accept records, so a number already taken leaves the window as it is.
    if (!window->Fresh(message->Sequence)) {
        ++FStats.DroppedReplayed;
        return;
    }
    window->Accept(message->Sequence);
    // The device has just shown which key it holds; requests and retries to it use that key from
    // now on.
    if (openedBy != nullptr && owner == physical) {
        auto* t = Find<TProtocolObject>(physical->Transport);
        for (std::size_t i = 0; t != nullptr && i < t->Keys.size(); ++i)
            if (t->Keys[i]->GetSource() == openedBy->GetSource()) {
                physical->SendKey = i;
                break;
            }
    }
    // Has to come before the repeated sending below, because SendMessage puts this session into
    // the message and the device would refuse it again otherwise.
    if (owner == physical) physical->PeerSession = message->SenderSession;
    if (sessionAnswer) {
        // the device now knows this session: the request it refused goes again at once
        auto s = FBySequence.find(message->Acknowledge);
        auto it = s == FBySequence.end() ? FPending.end() : FPending.find(s->second);
        // The request must have gone out over this same connection. Transmit gives it a new
        // sequence number; its timer and remaining tries stay as they were.
        if (it != FPending.end() && owner == physical && it->second.Route.Physical == physical->Handle)
            Transmit(it->first, it->second);
        return;
    }
    OnMessage(port, physical, logical, *message, from, openedBy);
}

// Called once OnFrame has accepted the message. physical is null only for an announcement, and
// logical may be null when no connection matches the bus id.
void TApiManager::OnMessage(TPortObject& port, TConnectionObject* physical, TConnectionObject* logical,
                            TWireMessage& m, const sockaddr_in* from, const TWireKey* openedBy) {
    // Takes over the sender's address for a UDP connection whose address is not fixed. The
    // callback gets 0 for a first address and 1 for a changed one; an unchanged address reports
    // nothing.
    auto learn = [&](TConnectionObject& c) {
        if (from == nullptr || c.PeerFixed || c.Kind != TConnectionObject::ckUdp) return;
        bool changed = c.PeerKnown &&
                       (c.Peer.sin_addr.s_addr != from->sin_addr.s_addr || c.Peer.sin_port != from->sin_port);
        if (c.PeerKnown && !changed) return;
        c.Peer = *from;
        c.PeerKnown = true;
        if (auto cb = FCallbacks.FMcConnectionUDPChanged) {
            QhxHandle h = c.Handle;
            uint32_t address = ntohl(from->sin_addr.s_addr);
            uint16_t remotePort = ntohs(from->sin_port);
            FLoop->Post(
                [cb, h, changed, address, remotePort] { cb(h, 1, changed ? 1 : 0, address, remotePort); });
        }
    };

    if (m.Kind == wkResponse) {
        auto s = FBySequence.find(m.Acknowledge);
        if (s == FBySequence.end()) {
            ++FStats.DroppedUnexpected;
            return;
        }
        auto it = FPending.find(s->second);
        // The acknowledged number alone is not enough: serial, bus id and command must be those of
        // the request. On a mismatch the request stays, and its timer goes on.
        if (it == FPending.end() || it->second.Route.Serial != m.Serial ||
            it->second.Route.BusId != m.BusId || it->second.Request.Command != m.Command) {
            ++FStats.DroppedUnexpected;
            return;
        }
        ++FStats.Accepted;
        if (auto* p = Find<TConnectionObject>(it->second.Route.Physical)) {
            learn(*p);
            Heard(*p);
        }
        if (auto* l = Find<TConnectionObject>(it->second.Route.Logical)) Heard(*l);
        FLoop->CancelTimer(it->second.Timer);
        // done may send the next request at once, so this one's timer and entries are gone before
        // it is called. The message it gets is valid during the call only.
        auto done = std::move(it->second.Done);
        const QhxHandle answering = it->second.Route.Logical;
        FBySequence.erase(s);
        FPending.erase(it);
        if (done) done(&m, {});
        // after the answer's own publishes, which its callback posted
        RequestEnded(answering);
        return;
    }
    if (m.Kind != wkPublish) {
        ++FStats.DroppedUnexpected;
        return;
    }
    if (m.Command == wcAnnounce) {
        // The exact size is required because the payload is copied straight into the record below.
        if (m.Payload.size() != AnnounceSize) {
            ++FStats.DroppedMalformed;
            return;
        }
        TConnectionObject* listener = Listener(port.Handle, openedBy);
        if (listener == nullptr) {
            ++FStats.DroppedUnexpected;
            return;
        }
        ++FStats.Accepted;
        // Names the device whose bus the announcer was heard on; 0 when it spoke for itself or its
        // master has no connection.
        QhxHandle master = m.BusId != 0 && physical != nullptr ? physical->Device : 0;
        TQhxNativeMcDeviceAnnounceParameters record;
        std::memcpy(&record, m.Payload.data(), sizeof record);
        record.StatesSlot = 0;
        record.StateCount = 0;
        // The length comes from the message, so it is held to the array's size before a reader of
        // the name relies on it.
        if (record.NameLength > sizeof record.Name) record.NameLength = sizeof record.Name;
        QhxHandle h = listener->Handle;
        Post([h, master, record](const TQhxApiCallbacks& cb) {
            if (cb.FNativeMcDeviceAnnounce) cb.FNativeMcDeviceAnnounce(h, master, &record);
        });
        return;
    }
    // A publish needs both connections: the physical one carries address and activity, and the
    // logical one names the device it speaks for.
    if (physical == nullptr || logical == nullptr) {
        ++FStats.DroppedUnexpected;
        return;
    }
    ++FStats.Accepted;
    learn(*physical);
    Heard(*physical);
    Heard(*logical);
    TLeReader r(m.Payload);
    switch (m.Command) {
    case wcTypePublish: {
        uint16_t type = r.U16();
        uint32_t version = r.U32();
        if (r.AtEnd())
            PublishType(logical->Device, type, version);
        else
            ++FStats.DroppedMalformed;
        break;
    }
    case wcStatePublish: {
        // The count must account for the whole payload; with bytes left over the publish is
        // dropped rather than passed on in part.
        uint16_t count = r.U16();
        auto records = r.Take(std::size_t(count) * SourceStateSize);
        if (r.AtEnd())
            PublishStates(logical->Device, records);
        else
            ++FStats.DroppedMalformed;
        break;
    }
    case wcLogPublish: {
        uint64_t oldest = r.U64();
        uint64_t first = r.U64();
        uint8_t count = r.U8();
        auto records = r.Take(std::size_t(count) * LogRecordSize);
        // The record limit also backs the space HandOverWaitingLog reserves per publish. A first
        // record older than the oldest one held contradicts itself.
        if (!r.AtEnd() || count > MaxLogRecordsPerMessage || oldest > first) {
            ++FStats.DroppedMalformed;
            break;
        }
        TConnectionObject::TWaitingLog waiting;
        waiting.Oldest = oldest;
        waiting.First = first;
        waiting.Count = count;
        waiting.Records.assign(records.begin(), records.end());
        // Kept as a handle, since the connection may be closed before the records are handed over.
        // The fields of the acknowledgement are copied now because the message is gone by then.
        waiting.Physical = physical->Handle;
        waiting.Ack.BusId = m.BusId;
        waiting.Ack.Serial = m.Serial;
        waiting.Ack.Acknowledge = m.Sequence;
        logical->LogWaiting.push_back(std::move(waiting));
        // What was handed over is decided when the publishes are dispatched, in order, not when they were
        // read: a publish and its repetition read in one go must not both reach the callback. Every
        // publish read until then joins the same hand-over.
        if (logical->LogWaiting.size() == 1) {
            // Publishes arriving during a hold find the list filled and post nothing; the end of
            // the hold hands them over with the rest.
            QhxHandle logicalHandle = logical->Handle;
            Post([this, logicalHandle](const TQhxApiCallbacks& cb) {
                HandOverWaitingLog(cb, logicalHandle, true);
            });
        }
        break;
    }
    default:
        ++FStats.DroppedUnexpected;
        break;
    }
}

// ---- activity ----

void TApiManager::Heard(TConnectionObject& c) {
    c.LastHeard = TEventLoop::NowMs();
    // Activity is 1 while the device is heard and 2 once CheckActivity has missed it. Only the
    // change to 1 is reported, while the time above is renewed by every message.
    if (c.Activity == 1) return;
    // established at the first contact ever (also after an early "missing"), restored after a loss
    bool first = !c.EverHeard;
    c.EverHeard = true;
    c.Activity = 1;
    QhxHandle h = c.Handle;
    Post([h, first](const TQhxApiCallbacks& cb) {
        auto fn = first ? cb.FMcConnectionActivityEstablished : cb.FMcConnectionActivityRestore;
        if (fn) fn(h);
    });
}

void TApiManager::WatchActivity(QhxHandle handle) {
    auto* c = Find<TConnectionObject>(handle);
    if (c == nullptr) return;
    auto* d = Find<TDeviceObject>(c->Device);
    // the announce listener has no device to watch
    if (c->Kind == TConnectionObject::ckUdp && d &&
        std::all_of(d->Serial.begin(), d->Serial.end(), [](uint8_t b) { return b == 0; }) && c->PeriodMs == 0)
        return;
    // A period of the connection's own wins over the setting. The check runs four times per
    // period, at least 10 ms apart: at 5000 ms every 1250 ms, so silence is noticed between 5000
    // and about 6250 ms.
    int period = c->PeriodMs > 0 ? c->PeriodMs : GetIntSetting("ActivityPeriodMs", 5000);
    c->ActivityTimer = FLoop->AddTimer(TEventLoop::NowMs() + std::max(10, period / 4),
                                       [this, handle] { CheckActivity(handle); });
}

void TApiManager::CheckActivity(QhxHandle handle) {
    auto* c = Find<TConnectionObject>(handle);
    if (c == nullptr) return;
    // This timer has just fired; its number must not be cancelled later by Release.
    c->ActivityTimer = 0;
    int period = c->PeriodMs > 0 ? c->PeriodMs : GetIntSetting("ActivityPeriodMs", 5000);
    int64_t now = TEventLoop::NowMs();
    // A device never heard counts from the creation of its connection.
    int64_t since = std::max(c->LastHeard, c->Created);
    if (c->Activity != 2 && now - since > period) {
        c->Activity = 2;
        Post([handle](const TQhxApiCallbacks& cb) {
            if (cb.FMcConnectionActivityMissing) cb.FMcConnectionActivityMissing(handle);
        });
    }
    // keep-alive: a ping when the device was quiet for half the period
    if (now - since >= period / 2 && now - c->LastPing >= period / 2) {
        // Noted even when no route is found, so the next attempt waits half a period as well.
        c->LastPing = now;
        TRoute route;
        std::string error;
        // The result is not needed, as the response itself marks the device heard. One try is one
        // try per key, so these pings also lead a silent unpaired device through the protocol's
        // key list.
        if (RouteForConnection(handle, route, error))
            SendRequest(
                route, wcPing, {}, [](const TWireMessage*, const std::string&) {}, 1);
    }
    c->ActivityTimer =
        FLoop->AddTimer(now + std::max(10, period / 4), [this, handle] { CheckActivity(handle); });
}

// ---- callbacks ----

void TApiManager::Post(std::function<void(const TQhxApiCallbacks&)> fn) {
    // FCallbacks is read when the function runs, so it sees callbacks set or cleared since it was
    // posted.
    FLoop->Post([this, fn = std::move(fn)] { fn(FCallbacks); });
}

void TApiManager::PublishStates(QhxHandle device, std::span<const uint8_t> records) {
    // The records point into a message that is gone when the posted function runs, hence the copy.
    // The callback's pointer is valid during its call only.
    std::vector<uint8_t> copy(records.begin(), records.end());
    int count = static_cast<int>(copy.size() / SourceStateSize);
    Post([device, copy = std::move(copy), count](const TQhxApiCallbacks& cb) {
        if (cb.FNativeMcSourceStatePublish)
            cb.FNativeMcSourceStatePublish(
                device, reinterpret_cast<const TQhxNativeMcSourceState*>(copy.data()), count);
    });
}

// Returns the index of the next record expected, or 0 when the connection is gone. With LogNext
// 10, first 8 and count 5, two records are skipped, records 10 to 12 are passed on and 13 is
// returned. With first 12 nothing is passed: gap is set and 10 is returned.
uint64_t TApiManager::HandOverLog(const TQhxApiCallbacks& cb, QhxHandle logical, uint64_t oldest,
                                  uint64_t first, uint8_t count, const uint8_t* records, bool& gap) {
    gap = false;
    auto* l = Find<TConnectionObject>(logical);
    if (l == nullptr) return 0;
    // nothing below the device's oldest record exists any more (confirmed, cleared or overwritten)
    l->LogNext = std::max(l->LogNext, oldest);
    if (first > l->LogNext) {
        gap = true;
        return l->LogNext;
    }
    uint64_t skip = std::min<uint64_t>(l->LogNext - first, count);
    // an exception of the callback leaves here: nothing is taken, nothing confirmed
    if (skip < count && cb.FNativeMcLogPublish)
        cb.FNativeMcLogPublish(logical,
                               reinterpret_cast<const TQhxNativeMcLogRecord*>(records + skip * LogRecordSize),
                               static_cast<int32_t>(count - skip));
    l = Find<TConnectionObject>(logical); // the callback may have closed it
    if (l == nullptr) return 0;
    l->LogNext = std::max(l->LogNext, first + count);
    return l->LogNext;
}

void TApiManager::HandOverWaitingLog(const TQhxApiCallbacks& cb, QhxHandle logical, bool mayWait) {
    auto* l = Find<TConnectionObject>(logical);
    // While a hold runs, only its end may hand over; ReleaseHeldLog and RequestEnded set
    // LogHeldFor to 0 before they come here.
    if (l == nullptr || l->LogHeldFor > 0) return;
    // The answers the host waits for from the same device (a command and the state asked for right
    // behind it, say) go first: storing the records can hold the callback thread for a while, and the
    // answer is what somebody is looking at. The records wait for two answers at most, a request
    // timeout at most, and once only.
    if (mayWait && !l->LogWaiting.empty() && (RequestInFlight(logical) || l->JustAnswered)) {
        l->LogHeldFor = 2;
        FLoop->AddTimer(TEventLoop::NowMs() + FTimeoutMs, [this, logical] { ReleaseHeldLog(logical); });
        return;
    }
    std::vector<TConnectionObject::TWaitingLog> waiting;
    // The list is emptied before the callback is called, so publishes read meanwhile start a new
    // list with a hand-over of their own.
    waiting.swap(l->LogWaiting);
    if (waiting.empty()) return;
    // the records the publishes add to what was handed over, without a gap, in one run
    uint64_t next = l->LogNext;
    uint64_t missingUpTo = 0; // the end of the records of publishes after a gap, which must come again
    std::vector<uint8_t> run;
    run.reserve(waiting.size() * MaxLogRecordsPerMessage * LogRecordSize);
    // With next at 10 and publishes of 4 records from 8, 3 from 12 and 2 from 20: the first adds
    // 10 and 11, the second 12 to 14, and the third lies beyond 15 and only sets missingUpTo to
    // 22. A repetition of the first would skip all 4.
    for (const auto& publish : waiting) {
        // nothing below the device's oldest record exists any more (confirmed, cleared or overwritten)
        next = std::max(next, publish.Oldest);
        if (publish.First > next) {
            missingUpTo = std::max(missingUpTo, publish.First + publish.Count);
            continue;
        }
        const uint64_t skip = std::min<uint64_t>(next - publish.First, publish.Count);
        run.insert(run.end(), publish.Records.begin() + static_cast<std::ptrdiff_t>(skip * LogRecordSize),
                   publish.Records.begin() + static_cast<std::ptrdiff_t>(publish.Count * LogRecordSize));
        next = std::max(next, publish.First + publish.Count);
    }
    // An exception of the callback leaves here: nothing is taken, nothing acknowledged, and the device
    // sends the records again.
    if (!run.empty() && cb.FNativeMcLogPublish)
        cb.FNativeMcLogPublish(logical, reinterpret_cast<const TQhxNativeMcLogRecord*>(run.data()),
                               static_cast<int32_t>(run.size() / LogRecordSize));
    l = Find<TConnectionObject>(logical); // the callback may have closed it
    if (l == nullptr) return;
    // Moves forward only after the callback has returned, and never back.
    l->LogNext = std::max(l->LogNext, next);
    const uint64_t confirm = l->LogNext;
    // A lost publish: the device is asked to send again from the first record missing, once per index,
    // and again when that is still missing a request timeout later (the repetition itself may be lost).
    uint8_t flags = 0;
    const int64_t now = TEventLoop::NowMs();
    if (missingUpTo > confirm && (l->LogGapAsked != confirm || now - l->LogGapAskedAt >= FTimeoutMs)) {
        l->LogGapAsked = confirm;
        l->LogGapAskedAt = now;
        flags = 1;
    }
    // one acknowledgement tells the device everything below confirm was taken
    const auto& last = waiting.back();
    auto* p = Find<TConnectionObject>(last.Physical);
    // Without that connection no acknowledgement goes out; LogNext is kept, so a repetition over
    // another way is recognised and confirmed then.
    if (p == nullptr) return;
    TWireMessage ack = last.Ack;
    ack.Kind = wkAcknowledge;
    ack.Command = wcLogPublish;
    ack.Payload = TLeWriter().U64(confirm).U8(flags).Bytes;
    // Not entered in FBySequence: nothing answers an acknowledgement, and it is not repeated.
    ack.Sequence = ++FSequence;
    SendMessage(*p, ack);
}

void TApiManager::PublishType(QhxHandle device, uint16_t type, uint32_t version) {
    Post([device, type, version](const TQhxApiCallbacks& cb) {
        if (cb.FNativeMcTypePublish) cb.FNativeMcTypePublish(device, type, version);
    });
}

// ---- instance locks ----

void TApiManager::Lock(QhxHandle device, TTask* waiter, std::function<void()> granted) {
    TLockState& state = FLocks[device];
    if (state.Holder == nullptr && state.Waiting.empty()) {
        state.Holder = waiter;
        FLoop->AddTimer(TEventLoop::NowMs(), std::move(granted));
        return;
    }
    state.Waiting.emplace_back(waiter, std::move(granted));
}

void TApiManager::Unlock(QhxHandle device, TTask* holder) {
    auto it = FLocks.find(device);
    // Only the holder can unlock; a call from another task, or a second call, changes nothing.
    if (it == FLocks.end() || it->second.Holder != holder) return;
    it->second.Holder = nullptr;
    if (it->second.Waiting.empty()) {
        FLocks.erase(it);
        return;
    }
    // Moved out before pop_front destroys the entry. The next holder is entered before its
    // function runs, so a task asking in between queues up behind it.
    auto [next, granted] = std::move(it->second.Waiting.front());
    it->second.Waiting.pop_front();
    it->second.Holder = next;
    FLoop->AddTimer(TEventLoop::NowMs(), std::move(granted));
}

void TApiManager::CancelLockWait(QhxHandle device, TTask* waiter) {
    auto it = FLocks.find(device);
    if (it == FLocks.end()) return;
    // A holder passes the lock on as in Unlock; a task that only waits loses every place it has in
    // the queue.
    if (it->second.Holder == waiter) {
        Unlock(device, waiter);
        return;
    }
    auto& w = it->second.Waiting;
    w.erase(std::remove_if(w.begin(), w.end(), [waiter](auto& e) { return e.first == waiter; }), w.end());
}

// ---- jobs ----

QhxHandle TApiManager::CreateJob(QhxHandle taskHandle) {
    // Takes over a task no one owns yet and starts it. Returns 0 with the last error set, and
    // leaves the task alone, when the handle is wrong or the task is owned already.
    TTask* task = Find<TTask>(taskHandle);
    if (task == nullptr) {
        SetLastError("Invalid task handle " + std::to_string(taskHandle));
        return 0;
    }
    if (task->Owned) {
        SetLastError("The task belongs to another job or task");
        return 0;
    }
    task->Owned = true;
    auto job = std::make_unique<TJobObject>();
    job->Task = taskHandle;
    QhxHandle h = Add(std::move(job));
    // callbacks nobody set cost no round of the loop
    if (FCallbacks.FMcJobStarted)
        Post([h](const TQhxApiCallbacks& cb) {
            if (cb.FMcJobStarted) cb.FMcJobStarted(h);
        });
    // Decided once, here: a progress callback set after the job was created is not called for it.
    if (FCallbacks.FMcJobProgress)
        task->OnProgress = [this, h](int percent) {
            Post([h, percent](const TQhxApiCallbacks& cb) {
                if (cb.FMcJobProgress) cb.FMcJobProgress(h, percent);
            });
        };
    // Started last, when the job is in the table and the progress function is in place: a task
    // that ends at once then finds its job in JobDone, and the posted start still comes before the
    // posted finish.
    task->Start([this, h](TQhxMcTaskState state, const std::string& error) { JobDone(h, state, error); });
    return h;
}

void TApiManager::JobDone(QhxHandle handle, TQhxMcTaskState state, const std::string& error) {
    auto* job = Find<TJobObject>(handle);
    // Only the first end counts, whether it comes from the task, from Close or from Shutdown.
    if (job == nullptr || job->Finished) return;
    job->Finished = true;
    FLoop->Post([this, handle, state, error] {
        // Releases task and job when the posted function is left, also by an exception of the
        // callback. During the callback the job's handle is therefore still valid.
        struct TRelease {
            TApiManager* M;
            QhxHandle H;
            ~TRelease() {
                // Looked up again, because the callback may have released the job already.
                if (auto* j = M->Find<TJobObject>(H)) {
                    M->ReleaseTree(j->Task);
                    M->Release(H);
                }
            }
        } release{this, handle};
        // A job without an error passes null instead of an empty text; the text is valid during
        // the call only.
        if (FCallbacks.FMcJobFinished)
            FCallbacks.FMcJobFinished(handle, error.empty() ? nullptr : error.c_str(), state);
    });
}

} // namespace kord::qhx
