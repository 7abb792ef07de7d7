/*
 * Registers the stored fields common to logged events, with the time indexed, and provides their
 * construction step and the comment setter.
 */
#include "core/events/CommonEvent.h"

namespace kord {

int32_t _CommonEvent = -1;
int32_t _CommonEvent_DateTime = -1;
int32_t _CommonEvent_Comment = -1;

static TAutoInitMetadata<TCommonEvent> CommonEventMetadata;

void TCommonEvent::InitMetadata() {
    RegisterModelClass<TCommonEvent, TModelObject>(_CommonEvent, "TCommonEvent")
        .DateTime(_CommonEvent_DateTime, &TCommonEvent::FDateTime, "FDateTime")
        .Indexed()
        .String(_CommonEvent_Comment, &TCommonEvent::FComment, "FComment")
        .InDatabaseParts()
        // The log only grows: it is read through queries, never with everything at start.
        .LoadOnDemandOnly();
}

void TCommonEvent::ConstructEvent(const std::string& name, double dateTime) {
    Construct(nullptr, name);
    // Written straight to the field, without the SetField and DoChange calls that SetComment
    // makes: the time belongs to the event's construction and is no later change.
    FDateTime = dateTime;
}

void TCommonEvent::SetComment(const std::string& value) {
    if (SetField(_CommonEvent_Comment, FComment, value)) DoChange(nmChanged);
}

} // namespace kord
