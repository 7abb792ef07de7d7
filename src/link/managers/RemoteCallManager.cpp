/*
 * Pending calls reach the queue in two ways: the window notifier announces them one at a time, and
 * DatabaseClientConnected collects those already stored. Both go through Enqueue, which takes a
 * reference and gives a serial number, and both wake the executor thread. That thread copies the
 * serials, has ProcessCall check and execute each call, and then removes the finished entries. A
 * refused or failed call gets its final state from SetRemoteCommandState, after the executing
 * transaction has ended. Locks are taken in the order window notifier, database client, storage;
 * FLock guards the queue and is held only briefly.
 */
#include "link/managers/RemoteCallManager.h"

#include "core/audit/Modification.h"
#include "core/audit/ModificationType.h"
#include "core/database/OBClient.h"
#include "core/database/objects/ClassEnumerators.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/objects/OBUser.h"
#include "core/events/CardActivationCall.h"
#include "core/events/CardDeactivationCall.h"
#include "core/hardware/Controller.h"
#include "core/hardware/DeviceElement.h"
#include "core/hardware/DeviceSyncronizeCall.h"
#include "core/hardware/ElementRemoteCall.h"
#include "core/hardware/HandledElementSetStateCall.h"
#include "core/hardware/HardwareRemoteCall.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "core/model/Root.h"
#include "core/settings/User.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <initializer_list>

