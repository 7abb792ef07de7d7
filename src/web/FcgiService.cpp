#include "web/FcgiService.h"

#include "core/database/base/OBCommon.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kord {

namespace {

// The kit's answer to an accept once a shutdown is pending.
constexpr int FcgiShutdownAnswer = -9999;
constexpr int FcgiSocketBacklog = 20;

// The listening socket of "host:port" (an empty host is every interface) or of a Unix socket path; -1
// when it cannot be opened. The kit's own FCGX_OpenSocket ends the whole process when the address is
// taken, so the service opens it itself.
int FcgiOpenListeningSocket(const std::string& specification) {
    const size_t colon = specification.rfind(':');
    const std::string portText = colon == std::string::npos ? std::string() : specification.substr(colon + 1);
    const bool tcp = !portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos &&
                     std::stoul(portText) > 0 && std::stoul(portText) < 65536;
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
            fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
            if (fd < 0) continue;
            const int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, FcgiSocketBacklog) != 0) {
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
    // A socket file left by an earlier run.
    unlink(specification.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, FcgiSocketBacklog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TFcgiService::TFcgiService(const std::string& socketSpecification, int workerCount)
    : FWorkerCount(workerCount < 0 ? 0 : workerCount) {
    FCGX_Init();
    FSocket = FcgiOpenListeningSocket(socketSpecification);
    if (FSocket < 0) throw Exception("Cannot initialize socket \"" + socketSpecification + "\"");
}

TFcgiService::~TFcgiService() {
    Stop();
    if (FSocket >= 0) close(FSocket);
}

void TFcgiService::Run() {
    if (!FThreads.empty()) return;
    FThreads.reserve(static_cast<size_t>(FWorkerCount));
    for (int i = 0; i < FWorkerCount; ++i)
        FThreads.emplace_back(&TFcgiService::ThreadFunc, this);
}

void TFcgiService::Stop() {
    if (FStopping.exchange(true)) {
        // A second call only waits for what the first one started.
        for (auto& thread : FThreads)
            if (thread.joinable()) thread.join();
        return;
    }
    FCGX_ShutdownPending();
    // A worker blocked in accept would wait for the next connection: shutting the listening socket
    // down wakes it, and the kit then answers the accept with an error.
    if (FSocket >= 0) shutdown(FSocket, SHUT_RDWR);
    for (auto& thread : FThreads)
        if (thread.joinable()) thread.join();
}

int TFcgiService::GetPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

void TFcgiService::HandleRequest(TFcgiRequest& request) {
    if (OnRequest) OnRequest(request);
}

void TFcgiService::ThreadFunc(TFcgiService* service) {
    try {
        InitThreadLocale();
        service->ThreadRun();
    } catch (...) {
        // A worker whose accept fails ends; the others go on.
        if (!service->FStopping) TraceException("FCGI worker ended");
    }
}

void TFcgiService::ThreadRun() {
    TFcgiRequest request;
    FCGX_Request& record = request.GetRequest();
    if (FCGX_InitRequest(&record, FSocket, 0) != 0) throw Exception("Cannot initialize request");
    struct TRequestFree {
        FCGX_Request& Record;
        ~TRequestFree() { FCGX_Free(&Record, 1); }
    } freeRequest{record};
    for (;;) {
        int accepted = 0;
        {
            TLockGuard lock(FAcceptLock);
            accepted = FCGX_Accept_r(&record);
        }
        if (accepted == FcgiShutdownAnswer || (accepted < 0 && FStopping)) return;
        if (accepted < 0) throw Exception("Cannot accept request, error " + std::to_string(accepted));
        // The answer's last, small records would otherwise wait for the acknowledgement of the ones
        // before them (Nagle's algorithm against delayed acknowledgements: 40 ms a request).
        const int noDelay = 1;
        setsockopt(record.ipcFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        request.UpdateQueryParams();
        try {
            HandleRequest(request);
        } catch (...) {
            TraceException("FCGI request error");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        FCGX_Finish_r(&record);
    }
}

} // namespace kord
