#include "core/database/sql/PgNotificationListener.h"

#include "core/database/base/OBCommon.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/sql/SqlValue.h"
#include "rtl/Trace.h"

#include <libpq-fe.h>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kord {

TPgNotificationListener::TPgNotificationListener(const std::string& conninfo, const std::string& channel,
                                                 std::function<void()> handler, std::string ownPayload)
    : FHandler(std::move(handler)), FOwnPayload(std::move(ownPayload)) {
    FConnection = PQconnectdb(conninfo.c_str());
    if (PQstatus(FConnection) != CONNECTION_OK) {
        const std::string message = RedactPasswordsIn(PQerrorMessage(FConnection), conninfo);
        PQfinish(FConnection);
        throw ESqlError("Cannot listen for changes: " + message);
    }
    char* quoted = PQescapeIdentifier(FConnection, channel.c_str(), channel.size());
    const std::string listen = std::string("LISTEN ") + (quoted ? quoted : "");
    PQfreemem(quoted);
    PGresult* result = PQexec(FConnection, listen.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) {
        const std::string message = PQerrorMessage(FConnection);
        PQfinish(FConnection);
        throw ESqlError("Cannot listen for changes: " + message);
    }
    FWakeFd.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    FListening = true;
    FThread = std::thread([this] { Run(); });
}

TPgNotificationListener::~TPgNotificationListener() {
    if (FWakeFd) {
        const uint64_t one = 1;
        (void)!write(FWakeFd.Get(), &one, sizeof(one));
    }
    if (FThread.joinable()) FThread.join();
    PQfinish(FConnection);
}

void TPgNotificationListener::Run() {
    InitThreadLocale();
    pollfd fds[2] = {{PQsocket(FConnection), POLLIN, 0}, {FWakeFd.Get(), POLLIN, 0}};
    while (true) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & POLLIN) break;
        if (!PQconsumeInput(FConnection)) {
            Trace(std::string("Change listener lost its connection: ") + PQerrorMessage(FConnection),
                  tlError);
            break;
        }
        bool notified = false;
        while (PGnotify* notification = PQnotifies(FConnection)) {
            if (FOwnPayload.empty() || !notification->extra || FOwnPayload != notification->extra)
                notified = true;
            PQfreemem(notification);
        }
        // Several notifications that arrive together make one pass.
        if (notified) {
            try {
                FHandler();
            } catch (...) {
                TraceException("Change listener handler");
            }
        }
    }
    FListening = false;
}

} // namespace kord
