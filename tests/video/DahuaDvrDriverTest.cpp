// The Dahua recorder driver against KordDvrSimulator, a process of its own on loopback, on a null
// surface: logins and their refusals, live channels, one minute of playback, and the recorder's clock.
#include "core/video/DvrDriverFixture.h"

#include "PasswordTraceCheck.h"
#include "core/registry/KordRegistry.h"
#include "core/video/DahuaDvrDriver.h"
#include "video/DvrSimulatorProcess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace kord;
using namespace kord::test;

namespace {

// The simulator's two recorders take the first two passwords, one each. WrongPassword belongs to
// neither, so a login with it must be refused whichever recorder it goes to.
const std::string FirstPassword = "Dahua p@ss/1";
const std::string SecondPassword = "Other:pass&2";
const std::string WrongPassword = "Wrong pass 9";

// The call runs during static initialization, so the check is registered before main starts the
// tests. It has to stay below the three strings, which are initialized in the order they are
// written. GoogleTest owns the environment and deletes it, so nothing here may.
[[maybe_unused]] auto* const PasswordCheck = ::testing::AddGlobalTestEnvironment(
    new TPasswordTraceCheck({FirstPassword, SecondPassword, WrongPassword}));

// What the trace holds after a mark of its own.
class TTraceSince {
public:
    // The counter makes every mark of this process different, and the closing dashes keep mark 1
    // from being found inside mark 10.
    TTraceSince() : FMark("-- trace mark " + std::to_string(++Marks) + " --") { Trace(FMark, tlError); }
    std::string Text() const {
        // The trace is read back from its files, so what is still buffered has to be written out
        // first.
        TTracer::GetInstance().Flush();
        std::string all;
        // With an error code, a trace folder that cannot be opened gives an empty loop instead of
        // an exception.
        std::error_code error;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(TTracer::GetInstance().GetFolder(), error)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The last occurrence of the mark counts, and what follows it up to the end of the joined
        // files is returned. Without the mark the result is empty, so a test that looks for a
        // message fails instead of finding an older one.
        const std::size_t at = all.rfind(FMark);
        return at == std::string::npos ? std::string() : all.substr(at + FMark.size());
    }

private:
    static inline int Marks = 0;
    std::string FMark;
};

class DahuaDvrDriverTest : public DvrDriverTest {
protected:
    // One simulator process serves the whole suite. A failed assertion here returns before it is
    // created and leaves Simulator null, which SetUp checks.
    static void SetUpTestSuite() {
        SealFirstSecret("key");
        ASSERT_TRUE(KordRegistry().SetInteger("", "DahuaDvrDebugLevel", 2));
        // The main of the test programs sets KORD_DATA_DIR when it is missing, so getenv does not
        // return null here.
        Simulator = new TDvrSimulatorProcess(
            std::filesystem::path(std::getenv("KORD_DATA_DIR")) / "dahua-simulator",
            {{"Tessornet_01", 4, FirstPassword}, {"Tessornet_02", 4, SecondPassword}});
    }
    static void TearDownTestSuite() {
        delete Simulator;
        Simulator = nullptr;
    }
    void SetUp() override {
        DvrDriverTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running. It must come before
        // ResetRecorders, which uses the pointer unchecked.
        ASSERT_TRUE(Simulator && Simulator->Started());
        ResetRecorders();
    }
    // Both recorders answer again, with this computer's time; what they were asked before is seen.
    static void ResetRecorders() {
        // The simulator outlives a single test, so a refusal, an offline state or a shifted clock
        // would carry over into the next one. The result of Requests is dropped on purpose: the
        // call moves the reading position past the old requests.
        for (const char* serial : {"Tessornet_01", "Tessornet_02"}) {
            Simulator->Execute(std::string("clock ") + serial + " 0");
            Simulator->Execute(std::string("refuse ") + serial + " off");
            Simulator->Execute(std::string("offline ") + serial + " off");
            Simulator->Execute(std::string("time-answer ") + serial + " off");
            Requests(serial);
        }
    }

