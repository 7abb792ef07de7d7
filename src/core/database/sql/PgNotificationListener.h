#pragma once
// A PostgreSQL connection of its own that LISTENs on one channel and calls a handler, on its own
// thread, each time another connection NOTIFYs that channel. Clients use it to learn at once that
// somebody committed changes; polling remains the fall-back.
#include "rtl/FileDescriptor.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct pg_conn;

namespace kord {

// The channel on which a commit announces new change rows.
inline constexpr const char* ModificationChannel = "kord_modifications";

class TPgNotificationListener {
public:
    // Connects and starts listening; raises when the connection or LISTEN fails. The handler runs on
    // the listener's thread; it must not block for long. Notifications whose payload is `ownPayload`
    // (when not empty) are the owner's own and call nothing.
    TPgNotificationListener(const std::string& conninfo, const std::string& channel,
                            std::function<void()> handler, std::string ownPayload = {});
    ~TPgNotificationListener();
    TPgNotificationListener(const TPgNotificationListener&) = delete;
    TPgNotificationListener& operator=(const TPgNotificationListener&) = delete;

    // False once the connection broke (the owner falls back to polling or listens anew).
    bool IsListening() const { return FListening.load(); }

private:
    void Run();

    pg_conn* FConnection = nullptr;
    std::function<void()> FHandler;
    std::string FOwnPayload;
    TFileDescriptor FWakeFd;
    std::atomic<bool> FListening{false};
    std::thread FThread;
};

} // namespace kord
