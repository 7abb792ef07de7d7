/*
 * Registers the stored fields of the attendance export settings and manages the two sets they
 * refer to. DoCreate makes both sets after the base part and fills the event messages with the
 * granting ones; DoDestroy destroys them again, so the sets live and die with this object.
 */
#include "core/reports/ADEWindowConfiguration.h"

#include "core/events/EventMessage.h"
#include "core/personnel/CardHolder.h"

namespace kord {

// The ids start at -1. InitMetadata passes them to the registration, and the setter names its
// field by one of them.
int32_t _ADEWindowConfiguration = -1;
int32_t _ADEWindowConfiguration_AttendanceCalculationMethod = -1;
int32_t _ADEWindowConfiguration_CardHolders = -1;
int32_t _ADEWindowConfiguration_EventMessages = -1;

static TAutoInitMetadata<TADEWindowConfiguration> ADEWindowConfigurationMetadata;

void TADEWindowConfiguration::InitMetadata() {
    using C = TADEWindowConfiguration;
    RegisterModelClass<C, TWindowConfiguration>(_ADEWindowConfiguration, "TADEWindowConfiguration")
        .Integer(_ADEWindowConfiguration_AttendanceCalculationMethod, &C::FAttendanceCalculationMethod,
                 "FAttendanceCalculationMethod")
        .Object<TCardHolderSet>(_ADEWindowConfiguration_CardHolders, &C::FCardHolders, "FCardHolders")
        .Object<TEventMessageSet>(_ADEWindowConfiguration_EventMessages, &C::FEventMessages,
                                  "FEventMessages");
}

void TADEWindowConfiguration::DoCreate(TModelSet* set, const std::string& name) {
    TWindowConfiguration::DoCreate(set, name);
    FCardHolders = TCardHolderSet::Create(this, false);
    FEventMessages = TEventMessageSet::Create(this, false);
    FEventMessages->AddGrantingEventMessages();
}

void TADEWindowConfiguration::DoDestroy() {
    TWindowConfiguration::DoDestroy();
    // A set that is null or already in destruction is skipped, so it is not destroyed a second
    // time from here.
    for (TOBSet* set : {static_cast<TOBSet*>(FCardHolders), static_cast<TOBSet*>(FEventMessages)})
        if (set && set->GetState() != osDestruction) set->Destroy();
}

void TADEWindowConfiguration::SetAttendanceCalculationMethod(int32_t method) {
    SetField(_ADEWindowConfiguration_AttendanceCalculationMethod, FAttendanceCalculationMethod, method);
}

} // namespace kord
