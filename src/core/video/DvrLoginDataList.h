#pragma once
// One login per recorder, shared by every driver that shows its cameras: logging in is slow, and several
// windows (and several drivers in one window) show the same recorder. A login nobody uses any more is
// closed by the pool's own thread at its second check after the last user left (checks every 10 s), so
// a window reopened in between finds it still open.
#include "core/video/DvrControlClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kord {

// A family's login: a session number, or the family's invalid handle when there is none.
using TDvrLoginHandle = int64_t;

// What a login learns of the recorder.
struct TDvrDeviceInfo {
    std::string Serial;
    int32_t ChannelCount = 0;
    int32_t RtspPort = 0;
    std::string Model;
};

// The pool thread's sleep: the real clock, or a test's that moves only when told.
class IDvrLoginClock {
public:
    virtual ~IDvrLoginClock() = default;
    // Sleeps for the period; false at once, and from then on, once Interrupt was called.
    virtual bool Sleep(std::chrono::milliseconds period) = 0;
    virtual void Interrupt() = 0;
};

class TDvrLoginClock final : public IDvrLoginClock {
public:
    bool Sleep(std::chrono::milliseconds period) override;
    void Interrupt() override;

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FInterrupted = false;
};

// One recorder's login.
struct TDvrLoginData {
    int32_t UseCount = 0;
    TDvrLoginHandle Handle = 0;
    // What the login was made with: address, port, the recorder's Serial as the user, and its password
    // in its sealed form (compared, never opened here).
    TDvrConnection Connection;
    const TDvr* Dvr = nullptr;
    TDvrDeviceInfo DeviceInfo;
    // No users at the previous check.
    bool Idle = false;
};

class TDvrLoginDataList {
public:
    // Logs in with the connection data and fills the device information; the invalid handle on failure
    // (the procedure traces why).
    using TLoginProc = std::function<TDvrLoginHandle(const TDvrConnection&, TDvrDeviceInfo&)>;
    using TLogoutProc = std::function<void(const TDvrConnection&, TDvrLoginHandle)>;

    static constexpr std::chrono::milliseconds CheckPeriod{10000};

    // Starts the pool's thread on the clock (the real one when none is given).
    TDvrLoginDataList(TDvrLoginHandle invalidHandle, TLoginProc onLogin, TLogoutProc onLogout,
                      std::unique_ptr<IDvrLoginClock> clock = nullptr);
    // Ends the thread and logs out every valid login, those still in use too.
    ~TDvrLoginDataList();
    TDvrLoginDataList(const TDvrLoginDataList&) = delete;
    TDvrLoginDataList& operator=(const TDvrLoginDataList&) = delete;

    TDvrLoginHandle GetInvalidHandle() const { return FInvalidHandle; }

    // The recorder's login, made now when there is none or when its connection data changed; the
    // device information of the login goes to deviceInfo. A valid answer counts one more user; the
    // invalid handle counts none and the next call tries again.
    TDvrLoginHandle Login(const TDvr* dvr, TDvrDeviceInfo& deviceInfo);
    // One user of that login leaves. A login replaced by newer connection data is closed here when its
    // last user leaves; the current one waits for the checks.
    void Logout(const TDvr* dvr, TDvrLoginHandle handle);
    // One check of the thread: a login without users is marked at the first and closed at the second;
    // an entry whose login failed is dropped without a logout.
    void CollectGarbage();

    // What the pool holds, for the drivers' status and the tests: the current entry of the recorder
    // (none when there is none) and the number of entries, replaced ones included.
    std::optional<TDvrLoginData> Find(const TDvr* dvr) const;
    std::size_t GetCount() const;

private:
    void Execute();
    // Logs the entry out when its login is valid (it is removed by the caller).
    void DoLogout(const TDvrLoginData& entry);
    bool IsValid(TDvrLoginHandle handle) const { return handle != FInvalidHandle; }

    const TDvrLoginHandle FInvalidHandle;
    const TLoginProc FOnLogin;
    const TLogoutProc FOnLogout;
    std::unique_ptr<IDvrLoginClock> FClock;
    mutable std::mutex FLock;
    std::map<const TDvr*, TDvrLoginData> FEntries;
    // Logins replaced by newer connection data while users still held them.
    std::vector<TDvrLoginData> FReplaced;
    std::thread FThread;
};

} // namespace kord
