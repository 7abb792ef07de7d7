#include "web/FcgiService.h"

#include "core/database/base/OBCommon.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>

namespace kord {

namespace {

// epoll's tags besides the connections' own numbers, which start above them.
constexpr uint64_t FcgiListenerTag = 0;
constexpr uint64_t FcgiWakeTag = 1;
constexpr uint64_t FcgiFirstConnection = 2;
// How long accepting rests when the process has no descriptor left for a new connection.
constexpr auto FcgiAcceptPause = std::chrono::milliseconds(100);
// Replies owed to a peer that does not take them: beyond this much its records are not read until it
// does, so that it cannot make the service hold more and more of what it will not take.
constexpr size_t FcgiMaxOwed = 64 * 1024;
// Reads of one connection in one turn of the I/O thread: a peer that never stops sending must not keep
// the thread from the other connections (epoll reports it again on the next turn).
constexpr int FcgiReadsPerTurn = 4;
// The send room asked for on a Unix socket's connection.
constexpr int FcgiUnixSendRoom = 1 << 20;

// The system's largest listen backlog: a crowd of new connections waits in the kernel's queue instead of
// being refused.
int FcgiListenBacklog() {
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int backlog = 0;
    if (in >> backlog && backlog > 0) return backlog;
    return SOMAXCONN;
}

// The listening socket, not blocking, of "host:port" (an empty host is every interface) or of a Unix
// socket path; -1 when it cannot be opened.
int FcgiOpenListeningSocket(const std::string& specification, bool& unixSocket) {
    const size_t colon = specification.rfind(':');
    const std::string portText = colon == std::string::npos ? std::string() : specification.substr(colon + 1);
    const bool tcp = !portText.empty() && portText.size() <= 5 &&
                     portText.find_first_not_of("0123456789") == std::string::npos &&
                     std::stoul(portText) > 0 && std::stoul(portText) < 65536;
    unixSocket = !tcp;
    if (tcp) {
        const std::string host = specification.substr(0, colon);
        addrinfo hints{};
        hints.ai_family = host.empty() ? AF_INET : AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.empty() ? nullptr : host.c_str(), portText.c_str(), &hints, &found) != 0)
            return -1;
        int fd = -1;
        for (addrinfo* at = found; at && fd < 0; at = at->ai_next) {
            fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
            if (fd < 0) continue;
            const int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, FcgiListenBacklog()) != 0) {
                close(fd);
                fd = -1;
            }
        }
        freeaddrinfo(found);
        return fd;
    }
    sockaddr_un address{};
    if (specification.empty() || specification.size() >= sizeof(address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, specification.c_str(), specification.size() + 1);
    // A socket left by an earlier run goes; any other file at the path stays, and the bind fails.
    struct stat existing {};
    if (lstat(specification.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        unlink(specification.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Connecting takes write permission on the socket: its owner and group (nginx's, through the folder's
    // group) only. It listens only once that holds, so nobody else gets in meanwhile.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(specification.c_str(), 0660) != 0 || listen(fd, FcgiListenBacklog()) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Who is at the other end of an accepted connection, for the trace.
std::string FcgiPeerText(int fd, const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(in.sin6_port));
    }
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        return "local user " + std::to_string(credentials.uid);
    return "a local process";
}

// The length of an answer's text framed as STDOUT records, without its end.
size_t FcgiFramedLength(size_t textLength) {
    const size_t records = (textLength + fcgi::MaxContent - 1) / fcgi::MaxContent;
    return records * fcgi::HeaderSize + textLength;
}

// The pieces of an answer's framed text from the position on: each record's header (made into headers)
// and its slice of the text, without copying the text. Answers the number of pieces set.
size_t FcgiFramedPieces(uint16_t requestId, const std::string& text, size_t position, iovec* pieces,
                        size_t maxPieces, std::array<std::array<char, fcgi::HeaderSize>, 32>& headers) {
    constexpr size_t recordLength = fcgi::HeaderSize + fcgi::MaxContent;
    const size_t end = FcgiFramedLength(text.size());
    size_t count = 0, header = 0;
    while (position < end && count + 2 <= maxPieces && header < headers.size()) {
        const size_t record = position / recordLength;
        const size_t start = record * recordLength;
        const size_t length = std::min(fcgi::MaxContent, text.size() - record * fcgi::MaxContent);
        if (position < start + fcgi::HeaderSize) {
            std::string made;
            fcgi::AppendRecord(made, fcgi::Stdout, requestId, {});
            made[4] = static_cast<char>(length >> 8);
            made[5] = static_cast<char>(length & 0xFF);
            std::memcpy(headers[header].data(), made.data(), fcgi::HeaderSize);
            const size_t skip = position - start;
            pieces[count++] = {headers[header].data() + skip, fcgi::HeaderSize - skip};
            ++header;
            position = start + fcgi::HeaderSize;
        }
        const size_t offset = position - start - fcgi::HeaderSize;
        pieces[count++] = {const_cast<char*>(text.data()) + record * fcgi::MaxContent + offset,
                           length - offset};
        position = start + fcgi::HeaderSize + length;
    }
    return count;
}

std::string FcgiDurationText(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

struct TFcgiService::TConnection {
    enum TPhase {
        pReading,  // a request is owed: the read deadline runs
        pIdle,     // kept open between requests: the idle deadline runs
        pHandling, // a worker has its request
        pDelayed,  // its answer waits for the time the handler asked for
        pWriting   // its answer is being sent: the write deadline runs
    };

    uint64_t Id = 0;
    TFileDescriptor Fd;
    std::string Peer;
    TFcgiConnection Records;
    TPhase Phase = pReading;
    // Records owed besides answers (replies to management records), then the answer being sent: its text
    // framed as STDOUT records while it is sent, and its end.
    std::string Out;
    size_t Sent = 0;
    std::unique_ptr<TFcgiRequest> Answer;
    size_t AnswerSent = 0;
    std::string AnswerEnd;
    bool CloseAfterAnswer = false;
    std::unique_ptr<TFcgiRequest> Waiting;
    bool HasDeadline = false;
    TClock::time_point Deadline{};
    uint32_t Watched = 0;
};

struct TFcgiService::TState {
    std::unordered_map<uint64_t, std::unique_ptr<TConnection>> Connections;
    // Every connection's deadline, soonest first; the number 0 is the end of a pause of accepting.
    std::set<std::pair<TClock::time_point, uint64_t>> Deadlines;
    uint64_t NextId = FcgiFirstConnection;
    bool AcceptPaused = false;
    // Requests whose objects (and answer buffers' room) are used again.
    std::vector<std::unique_ptr<TFcgiRequest>> Spare;
};

TFcgiService::TFcgiService(const std::string& socketSpecification, int workerCount,
                           const TFcgiTimeouts& timeouts)
    : FSpecification(socketSpecification), FWorkerCount(workerCount < 0 ? 0 : workerCount),
      FTimeouts(timeouts), FState(std::make_unique<TState>()) {
    FSocket.Reset(FcgiOpenListeningSocket(socketSpecification, FUnixSocket));
    if (!FSocket) throw Exception("Cannot initialize socket \"" + socketSpecification + "\"");
}

TFcgiService::~TFcgiService() {
    Stop();
}

int TFcgiService::MachineWorkerCount() {
    return std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
}

void TFcgiService::Run() {
    if (FIoThread.joinable() || FStopping) return;
    FEpoll.Reset(epoll_create1(EPOLL_CLOEXEC));
    FWake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!FEpoll || !FWake)
        throw Exception("Cannot start the FastCGI service: " + std::string(strerror(errno)));
    epoll_event listener{};
    listener.events = EPOLLIN;
    listener.data.u64 = FcgiListenerTag;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = FcgiWakeTag;
    if (epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, FSocket.Get(), &listener) != 0 ||
        epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, FWake.Get(), &wake) != 0)
        throw Exception("Cannot start the FastCGI service: " + std::string(strerror(errno)));
    FIoThread = std::thread(&TFcgiService::IoRun, this);
    FWorkers.reserve(static_cast<size_t>(FWorkerCount));
    for (int i = 0; i < FWorkerCount; ++i)
        FWorkers.emplace_back(&TFcgiService::WorkerRun, this);
}

void TFcgiService::Stop() {
    if (!FStopping.exchange(true)) {
        { TLockGuard lock(FQueueLock); }
        FQueueChanged.notify_all();
        if (FWake) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = write(FWake.Get(), &one, sizeof one);
        }
    }
    if (FIoThread.joinable()) FIoThread.join();
    for (auto& worker : FWorkers)
        if (worker.joinable()) worker.join();
    // New connections are refused from now on rather than left waiting in the queue.
    if (FSocket) {
        FSocket.Reset();
        if (FUnixSocket) unlink(FSpecification.c_str());
    }
}

