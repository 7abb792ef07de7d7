// Live video of a Dahua recorder: the time from StartLive on a fresh driver until each of four channel
// panels has shown its first frame, KordDvrSimulator playing the recorder on loopback and the desktop's
// video surface on Qt's offscreen platform. Beside it, in the same run and interleaved, four bare
// QMediaPlayers open the same four streams, each into a video sink. Counters: first_frame_ms, bare_ms,
// vs_bare (the driver's time over the bare one's; goal 1.5 or less) and second_ms, a second StartLive
// on the same driver after StopVideo (the driver logs in again: the family logs in directly). Wall-clock
// times: the login, the stream set-up and the decoding run on other threads and processes.
#include "OwnSettings.h"
#include "TreeBench.h"
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Device.h"
#include "core/registry/KordRegistry.h"
#include "core/video/DahuaDvrDriver.h"
#include "core/video/Videocamera.h"
#include "desk/video/VideoPanelGrid.h"
#include "video/DvrSimulatorProcess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kord;

namespace {

constexpr int Rounds = 3;
constexpr int32_t Channels = 4;
const std::string RecorderPassword = "Bench pass 1";
constexpr auto FrameWait = std::chrono::seconds(30);

using TClock = std::chrono::steady_clock;

// Runs the event loop until the condition holds; false when the wait ran out first.
template <class Condition>
bool Until(Condition condition) {
    const auto end = TClock::now() + FrameWait;
    while (!condition()) {
        if (TClock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Ms(TClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The recorder and its four cameras in a storage of their own.
struct TRecorderSite {
    explicit TRecorderSite(int port) {
        TOBTransactionScope scope(Storage);
        Devices = TModelSet::Create<TDeviceSet>(nullptr, _Device, false);
        Devices->SetStorage(&Storage);
        Dvr = TDvr::Create(Devices, "Tessornet_01 DVR", nullptr);
        Dvr->SetDvrType(dtDahua);
        Dvr->SetSerial("admin");
        Dvr->SetIPAddress("127.0.0.1");
        Dvr->SetIPPort(port);
        Dvr->SetPassword(RecorderPassword);
        for (const char* name : {"Lobby", "Yard", "Gate", "Stairs"})
            TVideocamera::Create(Devices, name, Dvr);
        scope.Commit();
    }
    ~TRecorderSite() { Devices = nullptr; }

    TOBMemoryStorage Storage;
    TDvr* Dvr = nullptr;
};

bool FirstFrames(const TVideoPanelGrid& grid) {
    for (int32_t panel = 1; panel <= Channels; ++panel)
        if (grid.GetFrameCount(panel) < 1) return false;
    return true;
}

// Four bare players on the streams: the time until each sink has had a frame; negative when one never
// came.
double BarePlayers(const std::array<std::string, Channels>& urls) {
    // Gone in the reverse order: the players first, then their sinks, then what the sinks note.
    std::array<bool, Channels> framed{};
    std::array<std::unique_ptr<QVideoSink>, Channels> sinks;
    std::array<std::unique_ptr<QMediaPlayer>, Channels> players;
    const auto start = TClock::now();
    for (std::size_t i = 0; i < Channels; ++i) {
        players[i] = std::make_unique<QMediaPlayer>();
        sinks[i] = std::make_unique<QVideoSink>();
        QObject::connect(
            sinks[i].get(), &QVideoSink::videoFrameChanged,
            [&framed, i](const QVideoFrame& frame) { framed[i] = framed[i] || frame.isValid(); });
        players[i]->setVideoSink(sinks[i].get());
        players[i]->setSource(QUrl(QString::fromStdString(urls[i])));
        players[i]->play();
    }
    const bool all = Until([&] {
        for (bool f : framed)
            if (!f) return false;
        return true;
    });
    const double ms = Ms(TClock::now() - start);
    for (auto& player : players)
        player->stop();
    return all ? ms : -1;
}

void BM_DahuaFirstFrames(benchmark::State& state) {
    bench::DeskApplication();
    SealFirstSecret("key");
    test::TDvrSimulatorProcess simulator(std::filesystem::path(std::getenv("KORD_DATA_DIR")) /
                                             "dvr-simulator",
                                         {{"Tessornet_01", Channels, RecorderPassword}});
    if (!simulator.Started()) {
        state.SkipWithError("the recorder simulator did not start");
        return;
    }
    TRecorderSite site(simulator.Ports("Tessornet_01").Http);
    std::array<std::string, Channels> urls;
    for (int32_t channel = 1; channel <= Channels; ++channel)
        urls[static_cast<std::size_t>(channel - 1)] =
            TVideoSource{"rtsp://127.0.0.1:" + std::to_string(simulator.Ports("Tessornet_01").Rtsp) + "/" +
                             std::to_string(channel) + "/live",
                         "admin", RecorderPassword}
                .UrlWithCredentials();
    TVideoPanelGrid grid;
    grid.resize(640, 480);
    grid.show();
    double first = 0, second = 0, bare = 0;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            const double b = BarePlayers(urls);
            {
                TDahuaDvrDriver driver(grid);
                driver.SetSingleDvr(site.Dvr, false);
                auto start = TClock::now();
                driver.StartLive();
                const bool framed = Until([&] { return FirstFrames(grid); });
                const double f = Ms(TClock::now() - start);
                driver.StopVideo();
                start = TClock::now();
                driver.StartLive();
                const bool framedAgain = Until([&] { return FirstFrames(grid); });
                const double s = Ms(TClock::now() - start);
                if (!framed || !framedAgain || b < 0) {
                    state.SkipWithError("a channel showed no frame");
                    return;
                }
                first += f;
                second += s;
                bare += b;
            }
            QCoreApplication::processEvents();
        }
    }
    state.counters["first_frame_ms"] = first / Rounds;
    state.counters["second_ms"] = second / Rounds;
    state.counters["bare_ms"] = bare / Rounds;
    state.counters["vs_bare"] = first / bare;
}
BENCHMARK(BM_DahuaFirstFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
