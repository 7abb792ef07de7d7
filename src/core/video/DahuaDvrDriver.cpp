/*
 * Logs in to recorders over their HTTP control interface, then plays their RTSP streams on the
 * panel grid and reads or sets the clock of the first one. AddDvr stores a slot per recorder with
 * its connection, session number and device information, and the play and clock methods refuse to
 * work without a logged-in slot. StartLive and Playback hand a per-panel callback to the base
 * class's StartVideo; each started stream gets a number in FPlayHandles, which the stop, position
 * and stream-loss code consults. StopVideo ends the streams, then drops all slots, so a recorder
 * needs AddDvr again to have a login.
 */
#include "core/video/DahuaDvrDriver.h"

#include "core/hardware/HardwareStateTexts.h"
#include "core/registry/KordRegistry.h"
#include "core/video/Videocamera.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace kord {

namespace {

// Shared by every driver in the process, hence atomic. The increment comes before the value is
// taken, so the first session is 1 and 0 stays free for DahuaInvalidHandle.
std::atomic<TDvrLoginHandle> DahuaLastSession{0};

bool DahuaTraced() {
    return KordRegistry().Data()->DahuaDvrDebugLevel > 0;
}

// The level is tested only here, after the caller has built the text; DahuaLogin asks DahuaTraced
// itself before its longer block.
void DahuaTrace(const std::string& text) {
    if (DahuaTraced()) Trace(text, tlDetail);
}

// "YYYY-MM-DD HH:MM:SS" of universal time, as the traces show moments.
std::string DahuaTraceTime(TVideoTime time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    // The reentrant call fills a local structure, so traces from several threads don't share a
    // buffer.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The error code of a refused login: the answer's "error" line says why.
int32_t DahuaErrorOfAnswer(const TDvrControlClient::TResponse& response) {
    std::istringstream in(response.Body);
    std::string reason;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("error=", 0) == 0) reason = line.substr(6);
    // Status and reason must both match: a 401 with the reason "locked" gives dleUnknown.
    if (response.Status == 401 && reason == "password") return dleInvalidPassword;
    if (response.Status == 401 && reason == "user") return dleInvalidUser;
    if (response.Status == 403 && reason == "locked") return dleLocked;
    if (response.Status == 503 && reason == "connections") return dleTooManyConnections;
    return dleUnknown;
}

// Gives 0 for a missing name, a text that is no number, one that overflows an int, or one with
// trailing characters. "554" gives 554, while "554x" gives 0 because only 3 of its 4 characters
// were used.
int32_t DahuaNumber(const std::map<std::string, std::string>& values, const std::string& name) {
    const auto found = values.find(name);
    if (found == values.end()) return 0;
    try {
        std::size_t used = 0;
        const int value = std::stoi(found->second, &used);
        return used == found->second.size() ? value : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

TDvrLoginHandle DahuaLogin(const TDvrConnection& connection, TDvrDeviceInfo& deviceInfo, int32_t& error,
                           std::chrono::milliseconds connectTimeout) {
    DahuaTrace(StrFormat(
        "Login(ip=%s, port=%s, user=%s, password=******)...",
        {connection.Host, std::to_string(static_cast<uint16_t>(connection.Port)), connection.User}));
    // The code stays at dleUnknown on success too, so callers tell the outcome by the handle and
    // not by the error.
    error = dleUnknown;
    TDvrLoginHandle handle = DahuaInvalidHandle;
    std::string failure;
    try {
        const auto response =
            TDvrControlClient(connection, connectTimeout).Request("GET", "/kord-dvr/device");
        if (response.Status == 200) {
            std::map<std::string, std::string> values;
            std::istringstream in(response.Body);
            // Each line is split at its first equals sign, so a value may contain more of them:
            // "model=A=B" gives "A=B". Lines without one are skipped.
            for (std::string line; std::getline(in, line);)
                if (const std::size_t eq = line.find('='); eq != std::string::npos)
                    values[line.substr(0, eq)] = line.substr(eq + 1);
            TDvrDeviceInfo info;
            info.Serial = values["serial"];
            info.ChannelCount = DahuaNumber(values, "channels");
            info.RtspPort = DahuaNumber(values, "rtsp-port");
            info.Model = values["model"];
            // Source builds every stream address from this port, so an answer without a usable one
            // counts as a failed login even at status 200. The caller's deviceInfo is written only
            // once the port has passed.
            if (info.RtspPort > 0 && info.RtspPort <= 65535) {
                deviceInfo = std::move(info);
                handle = ++DahuaLastSession;
            }
        } else {
            error = DahuaErrorOfAnswer(response);
        }
        // Set for every answer, so the trace of a successful login shows "HTTP 200" beside error
        // 0.
        failure = "HTTP " + std::to_string(response.Status);
    } catch (const EDvrRequestTimeout& e) {
        error = dleTimeout;
        failure = e.what();
    } catch (const EDvrRequestError& e) {
        failure = e.what();
    }
    DahuaTrace("Login returns " + std::to_string(handle));
    if (DahuaTraced()) {
        DahuaTrace("Device information:");
        DahuaTrace("  serial = " + deviceInfo.Serial);
        DahuaTrace("  channels = " + std::to_string(deviceInfo.ChannelCount));
        DahuaTrace("  rtsp-port = " + std::to_string(deviceInfo.RtspPort));
        DahuaTrace("  model = " + deviceInfo.Model);
        DahuaTrace("error = " + std::to_string(error) + " (" + failure + ")");
    }
    if (handle == DahuaInvalidHandle) {
        // Codes 1 to 10 index the text table. dleUnknown is 0 and takes the general message
        // instead.
        if (error >= 1 && error <= 10)
            Trace("Login - " + std::string(DahuaLoginErrorStrings[static_cast<std::size_t>(error)]) + ": " +
                      std::to_string(error),
                  tlError);
        else
            Trace("Login - Unknown error", tlError);
    }
    return handle;
}

void DahuaLogout(const TDvrConnection&, TDvrLoginHandle handle) {
    DahuaTrace("Logout(login=" + std::to_string(handle) + ")...");
    DahuaTrace("Logout returns true");
}

namespace {

// The initializer runs for its side effect during static initialization, making the driver class
// known to the generic driver under dtDahua. The constant only carries the call.
const bool DahuaRegistered = [] {
    TGenericDvrDriver::RegisterDvrDriverClass(
        dtDahua, [](IVideoSurface& surface) { return std::make_unique<TDahuaDvrDriver>(surface); });
    return true;
}();

} // namespace

TDahuaDvrDriver::TDahuaDvrDriver(IVideoSurface& surface, std::chrono::milliseconds connectTimeout)
    : TPanelGridDvrDriver(dtDahua, surface), FConnectTimeout(connectTimeout) {
    (void)DahuaRegistered;
    LayOut();
}

TDahuaDvrDriver::~TDahuaDvrDriver() {
    try {
        // StopVideo returns at once when nothing plays, so the separate LogoutSlots ends the
        // sessions of recorders that were added but never played. After a real stop it finds the
        // map empty. An exception leaving a destructor would terminate the program, so it is
        // traced instead.
        StopVideo();
        LogoutSlots();
    } catch (...) {
        TraceException("Closing the Dahua recorder driver");
    }
}

// True means that the recorder was added, not that it was logged in. A refused login still stores
// a slot, with handle 0, so that later calls can name the recorder when they report it.
bool TDahuaDvrDriver::AddDvr(TDvr* dvr) {
    if (!TPanelGridDvrDriver::AddDvr(dvr)) return false;
    // A recorder added again after it left Dvrs (another single recorder chosen) logs in afresh.
    if (const auto old = FSlots.find(dvr); old != FSlots.end() && old->second.Login != DahuaInvalidHandle)
        DahuaLogout(old->second.Connection, old->second.Login);
    TSlot slot;
    // The slot keeps the connection used for the login, and later requests, stream addresses and
    // the logout all take it from there.
    slot.Connection = TDvrConnection::Of(*dvr);
    int32_t error = 0;
    slot.Login = DahuaLogin(slot.Connection, slot.DeviceInfo, error, FConnectTimeout);
    FSlots[dvr] = std::move(slot);
    return true;
}

// The index counts in GetDvrs(). A slot that is found may still hold an invalid login, which
// callers test separately.
const TDahuaDvrDriver::TSlot* TDahuaDvrDriver::SlotOf(int32_t dvrIndex) const {
    if (dvrIndex < 0 || dvrIndex >= static_cast<int32_t>(GetDvrs().size())) return nullptr;
    const auto found = FSlots.find(GetDvrs()[static_cast<std::size_t>(dvrIndex)].Dvr);
    return found == FSlots.end() ? nullptr : &found->second;
}

TDvrLoginHandle TDahuaDvrDriver::GetLoginHandle(const TDvr* dvr) const {
    const auto found = FSlots.find(dvr);
    return found == FSlots.end() ? DahuaInvalidHandle : found->second.Login;
}

// The path must begin with a slash, as it directly follows the port: port 554 and "/3/live" end
// the address in ":554/3/live". The port is the one reported at login, not the control port of the
// connection.
TVideoSource TDahuaDvrDriver::Source(const TSlot& slot, const std::string& path) const {
    return {"rtsp://" + slot.Connection.Host + ":" + std::to_string(slot.DeviceInfo.RtspPort) + path,
            slot.Connection.User, slot.Connection.OpenPassword()};
}

void TDahuaDvrDriver::SetSingleDvr(TDvr* dvr, bool flag) {
    TPanelGridDvrDriver::SetSingleDvr(dvr, flag);
    if (!dvr) return;
    std::vector<TVideocamera*> cameras;
    {
        // The lock covers only the reading of the cameras; SetVirtualChannel runs after it is
        // released.
        TWindowNotifierLock lock;
        for (int32_t channel = 1; channel <= dvr->GetChannelCount() && channel <= VirtualChannelCount;
             ++channel)
            cameras.push_back(dvr->GetCameras(channel));
    }
    for (std::size_t i = 0; i < cameras.size(); ++i)
        SetVirtualChannel(static_cast<int32_t>(i) + 1, cameras[i]);
}

// Channel indexes start at 0 and panels at 1: channelIndex 0 plays "/1/live", and panel 1 uses
// FPlayHandles[0]. The panel isn't checked, so it must lie within 1..VideoPanelCount.
bool TDahuaDvrDriver::StartLiveVideo(int32_t dvrIndex, int32_t channelIndex, int32_t panel) {
    const TSlot* slot = SlotOf(dvrIndex);
    const std::string name = slot ? slot->Connection.Name : std::string();
    if (!slot || slot->Login == DahuaInvalidHandle) {
        Trace(StrFormat("Cannot play channel %s of DVR \"%s\": not logged in",
                        {std::to_string(channelIndex + 1), name}),
              tlError);
        return false;
    }
    DahuaTrace(StrFormat("RealPlay(login=%s, channel=%s, panel=%s)...",
                         {std::to_string(slot->Login), std::to_string(channelIndex), std::to_string(panel)}));
    const bool started =
        GetWinControl().PlayLive(panel, Source(*slot, "/" + std::to_string(channelIndex + 1) + "/live"));
    // Numbers are used up only by streams that start. A failed start stores 0, which StopVideo and
    // PanelStreamLost read as an idle panel.
    const int32_t handle = started ? ++FLastPlayHandle : 0;
    FPlayHandles[static_cast<std::size_t>(panel - 1)] = handle;
    DahuaTrace("RealPlay returns " + std::to_string(handle));
    if (!started)
        Trace(StrFormat("Cannot play channel %s of DVR \"%s\": the stream does not start",
                        {std::to_string(channelIndex + 1), name}),
              tlError);
    return started;
}

// Unlike live video, whose path follows from the channel number, playback first asks the recorder
// for a stream covering the range and then plays the path it names. The range starts at FPlayTime,
// which Playback must have set.
bool TDahuaDvrDriver::PlaybackVideo(int32_t dvrIndex, int32_t channelIndex, int32_t panel) {
    const TSlot* slot = SlotOf(dvrIndex);
    const std::string name = slot ? slot->Connection.Name : std::string();
    const std::string channel = std::to_string(channelIndex + 1);
    if (!slot || slot->Login == DahuaInvalidHandle) {
        Trace(StrFormat("Cannot play channel %s of DVR \"%s\": not logged in", {channel, name}), tlError);
        return false;
    }
    const TVideoTime from = FPlayTime;
    const TVideoTime to = from + PlaybackWindow;
    DahuaTrace(StrFormat("PlayBackByTime(login=%s, channel=%s, start=%s, stop=%s, panel=%s)...",
                         {std::to_string(slot->Login), std::to_string(channelIndex), DahuaTraceTime(from),
                          DahuaTraceTime(to), std::to_string(panel)}));
    std::string failure;
    bool started = false;
    try {
        const auto values =
            TDvrControlClient(slot->Connection, FConnectTimeout)
                .Values("GET", "/kord-dvr/playback",
                        {{"channel", channel}, {"from", FormatDvrTime(from)}, {"to", FormatDvrTime(to)}});
        const auto stream = values.find("stream");
        // A path without a leading slash would run into the port number in Source, so it is
        // refused like a missing one.
        if (stream == values.end() || stream->second.empty() || stream->second[0] != '/')
            failure = "the recorder names no stream";
        else if (!(started = GetWinControl().PlayArchive(panel, Source(*slot, stream->second), from, to)))
            failure = "the stream does not start";
    } catch (const EDvrRequestError& e) {
        // A failed request ends up in the common tail below, which clears the panel's handle and
        // reports the reason.
        failure = e.what();
    }
    const int32_t handle = started ? ++FLastPlayHandle : 0;
    FPlayHandles[static_cast<std::size_t>(panel - 1)] = handle;
    DahuaTrace("PlayBackByTime returns " + std::to_string(handle));
    if (!started)
        Trace(StrFormat("Cannot play channel %s of DVR \"%s\": %s", {channel, name, failure}), tlError);
    return started;
}

void TDahuaDvrDriver::StartLive() {
    if (GetIsLive()) return;
    // StopVideo reads the current mode to name its calls, so it has to run before the base class
    // starts the new one.
    if (GetIsPlayback()) StopVideo();
    TPanelGridDvrDriver::StartLive();
    StartVideo(
        [this](int32_t dvr, int32_t channel, int32_t panel) { return StartLiveVideo(dvr, channel, panel); },
        {});
}

void TDahuaDvrDriver::Playback(TVideoTime time) {
    if (GetIsLive()) return;
    if (GetIsPlayback()) StopVideo();
    TPanelGridDvrDriver::Playback(time);
    // PlaybackVideo reads this time for each panel, so it must be set before StartVideo.
    // GetPlaybackTime later measures the shown position against it.
    FPlayTime = time;
    StartVideo(
        [this](int32_t dvr, int32_t channel, int32_t panel) { return PlaybackVideo(dvr, channel, panel); },
        {});
}

TVideoTime TDahuaDvrDriver::GetPlaybackTime() {
    // Only the first panel is asked, whatever the split mode.
    const int32_t handle = FPlayHandles[0];
    if (!GetIsPlayback() || handle == 0) return {};
    DahuaTrace("GetPlayBackOsdTime(play=" + std::to_string(handle) + ")...");
    const TVideoTime shown = GetWinControl().GetPosition(1);
    // Before the range's start (nothing shown yet) or past its end is no moment of this playback.
    const bool valid = shown >= FPlayTime && shown <= FPlayTime + PlaybackWindow;
    DahuaTrace(std::string("GetPlayBackOsdTime returns ") + (valid ? "true" : "false"));
    return valid ? shown : TVideoTime{};
}

bool TDahuaDvrDriver::GetPlaybackChannel(int32_t& channel) const {
    if (!GetIsPlayback() || GetSpliteMode() != pdsm1) return false;
    // A selection below 1 counts as channel 1. The caller's channel is written only when the
    // result is true.
    const int32_t shown = std::max(1, GetSelectedChannel());
    if (!GetVirtualChannel(shown)) return false;
    channel = shown;
    return true;
}

// Only traces the loss. The play handle stays set, so a later StopVideo still stops this panel.
void TDahuaDvrDriver::PanelStreamLost(int32_t panel) {
    if (panel < 1 || panel > VideoPanelCount || FPlayHandles[static_cast<std::size_t>(panel - 1)] == 0)
        return;
    TVideocamera* camera =
        GetVirtualChannel(GetSpliteMode() == pdsm1 ? std::max(1, GetSelectedChannel()) : panel);
    const TDvr* dvr = nullptr;
    if (camera) {
        TWindowNotifierLock lock;
        dvr = camera->GetDvr();
    }
    const auto slot = FSlots.find(dvr);
    // Without a slot there is no session or connection to report.
    if (slot == FSlots.end()) return;
    const TDvrConnection& connection = slot->second.Connection;
    DahuaTrace(StrFormat("Disconnect(login=%s, ip=%s, port=%s, user=%s)",
                         {std::to_string(slot->second.Login), connection.Host,
                          std::to_string(static_cast<uint16_t>(connection.Port)), connection.User}));
}

// Slots of refused recorders are removed as well, though they have no session to log out of.
// Afterwards GetLoginHandle gives 0 for every recorder until AddDvr runs again.
void TDahuaDvrDriver::LogoutSlots() {
    for (const auto& [dvr, slot] : FSlots)
        if (slot.Login != DahuaInvalidHandle) DahuaLogout(slot.Connection, slot.Login);
    FSlots.clear();
}

void TDahuaDvrDriver::StopVideo() {
    if (!GetIsLive() && !GetIsPlayback()) return;
    // Taken before the base class's StopVideo at the end, so the traces name the mode that was
    // running.
    const bool live = GetIsLive();
    TPanelGridDvrDriver::StopDvrStatusHandling();
    for (int32_t panel = 1; panel <= VideoPanelCount; ++panel) {
        // A reference, so that the reset below clears the panel's entry itself and a second stop
        // skips it.
        int32_t& handle = FPlayHandles[static_cast<std::size_t>(panel - 1)];
        if (handle == 0) continue;
        const std::string call = live ? "StopRealPlay" : "StopPlayBack";
        DahuaTrace(call + "(play=" + std::to_string(handle) + ")...");
        GetWinControl().Stop(panel);
        DahuaTrace(call + " returns true");
        handle = 0;
    }
    // The sessions end only after the streams opened under them have been stopped.
    LogoutSlots();
    // All panels are hidden, including those that never got a stream.
    for (int32_t panel = 1; panel <= VideoPanelCount; ++panel)
        GetWinControl().ShowPanel(panel, false);
    TPanelGridDvrDriver::StopVideo();
}

TVideoTime TDahuaDvrDriver::GetDeviceTime() {
    // The clock is that of the first recorder in the list; failures are traced and give the
    // clock's epoch.
    const TSlot* slot = SlotOf(0);
    if (!slot || slot->Login == DahuaInvalidHandle) {
        Trace("Cannot get Dahua DVR time: not logged in", tlError);
        return {};
    }
    DahuaTrace("GetDevConfig(login=" + std::to_string(slot->Login) + ", time)...");
    std::string text;
    try {
        const auto values =
            TDvrControlClient(slot->Connection, FConnectTimeout).Values("GET", "/kord-dvr/time");
        const auto time = values.find("time");
        if (time == values.end()) {
            DahuaTrace("GetDevConfig returns false");
            Trace("Cannot get Dahua DVR time: the answer holds no time", tlError);
            return {};
        }
        text = time->second;
    } catch (const EDvrRequestError& e) {
        DahuaTrace("GetDevConfig returns false");
        Trace(std::string("Cannot get Dahua DVR time: ") + e.what(), tlError);
        return {};
    }
    DahuaTrace("GetDevConfig returns true");
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    char zone = 0;
    // %n stores the number of characters read but doesn't count as a conversion, so a full match
    // returns 7. A well-formed answer has 20 characters and ends in Z; comparing the count with
    // the text's size refuses anything after it. The scan would accept a minus sign, so negative
    // values are refused before the unsigned casts below.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour, &minute, &second,
                    &zone, &consumed) != 7 ||
        zone != 'Z' || static_cast<std::size_t>(consumed) != text.size() || year < 0 || month < 0 ||
        day < 0 || hour < 0 || minute < 0 || second < 0) {
        // At most 64 characters of the answer go into the trace, however long it is.
        Trace("Cannot get Dahua DVR time: malformed answer \"" + text.substr(0, 64) + "\"", tlError);
        return {};
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Well-formed text can still name an impossible moment: ok() refuses 30 February, for example,
    // and a second of 60 is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        // Six unsigned values of at most 10 digits, 5 separators and the terminator need 66 bytes,
        // so the text fits.
        char data[72];
        std::snprintf(data, sizeof data, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(year),
                      static_cast<unsigned>(month), static_cast<unsigned>(day), static_cast<unsigned>(hour),
                      static_cast<unsigned>(minute), static_cast<unsigned>(second));
        Trace(std::string("Cannot get Dahua DVR time - invalid data: ") + data, tlError);
        return {};
    }
    // sys_days counts in universal time, matching the Z required above, so no local offset enters
    // the result.
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

bool TDahuaDvrDriver::SetDeviceTime(TVideoTime time) {
    const TSlot* slot = SlotOf(0);
    if (!slot || slot->Login == DahuaInvalidHandle) {
        Trace("Cannot set Dahua DVR time: not logged in", tlError);
        return false;
    }
    DahuaTrace("SetDevConfig(login=" + std::to_string(slot->Login) + ", time=" + DahuaTraceTime(time) +
               ")...");
    try {
        // The answer's values are not used; a refusal shows itself as an exception.
        TDvrControlClient(slot->Connection, FConnectTimeout)
            .Values("PUT", "/kord-dvr/time", {{"value", FormatDvrTime(time)}});
    } catch (const EDvrRequestError& e) {
        DahuaTrace("SetDevConfig returns false");
        Trace(std::string("Cannot set Dahua DVR time: ") + e.what(), tlError);
        return false;
    }
    DahuaTrace("SetDevConfig returns true");
    return true;
}

} // namespace kord
