/*
 * Keeps the cameras of a window's channels in a fixed array of slots, and in step with it a set of
 * the same cameras through which a deletion is noticed. Whatever changes the array must rebuild
 * that set with UpdateChannelTraps afterwards. A deletion reported by the set runs through
 * ChannelTrapsModify and DeleteCamera to ClearChannel, which empties the slot. The stream
 * functions write and read one fixed layout, so both sides have to change together.
 */
#include "core/reports/VideoViewConfiguration.h"

#include "core/database/objects/OBStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/video/Dvr.h"
#include "core/video/Videocamera.h"
#include "rtl/AtomicFile.h"
#include "rtl/ObjectMap.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace kord {

int32_t _VideoViewConfiguration = -1;
int32_t _VideoViewConfiguration_SpliteMode = -1;
int32_t _VideoViewConfiguration_Channels = -1;

static TAutoInitMetadata<TVideoViewConfiguration> VideoViewConfigurationMetadata;

namespace {

constexpr const char* SInvalidChannel = "Invalid channel number %d";
// Left, top, width, height, visible, window state.
constexpr std::size_t WindowValuesSize = 6 * 4;
// The channel ids start after seven 4-byte values, at byte 28; with 64 slots of 8 bytes the whole
// is 28 + 512 = 540 bytes.
constexpr std::size_t ChannelsOffset = WindowValuesSize + 4;

// Reading past the end gives 0 and leaves the stream at its end.
int32_t ReadIntegerFromStream(TByteStreamAbstract& stream) {
    // A value cut short is dropped whole: at position 26 of 28 the last two bytes are skipped and
    // 0 is returned. The max keeps a position already beyond the end from moving back.
    if (stream.GetPosition() + 4 > stream.GetSize()) {
        stream.SetPosition(std::max(stream.GetPosition(), stream.GetSize()));
        return 0;
    }
    int32_t value = 0;
    stream.Get(value);
    return value;
}

TObjectId ReadObjectIdFromStream(TByteStreamAbstract& stream) {
    if (stream.GetPosition() + 8 > stream.GetSize()) {
        stream.SetPosition(std::max(stream.GetPosition(), stream.GetSize()));
        return EmptyObjectId;
    }
    TObjectId id;
    stream.Get(id.Value);
    return id;
}

// The key under which the map holds the object; empty when it does not.
TObjectId MapKeyOf(const TObjectMap& map, const TObject* object) {
    // The map is keyed by id, so finding an object's id takes a walk over its entries; saving does
    // this once per occupied slot.
    TObjectId id;
    if (!object) return id;
    for (int index = 0; index < map.GetCount(); ++index)
        if (map.GetItem(index) == object) {
            // The key's bytes are copied unchanged, since LoadFromStream hands the same bytes back
            // to map.Find.
            std::array<unsigned char, 8> key{};
            map.GetObjectId(index, key.data());
            std::memcpy(&id.Value, key.data(), sizeof id.Value);
            return id;
        }
    return id;
}

} // namespace

TVideoViewConfiguration::~TVideoViewConfiguration() {
    TOBPersistent::FreeDetached(FChannelTraps, IsTornDown());
}

void TVideoViewConfiguration::InitMetadata() {
    using C = TVideoViewConfiguration;
    RegisterModelClass<C, TWindowConfiguration>(_VideoViewConfiguration, "TVideoViewConfiguration")
        .Integer(_VideoViewConfiguration_SpliteMode, &C::FSpliteMode, "FSpliteMode")
        .ObjectArray<TVideocamera>(_VideoViewConfiguration_Channels, &C::FChannels, "FChannels");
}

void TVideoViewConfiguration::DoCreate(TModelSet* set, const std::string& name) {
    TWindowConfiguration::DoCreate(set, name);
    // Sized for the largest mode, whatever mode is set. Loops run over this size, so switching to
    // a smaller mode keeps the cameras of the hidden channels.
    FChannels.assign(static_cast<std::size_t>(PinetronDvrSpliteModeChannelCount[pdsm64]), nullptr);
}

