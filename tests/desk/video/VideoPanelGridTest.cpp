// The video surface on the offscreen platform with KordDvrSimulator on loopback: frames of the
// recorder's streams reach the channel panels (their pixels show each channel's colour), a stream
// refused for its password stays black while the others play, and clicks select and maximize; the Dahua
// driver's live channels and minute of recording.
#include "core/video/DvrDriverFixture.h"

#include "core/registry/KordRegistry.h"
#include "core/video/DahuaDvrDriver.h"
#include "core/video/NetworkDvrDriver.h"
#include "desk/video/VideoPanelGrid.h"
#include "support/DeskTestSupport.h"
#include "video/DvrSimulatorProcess.h"
#include "video/PasswordTraceCheck.h"

#include <QtTest/QTest>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace kord;
using namespace kord::test;

namespace {

// Plays a simulated recorder's streams on the grid's panels and judges the outcome by pixels,
// frame counts, the simulator's own record of requests, and the trace. One simulator process
// serves the whole suite, while each test gets a grid of its own and, except for the test that
// calls the grid directly, a driver built on it. Frames arrive through the event loop, so the
// tests wait in ProcessEventsUntil for a condition with a time limit and do not simply sleep.
const std::string FirstPassword = "Rec0rder p@ss/1";
const std::string WrongPassword = "Wrong pass 9";

// Google Test takes over the environment and deletes it. The passwords must be defined above this
// line, since a file's globals are initialized from top to bottom.
[[maybe_unused]] auto* const PasswordCheck =
    ::testing::AddGlobalTestEnvironment(new TPasswordTraceCheck({FirstPassword, WrongPassword}));

// The simulator's background of each channel's pattern.
const std::array<QColor, 4> ChannelColours = {QColor(0x20, 0x40, 0xc0), QColor(0x20, 0xa0, 0x40),
                                              QColor(0xc0, 0x30, 0x20), QColor(0xc0, 0xa0, 0x20)};

// The share of the picture's pixels close to the colour.
double ShareOf(const QImage& image, const QColor& colour) {
    // Looks at every fourth pixel in both directions, which for a panel of 318 by 238 makes 80
    // times 60, or 4800 samples.
    int64_t close = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor pixel = image.pixelColor(x, y);
            ++all;
            // The three channel differences are added up, which leaves room for the small shifts
            // of video coding. A pixel (40, 60, 180) differs from the first colour (32, 64, 192)
            // by 8 + 4 + 12 = 24 and counts; black differs by 288 and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                60)
                ++close;
        }
    // An empty picture has no samples and gives 0, not a division by zero.
    return all ? static_cast<double>(close) / static_cast<double>(all) : 0;
}

// Keeps the simulator for the suite and the grid for the single test. The helpers build a stream's
// address and wait for frames.
class VideoPanelGridTest : public DvrDriverTest {
protected:
    static void SetUpTestSuite() {
        // The application comes first, since the grid is a widget and cannot be created without
        // it.
        TestApplication();
        SealFirstSecret("key");
        Simulator =
            new TDvrSimulatorProcess(std::filesystem::path(std::getenv("KORD_DATA_DIR")) / "dvr-simulator",
                                     {{"Tessornet_01", 4, FirstPassword}});
    }
    static void TearDownTestSuite() {
        delete Simulator;
        Simulator = nullptr;
    }
    void SetUp() override {
        DvrDriverTest::SetUp();
        // Checked for each test, because a simulator that did not start should fail here and not
        // after a minute of waiting for frames.
        ASSERT_TRUE(Simulator && Simulator->Started());
        FGrid = std::make_unique<TVideoPanelGrid>();
        FGrid->resize(640, 480);
        FGrid->show();
    }
    void TearDown() override {
        // The grid goes before the base fixture is taken down, so no stream is still playing into
        // it by then.
        FGrid.reset();
        DvrDriverTest::TearDown();
    }
    // The user name and password travel beside the address and not within it, so their special
    // characters need no escaping.
    TVideoSource Stream(int32_t channel, const std::string& password) const {
        return {"rtsp://127.0.0.1:" + std::to_string(Simulator->Ports("Tessornet_01").Rtsp) + "/" +
                    std::to_string(channel) + "/live",
                "admin", password};
    }
    bool FramesCome(std::initializer_list<int32_t> panels) {
        // True once each of the listed panels has had three frames; a single panel that lags
        // behind keeps it waiting, and after 60 seconds the answer is false.
        return ProcessEventsUntil(
            [&] {
                for (int32_t panel : panels)
                    if (FGrid->GetFrameCount(panel) < 3) return false;
                return true;
            },
            std::chrono::seconds(60));
    }

