#pragma once
// A person that notifications go to: a phone number for SMS, an address for e-mail, a template per
// channel and the recipient's own filters choosing the events.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

class THardwareEventFilterSet;
class TNotificationTemplate;

extern int32_t _NotificationRecipient;
extern int32_t _NotificationRecipient_PhoneNumber;
extern int32_t _NotificationRecipient_Email;
extern int32_t _NotificationRecipient_EmailTemplate;
extern int32_t _NotificationRecipient_SmsTemplate;
extern int32_t _NotificationRecipient_Filters;

class TNotificationRecipient : public TModelObject {
public:
    static void InitMetadata();

    const std::string& GetPhoneNumber() const { return FPhoneNumber; }
    const std::string& GetEmail() const { return FEmail; }
    TNotificationTemplate* GetEmailTemplate() const { return FEmailTemplate; }
    TNotificationTemplate* GetSmsTemplate() const { return FSmsTemplate; }
    // Items are TNotificationFilter.
    THardwareEventFilterSet* GetFilters() const { return FFilters; }

    void SetPhoneNumber(const std::string& value);
    void SetEmail(const std::string& value);
    void SetEmailTemplate(TNotificationTemplate* value);
    void SetSmsTemplate(TNotificationTemplate* value);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    std::string FPhoneNumber;
    std::string FEmail;
    TNotificationTemplate* FEmailTemplate = nullptr;
    TNotificationTemplate* FSmsTemplate = nullptr;
    THardwareEventFilterSet* FFilters = nullptr;
};

// The root collection of recipients (names not unique); none before the root is initialised.
extern TModelSet* NotificationRecipients;

// Finds or makes the root collections of templates (a new database gets the default template) and of
// recipients. Registered with the root at load time.
void InitializeNotifications();

} // namespace kord
