// The recorder login pool with login procedures that note their calls and a clock that moves only when
// the test says: shared logins, the two checks before a logout, failed logins, changed connection data
// and the end of the pool.
#include "core/video/DvrDriverFixture.h"

#include "core/registry/KordRegistry.h"
#include "core/video/DvrLoginDataList.h"

#include <condition_variable>
#include <mutex>

using namespace kord;
using namespace kord::test;

namespace {

// Moves only in Advance, which returns once the pool's thread has done what the time asked of it and
// sleeps again.
class TManualClock final : public IDvrLoginClock {
public:
    bool Sleep(std::chrono::milliseconds period) override {
        std::unique_lock lock(FLock);
        FDeadline = FNow + period;
        FSleeping = true;
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return FInterrupted || FNow >= FDeadline; });
        FSleeping = false;
        FChanged.notify_all();
        return !FInterrupted;
    }
    void Interrupt() override {
        std::lock_guard lock(FLock);
        FInterrupted = true;
        FChanged.notify_all();
    }
    void Advance(std::chrono::milliseconds by) {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FSleeping; });
        FNow += by;
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return FSleeping && FDeadline > FNow; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::chrono::milliseconds FNow{0};
    std::chrono::milliseconds FDeadline{0};
    bool FSleeping = false;
    bool FInterrupted = false;
};

// What the login procedures were asked, in order: "login USER", "logout USER HANDLE".
class TNotedCalls {
public:
    void Add(std::string call) {
        std::lock_guard lock(FLock);
        FCalls.push_back(std::move(call));
    }
    // The calls since the last look.
    std::vector<std::string> Take() {
        std::lock_guard lock(FLock);
        return std::exchange(FCalls, {});
    }

private:
    std::mutex FLock;
    std::vector<std::string> FCalls;
};

using TCalls = std::vector<std::string>;
constexpr TDvrLoginHandle Invalid = -1;

class DvrLoginDataListTest : public DvrDriverTest {
protected:
    static void SetUpTestSuite() { SealFirstSecret("key"); }
    void SetUp() override {
        DvrDriverTest::SetUp();
        auto clock = std::make_unique<TManualClock>();
        FClock = clock.get();
        FPool = std::make_unique<TDvrLoginDataList>(
            Invalid,
            [this](const TDvrConnection& connection, TDvrDeviceInfo& info) {
                FCalls.Add("login " + connection.User);
                if (FFailing.contains(connection.User)) return Invalid;
                info.Serial = connection.User + "-device";
                info.ChannelCount = connection.ChannelCount;
                return ++FLastHandle;
            },
            [this](const TDvrConnection& connection, TDvrLoginHandle handle) {
                FCalls.Add("logout " + connection.User + " " + std::to_string(handle));
            },
            std::move(clock));
        FDvr = AddRecorder("Tessornet_01");
    }
    void TearDown() override {
        FPool.reset();
        DvrDriverTest::TearDown();
    }
    TDvr* AddRecorder(const std::string& serial) {
        TDvr* dvr = AddDvr(serial + " DVR", dtDahua, 4);
        InTransaction([&] {
            dvr->SetSerial(serial);
            dvr->SetIPAddress("127.0.0.1");
            dvr->SetIPPort(37777);
            dvr->SetPassword("Recorder pass 1");
        });
        return dvr;
    }
    TDvrLoginHandle Login(TDvr* dvr) {
        TDvrDeviceInfo info;
        return FPool->Login(dvr, info);
    }
    void Check() { FClock->Advance(TDvrLoginDataList::CheckPeriod); }

    TManualClock* FClock = nullptr;
    TNotedCalls FCalls;
    std::set<std::string> FFailing;
    TDvrLoginHandle FLastHandle = 0;
    std::unique_ptr<TDvrLoginDataList> FPool;
    TDvr* FDvr = nullptr;
};

} // namespace

TEST_F(DvrLoginDataListTest, TwoUsersShareALoginThatClosesAtTheSecondCheckAfterBothLeft) {
    TDvrDeviceInfo first, second;
    const TDvrLoginHandle handle = FPool->Login(FDvr, first);
    EXPECT_EQ(FPool->Login(FDvr, second), handle);
    EXPECT_EQ(FCalls.Take(), TCalls{"login Tessornet_01"});
    EXPECT_EQ(second.Serial, "Tessornet_01-device");
    EXPECT_EQ(second.ChannelCount, 4);
    EXPECT_EQ(FPool->Find(FDvr)->UseCount, 2);

    // While one user is left, the checks keep the login.
    FPool->Logout(FDvr, handle);
    Check();
    Check();
    EXPECT_EQ(FCalls.Take(), TCalls{});
    // After the last one: the first check marks it, the second closes it.
    FPool->Logout(FDvr, handle);
    Check();
    EXPECT_EQ(FCalls.Take(), TCalls{});
    EXPECT_TRUE(FPool->Find(FDvr)->Idle);
    Check();
    EXPECT_EQ(FCalls.Take(), TCalls{"logout Tessornet_01 " + std::to_string(handle)});
    EXPECT_FALSE(FPool->Find(FDvr));

    // A recorder that is asked for again gets a new login.
    EXPECT_NE(Login(FDvr), handle);
    EXPECT_EQ(FCalls.Take(), TCalls{"login Tessornet_01"});
}