    static inline TDvrSimulatorProcess* Simulator = nullptr;
    std::unique_ptr<TVideoPanelGrid> FGrid;
};

} // namespace

TEST_F(VideoPanelGridTest, FourChannelsOfARecorderPlayOnTheirPanels) {
    TDvr* dvr = AddDvr("Tessornet_01 DVR", dtHikvision, 4);
    InTransaction([&] {
        dvr->SetSerial("admin");
        dvr->SetIPAddress("127.0.0.1");
        dvr->SetIPPort(Simulator->Ports("Tessornet_01").Http);
        dvr->SetPassword(FirstPassword);
    });
    std::vector<TVideocamera*> cameras;
    for (const char* name : {"Lobby", "Yard", "Gate", "Stairs"})
        cameras.push_back(AddCamera(name, dvr));
    TNetworkDvrDriver driver(dtHikvision, *FGrid);
    driver.SetSingleDvr(dvr, false);
    // Channels count from 1 and the vector from 0, hence the n - 1.
    for (int32_t n = 1; n <= 4; ++n)
        driver.SetVirtualChannel(n, cameras[static_cast<std::size_t>(n - 1)]);
    driver.StartLive();
    ASSERT_TRUE(FramesCome({1, 2, 3, 4}));

    QWidget* box = FGrid->GetVideoBox();
    EXPECT_EQ(box->objectName(), "pnlVideo");
    EXPECT_EQ(box->parentWidget()->objectName(), "pnlVideoParent");
    for (int32_t n = 1; n <= 4; ++n) {
        QWidget* panel = FGrid->GetChannelPanel(n);
        EXPECT_EQ(panel->objectName(), QString("pnlChannel%1").arg(n));
        // The box of 640 by 480 is cut into cells of 320 by 240, and each panel leaves one pixel
        // free on every side. Panel 2 is therefore at (321, 1) and panel 3 at (1, 241), both 318
        // by 238.
        EXPECT_EQ(panel->geometry(), QRect(n % 2 ? 1 : 321, n <= 2 ? 1 : 241, 318, 238)) << n;
        // Half is enough, because the simulator's pattern may draw something over its background.
        EXPECT_GT(ShareOf(panel->grab().toImage(), ChannelColours[static_cast<std::size_t>(n - 1)]), 0.5)
            << n;
    }
    EXPECT_FALSE(FGrid->GetChannelPanel(5)->isVisible());

    // A click selects the channel: a blue frame round its panel.
    QTest::mouseClick(FGrid->GetChannelPanel(4), Qt::LeftButton);
    EXPECT_EQ(driver.GetSelectedChannel(), 4);
    const QImage boxImage = box->grab().toImage();
    // The pixel (320, 240) is the corner of the fourth cell, just outside the panel at (321, 241),
    // so it belongs to the frame. Its neighbour (319, 239) is the last pixel of the first cell and
    // stays black.
    EXPECT_EQ(boxImage.pixelColor(320, 240), QColor(Qt::blue));
    EXPECT_EQ(boxImage.pixelColor(319, 239), QColor(Qt::black));
    // A double click maximizes the channel while live, a second one undoes it.
    QTest::mouseDClick(FGrid->GetChannelPanel(2), Qt::LeftButton);
    EXPECT_EQ(FGrid->GetChannelPanel(2)->geometry(), QRect(1, 1, 638, 478));
    EXPECT_TRUE(FGrid->GetChannelPanel(1)->geometry().isEmpty());
    QTest::mouseDClick(FGrid->GetChannelPanel(2), Qt::LeftButton);
    EXPECT_EQ(FGrid->GetChannelPanel(2)->geometry(), QRect(321, 1, 318, 238));

    driver.StopVideo();
    // Stopping sets the count back to zero, so the frames awaited below can only come from the
    // recording.
    EXPECT_EQ(FGrid->GetFrameCount(1), 0);

    // The recording from a moment plays on the same panels.
    const auto from = std::chrono::system_clock::now() - std::chrono::hours(30);
    driver.Playback(from);
    ASSERT_TRUE(FramesCome({1, 4}));
    EXPECT_GT(ShareOf(FGrid->GetChannelPanel(4)->grab().toImage(), ChannelColours[3]), 0.5);
    EXPECT_GE(driver.GetPlaybackTime(), from);
    EXPECT_LT(driver.GetPlaybackTime(), from + TNetworkDvrDriver::PlaybackWindow);
    // A double click while playing back changes nothing.
    QTest::mouseDClick(FGrid->GetChannelPanel(3), Qt::LeftButton);
    EXPECT_EQ(FGrid->GetChannelPanel(3)->geometry(), QRect(1, 241, 318, 238));
    // Still channel 2, from the double clicks made while live; the one on channel 3 did not select
    // it either.
    EXPECT_EQ(driver.GetSelectedChannel(), 2);
}

