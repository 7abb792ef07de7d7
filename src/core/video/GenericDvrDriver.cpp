/*
 * Gives recorder drivers their common behaviour: a registry that makes a driver by recorder type,
 * the lookup from model objects to cameras, the recorder clock check, and the state of one driver.
 * That state is its recorders, virtual channels, split mode and selection; a change of the
 * channels or the mode is followed by UpdateChannels or UpdateSpliteMode. TPanelGridDvrDriver adds
 * a surface of numbered panels, lays it out on mode changes and runs a start callback for the
 * shown panels that have a camera. Destroy notifications clear the recorder and camera pointers a
 * driver keeps.
 */
#include "core/video/GenericDvrDriver.h"

#include "core/access/AccessPoint.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/ModelSet.h"
#include "core/video/VideoReaction.h"
#include "core/video/Videocamera.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <mutex>

namespace kord {

namespace {

std::mutex ObserverLock;
TGenericDvrDriver::TStatusHandlingObserver Observer;

std::mutex ClassesLock;
// Made on first use: the driver units register their classes while the library is loaded, in an order
// of their own.
std::array<TGenericDvrDriver::TDriverClass, DvrTypeCount>& DvrDriverClasses() {
    static std::array<TGenericDvrDriver::TDriverClass, DvrTypeCount> classes;
    return classes;
}

// False for a null camera and for one without a recorder, so callers need not check either.
bool HasSupportedDvr(const TVideocamera* camera) {
    const TDvr* dvr = camera ? camera->GetDvr() : nullptr;
    return dvr && SupportedDvrTypes().test(static_cast<std::size_t>(dvr->GetDvrType()));
}

// The logical access point that a physical access point of a door serves; none otherwise.
TModelObject* CorrespondingAccessPoint(TModelObject* target) {
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(target))
        if (TPhysicalDoor* door = point->GetPhysicalDoor()) return door->GetCorrespondAccessPoint(point);
    return nullptr;
}

TVideoReaction* ReactionAt(int32_t index) {
    return VideoReactions ? VideoReactions->GetItemsAs<TVideoReaction>(index) : nullptr;
}

// Zero while there is no reaction list, so loops over the reactions simply do not run.
int32_t ReactionCount() {
    return VideoReactions ? VideoReactions->GetCount() : 0;
}

} // namespace

void TGenericDvrDriver::UpdateStatusHandling(TDvrTypes types) {
    // The observer is copied under the lock and called outside it, so it may itself call
    // SetStatusHandlingObserver, which would otherwise deadlock on the same mutex.
    TStatusHandlingObserver observer;
    {
        std::lock_guard lock(ObserverLock);
        observer = Observer;
    }
    if (observer) observer(types);
}

void TGenericDvrDriver::SetStatusHandlingObserver(TStatusHandlingObserver observer) {
    std::lock_guard lock(ObserverLock);
    Observer = std::move(observer);
}

// A later registration for the same type replaces the earlier one. An unknown type is dropped,
// which keeps the index inside the array.
void TGenericDvrDriver::RegisterDvrDriverClass(TDvrType type, TDriverClass driverClass) {
    if (!IsKnownDvrType(type)) return;
    std::lock_guard lock(ClassesLock);
    DvrDriverClasses()[static_cast<std::size_t>(type)] = std::move(driverClass);
}

TGenericDvrDriver::TDriverClass TGenericDvrDriver::GetDvrDriverClass(TDvrType type) {
    if (!IsKnownDvrType(type)) return {};
    std::lock_guard lock(ClassesLock);
    return DvrDriverClasses()[static_cast<std::size_t>(type)];
}

std::unique_ptr<TGenericDvrDriver> TGenericDvrDriver::CreateDvrDriver(TDvrType type, IVideoSurface& surface) {
    // This is a copy, so the factory runs without ClassesLock held. An unknown or unregistered
    // type gives an empty function and thus a null driver.
    const TDriverClass driverClass = GetDvrDriverClass(type);
    return driverClass ? driverClass(surface) : nullptr;
}

