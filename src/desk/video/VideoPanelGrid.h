#pragma once
// The video surface of the desktop program: "pnlVideoParent" fills the widget, "pnlVideo" is the centred
// 4:3 box inside it and "pnlChannel1".."pnlChannel64" are its channel panels, each playing one stream
// with a QMediaPlayer of its own. The selected channel has a blue frame; clicks go to the driver.
#include "core/video/VideoSurface.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>

class QMediaPlayer;
class QVideoSink;

namespace kord {

class TVideoChannelPanel;

class TVideoPanelGrid final : public QWidget, public IVideoSurface {
public:
    explicit TVideoPanelGrid(QWidget* parent = nullptr);
    ~TVideoPanelGrid() override;

    void SetListener(IVideoSurfaceListener* listener) override { FListener = listener; }
    void SetLayout(TPinetronDvrSpliteMode mode, int32_t maximized) override;
    void SetSelected(int32_t panel) override;
    void ShowPanel(int32_t panel, bool visible) override;
    bool PlayLive(int32_t panel, const TVideoSource& source) override;
    bool PlayArchive(int32_t panel, const TVideoSource& source, TVideoTime from, TVideoTime to) override;
    void Stop(int32_t panel) override;
    void Pause(int32_t panel, bool paused) override;
    void SetRate(int32_t panel, double rate) override;
    void Step(int32_t panel, int32_t direction) override;
    TVideoTime GetPosition(int32_t panel) const override;

    // Frames the panel received since its stream started (tests watch it).
    int64_t GetFrameCount(int32_t panel) const;
    // The panel's widget; none outside 1..64.
    QWidget* GetChannelPanel(int32_t panel) const;
    // The channel panels' box.
    QWidget* GetVideoBox() const;

    // Called by the channel panels.
    void ChannelClicked(int32_t panel, bool twice);
    void ChannelLost(int32_t panel);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Play(int32_t panel, const TVideoSource& source, TVideoTime from);
    void LayOut();
    TVideoChannelPanel* Panel(int32_t panel) const;

    IVideoSurfaceListener* FListener = nullptr;
    QWidget* FParentPanel = nullptr;
    QWidget* FVideo = nullptr;
    std::array<TVideoChannelPanel*, VideoPanelCount> FPanels{};
    TPinetronDvrSpliteMode FMode = pdsmUnknown;
    int32_t FMaximized = 0;
    int32_t FSelected = 0;
};

} // namespace kord