TEST_F(VideoPanelGridTest, AStreamRefusedForItsPasswordStaysBlackWhileTheOthersPlay) {
    FGrid->SetLayout(pdsm4, 0);
    for (int32_t n = 1; n <= 4; ++n)
        FGrid->ShowPanel(n, true);
    for (int32_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(FGrid->PlayLive(n, Stream(n, FirstPassword)));
    // The result is not looked at: what counts is that no frame and no picture follow.
    FGrid->PlayLive(4, Stream(4, WrongPassword));
    ASSERT_TRUE(FramesCome({1, 2, 3}));
    // The others have had their frames for a while: the refused one has none.
    const int64_t seen = FGrid->GetFrameCount(1);
    // Ten more frames on channel 1 serve as a clock that gives the refused stream time to show
    // something, if it were going to.
    ProcessEventsUntil([&] { return FGrid->GetFrameCount(1) >= seen + 10; }, std::chrono::seconds(10));
    EXPECT_EQ(FGrid->GetFrameCount(4), 0);
    // Exactly 1.0 means that not one of the sampled pixels is off black.
    EXPECT_EQ(ShareOf(FGrid->GetChannelPanel(4)->grab().toImage(), QColor(Qt::black)), 1.0);
    EXPECT_GT(ShareOf(FGrid->GetChannelPanel(3)->grab().toImage(), ChannelColours[2]), 0.5);
}

TEST_F(VideoPanelGridTest, TheDahuaDriverPlaysLiveChannelsAndAMinuteOfRecording) {
    // Both recorders of the model point to the same simulator and differ in the password, so a
    // difference between their channels comes from the login.
    auto recorder = [&](const std::string& name, const std::string& password) {
        TDvr* dvr = AddDvr(name, dtDahua, 4);
        InTransaction([&] {
            dvr->SetSerial("admin");
            dvr->SetIPAddress("127.0.0.1");
            dvr->SetIPPort(Simulator->Ports("Tessornet_01").Http);
            dvr->SetPassword(password);
        });
        return dvr;
    };
    TDvr* dvr = recorder("Tessornet_01 DVR", FirstPassword);
    TDvr* refused = recorder("Tessornet_01 with a wrong password", WrongPassword);
    std::vector<TVideocamera*> cameras;
    for (const char* name : {"Lobby", "Yard", "Gate", "Stairs"})
        cameras.push_back(AddCamera(name, dvr));
    TVideocamera* refusedCamera = AddCamera("Back door", refused);
    TDahuaDvrDriver driver(*FGrid);
    driver.SetSingleDvr(dvr, false);
    // Set after SetSingleDvr, which has already given the channels their cameras; only the fourth
    // is replaced.
    driver.SetVirtualChannel(4, refusedCamera);
    driver.StartLive();
    ASSERT_TRUE(FramesCome({1, 2, 3}));
    const int64_t seen = FGrid->GetFrameCount(1);
    ProcessEventsUntil([&] { return FGrid->GetFrameCount(1) >= seen + 10; }, std::chrono::seconds(10));
    for (int32_t n = 1; n <= 3; ++n)
        EXPECT_GT(ShareOf(FGrid->GetChannelPanel(n)->grab().toImage(),
                          ChannelColours[static_cast<std::size_t>(n - 1)]),
                  0.5)
            << n;
    // The camera of the recorder that refused the login stays black.
    EXPECT_EQ(FGrid->GetFrameCount(4), 0);
    EXPECT_EQ(ShareOf(FGrid->GetChannelPanel(4)->grab().toImage(), QColor(Qt::black)), 1.0);
    driver.StopVideo();

    // A minute of recording from 10:00:00 on all four channels of the recorder.
    driver.SetVirtualChannel(4, cameras[3]);
    // This moment is 10:00:00 UTC, so the request expected below runs to 10:01:00, one minute
    // later.
    const auto from = std::chrono::system_clock::from_time_t(1765965600);
    driver.Playback(from);
    EXPECT_NE(Simulator->Execute("requests Tessornet_01")
                  .find("GET /kord-dvr/playback channel=4 from=2025-12-17T10:00:00Z to=2025-12-17T10:01:00Z"),
              std::string::npos);
    ASSERT_TRUE(FramesCome({1, 2, 3, 4}));
    EXPECT_GT(ShareOf(FGrid->GetChannelPanel(4)->grab().toImage(), ChannelColours[3]), 0.5);
    // The time is read twice, and the second reading must be later: the recording has to run on,
    // not merely show its first frame.
    const TVideoTime shown = driver.GetPlaybackTime();
    EXPECT_GE(shown, from);
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return driver.GetPlaybackTime() > shown; }, std::chrono::seconds(10)));
    EXPECT_LT(driver.GetPlaybackTime(), from + TDahuaDvrDriver::PlaybackWindow);
    EXPECT_NE(Simulator->Execute("streams Tessornet_01").find("1/archive"), std::string::npos);

    // Live closes the recorder's archive streams.
    driver.StartLive();
    EXPECT_TRUE(driver.GetIsLive());
    ASSERT_TRUE(FramesCome({1, 4}));
    // The simulator learns of a closed stream only after a while, so the list is asked again until
    // no archive stream is left.
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return Simulator->Execute("streams Tessornet_01").find("archive") == std::string::npos; },
        std::chrono::seconds(20)))
        << Simulator->Execute("streams Tessornet_01");
    EXPECT_NE(Simulator->Execute("streams Tessornet_01").find("4/live"), std::string::npos);
}

