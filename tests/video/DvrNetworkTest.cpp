// The recorder framework against KordDvrSimulator, a process of its own on loopback: control requests
// with digest login, the clock check, playback, pan-tilt-zoom and the discovery probe.
#include "core/video/DvrDriverFixture.h"

#include "PasswordTraceCheck.h"
#include "core/registry/KordRegistry.h"
#include "core/video/DvrHelper.h"
#include "core/video/NetworkDvrDriver.h"
#include "video/DvrSimulatorProcess.h"

#include <cstdlib>

using namespace kord;
using namespace kord::test;

namespace {

const std::string FirstPassword = "Rec0rder p@ss/1";
const std::string SecondPassword = "Other:pass&2";
const std::string WrongPassword = "Wrong pass 9";

[[maybe_unused]] auto* const PasswordCheck = ::testing::AddGlobalTestEnvironment(
    new TPasswordTraceCheck({FirstPassword, SecondPassword, WrongPassword}));

std::filesystem::path DataFolder() {
    return std::filesystem::path(std::getenv("KORD_DATA_DIR"));
}

class DvrNetworkTest : public DvrDriverTest {
protected:
    static void SetUpTestSuite() {
        // The installation's key, which seals the recorders' passwords.
        SealFirstSecret("key");
        Simulator =
            new TDvrSimulatorProcess(DataFolder() / "dvr-simulator", {{"Tessornet_01", 4, FirstPassword},
                                                                      {"Tessornet_02", 8, SecondPassword}});
    }
    static void TearDownTestSuite() {
        delete Simulator;
        Simulator = nullptr;
    }
    void SetUp() override {
        DvrDriverTest::SetUp();
        ASSERT_TRUE(Simulator && Simulator->Started());
        TGenericDvrDriver::RegisterDvrDriverClass(dtHikvision, [](IVideoSurface& surface) {
            return std::make_unique<TNetworkDvrDriver>(dtHikvision, surface);
        });
        // What earlier tests asked of the recorders is forgotten by looking at it.
        Simulator->Execute("clock Tessornet_01 0");
    }
    void TearDown() override {
        TGenericDvrDriver::RegisterDvrDriverClass(dtHikvision, {});
        DvrDriverTest::TearDown();
    }

    TDvr* AddRecorder(const std::string& serial, const std::string& password, int32_t channels = 4) {
        TDvr* dvr = AddDvr(serial + " DVR", dtHikvision, channels);
        InTransaction([&] {
            dvr->SetSerial("admin");
            dvr->SetIPAddress("127.0.0.1");
            dvr->SetIPPort(Simulator->Ports(serial).Http);
            dvr->SetPassword(password);
        });
        return dvr;
    }
    static TDvrConnection Connection(const std::string& serial, const std::string& password) {
        TDvrConnection connection;
        connection.Name = serial;
        connection.Host = "127.0.0.1";
        connection.Port = Simulator->Ports(serial).Http;
        connection.User = "admin";
        connection.SealedPassword = SealSecret(password);
        return connection;
    }
    // The requests the recorder accepted since the last look.
    static std::string Requests(const std::string& serial) {
        std::string all = Simulator->Execute("requests " + serial);
        std::string fresh = all.substr(std::min(all.size(), Seen[serial]));
        Seen[serial] = all.size();
        return fresh;
    }

    static inline TDvrSimulatorProcess* Simulator = nullptr;
    static inline std::map<std::string, std::size_t> Seen;
};

} // namespace

