#pragma once
// The recorder drivers' common class: a window puts cameras on numbered virtual channels, chooses a
// split mode and plays live or recorded video of one recorder family on its video surface; the class
// routines find the camera that shows an object and check the recorders' clocks.
#include "core/video/Dvr.h"
#include "core/video/DvrSpliteMode.h"
#include "core/video/VideoSurface.h"
#include "rtl/WindowNotifier.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TModelObject;
class TVideocamera;

inline constexpr int32_t VirtualChannelCount = 64;
// How far a recorder's clock may be off before the clock check sets it.
inline constexpr std::chrono::minutes MaxDeviceTimeDifference{2};

class TGenericDvrDriver : public IWindowNotificationHandler, public IVideoSurfaceListener {
public:
    using TStatusHandlingObserver = std::function<void(TDvrTypes types)>;
    // The virtual constructor of a driver class, on the window's surface.
    using TDriverClass = std::function<std::unique_ptr<TGenericDvrDriver>(IVideoSurface& surface)>;
    using TChannelSelectEvent = std::function<void(TGenericDvrDriver& sender, int32_t channel)>;
    using TNotifyEvent = std::function<void(TGenericDvrDriver& sender)>;
    // One recorder the driver works with.
    struct TDvrEntry {
        std::string Serial;
        TDvr* Dvr = nullptr;
    };

    // The device manager's DVR timer hands over the DVR types whose recorders changed since its last
    // call. No driver keeps a status handling to refresh: nothing happens.
    static void UpdateStatusHandling(TDvrTypes types);
    // Sees every call of UpdateStatusHandling (tests watch the device manager through it); an empty
    // observer removes it.
    static void SetStatusHandlingObserver(TStatusHandlingObserver observer);
    static void InitializeStatusHandling() {}
    static void FinalizeStatusHandling() {}

    // The class registry: one class (or none) per type. An empty class removes the registration.
    static void RegisterDvrDriverClass(TDvrType type, TDriverClass driverClass);
    static TDriverClass GetDvrDriverClass(TDvrType type);
    // The registered class's driver on the surface; none when no class serves the type.
    static std::unique_ptr<TGenericDvrDriver> CreateDvrDriver(TDvrType type, IVideoSurface& surface);

    // The camera that shows the object: its first video reaction's camera on a supported recorder, else
    // the object itself when it is such a camera, else (for a physical access point of a door) the
    // camera of the door's logical point that it serves.
    static TVideocamera* GetVideocameraForTarget(TModelObject* target);
    static TVideocamera* GetVideocameraForTargetPair(TModelObject* target1, TModelObject* target2);

    // Reads the recorder's clock and sets it to this computer's when it is more than two minutes off.
    // Headless: the driver plays on a null surface. Answers whether the clock was set.
    static bool SynchronizeTime(TDvr* dvr);
    // The same for every recorder of Devices, in collection order.
    static void SynchronizeTimeAllDvrs();

    explicit TGenericDvrDriver(TDvrType type);
    ~TGenericDvrDriver() override;
    TGenericDvrDriver(const TGenericDvrDriver&) = delete;
    TGenericDvrDriver& operator=(const TGenericDvrDriver&) = delete;

    TDvrType GetDvrType() const { return FDvrType; }
    bool GetIsLive() const { return FIsLive; }
    bool GetIsPlayback() const { return FIsPlayback; }
    int32_t GetUpdateCount() const { return FUpdateCount; }
    TPinetronDvrSpliteMode GetSpliteMode() const { return FSpliteMode; }
    int32_t GetSelectedChannel() const { return FSelectedChannel; }
    const std::vector<TDvrEntry>& GetDvrs() const { return FDvrs; }
    // The entry's index in Dvrs; -1 when the recorder is not there.
    int32_t IndexOfDvr(const TDvr* dvr) const;
    bool GetEnabledOSD() const { return FEnabledOSD; }
    bool GetPlaybackExSupported() const { return FPlaybackExSupported; }
    void SetOnChannelSelect(TChannelSelectEvent handler) { FOnChannelSelect = std::move(handler); }
    void SetOnFragmentCompleted(TNotifyEvent handler) { FOnFragmentCompleted = std::move(handler); }

