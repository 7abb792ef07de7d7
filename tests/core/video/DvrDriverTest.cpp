// The recorder driver framework on a null surface: the class registry, virtual channels, split modes,
// pan-tilt-zoom, showing a target, the channel layout and the panel grid's clicks.
#include "DvrDriverFixture.h"

using namespace kord;
using namespace kord::test;

namespace {

class TRegistration {
public:
    explicit TRegistration(std::initializer_list<TDvrType> types) : FTypes(types) {
        for (TDvrType type : FTypes) {
            FBuiltIn.push_back(TGenericDvrDriver::GetDvrDriverClass(type));
            TGenericDvrDriver::RegisterDvrDriverClass(type, [type](IVideoSurface& surface) {
                return std::make_unique<TNotingDvrDriver>(type, surface);
            });
        }
    }
    // The built-in classes come back.
    ~TRegistration() {
        for (std::size_t i = 0; i < FTypes.size(); ++i)
            TGenericDvrDriver::RegisterDvrDriverClass(FTypes[i], FBuiltIn[i]);
    }

private:
    std::vector<TDvrType> FTypes;
    std::vector<TGenericDvrDriver::TDriverClass> FBuiltIn;
};

TVideoRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left, top, right, bottom};
}

} // namespace

TEST_F(DvrDriverTest, OnlyRegisteredFamiliesGetADriver) {
    TRegistration registration({dtDahua, dtHikvision});
    TNullVideoSurface surface;
    for (TDvrType type : {dtDevLine, dtIntellex, dtHunter, dtPinetron})
        EXPECT_EQ(TGenericDvrDriver::CreateDvrDriver(type, surface), nullptr) << DvrTypeStrings[type];
    auto driver = TGenericDvrDriver::CreateDvrDriver(dtHikvision, surface);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetDvrType(), dtHikvision);
    EXPECT_EQ(driver->GetSpliteMode(), pdsmUnknown);
    EXPECT_EQ(driver->GetSelectedChannel(), 0);
}

TEST_F(DvrDriverTest, ASingleRecorderChoosesTheSplitModeFromItsChannelCount) {
    const std::vector<std::pair<int32_t, TPinetronDvrSpliteMode>> cases = {
        {4, pdsm4}, {6, pdsm1}, {8, pdsm8}, {16, pdsm16}, {32, pdsm1}, {64, pdsm64}};
    TNullVideoSurface surface;
    TNotingDvrDriver driver(dtHikvision, surface);
    TDvr* other = AddDvr("Tessornet_01 DVR", dtHikvision, 4);
    driver.AddDvr(other);
    for (const auto& [channels, mode] : cases) {
        TDvr* dvr = AddDvr("Tessornet_" + std::to_string(channels), dtHikvision, channels);
        driver.SetSingleDvr(dvr, false);
        EXPECT_EQ(driver.GetSpliteMode(), mode) << channels << " channels";
        EXPECT_EQ(surface.GetMode(), mode) << "the surface is laid out again";
        ASSERT_EQ(driver.GetDvrs().size(), 1u);
        EXPECT_EQ(driver.GetDvrs()[0].Dvr, dvr);
        EXPECT_EQ(driver.GetDvrs()[0].Serial, dvr->GetSerial());
    }
}

TEST_F(DvrDriverTest, VirtualChannelsTakeOnlyCamerasOfTheDriversFamily) {
    TNullVideoSurface surface;
    TNotingDvrDriver driver(dtHikvision, surface);
    TVideocamera* dahua = AddCamera("Gate", AddDvr("Tessornet_01 Dahua", dtDahua, 4));
    TVideocamera* x = AddCamera("Front door", AddDvr("Tessornet_01 Hikvision", dtHikvision, 4));
    TVideocamera* loose = AddCamera("Loose camera", nullptr);

    driver.SetVirtualChannel(1, dahua);
    driver.SetVirtualChannel(3, loose);
    EXPECT_EQ(driver.GetVirtualChannel(1), nullptr);
    EXPECT_EQ(driver.GetVirtualChannel(3), nullptr);
    EXPECT_EQ(driver.ChannelUpdates, 0);

    driver.SetVirtualChannel(2, x);
    driver.SetVirtualChannel(2, x); // already there: nothing
    EXPECT_EQ(driver.ChannelUpdates, 1);
    driver.SetVirtualChannel(5, x);
    EXPECT_EQ(driver.GetVirtualChannel(2), nullptr);
    EXPECT_EQ(driver.GetVirtualChannel(5), x);
    EXPECT_EQ(driver.ChannelUpdates, 2);
    driver.SetVirtualChannel(5, nullptr);
    EXPECT_EQ(driver.GetVirtualChannel(5), nullptr);
    // Outside 1..64 nothing is touched.
    driver.SetVirtualChannel(65, x);
    driver.SetVirtualChannel(0, x);
    EXPECT_EQ(driver.ChannelOfCamera(x), 0);
    EXPECT_EQ(driver.GetVirtualChannel(65), nullptr);

    // An update bracket reports once at its end, and an unmatched end nothing.
    const int32_t before = driver.ChannelUpdates;
    driver.BeginUpdateChannels();
    driver.EndUpdateChannels();
    driver.EndUpdateChannels();
    EXPECT_EQ(driver.ChannelUpdates, before + 1);
}