    // The serial argument picks the simulated recorder and names the DVR, while the stored Serial
    // field receives the user name. The device's own serial is what a login reports in
    // TDvrDeviceInfo.
    TDvr* AddRecorder(const std::string& serial, const std::string& password,
                      const std::string& user = "admin") {
        TDvr* dvr = AddDvr(serial + " DVR", dtDahua, 4);
        InTransaction([&] {
            dvr->SetSerial(user);
            dvr->SetIPAddress("127.0.0.1");
            dvr->SetIPPort(Simulator->Ports(serial).Http);
            dvr->SetPassword(password);
        });
        return dvr;
    }
    // The order of the names matters: the tests expect the first camera on channel 1, the second
    // on channel 2, and so on.
    std::vector<TVideocamera*> AddCameras(TDvr* dvr, const std::vector<std::string>& names) {
        std::vector<TVideocamera*> cameras;
        for (const std::string& name : names)
            cameras.push_back(AddCamera(name, dvr));
        return cameras;
    }
    // The requests the recorder accepted since the last look.
    static std::string Requests(const std::string& serial) {
        // The simulator answers with its whole list each time, and with the word "none" when the
        // list is empty.
        std::string all = Simulator->Execute("requests " + serial);
        if (all == "none") all.clear();
        // Seen holds the length of the list at the last look, 0 for a new serial. After 120
        // characters then and 200 now, the last 80 are returned. The minimum keeps substr from
        // throwing should the list have become shorter. A second call straight after gives an
        // empty string, so callers keep the result if they need it twice.
        std::string fresh = all.substr(std::min(all.size(), Seen[serial]));
        Seen[serial] = all.size();
        return fresh;
    }
    static int64_t ClockOffset(const std::string& serial) {
        const std::string clock = Simulator->Execute("clock " + serial);
        // The offset is the last word of the answer, in seconds, negative when the recorder is
        // behind. With no space in the answer, npos + 1 wraps to 0 and the whole text is parsed.
        return std::stoll(clock.substr(clock.rfind(' ') + 1));
    }
    std::string Rtsp(const std::string& serial) const {
        return "rtsp://127.0.0.1:" + std::to_string(Simulator->Ports(serial).Rtsp);
    }

    static inline TDvrSimulatorProcess* Simulator = nullptr;
    // Static like the simulator, because its request lists also go on from one test to the next.
    static inline std::map<std::string, std::size_t> Seen;
};

} // namespace

TEST_F(DahuaDvrDriverTest, RefusedLoginsAreTracedWithTheirErrorText) {
    TDvrConnection connection = TDvrConnection::Of(*AddRecorder("Tessornet_01", FirstPassword));
    TDvrDeviceInfo info;
    int32_t error = -1;
    const TDvrLoginHandle handle = DahuaLogin(connection, info, error);
    EXPECT_GT(handle, DahuaInvalidHandle);
    EXPECT_EQ(info.Serial, "Tessornet_01");
    EXPECT_EQ(info.ChannelCount, 4);
    EXPECT_EQ(info.RtspPort, Simulator->Ports("Tessornet_01").Rtsp);
    EXPECT_NE(DahuaLogin(connection, info, error), handle) << "every login is a session of its own";

    // Setup is a simulator command, with two exceptions: empty sends nothing, and "scan" is this
    // test's own word for using another port.
    struct TCase {
        std::string Setup;
        std::string User;
        std::string Password;
        int32_t Error;
        std::string Traced;
    };
    const std::vector<TCase> cases = {
        {"", "admin", WrongPassword, dleInvalidPassword, "Login - Invalid password: 1"},
        {"", "operator", FirstPassword, dleInvalidUser, "Login - Invalid user name: 2"},
        {"refuse Tessornet_01 locked", "admin", FirstPassword, dleLocked, "Login - Account locked: 5"},
        {"refuse Tessornet_01 connections", "admin", FirstPassword, dleTooManyConnections,
         "Login - Too many connections: 10"},
        {"offline Tessornet_01 on", "admin", FirstPassword, dleTimeout, "Login - Login overtime: 3"},
        // Nothing listens there: no answer the family knows.
        {"scan", "admin", FirstPassword, dleUnknown, "Login - Unknown error"},
    };
    for (const TCase& c : cases) {
        // Without this the "locked" refusal would still be in force when a later case expects a
        // different error.
        ResetRecorders();
        // Each case changes a copy, so a wrong user, password or port does not reach the next
        // case.
        TDvrConnection refused = connection;
        refused.User = c.User;
        refused.SealedPassword = SealSecret(c.Password);
        if (c.Setup == "scan")
            refused.Port = Simulator->ScanPort();
        else if (!c.Setup.empty())
            Simulator->Execute(c.Setup);
        // The mark is set after the setup and right before the login, so messages of earlier cases
        // cannot satisfy the checks below.
        const TTraceSince trace;
        TDvrDeviceInfo none;
        // The offline recorder gives no answer, so the one-second limit decides how long that case
        // takes.
        EXPECT_EQ(DahuaLogin(refused, none, error, std::chrono::milliseconds(1000)), DahuaInvalidHandle)
            << c.Traced;
        EXPECT_EQ(error, c.Error) << c.Traced;
        const std::string text = trace.Text();
        EXPECT_NE(text.find(c.Traced), std::string::npos) << text;
        // The request is traced before and after, the password masked.
        EXPECT_NE(
            text.find("Login(ip=127.0.0.1, port=" + std::to_string(static_cast<uint16_t>(refused.Port)) +
                      ", user=" + c.User + ", password=******)..."),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("Login returns 0"), std::string::npos) << text;
    }
}