TEST_F(VideoPanelGridTest, TheDahuaDriverTracesAStreamThatBreaksOff) {
    // Set before the driver is constructed and set back at the end of the test.
    ASSERT_TRUE(KordRegistry().SetInteger("", "DahuaDvrDebugLevel", 1));
    // The model's recorder has eight channels, the recorder itself four: the fifth has no stream.
    TDvr* dvr = AddDvr("Tessornet_01 DVR", dtDahua, 8);
    InTransaction([&] {
        dvr->SetSerial("admin");
        dvr->SetIPAddress("127.0.0.1");
        dvr->SetIPPort(Simulator->Ports("Tessornet_01").Http);
        dvr->SetPassword(FirstPassword);
    });
    std::vector<TVideocamera*> cameras;
    for (const char* name : {"Lobby", "Yard", "Gate", "Stairs", "Roof"})
        cameras.push_back(AddCamera(name, dvr));
    TDahuaDvrDriver driver(*FGrid);
    driver.SetSpliteMode(pdsm4);
    // The fifth camera goes to panel 1 and the first camera to panel 2, so a stream that fails and
    // one that plays stand side by side.
    driver.SetVirtualChannel(1, cameras[4]);
    driver.SetVirtualChannel(2, cameras[0]);
    const std::string mark = "-- before the broken stream --";
    // The mark divides the trace, so lines from earlier tests cannot satisfy the search.
    Trace(mark, tlError);
    // Flushes the tracer, joins the files under its folder, and returns the text from the last
    // mark onward, or nothing if the mark is not there.
    auto traced = [&] {
        TTracer::GetInstance().Flush();
        std::string all;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(TTracer::GetInstance().GetFolder(), error)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::size_t at = all.rfind(mark);
        return at == std::string::npos ? std::string() : all.substr(at);
    };
    driver.StartLive();
    // Put together after StartLive, because the line contains the handle of the driver's login.
    const std::string expected =
        "Disconnect(login=" + std::to_string(driver.GetLoginHandle(dvr)) +
        ", ip=127.0.0.1, port=" + std::to_string(Simulator->Ports("Tessornet_01").Http) + ", user=admin)";
    EXPECT_TRUE(ProcessEventsUntil([&] { return traced().find(expected) != std::string::npos; },
                                   std::chrono::seconds(30)))
        << traced();
    // The other channel plays on.
    EXPECT_TRUE(FramesCome({2}));
    EXPECT_EQ(FGrid->GetFrameCount(1), 0);
    ASSERT_TRUE(KordRegistry().SetInteger("", "DahuaDvrDebugLevel", 0));
}
