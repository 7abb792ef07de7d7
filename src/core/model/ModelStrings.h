#pragma once
// The texts the model shows to operators, kept in one table so that a language build replaces the texts
// and keeps the identifiers. Code names a text by its identifier and reads it with ModelString.
//
// Other model units add their rows here as they come; the table stays in identifier order.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kord {

enum TModelStringId : uint16_t {
    sAutomaticFirstWordBreak,
    sAutomaticWordBreak,
    sCannotSetPropertyIfBaseSetSpecified,
    sCurrentDay,
    sCurrentMonth,
    sCurrentWeek,
    sCustomWordBreak,
    sDateFormat,
    sDisabled,
    seDuplicateName,
    sedInternalError,
    seInvalidIndex,
    seInvalidOperationNoDataToProcess,
    sEnabled,
    sHolidays,
    sIndexIsOutOfRange,
    sInvalidDayValue,
    sInvalidMonthValue,
    sLastDay,
    sLastMonth,
    sLastWeek,
    sLocalization,
    sMosaic,
    sNextDay,
    sNextMonth,
    sNextWeek,
    sNo,
    sNone,
    sOneDayScheduleMustBeSpecified,
    sPeriodMustBeGreaterThan0,
    sProportional,
    sSeveralDaysBeforeToday,
    sSeveralDaysBeforeTodayFmt,
    sSeveralDaysFromToday,
    sSeveralDaysFromTodayFmt,
    sSeveralDaysFromTomorrow,
    sSeveralDaysFromTomorrowFmt,
    sSingleLine,
    sSourceObjectMustBeSpecified,
    sStartOfIntervalMustBeLessThanEnd,
    sStretch,
    sUniqueNameFormat,
    sYes,
    sName,
    sSingleSided,
    sDoubleSided,
    sDoorMustBeSpecified,
    sDoorGroupMustBeSpecified,
    sDoorGroupCanBeDoubleSidedOnly,
    sEntranceOf,
    sExitOf,
    sUserPermissionDBA,
    sUserPermissionHardware,
    sUserPermissionPersonnel,
    sUserPermissionAccess,
    sUserPermissionWorktime,
    sUserPermissionReports,
    sUserPermissionControl,
    sUserPermissionGuard,
    sUserPermissionVisitors,
    sCannotDeleteLastAdministrator,
    sOutsideTagged,
    sUserLoginFieldDefaultName,
    sSmsSendingMethodNone,
    sSmsSendingMethodGsmModem,
    sSmsSendingMethodIttex,
    sSmsSendingMethodIntis,
    sDoorsOf,
    sDisconnected,
    ModelStringCount
};

struct TModelString {
    TModelStringId Id;
    const char* Name;
    const char* Text;
};

