#pragma once
// The storage's one transaction: nested per thread, commits at the outermost level only.
//
// Callers hold it through TOBTransactionScope: the scope starts it, Commit commits, and a scope left
// without Commit (an exception) rolls back; what the caller must put back of its own state goes in an
// OnRollback step.
#include "core/database/objects/OBModification.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kord {

class TOBStorage;

enum TOBTransactionState : uint8_t {
    tsStart,
    tsCommit,
    tsRollback,
    tsEnd
};

extern const char* const STransactionIsNotStarted;

class TOBTransaction {
public:
    using TTransactionEvent = std::function<void(TOBTransaction& sender, bool finishedSuccessfully)>;
    using TTransactionBeforeCommitEvent = std::function<void(TOBTransaction& sender)>;

    explicit TOBTransaction(TOBStorage& storage);
    ~TOBTransaction();

    void Start();
    [[nodiscard]] bool TryStart();
    bool GetStarted() const;
    void CheckStarted() const;
    void Commit();
    // Undoes what the running list holds; does nothing on a thread that does not own the transaction.
    // Never raises.
    void Rollback();
    // Ends an inner level without undoing anything: the outer level's owner decides.
    void Leave();

    int32_t GetLevel() const { return FLevel; }
    TOBTransactionState GetState() const { return FState; }
    TOBModificationList& GetRunningList() { return FRunning; }
    TOBStorage& GetStorage() { return FStorage; }

    void SetDropIdenticalChanges(bool value) { FDropIdenticalChanges = value; }
    bool GetDropIdenticalChanges() const { return FDropIdenticalChanges; }
    void SetOnTransactionFinished(TTransactionEvent handler) { FOnTransactionFinished = std::move(handler); }
    void SetOnBeforeCommit(TTransactionBeforeCommitEvent handler) { FOnBeforeCommit = std::move(handler); }

private:
    void EndTransaction();
    void DoTransactionFinished(bool success);
    // One reference of a live object to an object this commit destroys.
    struct TDestroyedReference {
        TOBPersistent* Object;
        int32_t FieldId;
        int32_t Element;
    };
    // Raises when a live object refers to one being destroyed, except objects of classes kept in the
    // database parts, whose references are answered to be let go once the commit is saved.
    std::vector<TDestroyedReference> CheckDestroyedAssociations();
    static void ForgetDestroyedReferences(const std::vector<TDestroyedReference>& references);

    TOBStorage& FStorage;
    TOBModificationList FRunning;
    TOBModificationList FCommit;
    std::atomic<std::thread::id> FOwner{};
    int32_t FLevel = 0;
    TOBTransactionState FState = tsEnd;
    bool FDropIdenticalChanges = false;
    TTransactionEvent FOnTransactionFinished;
    TTransactionBeforeCommitEvent FOnBeforeCommit;
};

// Starts a transaction of the storage and commits it when Commit is called; a scope left without
// Commit (an exception) rolls back, then runs the OnRollback steps.
class TOBTransactionScope {
public:
    explicit TOBTransactionScope(TOBStorage& storage);
    // Starts only when the locks are free at once; Started tells.
    TOBTransactionScope(TOBStorage& storage, std::try_to_lock_t);
    ~TOBTransactionScope();
    TOBTransactionScope(const TOBTransactionScope&) = delete;
    TOBTransactionScope& operator=(const TOBTransactionScope&) = delete;

    bool Started() const { return FStarted; }
    // Inside a transaction this thread began already, a failure leaves the undoing to that
    // transaction's owner, which hears of it; the steps still run.
    void LeaveUndoToOwner() { FLeaveToOwner = FTransaction.GetLevel() > 1; }
    // Puts back the caller's own state when the scope's work is abandoned: the steps run, latest first,
    // after the rollback. A failing step is traced; the others still run.
    void OnRollback(std::function<void()> step) { FUndoSteps.push_back(std::move(step)); }
    // A failed commit leaves the transaction to the destructor's rollback.
    void Commit();

private:
    TOBTransaction& FTransaction;
    bool FStarted = false;
    bool FDone = false;
    bool FLeaveToOwner = false;
    std::vector<std::function<void()>> FUndoSteps;
};

} // namespace kord
