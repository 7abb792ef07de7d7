#pragma once
// The simulator's RTSP side: one server per recorder on 127.0.0.1, with digest login, a live stream
// per channel ("/N/live") and a recorded one ("/N/archive?from=UNIX-SECONDS"), all Motion JPEG over RTP.
// It runs its own GLib main loop on a thread of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kord::video {

// The background of channel N's pattern (0xRRGGBB), N from 1; the channels after 8 repeat them.
uint32_t ChannelColour(int32_t channel);
// An event clip of the channel: an AVI file of Motion JPEG, 10 frames per second, with the recorded
// moment burned in from `from` (UNIX seconds) on, `seconds` long.
std::string RecordClip(int32_t channel, int64_t from, int32_t seconds);

class TRtspStreams {
public:
    TRtspStreams();
    ~TRtspStreams();
    TRtspStreams(const TRtspStreams&) = delete;
    TRtspStreams& operator=(const TRtspStreams&) = delete;

    // A server for one recorder, before Start; clockOffset (seconds) is read for every frame. Answers
    // the server's index.
    int AddServer(const std::string& user, const std::string& password, int32_t channels,
                  const std::atomic<int64_t>* clockOffset);
    // Binds the servers and starts the loop.
    void Start();
    int Port(int server) const;
    // The streams being played now, sorted: "N/live", "N/archive" (once per viewer).
    std::vector<std::string> OpenStreams(int server) const;

    struct TServer;

private:
    struct TLoop;
    std::unique_ptr<TLoop> FLoop;
    std::vector<std::unique_ptr<TServer>> FServers;
    std::thread FThread;
};

} // namespace kord::video
