#pragma once
// A live video window: its split mode and the camera of each of its 64 channels. A camera deleted from
// the model (here or at another workstation), or one whose recorder is deleted, leaves every channel
// that showed it. The window's placement, mode and channels also travel as a 540-byte stream or file
// whose cameras are named by the ids of an object map.
#include "core/reports/DesktopConfiguration.h"
#include "core/video/DvrSpliteMode.h"
#include "rtl/ByteStream.h"

#include <filesystem>
#include <vector>

namespace kord {

class TDvr;
class TObjectMap;
class TVideocamera;

extern int32_t _VideoViewConfiguration;
extern int32_t _VideoViewConfiguration_SpliteMode;
extern int32_t _VideoViewConfiguration_Channels;

class TVideoViewConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();

    TPinetronDvrSpliteMode GetSpliteMode() const { return FSpliteMode; }
    void SetSpliteMode(TPinetronDvrSpliteMode mode);
    // The channels the split mode shows.
    int32_t GetChannelCount() const;
    // Every slot, shown by the mode or not.
    int32_t GetSlotCount() const { return static_cast<int32_t>(FChannels.size()); }
    // Channels count from 1; none when the channel is empty.
    TVideocamera* GetChannel(int32_t channel) const;
    // Raises EInvalidOperation for a channel outside 1 to the slot count.
    void SetChannel(int32_t channel, TVideocamera* camera);
    // The source's mode and channels.
    void CopyViewConfiguration(const TVideoViewConfiguration& source);
    // Clears every channel that shows the camera (of the recorder); answers whether one was cleared.
    bool DeleteCamera(TVideocamera* camera);
    bool DeleteDvr(TDvr* dvr);

    void SaveToStream(TByteStreamAbstract& stream, const TObjectMap& map) const;
    // A stream that ends after the window values changes nothing; otherwise what it lacks reads as 0
    // and as no camera.
    void LoadFromStream(TByteStreamAbstract& stream, const TObjectMap& map);
    void SaveToFile(const std::filesystem::path& fileName, const TObjectMap& map) const;
    // Reads no more of the file than a stream of this configuration's slots takes.
    void LoadFromFile(const std::filesystem::path& fileName, const TObjectMap& map);

    void FieldChanged(int32_t fieldId) override;

    ~TVideoViewConfiguration() override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    // The cameras of the channels, in a set that the model empties of a deleted camera.
    void UpdateChannelTraps();
    void ChannelTrapsModify(TOBPersistent* object, TOBSetModifyAction action);
    // SetChannel, or, while another workstation's deletion is applied (no transaction of this one is
    // running, and that workstation records the channels itself), the slot emptied in memory only.
    void ClearChannel(int32_t channel);
    void CheckChannel(int32_t channel) const;

    TPinetronDvrSpliteMode FSpliteMode = pdsmUnknown;
    std::vector<TVideocamera*> FChannels;
    // Not stored: freed with the configuration.
    TModelSet* FChannelTraps = nullptr;
};

} // namespace kord
