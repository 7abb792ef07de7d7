#pragma once
// A camera of a digital video recorder: a device on the recorder's camera port, on one of its
// channels, optionally steerable (pan, tilt, zoom) with named presets.
#include "core/hardware/Device.h"

#include <string>

namespace kord {

class TDvr;

extern int32_t _Videocamera;
extern int32_t _Videocamera_ChannelIndex;
extern int32_t _Videocamera_PtzEnabled;
extern int32_t _Videocamera_Presets;
extern int32_t _Videocamera_ExternalId;

extern const char* const SPresetFmt;
extern const char* const SNoFreeDvrChannel;
// How many presets a camera gets when it becomes steerable.
inline constexpr int32_t DefaultPresetCount = 64;

class TVideocamera : public TDevice {
public:
    static void InitMetadata();

    // A new camera in the set. On a recorder it takes the recorder's lowest free channel and joins its
    // camera port; a recorder without a free channel raises EAssertionFailed before anything is made.
    static TVideocamera* Create(TModelSet* set, const std::string& name, TDvr* dvr);

    // Counted from 1.
    int32_t GetChannelIndex() const { return FChannelIndex; }
    // A camera of the same recorder that had the channel takes this camera's old one: two cameras of
    // one recorder never share a channel.
    void SetChannelIndex(int32_t channel);
    bool GetPtzEnabled() const { return FPtzEnabled; }
    // Switched on with no presets yet, the camera gets presets "01" to "64".
    void SetPtzEnabled(bool value);
    TModelSet* GetPresets() const { return FPresets; }
    // The channel's identifier on the recorder's side.
    const std::string& GetExternalId() const { return FExternalId; }
    void SetExternalId(const std::string& value);
    // The recorder whose port the camera is on; none otherwise.
    TDvr* GetDvr() const;

    ~TVideocamera() override = default;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId, int32_t logicalId,
               int32_t version, TOBPersistent* driverSpecific) override;
    // The reactions showing the camera and its presets go with it.
    void DoDestroy() override;

private:
    int32_t FChannelIndex = 0;
    bool FPtzEnabled = false;
    TModelSet* FPresets = nullptr;
    std::string FExternalId;
};

} // namespace kord
