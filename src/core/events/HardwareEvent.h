#pragma once
// An entry of the event log: an access granted or denied, an input or power change, a controller lost,
// an operator's login. A controller reports a raw triple (event code, auxiliary value, card code);
// the decoding constructor turns it into a catalogue message, the reader and the element that sent
// it, finds the card and its holder, applies the states the code implies and registers the event in
// the current part of the event log, where the commit of the creating transaction stores it.
#include "core/events/CommonEvent.h"

#include <string>
#include <vector>

namespace kord {

class TCard;
class TCardHolder;
class TDevice;
class TEventMessage;
class TReader;

extern int32_t _HardwareEvent;
extern int32_t _HardwareEvent_Device;
extern int32_t _HardwareEvent_Msg;
extern int32_t _HardwareEvent_Card;
extern int32_t _HardwareEvent_CardCode;
extern int32_t _HardwareEvent_CardHolder;
extern int32_t _HardwareEvent_Sender;
extern int32_t _HardwareEvent_CardHolder_DateTime_Index;
extern int32_t _HardwareEvent_Sender_DateTime_Index;
extern int32_t _HardwareEvent_Msg_DateTime_Index;

// Raised when a code has no message and the catalogue has no entry for unknown codes: "%s" the code.
extern const char* const SUnknownCode;
extern const char* const SUnknownEventTrace;
// An object named for the deletion of its events was destroyed already: its ids cannot be read.
extern const char* const SObjectEventsOfDestroyedObject;

// Composite codes: a card container's fullness (percent in bits 8-15) and a schedule event (kind in
// bits 8-15, state in bits 16-23).
constexpr int32_t LC_CT_FULLNESS_EX(int32_t percent) {
    return percent * 256 + 141;
}
constexpr int32_t LC_SCHEVENT_EX(int32_t kind, int32_t state) {
    return 126 + kind * 256 + state * 65536;
}

// What decoding a controller's triple gives.
struct TDecodedEvent {
    TEventMessage* Message = nullptr;
    TReader* Reader = nullptr;
    TModelObject* Sender = nullptr;
};

class TRoom;

// A cardholder passing from one room into another.
struct TMotion {
    TCardHolder* CardHolder = nullptr;
    double DateTime = 0;
    TRoom* RoomLeft = nullptr;
    TRoom* RoomEntered = nullptr;
};

// The software event of a cardholder whose location an operator set.
inline constexpr int32_t LocationChangedMessageCode = 16777227;

class THardwareEvent : public TCommonEvent {
public:
    static void InitMetadata();

    // Decodes a controller's event into a new event of the database client's storage (or of the
    // given one), applies the states the code implies and registers it in the event log. Raises
    // SUnknownCode when the code has no message and there is no message for unknown codes.
    static THardwareEvent* Create(double dateTime, TDevice* device, int32_t code, const std::string& cardCode,
                                  int32_t aux);
    static THardwareEvent* Create(TOBStorage* storage, double dateTime, TDevice* device, int32_t code,
                                  const std::string& cardCode, int32_t aux);
    // An event from resolved parts (software events) in the database client's storage, registered in
    // the event log; no states change.
    static THardwareEvent* Create(const std::string& name, double dateTime, TEventMessage* message,
                                  TDevice* device, const std::string& cardCode, TCard* card,
                                  TCardHolder* cardHolder, TModelObject* sender);

    // The decoding step alone: the message (none when the code is unknown and the catalogue has no
    // entry for unknown codes), the reader and the sender.
    // The duplicate filter of the event log: drivers ask it before they create a controller event.
    static bool IsUniqueEvent(double dateTime, TDevice* device, int32_t code, const std::string& cardCode,
                              int32_t aux);
    static TDecodedEvent DecodeCodeToMessage(TDevice* device, int32_t code, int32_t aux);
    // The card a reported code stands for: looked up among the reader's type when there is a reader.
    static TCard* FindCard(const std::string& cardCode, TReader* reader);

    TDevice* GetDevice() const { return FDevice; }
    TEventMessage* GetMsg() const { return FMsg; }
    TCard* GetCard() const { return FCard; }
    const std::string& GetCardCode() const { return FCardCode; }
    TCardHolder* GetCardHolder() const { return FCardHolder; }
    TModelObject* GetSender() const { return FSender; }

    // The message's code, -1 without message.
    int32_t GetCode() const;
    bool IsGranting() const;
    bool IsDenying() const;
    bool IsCancelGranting() const;
    bool IsAntipassbackDenying() const;
    // The same tests for a message code and a sender (an event not made as an object: a batch row).
    static bool IsGranting(int32_t code, const TModelObject* sender);
    static bool IsDenying(int32_t code, const TModelObject* sender);
    static bool IsCancelGranting(int32_t code, const TModelObject* sender);
    static bool IsAntipassbackDenying(int32_t code);

    // For complex events: the granting that a denial turned out to be (a granting is its own), and the
    // cancellation of a granting; neither is searched for while the system settings switch the lookup
    // off. The answer carries a use of the caller's (Unget).
    static THardwareEvent* FindRealGranting(THardwareEvent* event);
    static THardwareEvent* FindCancelGranting(THardwareEvent* event);
    // The motion an event stands for: a cardholder's event in a room, or a real granting at a door's
    // access point that was not cancelled (the rooms that have the door's logical point as entrance
    // and as exit). False when there is none.
    static bool GetMotion(THardwareEvent* event, TMotion& motion);

    // Whose events go and which references the stored events lose, by object id: taken from the objects
    // while they are alive (a group stands for its members at any depth), so that the deletion may
    // run after the objects themselves are gone.
    struct TObjectEventParties {
        TObjectIdDynArray CardHolders, Senders, Cards, Users;
        // Raises EInvalidOperation (SObjectEventsOfDestroyedObject) for an object no longer in memory.
        static TObjectEventParties Of(const std::vector<TOBPersistent*>& objects);
        bool IsEmpty() const {
            return CardHolders.empty() && Senders.empty() && Cards.empty() && Users.empty();
        }
    };
    // Called when cardholders, cards, devices, physical doors or operator accounts are deleted: the
    // events of the cardholders (and of their groups' members) and of the devices and doors are
    // deleted from every part, and the stored events keep no reference to the cards and accounts. One
    // database transaction; a failure is traced ("Object events deletion error") and raised again.
    static void DeleteObjectEvents(const TObjectEventParties& parties);
    // The same for objects still in memory (TObjectEventParties::Of).
    static void DeleteObjectEvents(const std::vector<TOBPersistent*>& objects);

    // The event windows hold the event class for reading while they show live events (which makes
    // this client follow new events); nothing happens when the database client is not connected.
    static void LockHardwareEventClassForRead();
    static void UnlockHardwareEventClassForRead();
    // The states a controller's code implies (the code as reported, before decoding) on the sender and
    // the device, in the running transaction.
    static void ApplyImpliedStates(TModelObject* sender, TDevice* device, int32_t code);

protected:
    void BeforeDestruction() override;

private:
    TDevice* FDevice = nullptr;
    TEventMessage* FMsg = nullptr;
    TCard* FCard = nullptr;
    std::string FCardCode;
    TCardHolder* FCardHolder = nullptr;
    TModelObject* FSender = nullptr;
};

} // namespace kord
