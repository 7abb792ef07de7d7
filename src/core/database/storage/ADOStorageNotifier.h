#pragma once
// Brings this client's live objects up to date with what other clients commit: reads the new rows of
// OBModification, keeps those about objects it holds or classes it watches, reloads the changed
// objects into a change list and queues it for the storage's writer thread. It learns that something
// changed by polling every "DatabasePollTimeoutInSeconds", and, on PostgreSQL when
// "NotifierDisabled" is false, at once from LISTEN/NOTIFY on a connection of its own. A notification
// that names the commit's change rows lets the pass read the objects they name in the round trip that
// reads the rows; the rows decide all the same.
#include "core/database/objects/ObjectIdToClassIdMap.h"
#include "core/database/schema/DatabaseLocker.h"
#include "core/database/sql/PgNotificationListener.h"
#include "rtl/FlatMultiMap.h"
#include "rtl/WindowNotifier.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kord {

class TMetadata;
class ISqlStorageSite;
class TOBStorage;
class TOBModificationList;
class TModificationListReader;
class TPgNotificationListener;
class TSqlCommand;

class TADOStorageNotifier : private IWindowNotifierReleaseWaiter {
public:
    // Whether the polling thread is made (a notifier without it follows other clients at saves, and
    // on PostgreSQL by NOTIFY).
    static std::atomic<bool> BackgroundCheckingEnabled;

    // Starts after the newest existing change row. Nothing listens or polls before Start.
    // storage: where the changes read are applied; site: the SQL storage that holds the notifier.
    TADOStorageNotifier(TOBStorage& storage, ISqlStorageSite& site, const std::string& connectionString);
    ~TADOStorageNotifier() override;
    // Starts listening and polling, once the storage holds the notifier.
    void Start();
    TADOStorageNotifier(const TADOStorageNotifier&) = delete;
    TADOStorageNotifier& operator=(const TADOStorageNotifier&) = delete;

    void Subscribe(TObjectId id);
    void Unsubscribe(TObjectId id);
    void SubscribeClass(int32_t classId);
    void UnsubscribeClass(int32_t classId);
    void SubscribeForCreatedObjects(const TOBModificationList& list);
    void UnsubscribeDeletedObjects(const TOBModificationList& list);

    // The newest row this client has seen becomes the newest row of the table.
    void SkipLastModifications();
    // The same, when the caller has read the newest row itself.
    void SkipTo(int64_t newestModificationId) { FLastModificationId = newestModificationId; }
    // Reads and queues what other clients committed, inside the caller's write transaction (a save
    // holding the write lock).
    void GetLastModifications();
    // One pass: runs now when the storage and its connection are free; else the holder of the window
    // notifier's or the storage's lock runs it when it lets go, or (the connection busy) the polling
    // thread tries again shortly.
    void ProcessNewModifications();
    // Runs the pass left pending, when the storage and its connection are free (the storage calls it
    // after the outermost release of its lock).
    void RunPendingPass();
    bool GetPassPending() const { return FPassPending.load(); }
    // The server time (days since 1899-12-30) of the last receive that queued a list, 0 before any.
    double GetLastReceiveTime() const { return FLastReceiveTime.load(); }
    // Tells the other clients that this one committed (NOTIFY); polling clients find out by themselves.
    void SendNotification();
    // What SendNotification sends, for a save that sends it in its own statement before it commits,
    // there followed by the save's change rows (those after the newest this client has seen, which a
    // save under the write lock has just read).
    TDatabaseLocker::TNotification Notification() const {
        return {ModificationChannel, FNotificationPayload, FLastModificationId.load()};
    }
    // Takes note of the changes that notifications of other clients name (payloads that name none, or
    // none at all, as when the listener lost its connection: the next pass reads the rows first).
    void NoteAnnouncedChanges(const std::vector<std::string>& payloads);
    int64_t GetLastModificationId() const { return FLastModificationId.load(); }
    // The next pass reads again every object this client holds (after a save whose outcome is unknown).
    void ReloadAllAtNextPass() { FReloadAll = true; }
    // False while the server's notifications are not heard (none asked for, or the connection lost).
    bool IsListening() const { return FListener && FListener->IsListening(); }
    // Polling passes that failed in a row (0: up to date as far as polling knows).
    int32_t GetFailedPasses() const { return FFailedPasses.load(); }
    // Passes whose objects came with the change rows, in one round trip, as notifications named them.
    int64_t GetReadAheadPasses() const { return FReadAheadPasses.load(); }

private:
    // A change row as a notification names it.
    struct TAnnouncedChange {
        int64_t ObjectId = 0;
        int64_t TypeId = 0;
        int64_t Kind = 0;
    };
    // What change rows ask of a pass: the objects to read again, in the rows' order, and those deleted.
    struct TChangedObjects {
        TObjectIdToClassIdMap Reload;
        std::map<int64_t, int32_t> Destructions;
        bool IsEmpty() const { return Reload.GetCount() == 0 && Destructions.empty(); }
        bool operator==(const TChangedObjects& other) const;
    };
    using TGoneObjects = std::vector<std::pair<TObjectId, int32_t>>;