TEST_F(DvrLoginDataListTest, ALoginTakenAgainBeforeTheSecondCheckIsKept) {
    const TDvrLoginHandle handle = Login(FDvr);
    FPool->Logout(FDvr, handle);
    Check();
    EXPECT_EQ(Login(FDvr), handle);
    EXPECT_FALSE(FPool->Find(FDvr)->Idle);
    Check();
    Check();
    Check();
    EXPECT_EQ(FCalls.Take(), TCalls{"login Tessornet_01"});
    EXPECT_EQ(FPool->Find(FDvr)->Handle, handle);
    // More logouts than logins leave the count at none rather than below.
    FPool->Logout(FDvr, handle);
    FPool->Logout(FDvr, handle);
    EXPECT_EQ(FPool->Find(FDvr)->UseCount, 0);
}

TEST_F(DvrLoginDataListTest, NewConnectionDataGetANewLoginAndTheOldOneClosesWhenItsUsersLeave) {
    const TDvrLoginHandle old = Login(FDvr);
    EXPECT_EQ(Login(FDvr), old);
    InTransaction([&] { FDvr->SetPassword("Recorder pass 2"); });
    const TDvrLoginHandle current = Login(FDvr);
    EXPECT_NE(current, old);
    // The old login stays open for the two users still on it.
    EXPECT_EQ(FCalls.Take(), (TCalls{"login Tessornet_01", "login Tessornet_01"}));
    EXPECT_EQ(FPool->GetCount(), 2u);
    Check();
    Check();
    FPool->Logout(FDvr, old);
    EXPECT_EQ(FCalls.Take(), TCalls{});
    FPool->Logout(FDvr, old);
    EXPECT_EQ(FCalls.Take(), TCalls{"logout Tessornet_01 " + std::to_string(old)});
    EXPECT_EQ(FPool->GetCount(), 1u);
    EXPECT_EQ(FPool->Find(FDvr)->UseCount, 1);

    // Without users, a change closes the login at once and makes the next.
    FPool->Logout(FDvr, current);
    InTransaction([&] { FDvr->SetIPPort(37778); });
    const TDvrLoginHandle third = Login(FDvr);
    EXPECT_EQ(FCalls.Take(),
              (TCalls{"logout Tessornet_01 " + std::to_string(current), "login Tessornet_01"}));
    EXPECT_EQ(FPool->Find(FDvr)->Handle, third);
    EXPECT_EQ(FPool->Find(FDvr)->Connection.Port, 37778);
}

TEST_F(DvrLoginDataListTest, AFailedLoginIsTriedAgainAndDroppedWithoutALogout) {
    FFailing.insert("Tessornet_01");
    TDvrDeviceInfo info;
    info.Serial = "stale";
    EXPECT_EQ(FPool->Login(FDvr, info), Invalid);
    EXPECT_EQ(info.Serial, "");
    EXPECT_EQ(Login(FDvr), Invalid);
    EXPECT_EQ(FPool->Find(FDvr)->UseCount, 0);
    FPool->Logout(FDvr, Invalid);
    EXPECT_EQ(FCalls.Take(), (TCalls{"login Tessornet_01", "login Tessornet_01"}));
    Check();
    EXPECT_TRUE(FPool->Find(FDvr));
    Check();
    EXPECT_FALSE(FPool->Find(FDvr));
    EXPECT_EQ(FCalls.Take(), TCalls{});

    // Once the recorder takes the login, it counts.
    FFailing.clear();
    EXPECT_NE(Login(FDvr), Invalid);
    EXPECT_EQ(FPool->Find(FDvr)->UseCount, 1);
}

TEST_F(DvrLoginDataListTest, TheEndOfThePoolLogsOutEveryValidLogin) {
    TDvr* second = AddRecorder("Tessornet_02");
    TDvr* failing = AddRecorder("Tessornet_03");
    FFailing.insert("Tessornet_03");
    const TDvrLoginHandle replaced = Login(FDvr);
    InTransaction([&] { FDvr->SetIPAddress("127.0.0.2"); });
    const TDvrLoginHandle current = Login(FDvr);
    const TDvrLoginHandle idle = Login(second);
    FPool->Logout(second, idle);
    Login(failing);
    FCalls.Take();
    FPool.reset();
    auto calls = FCalls.Take();
    std::sort(calls.begin(), calls.end());
    TCalls expected{"logout Tessornet_01 " + std::to_string(current),
                    "logout Tessornet_01 " + std::to_string(replaced),
                    "logout Tessornet_02 " + std::to_string(idle)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
}
