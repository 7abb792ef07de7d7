#pragma once
// A small FastCGI application server: a listening socket, one I/O thread that accepts connections and
// reads and writes every connection's records without ever waiting on one of them, and a fixed number
// of worker threads that take whole requests, parse them and hand them to the virtual HandleRequest,
// which writes the answer. Descendants answer; the host creates one, calls Run and destroys it at
// shutdown, which ends at once whatever the clients do.
//
// No client can hold a worker or the accept path: a worker sees a request only once all of it has come,
// and writing its answer is the I/O thread's. Every connection has deadlines: a request must come whole
// within the read time after its first byte (or after the connection was opened), an answer must be
// taken within the write time; a connection kept open between requests (FCGI_KEEP_CONN, which nginx's
// fastcgi_keep_conn sets) may stay idle for the idle time. A connection past its read or write deadline
// is dropped and traced; one idle for longer is closed.
#include "rtl/FileDescriptor.h"
#include "rtl/ThreadSafety.h"
#include "web/FcgiRequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kord {

struct TFcgiTimeouts {
    // From a connection's opening, or from the first byte of a request on a kept connection, until the
    // whole request has come.
    std::chrono::milliseconds Read{5000};
    // From the start of an answer until the web server has taken all of it.
    std::chrono::milliseconds Write{10000};
    // Between requests on a kept connection: longer than nginx keeps an idle upstream connection (60 s by
    // default), so that nginx, not the service, ends it.
    std::chrono::milliseconds Idle{75000};
};

class TFcgiService {
public:
    // socketSpecification: "host:port" (":port" is every interface), or the path of a Unix socket, which
    // is made readable and writable by its owner and group only. Raises "Cannot initialize socket "%s""
    // when the socket cannot be opened.
    TFcgiService(const std::string& socketSpecification, int workerCount,
                 const TFcgiTimeouts& timeouts = TFcgiTimeouts());
    virtual ~TFcgiService();
    TFcgiService(const TFcgiService&) = delete;
    TFcgiService& operator=(const TFcgiService&) = delete;

    // Starts the I/O thread and the workers and returns at once.
    void Run();
    // Closes every connection, ends the workers (a request being handled is finished first) and waits
    // for them; the destructor does it too. Descendants whose HandleRequest uses their own members call it
    // in their destructor.
    void Stop();

    // The local TCP port of the listening socket; 0 for a Unix socket.
    int GetPort() const;
    int GetWorkerCount() const { return FWorkerCount; }
    // The connections accepted since Run.
    uint64_t GetConnectionCount() const { return FConnectionCount; }
    // The workers' count that suits this machine: one per processor, at least four.
    static int MachineWorkerCount();

    // Called by the base HandleRequest when set.
    std::function<void(TFcgiRequest&)> OnRequest;

protected:
    virtual void HandleRequest(TFcgiRequest& request);

private:
    struct TConnection;
    using TClock = std::chrono::steady_clock;

    void IoRun();
    void WorkerRun();
    // The I/O thread's parts.
    void Accept();
    void OnEvents(TConnection& connection, uint32_t events);
    void ReadFrom(TConnection& connection);
    void Dispatch(TConnection& connection);
    void TakeFinished();
    void StartAnswer(TConnection& connection, std::unique_ptr<TFcgiRequest> request);
    void WriteTo(TConnection& connection);
    void Recycle(std::unique_ptr<TFcgiRequest> request);
    void AfterAnswer(TConnection& connection);
    void Watch(TConnection& connection);
    void SetDeadline(TConnection& connection, TClock::time_point deadline);
    void ExpireDeadlines();
    void Close(TConnection& connection, const std::string& reason);
    void PauseAccepting();

    std::string FSpecification;
    TFileDescriptor FSocket;
    bool FUnixSocket = false;
    int FWorkerCount = 0;
    TFcgiTimeouts FTimeouts;
    std::atomic<bool> FStopping{false};
    std::atomic<uint64_t> FConnectionCount{0};

    // The I/O thread's own.
    TFileDescriptor FEpoll;
    TFileDescriptor FWake;
    std::thread FIoThread;
    std::vector<std::thread> FWorkers;
    struct TState;
    std::unique_ptr<TState> FState;

    // Whole requests for the workers, and answers back for the I/O thread.
    TMutex FQueueLock;
    std::condition_variable FQueueChanged;
    std::deque<std::unique_ptr<TFcgiRequest>> FRequests GUARDED_BY(FQueueLock);
    TMutex FFinishedLock;
    std::vector<std::unique_ptr<TFcgiRequest>> FFinished GUARDED_BY(FFinishedLock);
};

} // namespace kord
