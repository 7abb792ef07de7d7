#pragma once
// Runs, in the controller service, the remote calls that workstations store: the storage is subscribed
// to the creation of every remote-call class, pending calls announced by the window notifier are queued,
// and one thread of the manager's own executes them one by one, each in a transaction of its own.
//
// The executor takes the window-notifier, database-client and storage locks for one call at a time, so
// events and states reach the model between the calls of a long run. A run executes the calls queued
// when it began and removes only those: a call queued meanwhile starts another run. Before a call is
// executed, the rights of the operator who posted it are checked; a call the operator may not issue
// fails with an operator text and leaves a record in the modification history.
#include "rtl/Object.h"
#include "rtl/WindowNotifier.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kord {

class TOMRemoteCall;
enum TOMRemoteCallState : int32_t;

extern const char* const SCannotExecuteOperatorCommand;
extern const char* const SOperatorCommandNotPermitted;
extern const char* const SOperatorCommandRefused;

// The code of the modification type "Operator command refused".
constexpr int32_t OperatorCommandRefusedModificationCode = 14;

// Whether the operator who posted the call may issue it (its kind and the object it addresses); empty
// when so, else the text the operator sees. The service's own account and administrators may issue
// any call.
std::string CheckRemoteCallRights(const TOMRemoteCall& call, const std::string& serviceUserName);

class TRemoteCallManager : public TObject, private IWindowNotificationHandler {
public:
    // Starts the thread, registers with the window notifier and subscribes the storage of
    // DatabaseClient to the remote-call classes.
    TRemoteCallManager();
    // Removes the subscriptions, stops the thread and waits for it.
    ~TRemoteCallManager() override;
    TRemoteCallManager(const TRemoteCallManager&) = delete;
    TRemoteCallManager& operator=(const TRemoteCallManager&) = delete;

    // The window-notifier handler: a pending call created or changed is queued, a destroyed one leaves
    // the queue.
    void RemoteCallModified(TObject* sender, TNotificationMessage kind, TObject* object);

    // After the database client connected again (run by the root's initialization): subscribes its new
    // storage, queues the calls that are pending in the database (posted while it was away) and wakes
    // the thread.
    void DatabaseClientConnected();

    // Sets a final state and message in a transaction of its own; with an audit text also records the
    // refusal. A failure is traced, never raised. Raises when the calling thread owns a started
    // transaction.
    static void SetRemoteCommandState(TOMRemoteCall* call, TOMRemoteCallState state,
                                      const std::string& message, const std::string& refusedAuditText = {});

    // The storage of the queued calls goes (the root is reset): the queue is emptied.
    void StorageGoing();

    // The calls waiting in the queue.
    size_t GetQueueCount();
    // Runs on the executor thread after each call, with no lock held (tests look between calls).
    void SetAfterCallHook(std::function<void()> hook);

private:
    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;
    void SubscribeRemoteCallClasses();
    void UnsubscribeRemoteCallClasses();
    void ThreadProc();
    void ProcessQueue();
    // Executes one call of a run under the locks; false when the database client is not connected.
    bool ProcessCall(uint64_t serial);
    // Adds the call once (a lock count keeps it in memory while queued); true when it was added.
    bool Enqueue(TOMRemoteCall* call);
    void Wake();

    std::mutex FLock;
    std::condition_variable FWake;
    bool FRunning = false;
    bool FWakeRequested = false;
    // A queued call and the number of its queueing, which a run keeps (never the bare address).
    struct TEntry {
        TOMRemoteCall* Call;
        uint64_t Serial;
    };
    // Changed under FLock while the window-notifier lock is held, so a holder of both may use a call.
    std::vector<TEntry> FQueue;
    uint64_t FLastSerial = 0;
    std::function<void()> FAfterCallHook;
    // the storage that the subscriptions were made in
    void* FSubscribedStorage = nullptr;
    std::thread FThread;
};

} // namespace kord
