#pragma once
// The library's tasks: framing (job, block, delay, instance lock, transit) and the command tasks that talk
// to a device. Creating a task sends nothing; a job starts its task tree.
#include "hwapi/ApiObjects.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kord::qhx {

using TTaskDone = std::function<void(TQhxMcTaskState state, const std::string& error)>;

class TTask : public TApiObject {
public:
    ~TTask() override = default;
    // Runs the task; done is called exactly once unless Cancel comes first, never inside Start.
    virtual void Start(TTaskDone done) = 0;
    // Stops the task; done is not called any more.
    virtual void Cancel() = 0;
    virtual std::vector<QhxHandle> Children() const { return {}; }
    bool Owned = false; // belongs to a job or another task
    // set on a job's own task: the share of the work done, in percent
    std::function<void(int)> OnProgress;

protected:
    // Guards deferred work against a task that was cancelled or finished meanwhile.
    std::shared_ptr<char> FToken = std::make_shared<char>();
    void NewToken() { FToken = std::make_shared<char>(); }
};

class TDelayTask : public TTask {
public:
    explicit TDelayTask(uint32_t ms) : FMs(ms) {}
    void Start(TTaskDone done) override;
    void Cancel() override;
    ~TDelayTask() override { Cancel(); }

private:
    uint32_t FMs;
    uint64_t FTimer = 0;
};

class TBlockTask : public TTask {
public:
    TBlockTask(std::vector<QhxHandle> tasks, TQhxMcTaskExecution execution)
        : FTasks(std::move(tasks)), FExecution(execution) {}
    void Start(TTaskDone done) override;
    void Cancel() override;
    std::vector<QhxHandle> Children() const override { return FTasks; }

private:
    void Next();
    std::vector<QhxHandle> FTasks;
    TQhxMcTaskExecution FExecution;
    std::size_t FIndex = 0;
    bool FAnyFailed = false;
    std::string FFirstError;
    TTaskDone FDone;
    TTask* FRunning = nullptr;
};

// Runs its task only while no other instance lock of the same device runs one.
class TInstanceLockTask : public TTask {
public:
    TInstanceLockTask(QhxHandle task, QhxHandle device) : FTask(task), FDevice(device) {}
    ~TInstanceLockTask() override { Cancel(); }
    void Start(TTaskDone done) override;
    void Cancel() override;
    std::vector<QhxHandle> Children() const override { return {FTask}; }

private:
    QhxHandle FTask;
    QhxHandle FDevice;
    bool FWaiting = false;
    bool FHolding = false;
};

// A task for a slave behind a radio-bus master, carried through the master's command protocol.
class TTransitTask : public TTask {
public:
    TTransitTask(QhxHandle masterCommand, QhxHandle slaveConnection, QhxHandle task)
        : FMasterCommand(masterCommand), FSlaveConnection(slaveConnection), FTask(task) {}
    void Start(TTaskDone done) override;
    void Cancel() override;
    std::vector<QhxHandle> Children() const override { return {FTask}; }

private:
    QhxHandle FMasterCommand, FSlaveConnection, FTask;
};

// One request of a command task: its command and payload, optionally for another slave connection.
struct TCommandStep {
    uint8_t Command = 0;
    std::vector<uint8_t> Payload;
    QhxHandle SlaveConnection = 0; // 0: the task's own
};

class TCommandTask : public TTask {
public:
    enum TKind {
        ckSimple,   // the steps as built
        ckTypeGet,  // publishes type and version when asked to
        ckStateGet, // publishes the source states
        ckPoll,     // state get every period until closed
        ckLogGet,   // reads the log until empty, publishing the records
        ckLogEnsureEmpty,
        ckMemoryWrite,
        ckMemoryRead,
        ckFirmware,
        ckConstants,
        ckDateTime,
        ckChecksum, // the CRC-16 of a memory range or of a table, kept in Checksum
    };
    TCommandTask(TKind kind, QhxHandle command, QhxHandle slaveConnection)
        : Kind(kind), Command(command), SlaveConnection(slaveConnection) {}
    ~TCommandTask() override { Cancel(); }
    void Start(TTaskDone done) override;
    void Cancel() override;

    TKind Kind;
    QhxHandle Command;
    QhxHandle SlaveConnection;
    std::deque<TCommandStep> Steps;
    bool Publish = true;
    int PeriodMs = 0;
    uint8_t State = 0; // memory writes and log-ensure-empty: the state the device takes
    bool WithTimeZone = false;
    // memory writes: blocks of (address, data, mask)
    struct TBlock {
        uint32_t Address;
        std::vector<uint8_t> Data;
        std::vector<uint8_t> Mask;
        uint32_t SectorSize;
    };
    std::vector<TBlock> Blocks;
    // memory reads
    uint32_t Address = 0, Size = 0, SectorSize = 0;
    std::vector<uint8_t> Result;
    bool Succeeded = false;
    // firmware
    std::vector<uint8_t> Image;
    uint32_t BlockSize = 512;
    // checksums: what (0 a memory range at Address of Size bytes, else a table number) and table index
    uint8_t ChecksumOf = 0, ChecksumIndex = 0;
    uint16_t Checksum = 0;
    uint32_t ChecksumSize = 0; // bytes the device summed
    // constants
    uint16_t ConstantMask = 0;
    uint16_t Constants[12] = {};

private:
    void BuildSteps();
    void SendNext();
    void OnAnswer(const TWireMessage& answer);
    void Finish(TQhxMcTaskState state, const std::string& error);
    void SchedulePoll();

    TTaskDone FDone;
    uint64_t FRequest = 0;
    uint64_t FTimer = 0;
    std::size_t FTotalSteps = 0;
    uint64_t FLogConfirm = 0;
    bool FRunning = false;
    bool FInStart = false;
};

} // namespace kord::qhx
