/*
 * Turns a controller's report (time, code, aux, card code) into a stored event with message,
 * sender, card and cardholder, and answers questions about such events. Creation from a report
 * follows a fixed order: decode the code, find the card through the decoded reader, build the
 * event, apply implied device states, register it, then pass it to the location monitor. The
 * granting and denying tests use the decoded message code and the sender, and GetMotion builds on
 * them to find the rooms entered or left. The remainder deletes events of given objects across
 * database parts and counts class read locks.
 */
#include "core/events/HardwareEvent.h"

#include "core/access/AccessPoint.h"
#include "core/access/Room.h"
#include "core/database/OBClient.h"
#include "core/database/objects/PersistentMonitor.h"
#include "core/database/sql/SqlTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/CardHolderLocationMonitor.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Fuse.h"
#include "core/hardware/Input.h"
#include "core/hardware/Output.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Reader.h"
#include "core/model/Interval.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/settings/Settings.h"
#include "core/settings/User.h"
#include "rtl/DeviceTypes.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <atomic>
#include <cstdio>

namespace kord {

int32_t _HardwareEvent = -1;
int32_t _HardwareEvent_Device = -1;
int32_t _HardwareEvent_Msg = -1;
int32_t _HardwareEvent_Card = -1;
int32_t _HardwareEvent_CardCode = -1;
int32_t _HardwareEvent_CardHolder = -1;
int32_t _HardwareEvent_Sender = -1;
int32_t _HardwareEvent_CardHolder_DateTime_Index = -1;
int32_t _HardwareEvent_Sender_DateTime_Index = -1;
int32_t _HardwareEvent_Msg_DateTime_Index = -1;

const char* const SUnknownCode = "Unknown code: %s";
const char* const SUnknownEventTrace = "Unknown event: Controller = %s, Code = %s, Aux = %s, Sender = %s";
const char* const SObjectEventsOfDestroyedObject =
    "The events of an object that no longer exists cannot be deleted: name the object while it exists";

static TAutoInitMetadata<THardwareEvent> HardwareEventMetadata;

namespace {

// Changed only under the database-client lock.
std::atomic<int32_t> HardwareEventClassReadLocks{0};

std::string NameOf(const TModelObject* object) {
    return object ? object->GetName() : std::string();
}

// Codes that come in pairs, one for the first reader of a controller and one for the second;
// DecodeCodeToMessage picks the reader by parity for these alone.
bool IsReaderParityCode(int32_t code) {
    return (code >= 0 && code <= 57) || code == 70 || code == 71 || (code >= 90 && code <= 117) ||
           code == 130 || code == 131;
}

// The door a reader's access point belongs to (none without reader, access point or door).
const TPhysicalDoor* DoorOf(const TReader* reader, const TPhysicalAccessPoint*& accessPoint) {
    // The access point is handed back even when it has no door, so the caller can compare it with
    // the door's entrance or exit.
    accessPoint = reader ? reader->GetAccessPoint() : nullptr;
    return accessPoint ? accessPoint->GetPhysicalDoor() : nullptr;
}

// False for a null sender, for a sender of another class such as a reader, and for an access point
// without a door.
bool IsAtDoor(const TModelObject* sender) {
    const auto* accessPoint = dynamic_cast<const TPhysicalAccessPoint*>(sender);
    return accessPoint && accessPoint->GetPhysicalDoor();
}

bool CodeIn(int32_t code, std::initializer_list<int32_t> codes) {
    for (int32_t c : codes)
        if (c == code) return true;
    return false;
}

// The sender that the message's options name by the auxiliary value (inputs, outputs, fuses,
// floors: the first rule that applies).
TModelObject* SenderByAux(TController& controller, const TEventMessage& message, int32_t aux) {
    // The number may sit above the low byte: aux 768 (0x300) gives n = 3. The unsigned shift turns
    // a negative aux into a large n, so -1 gives 16777215, which the count checks below reject.
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(aux) >> 8);
    const bool input = message.HasOption(cmoIsInputContain);
    const bool output = message.HasOption(cmoIsOutputContain);
    // Numbers in aux count from 1, hence the minus one. The whole value is tried before the
    // shifted one: with 16 inputs, aux 5 gives GetInputs(4), while aux 768 fails here and gives
    // GetInputs(2) on the next line.
    if (input && aux > 0 && controller.GetInputsCount() >= aux) return controller.GetInputs(aux - 1);
    if (input && n > 0 && controller.GetInputsCount() >= n) return controller.GetInputs(n - 1);
    if (output && aux > 0 && controller.GetOutputsCount() >= aux) return controller.GetOutputs(aux - 1);
    if (output && n > 0 && controller.GetOutputsCount() >= n) return controller.GetOutputs(n - 1);
    if (message.HasOption(cmoIsFuseContain) && aux > 0 && controller.GetFusesCount() >= aux)
        return controller.GetFuses(aux - 1);
    if (message.HasOption(cmoIsFloorContain)) {
        // A floor is represented by an access point of the controller, with the same two readings
        // of aux as for inputs and outputs.
        if (aux > 0 && controller.GetAccessPointsCount() >= aux) return controller.GetAccessPoints(aux - 1);
        if (n > 0 && controller.GetAccessPointsCount() >= n) return controller.GetAccessPoints(n - 1);
    }
    return nullptr;
}

} // namespace

