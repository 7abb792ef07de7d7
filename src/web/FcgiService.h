#pragma once
// A small FastCGI application server over libfcgi: a listening socket, a fixed number of worker threads
// that accept requests one at a time (only the accept is serialised), parse each request and hand it to
// the virtual HandleRequest, which writes the answer. Descendants answer; the host creates one, calls
// Run and destroys it at shutdown, which waits for every worker.
#include "rtl/ThreadSafety.h"
#include "web/FcgiRequest.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kord {

class TFcgiService {
public:
    // socketSpecification: "host:port" (":port" is every interface), or the path of a Unix socket.
    // Raises "Cannot initialize socket "%s"" when the socket cannot be opened.
    TFcgiService(const std::string& socketSpecification, int workerCount);
    virtual ~TFcgiService();
    TFcgiService(const TFcgiService&) = delete;
    TFcgiService& operator=(const TFcgiService&) = delete;

    // Starts the workers and returns at once.
    void Run();
    // Ends the workers (those waiting for a request included) and waits for them; the destructor does
    // it too. Descendants whose HandleRequest uses their own members call it in their destructor.
    void Stop();

    // The local TCP port of the listening socket; 0 for a Unix socket.
    int GetPort() const;
    int GetWorkerCount() const { return FWorkerCount; }

    // Called by the base HandleRequest when set.
    std::function<void(TFcgiRequest&)> OnRequest;

protected:
    virtual void HandleRequest(TFcgiRequest& request);

private:
    void ThreadRun();
    static void ThreadFunc(TFcgiService* service);

    int FSocket = -1;
    int FWorkerCount = 0;
    std::vector<std::thread> FThreads;
    TMutex FAcceptLock; // libfcgi accepts on one thread at a time
    std::atomic<bool> FStopping{false};
};

} // namespace kord