namespace kord {

const char* const SCannotExecuteOperatorCommand = "Cannot execute operator command";
const char* const SOperatorCommandNotPermitted = "The operator \"%s\" may not issue the command \"%s\"";
const char* const SOperatorCommandRefused = "Operator command refused";

namespace {

constexpr uint32_t RemoteCallKinds =
    NotificationMask(nmCreated) | NotificationMask(nmDestroyed) | NotificationMask(nmChanged);

std::string CallText(const TOMRemoteCall* call) {
    return call->GetName() + " " + ObjectIdToStr(call->GetObjectId());
}

// The device a call addresses, through the element it names; none for calls without one.
TDevice* AddressedDevice(const TOMRemoteCall& call) {
    TModelObject* element = nullptr;
    if (const auto* elementCall = dynamic_cast<const TElementRemoteCall*>(&call))
        element = elementCall->GetElement();
    else if (const auto* handled = dynamic_cast<const THandledElementRemoteCall*>(&call))
        element = handled->GetHandledElement();
    // A door stands for its controller and another device element for its device. For an element
    // of another kind the result is null, and CheckRemoteCallRights then decides by the kind of
    // call alone.
    if (auto* device = dynamic_cast<TDevice*>(element)) return device;
    if (auto* door = dynamic_cast<TPhysicalDoor*>(element)) return door->GetController();
    if (auto* deviceElement = dynamic_cast<TDeviceElement*>(element)) return deviceElement->GetDevice();
    return nullptr;
}

// The permissions of which an operator needs one to issue the call.
std::vector<TUserPermission> RequiredPermissions(const TOMRemoteCall& call) {
    // Door and element commands belong to those who watch and command the premises.
    if (dynamic_cast<const TElementRemoteCall*>(&call) ||
        dynamic_cast<const THandledElementSetStateCall*>(&call))
        return {upControl, upGuard, upHardware};
    // Card loads and blocks follow changes of cards and access rights.
    if (dynamic_cast<const TCardActivationCall*>(&call) || dynamic_cast<const TCardDeactivationCall*>(&call))
        return {upAccess, upPersonnel, upVisitors, upHardware};
    // Access changes reach the controllers through their synchronisation.
    if (dynamic_cast<const TDeviceSyncronizeCall*>(&call))
        return {upHardware, upAccess, upPersonnel, upVisitors};
    // A call class without a branch above ends here, so a newly added kind needs the hardware
    // permission until it gets a branch of its own.
    return {upHardware};
}

// Finds the type by its code, so a changed display name does not lead to a second one, and creates
// it at the first refusal. The caller has a transaction open, in which a new type is made together
// with the record that uses it.
TModificationType* RefusedModificationType() {
    if (!ModificationTypes) throw EInvalidOperation("The modification types are not loaded");
    for (int32_t i = 0; i < ModificationTypes->GetCount(); ++i)
        if (TModificationType* type = ModificationTypes->GetModificationType(i);
            type && type->GetCode() == OperatorCommandRefusedModificationCode)
            return type;
    // No filter: no commit matches it; only a refusal makes its entries.
    TModificationType* type = TModificationType::Create(ModificationTypes, SOperatorCommandRefused,
                                                        std::string(SOperatorCommandRefused) + " (%s)",
                                                        _OMRemoteCall, -1, nullptr, nullptr);
    type->SetCode(OperatorCommandRefusedModificationCode);
    type->SetAlwaysEnabled(true);
    return type;
}

} // namespace

namespace {

// Whether the login is an administrator of the database itself (the account a new database gets has no
// operator object).
bool IsDatabaseAdministrator(TOBStorage* storage, const std::string& login) {
    if (!storage) return false;
    // An error while the account is read counts as "not an administrator": the call is then
    // refused, and the exception does not end the executor's run.
    try {
        TOBUser account(storage, login);
        storage->GetUser(account);
        return TOBUser::CanConnect(account.GetAccess()) && TOBUser::IsDba(account.GetAccess());
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::string CheckRemoteCallRights(const TOMRemoteCall& call, const std::string& serviceUserName) {
    const std::string& login = call.GetSenderUserName();
    // The test for an empty login keeps a call without a sender from matching a service name that
    // is empty too.
    if (!login.empty() && login == serviceUserName) return {};
    auto* user = Users && !login.empty() ? dynamic_cast<TUser*>(Users->GetItemByName(login)) : nullptr;
    const std::string refused = StrFormat(SOperatorCommandNotPermitted, {login, call.GetClassName()});
    // Without an operator object only a database administrator account may pass; an empty login is
    // refused without asking the storage.
    if (!user)
        return !login.empty() && IsDatabaseAdministrator(call.GetStorage(), login) ? std::string() : refused;
    if (user->HasPermission(upDBA)) return {};
    const auto needed = RequiredPermissions(call);
    // One permission of the list is enough. An operator with only upVisitors may post a
    // TDeviceSyncronizeCall, whose list contains it, but not a TElementRemoteCall, which needs
    // upControl, upGuard or upHardware.
    if (std::none_of(needed.begin(), needed.end(), [&](TUserPermission p) { return user->HasPermission(p); }))
        return refused;
    // The second condition, after the kind of call: the operator needs either the whole device
    // class or this device, directly or through a group, among the permitted objects.
    if (TDevice* device = AddressedDevice(call); device && !user->GetClassPermitted(_Device) &&
                                                 !device->IsIndirectMemberOf(user->GetPermittedObjects()))
        return refused;
    return {};
}

namespace {

// The manager of the process, told when the model's storage goes and when a new one is initialised. Its
// lock guards the pointer alone and is let go before the call: the root's initialisation and reset come
// with the model's locks held or not, and this lock must not stand between them.
std::mutex ActiveManagerLock;
TRemoteCallManager* ActiveManager = nullptr;

TRemoteCallManager* CurrentManager() {
    std::lock_guard lock(ActiveManagerLock);
    return ActiveManager;
}

// Registered during static initialisation, before a manager exists. Both callbacks therefore look
// the manager up each time they run and do nothing when there is none.
TRootInitialization RemoteCallManagerInitialization(
    [] {
        if (TRemoteCallManager* manager = CurrentManager()) manager->DatabaseClientConnected();
    },
    [] {
        if (TRemoteCallManager* manager = CurrentManager()) manager->StorageGoing();
    });

} // namespace

TRemoteCallManager::TRemoteCallManager() {
    // Set before the thread starts, because ThreadProc ends at once when it finds this false.
    FRunning = true;
    FThread = std::thread([this] { ThreadProc(); });
    WindowNotifier().RegisterEvent(RemoteCallKinds, _OMRemoteCall, true, this);
    // The handler is registered first, so calls that the storage announces once it is subscribed
    // already find it.
    SubscribeRemoteCallClasses();
    {
        // Published last, so the root's callbacks reach the manager only after its thread and
        // registrations exist.
        std::lock_guard lock(ActiveManagerLock);
        ActiveManager = this;
    }
    Trace("RemoteCallManager is active", tlDetail);
}

// The order matters: first the sources of new work are cut off (root callbacks, subscriptions,
// notifications), then the thread is stopped and joined, and only then are the references of the
// calls still queued given back.
TRemoteCallManager::~TRemoteCallManager() {
    {
        std::lock_guard lock(ActiveManagerLock);
        if (ActiveManager == this) ActiveManager = nullptr;
    }
    try {
        UnsubscribeRemoteCallClasses();
    } catch (...) {
        TraceException("Remote call manager error");
    }
    WindowNotifier().UnregisterEvent(this);
    {
        // Changed under the lock so that the thread cannot miss it between testing its wait
        // condition and going to sleep.
        std::lock_guard lock(FLock);
        FRunning = false;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    StorageGoing();
}

void TRemoteCallManager::SubscribeRemoteCallClasses() {
    TDatabaseClientLock client;
    if (!client.Locked()) return;
    TOBStorage& storage = DatabaseClient().GetStorage();
    // The constructor and DatabaseClientConnected may both come here for one storage; its classes
    // are locked once, to match the single unlock in UnsubscribeRemoteCallClasses.
    if (FSubscribedStorage == &storage) return;
    TInheritedClassesEnumerator classes(_OMRemoteCall, false);
    while (classes.MoveNext())
        storage.LockClass(ltRead, classes.GetCurrentClassId());
    FSubscribedStorage = &storage;
}

void TRemoteCallManager::UnsubscribeRemoteCallClasses() {
    TDatabaseClientLock client;
    if (!client.Locked()) return;
    TOBStorage& storage = DatabaseClient().GetStorage();
    // A storage of an earlier connection is gone with its subscriptions.
    if (FSubscribedStorage != &storage) return;
    TInheritedClassesEnumerator classes(_OMRemoteCall, false);
    while (classes.MoveNext())
        storage.UnlockClass(ltRead, classes.GetCurrentClassId());
    FSubscribedStorage = nullptr;
}

void TRemoteCallManager::StorageGoing() {
    // After the call being executed, if any: the executor looks at queued calls under this lock only.
    TWindowNotifierLock notifications;
    std::lock_guard lock(FLock);
    for (const TEntry& entry : FQueue)
        entry.Call->_Release();
    FQueue.clear();
    // Forgotten because a later storage may get the same address, and SubscribeRemoteCallClasses
    // would then take it for subscribed.
    FSubscribedStorage = nullptr;
}

void TRemoteCallManager::Notification(TObject* sender, TNotificationMessage kind, TObject* object) {
    RemoteCallModified(sender, kind, object);
}

bool TRemoteCallManager::Enqueue(TOMRemoteCall* call) {
    std::lock_guard lock(FLock);
    // A call announced as created and again as changed while still pending is queued once.
    // Comparing addresses is enough, as the reference held by the entry keeps the address from
    // being reused.
    for (const TEntry& entry : FQueue)
        if (entry.Call == call) return false;
    call->_AddRef();
    FQueue.push_back({call, ++FLastSerial});
    return true;
}

// Requests are not counted: several before the thread looks lead to one run, and one made during a
// run leads to another run after it.
void TRemoteCallManager::Wake() {
    {
        std::lock_guard lock(FLock);
        FWakeRequested = true;
    }
    FWake.notify_one();
}

void TRemoteCallManager::RemoteCallModified(TObject*, TNotificationMessage kind, TObject* object) {
    auto* call = dynamic_cast<TOMRemoteCall*>(object);
    if (!call) return;
    // No database-client lock here: the storage that announces the call holds its own lock already
    // (its thread applying another client's changes, say), and the client's lock comes before it.
    if (kind == nmCreated || kind == nmChanged) {
        // Two different states are read: that of the command, and that of the persistent object,
        // which needs the qualified name. The changes made by execution itself are announced too,
        // and end here once the call is no longer pending.
        if (call->GetState() != rcsPending || call->TOBPersistent::GetState() == osDestruction) return;
        if (Enqueue(call)) Trace("RemoteCallManager: " + CallText(call) + " is added to queue", tlDetail);
        // Every addition wakes the thread: a run that found the client away left its calls queued.
        Wake();
    } else if (kind == nmDestroyed) {
        Trace("RemoteCallManager: " + CallText(call) + " is destroyed and removed from queue", tlDetail);
        std::lock_guard lock(FLock);
        for (auto entry = FQueue.begin(); entry != FQueue.end(); ++entry)
            if (entry->Call == call) {
                call->_Release();
                FQueue.erase(entry);
                break;
            }
    }
}

void TRemoteCallManager::DatabaseClientConnected() {
    // Subscribed before the stored calls are read, so a call posted in between is not lost; if it
    // is seen both ways, Enqueue keeps one entry.
    SubscribeRemoteCallClasses();
    {
        TWindowNotifierLock notifications;
        TDatabaseClientLock client;
        if (!client.Locked()) return;
        TOBStorage& storage = DatabaseClient().GetStorage();
        std::unique_lock storageLock(storage);
        auto calls = RemoteCallCollection().GetEnumerator(_OMRemoteCall, 0);
        while (calls->MoveNext())
            if (TOMRemoteCall* call = calls->GetRemoteCall(); call && call->GetState() == rcsPending)
                Enqueue(call);
    }
    Wake();
}

size_t TRemoteCallManager::GetQueueCount() {
    std::lock_guard lock(FLock);
    return FQueue.size();
}

void TRemoteCallManager::SetAfterCallHook(std::function<void()> hook) {
    std::lock_guard lock(FLock);
    FAfterCallHook = std::move(hook);
}

void TRemoteCallManager::ThreadProc() {
    std::unique_lock lock(FLock);
    while (FRunning) {
        FWake.wait(lock, [this] { return FWakeRequested || !FRunning; });
        if (!FRunning) break;
        // Cleared before the run, not after it, so a request that arrives while ProcessQueue works
        // is still there at the next wait.
        FWakeRequested = false;
        lock.unlock();
        try {
            ProcessQueue();
        } catch (...) {
            TraceException("Remote call manager error");
        }
        lock.lock();
    }
}

void TRemoteCallManager::ProcessQueue() {
    Trace("TRemoteCallManager.ProcessQueue - start", tlDetail);
    // The run takes the calls queued now; those queued meanwhile wait for the next run.
    std::vector<uint64_t> run;
    {
        std::lock_guard lock(FLock);
        for (const TEntry& entry : FQueue)
            run.push_back(entry.Serial);
    }
    std::vector<uint64_t> taken;
    // With serials 4, 5 and 6 in the run, a call 5 destroyed while 4 executes is simply not found
    // and 6 follows; a call queued meanwhile as 7 is not touched.
    for (uint64_t serial : run) {
        // The calls left wait for the client's return.
        if (!ProcessCall(serial)) break;
        taken.push_back(serial);
        std::function<void()> hook;
        {
            std::lock_guard lock(FLock);
            if (!FRunning) break;
            // Copied under the lock and called without it, so the hook may itself use
            // GetQueueCount or SetAfterCallHook, which take FLock.
            hook = FAfterCallHook;
        }
        if (hook) hook();
    }
    Trace("TRemoteCallManager.ProcessQueue - clearing queue...", tlDetail);
    {
        TWindowNotifierLock notifications;
        std::lock_guard lock(FLock);
        // Only finished entries go. If the client is lost before 5 in a run of 4, 5 and 6, only 4
        // is removed, and 5 and 6 keep their references and places.
        std::erase_if(FQueue, [&](const TEntry& entry) {
            if (std::find(taken.begin(), taken.end(), entry.Serial) == taken.end()) return false;
            entry.Call->_Release();
            return true;
        });
    }
    Trace("TRemoteCallManager.ProcessQueue - finished", tlDetail);
}

// True means that the entry is finished, whether executed, skipped, refused or failed, and may
// leave the queue; false stops the run and keeps it.
bool TRemoteCallManager::ProcessCall(uint64_t serial) {
    TWindowNotifierLock notifications;
    TDatabaseClientLock client;
    if (!client.Locked()) return false;
    TOMRemoteCall* call = nullptr;
    {
        // Destroyed meanwhile: it left the queue and is not executed.
        std::lock_guard lock(FLock);
        // The pointer stays usable after FLock is released, because the window-notifier lock taken
        // above is held to the end and entries are removed only under it.
        for (const TEntry& entry : FQueue)
            if (entry.Serial == serial) call = entry.Call;
    }
    // Tested again because the call may have been changed or deleted since it was queued.
    if (!call || call->TOBPersistent::GetState() == osDestruction || call->GetState() != rcsPending)
        return true;
    TOBStorage& storage = DatabaseClient().GetStorage();
    if (call->GetStorage() != &storage) return true;
    Trace("TRemoteCallManager.ProcessQueue - locking storage...", tlDetail);
    std::unique_lock storageLock(storage);
    // Checked before a transaction is started, since a refusal is stored by SetRemoteCommandState,
    // which needs to open its own.
    const std::string refusal = CheckRemoteCallRights(*call, storage.GetCurrentUserName());
    if (!refusal.empty()) {
        Trace("RemoteCallManager: " + CallText(call) + " refused: " + refusal, tlInformation);
        SetRemoteCommandState(call, rcsFailed, refusal, refusal);
        return true;
    }
    std::string failure;
    {
        Trace("TRemoteCallManager.ProcessQueue - start transaction to execute command...", tlDetail);
        // The block ends this transaction before the failed state is written below;
        // SetRemoteCommandState raises while one is started.
        TOBTransactionScope transaction(storage);
        try {
            Trace("RemoteCallManager: Executing " + CallText(call), tlDetail);
            call->Execute();
            Trace(std::string("RemoteCallManager: State ") + CallText(call) + " is " +
                      OMRemoteCallStateStrings.at(static_cast<size_t>(call->GetState())),
                  tlDetail);
            // Inside the try, so a commit that fails marks the call as failed just as an error in
            // Execute does.
            transaction.Commit();
            return true;
        } catch (const EOMRemoteCallFailure& e) {
            TraceException("Remote call manager error");
            failure = e.what();
        } catch (const std::exception&) {
            TraceException("Remote call manager error");
            // Only the text of an EOMRemoteCallFailure is passed on to the operator; for other
            // errors the call gets this general message and the details go to the trace.
            failure = SCannotExecuteOperatorCommand;
        }
    }
    Trace("TRemoteCallManager.ProcessQueue - setting failed command state...", tlDetail);
    SetRemoteCommandState(call, rcsFailed, failure);
    return true;
}

void TRemoteCallManager::SetRemoteCommandState(TOMRemoteCall* call, TOMRemoteCallState state,
                                               const std::string& message,
                                               const std::string& refusedAuditText) {
    TOBStorage& storage = *call->GetStorage();
    if (storage.GetTransaction().GetStarted())
        throw Exception(
            "DEBUG: TRemoteCallManager.SetRemoteCommandState cannot be called when transaction started");
    try {
        // State, message and audit record are committed together, so a refusal is not stored
        // without its history entry.
        TOBTransactionScope transaction(storage);
        call->SetState(state);
        call->SetMessage(message);
        if (!refusedAuditText.empty()) {
            // The entry names the device, not the call: finished calls are purged, the history stays.
            TModification* record =
                TModification::Create(RefusedModificationType(), AddressedDevice(*call), NowDateTime());
            record->SetStringValue(refusedAuditText);
            const std::string& login = call->GetSenderUserName();
            // Null when the login has no operator object; the audit text still names the login.
            record->SetUser(Users && !login.empty() ? dynamic_cast<TUser*>(Users->GetItemByName(login))
                                                    : nullptr);
        }
        transaction.Commit();
    } catch (...) {
        TraceException("Set remote command state exception");
    }
}

} // namespace kord