void THardwareEvent::InitMetadata() {
    // The base class goes first because the indexes below combine this class's fields with its
    // _CommonEvent_DateTime.
    TCommonEvent::InitMetadata();
    TClassRegistration registration =
        RegisterModelClass<THardwareEvent, TCommonEvent>(_HardwareEvent, "THardwareEvent")
            .Object<TDevice>(_HardwareEvent_Device, &THardwareEvent::FDevice, "FDevice")
            .Object<TEventMessage>(_HardwareEvent_Msg, &THardwareEvent::FMsg, "FMsg")
            .Object<TCard>(_HardwareEvent_Card, &THardwareEvent::FCard, "FCard")
            .String(_HardwareEvent_CardCode, &THardwareEvent::FCardCode, "FCardCode")
            .Object<TCardHolder>(_HardwareEvent_CardHolder, &THardwareEvent::FCardHolder, "FCardHolder")
            .Object<TModelObject>(_HardwareEvent_Sender, &THardwareEvent::FSender, "FSender")
            .InDatabaseParts()
            .LoadOnDemandOnly();
    // InitMetadata may run more than once; the indexes are added only by the call that registers
    // the class.
    if (registration.IsNew()) {
        _HardwareEvent_CardHolder_DateTime_Index =
            AddComplexIndex(_HardwareEvent, _HardwareEvent_CardHolder, _CommonEvent_DateTime);
        _HardwareEvent_Sender_DateTime_Index =
            AddComplexIndex(_HardwareEvent, _HardwareEvent_Sender, _CommonEvent_DateTime);
        // The event window filtered on messages reads their newest events from it.
        _HardwareEvent_Msg_DateTime_Index =
            AddComplexIndex(_HardwareEvent, _HardwareEvent_Msg, _CommonEvent_DateTime);
    }
}

bool THardwareEvent::IsUniqueEvent(double dateTime, TDevice* device, int32_t code,
                                   const std::string& cardCode, int32_t aux) {
    return EventCollection->IsUniqueEvent(dateTime, device, code, cardCode, aux);
}