// This build's texts (English).
// clang-format off
inline constexpr std::array<TModelString, ModelStringCount> ModelStrings = {{
    {sAutomaticFirstWordBreak, "sAutomaticFirstWordBreak", "Auto-break after first word"},
    {sAutomaticWordBreak, "sAutomaticWordBreak", "Auto-break words"},
    {sCannotSetPropertyIfBaseSetSpecified, "sCannotSetPropertyIfBaseSetSpecified",
     "Cannot set property if base set specified"},
    {sCurrentDay, "sCurrentDay", "Current day"},
    {sCurrentMonth, "sCurrentMonth", "Current month"},
    {sCurrentWeek, "sCurrentWeek", "Current week"},
    {sCustomWordBreak, "sCustomWordBreak", "Custom break words"},
    {sDateFormat, "sDateFormat", "dd.mm.yy"},
    {sDisabled, "sDisabled", "Disabled"},
    {seDuplicateName, "seDuplicateName", "Specified name already exists"},
    {sedInternalError, "sedInternalError", "Internal error: %d. Contact your provider"},
    {seInvalidIndex, "seInvalidIndex", "Invalid index"},
    {seInvalidOperationNoDataToProcess, "seInvalidOperationNoDataToProcess",
     "Invalid operation: no data to process"},
    {sEnabled, "sEnabled", "Enabled"},
    {sHolidays, "sHolidays", "Holidays"},
    {sIndexIsOutOfRange, "sIndexIsOutOfRange", "Index is out of range"},
    {sInvalidDayValue, "sInvalidDayValue", "Invalid day value"},
    {sInvalidMonthValue, "sInvalidMonthValue", "Invalid month value"},
    {sLastDay, "sLastDay", "Last day"},
    {sLastMonth, "sLastMonth", "Last month"},
    {sLastWeek, "sLastWeek", "Last week"},
    {sLocalization, "sLocalization", "ENU"},
    {sMosaic, "sMosaic", "Mosaic"},
    {sNextDay, "sNextDay", "Next day"},
    {sNextMonth, "sNextMonth", "Next month"},
    {sNextWeek, "sNextWeek", "Next week"},
    {sNo, "sNo", "No"},
    {sNone, "sNone", "<None>"},
    {sOneDayScheduleMustBeSpecified, "sOneDayScheduleMustBeSpecified", "One-day schedule must be specified"},
    {sPeriodMustBeGreaterThan0, "sPeriodMustBeGreaterThan0", "Period must be greater than 0"},
    {sProportional, "sProportional", "Proportional"},
    {sSeveralDaysBeforeToday, "sSeveralDaysBeforeToday", "Several days before today"},
    {sSeveralDaysBeforeTodayFmt, "sSeveralDaysBeforeTodayFmt", "%d days before today"},
    {sSeveralDaysFromToday, "sSeveralDaysFromToday", "Several days from today"},
    {sSeveralDaysFromTodayFmt, "sSeveralDaysFromTodayFmt", "%d days from today"},
    {sSeveralDaysFromTomorrow, "sSeveralDaysFromTomorrow", "Several days from tomorrow"},
    {sSeveralDaysFromTomorrowFmt, "sSeveralDaysFromTomorrowFmt", "%d days from tomorrow"},
    {sSingleLine, "sSingleLine", "Single line"},
    {sSourceObjectMustBeSpecified, "sSourceObjectMustBeSpecified", "Source object must be specified"},
    {sStartOfIntervalMustBeLessThanEnd, "sStartOfIntervalMustBeLessThanEnd",
     "Start of interval must be less than end"},
    {sStretch, "sStretch", "Stretch"},
    {sUniqueNameFormat, "sUniqueNameFormat", "%s[%d]"},
    {sYes, "sYes", "Yes"},
    {sName, "sName", "Name"},
    {sSingleSided, "sSingleSided", "Single-sided"},
    {sDoubleSided, "sDoubleSided", "Double-sided"},
    {sDoorMustBeSpecified, "sDoorMustBeSpecified", "Door must be specified"},
    {sDoorGroupMustBeSpecified, "sDoorGroupMustBeSpecified", "Door group must be specified"},
    {sDoorGroupCanBeDoubleSidedOnly, "sDoorGroupCanBeDoubleSidedOnly", "Door group can be double-sided only"},
    {sEntranceOf, "sEntranceOf", "Entrance of %s"},
    {sExitOf, "sExitOf", "Exit of %s"},
    {sUserPermissionDBA, "sUserPermissionDBA", "DBA"},
    {sUserPermissionHardware, "sUserPermissionHardware", "Hardware"},
    {sUserPermissionPersonnel, "sUserPermissionPersonnel", "Personnel"},
    {sUserPermissionAccess, "sUserPermissionAccess", "Access"},
    {sUserPermissionWorktime, "sUserPermissionWorktime", "Worktime"},
    {sUserPermissionReports, "sUserPermissionReports", "Reports"},
    {sUserPermissionControl, "sUserPermissionControl", "Control"},
    {sUserPermissionGuard, "sUserPermissionGuard", "Guard"},
    {sUserPermissionVisitors, "sUserPermissionVisitors", "Visitors"},
    {sCannotDeleteLastAdministrator, "sCannotDeleteLastAdministrator", "The last administrator cannot be deleted"},
    {sOutsideTagged, "sOutsideTagged", "<Outside>"},
    {sUserLoginFieldDefaultName, "sUserLoginFieldDefaultName", "User login"},
    {sSmsSendingMethodNone, "sSmsSendingMethodNone", "SMS sending disabled"},
    {sSmsSendingMethodGsmModem, "sSmsSendingMethodGsmModem", "GSM modem"},
    {sSmsSendingMethodIttex, "sSmsSendingMethodIttex", "Ittex XML SMS service"},
    {sSmsSendingMethodIntis, "sSmsSendingMethodIntis", "Intis HTTPS SMS gateway"},
    {sDoorsOf, "sDoorsOf", "Doors of \"%s\""},
    {sDisconnected, "sDisconnected", "Disconnected"},
}};
// clang-format on

namespace detail {
// Each row sits at the index of its identifier, so a lookup is an index.
constexpr bool TableIsInOrder(const std::array<TModelString, ModelStringCount>& table) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].Id != i) return false;
    return true;
}
static_assert(TableIsInOrder(ModelStrings), "the rows of the model strings must follow their identifiers");
} // namespace detail

// The text of an identifier in this build's language.
constexpr const char* ModelString(TModelStringId id) {
    return id < ModelStringCount ? ModelStrings[id].Text : "";
}

// (sNo, sYes) for false and true; (sDisabled, sEnabled).
inline constexpr std::array<const char*, 2> BooleanStrings = {ModelString(sNo), ModelString(sYes)};
inline constexpr std::array<const char*, 2> DisabledEnabledStrings = {ModelString(sDisabled),
                                                                      ModelString(sEnabled)};

// The product's display name and its maker's name.
inline constexpr const char* sProductName = "Tessor Net";
inline constexpr const char* sCompanyName = "Brennick";

// True exactly when text is the text of sYes (case-sensitive).
bool YesNoToBool(std::string_view text);
// Does nothing: a call marks a text of the table as used.
void UseString(std::string_view text);

// Whether this process can show the program's texts: the code set of the locale that the environment
// names (LC_ALL, LC_CTYPE, LANG) must be UTF-8. The process's own locale is left as it is. On failure the
// error is traced and false answered; the programs then show GetNonUnicodeIncompatibilityError and end.
bool IsNonUnicodeLanguageCompatible();
// The error text for the language marker (sLocalization of this build by default).
std::string GetNonUnicodeIncompatibilityError();
std::string GetNonUnicodeIncompatibilityError(std::string_view localization);

// The locale worker threads use for a language marker: empty (the process locale) for languages that
// need none.
std::string ThreadLocaleOfLocalization(std::string_view localization);

} // namespace kord