TEST_F(DvrDriverTest, PtzCommandsGoToTheCamerasChannel) {
    TNullVideoSurface surface;
    TNotingDvrDriver driver(dtHikvision, surface);
    TDvr* dvr = AddDvr("Tessornet_01 DVR", dtHikvision, 8);
    TVideocamera* onChannel = AddCamera("Lobby", dvr);
    TVideocamera* onNone = AddCamera("Yard", dvr);
    driver.SetVirtualChannel(3, onChannel);
    std::vector<int32_t> selections;
    driver.SetOnChannelSelect([&](TGenericDvrDriver&, int32_t channel) { selections.push_back(channel); });

    EXPECT_FALSE(driver.SendPtzCommand(onNone, "GotoPreset&PresetID=1", 2));
    EXPECT_TRUE(driver.Sent.empty());
    EXPECT_EQ(driver.GetSelectedChannel(), 0);

    EXPECT_TRUE(driver.SendPtzCommand(onChannel, "GotoPreset&PresetID=4", 2));
    // None: the selected channel's camera; an empty command sends nothing but succeeds.
    EXPECT_TRUE(driver.SendPtzCommand(nullptr, "SavePreset&PresetID=2", 2));
    EXPECT_TRUE(driver.SendPtzCommand(onChannel, "", 2));
    using TSent = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(driver.Sent, (TSent{{3, "GotoPreset&PresetID=4"}, {3, "SavePreset&PresetID=2"}}));
    EXPECT_EQ(selections, std::vector<int32_t>{3});
    EXPECT_EQ(surface.GetSelected(), 3);
}

TEST_F(DvrDriverTest, TargetsAreShownThroughTheirReactions) {
    TController* controller = AddController("Tessornet_01", Driver(DravoType, 4, 0));
    TPhysicalDoor* door = AddDoor("Main door", dtTwoSided, controller);
    TDvr* dvr = AddDvr("Tessornet_01 DVR", dtHikvision, 4);
    TVideocamera* doorCamera = AddCamera("Main door camera", dvr);
    TVideocamera* yard = AddCamera("Yard", dvr);
    TVideocamera* dahua = AddCamera("Dahua gate", AddDvr("Tessornet_02 DVR", dtDahua, 4));
    AddReaction("Way in", door->GetEntrance(), doorCamera, "GotoPreset&PresetID=3");
    AddReaction("Way in, other family", door->GetEntrance(), dahua, "GotoPreset&PresetID=9");

    TNullVideoSurface surface;
    TNotingDvrDriver driver(dtHikvision, surface);
    driver.SetVirtualChannel(2, doorCamera);
    driver.SetVirtualChannel(4, yard);

    // The physical entrance has no reaction of its own: its logical entrance's is used.
    EXPECT_TRUE(driver.ShowTarget(door->GetPhysicalEntrance(), ""));
    using TSent = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(driver.Sent, (TSent{{2, "GotoPreset&PresetID=3"}}));
    // A camera without reactions is shown as it is.
    EXPECT_TRUE(driver.ShowTarget(yard, ""));
    EXPECT_EQ(driver.GetSelectedChannel(), 4);
    EXPECT_EQ(driver.Sent.size(), 1u);
    // The exit has no reaction, nor has its logical point.
    EXPECT_FALSE(driver.ShowTarget(door->GetPhysicalExit(), ""));

    // The camera for an object: only cameras of supported families count.
    EXPECT_EQ(TGenericDvrDriver::GetVideocameraForTarget(door->GetPhysicalEntrance()), doorCamera);
    EXPECT_EQ(TGenericDvrDriver::GetVideocameraForTarget(yard), yard);
    EXPECT_EQ(TGenericDvrDriver::GetVideocameraForTargetPair(door->GetPhysicalExit(), yard), yard);
    SetSupportedDvrTypes(TDvrTypes().set(dtDahua));
    EXPECT_EQ(TGenericDvrDriver::GetVideocameraForTarget(door->GetEntrance()), dahua);
    EXPECT_EQ(TGenericDvrDriver::GetVideocameraForTarget(yard), nullptr);
}