// Works in three steps: reader and pair code, then message, then sender. The code is changed only
// in this method's own copy, so the caller still holds the reported one. When no message matches,
// UnknownMessage is used and the sender stays the reader, if one was found.
TDecodedEvent THardwareEvent::DecodeCodeToMessage(TDevice* device, int32_t code, int32_t aux) {
    TDecodedEvent result;
    auto* controller = dynamic_cast<TController*>(device);
    // A pair of codes (entry/exit) ends as the even code at a door's entrance and the odd one at its
    // exit, whichever reader reported it.
    if (IsReaderParityCode(code)) {
        // Odd codes belong to the second reader and even ones to the first, except for the shifted
        // pair 109 and 110, where 109 is the first reader's and 110 the second's.
        if ((code % 2 != 0 && code != 109) || code == 110) {
            if (controller && controller->GetReadersCount() > 1) result.Reader = controller->GetReaders(1);
            const TPhysicalAccessPoint* accessPoint = nullptr;
            const TPhysicalDoor* door = DoorOf(result.Reader, accessPoint);
            // Most second-reader codes simply drop to their partner: 13 becomes 12, and 110
            // becomes 109. Codes 9, 11 and 99 stay as they are when the reader's door is known and
            // the reader is not at its entrance; otherwise they become 8, 10 and 98.
            if (!CodeIn(code, {9, 11, 99}) || !door || door->GetPhysicalEntrance() == accessPoint) code -= 1;
        } else {
            if (controller && controller->GetReadersCount() > 0) result.Reader = controller->GetReaders(0);
            const TPhysicalAccessPoint* accessPoint = nullptr;
            const TPhysicalDoor* door = DoorOf(result.Reader, accessPoint);
            // The mirrored case: a first reader mounted at the door's exit turns 8, 10 and 98 into
            // 9, 11 and 99.
            if (CodeIn(code, {8, 10, 98}) && door && door->GetPhysicalExit() == accessPoint) code += 1;
        }
    }
    // The default sender, kept unless the message's options lead to a better one below.
    result.Sender = result.Reader;
    // Code 141 carries its variant in the low byte of aux: with aux 261 (0x105) the message is
    // looked up under LC_CT_FULLNESS_EX(5).
    if (code == 141) code = LC_CT_FULLNESS_EX(aux & 255);
    result.Message = Messages ? Messages->GetEventMessageByCode(code) : nullptr;
    if (!result.Message) {
        result.Message = UnknownMessage;
        char hex[16];
        // The trace shows the code in hexadecimal and after the pair adjustment, so it can differ
        // from the reported one: 200 is written as c8.
        std::snprintf(hex, sizeof hex, "%2.2x", static_cast<unsigned>(code));
        Trace(StrFormat(SUnknownEventTrace,
                        {NameOf(controller), hex, std::to_string(aux), NameOf(result.Sender)}),
              tlInformation);
        return result;
    }
    const TEventMessage& message = *result.Message;
    if (message.HasOption(cmoIsDoorContain) || message.HasOption(cmoIsReaderContain)) {
        // For codes outside the pairs aux is the reader's index counted from 0, unlike the numbers
        // from 1 that SenderByAux reads.
        if (controller && !result.Reader && aux >= 0 && aux < controller->GetReadersCount())
            result.Reader = controller->GetReaders(aux);
        // A door message is sent by the access point, which the granting and denying tests
        // require; on an elevator master the reader remains the sender. The controller cannot be
        // null once there is a reader, since readers are taken only from it.
        if (message.HasOption(cmoIsDoorContain) && result.Reader &&
            !IsDeviceTypeElevatorMaster(static_cast<uint32_t>(controller->GetTypeCode())))
            result.Sender = result.Reader->GetAccessPoint();
        else if (!result.Sender)
            result.Sender = result.Reader;
    } else if (message.HasOption(cmoIsUserContain)) {
        // The sender is the user currently logged in to the storage that holds the message, found
        // by name, or null when there is no storage or user set.
        TOBStorage* storage = message.GetStorage();
        result.Sender = Users && storage ? Users->GetItemByName(storage->GetCurrentUserName()) : nullptr;
    } else if (controller) {
        // When aux names nothing that exists, the default sender is left in place.
        if (TModelObject* sender = SenderByAux(*controller, message, aux)) result.Sender = sender;
    }
    return result;
}

TCard* THardwareEvent::FindCard(const std::string& cardCode, TReader* reader) {
    if (!Cards) return nullptr;
    // With a known reader the search is narrowed by the bit of its type; without one the code
    // alone decides.
    if (reader) return Cards->GetCardByCodeEx(cardCode, ReaderTypeBit(reader->GetReaderType()));
    return Cards->GetCardByCode(cardCode);
}

THardwareEvent* THardwareEvent::Create(double dateTime, TDevice* device, int32_t code,
                                       const std::string& cardCode, int32_t aux) {
    return Create(&DatabaseClient().GetStorage(), dateTime, device, code, cardCode, aux);
}

