#pragma once
// Brings this client's live objects up to date with what other clients commit: reads the new rows of
// OBModification, keeps those about objects it holds or classes it watches, reloads the changed
// objects into a change list and queues it for the storage's writer thread. It learns that something
// changed by polling every "DatabasePollTimeoutInSeconds", and, on PostgreSQL when
// "NotifierDisabled" is false, at once from LISTEN/NOTIFY on a connection of its own.
#include "core/database/objects/ObjectIdToClassIdMap.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace kord {

class TOBADOStorage;
class TOBModificationList;
class TModificationListReader;
class TPgNotificationListener;

class TADOStorageNotifier {
public:
    // Starts after the newest existing change row.
    TADOStorageNotifier(TOBADOStorage& storage, const std::string& connectionString);
    ~TADOStorageNotifier();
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
    // Reads and queues what other clients committed (inside the caller's database transaction).
    void GetLastModifications();
    // One pass: runs now when the storage is free, else when its lock is next released.
    void ProcessNewModifications();
    bool GetPassPending() const { return FPassPending.load(); }
    // Tells the other clients that this one committed (NOTIFY); polling clients find out by themselves.
    void SendNotification();
    int64_t GetLastModificationId() const { return FLastModificationId.load(); }
    // Polling passes that failed in a row (0: up to date as far as polling knows).
    int32_t GetFailedPasses() const { return FFailedPasses.load(); }

private:
    std::unique_ptr<TOBModificationList> LoadModificationListFromDatabase();
    void PollingLoop();
    bool IsWatched(TObjectId id, int32_t classId, int kind);

    TOBADOStorage& FStorage;
    std::unique_ptr<TModificationListReader> FReader;
    std::mutex FSubscriptionLock;
    std::set<int64_t> FObjects;
    std::set<int32_t> FClasses;
    std::atomic<int64_t> FLastModificationId{0};
    std::atomic<bool> FPassPending{false};
    std::atomic<int32_t> FFailedPasses{0};

    std::unique_ptr<TPgNotificationListener> FListener;
    std::mutex FPollLock;
    std::condition_variable FPollSignal;
    bool FStopping = false;
    std::thread FPoller;
};

} // namespace kord
