/*
 * Runs asynchronous tasks on the manager's event loop. Tasks that carry other tasks look them up
 * by handle when they need them and start them with a callback; command tasks turn their settings
 * into a queue of requests and send one at a time. Each Start makes a new token, and callbacks
 * that touch a task hold it weakly, so resetting the token in Cancel silences work already queued.
 * In a command task control circles between SendNext and OnAnswer until the queue is empty and
 * Finish reports the result; a poll goes round through a timer instead.
 */
#include "hwapi/Tasks.h"

#include "hwapi/ApiManager.h"
#include "rtl/Hash.h"
#include "rtl/UndoOnFailure.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace kord::qhx {

namespace {

TApiManager& M() {
    return TApiManager::Instance();
}

// Runs fn from the loop soon, never inside the caller.
void Soon(std::weak_ptr<char> token, std::function<void()> fn) {
    // The token is checked when the loop runs the function, so a Cancel between posting and
    // running still drops it.
    M().Loop().Post([token, fn = std::move(fn)] {
        if (!token.expired()) fn();
    });
}

const char* StatusText(uint8_t status) {
    switch (status) {
    case wsUnknownCommand:
        return "Device does not know the command";
    case wsBadArguments:
        return "Device refused the command's arguments";
    case wsNotSupported:
        return "Device does not support the command";
    case wsRejected:
        return "Device rejected the command";
    case wsNoSuchDevice:
        return "No such device on the bus";
    default:
        return "Device answered with an unknown status";
    }
}

const char* InvalidReply = "Device answered with an invalid reply";

} // namespace

// ---- delay ----

void TDelayTask::Start(TTaskDone done) {
    NewToken();
    std::weak_ptr<char> token = FToken;
    FTimer = M().Loop().AddTimer(TEventLoop::NowMs() + FMs, [this, token, done] {
        if (token.expired()) return;
        // Cleared before done, so a Cancel made from done does not try to stop a timer that has
        // already fired.
        FTimer = 0;
        done(qhxMcTaskSucceeded, {});
    });
}

void TDelayTask::Cancel() {
    FToken.reset();
    if (FTimer != 0 && M().Started()) M().Loop().CancelTimer(FTimer);
    FTimer = 0;
}

// ---- block ----

void TBlockTask::Start(TTaskDone done) {
    NewToken();
    FDone = std::move(done);
    FIndex = 0;
    FAnyFailed = false;
    FFirstError.clear();
    // Even the first child starts from the loop; otherwise an empty block would call done inside
    // Start.
    Soon(FToken, [this] { Next(); });
}

// Starts the child at FIndex and is called again when that child completes. A failure under
// qhxMcTaskExecuteUntilFailed moves FIndex to the end, so the next call reports. With children A,
// B, C and B failing, FIndex becomes 3 and C does not start; in another mode C still runs, and the
// block fails with B's error.
void TBlockTask::Next() {
    if (FIndex >= FTasks.size()) {
        FRunning = nullptr;
        // The callback is moved out and the token reset before the call, so done may start this
        // block again without its new state being wiped afterwards.
        auto done = std::move(FDone);
        FToken.reset();
        done(FAnyFailed ? qhxMcTaskFailed : qhxMcTaskSucceeded, FFirstError);
        return;
    }
    TTask* task = M().Find<TTask>(FTasks[FIndex++]);
    if (task == nullptr) {
        FAnyFailed = true;
        if (FFirstError.empty()) FFirstError = "A task of the block was closed";
        if (FExecution == qhxMcTaskExecuteUntilFailed) FIndex = FTasks.size();
        Next();
        return;
    }
    FRunning = task;
    std::weak_ptr<char> token = FToken;
    task->Start([this, token](TQhxMcTaskState state, const std::string& error) {
        if (token.expired()) return;
        FRunning = nullptr;
        if (state != qhxMcTaskSucceeded) {
            // FAnyFailed is read before it is set; in the other order the first error text would
            // be lost.
            if (!FAnyFailed) FFirstError = error;
            FAnyFailed = true;
            if (FExecution == qhxMcTaskExecuteUntilFailed) FIndex = FTasks.size();
        }
        Next();
    });
}

