#include "core/video/NetworkDvrDriver.h"

#include "core/video/Videocamera.h"
#include "rtl/Trace.h"

namespace kord {

const char* const SDvrChannelNotStarted = "The video of the recorder's channel does not start:";

TNetworkDvrDriver::TNetworkDvrDriver(TDvrType type, IVideoSurface& surface,
                                     std::chrono::milliseconds connectTimeout)
    : TPanelGridDvrDriver(type, surface), FConnectTimeout(connectTimeout) {}

bool TNetworkDvrDriver::AddDvr(TDvr* dvr) {
    if (!TPanelGridDvrDriver::AddDvr(dvr)) return false;
    TLogin login;
    login.Connection = TDvrConnection::Of(*dvr);
    try {
        const auto values = Client(login).Values("GET", "/kord-dvr/device");
        const auto port = values.find("rtsp-port");
        login.RtspPort = port == values.end() ? 0 : std::stoi(port->second);
        login.LoggedIn = login.RtspPort > 0;
    } catch (const std::exception& e) {
        Trace(e.what(), tlError);
    }
    FLogins[dvr] = std::move(login);
    return true;
}

bool TNetworkDvrDriver::IsLoggedIn(const TDvr* dvr) const {
    const auto found = FLogins.find(dvr);
    return found != FLogins.end() && found->second.LoggedIn;
}

const TNetworkDvrDriver::TLogin* TNetworkDvrDriver::LoginOf(int32_t dvrIndex) const {
    if (dvrIndex < 0 || dvrIndex >= static_cast<int32_t>(GetDvrs().size())) return nullptr;
    const auto found = FLogins.find(GetDvrs()[static_cast<std::size_t>(dvrIndex)].Dvr);
    return found == FLogins.end() ? nullptr : &found->second;
}

TDvrControlClient TNetworkDvrDriver::Client(const TLogin& login) const {
    return TDvrControlClient(login.Connection, FConnectTimeout);
}

TVideoSource TNetworkDvrDriver::Source(const TLogin& login, const std::string& path) const {
    return {"rtsp://" + login.Connection.Host + ":" + std::to_string(login.RtspPort) + path,
            login.Connection.User, login.Connection.OpenPassword()};
}

void TNetworkDvrDriver::UpdateChannels() {
    // A bracket of changes restarts the video once, at its end.
    if (GetUpdateCount() > 0) return;
    if (GetIsLive()) StartLive();
}

void TNetworkDvrDriver::StartLive() {
    StopPanels();
    TPanelGridDvrDriver::StartLive();
    StartVideo(
        [&](int32_t dvrIndex, int32_t channelIndex, int32_t panel) {
            const TLogin* login = LoginOf(dvrIndex);
            if (!login || !login->LoggedIn) return false;
            return GetWinControl().PlayLive(panel,
                                            Source(*login, "/" + std::to_string(channelIndex + 1) + "/live"));
        },
        SDvrChannelNotStarted);
}

void TNetworkDvrDriver::StopVideo() {
    StopPanels();
    TPanelGridDvrDriver::StopVideo();
}

void TNetworkDvrDriver::Playback(TVideoTime time) {
    StopPanels();
    TPanelGridDvrDriver::StopVideo();
    TPanelGridDvrDriver::Playback(time);
    FPlaybackTime = time;
    StartPlayback();
}

void TNetworkDvrDriver::RepeatFragment() {
    // The range last asked for, from its start.
    if (GetIsPlayback()) Playback(FPlaybackTime);
}

void TNetworkDvrDriver::StartPlayback() {
    const TVideoTime from = FPlaybackTime;
    const TVideoTime to = from + PlaybackWindow;
    StartVideo(
        [&](int32_t dvrIndex, int32_t channelIndex, int32_t panel) {
            const TLogin* login = LoginOf(dvrIndex);
            if (!login || !login->LoggedIn) return false;
            try {
                const auto values = Client(*login).Values("GET", "/kord-dvr/playback",
                                                          {{"channel", std::to_string(channelIndex + 1)},
                                                           {"from", FormatDvrTime(from)},
                                                           {"to", FormatDvrTime(to)}});
                const auto stream = values.find("stream");
                if (stream == values.end() || stream->second.empty() || stream->second[0] != '/')
                    return false;
                return GetWinControl().PlayArchive(panel, Source(*login, stream->second), from, to);
            } catch (const EDvrRequestError& e) {
                Trace(e.what(), tlError);
                return false;
            }
        },
        SDvrChannelNotStarted);
}

TVideoTime TNetworkDvrDriver::GetPlaybackTime() {
    return GetWinControl().GetPosition(std::max(1, GetSelectedChannel()));
}

void TNetworkDvrDriver::SetPlaybackSpeed(int32_t speed) {
    if (!GetIsPlayback()) return;
    for (int32_t panel = 1; panel <= SpliteModeChannelCount(GetSpliteMode()); ++panel) {
        GetWinControl().Pause(panel, speed == 0);
        if (speed != 0) GetWinControl().SetRate(panel, speed);
    }
}

void TNetworkDvrDriver::StepStream(int32_t direction) {
    if (!GetIsPlayback()) return;
    for (int32_t panel = 1; panel <= SpliteModeChannelCount(GetSpliteMode()); ++panel)
        GetWinControl().Step(panel, direction);
}

bool TNetworkDvrDriver::SendPtzCommandActiveCamera(const std::string& command, int32_t value) {
    TVideocamera* camera = GetVirtualChannel(GetSelectedChannel());
    if (!camera) return false;
    TDvr* dvr = nullptr;
    int32_t channel = 0;
    {
        TWindowNotifierLock lock;
        dvr = camera->GetDvr();
        channel = camera->GetChannelIndex();
    }
    AddDvr(dvr);
    const TLogin* login = LoginOf(IndexOfDvr(dvr));
    if (!login) return false;
    try {
        return Client(*login)
                   .Request("POST", "/kord-dvr/ptz",
                            {{"channel", std::to_string(channel)},
                             {"command", command},
                             {"value", std::to_string(value)}})
                   .Status == 200;
    } catch (const EDvrRequestError& e) {
        Trace(e.what(), tlError);
        return false;
    }
}

TVideoTime TNetworkDvrDriver::GetDeviceTime() {
    const TLogin* login = LoginOf(0);
    if (!login) return {};
    try {
        const auto values = Client(*login).Values("GET", "/kord-dvr/time");
        const auto time = values.find("time");
        return time == values.end() ? TVideoTime{} : ParseDvrTime(time->second);
    } catch (const EDvrRequestError& e) {
        Trace(e.what(), tlError);
        return {};
    }
}

bool TNetworkDvrDriver::SetDeviceTime(TVideoTime time) {
    const TLogin* login = LoginOf(0);
    if (!login) return false;
    try {
        return Client(*login).Request("PUT", "/kord-dvr/time", {{"value", FormatDvrTime(time)}}).Status ==
               200;
    } catch (const EDvrRequestError& e) {
        Trace(e.what(), tlError);
        return false;
    }
}

} // namespace kord