THardwareEvent* THardwareEvent::Create(TOBStorage* storage, double dateTime, TDevice* device, int32_t code,
                                       const std::string& cardCode, int32_t aux) {
    const TDecodedEvent decoded = DecodeCodeToMessage(device, code, aux);
    // Reached only when UnknownMessage itself is null, and before New, so no partly filled event
    // is left behind.
    if (!decoded.Message) throw Exception(StrFormat(SUnknownCode, {std::to_string(code)}));
    TCard* card = FindCard(cardCode, decoded.Reader);
    auto* event = New<THardwareEvent>(storage, [&](THardwareEvent& e) {
        e.ConstructEvent("", dateTime);
        e.FCardCode = cardCode;
        e.FDevice = device;
        e.FMsg = decoded.Message;
        e.FSender = decoded.Sender;
        e.FCard = card;
        // The holder is stored beside the card, so the event names whoever held the card when it
        // was created.
        e.FCardHolder = card ? card->GetCardHolder() : nullptr;
    });
    // Uses the reported code, not the code of the decoded message.
    ApplyImpliedStates(event->FSender, event->FDevice, code);
    // The event is in the collection before the location monitor processes it, so searches through
    // the collection come after its registration.
    EventCollection->RegisterEvent(event);
    CardHolderLocationMonitor().ProcessEvent(event);
    return event;
}

THardwareEvent* THardwareEvent::Create(const std::string& name, double dateTime, TEventMessage* message,
                                       TDevice* device, const std::string& cardCode, TCard* card,
                                       TCardHolder* cardHolder, TModelObject* sender) {
    // The parties are taken as given: nothing is decoded, no device state is changed and the
    // location monitor is not called.
    auto* event = New<THardwareEvent>(&DatabaseClient().GetStorage(), [&](THardwareEvent& e) {
        e.ConstructEvent(name, dateTime);
        e.FMsg = message;
        e.FDevice = device;
        e.FCardCode = cardCode;
        e.FCard = card;
        e.FCardHolder = cardHolder;
        e.FSender = sender;
    });
    EventCollection->RegisterEvent(event);
    return event;
}

void THardwareEvent::ApplyImpliedStates(TModelObject* sender, TDevice* device, int32_t code) {
    // Input states depend on the decoded sender, while the controller states below depend on the
    // reporting device; a null sender fails the cast and is skipped.
    if (auto* input = dynamic_cast<TInput*>(sender)) {
        if (code == 62) input->UpdateState(imNormal, 0, sufInquired);
        if (code == 63) input->UpdateState(imBroken, 0, sufInquired);
        if (code == 64) input->UpdateState(imShorten, 0, sufInquired);
    }
    auto* controller = dynamic_cast<TController*>(device);
    if (!controller) return;
    // The codes work in pairs, one raising a condition and the next clearing it: 79 and 80 for
    // mains power, 81 and 82 for the battery, 88 and 89 for the tamper alarm.
    switch (code) {
    case 79:
        controller->SetMainsPowerFailure(true);
        break;
    case 80:
        controller->SetMainsPowerFailure(false);
        break;
    case 81:
        controller->SetBatteryLevel(cblLowCritical);
        break;
    case 82:
        controller->SetBatteryLevel(cblNormal);
        break;
    case 88:
        controller->SetTamperAlarm(true);
        break;
    case 89:
        controller->SetTamperAlarm(false);
        break;
    default:
        break;
    }
}

void THardwareEvent::BeforeDestruction() {
    // Unregistered while the event is still whole, before the base class begins its part. The
    // collection may already be gone.
    if (EventCollection) EventCollection->UnregisterEvent(this);
    TCommonEvent::BeforeDestruction();
}

int32_t THardwareEvent::GetCode() const {
    // Without a message the result is -1, which is in none of the code lists below.
    return FMsg ? FMsg->GetCode() : -1;
}

// The code alone is not enough: code 8 sent by a reader, as on an elevator master, is no granting
// because the sender is not an access point with a door.
bool THardwareEvent::IsGranting(int32_t code, const TModelObject* sender) {
    return CodeIn(code, {8, 9, 20, 34, 46, 100}) && IsAtDoor(sender);
}

