#pragma once
// This client's row in OBConnection and the write lock on the single row of OBLock. Writers of all
// clients are ordered by that row: an update of it is held until the database transaction ends, and
// readers of the change rows wait while a writer holds it.
#include <cstdint>

namespace kord {

class TMetadata;
class TSqlConnection;

class TDatabaseLocker {
public:
    // The connection's main metadata names the tables and checks the schema version.
    TDatabaseLocker(TSqlConnection& connection, TMetadata& metadata)
        : FConnection(connection), FMetadata(metadata) {}

    // Registers this client (its OBConnection row); answers the connection id.
    int64_t AcquireConnectionId();
    // Waits while a writer holds the lock (inside the caller's read transaction); writes nothing.
    void WaitForWriters();
    // Refreshes this client's checkpoint and its newest applied change row, inside the caller's write
    // transaction, registering again when its row is gone (dropped after an hour of silence).
    void CheckIn();
    // Takes the write lock until the transaction ends; refreshes the checkpoint, forgets clients silent
    // for over an hour and the change rows every live client has applied.
    void LockForWrite();
    // Records the newest change row this client has applied (registering again when its row is gone).
    void SetLastModificationId(int64_t id);
    // Only remembers it: the next check-in writes it.
    void NoteLastModificationId(int64_t id) { FLastModificationId = id; }
    // Removes this client's row (at disconnection).
    void ReleaseConnectionId();

    int64_t GetConnectionId() const { return FConnectionId; }
    // True once after the client had to register again because its row was gone.
    bool TakeReRegistered() {
        const bool value = FReRegistered;
        FReRegistered = false;
        return value;
    }
    int64_t GetLastModificationId() const { return FLastModificationId; }

private:
    TSqlConnection& FConnection;
    TMetadata& FMetadata;
    int64_t FConnectionId = 0;
    int64_t FLastModificationId = 0;
    bool FReRegistered = false;
};

} // namespace kord
