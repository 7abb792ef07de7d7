#pragma once
// A notification text with field codes ("[Date && time]") that the sender fills from an event.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

extern int32_t _NotificationTemplate;
extern int32_t _NotificationTemplate_Text;

extern const char* const SDefaultNotificationTemplate;

class TNotificationTemplate : public TModelObject {
public:
    static void InitMetadata();
    // The field codes of the event's date and time, message, device, place, cardholder's name and
    // visitor's name, joined by " / ".
    static std::string DefaultText();

    const std::string& GetText() const { return FText; }
    // Stored truncated (TruncateNotificationText).
    void SetText(const std::string& value);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    std::string FText;
};

// The root collection of templates (names not unique); none before the root is initialised.
extern TModelSet* NotificationTemplates;

} // namespace kord