void TBlockTask::Cancel() {
    FToken.reset();
    if (FRunning != nullptr) FRunning->Cancel();
    FRunning = nullptr;
}

// ---- instance lock ----

void TInstanceLockTask::Start(TTaskDone done) {
    NewToken();
    std::weak_ptr<char> token = FToken;
    // Set before Lock is called, so that the clearing in the callback stands even if the callback
    // runs at once. The lock is requested, given up and released with this as the key.
    FWaiting = true;
    M().Lock(FDevice, this, [this, token, done] {
        if (token.expired()) return;
        FWaiting = false;
        FHolding = true;
        // The lookup waits for the lock because the task can be closed in the meantime. That path
        // must release the lock too, or the device would stay locked.
        TTask* task = M().Find<TTask>(FTask);
        if (task == nullptr) {
            FHolding = false;
            M().Unlock(FDevice, this);
            done(qhxMcTaskFailed, "The locked task was closed");
            return;
        }
        task->Start([this, token, done](TQhxMcTaskState state, const std::string& error) {
            if (token.expired()) return;
            FHolding = false;
            // Released before done, so whatever done starts on the same device finds this lock
            // free.
            M().Unlock(FDevice, this);
            done(state, error);
        });
    });
}

void TInstanceLockTask::Cancel() {
    FToken.reset();
    // The destructor comes through here as well, so the manager may already be stopped; then
    // neither locks nor tasks are touched.
    if (!M().Started()) return;
    if (FWaiting) M().CancelLockWait(FDevice, this);
    if (FHolding) {
        // The child is stopped before the lock goes, so the next holder does not start beside it.
        if (TTask* task = M().Find<TTask>(FTask)) task->Cancel();
        M().Unlock(FDevice, this);
    }
    FWaiting = FHolding = false;
}

// ---- transit ----

void TTransitTask::Start(TTaskDone done) {
    NewToken();
    TTask* task = M().Find<TTask>(FTask);
    // A command task is redirected to the master's command handle and the slave connection before
    // it starts, and keeps these values afterwards. A task of another class starts unchanged. The
    // cast of a null task gives null, so the test for a closed task can follow.
    if (auto* command = dynamic_cast<TCommandTask*>(task); command != nullptr && FSlaveConnection != 0) {
        command->Command = FMasterCommand;
        command->SlaveConnection = FSlaveConnection;
    }
    if (task == nullptr) {
        Soon(FToken, [done] { done(qhxMcTaskFailed, "The carried task was closed"); });
        return;
    }
    std::weak_ptr<char> token = FToken;
    task->Start([token, done](TQhxMcTaskState state, const std::string& error) {
        if (!token.expired()) done(state, error);
    });
}

void TTransitTask::Cancel() {
    FToken.reset();
    if (M().Started())
        if (TTask* task = M().Find<TTask>(FTask)) task->Cancel();
}

// ---- command tasks ----