void TVideoViewConfiguration::AfterConstruction() {
    TWindowConfiguration::AfterConstruction();
    if (!FChannelTraps) {
        TVideocamera::InitMetadata();
        FChannelTraps = TModelSet::Create(nullptr, _Videocamera, false);
        FChannelTraps->SetSharedObjects(true);
        FChannelTraps->SetSorted(true);
    }
    UpdateChannelTraps();
}

void TVideoViewConfiguration::DoDestroy() {
    TWindowConfiguration::DoDestroy();
    if (FChannelTraps) {
        // The handler goes first, so that nothing Clear reports can come back as a deletion and
        // empty the channels.
        FChannelTraps->SetOnModify(nullptr);
        FChannelTraps->Clear();
    }
}

void TVideoViewConfiguration::FieldChanged(int32_t fieldId) {
    TWindowConfiguration::FieldChanged(fieldId);
    if (fieldId == _VideoViewConfiguration_Channels) UpdateChannelTraps();
}

// Rebuilds the set from the slots, with the handler off while the old content is cleared. A camera
// in several channels is added once. One in destruction is left out: if it stands in channels 2
// and 5, clearing channel 2 rebuilds the set while channel 5 still holds it, and it must not be
// added again.
void TVideoViewConfiguration::UpdateChannelTraps() {
    if (!FChannelTraps) return;
    FChannelTraps->SetOnModify(nullptr);
    FChannelTraps->Clear();
    FChannelTraps->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
        ChannelTrapsModify(object, action);
    });
    // Every slot, not only those the mode shows: a hidden channel's camera must not outlive its deletion.
    for (TVideocamera* camera : FChannels)
        if (camera && camera->GetState() != osDestruction && !FChannelTraps->IsContain(camera))
            FChannelTraps->Add(camera);
}

void TVideoViewConfiguration::ChannelTrapsModify(TOBPersistent* object, TOBSetModifyAction action) {
    if (action != maDelete) return;
    if (auto* camera = dynamic_cast<TVideocamera*>(object)) DeleteCamera(camera);
}

int32_t TVideoViewConfiguration::GetChannelCount() const {
    return SpliteModeChannelCount(FSpliteMode);
}

void TVideoViewConfiguration::CheckChannel(int32_t channel) const {
    if (channel < 1 || channel > GetSlotCount())
        throw EInvalidOperation(StrFormat(SInvalidChannel, {std::to_string(channel)}));
}

TVideocamera* TVideoViewConfiguration::GetChannel(int32_t channel) const {
    if (channel < 1 || channel > GetSlotCount()) return nullptr;
    return FChannels[static_cast<std::size_t>(channel - 1)];
}

// BeforeChange has to run while the slot still holds the old camera. Setting the camera already
// there returns earlier, without a change or a notification.
void TVideoViewConfiguration::SetChannel(int32_t channel, TVideocamera* camera) {
    CheckChannel(channel);
    TVideocamera*& slot = FChannels[static_cast<std::size_t>(channel - 1)];
    if (slot == camera) return;
    BeforeChange(_VideoViewConfiguration_Channels);
    slot = camera;
    UpdateChannelTraps();
    DoChange(nmChanged);
}

void TVideoViewConfiguration::ClearChannel(int32_t channel) {
    TOBStorage* storage = GetStorage();
    if (!storage || storage->GetTransaction().GetStarted() || GetState() == osConstruction) {
        SetChannel(channel, nullptr);
        return;
    }
    // This path bypasses CheckChannel, so the channel must already be valid; DeleteCamera and
    // DeleteDvr pass only 1 to the slot count.
    FChannels[static_cast<std::size_t>(channel - 1)] = nullptr;
    UpdateChannelTraps();
    DoChange(nmChanged);
}

void TVideoViewConfiguration::SetSpliteMode(TPinetronDvrSpliteMode mode) {
    if (SetField(_VideoViewConfiguration_SpliteMode, FSpliteMode, mode)) DoChange(nmChanged);
}

void TVideoViewConfiguration::CopyViewConfiguration(const TVideoViewConfiguration& source) {
    SetSpliteMode(source.FSpliteMode);
    if (FChannels == source.FChannels) return;
    // The array is replaced as one change instead of one per channel, and takes the source's slot
    // count too.
    BeforeChange(_VideoViewConfiguration_Channels);
    FChannels = source.FChannels;
    UpdateChannelTraps();
    DoChange(nmChanged);
}