    // A pass that found the window notifier's lock held runs after its holder let it go.
    void LockReleased() override;
    // The pass itself, under the storage's lock with the connection free: this client's checkpoint (when due)
    // in a short write transaction, then the new rows and the reloads in a read transaction, so that a reader
    // never has to turn into a writer (which SQLite refuses while another client writes).
    // Answers whether it queued a list, which it leaves to the caller to apply or hand over.
    bool Receive();
    // Inside a transaction of the caller; wakeWriter: the writer thread applies what is queued.
    // announced: the pass may read ahead what notifications named (in a snapshot of its own).
    bool ReceiveInTransaction(bool wakeWriter, bool announced);
    std::unique_ptr<TOBModificationList>
    LoadModificationListFromDatabase(const std::vector<TAnnouncedChange>* announced);
    // Adds a change row's object when it is watched.
    void NoteChange(TChangedObjects& changed, int64_t objectId, int64_t typeId, int64_t kind);
    // Reads the rows after `lastId` (advancing it) into `changed`, and in the same round trip the objects
    // that the announced changes name: answers the list read when the rows ask for just those.
    std::unique_ptr<TOBModificationList> ReadAnnouncedChanges(const std::vector<TAnnouncedChange>& announced,
                                                              int64_t& lastId, TChangedObjects& changed,
                                                              TGoneObjects& gone);
    // The list of the destructions and the objects read again (those no longer stored go to `gone`).
    std::unique_ptr<TOBModificationList> ReadChangedObjects(const TChangedObjects& changed,
                                                            TGoneObjects& gone);
    // The changes noted since the last pass; none when one notification named none.
    std::optional<std::vector<TAnnouncedChange>> TakeAnnouncedChanges();
    void PollingLoop();
    bool IsWatched(TObjectId id, int32_t classId, int kind);

    TOBStorage& FStorage;
    ISqlStorageSite& FSite;
    std::string FConnectionString;
    std::unique_ptr<TModificationListReader> FReader;
    std::mutex FSubscriptionLock;
    // The objects held, by id (FlatKeyOf): a log read through comes and goes one event at a time, which
    // a flat table takes without an allocation each.
    TFlatMultiMap<uint8_t> FObjects;
    std::set<int32_t> FClasses;
    std::atomic<int64_t> FLastModificationId{0};
    std::atomic<bool> FPassPending{false};
    std::atomic<int32_t> FFailedPasses{0};
    std::atomic<int64_t> FReadAheadPasses{0};
    std::atomic<double> FLastReceiveTime{0};
    // Everything held is to be read again (this client had to register anew, or a save's outcome is
    // unknown); guarded by the storage lock.
    bool FReloadAll = false;

    // Objects of the event-log parts not found yet (object id -> class id), the parts they were missed
    // in and the passes since; guarded by the storage lock.
    std::map<int64_t, int32_t> FDeferred;
    std::vector<const TMetadata*> FDeferredParts;
    int32_t FDeferredPasses = 0;
    // Objects of the event-log parts not found while a part was left out (missing or damaged): kept as
    // they are, since they may be in that part, and looked for again once the parts change; guarded
    // by the storage lock.
    std::map<int64_t, int32_t> FHeld;
    std::vector<const TMetadata*> FHeldParts;
    std::atomic<bool> FRetryDeferred{false};

    std::unique_ptr<TPgNotificationListener> FListener;
    // The payload of this client's notifications, which its own listener passes over.
    std::string FNotificationPayload;
    // What notifications since the last pass named, and whether one named nothing.
    std::mutex FAnnouncedLock;
    std::vector<TAnnouncedChange> FAnnounced;
    bool FAnnouncedUnknown = false;
    // The change rows' query that goes ahead of the announced objects' (under the storage's lock).
    std::unique_ptr<TSqlCommand> FChangeRows;
    std::mutex FPollLock;
    std::condition_variable FPollSignal;
    bool FStopping = false;
    // A pass found the connection inside another user's transaction.
    bool FRetryPass = false;
    std::thread FPoller;
};

} // namespace kord