void TCommandTask::BuildSteps() {
    auto step = [this](uint8_t command, std::vector<uint8_t> payload = {}) {
        Steps.push_back({command, std::move(payload), 0});
    };
    switch (Kind) {
    case ckTypeGet:
        step(wcTypeGet);
        break;
    case ckStateGet:
    case ckPoll:
        step(wcStateGet);
        break;
    case ckLogGet:
    case ckLogEnsureEmpty:
        // FLogConfirm is 0 in the first request of a run; later requests, built in OnAnswer, carry
        // the value returned by the hand-over.
        step(wcLogGet, TLeWriter().U64(FLogConfirm).U8(MaxLogRecordsPerMessage).Bytes);
        break;
    case ckDateTime: {
        auto now = std::chrono::system_clock::now();
        int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        // Without a time zone the device gets local wall-clock time in the same millisecond count:
        // at two hours east of UTC, tm_gmtoff is 7200 and 7200000 ms are added. The last byte of
        // the request tells the two forms apart.
        if (!WithTimeZone) {
            std::time_t t = std::chrono::system_clock::to_time_t(now);
            std::tm local{};
            localtime_r(&t, &local);
            ms += static_cast<int64_t>(local.tm_gmtoff) * 1000;
        }
        step(wcDateTimeSet, TLeWriter().I64(ms).U8(WithTimeZone ? 1 : 0).Bytes);
        break;
    }
    case ckMemoryWrite: {
        std::vector<TCommandStep> pages;
        for (const TBlock& block : Blocks) {
            // A piece must not cross a page boundary, and a sector smaller than MemoryPageSize
            // takes the place of the page. With a page of 256, 100 bytes at address 200 become 56
            // bytes up to address 256 and then 44.
            uint32_t page = block.SectorSize > 0 && block.SectorSize < MemoryPageSize
                                ? block.SectorSize
                                : static_cast<uint32_t>(MemoryPageSize);
            uint32_t offset = 0;
            uint32_t size = static_cast<uint32_t>(block.Data.size());
            while (offset < size) {
                uint32_t address = block.Address + offset;
                uint32_t length = std::min(size - offset, page - address % page);
                bool masked = !block.Mask.empty();
                // A piece whose mask bytes are all zero is not sent. A mask that is not empty must
                // be at least as long as the data, since both are read at the same offsets.
                if (masked && std::all_of(block.Mask.begin() + offset, block.Mask.begin() + offset + length,
                                          [](uint8_t b) { return b == 0; })) {
                    offset += length;
                    continue;
                }
                TLeWriter w;
                w.U32(address).U16(static_cast<uint16_t>(length)).U8(State).U8(masked ? 1 : 0);
                w.Raw(block.Data.data() + offset, length);
                if (masked) w.Raw(block.Mask.data() + offset, length);
                pages.push_back({wcMemoryWrite, std::move(w.Bytes), 0});
                offset += length;
            }
        }
        // With nothing to write, one request of length 0 still carries State to the device, and
        // front and back below have an element to work on.
        if (pages.empty())
            pages.push_back({wcMemoryWrite, TLeWriter().U32(0).U16(0).U8(State).U8(0).Bytes, 0});
        // Byte 7 holds the flags, after four bytes of address, two of length and one of State. Bit
        // 1 means masked, 2 the first page and 4 the last; a single masked page ends up with 7.
        pages.front().Payload[7] |= 2;
        pages.back().Payload[7] |= 4;
        Steps.insert(Steps.end(), pages.begin(), pages.end());
        break;
    }
    case ckMemoryRead: {
        // Answers are appended to Result in request order, so bytes of an earlier run must go
        // first. A Size of 2500 gives requests for 1024, 1024 and 452 bytes.
        Result.clear();
        uint32_t chunk = 1024;
        for (uint32_t offset = 0; offset < Size; offset += chunk)
            step(wcMemoryRead, TLeWriter().U32(Address + offset).U16(std::min(chunk, Size - offset)).Bytes);
        break;
    }
    case ckFirmware: {
        // The clamped value is both announced in the begin request and used for cutting, so the
        // two agree: a BlockSize of 4 becomes 16. An image of 1000 bytes in blocks of 512 goes out
        // as 512 and 488, and the end request carries the CRC of the whole image.
        uint32_t block = std::clamp<uint32_t>(BlockSize, 16, 1024);
        step(wcFirmwareBegin, TLeWriter().U32(static_cast<uint32_t>(Image.size())).U16(block).Bytes);
        for (uint32_t offset = 0; offset < Image.size(); offset += block) {
            TLeWriter w;
            w.U32(offset).Raw(Image.data() + offset, std::min<std::size_t>(block, Image.size() - offset));
            step(wcFirmwareBlock, std::move(w.Bytes));
        }
        uint16_t crc = TCRC16::GetInstanceStandard().CalculateThreadSafe(Image.data(), Image.size());
        step(wcFirmwareEnd, TLeWriter().U16(crc).Bytes);
        break;
    }
    case ckConstants: {
        TLeWriter w;
        // All twelve values are sent whatever the mask says, so the payload keeps one length.
        w.U16(ConstantMask);
        for (uint16_t c : Constants)
            w.U16(c);
        step(wcConstantsSet, std::move(w.Bytes));
        break;
    }
    case ckChecksum:
        step(wcChecksumGet, TLeWriter().U8(ChecksumOf).U8(ChecksumIndex).U32(Address).U32(Size).Bytes);
        break;
    case ckSimple:
        break;
    }
}

