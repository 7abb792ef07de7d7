/*
 * Records a deletion of stored events as one history entry that has no target object.
 * RecordEventDeletion obtains the modification type, searched for by its code and made on first
 * use, then creates the entry and puts the composed text in its string value. Period, selection
 * and count are kept in that text alone, so its wording is what a reader of the history has to go
 * by.
 */
#include "core/audit/EventDeletionAudit.h"

#include "core/audit/Modification.h"
#include "core/audit/ModificationType.h"
#include "core/events/HardwareEvent.h"
#include "core/model/Comment.h"
#include "core/time/DateTime.h"
#include "rtl/Exception.h"

namespace kord {

namespace {

constexpr const char* SEventsDeleted = "Events deleted";
constexpr const char* SEventsDeletedTypeNotLoaded = "The modification types are not loaded";
constexpr const char* DeletedPeriodFormat = "yyyy-mm-dd hh:nn:ss";

} // namespace

TModificationType* GetEventsDeletedModificationType() {
    if (!ModificationTypes) throw EInvalidOperation(SEventsDeletedTypeNotLoaded);
    // The match is by code, so a type whose name differs is still found and no second one is made.
    for (int32_t i = 0; i < ModificationTypes->GetCount(); ++i)
        if (TModificationType* type = ModificationTypes->GetModificationType(i);
            type && type->GetCode() == EventsDeletedModificationCode)
            return type;
    // Comes before _HardwareEvent is read as an argument below.
    THardwareEvent::InitMetadata();
    // No filter: no commit ever matches it; only RecordEventDeletion makes its entries.
    TModificationType* type =
        TModificationType::Create(ModificationTypes, SEventsDeleted, std::string(SEventsDeleted) + " (%s)",
                                  _HardwareEvent, -1, nullptr, nullptr);
    type->SetCode(EventsDeletedModificationCode);
    type->SetAlwaysEnabled(true);
    return type;
}

std::string EventDeletionText(const TInterval& interval, const std::string& selection, int64_t count,
                              const std::string& operatorLogin) {
    // Only exact equality with TimeUniversum is written "all time"; otherwise both bounds are
    // printed, as in "2024-03-01 00:00:00 - 2024-03-02 00:00:00".
    const std::string period = interval == TimeUniversum
                                   ? std::string("all time")
                                   : FormatDateTime(DeletedPeriodFormat, interval.Start) + " - " +
                                         FormatDateTime(DeletedPeriodFormat, interval.Finish);
    return period + "; " + selection + "; " + std::to_string(count) + " events; operator " + operatorLogin;
}

TModification* RecordEventDeletion(const TInterval& interval, const std::string& selection, int64_t count,
                                   const std::string& operatorLogin) {
    TModification* record = TModification::Create(GetEventsDeletedModificationType(), nullptr, NowDateTime());
    // Set after Create, which lets the type store a value first.
    record->SetStringValue(EventDeletionText(interval, selection, count, operatorLogin));
    return record;
}

} // namespace kord
