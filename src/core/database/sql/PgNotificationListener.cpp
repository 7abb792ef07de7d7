/*
 * Holds a second libpq connection in LISTEN and turns what arrives on it into handler calls from
 * one thread. The constructor connects and subscribes on the caller's thread, so a failure there
 * is thrown; from then on Run alone uses the connection, until the destructor has joined the
 * thread. Run sleeps in poll on the socket and on an eventfd that the destructor signals. After a
 * loss the loop reconnects with growing waits, and the handler gets an empty payload list both at
 * the loss and at the return.
 */
#include "core/database/sql/PgNotificationListener.h"

#include "core/database/base/OBCommon.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/SqlValue.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace kord {

TPgNotificationListener::TPgNotificationListener(const std::string& conninfo, const std::string& channel,
                                                 std::function<void()> handler, std::string ownPayload)
    : TPgNotificationListener(
          conninfo, channel, [handler = std::move(handler)](const std::vector<std::string>&) { handler(); },
          std::move(ownPayload)) {}

TPgNotificationListener::TPgNotificationListener(const std::string& conninfo, const std::string& channel,
                                                 THandler handler, std::string ownPayload)
    : FConnInfo(conninfo), FChannel(channel), FHandler(std::move(handler)),
      FOwnPayload(std::move(ownPayload)) {
    // A constructor that throws gets no destructor call, so the connection is closed here first.
    if (std::string failure = Listen(); !failure.empty()) {
        PQfinish(std::exchange(FConnection, nullptr));
        throw ESqlError("Cannot listen for changes: " + failure);
    }
    FWakeFd.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    FListening = true;
    // Started last, since Run uses the connection, the handler and the eventfd at once.
    FThread = std::thread([this] { Run(); });
}

TPgNotificationListener::~TPgNotificationListener() {
    // Nothing reads the eventfd, so it stays readable after this write and a Wait begun later
    // still sees the stop.
    if (FWakeFd) {
        const uint64_t one = 1;
        (void)!write(FWakeFd.Get(), &one, sizeof(one));
    }
    // Run may be inside libpq until the join returns; only then may the connection be freed.
    if (FThread.joinable()) FThread.join();
    PQfinish(FConnection);
}

namespace {

struct TNotifyFree {
    void operator()(PGnotify* notification) const noexcept { PQfreemem(notification); }
};

// The server's goodbye at a shutdown and the like go to the trace, not to standard error.
void OnListenerNotice(void*, const char* message) {
    Trace("PostgreSQL (change listener): " + std::string(StrTrimRight(message)), tlDetail);
}

} // namespace

std::string TPgNotificationListener::Listen() {
    if (FConnection) {
        // The reset keeps the connection object and its notice processor, but opens a new server
        // session, which has to LISTEN anew.
        PQreset(FConnection);
    } else {
        FConnection = PQconnectdb(FConnInfo.c_str());
        if (!FConnection) return "out of memory";
        PQsetNoticeProcessor(FConnection, &OnListenerNotice, nullptr);
    }
    if (PQstatus(FConnection) != CONNECTION_OK)
        return RedactPasswordsIn(std::string(StrTrimRight(PQerrorMessage(FConnection))), FConnInfo);
    // Quoting keeps the channel's case, which the server would otherwise fold to lower case.
    // Should it fail, the bare LISTEN is refused and reported as the failure.
    char* quoted = PQescapeIdentifier(FConnection, FChannel.c_str(), FChannel.size());
    const std::string listen = std::string("LISTEN ") + (quoted ? quoted : "");
    PQfreemem(quoted);
    PGresult* result = PQexec(FConnection, listen.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok ? std::string() : std::string(StrTrimRight(PQerrorMessage(FConnection)));
}

bool TPgNotificationListener::Wait(int socket, int timeoutMs) {
    pollfd fds[2] = {{FWakeFd.Get(), POLLIN, 0}, {socket, POLLIN, 0}};
    // Without a socket only the eventfd is polled, which makes the wait between retries a sleep
    // that a stop can cut short. A time-out answers true.
    const nfds_t count = socket >= 0 ? 2 : 1;
    while (poll(fds, count, timeoutMs) < 0)
        if (errno != EINTR) return false;
    return !(fds[0].revents & POLLIN);
}

void TPgNotificationListener::CallHandler(const std::vector<std::string>& payloads) noexcept {
    // An exception leaving the thread's function would end the process.
    try {
        FHandler(payloads);
    } catch (...) {
        TraceException("Change listener handler");
    }
}

bool TPgNotificationListener::IsOwn(const char* payload) const {
    if (FOwnPayload.empty() || !payload) return false;
    const std::string_view text(payload);
    // With the own payload "a1", both "a1" and "a1 7" match, but "a12" does not.
    return text.starts_with(FOwnPayload) &&
           (text.size() == FOwnPayload.size() || text[FOwnPayload.size()] == ' ');
}

void TPgNotificationListener::Run() {
    InitThreadLocale();
    int retryMs = FirstRetryMs;
    while (true) {
        if (!FListening) {
            if (!Wait(-1, retryMs)) break;
            if (std::string failure = Listen(); !failure.empty()) {
                TraceDebug("DatabaseClient", 1, "Change listener cannot connect again: " + failure);
                // The waits run 250, 500, 1000, 2000, 4000, 8000 and then 10000 ms.
                retryMs = std::min(retryMs * 2, LongestRetryMs);
                continue;
            }
            Trace("Change listener connected again", tlInformation);
            // The handler is called after LISTEN has succeeded, so a later commit brings a
            // notification and an earlier one is there to be found.
            FListening = true;
            retryMs = FirstRetryMs;
            // What was committed while it was away is looked for now.
            CallHandler();
            continue;
        }
        if (!Wait(PQsocket(FConnection), -1)) break;
        if (!PQconsumeInput(FConnection)) {
            Trace("Change listener lost its connection: " +
                      std::string(StrTrimRight(PQerrorMessage(FConnection))),
                  tlError);
            FListening = false;
            // The owner learns of the outage at once.
            CallHandler();
            continue;
        }
        std::vector<std::string> payloads;
        // Emptied to the end, because input already taken from the socket does not wake poll
        // again.
        while (PGnotify* raw = PQnotifies(FConnection)) {
            const std::unique_ptr<PGnotify, TNotifyFree> notification(raw);
            if (!IsOwn(notification->extra))
                payloads.emplace_back(notification->extra ? notification->extra : "");
        }
        // Several notifications that arrive together make one call.
        if (!payloads.empty()) CallHandler(payloads);
    }
    FListening = false;
}

} // namespace kord