bool THardwareEvent::IsDenying(int32_t code, const TModelObject* sender) {
    return CodeIn(code, {10, 11, 12, 16, 18, 24, 26, 28, 106}) && IsAtDoor(sender);
}

bool THardwareEvent::IsCancelGranting(int32_t code, const TModelObject* sender) {
    return CodeIn(code, {36, 37}) && IsAtDoor(sender);
}

// Both codes are also denials in IsDenying, but here no door is required of the sender.
bool THardwareEvent::IsAntipassbackDenying(int32_t code) {
    return CodeIn(code, {12, 106});
}

bool THardwareEvent::IsGranting() const {
    return IsGranting(GetCode(), FSender);
}

bool THardwareEvent::IsDenying() const {
    return IsDenying(GetCode(), FSender);
}

bool THardwareEvent::IsCancelGranting() const {
    return IsCancelGranting(GetCode(), FSender);
}

bool THardwareEvent::IsAntipassbackDenying() const {
    return IsAntipassbackDenying(GetCode());
}

namespace {

bool ComplexEventLookupEnabled() {
    // Missing settings count as switched off.
    return Settings && Settings->GetComplexEventLookupEnabled();
}

// The first event of the sender after the event, within `seconds`; a use of the caller's.
THardwareEvent* FirstFollowingEvent(THardwareEvent& event, double seconds) {
    if (!EventCollection || !event.GetSender()) return nullptr;
    // The window opens just after the event so that the event does not find itself.
    const double start = event.GetDateTime() + MinimalTimeSpan;
    auto events = EventCollection->FindEventsBySender(
        event.GetSender(), TInterval{start, event.GetDateTime() + seconds / 86400.0}, 0);
    if (!events->MoveNext()) return nullptr;
    THardwareEvent* found = events->GetEvent();
    // This use keeps the event for the caller after the enumerator is gone; the caller has to give
    // it back with Unget.
    if (found) found->Get();
    return found;
}

} // namespace

THardwareEvent* THardwareEvent::FindRealGranting(THardwareEvent* event) {
    if (!event) return nullptr;
    // A granting is its own whatever the setting: the setting switches only the search that pairs a
    // denial with the lock opening after it, else no passage would count with the default settings.
    if (event->IsGranting()) {
        // A use is taken even of the argument itself, so the caller releases the result in the
        // same way whichever path found it.
        event->Get();
        return event;
    }
    if (!ComplexEventLookupEnabled() || !event->IsDenying() || !event->FMsg) return nullptr;
    THardwareEvent* next = FirstFollowingEvent(*event, event->FMsg->GetComplexEventLookupInterval());
    // Only the very next event of the same sender is considered, and it must be a granting without
    // a cardholder; a granting that names a holder is not paired with this denial.
    if (next && next->IsGranting() && !next->FCardHolder) return next;
    Unget(next);
    return nullptr;
}

THardwareEvent* THardwareEvent::FindCancelGranting(THardwareEvent* event) {
    if (!event || !ComplexEventLookupEnabled() || !event->IsGranting()) return nullptr;
    // IsGranting has already proved that the sender is a physical access point, so the cast cannot
    // give null.
    const auto* accessPoint = dynamic_cast<const TPhysicalAccessPoint*>(event->FSender);
    // The search reaches one second past the opening time: a door that opens for 5 seconds is
    // searched for 6.
    THardwareEvent* next = FirstFollowingEvent(*event, accessPoint->GetOpenTime() + 1);
    if (next && next->IsCancelGranting()) return next;
    Unget(next);
    return nullptr;
}

