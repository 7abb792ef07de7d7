#pragma once
// The panel-grid driver over a recorder's network interface (the requests of the recorder simulator's
// protocol): it logs in to each recorder it adds (device information), plays each channel's RTSP stream
// live or from a moment, steers cameras and reads and sets the recorder's clock.
//
// Requests (method, path, parameters):
//   GET  /kord-dvr/device                           serial, channels, rtsp-port
//   GET  /kord-dvr/time                             time
//   PUT  /kord-dvr/time      value                  time
//   POST /kord-dvr/ptz       channel, command, value
//   GET  /kord-dvr/playback  channel, from, to      record, stream
// Streams: rtsp://host:rtsp-port/N/live, and the playback answer's stream path.
#include "core/video/DvrControlClient.h"
#include "core/video/GenericDvrDriver.h"

#include <map>

namespace kord {

extern const char* const SDvrChannelNotStarted;

class TNetworkDvrDriver : public TPanelGridDvrDriver {
public:
    // How much of the recording a playback asks for.
    static constexpr std::chrono::minutes PlaybackWindow{1};

    TNetworkDvrDriver(TDvrType type, IVideoSurface& surface,
                      std::chrono::milliseconds connectTimeout = DefaultDvrConnectTimeout);

    // Logs in to a newly added recorder; a recorder that does not answer is traced and kept (its
    // channels stay black).
    bool AddDvr(TDvr* dvr) override;
    void UpdateChannels() override;
    TVideoTime GetPlaybackTime() override;
    void SetPlaybackSpeed(int32_t speed) override;
    void StepStream(int32_t direction) override;
    void Playback(TVideoTime time) override;
    void RepeatFragment() override;
    bool SendPtzCommandActiveCamera(const std::string& command, int32_t value) override;
    void StartLive() override;
    void StopVideo() override;
    TVideoTime GetDeviceTime() override;
    bool SetDeviceTime(TVideoTime time) override;
    bool IsDeviceTimeSupported() override { return true; }

    // Whether the recorder answered its login.
    bool IsLoggedIn(const TDvr* dvr) const;

private:
    struct TLogin {
        TDvrConnection Connection;
        int32_t RtspPort = 0;
        bool LoggedIn = false;
    };
    const TLogin* LoginOf(int32_t dvrIndex) const;
    TDvrControlClient Client(const TLogin& login) const;
    TVideoSource Source(const TLogin& login, const std::string& path) const;
    // The panels that play and the camera's channel shown on each.
    void StartPlayback();

    std::chrono::milliseconds FConnectTimeout;
    std::map<const TDvr*, TLogin> FLogins;
    TVideoTime FPlaybackTime{};
};

} // namespace kord
