#pragma once
// KordDvrSimulator: plays network video recorders on loopback. Each recorder answers the control
// requests of PROTOCOL.md over HTTP with digest login on a port of its own, streams every channel over
// RTSP (Motion JPEG: a moving pattern in the channel's colour with the recorder's clock and the channel
// number burned in) and keeps its own clock. One UDP port answers the discovery probe for all of them.
// A console (Execute) lets tests look at the requests received and change the recorders.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kord::video {

class TRtspStreams;

class TDvrSimulator {
public:
    struct TRecorderOptions {
        std::string Serial;
        std::string User = "admin";
        std::string Password;
        int32_t Channels = 4;
    };

    TDvrSimulator();
    ~TDvrSimulator();
    TDvrSimulator(const TDvrSimulator&) = delete;
    TDvrSimulator& operator=(const TDvrSimulator&) = delete;

    // Before Start.
    void AddRecorder(const TRecorderOptions& options);
    // Binds every port on 127.0.0.1 (ephemeral ones) and starts serving.
    void Start();
    // One console command; its reply (one line, or several ending in a newline).
    std::string Execute(const std::string& line);
    // "scan PORT", then "recorder SERIAL http PORT rtsp PORT channels N" per recorder.
    std::string Listing() const;
    static std::string Help();

    struct TRecorder;

private:
    void Serve();
    void HandleConnection(TRecorder& recorder, int fd);
    void AnswerProbe();
    TRecorder* Find(const std::string& serial);

    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TRecorder>> FRecorders;
    std::vector<std::string> FExtraScanAnswers;
    int FScanFd = -1;
    int FScanPort = 0;
    int FWakeFd[2] = {-1, -1};
    std::atomic<bool> FStop{false};
    std::unique_ptr<TRtspStreams> FStreams;
    std::thread FServer;
};

} // namespace kord::video