bool TVideoViewConfiguration::DeleteCamera(TVideocamera* camera) {
    bool cleared = false;
    // The test for a null camera ends the loop at once; without it, null would match every empty
    // slot.
    for (int32_t channel = 1; camera && channel <= GetSlotCount(); ++channel)
        if (FChannels[static_cast<std::size_t>(channel - 1)] == camera) {
            ClearChannel(channel);
            cleared = true;
        }
    return cleared;
}

bool TVideoViewConfiguration::DeleteDvr(TDvr* dvr) {
    bool cleared = false;
    for (int32_t channel = 1; dvr && channel <= GetSlotCount(); ++channel)
        if (TVideocamera* camera = FChannels[static_cast<std::size_t>(channel - 1)];
            camera && camera->GetDvr() == dvr) {
            ClearChannel(channel);
            cleared = true;
        }
    return cleared;
}

void TVideoViewConfiguration::SaveToStream(TByteStreamAbstract& stream, const TObjectMap& map) const {
    stream.Put(GetLeft());
    stream.Put(GetTop());
    stream.Put(GetWidth());
    stream.Put(GetHeight());
    stream.Put(static_cast<int32_t>(GetVisible() ? 1 : 0));
    stream.Put(GetWindowState());
    stream.Put(static_cast<int32_t>(FSpliteMode));
    // Empty slots are written too, as is a camera the map lacks, both with the empty id. Each
    // channel thus keeps its place: channel 3 is at byte 28 + 2 * 8 = 44.
    for (TVideocamera* camera : FChannels)
        stream.Put(MapKeyOf(map, camera).Value);
}

void TVideoViewConfiguration::LoadFromStream(TByteStreamAbstract& stream, const TObjectMap& map) {
    // The window values are read into locals first, so that the early return below leaves the
    // window untouched.
    const int32_t left = ReadIntegerFromStream(stream);
    const int32_t top = ReadIntegerFromStream(stream);
    const int32_t width = ReadIntegerFromStream(stream);
    const int32_t height = ReadIntegerFromStream(stream);
    const bool visible = ReadIntegerFromStream(stream) != 0;
    const int32_t windowState = ReadIntegerFromStream(stream);
    if (stream.GetPosition() >= stream.GetSize()) return;
    TNotificationLock lock(*this);
    SetLeft(left);
    SetTop(top);
    SetWidth(width);
    SetHeight(height);
    SetVisible(visible);
    SetWindowState(windowState);
    // An unknown mode leaves the current one, but its four bytes are consumed, so the ids that
    // follow stay aligned.
    if (const int32_t mode = ReadIntegerFromStream(stream); IsKnownSpliteMode(mode))
        SetSpliteMode(static_cast<TPinetronDvrSpliteMode>(mode));
    // All slots are set, also those the stream does not reach: 44 bytes hold two ids, and channels
    // 3 onwards become empty. An object that is no camera gives an empty channel as well.
    for (int32_t channel = 1; channel <= GetSlotCount(); ++channel) {
        TObjectId id = ReadObjectIdFromStream(stream);
        SetChannel(channel, dynamic_cast<TVideocamera*>(map.Find(&id.Value)));
    }
}

void TVideoViewConfiguration::SaveToFile(const std::filesystem::path& fileName, const TObjectMap& map) const {
    TByteStream stream;
    SaveToStream(stream, map);
    const auto& bytes = stream.GetBytes();
    WriteFileAtomically(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        0644);
}

void TVideoViewConfiguration::LoadFromFile(const std::filesystem::path& fileName, const TObjectMap& map) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) throw Exception("Cannot open " + fileName.string() + ": " + std::strerror(errno));
    // A longer file holds nothing this configuration reads.
    std::vector<char> bytes(ChannelsOffset + 8 * FChannels.size());
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad()) throw Exception("Cannot read " + fileName.string());
    // A short file is no read error here, so the buffer is cut to what arrived: 100 bytes give the
    // window values, the mode and nine channels. Left at full size, a 24-byte file would look
    // complete, and its zero tail would clear the channels.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    TByteStreamMapped stream(static_cast<const void*>(bytes.data()), bytes.size());
    LoadFromStream(stream, map);
}

} // namespace kord
