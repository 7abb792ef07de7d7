#pragma once
// The modification-history entry of a deletion of stored events: who deleted them (the operator logged
// on, and the logon name in the text, which stays readable when the account is gone), on which
// workstation, over which period, with which selection, and how many events went. Its type is always
// on; the entry is made in the caller's transaction.
#include "core/model/Interval.h"

#include <cstdint>
#include <string>

namespace kord {

class TModification;
class TModificationType;

// The code of the modification type "Events deleted".
constexpr int32_t EventsDeletedModificationCode = 15;

// Finds or makes the type in ModificationTypes.
TModificationType* GetEventsDeletedModificationType();
// The text kept with the entry: "<period>; <selection>; <count> events; operator <login>", the whole
// time range written "all time".
std::string EventDeletionText(const TInterval& interval, const std::string& selection, int64_t count,
                              const std::string& operatorLogin);
// A new entry; raises when ModificationTypes is not loaded.
TModification* RecordEventDeletion(const TInterval& interval, const std::string& selection, int64_t count,
                                   const std::string& operatorLogin);

} // namespace kord