TEST_F(DvrDriverTest, DeletedRecordersAndCamerasLeaveTheChannels) {
    TNullVideoSurface surface;
    TNotingDvrDriver driver(dtHikvision, surface);
    TDvr* first = AddDvr("Tessornet_01 DVR", dtHikvision, 4);
    TDvr* second = AddDvr("Tessornet_02 DVR", dtHikvision, 4);
    TVideocamera* a = AddCamera("Lobby", first);
    TVideocamera* b = AddCamera("Yard", first);
    TVideocamera* c = AddCamera("Gate", second);
    driver.StartDvrStatusHandling();
    ASSERT_EQ(driver.GetDvrs().size(), 2u);
    driver.SetVirtualChannel(1, a);
    driver.SetVirtualChannel(2, b);
    driver.SetVirtualChannel(3, c);

    InTransaction([&] { b->Destroy(); });
    EXPECT_EQ(driver.GetVirtualChannel(2), nullptr);
    EXPECT_EQ(driver.GetVirtualChannel(1), a);
    InTransaction([&] { second->Destroy(); });
    EXPECT_EQ(driver.GetVirtualChannel(3), nullptr);
    ASSERT_EQ(driver.GetDvrs().size(), 1u);
    EXPECT_EQ(driver.GetDvrs()[0].Dvr, first);
    EXPECT_EQ(driver.GetVirtualChannel(1), a);
}

TEST(DvrLayoutTest, ChannelRectanglesFollowTheSplitMode) {
    struct TCase {
        TPinetronDvrSpliteMode Mode;
        int32_t Channel;
        TVideoRect Expected;
    };
    const std::vector<TCase> cases = {
        {pdsm6, 1, Rect(0, 0, 200, 200)},       {pdsm6, 2, Rect(200, 0, 300, 100)},
        {pdsm6, 6, Rect(200, 200, 300, 300)},   {pdsm1, 1, Rect(0, 0, 300, 300)},
        {pdsm4, 4, Rect(150, 150, 300, 300)},   {pdsm7, 3, Rect(0, 150, 150, 300)},
        {pdsm8, 1, Rect(0, 0, 225, 225)},       {pdsm8, 8, Rect(225, 225, 300, 300)},
        {pdsm10, 2, Rect(150, 0, 300, 150)},    {pdsm9, 5, Rect(100, 100, 200, 200)},
        {pdsm64, 64, Rect(262, 262, 299, 299)}, {pdsm4, 5, Rect(0, 0, 0, 0)},
        {pdsmUnknown, 1, Rect(0, 0, 0, 0)},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetChannelRect(c.Mode, 300, 300, c.Channel), c.Expected)
            << "mode " << c.Mode << ", channel " << c.Channel;
    // Every channel of a mode lies inside the area, and no two overlap.
    for (int32_t mode = pdsm1; mode <= pdsm64; ++mode) {
        const auto m = static_cast<TPinetronDvrSpliteMode>(mode);
        int64_t area = 0;
        for (int32_t n = 1; n <= SpliteModeChannelCount(m); ++n) {
            const TVideoRect r = GetChannelRect(m, 640, 480, n);
            EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= 640 && r.Bottom <= 480) << mode << "/" << n;
            area += int64_t{r.Width()} * r.Height();
        }
        EXPECT_LE(area, 640 * 480) << "mode " << mode;
    }
}

TEST(DvrLayoutTest, PanelsSitInACentred4To3BoxShrunkByOnePixel) {
    EXPECT_EQ(VideoBoxRect(400, 400), Rect(0, 50, 400, 350));
    EXPECT_EQ(VideoBoxRect(800, 300), Rect(200, 0, 600, 300));
    EXPECT_EQ(VideoBoxRect(640, 480), Rect(0, 0, 640, 480));
    EXPECT_EQ(ChannelPanelRect(pdsm6, 300, 300, 1, 0), Rect(1, 1, 199, 199));
    EXPECT_EQ(ChannelPanelRect(pdsm6, 300, 300, 6, 0), Rect(201, 201, 299, 299));
    // Maximized: that channel takes the box, the others of the mode nothing.
    EXPECT_EQ(ChannelPanelRect(pdsm4, 300, 300, 3, 3), Rect(1, 1, 299, 299));
    EXPECT_TRUE(ChannelPanelRect(pdsm4, 300, 300, 1, 3).IsEmpty());
    EXPECT_TRUE(ChannelPanelRect(pdsm4, 300, 300, 5, 0).IsEmpty());
}

