/*
 * Stores the text pattern of a notification and supplies the pattern a new template starts with.
 * DoCreate builds the default from the event descriptors and passes it through SetText, so it is
 * truncated and recorded like a text entered later.
 */
#include "core/notifications/NotificationTemplate.h"

#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/notifications/NotificationText.h"

namespace kord {

int32_t _NotificationTemplate = -1;
int32_t _NotificationTemplate_Text = -1;

const char* const SDefaultNotificationTemplate = "Default notification template";

TModelSet* NotificationTemplates = nullptr;

static TAutoInitMetadata<TNotificationTemplate> NotificationTemplateMetadata;

void TNotificationTemplate::InitMetadata() {
    RegisterModelClass<TNotificationTemplate, TModelObject>(_NotificationTemplate, "TNotificationTemplate")
        .Text(_NotificationTemplate_Text, &TNotificationTemplate::FText, "FText");
}

std::string TNotificationTemplate::DefaultText() {
    const TDataDescriptor& event = THardwareEventDescriptor::GetInstance();
    // The order here is the order in the text. For the cardholder and the visitor the first child
    // is taken, one level below the event's own item.
    const TDataDescriptor* items[] = {event.GetChild(heiDateTime),
                                      event.GetChild(heiMessage),
                                      event.GetChild(heiDevice),
                                      event.GetChild(heiPlace),
                                      event.GetChild(heiCardHolder)->GetChild(0),
                                      event.GetChild(heiVisitor)->GetChild(0)};
    std::string text;
    for (const TDataDescriptor* item : items) {
        // Puts the separator before every code but the first, so none trails at the end.
        if (!text.empty()) text += " / ";
        text += MakeFieldCode(item->GetFullName());
    }
    return text;
}

void TNotificationTemplate::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    SetText(DefaultText());
}

void TNotificationTemplate::SetText(const std::string& value) {
    if (value == FText) return;
    // Must come before the assignment, while the field still holds the old text.
    BeforeChange(_NotificationTemplate_Text);
    FText = TruncateNotificationText(value);
    DoChange(nmChanged);
}

} // namespace kord
