#pragma once
// A recipient's choice of events, with a switch per channel.
#include "core/reports/HardwareEventFilter.h"

namespace kord {

extern int32_t _NotificationFilter;
extern int32_t _NotificationFilter_SmsEnabled;
extern int32_t _NotificationFilter_EmailEnabled;

class TNotificationFilter : public THardwareEventFilter {
public:
    static void InitMetadata();

    bool GetSmsEnabled() const { return FSmsEnabled; }
    bool GetEmailEnabled() const { return FEmailEnabled; }
    void SetSmsEnabled(bool value);
    void SetEmailEnabled(bool value);

    // The selection; the switches too when the source is a notification filter.
    void Assign(TModelObject* source) override;

private:
    bool FSmsEnabled = false;
    bool FEmailEnabled = false;
};

} // namespace kord
