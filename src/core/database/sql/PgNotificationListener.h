#pragma once
// A PostgreSQL connection of its own that LISTENs on one channel and calls a handler, on its own
// thread, each time another connection NOTIFYs that channel. Clients use it to learn at once that
// somebody committed changes; polling remains the fall-back. When the server goes away the listener
// connects again, waiting longer after each failure, and listens anew.
#include "rtl/FileDescriptor.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct pg_conn;

namespace kord {

// The channel on which a commit announces new change rows.
inline constexpr const char* ModificationChannel = "kord_modifications";

class TPgNotificationListener {
public:
    // Given the payloads of the notifications that arrived together, in the order sent; none when the
    // connection was lost or is back.
    using THandler = std::function<void(const std::vector<std::string>& payloads)>;

    // Connects and starts listening; raises when the connection or LISTEN fails. The handler runs on
    // the listener's thread; it must not block for long. Notifications whose payload is `ownPayload`
    // (when not empty), alone or followed by a space and more, are the owner's own and call nothing.
    // The handler is also called when the connection is lost and when it is back (notifications sent
    // meanwhile are missed: the owner looks for what changed).
    TPgNotificationListener(const std::string& conninfo, const std::string& channel, THandler handler,
                            std::string ownPayload = {});
    // The same for a handler that needs no payloads.
    TPgNotificationListener(const std::string& conninfo, const std::string& channel,
                            std::function<void()> handler, std::string ownPayload = {});
    ~TPgNotificationListener();
    TPgNotificationListener(const TPgNotificationListener&) = delete;
    TPgNotificationListener& operator=(const TPgNotificationListener&) = delete;

    // False while the connection is lost.
    bool IsListening() const { return FListening.load(); }

    // The waits between attempts to connect again: the first, doubled after each failure up to the
    // longest.
    static constexpr int FirstRetryMs = 250;
    static constexpr int LongestRetryMs = 10000;

private:
    // Connects (again) and LISTENs; answers the failure, empty on success.
    std::string Listen();
    void Run();
    // Waits for the socket or for the stop; false when stopped.
    bool Wait(int socket, int timeoutMs);
    void CallHandler(const std::vector<std::string>& payloads = {}) noexcept;
    bool IsOwn(const char* payload) const;

    std::string FConnInfo;
    std::string FChannel;
    pg_conn* FConnection = nullptr;
    THandler FHandler;
    std::string FOwnPayload;
    TFileDescriptor FWakeFd;
    std::atomic<bool> FListening{false};
    std::thread FThread;
};

} // namespace kord