void TCommandTask::Start(TTaskDone done) {
    NewToken();
    FDone = std::move(done);
    FRunning = true;
    FLogConfirm = 0;
    // Steps left by a run that was cut short would otherwise be sent again ahead of the new ones.
    if (Kind != ckSimple) Steps.clear();
    BuildSteps();
    FTotalSteps = Steps.size();
    // the first request leaves at once; a finish during Start reaches done only from the loop
    FInStart = true;
    SendNext();
    FInStart = false;
}

// Sends the front step but leaves it queued until the answer arrives, because OnAnswer checks the
// reply against its request. An empty queue means success, or for a poll the end of one round.
void TCommandTask::SendNext() {
    if (Steps.empty()) {
        if (Kind == ckPoll) {
            SchedulePoll();
            return;
        }
        Succeeded = true;
        Finish(qhxMcTaskSucceeded, {});
        return;
    }
    TRoute route;
    std::string error;
    const TCommandStep& step = Steps.front();
    if (!M().ResolveRoute(Command, step.SlaveConnection != 0 ? step.SlaveConnection : SlaveConnection, route,
                          error)) {
        // For a poll, a missing route, a failed request or a refusal only costs the round. The
        // unsent or unanswered step is still in the queue and must be cleared, since BuildSteps
        // appends a new one next time.
        if (Kind == ckPoll) {
            Steps.clear();
            SchedulePoll();
            return;
        }
        Finish(qhxMcTaskFailed, error);
        return;
    }
    std::weak_ptr<char> token = FToken;
    FRequest = M().SendRequest(route, step.Command, step.Payload,
                               [this, token](const TWireMessage* answer, const std::string& failure) {
                                   if (token.expired()) return;
                                   // Cleared first, so that the Cancel inside Finish does not
                                   // cancel a request that is already answered.
                                   FRequest = 0;
                                   if (answer == nullptr) {
                                       if (Kind == ckPoll) {
                                           Steps.clear();
                                           SchedulePoll();
                                           return;
                                       }
                                       Finish(qhxMcTaskFailed, failure);
                                       return;
                                   }
                                   OnAnswer(*answer);
                               });
}

void TCommandTask::SchedulePoll() {
    std::weak_ptr<char> token = FToken;
    // The period counts from the end of a round, so the time for the answer comes on top. The
    // floor of 10 ms keeps a PeriodMs of 0 from spinning the loop.
    FTimer = M().Loop().AddTimer(TEventLoop::NowMs() + std::max(PeriodMs, 10), [this, token] {
        if (token.expired()) return;
        FTimer = 0;
        BuildSteps();
        SendNext();
    });
}

