#pragma once
// The only road from the drivers to the hardware: owns the native hardware library for the whole
// process on a thread of its own (TQhxDispatcher). Public operations queue work to that thread; there
// native tasks become jobs, alone or in a caller's task block, and each job's finish handler runs once.
#include "hwapi/FactoryKey.h"
#include "hwapi/QhxApi.h"
#include "link/generic/QhxDispatcher.h"
#include "rtl/ThreadSafety.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kord {

using TQhxKey = std::array<uint8_t, 32>;
// An installation key of all zeros means none was made yet.
inline constexpr TQhxKey ZeroGostKey{};

// What the host reads from its settings for the manager.
struct TQhxConnectionSettings {
    // Spoken only to devices not yet paired with this installation.
    TQhxKey FactoryKey = qhx::DefaultFactoryKey;
    uint16_t UdpPort = 28002;
    // Handed to the library at its start (for example "SerialPort.COM3" and its device path).
    std::map<std::string, std::string> LibrarySettings;
    // The device path of a serial port name ("COM3"), from the host's port map; empty when unknown.
    std::function<std::string(const std::string& portName)> SerialPortPath;
};

// A job's finish handler: success is true only for a task that succeeded.
using TJobHandler = std::function<void(bool success)>;

class TQhxConnectionManager {
public:
    // onFatal runs when the thread gave up after too many errors: the host must stop.
    explicit TQhxConnectionManager(TQhxConnectionSettings settings = {}, std::function<void()> onFatal = {});
    // Stops the library on its thread, then the thread.
    ~TQhxConnectionManager();
    TQhxConnectionManager(const TQhxConnectionManager&) = delete;
    TQhxConnectionManager& operator=(const TQhxConnectionManager&) = delete;

    // Once, by the device manager: a zero key is replaced by a new one (read it back with
    // GetInstallationKey to store it); then the library starts on the thread.
    void Initialize(const TQhxNativeMdDeviceSerial& systemSerial, const TQhxKey& key);
    TQhxKey GetInstallationKey() const;
    // 32 bytes from the kernel's random source.
    static TQhxKey GenerateNewKey();

    // Any thread. A call made by a thread with an open task block carries that block: the tasks it adds
    // on the manager's thread join it.
    void CallAsync(std::string name, std::function<void()> call);
    bool IsOnThread() const noexcept { return FDispatcher.IsOnThread(); }
    bool IsAlive() const noexcept { return FDispatcher.IsAlive(); }

    // Any thread: opens the caller's task block; what this thread's calls add until EndTaskBlock becomes
    // one native block (the first failure skips the rest), run as one job under the instance lock of
    // lockDevice (0: none), and onFinished runs once with its result. A second opening raises.
    void BeginTaskBlock(std::function<void(bool success)> onFinished, QhxHandle lockDevice = 0);
    // Any thread: closes the caller's block (nothing without one) and queues it to run.
    void EndTaskBlock();

    // ---- on the manager's thread ----
    // Joins the block of the call being run, else becomes a job without handler; answers that job, or 0
    // when the task joined a block.
    QhxHandle AddTaskToBlock(QhxHandle task);
    void AddJob(QhxHandle job, TJobHandler handler);
    void JobFinished(QhxHandle job, const char* errorMessage, TQhxMcTaskState state);
    // An E1 protocol of the transport kind (2 Ethernet, 6 Wi-Fi). A paired device gets the installation
    // key (first) and the factory key; one not yet paired the factory key alone.
    QhxHandle CreateE1Protocol(uint8_t kind, uint8_t options, bool paired);
    QhxHandle GetUdpPort() const { return FUdpPort; }
    // The port of that COM number, opened for its first user and shared with the next ones; 0 (traced)
    // when it cannot be opened.
    QhxHandle OpenSerialPort(int number);
    // Releases one use; the last one closes the port.
    void CloseSerialPort(int number);
    // Any thread: the number of "COM1".."COM255"; -1 (traced) for any other name.
    static int GetSerialPortNumber(const std::string& portName);
    QhxHandle GetHost() const { return FHost; }

private:
    struct TTaskBlock {
        std::function<void(bool)> OnFinished;
        QhxHandle LockDevice = 0;
        std::vector<QhxHandle> Tasks;
    };

    void StartInternal();
    void InternalShutdown();
    void EndTaskBlockInternal(const std::shared_ptr<TTaskBlock>& block);

    const TQhxConnectionSettings FSettings;
    mutable TMutex FLock;
    TQhxNativeMdDeviceSerial FSystemSerial GUARDED_BY(FLock){};
    TQhxKey FInstallationKey GUARDED_BY(FLock){};
    std::map<std::thread::id, std::shared_ptr<TTaskBlock>> FOpenBlocks GUARDED_BY(FLock);
    // thread only
    bool FStarted = false;
    QhxHandle FHost = 0;
    QhxHandle FFactoryKeyHandle = 0;
    QhxHandle FInstallationKeyHandle = 0;
    QhxHandle FUdpPort = 0;
    std::vector<TJobHandler> FJobs;
    struct TSerialPortUse {
        QhxHandle Port = 0;
        int Users = 0;
    };
    std::vector<TSerialPortUse> FSerialPorts; // by COM number minus 1
    std::shared_ptr<TTaskBlock> FCallBlock;
    // last, so the thread ends before anything it uses goes
    TQhxDispatcher FDispatcher;
};

} // namespace kord