// Reactions come first, in list order, so a target that is itself a camera can still lead to
// another camera through its reaction. Next comes the target as a camera, and last the logical
// access point behind a physical one, which goes through the same steps by recursion.
TVideocamera* TGenericDvrDriver::GetVideocameraForTarget(TModelObject* target) {
    if (!target) return nullptr;
    for (int32_t i = 0; i < ReactionCount(); ++i)
        if (TVideoReaction* reaction = ReactionAt(i);
            reaction && reaction->GetTarget() == target && HasSupportedDvr(reaction->GetVideocamera()))
            return reaction->GetVideocamera();
    if (auto* camera = dynamic_cast<TVideocamera*>(target); camera && HasSupportedDvr(camera)) return camera;
    if (TModelObject* logical = CorrespondingAccessPoint(target)) return GetVideocameraForTarget(logical);
    return nullptr;
}

TVideocamera* TGenericDvrDriver::GetVideocameraForTargetPair(TModelObject* target1, TModelObject* target2) {
    if (TVideocamera* camera = GetVideocameraForTarget(target1)) return camera;
    return GetVideocameraForTarget(target2);
}

// True only when SetDeviceTime reports success: a clock that is already close enough gives false,
// as does a type without a driver or without device time. The driver is a temporary one on a null
// surface, so no window is involved.
bool TGenericDvrDriver::SynchronizeTime(TDvr* dvr) {
    if (!dvr) return false;
    TDvrType type;
    {
        TWindowNotifierLock lock;
        type = dvr->GetDvrType();
    }
    TNullVideoSurface surface;
    std::unique_ptr<TGenericDvrDriver> driver = CreateDvrDriver(type, surface);
    if (!driver || !driver->IsDeviceTimeSupported()) return false;
    driver->SetSpliteMode(pdsm1);
    driver->SetSingleDvr(dvr, false);
    // SetSingleDvr chooses a mode from the channel count, pdsm16 for 16 channels for instance, so
    // the single mode has to be set again after it.
    driver->SetSpliteMode(pdsm1);
    const TVideoTime deviceTime = driver->GetDeviceTime();
    const TVideoTime now = std::chrono::system_clock::now();
    // The earlier time is taken from the later, so one limit serves clocks that run ahead and
    // clocks that run behind.
    const auto difference = deviceTime > now ? deviceTime - now : now - deviceTime;
    // A default-constructed device time does not count as a reading: the clock is then set without
    // regard to the difference.
    if (deviceTime != TVideoTime{} && difference <= MaxDeviceTimeDifference) return false;
    return driver->SetDeviceTime(now);
}

void TGenericDvrDriver::SynchronizeTimeAllDvrs() {
    // The recorders are gathered under the model's lock and kept alive while their clocks are checked
    // without it: a request may take seconds.
    std::vector<TKeepAlive> dvrs;
    {
        TWindowNotifierLock lock;
        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
            if (auto* dvr = dynamic_cast<TDvr*>(Devices->GetDevice(i))) dvrs.emplace_back(dvr);
    }
    for (const TKeepAlive& keep : dvrs) {
        // The try is inside the loop, so a recorder that fails is traced and the ones after it are
        // still checked.
        try {
            SynchronizeTime(static_cast<TDvr*>(keep.Get()));
        } catch (...) {
            TraceException("Recorder clock check");
        }
    }
}

TGenericDvrDriver::TGenericDvrDriver(TDvrType type) : FDvrType(type) {
    constexpr uint32_t destroyed = NotificationMask(nmDestroyed);
    // FDvrs and FVirtualChannels keep pointers to model objects; these two registrations bring the
    // nmDestroyed messages on which Notification drops them.
    WindowNotifier().RegisterEvent(destroyed, _Dvr, true, this, true);
    WindowNotifier().RegisterEvent(destroyed, _Videocamera, true, this, true);
}

TGenericDvrDriver::~TGenericDvrDriver() {
    WindowNotifier().UnregisterEvent(this);
}

// The result is a position in FDvrs, so it goes stale when DvrDestroyed erases an earlier entry or
// the list is rebuilt; look it up again rather than keep it.
int32_t TGenericDvrDriver::IndexOfDvr(const TDvr* dvr) const {
    const auto found =
        std::find_if(FDvrs.begin(), FDvrs.end(), [&](const TDvrEntry& e) { return e.Dvr == dvr; });
    return found == FDvrs.end() ? -1 : static_cast<int32_t>(found - FDvrs.begin());
}

// False means null or already listed. Callers can therefore add without asking first, as
// StartVideo does for each camera it finds, and a recorder with several cameras is still listed
// once.
bool TGenericDvrDriver::AddDvr(TDvr* dvr) {
    if (!dvr || IndexOfDvr(dvr) >= 0) return false;
    TWindowNotifierLock lock;
    FDvrs.push_back({dvr->GetSerial(), dvr});
    return true;
}