    // Adds the recorder when it is not there yet; answers whether it was added.
    virtual bool AddDvr(TDvr* dvr);
    virtual void DoFragmentCompleted();
    virtual bool GetIsCompletedFragment() { return true; }
    virtual IVideoSurface& GetWinControl() = 0;
    // The channel assignment changed.
    virtual void UpdateChannels() = 0;
    virtual void UpdateSpliteMode() {}
    virtual void SetEnabledOSD(bool value) { FEnabledOSD = value; }
    // An encoded picture of the target's channel; none from this class.
    virtual std::vector<uint8_t> CreateScreenshot(TModelObject* target);
    virtual TPinetronDvrSpliteModes GetSupportedSpliteModes() { return AllSpliteModes(); }
    virtual TVideoTime GetPlaybackTime() = 0;
    // A signed speed step: 0 pauses, negative plays backwards where the family can.
    virtual void SetPlaybackSpeed(int32_t speed) = 0;
    virtual void StepStream(int32_t direction) = 0;
    virtual void Playback(TVideoTime time);
    virtual void PlaybackEx(TVideoTime playTime, TVideoTime startTime, TVideoTime stopTime);
    virtual void ChangePlaybackTime(TVideoTime) {}
    virtual void RepeatFragment() = 0;
    virtual bool SendPtzCommandActiveCamera(const std::string& command, int32_t value) = 0;
    // The split mode from the recorder's channel count; the recorder becomes the only one.
    virtual void SetSingleDvr(TDvr* dvr, bool flag);
    virtual void SelectChannel(int32_t channel);
    virtual void StartLive();
    virtual void StopVideo();
    virtual void StartDvrStatusHandling();
    virtual void StopDvrStatusHandling();
    // The recorder's clock; the clock's epoch when it cannot be read.
    virtual TVideoTime GetDeviceTime() { return {}; }
    virtual bool SetDeviceTime(TVideoTime) { return false; }
    virtual bool IsDeviceTimeSupported() { return false; }

    void BeginUpdateChannels();
    void EndUpdateChannels();
    // N from 1 to 64; none for an empty slot or a number outside.
    TVideocamera* GetVirtualChannel(int32_t channel) const;
    static int32_t GetVirtualChannelCount() { return VirtualChannelCount; }
    // Nothing when the slot holds the camera already, or the camera has no recorder of this driver's
    // type. Otherwise the camera leaves its other slot and takes this one (none empties it).
    void SetVirtualChannel(int32_t channel, TVideocamera* camera);
    // The virtual channel holding the camera; 0 when none does.
    int32_t ChannelOfCamera(const TVideocamera* camera) const;
    void SetSpliteMode(TPinetronDvrSpliteMode mode);
    // With a camera: selects its channel (false, nothing sent, when no channel holds it); with none:
    // the selected channel. An empty command sends nothing and answers true.
    bool SendPtzCommand(TVideocamera* camera, const std::string& command, int32_t value);
    // Steers the cameras of the target's reactions; answers whether something was shown.
    bool ShowTarget(TModelObject* target, const std::string& command);
    // Every recorder of Devices of this driver's type becomes one of Dvrs.
    void SelectAllSupportedDvrs();

    // Another client (or this one) deleted a recorder or a camera: it leaves the channels.
    void DvrDestroyed(TDvr* dvr);
    void VideocameraDestroyed(TVideocamera* camera);
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

    void PanelClick(int32_t) override {}
    void PanelDblClick(int32_t) override {}

protected:
    void SetPlaybackExSupported(bool value) { FPlaybackExSupported = value; }

private:
    TDvrType FDvrType;
    bool FIsLive = false;
    bool FIsPlayback = false;
    int32_t FUpdateCount = 0;
    std::array<TVideocamera*, VirtualChannelCount> FVirtualChannels{};
    TPinetronDvrSpliteMode FSpliteMode = pdsmUnknown;
    int32_t FSelectedChannel = 0;
    std::vector<TDvrEntry> FDvrs;
    bool FEnabledOSD = false;
    bool FPlaybackExSupported = false;
    TChannelSelectEvent FOnChannelSelect;
    TNotifyEvent FOnFragmentCompleted;
};

// The channel panel grid that the network drivers share: channel panels on the surface, click selects,
// double click maximizes while live, and starting video plays each shown channel's stream.
class TPanelGridDvrDriver : public TGenericDvrDriver {
public:
    // Starts the stream of the camera's channel (from 0) of the recorder at index dvrIndex in Dvrs on
    // the panel; false when it cannot be started.
    using TStartVideoFunc = std::function<bool(int32_t dvrIndex, int32_t channelIndex, int32_t panel)>;

    TPanelGridDvrDriver(TDvrType type, IVideoSurface& surface);
    ~TPanelGridDvrDriver() override;

    IVideoSurface& GetWinControl() override { return FSurface; }
    void UpdateSpliteMode() override;
    void SelectChannel(int32_t channel) override;
    void PanelClick(int32_t panel) override;
    void PanelDblClick(int32_t panel) override;
    int32_t GetChannelMaximized() const { return FChannelMaximized; }
    void SetChannelMaximized(int32_t channel);

protected:
    // Shows the mode's panels and starts each one's channel; a start that fails is traced with the
    // family's message (the recorder's name and channel follow it; none when the message is empty: the
    // family traces it itself) and leaves its panel black.
    void StartVideo(const TStartVideoFunc& start, const std::string& failureMessage);
    // Stops every panel's stream.
    void StopPanels();
    void LayOut();

private:
    IVideoSurface& FSurface;
    int32_t FChannelMaximized = 0;
};

} // namespace kord
