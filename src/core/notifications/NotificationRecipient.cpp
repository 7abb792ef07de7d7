/*
 * Keeps the people who receive notifications, with their own filter sets, and sets up the two root
 * collections that templates and recipients live in. Creating a recipient also creates its filter
 * set, and destroying it destroys that set. InitializeNotifications, registered with the root
 * during static initialisation, fills the two global pointers, templates first.
 */
#include "core/notifications/NotificationRecipient.h"

#include "core/model/Root.h"
#include "core/notifications/NotificationFilter.h"
#include "core/notifications/NotificationTemplate.h"

namespace kord {

int32_t _NotificationRecipient = -1;
int32_t _NotificationRecipient_PhoneNumber = -1;
int32_t _NotificationRecipient_Email = -1;
int32_t _NotificationRecipient_EmailTemplate = -1;
int32_t _NotificationRecipient_SmsTemplate = -1;
int32_t _NotificationRecipient_Filters = -1;

TModelSet* NotificationRecipients = nullptr;

static TAutoInitMetadata<TNotificationRecipient> NotificationRecipientMetadata;
// The second function only clears the global pointers; it destroys neither collection.
static TRootInitialization NotificationsInitialization(InitializeNotifications, [] {
    NotificationTemplates = nullptr;
    NotificationRecipients = nullptr;
});

void TNotificationRecipient::InitMetadata() {
    TNotificationTemplate::InitMetadata();
    THardwareEventFilterSet::InitMetadata();
    RegisterModelClass<TNotificationRecipient, TModelObject>(_NotificationRecipient, "TNotificationRecipient")
        .String(_NotificationRecipient_PhoneNumber, &TNotificationRecipient::FPhoneNumber, "FPhoneNumber")
        .String(_NotificationRecipient_Email, &TNotificationRecipient::FEmail, "FEmail")
        .Object<TNotificationTemplate>(_NotificationRecipient_EmailTemplate,
                                       &TNotificationRecipient::FEmailTemplate, "FEmailTemplate")
        .Object<TNotificationTemplate>(_NotificationRecipient_SmsTemplate,
                                       &TNotificationRecipient::FSmsTemplate, "FSmsTemplate")
        .Object<THardwareEventFilterSet>(_NotificationRecipient_Filters, &TNotificationRecipient::FFilters,
                                         "FFilters");
}

void TNotificationRecipient::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    // _NotificationFilter is -1 until its class is registered, so this must run before the id is
    // given to SetItemClass below.
    TNotificationFilter::InitMetadata();
    FFilters = THardwareEventFilterSet::Create(this);
    FFilters->SetItemClass(_NotificationFilter);
}

void TNotificationRecipient::DoDestroy() {
    // The recipient owns its filters. The state test keeps a set whose destruction has already
    // begun from being destroyed a second time.
    if (FFilters && FFilters->GetState() != osDestruction) FFilters->Destroy();
    TModelObject::DoDestroy();
}

void TNotificationRecipient::SetPhoneNumber(const std::string& value) {
    if (SetField(_NotificationRecipient_PhoneNumber, FPhoneNumber, value)) DoChange(nmChanged);
}

void TNotificationRecipient::SetEmail(const std::string& value) {
    if (SetField(_NotificationRecipient_Email, FEmail, value)) DoChange(nmChanged);
}

void TNotificationRecipient::SetEmailTemplate(TNotificationTemplate* value) {
    if (SetField(_NotificationRecipient_EmailTemplate, FEmailTemplate, value)) DoChange(nmChanged);
}

void TNotificationRecipient::SetSmsTemplate(TNotificationTemplate* value) {
    if (SetField(_NotificationRecipient_SmsTemplate, FSmsTemplate, value)) DoChange(nmChanged);
}

void InitializeNotifications() {
    TNotificationRecipient::InitMetadata();
    // Set only if the function below has to make the collection. A collection that is found gets
    // no default template, so one that a user deleted does not come back at the next start.
    bool created = false;
    NotificationTemplates = ProvideRootCollection<TModelSet>(_NotificationTemplate, [&] {
        created = true;
        return TModelSet::Create(nullptr, _NotificationTemplate, false);
    });
    // Made once the collection is in the root's storage, so the template is stored with it.
    if (created)
        TModelObject::Create<TNotificationTemplate>(NotificationTemplates, SDefaultNotificationTemplate);
    // Recipients start empty, so no flag is needed here.
    NotificationRecipients = ProvideRootCollection<TModelSet>(
        _NotificationRecipient, [] { return TModelSet::Create(nullptr, _NotificationRecipient, false); });
}

} // namespace kord