TEST_F(DvrDriverTest, ClicksSelectAndADoubleClickMaximizesOnlyLiveVideoOfSeveralChannels) {
    TNullVideoSurface surface;
    TNotingDvrDriver driver(dtHikvision, surface);
    TDvr* dvr = AddDvr("Tessornet_01 DVR", dtHikvision, 4);
    driver.SetSingleDvr(dvr, false);
    surface.Click(2);
    EXPECT_EQ(driver.GetSelectedChannel(), 2);
    EXPECT_EQ(surface.GetSelected(), 2);

    // Not live yet.
    surface.DblClick(3);
    EXPECT_EQ(driver.GetChannelMaximized(), 0);
    EXPECT_EQ(driver.GetSelectedChannel(), 2);
    driver.StartLive();
    surface.DblClick(3);
    EXPECT_EQ(driver.GetChannelMaximized(), 3);
    EXPECT_EQ(surface.GetMaximized(), 3);
    surface.DblClick(3);
    EXPECT_EQ(surface.GetMaximized(), 0);

    // Playing back, or in a single-channel mode, a double click changes nothing.
    driver.Playback(std::chrono::system_clock::now());
    surface.DblClick(4);
    EXPECT_EQ(driver.GetSelectedChannel(), 3);
    EXPECT_EQ(surface.GetMaximized(), 0);
    driver.StopVideo();
    driver.SetSpliteMode(pdsm1);
    driver.StartLive();
    surface.DblClick(1);
    EXPECT_EQ(driver.GetSelectedChannel(), 3);
    EXPECT_EQ(surface.GetMaximized(), 0);
}

TEST_F(DvrDriverTest, AChannelThatFailsToStartStaysBlackWhileTheOthersPlay) {
    TNullVideoSurface surface;
    TNotingDvrDriver driver(dtHikvision, surface);
    TDvr* dvr = AddDvr("Tessornet_01 DVR", dtHikvision, 4);
    std::vector<TVideocamera*> cameras;
    for (const char* name : {"Lobby", "Yard", "Gate", "Stairs"})
        cameras.push_back(AddCamera(name, dvr));
    driver.SetSpliteMode(pdsm4);
    for (int32_t n = 1; n <= 4; ++n)
        driver.SetVirtualChannel(n, cameras[static_cast<std::size_t>(n - 1)]);
    driver.Failing = {2};
    driver.StartLive();
    for (int32_t panel = 1; panel <= 4; ++panel) {
        EXPECT_TRUE(surface.GetPanel(panel).Visible) << panel;
        EXPECT_EQ(surface.GetPanel(panel).Playing, panel != 2) << panel;
    }
    EXPECT_EQ(surface.GetPanel(3).Url, "rtsp://127.0.0.1/Tessornet_01 DVR/2");
    EXPECT_FALSE(surface.GetPanel(5).Visible);
    ASSERT_EQ(driver.GetDvrs().size(), 1u);

    // In one-channel mode the panel shows the selected channel.
    driver.StopVideo();
    driver.SetSpliteMode(pdsm1);
    driver.SelectChannel(4);
    driver.StartLive();
    EXPECT_EQ(surface.GetPanel(1).Url, "rtsp://127.0.0.1/Tessornet_01 DVR/3");
    EXPECT_FALSE(surface.GetPanel(2).Visible);
}

TEST(VideoSourceTest, PasswordsNeverShowInALoggableAddress) {
    const TVideoSource source{"rtsp://127.0.0.1:8554/live/1", "admin", "p@ss:w/rd"};
    EXPECT_EQ(source.LoggableUrl(), "rtsp://admin:******@127.0.0.1:8554/live/1");
    EXPECT_EQ(source.UrlWithCredentials(), "rtsp://admin:p%40ss%3Aw%2Frd@127.0.0.1:8554/live/1");
    EXPECT_EQ((TVideoSource{"rtsp://127.0.0.1/1", "", ""}).LoggableUrl(), "rtsp://127.0.0.1/1");
}