void TGenericDvrDriver::DoFragmentCompleted() {
    if (FOnFragmentCompleted) FOnFragmentCompleted(*this);
}

std::vector<uint8_t> TGenericDvrDriver::CreateScreenshot(TModelObject*) {
    return {};
}

void TGenericDvrDriver::Playback(TVideoTime) {
    FIsPlayback = true;
}

void TGenericDvrDriver::PlaybackEx(TVideoTime playTime, TVideoTime, TVideoTime) {
    // Without the extended form the two further times are dropped and the call becomes a plain
    // Playback from playTime.
    if (!FPlaybackExSupported) {
        Playback(playTime);
        return;
    }
    FIsPlayback = true;
}

void TGenericDvrDriver::SetSingleDvr(TDvr* dvr, bool) {
    int32_t channels = 0;
    if (dvr) {
        TWindowNotifierLock lock;
        channels = dvr->GetChannelCount();
    }
    // A count without a case, such as 9 or 32, and a null recorder (count 0) both end in pdsm1.
    // The mode changes before the list below is rebuilt, so UpdateSpliteMode still finds the
    // previous recorders in FDvrs.
    switch (channels) {
    case 4:
        SetSpliteMode(pdsm4);
        break;
    case 8:
        SetSpliteMode(pdsm8);
        break;
    case 16:
        SetSpliteMode(pdsm16);
        break;
    case 64:
        SetSpliteMode(pdsm64);
        break;
    default:
        SetSpliteMode(pdsm1);
        break;
    }
    FDvrs.clear();
    // AddDvr refuses null, so a null recorder just leaves the list empty.
    AddDvr(dvr);
}

void TGenericDvrDriver::SelectChannel(int32_t channel) {
    if (channel == FSelectedChannel) return;
    // Stored before the callback, so a handler that selects the same channel again returns at the
    // check above instead of recursing.
    FSelectedChannel = channel;
    if (FOnChannelSelect) FOnChannelSelect(*this, channel);
}

void TGenericDvrDriver::StartLive() {
    FIsLive = true;
}

void TGenericDvrDriver::StopVideo() {
    FIsLive = false;
    FIsPlayback = false;
}

void TGenericDvrDriver::StartDvrStatusHandling() {
    StopDvrStatusHandling();
    SelectAllSupportedDvrs();
}

void TGenericDvrDriver::StopDvrStatusHandling() {
    FDvrs.clear();
}

void TGenericDvrDriver::BeginUpdateChannels() {
    ++FUpdateCount;
}

void TGenericDvrDriver::EndUpdateChannels() {
    // An End without a Begin is ignored, which keeps the count from going negative. UpdateChannels
    // is called at every other End, nested ones too, with the count already lowered, so it sees 0
    // only at the outermost.
    if (FUpdateCount <= 0) return;
    --FUpdateCount;
    UpdateChannels();
}

TVideocamera* TGenericDvrDriver::GetVirtualChannel(int32_t channel) const {
    if (channel < 1 || channel > VirtualChannelCount) return nullptr;
    return FVirtualChannels[static_cast<std::size_t>(channel - 1)];
}

int32_t TGenericDvrDriver::ChannelOfCamera(const TVideocamera* camera) const {
    // Free slots hold null, so a search for null would report the first free channel as the
    // camera's.
    if (!camera) return 0;
    const auto found = std::find(FVirtualChannels.begin(), FVirtualChannels.end(), camera);
    // Channels count from 1, so slot 0 gives 1, and 0 is left to mean that the camera is on no
    // channel.
    return found == FVirtualChannels.end() ? 0 : static_cast<int32_t>(found - FVirtualChannels.begin()) + 1;
}

void TGenericDvrDriver::SetVirtualChannel(int32_t channel, TVideocamera* camera) {
    if (channel < 1 || channel > VirtualChannelCount) return;
    auto& slot = FVirtualChannels[static_cast<std::size_t>(channel - 1)];
    if (slot == camera) return;
    if (camera) {
        TWindowNotifierLock lock;
        const TDvr* dvr = camera->GetDvr();
        // A camera without a recorder or with one of another type is refused, and the slot keeps
        // what it had.
        if (!dvr || dvr->GetDvrType() != FDvrType) return;
    }
    // A camera stands in one slot at most, which lets ChannelOfCamera give a single answer: moving
    // it from channel 2 to 5 empties 2. As the rule held before the call, the search can stop at
    // the first match.
    if (camera)
        for (auto& other : FVirtualChannels)
            if (&other != &slot && other == camera) {
                other = nullptr;
                break;
            }
    slot = camera;
    UpdateChannels();
}

