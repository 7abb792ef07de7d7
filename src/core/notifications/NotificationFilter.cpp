/*
 * Adds an SMS switch and an e-mail switch to the hardware event filter and registers both as model
 * fields; a setter announces a change only when SetField reports one.
 */
#include "core/notifications/NotificationFilter.h"

namespace kord {

int32_t _NotificationFilter = -1;
int32_t _NotificationFilter_SmsEnabled = -1;
int32_t _NotificationFilter_EmailEnabled = -1;

static TAutoInitMetadata<TNotificationFilter> NotificationFilterMetadata;

void TNotificationFilter::InitMetadata() {
    THardwareEventFilter::InitMetadata();
    RegisterModelClass<TNotificationFilter, THardwareEventFilter>(_NotificationFilter, "TNotificationFilter")
        .Boolean(_NotificationFilter_SmsEnabled, &TNotificationFilter::FSmsEnabled, "FSmsEnabled")
        .Boolean(_NotificationFilter_EmailEnabled, &TNotificationFilter::FEmailEnabled, "FEmailEnabled");
}

void TNotificationFilter::SetSmsEnabled(bool value) {
    if (SetField(_NotificationFilter_SmsEnabled, FSmsEnabled, value)) DoChange(nmChanged);
}

void TNotificationFilter::SetEmailEnabled(bool value) {
    if (SetField(_NotificationFilter_EmailEnabled, FEmailEnabled, value)) DoChange(nmChanged);
}

// A plain hardware event filter may also be the source: its selection is taken and the two
// switches here keep their values. Copying through the setters announces a switch only if it
// differs.
void TNotificationFilter::Assign(TModelObject* source) {
    THardwareEventFilter::Assign(source);
    if (auto* filter = dynamic_cast<TNotificationFilter*>(source)) {
        SetSmsEnabled(filter->FSmsEnabled);
        SetEmailEnabled(filter->FEmailEnabled);
    }
}

} // namespace kord