void TCommandTask::OnAnswer(const TWireMessage& answer) {
    TCommandStep step = std::move(Steps.front());
    Steps.pop_front();
    // With 4 steps and 3 left this reports 100 * (4 - 3) / 4 = 25. The min keeps the unsigned
    // subtraction from wrapping should the queue hold more than the starting total.
    if (OnProgress && FTotalSteps > 1 && Kind != ckPoll && answer.Status == wsOk)
        OnProgress(static_cast<int>(100 * (FTotalSteps - std::min(FTotalSteps, Steps.size())) / FTotalSteps));
    if (answer.Status != wsOk) {
        if (Kind == ckPoll) {
            Steps.clear();
            SchedulePoll();
            return;
        }
        Finish(qhxMcTaskFailed, StatusText(answer.Status));
        return;
    }
    TRoute route;
    std::string ignored;
    // The request callback does not pass the route on, and publishing needs its Device and
    // Logical, so it is resolved anew.
    M().ResolveRoute(Command, step.SlaveConnection != 0 ? step.SlaveConnection : SlaveConnection, route,
                     ignored);
    TLeReader r(answer.Payload);
    switch (step.Command) {
    case wcTypeGet: {
        uint16_t type = r.U16();
        uint32_t version = r.U32();
        if (!r.AtEnd()) return Finish(qhxMcTaskFailed, InvalidReply);
        if (Publish) M().PublishType(route.Device, type, version);
        break;
    }
    case wcStateGet: {
        uint16_t count = r.U16();
        auto records = r.Take(std::size_t(count) * SourceStateSize);
        // The records must use up the reply exactly. A poll skips a malformed reply and tries
        // again later; its step is already off the queue, so nothing needs clearing.
        if (!r.AtEnd()) {
            if (Kind == ckPoll) {
                SchedulePoll();
                return;
            }
            return Finish(qhxMcTaskFailed, InvalidReply);
        }
        if (Publish && count > 0) M().PublishStates(route.Device, records);
        break;
    }
    case wcMemoryRead: {
        // The expected length is read back from the request, past the address. A shorter or longer
        // answer would shift every later chunk in Result.
        TLeReader request(step.Payload);
        request.U32();
        uint16_t length = request.U16();
        if (answer.Payload.size() != length) return Finish(qhxMcTaskFailed, InvalidReply);
        Result.insert(Result.end(), answer.Payload.begin(), answer.Payload.end());
        break;
    }
    case wcChecksumGet: {
        Checksum = r.U16();
        ChecksumSize = r.U32();
        if (!r.AtEnd()) return Finish(qhxMcTaskFailed, InvalidReply);
        break;
    }
    case wcLogGet: {
        uint64_t first = r.U64();
        uint8_t count = r.U8();
        uint8_t more = r.U8();
        auto records = r.Take(std::size_t(count) * LogRecordSize);
        // A first record below FLogConfirm would lie before the point already confirmed, so the
        // reply is refused.
        if (!r.AtEnd() || count > MaxLogRecordsPerMessage || first < FLogConfirm)
            return Finish(qhxMcTaskFailed, InvalidReply);
        // The log counts as read only when no records came and none are announced. Ensure-empty
        // then queues a clear request; its answer needs no handling of its own, and the empty
        // queue after it ends the task.
        if (count == 0 && more == 0) {
            if (Kind == ckLogEnsureEmpty) Steps.push_back({wcLogClear, TLeWriter().U8(State).Bytes, 0});
            break;
        }
        // hand the records over in the wait, and confirm them only once the callback took them
        std::vector<uint8_t> copy(records.begin(), records.end());
        std::weak_ptr<char> token = FToken;
        QhxHandle connection = route.Logical;
        // The callback gets its own copy of the records because it runs after this answer has been
        // handled. The method returns without SendNext: the callback continues the reading, so no
        // confirmation leaves before the hand-over.
        M().Post([this, token, copy = std::move(copy), count, first, connection](const TQhxApiCallbacks& cb) {
            if (token.expired()) return;
            // the device's first record is its oldest; records it also pushed are not handed over twice
            bool gap = false;
            uint64_t confirm = 0;
            {
                TUndoOnFailure undoOnFailure([&] {
                    Finish(qhxMcTaskFailed, "The log callback failed; the records stay on the device");
                });
                confirm = M().HandOverLog(cb, connection, first, first, count, copy.data(), gap);
            }
            // A result of 0 ends the task; another value becomes the confirmation in the next log
            // request.
            if (confirm == 0) return Finish(qhxMcTaskFailed, "The connection was closed");
            FLogConfirm = confirm;
            Steps.push_front({wcLogGet, TLeWriter().U64(FLogConfirm).U8(MaxLogRecordsPerMessage).Bytes, 0});
            SendNext();
        });
        return;
    }
    default:
        break;
    }
    SendNext();
}

// Ends a run once; further calls stop at FRunning. Cancel goes first so that a late answer or
// timer finds its token gone. FDone is moved to a local, so done may start the task again without
// its new callback being cleared. A result reached inside Start, such as a route that cannot be
// resolved, is posted with copies of its values and no pointer to the task.
void TCommandTask::Finish(TQhxMcTaskState state, const std::string& error) {
    if (!FRunning) return;
    FRunning = false;
    Cancel();
    if (FDone) {
        auto done = std::move(FDone);
        FDone = nullptr;
        if (FInStart)
            M().Loop().Post([done, state, error] { done(state, error); });
        else
            done(state, error);
    }
}

void TCommandTask::Cancel() {
    FToken.reset();
    if (!M().Started()) return;
    if (FRequest != 0) M().CancelRequest(FRequest);
    if (FTimer != 0) M().Loop().CancelTimer(FTimer);
    FRequest = FTimer = 0;
}

} // namespace kord::qhx