TEST_F(DvrNetworkTest, ControlRequestsNeedTheRecordersPassword) {
    const TDvrControlClient wrong(Connection("Tessornet_01", WrongPassword));
    EXPECT_EQ(wrong.Request("GET", "/kord-dvr/device").Status, 401);
    try {
        wrong.Values("GET", "/kord-dvr/time");
        ADD_FAILURE() << "a refused login must fail";
    } catch (const EDvrRequestError& e) {
        EXPECT_NE(std::string(e.what()).find("401"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find(WrongPassword), std::string::npos);
    }
    // Another recorder's password is no good either.
    EXPECT_EQ(
        TDvrControlClient(Connection("Tessornet_01", SecondPassword)).Request("GET", "/kord-dvr/time").Status,
        401);

    const TDvrControlClient client(Connection("Tessornet_01", FirstPassword));
    const auto device = client.Values("GET", "/kord-dvr/device");
    EXPECT_EQ(device.at("serial"), "Tessornet_01");
    EXPECT_EQ(device.at("channels"), "4");
    EXPECT_EQ(device.at("rtsp-port"), std::to_string(Simulator->Ports("Tessornet_01").Rtsp));
    EXPECT_EQ(client.Request("GET", "/kord-dvr/nothing").Status, 404);
    // An event clip: an AVI file of the range's frames.
    const auto clip =
        client.Request("GET", "/kord-dvr/clip",
                       {{"channel", "3"}, {"from", "2025-12-17T05:40:00Z"}, {"to", "2025-12-17T05:40:02Z"}});
    EXPECT_EQ(clip.Status, 200);
    EXPECT_EQ(clip.Body.substr(0, 4), "RIFF");
    EXPECT_EQ(clip.Body.substr(8, 4), "AVI ");
    // The main header: 100 ms a frame, 20 frames for the two seconds.
    auto word = [&](std::size_t at) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4 && at + i < clip.Body.size(); ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(clip.Body[at + i])) << (8 * i);
        return value;
    };
    ASSERT_EQ(clip.Body.substr(24, 4), "avih");
    EXPECT_EQ(word(32), 100000u);
    EXPECT_EQ(word(48), 20u);
    EXPECT_EQ(
        client
            .Request("GET", "/kord-dvr/clip",
                     {{"channel", "3"}, {"from", "2025-12-17T05:40:00Z"}, {"to", "2025-12-17T06:40:00Z"}})
            .Status,
        400);
    // Health reports queued at the recorder come once, in order.
    Simulator->Execute("health Tessornet_01 Disk 2 failed");
    Simulator->Execute("health Tessornet_01 Video loss on channel 3");
    EXPECT_EQ(client.Request("GET", "/kord-dvr/health").Body, "Disk 2 failed\nVideo loss on channel 3\n");
    EXPECT_EQ(client.Request("GET", "/kord-dvr/health").Body, "");
    // Values are percent-encoded: "&" and "=" of a command arrive as they were.
    EXPECT_EQ(client
                  .Request("POST", "/kord-dvr/ptz",
                           {{"channel", "2"}, {"command", "GotoPreset&PresetID=3"}, {"value", "2"}})
                  .Status,
              200);
    EXPECT_EQ(client.Request("POST", "/kord-dvr/ptz", {{"channel", "5"}, {"command", "Stop"}}).Status, 400);
    EXPECT_NE(
        Requests("Tessornet_01").find("POST /kord-dvr/ptz channel=2 command=GotoPreset&PresetID=3 value=2"),
        std::string::npos);
}