int TFcgiService::GetPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (!FSocket || getsockname(FSocket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

void TFcgiService::HandleRequest(TFcgiRequest& request) {
    if (OnRequest) OnRequest(request);
}

void TFcgiService::WorkerRun() {
    try {
        InitThreadLocale();
    } catch (...) {
        TraceException("FCGI worker");
    }
    for (;;) {
        std::unique_ptr<TFcgiRequest> request;
        {
            TLockGuard lock(FQueueLock);
            while (FRequests.empty() && !FStopping)
                FQueueLock.Wait(FQueueChanged);
            if (FStopping) return;
            request = std::move(FRequests.front());
            FRequests.pop_front();
        }
        try {
            request->UpdateQueryParams();
            HandleRequest(*request);
        } catch (...) {
            TraceException("FCGI request error");
        }
        bool wake = false;
        {
            TLockGuard lock(FFinishedLock);
            // The I/O thread empties the list after reading the wake-up, so one wake-up covers a list.
            wake = FFinished.empty();
            FFinished.push_back(std::move(request));
        }
        if (wake) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = write(FWake.Get(), &one, sizeof one);
        }
    }
}

void TFcgiService::IoRun() {
    std::array<epoll_event, 128> events{};
    while (!FStopping) {
        int timeout = -1;
        if (!FState->Deadlines.empty()) {
            const auto wait = FState->Deadlines.begin()->first - TClock::now();
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
            timeout = static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
        }
        const int count = epoll_wait(FEpoll.Get(), events.data(), static_cast<int>(events.size()), timeout);
        if (count < 0 && errno != EINTR) {
            Trace("The web service cannot wait for its connections: " + std::string(strerror(errno)),
                  tlError);
            break;
        }
        for (int i = 0; i < count && !FStopping; ++i) {
            const uint64_t tag = events[i].data.u64;
            try {
                if (tag == FcgiListenerTag) {
                    Accept();
                } else if (tag == FcgiWakeTag) {
                    uint64_t value = 0;
                    [[maybe_unused]] const auto read = ::read(FWake.Get(), &value, sizeof value);
                    TakeFinished();
                } else {
                    const auto found = FState->Connections.find(tag);
                    if (found != FState->Connections.end()) OnEvents(*found->second, events[i].events);
                }
            } catch (...) {
                // Out of memory, most likely: the connection concerned goes, the service stays.
                TraceException("The web service's connections");
                const auto found = FState->Connections.find(tag);
                if (found != FState->Connections.end()) Close(*found->second, {});
            }
        }
        try {
            ExpireDeadlines();
        } catch (...) {
            TraceException("The web service's connections");
        }
    }
    FState->Connections.clear();
    FState->Deadlines.clear();
}

void TFcgiService::Accept() {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        const int fd = accept4(FSocket.Get(), reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                PauseAccepting();
                return;
            }
            Trace("The web service cannot accept a connection: " + std::string(strerror(errno)), tlError);
            return;
        }
        ++FConnectionCount;
        auto connection = std::make_unique<TConnection>();
        connection->Id = FState->NextId++;
        connection->Fd.Reset(fd);
        connection->Peer = FcgiPeerText(fd, address);
        if (FUnixSocket) {
            // Room for a whole answer of a few hundred controllers in the socket: it goes in one write,
            // and nginx reads it at once instead of the two sides taking turns at the socket's default
            // room (a third of the requests per second at 16 clients). The system caps it.
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &FcgiUnixSendRoom, sizeof(FcgiUnixSendRoom));
        } else {
            // The answer's last, small records would otherwise wait for the acknowledgement of the ones
            // before them (Nagle's algorithm against delayed acknowledgements: 40 ms a request).
            const int noDelay = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        }
        TConnection& added = *connection;
        FState->Connections.emplace(added.Id, std::move(connection));
        Watch(added);
        SetDeadline(added, TClock::now() + FTimeouts.Read);
    }
}