// Fills motion from a direct change of location or from a door passage that was not cancelled.
// Read motion only after a true result, because a passage that matches no room has already written
// to it before returning false.
bool THardwareEvent::GetMotion(THardwareEvent* event, TMotion& motion) {
    if (!event || !event->FCardHolder) return false;
    // A room as the sender, or no sender with the location-changed code, states the location
    // directly, so no granting is needed. With no sender the room is null and the result is still
    // true.
    if (dynamic_cast<TRoom*>(event->FSender) ||
        (!event->FSender && event->GetCode() == LocationChangedMessageCode)) {
        motion = {event->FCardHolder, event->GetDateTime(), nullptr, dynamic_cast<TRoom*>(event->FSender)};
        return true;
    }
    const auto* accessPoint = dynamic_cast<const TPhysicalAccessPoint*>(event->FSender);
    if (!accessPoint) return false;
    THardwareEvent* granting = FindRealGranting(event);
    // The guard takes hold before the use returned by the search is released, so the granting
    // stays usable to the end of the method.
    TOBUseGuard grantingUse(granting);
    Unget(granting);
    if (!granting) return false;
    THardwareEvent* cancel = FindCancelGranting(granting);
    TOBUseGuard cancelUse(cancel);
    Unget(cancel);
    if (cancel) return false;
    // The holder comes from the original event and the time from the granting: a denial at
    // 10:00:00 followed by an opening at 10:00:04 counts as a passage at 10:00:04.
    motion = {event->FCardHolder, granting->GetDateTime(), nullptr, nullptr};
    const TPhysicalDoor* door = accessPoint->GetPhysicalDoor();
    // Rooms list access points rather than physical ones, so the door translates the one into the
    // other first.
    TAccessPoint* point = door ? door->GetCorrespondAccessPoint(accessPoint) : nullptr;
    if (point && Rooms) {
        for (int32_t i = 0; i < Rooms->GetCount() && !(motion.RoomEntered && motion.RoomLeft); ++i) {
            auto* room = dynamic_cast<TRoom*>(Rooms->GetItems(i));
            if (!room) continue;
            // One point can be an entrance of one room and an exit of another, so both are sought
            // in one pass; the first match for each is kept.
            if (!motion.RoomEntered && room->GetEntrances()->IsContain(point)) motion.RoomEntered = room;
            if (!motion.RoomLeft && room->GetExits()->IsContain(point)) motion.RoomLeft = room;
        }
    }
    return motion.RoomEntered || motion.RoomLeft;
}

namespace {

// A cardholder and, for a group, every member at any depth.
void AddCardHolderWithDescendants(TCardHolder* holder, TObjectIdDynArray& ids) {
    // A list of pending holders replaces recursion, so deeply nested groups do not deepen the call
    // stack. A group's own id is collected along with those of its members.
    std::vector<TCardHolder*> pending{holder};
    while (!pending.empty()) {
        TCardHolder* current = pending.back();
        pending.pop_back();
        ids.push_back(current->GetObjectId());
        auto* group = dynamic_cast<TPersonGroup*>(current);
        TCardHolderSet* children = group ? group->GetChildren() : nullptr;
        for (int32_t i = 0; children && i < children->GetCount(); ++i)
            if (TCardHolder* child = children->GetCardHolder(i)) pending.push_back(child);
    }
}

// "update <part's event table> set [column] = NULL where [column] in (...)", the ids bound.
void ClearEventReferences(TSqlConnection& connection, const TMetadata& part, int32_t fieldId,
                          const TObjectIdDynArray& ids) {
    // An empty list would produce "IN ()", which is not valid SQL.
    if (ids.empty()) return;
    std::string list;
    TSqlParams params;
    for (const TObjectId& id : ids) {
        params.emplace_back(id.Value);
        // The size is read after the id is added, so placeholders count from 1: two ids give "$1,
        // $2".
        list += (list.empty() ? "$" : ", $") + std::to_string(params.size());
    }
    const std::string column = QuoteIdentifier(TMetadata::GetColumnNameForField(fieldId));
    connection.Execute("UPDATE " + part.GetTableNameForClass(_HardwareEvent) + " SET " + column +
                           " = NULL WHERE " + column + " IN (" + list + ")",
                       params);
}

} // namespace