TEST_F(DvrNetworkTest, AnUnreachableRecorderIsAnErrorWithinTheConnectTimeOut) {
    TDvrConnection connection = Connection("Tessornet_01", FirstPassword);
    // The scan port takes datagrams only: nothing listens for a connection there.
    connection.Port = Simulator->ScanPort();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(TDvrControlClient(connection).Request("GET", "/kord-dvr/time"), EDvrRequestError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DvrNetworkTest, TheClockCheckSetsOnlyAClockThatIsOff) {
    TDvr* dvr = AddRecorder("Tessornet_01", FirstPassword);
    struct TCase {
        int32_t Offset;
        bool Set;
    };
    for (const TCase& c : {TCase{600, true}, TCase{-300, true}, TCase{30, false}, TCase{-90, false}}) {
        Simulator->Execute("clock Tessornet_01 " + std::to_string(c.Offset));
        Requests("Tessornet_01");
        EXPECT_EQ(TGenericDvrDriver::SynchronizeTime(dvr), c.Set) << c.Offset;
        const std::string requests = Requests("Tessornet_01");
        EXPECT_NE(requests.find("GET /kord-dvr/time"), std::string::npos) << requests;
        EXPECT_EQ(requests.find("PUT /kord-dvr/time") != std::string::npos, c.Set) << requests;
        // Set, the clock is this computer's again.
        const std::string clock = Simulator->Execute("clock Tessornet_01");
        const int64_t offset = std::stoll(clock.substr(clock.rfind(' ') + 1));
        if (c.Set)
            EXPECT_LE(std::abs(offset), 2) << clock;
        else
            EXPECT_EQ(offset, c.Offset) << clock;
    }
    // A recorder of a family without a driver is left alone.
    InTransaction([&] { dvr->SetDvrType(dtDevLine); });
    Simulator->Execute("clock Tessornet_01 600");
    EXPECT_FALSE(TGenericDvrDriver::SynchronizeTime(dvr));
    // Every recorder of the site: the one with a wrong password is traced and skipped.
    InTransaction([&] { dvr->SetDvrType(dtHikvision); });
    AddRecorder("Tessornet_02", WrongPassword, 8);
    TGenericDvrDriver::SynchronizeTimeAllDvrs();
    const std::string clock = Simulator->Execute("clock Tessornet_01");
    EXPECT_LE(std::abs(std::stoll(clock.substr(clock.rfind(' ') + 1))), 2) << clock;
    EXPECT_EQ(Requests("Tessornet_02").find("/kord-dvr/time"), std::string::npos);
}

TEST_F(DvrNetworkTest, LiveVideoAndPlaybackPlayTheRecordersStreams) {
    TDvr* first = AddRecorder("Tessornet_01", FirstPassword);
    TDvr* locked = AddRecorder("Tessornet_02", WrongPassword, 8);
    std::vector<TVideocamera*> cameras;
    for (const char* name : {"Lobby", "Yard", "Gate"})
        cameras.push_back(AddCamera(name, first));
    TVideocamera* stairs = AddCamera("Stairs", locked);
    TNullVideoSurface surface;
    TNetworkDvrDriver driver(dtHikvision, surface);
    driver.BeginUpdateChannels();
    driver.SetSpliteMode(pdsm4);
    for (int32_t n = 1; n <= 3; ++n)
        driver.SetVirtualChannel(n, cameras[static_cast<std::size_t>(n - 1)]);
    driver.SetVirtualChannel(4, stairs);
    driver.EndUpdateChannels();
    driver.StartLive();

    const std::string rtsp = "rtsp://127.0.0.1:" + std::to_string(Simulator->Ports("Tessornet_01").Rtsp);
    for (int32_t panel = 1; panel <= 3; ++panel) {
        EXPECT_TRUE(surface.GetPanel(panel).Live) << panel;
        EXPECT_EQ(surface.GetPanel(panel).Url, rtsp + "/" + std::to_string(panel) + "/live");
    }
    // The recorder refused the login: its channel stays black, the others play.
    EXPECT_TRUE(driver.IsLoggedIn(first));
    EXPECT_FALSE(driver.IsLoggedIn(locked));
    EXPECT_FALSE(surface.GetPanel(4).Playing);

    // Playback of a minute from a moment, on the channels shown.
    const auto from = std::chrono::system_clock::from_time_t(1765950000);
    Requests("Tessornet_01");
    driver.Playback(from);
    EXPECT_TRUE(driver.GetIsPlayback());
    EXPECT_FALSE(driver.GetIsLive());
    EXPECT_EQ(surface.GetPanel(2).Url, rtsp + "/2/archive?from=1765950000");
    EXPECT_FALSE(surface.GetPanel(2).Live);
    EXPECT_EQ(surface.GetPanel(2).From, from);
    EXPECT_NE(Requests("Tessornet_01")
                  .find("GET /kord-dvr/playback channel=2 from=2025-12-17T05:40:00Z "
                        "to=2025-12-17T05:41:00Z"),
              std::string::npos);
    driver.SetPlaybackSpeed(0);
    EXPECT_TRUE(surface.GetPanel(1).Paused);
    driver.SetPlaybackSpeed(-2);
    EXPECT_FALSE(surface.GetPanel(1).Paused);
    EXPECT_EQ(surface.GetPanel(1).Rate, -2);
    driver.StepStream(1);
    EXPECT_EQ(driver.GetPlaybackTime(), from + std::chrono::milliseconds(40));

    // Pan-tilt-zoom goes to the camera's channel on its recorder.
    EXPECT_TRUE(driver.SendPtzCommand(cameras[2], "GotoPreset&PresetID=5", 2));
    EXPECT_NE(
        Requests("Tessornet_01").find("POST /kord-dvr/ptz channel=3 command=GotoPreset&PresetID=5 value=2"),
        std::string::npos);
    EXPECT_FALSE(driver.SendPtzCommand(stairs, "GotoPreset&PresetID=1", 2))
        << "the recorder refuses the login";
    driver.StopVideo();
    EXPECT_FALSE(surface.GetPanel(1).Playing);
}

TEST_F(DvrNetworkTest, TheScanListsEachRecorderOnceAndSkipsMalformedAnswers) {
    Simulator->Execute("scan-answer IP:127.0.0.1|SERIAL:Broken|CH:99|PORT:80");
    Simulator->Execute("scan-answer garbage");
    const auto lines = TDvrHelper::ScanDvr("127.0.0.1", static_cast<uint16_t>(Simulator->ScanPort()));
    const std::vector<std::string> expected = {"IP:127.0.0.1|SERIAL:Tessornet_01|CH:4|PORT:" +
                                                   std::to_string(Simulator->Ports("Tessornet_01").Http),
                                               "IP:127.0.0.1|SERIAL:Tessornet_02|CH:8|PORT:" +
                                                   std::to_string(Simulator->Ports("Tessornet_02").Http)};
    EXPECT_EQ(lines, expected);
    // An offline recorder does not answer.
    Simulator->Execute("offline Tessornet_02 on");
    EXPECT_EQ(TDvrHelper::ScanDvr("127.0.0.1", static_cast<uint16_t>(Simulator->ScanPort())),
              std::vector<std::string>{expected[0]});
    Simulator->Execute("offline Tessornet_02 off");

    const std::vector<std::pair<std::string, bool>> answers = {
        {"IP:10.0.0.7|SERIAL:Tessornet_03|CH:16|PORT:8000", true},
        {"IP:10.0.0.7|SERIAL:Tessornet_03|CH:16", false},
        {"IP:10.0.0.7|SERIAL:|CH:16|PORT:8000", false},
        {"IP:10.0.0.300|SERIAL:Tessornet_03|CH:16|PORT:8000", false},
        {"IP:10.0.0.7|SERIAL:Tessornet_03|CH:0|PORT:8000", false},
        {"IP:10.0.0.7|SERIAL:Tessornet_03|CH:16|PORT:70000", false},
        {"IP:10.0.0.7|SERIAL:Tessornet_03|CH:16x|PORT:8000", false},
        {"SERIAL:Tessornet_03|IP:10.0.0.7|CH:16|PORT:8000", false},
        {"IP:10.0.0.7|SERIAL:Tess ornet|CH:16|PORT:8000", false},
    };
    for (const auto& [answer, valid] : answers)
        EXPECT_EQ(TDvrHelper::ParseScanAnswer(answer).has_value(), valid) << answer;
}