TEST_F(DahuaDvrDriverTest, LiveChannelsPlayExceptThoseOfARecorderThatRefusesTheLogin) {
    TDvr* good = AddRecorder("Tessornet_01", FirstPassword);
    TDvr* refused = AddRecorder("Tessornet_02", WrongPassword);
    const auto cameras = AddCameras(good, {"Lobby", "Yard", "Gate"});
    TVideocamera* stairs = AddCamera("Stairs", refused);
    TNullVideoSurface surface;
    auto created = TGenericDvrDriver::CreateDvrDriver(dtDahua, surface);
    // This has to be a fatal assertion: the static_cast that follows is undefined behaviour for an
    // object of another class.
    ASSERT_NE(dynamic_cast<TDahuaDvrDriver*>(created.get()), nullptr);
    auto& driver = static_cast<TDahuaDvrDriver&>(*created);
    driver.SetSingleDvr(good, false);
    EXPECT_EQ(driver.GetSpliteMode(), pdsm4);
    // The recorder's cameras are on the channels of their numbers; the fourth is free for another.
    for (int32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(driver.GetVirtualChannel(n), cameras[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(driver.GetVirtualChannel(4), nullptr);
    // The fourth channel now shows a camera of a second recorder, so one driver needs two logins,
    // and the second is refused because of its password.
    driver.SetVirtualChannel(4, stairs);

    driver.StartLive();
    for (int32_t panel = 1; panel <= 3; ++panel) {
        EXPECT_TRUE(surface.GetPanel(panel).Live) << panel;
        EXPECT_EQ(surface.GetPanel(panel).Url, Rtsp("Tessornet_01") + "/" + std::to_string(panel) + "/live");
    }
    EXPECT_GT(driver.GetLoginHandle(good), DahuaInvalidHandle);
    // The refused recorder costs its own panel alone: panels 1 to 3 play while panel 4, within the
    // split of four, stays idle. Panel 5 lies outside the split and is hidden.
    EXPECT_EQ(driver.GetLoginHandle(refused), DahuaInvalidHandle);
    EXPECT_FALSE(surface.GetPanel(4).Playing);
    EXPECT_FALSE(surface.GetPanel(5).Visible);

    // Speed, steps and pan-tilt-zoom change nothing and send nothing.
    driver.SetPlaybackSpeed(0);
    driver.StepStream(1);
    EXPECT_FALSE(surface.GetPanel(1).Paused);
    EXPECT_EQ(surface.GetPanel(1).Rate, 1);
    // The command reports success although nothing is sent, so the recorder's request list has to
    // show the difference.
    EXPECT_TRUE(driver.SendPtzCommand(cameras[1], "GotoPreset&PresetID=2", 2));
    // This look also uses up the requests of the logins and the live start, so the playback check
    // further down sees just what came after it.
    EXPECT_EQ(Requests("Tessornet_01").find("/kord-dvr/ptz"), std::string::npos);

    // Playback while live does nothing.
    driver.Playback(std::chrono::system_clock::from_time_t(1765965600));
    EXPECT_TRUE(driver.GetIsLive());
    EXPECT_FALSE(driver.GetIsPlayback());
    EXPECT_TRUE(surface.GetPanel(1).Live);
    EXPECT_EQ(Requests("Tessornet_01").find("/kord-dvr/playback"), std::string::npos);

    // Stopping also forgets the recorders and their login handles and hides the panels, including
    // the fourth, which did not play.
    driver.StopVideo();
    EXPECT_FALSE(driver.GetIsLive());
    EXPECT_TRUE(driver.GetDvrs().empty());
    EXPECT_EQ(driver.GetLoginHandle(good), DahuaInvalidHandle);
    for (int32_t panel = 1; panel <= 4; ++panel) {
        EXPECT_FALSE(surface.GetPanel(panel).Playing) << panel;
        EXPECT_FALSE(surface.GetPanel(panel).Visible) << panel;
    }
}

TEST_F(DahuaDvrDriverTest, PlaybackPlaysExactlyOneMinuteAndLiveStopsIt) {
    TDvr* dvr = AddRecorder("Tessornet_01", FirstPassword);
    const auto cameras = AddCameras(dvr, {"Lobby", "Yard", "Gate", "Stairs"});
    TNullVideoSurface surface;
    TDahuaDvrDriver driver(surface);
    driver.SetSingleDvr(dvr, false);
    // 2025-12-17 10:00:00 universal time.
    const auto from = std::chrono::system_clock::from_time_t(1765965600);
    driver.Playback(from);
    EXPECT_TRUE(driver.GetIsPlayback());
    EXPECT_EQ(driver.GetPlayTime(), from);
    // Kept in a variable because a second call would return an empty string and the checks for
    // channels 2 to 4 would fail.
    const std::string requests = Requests("Tessornet_01");
    // The request names both ends of the range, 10:00:00 and 10:01:00, which is the one minute.
    // The panel's address carries the start alone, as seconds since 1970.
    for (int32_t channel = 1; channel <= 4; ++channel) {
        EXPECT_NE(requests.find("GET /kord-dvr/playback channel=" + std::to_string(channel) +
                                " from=2025-12-17T10:00:00Z to=2025-12-17T10:01:00Z"),
                  std::string::npos)
            << requests;
        const auto& panel = surface.GetPanel(channel);
        EXPECT_FALSE(panel.Live);
        EXPECT_EQ(panel.From, from);
        EXPECT_EQ(panel.Url,
                  Rtsp("Tessornet_01") + "/" + std::to_string(channel) + "/archive?from=1765965600");
    }
    // The on-screen time: the range's start and the first panel's position.
    EXPECT_EQ(driver.GetPlaybackTime(), from);
    // The position moves when the test steps the surface, which is why the time before this line
    // can be compared for equality.
    surface.Step(1, 1);
    EXPECT_GT(driver.GetPlaybackTime(), from);
    int32_t channel = 0;
    EXPECT_FALSE(driver.GetPlaybackChannel(channel)) << "four channels are shown";
    // With one panel and a selected channel the answer is unambiguous, so the call succeeds and
    // fills in the number.
    driver.SetSpliteMode(pdsm1);
    driver.SelectChannel(2);
    EXPECT_TRUE(driver.GetPlaybackChannel(channel));
    EXPECT_EQ(channel, 2);

    // Live stops the playback first.
    driver.StartLive();
    EXPECT_TRUE(driver.GetIsLive());
    EXPECT_FALSE(driver.GetIsPlayback());
    EXPECT_TRUE(surface.GetPanel(1).Live);
    // Panel and channel numbers part here: panel 1 is the single panel and shows the selected
    // channel 2.
    EXPECT_EQ(surface.GetPanel(1).Url, Rtsp("Tessornet_01") + "/2/live");
    EXPECT_EQ(driver.GetPlaybackTime(), TVideoTime{});
}

TEST_F(DahuaDvrDriverTest, TheClockIsReadAndSetAndABadAnswerReadsAsNone) {
    TDvr* dvr = AddRecorder("Tessornet_01", FirstPassword);
    TNullVideoSurface surface;
    TDahuaDvrDriver driver(surface);
    driver.SetSingleDvr(dvr, false);
    // The offset is in seconds against this computer's clock, so -3600 puts the recorder one hour
    // behind.
    Simulator->Execute("clock Tessornet_01 -3600");
    const auto now = std::chrono::system_clock::now();
    const auto read = driver.GetDeviceTime();
    EXPECT_LT(std::chrono::abs(read - (now - std::chrono::hours(1))), std::chrono::seconds(3));
    EXPECT_TRUE(driver.SetDeviceTime(now + std::chrono::minutes(5)));
    // Five minutes are 300 seconds. The time was taken before the clock was read and set, so a
    // second spent on that gives 299, which the tolerance of 2 allows.
    EXPECT_NEAR(static_cast<double>(ClockOffset("Tessornet_01")), 300, 2);

    struct TCase {
        std::string Answer;
        std::string Traced;
    };
    // Three kinds of bad answer are told apart. The first two do not have the form with T and Z.
    // The next two have it but name no real moment, as February has no 30th and the hours end at
    // 23. The last has a good time under the wrong key.
    const std::vector<TCase> cases = {
        {"time=yesterday", "Cannot get Dahua DVR time: malformed answer \"yesterday\""},
        {"time=2025-12-17 10:00:00", "Cannot get Dahua DVR time: malformed answer"},
        {"time=2025-02-30T10:00:00Z", "Cannot get Dahua DVR time - invalid data: 2025-02-30 10:00:00"},
        {"time=2025-12-17T24:00:00Z", "Cannot get Dahua DVR time - invalid data: 2025-12-17 24:00:00"},
        {"clock=2025-12-17T10:00:00Z", "Cannot get Dahua DVR time: the answer holds no time"},
    };
    for (const TCase& c : cases) {
        Simulator->Execute("time-answer Tessornet_01 " + c.Answer);
        const TTraceSince trace;
        EXPECT_EQ(driver.GetDeviceTime(), TVideoTime{}) << c.Answer;
        EXPECT_NE(trace.Text().find(c.Traced), std::string::npos) << trace.Text();
    }
    // Ends the prepared answer, so that the failed read below comes from the refusal and not from
    // the last case.
    Simulator->Execute("time-answer Tessornet_01 off");

    // A refused set answers false and is traced.
    Simulator->Execute("refuse Tessornet_01 locked");
    // One mark covers both failures, since Text reads the files anew at each call and returns
    // everything traced after the mark.
    const TTraceSince trace;
    EXPECT_FALSE(driver.SetDeviceTime(now));
    EXPECT_EQ(driver.GetDeviceTime(), TVideoTime{});
    EXPECT_NE(trace.Text().find("Cannot set Dahua DVR time: "), std::string::npos) << trace.Text();
    EXPECT_NE(trace.Text().find("Cannot get Dahua DVR time: "), std::string::npos) << trace.Text();
}

TEST_F(DahuaDvrDriverTest, TheClockCheckSetsAClockTenMinutesOffAndSkipsAnOfflineRecorder) {
    TDvr* first = AddRecorder("Tessornet_01", FirstPassword);
    AddRecorder("Tessornet_02", SecondPassword);
    Simulator->Execute("clock Tessornet_01 600");
    EXPECT_TRUE(TGenericDvrDriver::SynchronizeTime(first));
    // 600 seconds off is corrected and answers true. 60 seconds off is left alone and answers
    // false, and as nothing writes the clock then, the offset must still be exactly 60.
    EXPECT_LE(std::abs(ClockOffset("Tessornet_01")), 1);
    Simulator->Execute("clock Tessornet_01 60");
    EXPECT_FALSE(TGenericDvrDriver::SynchronizeTime(first));
    EXPECT_EQ(ClockOffset("Tessornet_01"), 60);

    // The first recorder does not answer: it costs its time-out, and the second is still checked.
    Simulator->Execute("offline Tessornet_01 on");
    // This clock is 900 seconds behind where the first was ahead, so corrections in both
    // directions are covered.
    Simulator->Execute("clock Tessornet_02 -900");
    // Drops the earlier requests, so that a time set found below was sent by the check itself.
    Requests("Tessornet_02");
    const TTraceSince trace;
    TGenericDvrDriver::SynchronizeTimeAllDvrs();
    EXPECT_NE(trace.Text().find("Login - Login overtime: 3"), std::string::npos) << trace.Text();
    EXPECT_NE(Requests("Tessornet_02").find("PUT /kord-dvr/time"), std::string::npos);
    EXPECT_LE(std::abs(ClockOffset("Tessornet_02")), 1);
}
