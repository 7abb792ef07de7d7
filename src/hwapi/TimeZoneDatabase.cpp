/*
 * Lists the zones of the time-zone database, turns a chosen zone into a table of UTC offsets from
 * 1970 to 2038, and offers both through C functions that work on handles. A caller creates the
 * database, picks a location by index, requests its intervals and converts UTC times with them.
 * The interval table keeps no reference to the database object, so either can be closed first.
 * Conversion between a millisecond count and calendar parts needs no handle.
 */
#include "hwapi/TimeZoneDatabase.h"

#include "hwapi/ApiManager.h"

#include <algorithm>
#include <cstring>
#include <date/tz.h>

namespace kord::qhx {

TTimeZoneDatabase::TTimeZoneDatabase() {
    const auto& db = date::get_tzdb();
    for (const auto& zone : db.zones)
        Locations.push_back(zone.name());
    // Callers name a location by its position here, so the order must stay fixed for the life of
    // the object. Aliases are not listed, as the library keeps them apart from zones.
    std::sort(Locations.begin(), Locations.end());
}

TTimeZoneIntervals::TTimeZoneIntervals(const std::string& location) {
    using namespace std::chrono;
    // Throws for a name the library does not know; TzCall turns that into an error text and a zero
    // handle.
    const date::time_zone* zone = date::locate_zone(location);
    date::sys_seconds t = date::sys_days{date::year{1970} / 1 / 1};
    const date::sys_seconds end = date::sys_days{date::year{2038} / 1 / 1};
    // Each step asks for the interval around t and moves on to its end. The first entry starts at
    // 1970 even if its offset was in force earlier.
    while (t < end) {
        date::sys_info info = zone->get_info(t);
        TQcxApiTimeZoneInterval interval{};
        interval.Start.Value = duration_cast<milliseconds>(t.time_since_epoch()).count();
        interval.UtcOffset = static_cast<int32_t>(info.offset.count());
        // the system database only flags daylight saving (save is 0 or 1 minute); its amount follows below
        interval.Save = info.save != minutes{0} ? 1 : 0;
        // the database splits intervals at rule changes that keep the offset; one is enough
        if (Intervals.empty() || Intervals.back().UtcOffset != interval.UtcOffset ||
            Intervals.back().Save != interval.Save)
            Intervals.push_back(interval);
        // An interval that does not end after t would keep the loop from advancing.
        if (info.end <= t) break;
        t = info.end;
    }
    // daylight part: the offset above the nearest standard-time interval before (else after) it
    for (std::size_t i = 0; i < Intervals.size(); ++i) {
        // Until this pass reaches an entry, its Save is only a flag; then it becomes seconds. With
        // standard time at 3600 and summer time at 7200, the summer entry gets 3600. A zone with
        // no standard entry at all falls back to one hour.
        if (Intervals[i].Save == 0) continue;
        const TQcxApiTimeZoneInterval* standard = nullptr;
        for (std::size_t k = i; k-- > 0 && standard == nullptr;)
            if (Intervals[k].Save == 0) standard = &Intervals[k];
        for (std::size_t k = i + 1; k < Intervals.size() && standard == nullptr; ++k)
            if (Intervals[k].Save == 0) standard = &Intervals[k];
        Intervals[i].Save = standard ? Intervals[i].UtcOffset - standard->UtcOffset : 3600;
    }
}

TQcxApiDateTime TTimeZoneIntervals::UtcToLocal(TQcxApiDateTime utc) const {
    if (Intervals.empty()) return utc;
    // Finds the first interval that starts after the given time; the one before it applies, so a
    // time equal to a start already gets the new offset. Times before 1970 use the first interval,
    // and times past the last start use the last one. Offsets are in seconds and are scaled to
    // milliseconds.
    auto it = std::upper_bound(Intervals.begin(), Intervals.end(), utc.Value,
                               [](int64_t v, const TQcxApiTimeZoneInterval& i) { return v < i.Start.Value; });
    const TQcxApiTimeZoneInterval& in = it == Intervals.begin() ? Intervals.front() : *(it - 1);
    return {utc.Value + int64_t(in.UtcOffset) * 1000};
}

} // namespace kord::qhx

using namespace kord::qhx;

