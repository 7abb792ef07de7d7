#pragma once
// This client's row in OBConnection and the write lock on the single row of OBLock. Writers of all
// clients are ordered by that row: an update of it is held until the database transaction ends, and
// readers of the change rows wait while a writer holds it.
#include "core/database/sql/SqlValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kord {

class TMetadata;
class TSqlCommand;
class TSqlConnection;

class TDatabaseLocker {
public:
    static constexpr std::chrono::seconds HousekeepingInterval{60};
    // A check-in writes at most this often: the others drop a client's row only after an hour of silence,
    // so a row written this recently is there, and the newest applied change row may wait that long.
    static constexpr std::chrono::seconds CheckInInterval{60};

    // The connection's main metadata names the tables and checks the schema version.
    TDatabaseLocker(TSqlConnection& connection, TMetadata& metadata)
        : FConnection(connection), FMetadata(metadata) {}
    ~TDatabaseLocker();
    TDatabaseLocker(const TDatabaseLocker&) = delete;
    TDatabaseLocker& operator=(const TDatabaseLocker&) = delete;

    // Registers this client (its OBConnection row); answers the connection id.
    int64_t AcquireConnectionId();
    // Refreshes this client's checkpoint and its newest applied change row, registering again when its
    // row is gone (dropped after an hour of silence); outside a transaction it commits by itself. Only
    // when the last such write outside a transaction is CheckInInterval old: else nothing is sent and the
    // newest applied row waits for a later check-in.
    void CheckIn();
    // The next check-in writes whatever the time, as after a long silence (tests of a dropped row).
    void MakeCheckInDue() { FLastCheckIn.reset(); }
    // Takes the write lock until the transaction ends and refreshes the checkpoint (one statement);
    // every HousekeepingInterval also forgets clients silent for over an hour and the change rows
    // every live client has applied.
    void LockForWrite();
    // The same with `next` (the reading of what others committed meanwhile) in the same round trip on
    // PostgreSQL: the lock goes into the pipeline of next's first statement, which the server runs once
    // the lock is granted, so it sees every commit before. A client whose row was gone registers again
    // after `next`; its next reading reloads what it holds.
    void LockForWriteBefore(const std::function<void()>& next);
    // After this client's save, under the write lock: the newest change row of the table becomes the
    // newest this client has applied, in one statement; answers it. On PostgreSQL, with a channel
    // and payload, the same statement NOTIFYs the other clients (delivered when the save commits).
    struct TNotification {
        std::string Channel;
        std::string Payload;
        // The newest change row before the save's: the save's own rows, when there are at most
        // MaxAnnouncedChanges of them, follow the payload, each as " objectId,typeId,kind" in the
        // rows' order, so that the others can read the changed objects at once. Well below
        // PostgreSQL's limit of 8000 bytes for a payload: a row takes at most 37.
        std::optional<int64_t> ChangesAfter;
    };
    static constexpr int MaxAnnouncedChanges = 200;
    int64_t SetLastModificationIdToNewest(const std::optional<TNotification>& notification = std::nullopt);
    // The same sent without waiting where the engine can (PostgreSQL pipelines it with the next
    // statement, the save's commit, in one round trip); TakeNewest answers once that one has returned.
    void SendLastModificationIdToNewest(const TNotification& notification);
    // The newest change row SendLastModificationIdToNewest recorded; none when this client's row was
    // gone, which also left the notification unsent: the next check-in registers the client again.
    std::optional<int64_t> TakeNewest();
    // Records the newest change row this client has applied (registering again when its row is gone).
    void SetLastModificationId(int64_t id);
    // The same under the write lock, with a channel and payload NOTIFYing the other clients on
    // PostgreSQL: LockForWrite updated this client's row in the same transaction, which holds it to the
    // end, so the statement needs no answer and goes out with the next one (the commit).
    void SetLastModificationIdDeferred(int64_t id, const std::optional<TNotification>& notification);
    // Only remembers it: the next check-in writes it.
    void NoteLastModificationId(int64_t id) { FLastModificationId = id; }
    // Removes this client's row (at disconnection).
    void ReleaseConnectionId();

    int64_t GetConnectionId() const { return FConnectionId; }
    // Whether the client registered again and the next reading has not yet taken it.
    bool IsReRegistered() const { return FReRegistered; }
    // True once after the client had to register again because its row was gone.
    bool TakeReRegistered() {
        const bool value = FReRegistered;
        FReRegistered = false;
        return value;
    }
    int64_t GetLastModificationId() const { return FLastModificationId; }

private:
    // Takes the lock row and refreshes this client's checkpoint ($1 the connection id).
    std::string LockStatement() const;
    // Records this client's newest applied change row ($1) and refreshes its checkpoint ($2 the
    // connection id).
    std::string LastModificationStatement() const;
    // Records the newest change row of the table as this client's newest applied one and refreshes its
    // checkpoint ($1 the connection id), answering it; with `notify`, NOTIFYs channel $2 with payload
    // $3 in the same statement (PostgreSQL), and the change rows after $4 (see TNotification).
    std::string NewestStatement(bool notify) const;
    // $1 to $4 of NewestStatement (none but $1 without a notification).
    TSqlParams NewestParams(const TNotification* notification) const;
    // After an update of this client's row: none updated means the row is gone, so the client
    // registers again (and reloads what it holds at its next reading).
    void RegisterAgainWhenGone(int64_t rowsUpdated);
    // Every HousekeepingInterval: forgets clients silent for over an hour and the change rows every
    // live client has applied.
    void Housekeep();

    TSqlConnection& FConnection;
    TMetadata& FMetadata;
    // SetLastModificationIdDeferred's statements, without and with the notification.
    std::unique_ptr<TSqlCommand> FDeferredLast[2];
    // SendLastModificationIdToNewest's statement and its answer.
    std::unique_ptr<TSqlCommand> FNewest;
    std::optional<int64_t> FNewestAnswer;
    // LockForWriteBefore's statement and the rows it changed (-1 until its answer comes).
    std::unique_ptr<TSqlCommand> FLock;
    int64_t FLockRows = -1;
    int64_t FConnectionId = 0;
    int64_t FLastModificationId = 0;
    bool FReRegistered = false;
    // When a write of this client's row outside a transaction last found it (none: not yet).
    std::optional<std::chrono::steady_clock::time_point> FLastCheckIn;
    // When this client last cleaned OBConnection and OBModification (none: not yet).
    std::chrono::steady_clock::time_point FLastHousekeeping;
    bool FHousekeepingDone = false;
};

} // namespace kord
