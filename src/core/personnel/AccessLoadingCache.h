#pragma once
// Calculations of access groups over all controllers, kept between uses. A group is calculated again
// only when its rights changed since (another point, schedule, holiday schedule or emptiness, an access
// added, removed or moved); checking that costs a walk over the group's accesses, far less than the
// calculation. What the cache cannot see are changes of the premises and hardware (doors, door groups,
// controller groups and their connection-loss mode, physical doors): its holder clears it then.
#include "core/personnel/AccessLoadingCalculator.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace kord {

class TAccess;
class TAccessGroup;

class TAccessLoadingCache {
public:
    // The group's calculation over all controllers; valid until the next call for the same group or
    // Clear. "Invalid parameter AccessGroup" without a group.
    const TAccessLoadingCalculator& Calculation(TAccessGroup* group);
    void Clear() { FEntries.clear(); }
    // How many calculations the cache has made.
    int64_t GetCalculationCount() const { return FCalculationCount; }

private:
    // What a calculation depends on of one access.
    struct TRight {
        const void* Access;
        const void* AccessPoint;
        const void* Schedule;
        const void* HolidaySchedule;
        bool IsEmpty;
        bool operator==(const TRight&) const = default;
    };
    struct TEntry {
        std::vector<TRight> Rights;
        std::unique_ptr<TAccessLoadingCalculator> Calculation;
    };

    static TRight RightOf(const TAccess* access);
    // The entry was calculated from the group's present rights.
    static bool IsCurrent(const TEntry& entry, const TAccessGroup& group);

    std::unordered_map<const TAccessGroup*, TEntry> FEntries;
    int64_t FCalculationCount = 0;
};

} // namespace kord