void TGenericDvrDriver::SetSpliteMode(TPinetronDvrSpliteMode mode) {
    if (mode == FSpliteMode) return;
    FSpliteMode = mode;
    UpdateSpliteMode();
}

// The command goes to the active camera, so a given camera is selected first and one on no channel
// fails; with null the present selection is used. An empty command succeeds once the selection is
// made, which lets ShowTarget bring up a camera without sending it anything.
bool TGenericDvrDriver::SendPtzCommand(TVideocamera* camera, const std::string& command, int32_t value) {
    if (camera) {
        const int32_t channel = ChannelOfCamera(camera);
        if (channel == 0) return false;
        SelectChannel(channel);
    }
    if (command.empty()) return true;
    return SendPtzCommandActiveCamera(command, value);
}

bool TGenericDvrDriver::ShowTarget(TModelObject* target, const std::string& command) {
    if (!target) return false;
    bool shown = false;
    std::string ptzCommand;
    for (int32_t i = 0; i < ReactionCount(); ++i) {
        TVideoReaction* reaction = ReactionAt(i);
        if (!reaction || reaction->GetTarget() != target) continue;
        TVideocamera* camera = reaction->GetVideocamera();
        const TDvr* dvr = camera ? camera->GetDvr() : nullptr;
        if (!dvr || dvr->GetDvrType() != FDvrType) continue;
        ptzCommand = reaction->GetPtzCommand();
        // There is no early exit: each matching reaction is carried out, and shown and ptzCommand
        // take the values of the last one into the steps below.
        shown = SendPtzCommand(camera, ptzCommand, 2);
    }
    if (!shown)
        if (TModelObject* logical = CorrespondingAccessPoint(target)) shown = ShowTarget(logical, command);
    // When no reaction matched, ptzCommand is empty, so a camera given as the target is only
    // selected.
    if (!shown)
        if (auto* camera = dynamic_cast<TVideocamera*>(target)) shown = SendPtzCommand(camera, ptzCommand, 2);
    return shown;
}

void TGenericDvrDriver::SelectAllSupportedDvrs() {
    FDvrs.clear();
    // AddDvr takes the model's lock itself, so the recorders are gathered in a scope of their own
    // and added after it ends.
    std::vector<TDvr*> dvrs;
    {
        TWindowNotifierLock lock;
        for (int32_t i = 0; Devices && i < Devices->GetCount(); ++i)
            if (auto* dvr = dynamic_cast<TDvr*>(Devices->GetDevice(i)); dvr && dvr->GetDvrType() == FDvrType)
                dvrs.push_back(dvr);
    }
    for (TDvr* dvr : dvrs)
        AddDvr(dvr);
}

void TGenericDvrDriver::DvrDestroyed(TDvr* dvr) {
    const int32_t index = IndexOfDvr(dvr);
    if (index < 0) return;
    FDvrs.erase(FDvrs.begin() + index);
    for (auto& slot : FVirtualChannels)
        if (slot && slot->GetDvr() == dvr) slot = nullptr;
}

void TGenericDvrDriver::VideocameraDestroyed(TVideocamera* camera) {
    // Only addresses are compared, so nothing is read from the camera while it is being destroyed.
    // The loop leaves the other channels where they are.
    for (auto& slot : FVirtualChannels)
        if (slot == camera) slot = nullptr;
}

void TGenericDvrDriver::Notification(TObject*, TNotificationMessage kind, TObject* object) {
    if (kind != nmDestroyed) return;
    if (auto* dvr = dynamic_cast<TDvr*>(object)) DvrDestroyed(dvr);
    if (auto* camera = dynamic_cast<TVideocamera*>(object)) VideocameraDestroyed(camera);
}

TPanelGridDvrDriver::TPanelGridDvrDriver(TDvrType type, IVideoSurface& surface)
    : TGenericDvrDriver(type), FSurface(surface) {
    FSurface.SetListener(this);
}

