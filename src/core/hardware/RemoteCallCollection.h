#pragma once
// The way to the stored remote calls: an enumerator over the calls of a class (optionally only the
// recent ones, by the database server's clock), and the purge of finished calls that each process runs
// when it starts (InitializeRemoteCalls) and the desktop program's automatic synchronisation runs again.
//
// The purge follows the process's role. The controller service fails the calls an earlier run left
// unfinished (its first purge) and deletes finished calls nobody keeps; any other process deletes only
// the calls of its own workstation: at its first purge all of them, later the finished unkept ones.
#include "core/hardware/OMRemoteCall.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kord {

class TDevice;
class TOBStorage;
class TOBADOStorage;
class TSelectObjectsQuery;

// Set at start-up where the process is the controller service: the purge then works as the server's.
extern std::atomic<bool> DeleteCompletedCallsEnabled;

class IRemoteCallEnumerator {
public:
    virtual ~IRemoteCallEnumerator() = default;
    // Raises EInvalidOperation "Invalid operation: no data to process" without a current object.
    virtual TOBPersistent* GetCurrent() const = 0;
    // False at the end.
    virtual bool MoveNext() = 0;
    // Forgets the current object and starts again at the next MoveNext.
    virtual void Reset() = 0;
    virtual TOMRemoteCall* GetRemoteCall() const = 0;
};

class TAbstractRemoteCallEnumerator : public IRemoteCallEnumerator {
public:
    TOBPersistent* GetCurrent() const override;
    TOMRemoteCall* GetRemoteCall() const override;
    void Reset() override { FCurrent = nullptr; }

protected:
    TOBPersistent* FCurrent = nullptr;
};

// Reads the calls from the database (loaded into the storage when not yet there).
class TAdoRemoteCallEnumerator : public TAbstractRemoteCallEnumerator {
public:
    TAdoRemoteCallEnumerator(TOBADOStorage& storage, int32_t classId, int32_t maxAgeSeconds);
    ~TAdoRemoteCallEnumerator() override;
    bool MoveNext() override;
    void Reset() override;

private:
    TOBADOStorage& FStorage;
    int32_t FClassId;
    int32_t FMaxAge;
    std::unique_ptr<TSelectObjectsQuery> FQuery;
};

// A storage without a database (the in-memory one) holds every call it has: they are walked there.
class TMemoryRemoteCallEnumerator : public TAbstractRemoteCallEnumerator {
public:
    TMemoryRemoteCallEnumerator(TOBStorage& storage, int32_t classId, int32_t maxAgeSeconds);
    bool MoveNext() override;
    void Reset() override;

private:
    TOBStorage& FStorage;
    int32_t FClassId;
    int32_t FMaxAge;
    std::vector<TObjectId> FIds;
    bool FStarted = false;
    size_t FPosition = 0;
};

class TAbstractRemoteCallCollection {
public:
    // serviceProcess: the role of the purge, else DeleteCompletedCallsEnabled at each purge;
    // workstation: this computer's name, else GetGGWorkstationName.
    explicit TAbstractRemoteCallCollection(std::optional<bool> serviceProcess = {},
                                           std::string workstation = {});
    virtual ~TAbstractRemoteCallCollection() = default;

    virtual void RegisterRemoteCall(TOMRemoteCall& call) = 0;
    // The stored calls of the class and its descendants; with maxAgeSeconds above 0 only those posted
    // at most that many seconds before the database server's present time.
    virtual std::unique_ptr<IRemoteCallEnumerator> GetEnumerator(TOBStorage& storage, int32_t classId,
                                                                 int32_t maxAgeSeconds) = 0;
    // In the storage of DatabaseClient.
    std::unique_ptr<IRemoteCallEnumerator> GetEnumerator(int32_t classId, int32_t maxAgeSeconds);

    // The failed-controller records held in the storage's memory, destroyed last first (the records'
    // class lives with the card calls, above this layer, and is found by its registered name).
    virtual void DeleteFailedControllers(TOBStorage& storage);

    // What a deleted controller leaves in the stored card calls: their failed-controller records live
    // above this layer, which installs the handler at its start. Run inside the deleting transaction.
    using TControllerDeletedHandler = void (*)(TDevice& controller);
    void SetControllerDeletedHandler(TControllerDeletedHandler handler) { FControllerDeleted = handler; }
    void ControllerDeleted(TDevice& controller) {
        if (FControllerDeleted) FControllerDeleted(controller);
    }

    // Inside the caller's transaction (see the top of this file).
    void DeleteCompletedCalls(TOBStorage& storage);
    void DeleteCompletedCalls();
    // The first purge of the process has run.
    bool GetInitialized() const { return FInitialized; }
    void SetInitialized() { FInitialized = true; }

private:
    std::optional<bool> FServiceProcess;
    std::string FWorkstation;
    bool FInitialized = false;
    TControllerDeletedHandler FControllerDeleted = nullptr;
};

class TAdoRemoteCallCollection : public TAbstractRemoteCallCollection {
public:
    using TAbstractRemoteCallCollection::GetEnumerator;
    using TAbstractRemoteCallCollection::TAbstractRemoteCallCollection;

    // Nothing to do: a call becomes known by being saved with the poster's transaction.
    void RegisterRemoteCall(TOMRemoteCall&) override {}
    std::unique_ptr<IRemoteCallEnumerator> GetEnumerator(TOBStorage& storage, int32_t classId,
                                                         int32_t maxAgeSeconds) override;
};

TAbstractRemoteCallCollection& RemoteCallCollection();

// Destroys, last first, the stored calls of the class and its descendants that the test picks, finished
// or not; in the caller's transaction.
void DeleteRemoteCalls(TOBStorage& storage, int32_t classId,
                       const std::function<bool(TOMRemoteCall&)>& picks);

// The root initialization of remote calls: the root collection (emptied, or made) and, once per
// process, the purge.
void InitializeRemoteCalls();

} // namespace kord