THardwareEvent::TObjectEventParties
THardwareEvent::TObjectEventParties::Of(const std::vector<TOBPersistent*>& objects) {
    // Reduces the objects to ids sorted by role, so the deletion can run after the objects
    // themselves are gone. Objects of other classes add nothing, and a single null or destroyed
    // one makes the whole call throw.
    TObjectEventParties parties;
    for (TOBPersistent* object : objects) {
        // A destroyed object's memory may hold anything by now: it is not read at all.
        if (!object || !PersistentMonitor().IsLive(object))
            throw EInvalidOperation(SObjectEventsOfDestroyedObject);
        if (auto* holder = dynamic_cast<TCardHolder*>(object))
            AddCardHolderWithDescendants(holder, parties.CardHolders);
        else if (dynamic_cast<TDevice*>(object) || dynamic_cast<TPhysicalDoor*>(object))
            parties.Senders.push_back(object->GetObjectId());
        else if (dynamic_cast<TCard*>(object))
            parties.Cards.push_back(object->GetObjectId());
        else if (dynamic_cast<TUser*>(object))
            parties.Users.push_back(object->GetObjectId());
    }
    return parties;
}

void THardwareEvent::DeleteObjectEvents(const std::vector<TOBPersistent*>& objects) {
    DeleteObjectEvents(TObjectEventParties::Of(objects));
}

void THardwareEvent::DeleteObjectEvents(const TObjectEventParties& parties) {
    // The separate event log storage is preferred; the client's main storage serves when there is
    // none.
    TOBADOStorage* storage = ADOEventLogStorage().GetStorage();
    if (!storage) storage = dynamic_cast<TOBADOStorage*>(&DatabaseClient().GetStorage());
    if (!storage) throw EInvalidOperation(SEventLogStorageNotInitialized);
    const TObjectIdDynArray &holders = parties.CardHolders, &senders = parties.Senders,
                            &cards = parties.Cards, &users = parties.Users;
    // Declared outside the try block, so the storage stays locked until the transaction inside it
    // has been committed or rolled back.
    std::lock_guard storageLock(*storage);
    TSqlConnection& connection = storage->GetConnection();
    TOBDatabase& database = storage->GetDatabase();
    try {
        auto transaction = TSqlTransaction::UnlessOpen(connection, tmWrite);
        // Detached parts write through their own connections, which a rollback of this one does
        // not reach; their writes are cancelled here.
        transaction.OnRollback([&database] { database.CancelDetachedWrites(); });
        // Cardholders and senders lose their events altogether. Cards and users do not: their
        // events stay and only the references are cleared below.
        if (!holders.empty() || !senders.empty()) {
            TMultiplePartiesEventEnumerator events(*storage, holders, {}, senders, {}, TimeUniversum, 0,
                                                   true);
            events.Delete();
        }
        for (const TMetadata* part : database.GetEnabledAdditionalParts()) {
            // An attached part is written through the main connection and so belongs to its
            // transaction; a detached one needs its own connection.
            TSqlConnection& partConnection = database.IsPartAttached(part->GetDatabaseName())
                                                 ? connection
                                                 : database.GetDetachedConnection(part->GetDatabaseName());
            ClearEventReferences(partConnection, *part, _HardwareEvent_Card, cards);
            // Users are cleared from the sender column because DecodeCodeToMessage stores the
            // current user as the sender of user messages.
            ClearEventReferences(partConnection, *part, _HardwareEvent_Sender, users);
        }
        // The detached parts first: when they cannot commit, the main database rolls back with them.
        database.CommitDetachedWrites();
        transaction.Commit();
    } catch (...) {
        // The transaction has gone out of scope by now, so the trace is written after its
        // rollback; the caller still receives the original exception.
        TraceException("Object events deletion error");
        throw;
    }
}

void THardwareEvent::LockHardwareEventClassForRead() {
    TDatabaseClientLock lock;
    if (!lock.Locked()) return;
    // Only the first of several holders locks the class and only the last one unlocks it: after
    // three calls here the third unlock releases it. Each successful call therefore needs exactly
    // one matching unlock.
    if (++HardwareEventClassReadLocks == 1) DatabaseClient().GetStorage().LockClass(ltRead, _HardwareEvent);
}

void THardwareEvent::UnlockHardwareEventClassForRead() {
    TDatabaseClientLock lock;
    if (!lock.Locked()) return;
    // The count and the class lock change under the same client lock, so another thread cannot
    // lock the class between the two steps.
    if (--HardwareEventClassReadLocks == 0) DatabaseClient().GetStorage().UnlockClass(ltRead, _HardwareEvent);
}

} // namespace kord
