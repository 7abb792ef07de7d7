/*
 * Stores notifications as persistent objects and selects them from the database by recipient, or
 * by type and state. Create fills a new object from an event, a text and a recipient; the setters
 * change one field each, under the field id that InitMetadata registered. The enumerators are
 * built on TObjectEnumerator with the notification's date as their date field, and their Reset
 * turns what the constructor kept into query conditions. The collection's Select functions just
 * build such an enumerator, so no rows are read until its first MoveNext or count.
 */
#include "core/notifications/Notification.h"

#include "core/events/HardwareEvent.h"
#include "core/model/Comment.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/notifications/NotificationText.h"

namespace kord {

int32_t _Notification = -1;
int32_t _Notification_NotificationType = -1;
int32_t _Notification_EventId = -1;
int32_t _Notification_DateTime = -1;
int32_t _Notification_Text = -1;
int32_t _Notification_Recipient = -1;
int32_t _Notification_State = -1;
int32_t _Notification_DeliveryState = -1;
int32_t _Notification_DeliveryStateString = -1;
int32_t _Notification_DeliveryId = -1;
int32_t _Notification_RetryCount = -1;

static TAutoInitMetadata<TNotification> NotificationMetadata;

void TNotification::InitMetadata() {
    // The event and recipient classes are registered first, because the fields below refer to them
    // by type.
    THardwareEvent::InitMetadata();
    TNotificationRecipient::InitMetadata();
    RegisterClass<TNotification, TOBPersistent>(_Notification, "TNotification")
        .Cardinal(_Notification_NotificationType, &TNotification::FNotificationType, "FNotificationType")
        .ObjectId<THardwareEvent>(_Notification_EventId, &TNotification::FEventId, "FEventId")
        .DateTime(_Notification_DateTime, &TNotification::FDateTime, "FDateTime")
        // Registered without the leading F: its column is named "Text".
        .Text(_Notification_Text, &TNotification::FText, "Text")
        .Object<TNotificationRecipient>(_Notification_Recipient, &TNotification::FRecipient, "FRecipient")
        .Cardinal(_Notification_State, &TNotification::FState, "FState")
        .Integer(_Notification_DeliveryState, &TNotification::FDeliveryState, "FDeliveryState")
        .String(_Notification_DeliveryStateString, &TNotification::FDeliveryStateString,
                "FDeliveryStateString")
        .String(_Notification_DeliveryId, &TNotification::FDeliveryId, "FDeliveryId")
        .Integer(_Notification_RetryCount, &TNotification::FRetryCount, "FRetryCount")
        // The sender of notifications asks for the pending ones, oldest first, again and again.
        .ComplexIndex(_Notification_State, _Notification_DateTime)
        .LoadOnDemandOnly();
}

TNotification* TNotification::Create(TNotificationType type, THardwareEvent* event, const std::string& text,
                                     TNotificationRecipient* recipient) {
    // The event's storage wins over the recipient's; with neither, the notification is made
    // without a storage.
    TOBStorage* storage = event ? event->GetStorage() : recipient ? recipient->GetStorage() : nullptr;
    return New<TNotification>(storage, [&](TNotification& notification) {
        if (event) {
            notification.FEventId = event->GetObjectId();
            // A notification for an event bears the event's time, not the time of its creation, so
            // the order by date follows the events. Without an event the id keeps its default and
            // the current time is used.
            notification.FDateTime = event->GetDateTime();
        } else {
            notification.FDateTime = NowDateTime();
        }
        notification.FNotificationType = type;
        notification.FText = TruncateNotificationText(text);
        notification.FRecipient = recipient;
    });
}

void TNotification::SetNotificationType(TNotificationType value) {
    SetField(_Notification_NotificationType, FNotificationType, value);
}

void TNotification::SetEventId(TObjectId value) {
    SetField(_Notification_EventId, FEventId, value);
}

void TNotification::SetDateTime(double value) {
    SetField(_Notification_DateTime, FDateTime, value);
}

void TNotification::SetText(const std::string& value) {
    // An equal text returns before BeforeChange, so the object is not announced as changed.
    // BeforeChange comes ahead of the assignment, while the field still holds its old value, and
    // the text is cut in the same way as in Create.
    if (value == FText) return;
    BeforeChange(_Notification_Text);
    FText = TruncateNotificationText(value);
}

void TNotification::SetRecipient(TNotificationRecipient* value) {
    SetField(_Notification_Recipient, FRecipient, value);
}

void TNotification::SetState(TNotificationState value) {
    SetField(_Notification_State, FState, value);
}

void TNotification::SetDeliveryState(int32_t value) {
    SetField(_Notification_DeliveryState, FDeliveryState, value);
}

void TNotification::SetDeliveryStateString(const std::string& value) {
    SetField(_Notification_DeliveryStateString, FDeliveryStateString, value);
}

void TNotification::SetDeliveryId(const std::string& value) {
    SetField(_Notification_DeliveryId, FDeliveryId, value);
}

void TNotification::SetRetryCount(int32_t value) {
    SetField(_Notification_RetryCount, FRetryCount, value);
}

// The comma expression registers the class before its id is read, so an enumerator can be the
// first user of the class. FByRecipient, not the id, makes Reset add the recipient condition: a
// null recipient still restricts the selection instead of opening it to every notification.
TNotificationEnumerator::TNotificationEnumerator(TOBStorage& storage, const TNotificationRecipient* recipient)
    : TObjectEnumerator(storage, (TNotification::InitMetadata(), _Notification), _Notification_DateTime),
      FByRecipient(true), FRecipientId(TOBPersistent::GetPersistentObjectId(recipient)) {}

TNotificationEnumerator::TNotificationEnumerator(TOBStorage& storage, TNotificationTypes types,
                                                 TNotificationStates states)
    : TObjectEnumerator(storage, (TNotification::InitMetadata(), _Notification), _Notification_DateTime),
      FTypes(types), FStates(states) {}

namespace {

// The members of a set (bit 1 << value) as bound values; none when the set is empty.
void WhereIn(std::vector<TSqlCondition>& conditions, int32_t fieldId, uint8_t set, uint32_t count) {
    // With set 5 (binary 101) and count 3, the values 0 and 2 are bound; bits at count or above
    // are ignored. An empty set adds no condition at all, so it means no restriction rather than
    // no rows. The set is a uint8_t, which leaves room for the values 0 to 7.
    std::vector<TSqlValue> values;
    for (uint32_t value = 0; value < count; ++value)
        if (set & (1u << value)) values.emplace_back(value);
    if (!values.empty()) conditions.push_back(TSqlCondition::In(TSqlColumnRef::Field(fieldId), values));
}

} // namespace

void TNotificationEnumerator::Reset() {
    // The base Reset starts a fresh selection, so it must run before the Where calls; conditions
    // added ahead of it would belong to the previous selection.
    TObjectEnumerator::Reset();
    if (FByRecipient)
        Where(TSqlCondition::Field(_Notification_Recipient, soEqual, TSqlValue(FRecipientId.Value)));
    std::vector<TSqlCondition> conditions;
    // The count is the last value plus one, so nsFailed and ntSms must stay the highest of their
    // enumerations: a value added after them would be left out of the condition.
    WhereIn(conditions, _Notification_State, FStates, nsFailed + 1);
    WhereIn(conditions, _Notification_NotificationType, FTypes, ntSms + 1);
    for (auto& condition : conditions)
        Where(std::move(condition));
}

std::unique_ptr<TNotificationEnumerator>
TNotificationCollection::SelectByRecipient(TOBStorage& storage, const TNotificationRecipient* recipient) {
    // The caller owns the enumerator, which keeps a reference to the storage and so must not
    // outlive it.
    return std::make_unique<TNotificationEnumerator>(storage, recipient);
}

std::unique_ptr<TNotificationEnumerator> TNotificationCollection::SelectByStates(TOBStorage& storage,
                                                                                 TNotificationStates states) {
    // The empty type set puts no condition on the type, so notifications of all types in the given
    // states are selected.
    return std::make_unique<TNotificationEnumerator>(storage, TNotificationTypes(0), states);
}

std::unique_ptr<TNotificationEnumerator>
TNotificationCollection::SelectByTypesAndStates(TOBStorage& storage, TNotificationTypes types,
                                                TNotificationStates states) {
    return std::make_unique<TNotificationEnumerator>(storage, types, states);
}

} // namespace kord
