/*
 * Reads the time zones of the hardware library and keeps one sorted list per language for later
 * calls. Get looks the language up under a lock and calls Build when there is no list yet. Build
 * opens the database, pairs each readable location with its current offset and sorts the result.
 * The offsets stay those of the moment the list was built.
 */
#include "desk/editors/TimeZoneList.h"

#include "hwapi/QhxApi.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

namespace kord {

namespace {

const char* const SCannotOpenTimeZones = "Cannot open the time-zone database";

// Closes a handle of the time-zone database when the scope ends.
class TTimeZoneHandle {
public:
    explicit TTimeZoneHandle(QhxHandle handle) : FHandle(handle) {}
    ~TTimeZoneHandle() {
        if (FHandle) QcxApiTimeZoneDatabase_Close(FHandle);
    }
    // A copy would close the same handle a second time.
    TTimeZoneHandle(const TTimeZoneHandle&) = delete;
    TTimeZoneHandle& operator=(const TTimeZoneHandle&) = delete;
    QhxHandle Get() const { return FHandle; }

private:
    QhxHandle FHandle;
};

// The offset of the last interval that has begun by now; the first one's when none has.
int32_t CurrentOffset(QhxHandle intervals, int64_t now) {
    TQcxApiTimeZoneInterval interval{};
    if (!QcxApiTimeZoneDatabaseIana_GetInterval(intervals, 0, &interval)) return 0;
    int32_t offset = interval.UtcOffset;
    const int32_t count = QcxApiTimeZoneDatabaseIana_GetIntervalCount(intervals);
    for (int32_t i = 1; i < count && QcxApiTimeZoneDatabaseIana_GetInterval(intervals, i, &interval); ++i) {
        // Relies on the intervals being ordered by start: with starts 100, 200 and 300 and now at
        // 250, the second interval's offset is kept.
        if (interval.Start.Value > now) break;
        offset = interval.UtcOffset;
    }
    return offset;
}

std::vector<TTimeZoneEntry> Build(int32_t language) {
    TTimeZoneHandle database(QcxApiTimeZoneDatabaseIana_Create());
    if (!database.Get()) throw Exception(SCannotOpenTimeZones);
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::vector<TTimeZoneEntry> list;
    const int32_t count = QcxApiTimeZoneDatabaseIana_GetLocationCount(database.Get());
    // A negative count would turn into a huge size_t and make reserve throw.
    list.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        char id[256] = {};
        char name[256] = {};
        if (!QcxApiTimeZoneDatabaseIana_GetLocation(database.Get(), i, language, id, sizeof id, name,
                                                    sizeof name))
            continue;
        TTimeZoneHandle intervals(QcxApiTimeZoneDatabaseIana_GetIntervals(database.Get(), i));
        // The offset stays 0 when the location's intervals cannot be opened.
        TTimeZoneEntry entry{id, *name ? name : id, 0};
        if (intervals.Get()) entry.Offset = CurrentOffset(intervals.Get(), now);
        list.push_back(std::move(entry));
    }
    std::sort(list.begin(), list.end(), [](const TTimeZoneEntry& a, const TTimeZoneEntry& b) {
        if (a.Offset != b.Offset) return a.Offset < b.Offset;
        return QString::compare(QString::fromStdString(a.Name), QString::fromStdString(b.Name),
                                Qt::CaseInsensitive) < 0;
    });
    return list;
}

} // namespace

int32_t TTimeZoneList::LanguageOf(std::string_view localization) {
    if (localization == "RUS") return 1;
    if (localization == "UKR") return 2;
    return 0;
}

const std::vector<TTimeZoneEntry>& TTimeZoneList::Get(int32_t language) {
    static std::mutex lock;
    static std::map<int32_t, std::vector<TTimeZoneEntry>> lists;
    std::lock_guard guard(lock);
    auto found = lists.find(language);
    // Build runs before the entry is made: if it throws, nothing is stored and the next call tries
    // again. References handed out earlier stay valid, because a map does not move its elements on
    // insertion.
    if (found == lists.end()) found = lists.emplace(language, Build(language)).first;
    return found->second;
}

QString TTimeZoneList::Caption(int32_t offset, const QString& name) {
    const int32_t magnitude = std::abs(offset);
    // An offset of -12600 gives 3 hours and 30 minutes, "(UTC-03:30)". The name is put in last, so
    // that a "%1" within it is not taken for a place marker.
    return QString("(UTC%1%2:%3) %4")
        .arg(offset >= 0 ? "+" : "-")
        .arg(magnitude / 3600, 2, 10, QChar('0'))
        .arg(magnitude % 3600 / 60, 2, 10, QChar('0'))
        .arg(name);
}

} // namespace kord