namespace {

template <class F, class R = std::invoke_result_t<F>>
R TzCall(F&& fn, R fail = R{}) {
    // Exceptions must not leave through the C interface, so a standard one becomes the last error
    // text and the fail value, which is zero for a handle.
    try {
        return fn();
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return fail;
    }
}

void CopyText(const std::string& text, char* out, int32_t size) {
    if (out == nullptr || size <= 0) return;
    // One byte is kept for the terminator and longer text is cut silently: a buffer of 4 gets
    // "Eur" from "Europe/Berlin".
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

extern "C" {

QhxHandle QcxApiTimeZoneDatabaseIana_Create(void) {
    return TzCall([] { return TApiManager::Instance().Add(std::make_unique<TTimeZoneDatabase>()); });
}

int32_t QcxApiTimeZoneDatabaseIana_GetLocationCount(QhxHandle database) {
    auto* db = TApiManager::Instance().Find<TTimeZoneDatabase>(database);
    // An invalid handle gives -1, which a caller can tell from an empty list.
    return db ? static_cast<int32_t>(db->Locations.size()) : -1;
}

int32_t QcxApiTimeZoneDatabaseIana_GetLocation(QhxHandle database, int32_t index, int32_t, char* id,
                                               int32_t idSize, char* name, int32_t nameSize) {
    auto* db = TApiManager::Instance().Find<TTimeZoneDatabase>(database);
    if (db == nullptr || index < 0 || static_cast<std::size_t>(index) >= db->Locations.size()) {
        SetLastError("Invalid time-zone location");
        return 0;
    }
    // tzdata carries no translated names: every language gets the identifier
    CopyText(db->Locations[index], id, idSize);
    CopyText(db->Locations[index], name, nameSize);
    return 1;
}

QhxHandle QcxApiTimeZoneDatabaseIana_GetIntervals(QhxHandle database, int32_t index) {
    return TzCall([&] {
        auto* db = TApiManager::Instance().Find<TTimeZoneDatabase>(database);
        if (db == nullptr || index < 0 || static_cast<std::size_t>(index) >= db->Locations.size()) {
            SetLastError("Invalid time-zone location");
            // Spelled as QhxHandle so that both returns give the lambda the same type.
            return QhxHandle(0);
        }
        return TApiManager::Instance().Add(std::make_unique<TTimeZoneIntervals>(db->Locations[index]));
    });
}

int32_t QcxApiTimeZoneDatabaseIana_GetIntervalCount(QhxHandle intervals) {
    auto* in = TApiManager::Instance().Find<TTimeZoneIntervals>(intervals);
    return in ? static_cast<int32_t>(in->Intervals.size()) : -1;
}

int32_t QcxApiTimeZoneDatabaseIana_GetInterval(QhxHandle intervals, int32_t index,
                                               TQcxApiTimeZoneInterval* out) {
    auto* in = TApiManager::Instance().Find<TTimeZoneIntervals>(intervals);
    if (in == nullptr || out == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= in->Intervals.size()) {
        SetLastError("Invalid time-zone interval");
        return 0;
    }
    *out = in->Intervals[index];
    return 1;
}

TQcxApiDateTime QcxApiTimeZoneDatabaseIana_UtcToLocal(QhxHandle intervals, TQcxApiDateTime utc) {
    auto* in = TApiManager::Instance().Find<TTimeZoneIntervals>(intervals);
    // With an invalid handle the time comes back unconverted and no error text is set.
    return in ? in->UtcToLocal(utc) : utc;
}

TQcxApiDateTime QcxApiDateTime_FromParts(int32_t year, int32_t month, int32_t day, int32_t hour,
                                         int32_t minute, int32_t second, int32_t millisecond) {
    using namespace std::chrono;
    date::sys_days days = date::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day);
    // The time parts are simply added, so values beyond their range carry over: hour 25 on 1
    // January is 01:00 on 2 January. 1970-01-02 00:00:01.500 gives 86401500, and dates before 1970
    // give negative counts.
    auto ms = duration_cast<milliseconds>(days.time_since_epoch()) + hours{hour} + minutes{minute} +
              seconds{second} + milliseconds{millisecond};
    return {ms.count()};
}

void QcxApiDateTime_ToParts(TQcxApiDateTime value, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                            int32_t* minute, int32_t* second, int32_t* millisecond) {
    using namespace std::chrono;
    date::sys_time<milliseconds> t{milliseconds{value.Value}};
    // Rounding down instead of towards zero keeps the time of day positive before 1970: -1 becomes
    // 1969-12-31 23:59:59.999. Null outputs below are skipped, so a caller can ask for single
    // parts.
    auto days = date::floor<date::days>(t);
    date::year_month_day ymd{days};
    date::hh_mm_ss<milliseconds> hms{t - days};
    if (year) *year = static_cast<int>(ymd.year());
    if (month) *month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    if (day) *day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    if (hour) *hour = static_cast<int>(hms.hours().count());
    if (minute) *minute = static_cast<int>(hms.minutes().count());
    if (second) *second = static_cast<int>(hms.seconds().count());
    if (millisecond) *millisecond = static_cast<int>(hms.subseconds().count());
}

int32_t QcxApiTimeZoneDatabase_Close(QhxHandle handle) {
    auto& m = TApiManager::Instance();
    // One function closes both kinds of handle, and the type check keeps it from closing another
    // object held by the same manager.
    if (m.Find<TTimeZoneDatabase>(handle) == nullptr && m.Find<TTimeZoneIntervals>(handle) == nullptr) {
        SetLastError("Invalid time-zone handle " + std::to_string(handle));
        return 0;
    }
    return m.CloseAnyThread(handle) ? 1 : 0;
}

} // extern "C"
