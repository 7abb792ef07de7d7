#include "core/video/VideoSurface.h"

#include "rtl/HexText.h"

namespace kord {

namespace {

// The position after "scheme://", or npos.
std::size_t AuthorityStart(const std::string& url) {
    const std::size_t scheme = url.find("://");
    return scheme == std::string::npos ? std::string::npos : scheme + 3;
}

std::string WithUserInfo(const std::string& url, const std::string& userInfo) {
    const std::size_t start = AuthorityStart(url);
    if (start == std::string::npos || userInfo.empty()) return url;
    return url.substr(0, start) + userInfo + "@" + url.substr(start);
}

} // namespace

std::string TVideoSource::LoggableUrl() const {
    if (User.empty() && Password.empty()) return Url;
    return WithUserInfo(Url, PercentEncode(User) + ":******");
}

std::string TVideoSource::UrlWithCredentials() const {
    if (User.empty() && Password.empty()) return Url;
    return WithUserInfo(Url, PercentEncode(User) + ":" + PercentEncode(Password));
}

TNullVideoSurface::TPanel* TNullVideoSurface::Panel(int32_t panel) {
    return panel >= 1 && panel <= VideoPanelCount ? &FPanels[static_cast<std::size_t>(panel - 1)] : nullptr;
}

const TNullVideoSurface::TPanel& TNullVideoSurface::GetPanel(int32_t panel) const {
    static const TPanel None;
    return panel >= 1 && panel <= VideoPanelCount ? FPanels[static_cast<std::size_t>(panel - 1)] : None;
}

void TNullVideoSurface::SetLayout(TPinetronDvrSpliteMode mode, int32_t maximized) {
    FMode = mode;
    FMaximized = maximized;
}

void TNullVideoSurface::ShowPanel(int32_t panel, bool visible) {
    if (TPanel* p = Panel(panel)) p->Visible = visible;
}

bool TNullVideoSurface::PlayLive(int32_t panel, const TVideoSource& source) {
    TPanel* p = Panel(panel);
    if (!p) return false;
    *p = TPanel{p->Visible, true, true, false, 1, source.Url, {}, {}};
    return true;
}

bool TNullVideoSurface::PlayArchive(int32_t panel, const TVideoSource& source, TVideoTime from, TVideoTime) {
    TPanel* p = Panel(panel);
    if (!p) return false;
    *p = TPanel{p->Visible, true, false, false, 1, source.Url, from, from};
    return true;
}

void TNullVideoSurface::Stop(int32_t panel) {
    if (TPanel* p = Panel(panel)) *p = TPanel{p->Visible, false, false, false, 1, {}, {}, {}};
}

void TNullVideoSurface::Pause(int32_t panel, bool paused) {
    if (TPanel* p = Panel(panel)) p->Paused = paused;
}

void TNullVideoSurface::SetRate(int32_t panel, double rate) {
    if (TPanel* p = Panel(panel)) p->Rate = rate;
}

void TNullVideoSurface::Step(int32_t panel, int32_t direction) {
    // Nothing is decoded: a step moves the position by one frame of 25 per second.
    if (TPanel* p = Panel(panel); p && p->Playing && !p->Live)
        p->Position += std::chrono::milliseconds(40) * (direction < 0 ? -1 : 1);
}

TVideoTime TNullVideoSurface::GetPosition(int32_t panel) const {
    return GetPanel(panel).Position;
}

void TNullVideoSurface::Click(int32_t panel) {
    if (FListener) FListener->PanelClick(panel);
}

void TNullVideoSurface::DblClick(int32_t panel) {
    if (FListener) FListener->PanelDblClick(panel);
}

} // namespace kord
