#pragma once
// What a recorder driver shows its video on: a grid of numbered channel panels (1 to 64), each playing
// one stream, live or a recorded range. The desktop program's surface plays them; the service and the
// headless clock check use TNullVideoSurface, which keeps what it was told and shows nothing.
#include "core/video/DvrSpliteMode.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace kord {

using TVideoTime = std::chrono::system_clock::time_point;

inline constexpr int32_t VideoPanelCount = 64;

// A stream of one channel. The password travels beside the address, never inside it, so that the
// address can be traced as it is.
struct TVideoSource {
    std::string Url;
    std::string User;
    std::string Password;
    // The address with the user and a masked password ("rtsp://admin:******@host/..."), for traces and
    // error texts.
    std::string LoggableUrl() const;
    // The address with the credentials in it, for the player alone.
    std::string UrlWithCredentials() const;
};

// The surface's user actions, reported to the driver.
class IVideoSurfaceListener {
public:
    virtual ~IVideoSurfaceListener() = default;
    virtual void PanelClick(int32_t panel) = 0;
    virtual void PanelDblClick(int32_t panel) = 0;
    // The panel's stream was refused or broke off (the surface has traced why).
    virtual void PanelStreamLost(int32_t) {}
};

class IVideoSurface {
public:
    virtual ~IVideoSurface() = default;

    virtual void SetListener(IVideoSurfaceListener* listener) = 0;
    // Lays the visible panels out for the mode; maximized is the panel that takes the whole box (0: none).
    virtual void SetLayout(TPinetronDvrSpliteMode mode, int32_t maximized) = 0;
    // The panel with the blue frame (0: none).
    virtual void SetSelected(int32_t panel) = 0;
    virtual void ShowPanel(int32_t panel, bool visible) = 0;
    // Start playing; false when the stream cannot be started (the panel stays black).
    virtual bool PlayLive(int32_t panel, const TVideoSource& source) = 0;
    virtual bool PlayArchive(int32_t panel, const TVideoSource& source, TVideoTime from, TVideoTime to) = 0;
    virtual void Stop(int32_t panel) = 0;
    virtual void Pause(int32_t panel, bool paused) = 0;
    // 1 is normal speed; negative plays backwards where the stream can.
    virtual void SetRate(int32_t panel, double rate) = 0;
    // One frame forwards (positive) or backwards (negative).
    virtual void Step(int32_t panel, int32_t direction) = 0;
    // The moment shown; the clock's epoch when nothing plays.
    virtual TVideoTime GetPosition(int32_t panel) const = 0;
};

class TNullVideoSurface final : public IVideoSurface {
public:
    struct TPanel {
        bool Visible = false;
        bool Playing = false;
        bool Live = false;
        bool Paused = false;
        double Rate = 1;
        std::string Url;
        TVideoTime From{};
        TVideoTime Position{};
    };

    void SetListener(IVideoSurfaceListener* listener) override { FListener = listener; }
    void SetLayout(TPinetronDvrSpliteMode mode, int32_t maximized) override;
    void SetSelected(int32_t panel) override { FSelected = panel; }
    void ShowPanel(int32_t panel, bool visible) override;
    bool PlayLive(int32_t panel, const TVideoSource& source) override;
    bool PlayArchive(int32_t panel, const TVideoSource& source, TVideoTime from, TVideoTime to) override;
    void Stop(int32_t panel) override;
    void Pause(int32_t panel, bool paused) override;
    void SetRate(int32_t panel, double rate) override;
    void Step(int32_t panel, int32_t direction) override;
    TVideoTime GetPosition(int32_t panel) const override;

    // What it was told.
    TPinetronDvrSpliteMode GetMode() const { return FMode; }
    int32_t GetMaximized() const { return FMaximized; }
    int32_t GetSelected() const { return FSelected; }
    const TPanel& GetPanel(int32_t panel) const;
    // A user's click and double click on a panel.
    void Click(int32_t panel);
    void DblClick(int32_t panel);

private:
    TPanel* Panel(int32_t panel);

    IVideoSurfaceListener* FListener = nullptr;
    TPinetronDvrSpliteMode FMode = pdsmUnknown;
    int32_t FMaximized = 0;
    int32_t FSelected = 0;
    std::array<TPanel, VideoPanelCount> FPanels{};
};

} // namespace kord
