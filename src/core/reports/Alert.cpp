/*
 * Builds an alert from a hardware event, composes its default caption and writes the confirmation
 * back to the event. The constructor copies what the alert shows, so later setters change the
 * alert and not the event, while Confirm works on the event itself.
 */
#include "core/reports/Alert.h"

#include "core/database/objects/OBStorage.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/model/Comment.h"
#include "core/personnel/CardHolder.h"
#include "core/time/DateTime.h"
#include "rtl/StringUtils.h"

namespace kord {

const char* const SAlertDateTimeFormat = "dd.mm.yy HH:nn:ss";
const char* const SAlertCaptionSeparator = " / ";
const char* const SAlertConfirmedFmt = "Alert is confirmed by user %s - %s";
const char* const SAlertConfirmationError = "Alert confirmation error";

namespace {

std::string NameOf(const TModelObject* object) {
    return object ? object->GetName() : std::string();
}

} // namespace

TAlert::TAlert(THardwareEvent* event, const std::string& caption) : FEvent(event) {
    // Without an event the members keep their defaults, and the passed caption is not taken
    // either.
    if (!event) return;
    FDateTime = event->GetDateTime();
    FCardHolder = event->GetCardHolder();
    FSender = event->GetSender() ? event->GetSender() : event->GetDevice();
    FCaption = caption.empty() ? GetAlertCaption(event) : caption;
    // Takes a reference on the event, which the destructor gives back with Unget, so FEvent stays
    // usable in between.
    event->Get();
}

TAlert::~TAlert() {
    TOBPersistent::Unget(FEvent);
}

std::string TAlert::GetAlertCaption(THardwareEvent* event) {
    if (!event) return {};
    std::string text = FormatDateTime(SAlertDateTimeFormat, event->GetDateTime());
    // With no cardholder the result reads like: time / Door forced / Gate 2, without a doubled
    // separator.
    text = StrAddTail(text, SAlertCaptionSeparator, NameOf(event->GetMsg()));
    text = StrAddTail(text, SAlertCaptionSeparator, NameOf(event->GetCardHolder()));
    return StrAddTail(text, SAlertCaptionSeparator, NameOf(event->GetSender()));
}

void TAlert::Confirm() {
    if (!FEvent) return;
    const std::string user =
        FEvent->GetStorage() ? FEvent->GetStorage()->GetCurrentUserName() : std::string();
    const std::string now = FormatDateTime(SAlertDateTimeFormat, NowDateTime());
    // The line is added to the existing comment, so confirming twice leaves two lines.
    FEvent->SetComment(StrAddTail(FEvent->GetComment(), "\n", StrFormat(SAlertConfirmedFmt, {user, now})));
}

// Compares pointers, so two alerts without a cardholder but with the same sender are equal.
bool TAlert::IsEqual(const TAlert& other) const {
    return FCardHolder == other.FCardHolder && FSender == other.FSender;
}

} // namespace kord
