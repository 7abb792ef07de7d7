/*
 * Runs a periodic beat that writes this process's figures to its row. The constructor settles the
 * identity, makes the first beat on the caller's thread and then starts Loop, which repeats
 * BeatOnce until the destructor sets FStopping. FLock guards the row id and the stop flag shared
 * between the threads. The identity stays fixed, so a later registration repeats the same one.
 */
#include "core/database/ClientProcessHeartbeat.h"

#include "core/database/sql/ConnectionActivity.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "rtl/Trace.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kord {

namespace {

// Read and write calls of the process (/proc/self/io); 0 where the system does not tell.
int64_t IoOperations() {
    std::ifstream in("/proc/self/io");
    int64_t total = 0;
    std::string key;
    int64_t value = 0;
    // The file holds "name: value" pairs, so the key is read with its colon. If it cannot be
    // opened, the first read fails and the total stays 0.
    while (in >> key >> value)
        if (key == "syscr:" || key == "syscw:") total += value;
    return total;
}

int64_t CpuMilliseconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // Whole milliseconds, the rest cut off: 2 s and 345678 µs give 2345.
    const auto ms = [](const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// How the connection reaches the database: a server names the client's address unless the connection
// came over its local socket.
void DescribeLink(TSqlConnection& connection, TClientProcessIdentity& identity) {
    if (connection.Engine() == seSqlite) {
        identity.Type = "Local file";
        identity.Address = TClientProcessHeartbeat::HostAddress();
        return;
    }
    // host() gives the address as text without its netmask.
    const TSqlValue address = connection.QueryValue("SELECT host(inet_client_addr())");
    if (address.IsNull()) {
        identity.Type = "Unix socket";
        identity.Address = TClientProcessHeartbeat::HostAddress();
    } else {
        identity.Type = "TCP/IP";
        identity.Address = address.AsText();
    }
}

} // namespace

TClientProcessFigures TClientProcessHeartbeat::CurrentFigures() {
    TClientProcessFigures figures;
    figures.Connections = GetOpenSqlConnectionCount();
    figures.IoOperations = IoOperations();
    figures.CpuMilliseconds = CpuMilliseconds();
    if (const auto since = GetTimeSinceLastStatement())
        figures.SinceLastActivity = std::chrono::duration_cast<std::chrono::milliseconds>(*since);
    return figures;
}

std::string TClientProcessHeartbeat::HostName() {
    // The last byte stays zero, since a name cut to fit may come back without a terminator.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
    return name;
}

std::string TClientProcessHeartbeat::HostAddress() {
    ifaddrs* list = nullptr;
    std::string found = "127.0.0.1";
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) {
            found = text;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

TClientProcessHeartbeat::TClientProcessHeartbeat(TOBADOStorage& storage, const std::string& application,
                                                 std::chrono::milliseconds period)
    : FConnection(storage.DuplicateConnection()), FPeriod(period) {
    FIdentity.Application = application;
    FIdentity.Host = HostName();
    FIdentity.User = storage.GetCurrentUserName();
    FIdentity.ProcessId = static_cast<int64_t>(getpid());
    {
        TQuietStatements quiet;
        DescribeLink(*FConnection, FIdentity);
    }
    {
        // No other thread exists yet; the lock is taken because BeatOnce requires it. After a
        // successful first beat, GetId has the row's id as soon as the constructor returns.
        std::lock_guard lock(FLock);
        BeatOnce();
    }
    // Started last, when everything Loop uses has been set up.
    FThread = std::thread([this] { Loop(); });
}

TClientProcessHeartbeat::~TClientProcessHeartbeat() {
    {
        // Setting the flag under the lock keeps Loop from missing the wake-up between testing the
        // flag and going to sleep. It also means waiting for a beat in progress.
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    FThread.join();
    // With the thread joined, FId can be read without the lock.
    if (!FId) return;
    try {
        TQuietStatements quiet;
        TClientProcessTable(*FConnection).Remove(FId);
    } catch (...) {
        TraceException("Cannot remove the client process row");
    }
}

int64_t TClientProcessHeartbeat::GetId() const {
    std::lock_guard lock(FLock);
    return FId;
}

void TClientProcessHeartbeat::BeatOnce() {
    TQuietStatements quiet;
    try {
        // A lost connection is reopened at the next beat, not at once.
        if (FConnection->IsConnectionLost()) FConnection->Reconnect();
        TClientProcessTable table(*FConnection);
        const TClientProcessFigures figures = CurrentFigures();
        // If Register throws, FId keeps its earlier value and the next beat starts from there.
        if (!FId || !table.Beat(FId, figures)) FId = table.Register(FIdentity, figures, FPeriod);
        table.PurgeExpired();
        FFailing = false;
    } catch (...) {
        if (!FFailing) TraceException("Client process heartbeat error");
        FFailing = true;
    }
}

void TClientProcessHeartbeat::Loop() {
    std::unique_lock lock(FLock);
    // The wait releases FLock while sleeping and holds it again during the beat, so GetId can
    // block for as long as a beat takes. The period runs from the end of one beat: with 10 s and a
    // beat of 2 s, beats start 12 s apart.
    while (!FWake.wait_for(lock, FPeriod, [this] { return FStopping; }))
        BeatOnce();
}

} // namespace kord