void TFcgiService::PauseAccepting() {
    if (FState->AcceptPaused) return;
    Trace("The web service has no file descriptor left for a new connection (" +
              std::string(strerror(errno)) + "): it waits a moment before taking more",
          tlError);
    FState->AcceptPaused = true;
    epoll_event none{};
    none.data.u64 = FcgiListenerTag;
    epoll_ctl(FEpoll.Get(), EPOLL_CTL_MOD, FSocket.Get(), &none);
    FState->Deadlines.emplace(TClock::now() + FcgiAcceptPause, FcgiListenerTag);
}

void TFcgiService::OnEvents(TConnection& connection, uint32_t events) {
    const bool reading =
        (connection.Phase == TConnection::pReading || connection.Phase == TConnection::pIdle) &&
        connection.Out.size() - connection.Sent < FcgiMaxOwed;
    if (reading && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
        // A read tells a closed or failed connection apart from data still to come.
        ReadFrom(connection);
        return;
    }
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        // The web server gave the request up (its client went away): so does the service.
        Close(connection, {});
        return;
    }
    if (events & EPOLLOUT) WriteTo(connection);
}

void TFcgiService::ReadFrom(TConnection& connection) {
    std::array<char, 65536> buffer;
    for (int reads = 0; reads < FcgiReadsPerTurn && connection.Out.size() - connection.Sent < FcgiMaxOwed;
         ++reads) {
        const ssize_t count = read(connection.Fd.Get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (count <= 0) {
            Close(connection, connection.Records.IsInsideRequest() && count == 0
                                  ? "it closed the connection in the middle of a request"
                                  : std::string());
            return;
        }
        try {
            connection.Records.Feed(std::string_view(buffer.data(), static_cast<size_t>(count)));
        } catch (const EFcgiProtocol& e) {
            Close(connection, std::string("it broke the FastCGI protocol: ") + e.what());
            return;
        }
        if (!connection.Records.Replies().empty()) {
            connection.Out += connection.Records.Replies();
            connection.Records.Replies().clear();
        }
        if (connection.Phase == TConnection::pIdle && connection.Records.IsInsideRequest()) {
            connection.Phase = TConnection::pReading;
            SetDeadline(connection, TClock::now() + FTimeouts.Read);
        }
        if (connection.Records.HasRequest() || static_cast<size_t>(count) < buffer.size()) break;
    }
    if (connection.Records.HasRequest())
        Dispatch(connection);
    else if (!connection.Records.GetKeepOpen())
        connection.CloseAfterAnswer = true;
    if (connection.Sent < connection.Out.size())
        WriteTo(connection);
    else if (connection.CloseAfterAnswer && connection.Phase != TConnection::pHandling)
        Close(connection, {});
    else
        Watch(connection);
}

void TFcgiService::Dispatch(TConnection& connection) {
    std::unique_ptr<TFcgiRequest> request;
    if (FState->Spare.empty()) {
        request = std::make_unique<TFcgiRequest>();
    } else {
        request = std::move(FState->Spare.back());
        FState->Spare.pop_back();
    }
    request->Start(connection.Id, connection.Peer);
    connection.Records.TakeRequest(request->FRequestId, request->FKeepConnection, request->FParams,
                                   request->FInput);
    connection.CloseAfterAnswer = !request->FKeepConnection || !connection.Records.GetKeepOpen();
    connection.Phase = TConnection::pHandling;
    if (connection.HasDeadline) {
        FState->Deadlines.erase({connection.Deadline, connection.Id});
        connection.HasDeadline = false;
    }
    {
        TLockGuard lock(FQueueLock);
        FRequests.push_back(std::move(request));
    }
    FQueueChanged.notify_one();
}

void TFcgiService::TakeFinished() {
    std::vector<std::unique_ptr<TFcgiRequest>> finished;
    {
        TLockGuard lock(FFinishedLock);
        finished.swap(FFinished);
    }
    const auto now = TClock::now();
    for (auto& request : finished) {
        const auto found = FState->Connections.find(request->FConnection);
        // A connection closed meanwhile: the answer has nobody to go to.
        if (found == FState->Connections.end()) {
            Recycle(std::move(request));
            continue;
        }
        TConnection& connection = *found->second;
        if (request->FAnswerNotBefore > now) {
            connection.Phase = TConnection::pDelayed;
            SetDeadline(connection, request->FAnswerNotBefore);
            connection.Waiting = std::move(request);
            Watch(connection);
        } else {
            StartAnswer(connection, std::move(request));
        }
    }
}

void TFcgiService::StartAnswer(TConnection& connection, std::unique_ptr<TFcgiRequest> request) {
    connection.AnswerEnd.clear();
    fcgi::AppendEndRequest(connection.AnswerEnd, request->FRequestId, 0, fcgi::RequestComplete);
    connection.Answer = std::move(request);
    connection.AnswerSent = 0;
    connection.Phase = TConnection::pWriting;
    SetDeadline(connection, TClock::now() + FTimeouts.Write);
    WriteTo(connection);
}

void TFcgiService::WriteTo(TConnection& connection) {
    for (;;) {
        std::array<iovec, 64> pieces{};
        std::array<std::array<char, fcgi::HeaderSize>, 32> headers{};
        size_t count = 0;
        if (connection.Sent < connection.Out.size())
            pieces[count++] = {connection.Out.data() + connection.Sent,
                               connection.Out.size() - connection.Sent};
        size_t framed = 0;
        if (connection.Answer) {
            const std::string& text = connection.Answer->AnswerText();
            framed = FcgiFramedLength(text.size());
            count += FcgiFramedPieces(connection.Answer->FRequestId, text, connection.AnswerSent,
                                      pieces.data() + count, pieces.size() - count, headers);
            if (connection.AnswerSent >= framed && count < pieces.size()) {
                const size_t sentOfEnd = connection.AnswerSent - framed;
                if (sentOfEnd < connection.AnswerEnd.size())
                    pieces[count++] = {connection.AnswerEnd.data() + sentOfEnd,
                                       connection.AnswerEnd.size() - sentOfEnd};
            }
        }
        if (count == 0) break;
        msghdr message{};
        message.msg_iov = pieces.data();
        message.msg_iovlen = count;
        const ssize_t written = sendmsg(connection.Fd.Get(), &message, MSG_NOSIGNAL);
        if (written > 0) {
            size_t left = static_cast<size_t>(written);
            const size_t ofOut = std::min(left, connection.Out.size() - connection.Sent);
            connection.Sent += ofOut;
            connection.AnswerSent += left - ofOut;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Watch(connection);
            return;
        }
        Close(connection, {}); // the web server has gone
        return;
    }
    connection.Out.clear();
    connection.Sent = 0;
    if (connection.Answer) {
        Recycle(std::move(connection.Answer));
        connection.AnswerSent = 0;
    }
    if (connection.Phase == TConnection::pWriting)
        AfterAnswer(connection);
    else if (connection.CloseAfterAnswer && connection.Phase != TConnection::pHandling &&
             connection.Phase != TConnection::pDelayed)
        Close(connection, {});
    else
        Watch(connection);
}

void TFcgiService::Recycle(std::unique_ptr<TFcgiRequest> request) {
    request->FShared.reset();
    // As many as can be under way at once; more would only hold memory.
    if (FState->Spare.size() < static_cast<size_t>(2 * FWorkerCount + 2))
        FState->Spare.push_back(std::move(request));
}

void TFcgiService::AfterAnswer(TConnection& connection) {
    if (connection.CloseAfterAnswer) {
        Close(connection, {});
        return;
    }
    // What the web server sent meanwhile is read now.
    try {
        connection.Records.Feed({});
    } catch (const EFcgiProtocol& e) {
        Close(connection, std::string("it broke the FastCGI protocol: ") + e.what());
        return;
    }
    if (!connection.Records.Replies().empty()) {
        connection.Out += connection.Records.Replies();
        connection.Records.Replies().clear();
    }
    if (!connection.Records.GetKeepOpen()) connection.CloseAfterAnswer = true;
    if (connection.Records.HasRequest()) {
        // The web server sent the next request before this answer was taken.
        Dispatch(connection);
    } else if (connection.Records.IsInsideRequest()) {
        connection.Phase = TConnection::pReading;
        SetDeadline(connection, TClock::now() + FTimeouts.Read);
    } else {
        connection.Phase = TConnection::pIdle;
        SetDeadline(connection, TClock::now() + FTimeouts.Idle);
    }
    if (connection.Sent < connection.Out.size())
        WriteTo(connection);
    else
        Watch(connection);
}

void TFcgiService::Watch(TConnection& connection) {
    uint32_t wanted = EPOLLRDHUP;
    if ((connection.Phase == TConnection::pReading || connection.Phase == TConnection::pIdle) &&
        connection.Out.size() - connection.Sent < FcgiMaxOwed)
        wanted |= EPOLLIN;
    if (connection.Sent < connection.Out.size() || connection.Answer) wanted |= EPOLLOUT;
    if (wanted == connection.Watched) return;
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = connection.Id;
    epoll_ctl(FEpoll.Get(), connection.Watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection.Fd.Get(),
              &event);
    connection.Watched = wanted;
}

void TFcgiService::SetDeadline(TConnection& connection, TClock::time_point deadline) {
    if (connection.HasDeadline) FState->Deadlines.erase({connection.Deadline, connection.Id});
    connection.Deadline = deadline;
    connection.HasDeadline = true;
    FState->Deadlines.emplace(deadline, connection.Id);
}

void TFcgiService::ExpireDeadlines() {
    const auto now = TClock::now();
    while (!FState->Deadlines.empty() && FState->Deadlines.begin()->first <= now && !FStopping) {
        const uint64_t id = FState->Deadlines.begin()->second;
        FState->Deadlines.erase(FState->Deadlines.begin());
        if (id == FcgiListenerTag) {
            FState->AcceptPaused = false;
            epoll_event listener{};
            listener.events = EPOLLIN;
            listener.data.u64 = FcgiListenerTag;
            epoll_ctl(FEpoll.Get(), EPOLL_CTL_MOD, FSocket.Get(), &listener);
            continue;
        }
        const auto found = FState->Connections.find(id);
        if (found == FState->Connections.end()) continue;
        TConnection& connection = *found->second;
        connection.HasDeadline = false;
        switch (connection.Phase) {
        case TConnection::pReading:
            Close(connection, "no whole request came within " + FcgiDurationText(FTimeouts.Read));
            break;
        case TConnection::pIdle:
            Close(connection, {});
            break;
        case TConnection::pDelayed:
            StartAnswer(connection, std::move(connection.Waiting));
            break;
        case TConnection::pWriting:
            Close(connection, "it did not take its answer within " + FcgiDurationText(FTimeouts.Write));
            break;
        case TConnection::pHandling:
            break;
        }
    }
}

void TFcgiService::Close(TConnection& connection, const std::string& reason) {
    if (!reason.empty())
        Trace("The web service dropped the connection of " + connection.Peer + ": " + reason, tlError);
    if (connection.HasDeadline) FState->Deadlines.erase({connection.Deadline, connection.Id});
    // Closing the descriptor takes it out of epoll's set.
    FState->Connections.erase(connection.Id);
}

} // namespace kord
