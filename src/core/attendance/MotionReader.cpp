#include "core/attendance/MotionReader.h"

#include "core/access/AccessPoint.h"
#include "core/access/Room.h"
#include "core/database/OBClient.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/database/storage/OBDatabase.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventMessage.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/CardHolder.h"
#include "core/settings/Settings.h"

#include <array>
#include <iterator>
#include <mutex>

namespace kord {

namespace {

// Time, message, cardholder and sender of the cardholders' events in the interval, ordered as the
// event enumerators order them. The cardholder list is padded to a fixed length so that every read
// has the same statement text.
class TMrMotionQuery : public TOBADOQuery {
public:
    enum TColumn : int {
        mcDateTime,
        mcMessage,
        mcCardHolder,
        mcSender,
        mcObjectId
    };

    TMrMotionQuery(TOBADOStorage& storage, const std::vector<TCardHolder*>& holders,
                   const TInterval& interval)
        : TOBADOQuery(storage.GetConnection(), storage.GetMainMetadata(),
                      storage.GetDatabase().GetEnabledAdditionalParts(), &storage.GetDatabase()) {
        SetSelection(_HardwareEvent,
                     {TSqlColumnRef::Field(_CommonEvent_DateTime), TSqlColumnRef::Field(_HardwareEvent_Msg),
                      TSqlColumnRef::Field(_HardwareEvent_CardHolder),
                      TSqlColumnRef::Field(_HardwareEvent_Sender), TSqlColumnRef::ObjectId()});
        std::vector<TSqlValue> ids;
        for (TCardHolder* holder : holders)
            ids.emplace_back(holder->GetObjectId().Value);
        // No object has id 0.
        ids.resize(TMotionReader::MaxCardHolders, TSqlValue(int64_t{0}));
        Where(TSqlCondition::In(TSqlColumnRef::Field(_HardwareEvent_CardHolder), std::move(ids)));
        // A reversed interval is the same span read from its end.
        const bool descending = interval.Finish < interval.Start;
        const double start = descending ? interval.Finish : interval.Start;
        const double finish = descending ? interval.Start : interval.Finish;
        Where(TSqlCondition::Field(_CommonEvent_DateTime, soGreaterOrEqual, TSqlValue(start)));
        Where(TSqlCondition::Field(_CommonEvent_DateTime, soLessOrEqual, TSqlValue(finish)));
        OrderBy(_CommonEvent_DateTime, descending);
        OrderBy(TSqlColumnRef::ObjectId(), descending);
        // Every row is taken: planned for the first rows, the read would walk the time index over
        // everybody's events in the interval.
        SetReadsEveryRow(true);
    }
};

// The storage the event log serves; the database client's before the log is initialized.
TOBADOStorage* MrLogStorage() {
    if (TOBADOStorage* storage = ADOEventLogStorage().GetStorage()) return storage;
    return dynamic_cast<TOBADOStorage*>(&DatabaseClient().GetStorage());
}

} // namespace

void TMotionReader::Read(const std::vector<TCardHolder*>& holders, const TInterval& interval,
                         const std::function<void(const TMotion&, int32_t code)>& onMotion) {
    if (holders.size() > MaxCardHolders) throw EAssertionFailed("Too many cardholders for one motion read");
    if (holders.empty()) return;
    if (Settings && Settings->GetComplexEventLookupEnabled()) {
        ReadEventObjects(holders, interval, onMotion);
        return;
    }
    TOBADOStorage* storage = MrLogStorage();
    if (!storage) throw EInvalidOperation("The event log is not open");
    THardwareEvent::InitMetadata();
    std::unordered_map<int64_t, TCardHolder*> byId;
    for (TCardHolder* holder : holders) {
        if (!holder) throw EAssertionFailed("A motion read needs cardholders");
        byId.emplace(holder->GetObjectId().Value, holder);
    }
    // The rows are read on the storage's connection, which the storage's lock guards; the motions
    // are handed out after the read, when the lock is free again for whatever the caller does.
    struct TRow {
        double DateTime;
        int64_t Message, CardHolder, Sender;
    };
    std::vector<TRow> rows;
    {
        std::lock_guard storageLock(*storage);
        TMrMotionQuery query(*storage, holders, interval);
        // A row's values in one call: an engine reads them straight into the room.
        static constexpr int Columns[] = {TMrMotionQuery::mcDateTime, TMrMotionQuery::mcMessage,
                                          TMrMotionQuery::mcCardHolder, TMrMotionQuery::mcSender};
        std::array<TSqlValue, std::size(Columns)> values;
        for (query.Execute(); !query.IsEof(); query.MoveNext()) {
            query.GetRecordset().GetValues(Columns, values);
            // A missing reference (NULL) reads as 0, which no object has.
            rows.push_back(
                {values[0].AsDouble(), values[1].AsInt64(), values[2].AsInt64(), values[3].AsInt64()});
        }
    }
    // An event stored twice gives the same motion twice; the second adds no stay, so the duplicates
    // that the event enumerators pass over need no test here.
    for (const TRow& row : rows) {
        auto holder = byId.find(row.CardHolder);
        if (holder == byId.end()) continue;
        const TEventMotion& kind = EventMotion(row.Sender, row.Message);
        if (!kind.Moves) continue;
        onMotion({holder->second, row.DateTime, kind.Left, kind.Entered}, kind.Code);
    }
}

const TMotionReader::TEventMotion& TMotionReader::EventMotion(int64_t senderId, int64_t messageId) {
    const TEventKey key{senderId, messageId};
    auto found = FEvents.find(key);
    if (found != FEvents.end()) return found->second;
    TEventMotion kind;
    kind.Code = MessageCode(messageId);
    if (senderId == 0) {
        kind.Moves = kind.Code == LocationChangedMessageCode;
    } else {
        const TSenderMotion& sender = SenderMotion(senderId);
        if (sender.IsRoom) {
            kind.Moves = true;
            kind.Entered = sender.Entered;
        } else {
            // Without the complex-event lookup a granting at a door is a passage, whatever follows.
            kind.Moves = sender.IsDoorPoint && (sender.Left || sender.Entered) &&
                         THardwareEvent::IsGranting(kind.Code, sender.Sender);
            kind.Left = sender.Left;
            kind.Entered = sender.Entered;
        }
    }
    return FEvents.emplace(key, kind).first->second;
}

const TMotionReader::TSenderMotion& TMotionReader::SenderMotion(int64_t senderId) {
    auto found = FSenders.find(senderId);
    if (found != FSenders.end()) return found->second;
    TSenderMotion motion;
    TOBADOStorage* storage = MrLogStorage();
    TOBPersistent* sender = storage ? storage->FindObject(TObjectId(senderId)) : nullptr;
    if (auto* senderRoom = dynamic_cast<TRoom*>(sender)) {
        motion.IsRoom = true;
        motion.Entered = senderRoom;
    } else if (const auto* accessPoint = dynamic_cast<const TPhysicalAccessPoint*>(sender)) {
        motion.Sender = accessPoint;
        // The rooms that have the door's logical point as entrance and as exit.
        const TPhysicalDoor* door = accessPoint->GetPhysicalDoor();
        TAccessPoint* point = door ? door->GetCorrespondAccessPoint(accessPoint) : nullptr;
        motion.IsDoorPoint = door != nullptr;
        for (int32_t i = 0; point && Rooms && i < Rooms->GetCount() && !(motion.Entered && motion.Left);
             ++i) {
            auto* room = dynamic_cast<TRoom*>(Rooms->GetItems(i));
            if (!room) continue;
            if (!motion.Entered && room->GetEntrances()->IsContain(point)) motion.Entered = room;
            if (!motion.Left && room->GetExits()->IsContain(point)) motion.Left = room;
        }
    }
    return FSenders.emplace(senderId, motion).first->second;
}

int32_t TMotionReader::MessageCode(int64_t messageId) {
    if (messageId == 0) return -1;
    auto found = FCodes.find(messageId);
    if (found != FCodes.end()) return found->second;
    TOBADOStorage* storage = MrLogStorage();
    const auto* message =
        dynamic_cast<const TEventMessage*>(storage ? storage->FindObject(TObjectId(messageId)) : nullptr);
    return FCodes.emplace(messageId, message ? message->GetCode() : -1).first->second;
}

void TMotionReader::ReadEventObjects(const std::vector<TCardHolder*>& holders, const TInterval& interval,
                                     const std::function<void(const TMotion&, int32_t code)>& onMotion) {
    if (!EventCollection) return;
    std::unique_ptr<TCardHolderSet, TDetachedDeleter> parties(TCardHolderSet::Create(nullptr, false));
    parties->SetSharedObjects(true);
    for (TCardHolder* holder : holders)
        parties->Add(holder);
    auto events =
        EventCollection->FindEventsByParties(parties.get(), nullptr, nullptr, nullptr, interval, 0, true);
    while (events->MoveNext()) {
        THardwareEvent* event = events->GetEvent();
        TMotion motion;
        if (THardwareEvent::GetMotion(event, motion)) onMotion(motion, event->GetCode());
    }
}

} // namespace kord