TPanelGridDvrDriver::~TPanelGridDvrDriver() {
    // The surface must outlive the driver, as it is called here once more; detaching keeps later
    // panel events from reaching a destroyed listener.
    FSurface.SetListener(nullptr);
}

void TPanelGridDvrDriver::LayOut() {
    FSurface.SetLayout(GetSpliteMode(), FChannelMaximized);
}

void TPanelGridDvrDriver::UpdateSpliteMode() {
    LayOut();
}

void TPanelGridDvrDriver::SelectChannel(int32_t channel) {
    // Compared before the base call, which overwrites the selection; afterwards the two would be
    // equal.
    const bool changed = channel != GetSelectedChannel();
    TGenericDvrDriver::SelectChannel(channel);
    // A number outside the virtual channels is passed on as 0, although the driver itself keeps it
    // as the selection.
    if (changed) FSurface.SetSelected(channel >= 1 && channel <= VirtualChannelCount ? channel : 0);
}

void TPanelGridDvrDriver::PanelClick(int32_t panel) {
    if (panel < 1 || panel > VideoPanelCount) return;
    SelectChannel(panel);
}

void TPanelGridDvrDriver::PanelDblClick(int32_t panel) {
    // The comparison relies on the enum's order: it rules out pdsmUnknown and pdsm1, where there
    // is nothing to enlarge.
    if (!GetIsLive() || GetIsPlayback() || GetSpliteMode() <= pdsm1) return;
    if (panel < 1 || panel > VideoPanelCount) return;
    PanelClick(panel);
    // A double click on panel 3 selects and maximizes channel 3; the next one on it finds the two
    // equal and sets 0, which restores the grid.
    SetChannelMaximized(FChannelMaximized == GetSelectedChannel() ? 0 : GetSelectedChannel());
}

void TPanelGridDvrDriver::SetChannelMaximized(int32_t channel) {
    if (channel == FChannelMaximized) return;
    FChannelMaximized = channel;
    LayOut();
}

void TPanelGridDvrDriver::StartVideo(const TStartVideoFunc& start, const std::string& failureMessage) {
    const int32_t count = SpliteModeChannelCount(GetSpliteMode());
    try {
        for (int32_t panel = 1; panel <= count; ++panel) {
            FSurface.ShowPanel(panel, true);
            // In pdsm1 the only panel follows the selection: with channel 7 selected, panel 1
            // shows channel 7, and with 0 it shows channel 1. In the other modes panel N shows
            // channel N.
            const int32_t channel = GetSpliteMode() == pdsm1 ? std::max(1, GetSelectedChannel()) : panel;
            TVideocamera* camera = GetVirtualChannel(channel);
            if (!camera) continue;
            TDvr* dvr = nullptr;
            int32_t channelIndex = 0;
            std::string name;
            {
                // The lock covers only the reads from the model and is released before start runs.
                // The name is fetched here as well, for the message after a failure.
                TWindowNotifierLock lock;
                dvr = camera->GetDvr();
                channelIndex = camera->GetChannelIndex();
                name = dvr ? dvr->GetName() : std::string();
            }
            if (!dvr) continue;
            // Must precede IndexOfDvr below, which would give -1 for a recorder not yet listed.
            AddDvr(dvr);
            // start takes the channel counted from 0 and the panel counted from 1, so a camera
            // with channel index 1 is passed as 0. An empty failureMessage keeps failures silent,
            // and the loop goes on to the next panel either way.
            if (!start(IndexOfDvr(dvr), channelIndex - 1, panel) && !failureMessage.empty())
                Trace(failureMessage + " " + name + ", channel " + std::to_string(channelIndex), tlError);
        }
    } catch (...) {
        // One failing recorder must not leave the window half laid out: the loop ends, the layout stays.
        TraceException("Starting video");
    }
    // Reached after an exception too, so the panels beyond the mode are hidden in either case:
    // from 5 up in pdsm4.
    for (int32_t panel = count + 1; panel <= VideoPanelCount; ++panel)
        FSurface.ShowPanel(panel, false);
    LayOut();
}

void TPanelGridDvrDriver::StopPanels() {
    // Goes over all panels, not just those of the present mode, since the mode may have changed
    // after they were started.
    for (int32_t panel = 1; panel <= VideoPanelCount; ++panel)
        FSurface.Stop(panel);
}

} // namespace kord
