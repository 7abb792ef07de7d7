#pragma once
// The driver of the Dahua recorders on the channel panel grid: each channel's live stream, exactly one
// minute of recording from a moment, and the recorder's clock. A recorder is logged in to directly when
// the driver adds it: the login authenticates against its control interface and reads its device
// information; the handle is a session number of this process (0: none). Requests are traced before
// and after at the registry's "DahuaDvrDebugLevel" above 0, never with the password.
#include "core/video/DvrLoginDataList.h"
#include "core/video/GenericDvrDriver.h"

#include <array>
#include <map>

namespace kord {

inline constexpr TDvrLoginHandle DahuaInvalidHandle = 0;

// The login error codes the recorders' answers map onto (their texts: DahuaLoginErrorStrings).
enum TDahuaLoginError : int32_t {
    dleUnknown = 0,
    dleInvalidPassword = 1,
    dleInvalidUser = 2,
    dleTimeout = 3,
    dleLocked = 5,
    dleTooManyConnections = 10
};

// Logs in: a session number above 0 and the device information, or 0 with the error code set (and
// traced "Login - " with its text).
TDvrLoginHandle DahuaLogin(const TDvrConnection& connection, TDvrDeviceInfo& deviceInfo, int32_t& error,
                           std::chrono::milliseconds connectTimeout = DefaultDvrConnectTimeout);
// Ends a session. The recorders' control interface keeps no session of its own: only this process
// forgets it.
void DahuaLogout(const TDvrConnection& connection, TDvrLoginHandle handle);

class TDahuaDvrDriver final : public TPanelGridDvrDriver {
public:
    // How much of the recording a playback plays.
    static constexpr std::chrono::minutes PlaybackWindow{1};

    explicit TDahuaDvrDriver(IVideoSurface& surface,
                             std::chrono::milliseconds connectTimeout = DefaultDvrConnectTimeout);
    ~TDahuaDvrDriver() override;

    // Logs in to a newly added recorder; one that refuses keeps no login and its channels stay black.
    bool AddDvr(TDvr* dvr) override;
    void UpdateChannels() override {}
    // The moment shown on the first channel panel: the range's start plus the position; the clock's
    // epoch when nothing plays there or the moment is outside the range.
    TVideoTime GetPlaybackTime() override;
    // The family plays at one speed and steps no frames: nothing happens.
    void SetPlaybackSpeed(int32_t) override {}
    void StepStream(int32_t) override {}
    // Nothing while live; otherwise exactly one minute from the moment on every shown channel.
    void Playback(TVideoTime time) override;
    void RepeatFragment() override {}
    // Answers true and sends nothing.
    bool SendPtzCommandActiveCamera(const std::string&, int32_t) override { return true; }
    // The recorder's cameras go on the virtual channels of their own numbers.
    void SetSingleDvr(TDvr* dvr, bool flag) override;
    // Nothing while live; a playback that runs is stopped first.
    void StartLive() override;
    // Closes the streams and logs out of every recorder.
    void StopVideo() override;
    TVideoTime GetDeviceTime() override;
    bool SetDeviceTime(TVideoTime time) override;
    bool IsDeviceTimeSupported() override { return true; }

    // True while playing back in pdsm1 with a camera on the channel shown: its virtual channel.
    bool GetPlaybackChannel(int32_t& channel) const;
    TVideoTime GetPlayTime() const { return FPlayTime; }
    // The recorder's session; 0 when it is not logged in.
    TDvrLoginHandle GetLoginHandle(const TDvr* dvr) const;
    // A stream that broke off is traced with the session and recorder it came from.
    void PanelStreamLost(int32_t panel) override;

private:
    struct TSlot {
        TDvrLoginHandle Login = DahuaInvalidHandle;
        TDvrConnection Connection;
        TDvrDeviceInfo DeviceInfo;
    };
    const TSlot* SlotOf(int32_t dvrIndex) const;
    TVideoSource Source(const TSlot& slot, const std::string& path) const;
    bool StartLiveVideo(int32_t dvrIndex, int32_t channelIndex, int32_t panel);
    bool PlaybackVideo(int32_t dvrIndex, int32_t channelIndex, int32_t panel);
    void LogoutSlots();

    std::chrono::milliseconds FConnectTimeout;
    std::map<const TDvr*, TSlot> FSlots;
    // The play handle of each channel panel (0: none).
    std::array<int32_t, VideoPanelCount> FPlayHandles{};
    int32_t FLastPlayHandle = 0;
    TVideoTime FPlayTime{};
};

} // namespace kord
