#pragma once
// One message to send by e-mail or SMS, read by the notification sender outside the system, which
// delivers it and writes back its state. Notifications are read only when asked for.
#include "core/database/objects/OBPersistent.h"
#include "core/model/ObjectEnumerator.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kord {

class THardwareEvent;
class TNotificationRecipient;

enum TNotificationType : uint32_t {
    ntEmail,
    ntSms
};
enum TNotificationState : uint32_t {
    nsPending,
    nsInProcess,
    nsCompleted,
    nsFailed
};
// Sets of the kinds and states: bit (1 << value).
using TNotificationTypes = uint8_t;
using TNotificationStates = uint8_t;

extern int32_t _Notification;
extern int32_t _Notification_NotificationType;
extern int32_t _Notification_EventId;
extern int32_t _Notification_DateTime;
extern int32_t _Notification_Text;
extern int32_t _Notification_Recipient;
extern int32_t _Notification_State;
extern int32_t _Notification_DeliveryState;
extern int32_t _Notification_DeliveryStateString;
extern int32_t _Notification_DeliveryId;
extern int32_t _Notification_RetryCount;

class TNotification : public TOBPersistent {
public:
    static void InitMetadata();

    // In the event's storage with the event's time; without an event in the recipient's storage (or
    // none) with the current local time. Pending, the text truncated.
    static TNotification* Create(TNotificationType type, THardwareEvent* event, const std::string& text,
                                 TNotificationRecipient* recipient);

    TNotificationType GetNotificationType() const { return FNotificationType; }
    TObjectId GetEventId() const { return FEventId; }
    double GetDateTime() const { return FDateTime; }
    const std::string& GetText() const { return FText; }
    TNotificationRecipient* GetRecipient() const { return FRecipient; }
    TNotificationState GetState() const { return FState; }
    int32_t GetDeliveryState() const { return FDeliveryState; }
    const std::string& GetDeliveryStateString() const { return FDeliveryStateString; }
    const std::string& GetDeliveryId() const { return FDeliveryId; }
    int32_t GetRetryCount() const { return FRetryCount; }

    // Recorded when the value differs; nothing is announced.
    void SetNotificationType(TNotificationType value);
    void SetEventId(TObjectId value);
    void SetDateTime(double value);
    // Stored truncated.
    void SetText(const std::string& value);
    void SetRecipient(TNotificationRecipient* value);
    void SetState(TNotificationState value);
    void SetDeliveryState(int32_t value);
    void SetDeliveryStateString(const std::string& value);
    void SetDeliveryId(const std::string& value);
    void SetRetryCount(int32_t value);

private:
    TNotificationType FNotificationType = ntEmail;
    TObjectId FEventId = EmptyObjectId;
    double FDateTime = 0;
    std::string FText;
    TNotificationRecipient* FRecipient = nullptr;
    TNotificationState FState = nsPending;
    int32_t FDeliveryState = 0;
    std::string FDeliveryStateString;
    std::string FDeliveryId;
    int32_t FRetryCount = 0;
};

// Stored notifications read from the database, oldest first: those of one recipient, or those of the
// given kinds and states (an empty set does not restrict).
class TNotificationEnumerator : public TObjectEnumerator {
public:
    TNotificationEnumerator(TOBStorage& storage, const TNotificationRecipient* recipient);
    TNotificationEnumerator(TOBStorage& storage, TNotificationTypes types, TNotificationStates states);
    TNotification* GetCurrentNotification() const { return GetCurrentAs<TNotification>(); }
    void Reset() override;

private:
    bool FByRecipient = false;
    TObjectId FRecipientId;
    TNotificationTypes FTypes = 0;
    TNotificationStates FStates = 0;
};

class TNotificationCollection {
public:
    static std::unique_ptr<TNotificationEnumerator>
    SelectByRecipient(TOBStorage& storage, const TNotificationRecipient* recipient);
    static std::unique_ptr<TNotificationEnumerator> SelectByStates(TOBStorage& storage,
                                                                   TNotificationStates states);
    static std::unique_ptr<TNotificationEnumerator>
    SelectByTypesAndStates(TOBStorage& storage, TNotificationTypes types, TNotificationStates states);
};

} // namespace kord
