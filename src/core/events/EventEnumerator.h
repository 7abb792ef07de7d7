#pragma once
// Streams stored events from every enabled part of the event log, in time order (a reversed interval
// gives the newest first), optionally up to a number of rows and limited to one party: a cardholder,
// a card or a sender (a device as sender also finds the events it reported itself).
//
// Unless the registry value "EnableDuplicatedEventsSelection" is set, an event stored twice (same
// time, message, device, card, card code, cardholder, sender and comment as an event already answered
// with the same time) is passed over; the first event of an enumeration is not remembered.
#include "core/database/base/ObjectId.h"
#include "core/database/storage/OBADOQuery.h"
#include "core/model/Interval.h"
#include "core/model/ObjectEnumerator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kord {

class TCard;
class TCardHolder;
class THardwareEvent;
class TModelObject;
class TOBSet;

class TEventEnumerator : public TObjectEnumerator {
public:
    // limit 0: no limit.
    TEventEnumerator(TOBStorage& storage, const TInterval& interval, int32_t limit);
    ~TEventEnumerator() override;

    bool MoveNext();
    void Reset() override;
    // The event of the step, held by the enumerator until the next one; EInvalidOperation without one.
    THardwareEvent* GetEvent() const;

    // Only events whose object id is at least startId (0: all); takes effect at the next Reset.
    void SetStartFromId(int64_t startId) {
        FStartFromId = startId;
        ResetNeeded();
    }
    // The selection's id range in each enabled part, and the number of its events.
    TSelectionBoundsList GetBounds(int64_t& count);

protected:
    // The row limit goes into each part's statement, and nothing is estimated (0). Without one the
    // parts are read as the rows are asked for, and the estimate is left for when it is asked for.
    int32_t Open() override;
    // The widths of the selection's id ranges in the parts (no row is counted), read on a connection
    // of its own: the running read keeps its own to itself.
    int32_t Estimate() const override;

private:
    // What tells a stored event from another answered with the same time: its parties by object id
    // (an event answered earlier may be gone from memory by now), its card code and comment.
    struct TSeenEvent {
        int64_t Millisecond; // of its time, worked out once
        int64_t Msg, Device, Card, CardHolder, Sender;
        std::string CardCode, Comment;
        TSeenEvent(const THardwareEvent& event, int64_t millisecond);
        bool IsSameStoredEvent(const TSeenEvent& other) const;
    };
    // Whether the event, of the millisecond given, repeats one answered with the same time; if not it
    // is remembered as answered.
    bool IsSeen(THardwareEvent& event, int64_t millisecond);
    void ForgetSeen() noexcept;
    void ReleaseLast() noexcept;

    int32_t FLimit;
    int32_t FCount = 0;
    int64_t FStartFromId = 0;
    bool FHasCurrent = false;
    // The registry's choice, read at the first step of a run: it holds for the run.
    bool FSelectDuplicates = false;
    // The current object as an event, and the step it was found at.
    mutable THardwareEvent* FEvent = nullptr;
    mutable uint64_t FEventStep = 0;
    // The events answered with the current time. Rows seldom share a millisecond: the last event
    // answered is only locked in memory (FLast), and is written down only when the next row has its time.
    std::vector<TSeenEvent> FSeen;
    THardwareEvent* FLast = nullptr;
    int64_t FLastMillisecond = 0;
};

// The event with one object id.
class TObjectIdEventEnumerator : public TEventEnumerator {
public:
    TObjectIdEventEnumerator(TOBStorage& storage, TObjectId objectId);
    void Reset() override;

private:
    TObjectId FObjectId;
};

class TSinglePartyEventEnumerator : public TEventEnumerator {
public:
    TSinglePartyEventEnumerator(TOBStorage& storage, TCardHolder* cardHolder, TCard* card,
                                TModelObject* sender, const TInterval& interval, int32_t limit);
    void Reset() override;

private:
    TCardHolder* FCardHolder;
    TCard* FCard;
    TModelObject* FSender;
};

// The members of a party set: a stored set of more than MaxListedParties objects is matched through
// its stored items, any other by the list of its members' ids.
struct TEventParties {
    static constexpr int32_t MaxListedParties = 299;

    TEventParties() = default;
    explicit TEventParties(TOBSet* set);
    explicit TEventParties(TObjectIdDynArray ids) : Ids(std::move(ids)) {}

    bool IsEmpty() const { return Ids.empty() && StoredSetId == 0; }
    bool IsStored() const { return StoredSetId != 0; }

    TObjectIdDynArray Ids; // when not stored
    int64_t StoredSetId = 0;
};

// Events of several parties at once: of any of the cardholders, with any of the messages, sent by
// (or, for devices, reported by) any of the senders, with any of the cards; each present set is one
// condition, joined with OR or AND. An empty or missing set sets no condition.
class TMultiplePartiesEventEnumerator : public TEventEnumerator {
public:
    TMultiplePartiesEventEnumerator(TOBStorage& storage, TOBSet* cardHolders, TOBSet* messages,
                                    TOBSet* senders, TOBSet* cards, const TInterval& interval, int32_t limit,
                                    bool orConnector);
    // The same over identifier lists.
    TMultiplePartiesEventEnumerator(TOBStorage& storage, TObjectIdDynArray cardHolders,
                                    TObjectIdDynArray messages, TObjectIdDynArray senders,
                                    TObjectIdDynArray cards, const TInterval& interval, int32_t limit,
                                    bool orConnector);
    void Reset() override;

    // With devices, a sender matches an event that names it as sender, or that has no sender and was
    // reported by one of the devices (the events of device elements). Takes effect at the next Reset.
    void SetDevices(TObjectIdDynArray devices) {
        FDevices = std::move(devices);
        ResetNeeded();
    }

private:
    TEventParties FCardHolders, FMessages, FSenders, FCards;
    // The senders that are devices, when the senders were listed from a set: only they are looked
    // for as the reporting device too, so that a filter on doors or readers searches the sender's
    // index alone. Otherwise every sender is.
    std::optional<TObjectIdDynArray> FSenderDevices;
    TObjectIdDynArray FDevices;
    bool FOr;
};

} // namespace kord
