/*
 * Maps the worktime enums to and from text by position: the index of a string in its name array is
 * the enum value, so each array must keep the order of its enum. Three templates do the lookups
 * and the set conversions, and the exported functions bind them to one array each. The
 * single-value parsers answer unknown text with a fixed enumerator; for the two type enums the
 * Validate functions tell the two cases apart.
 */
#include "core/personnel/WorktimeTypes.h"

#include "rtl/StringUtils.h"

#include <cstdio>
#include <vector>

namespace kord {

namespace {

template <size_t N>
int FindString(const std::array<const char*, N>& strings, std::string_view text) {
    // The match is exact, case included: "absence" does not find "Absence".
    for (size_t i = 0; i < N; ++i)
        if (text == strings[i]) return static_cast<int>(i);
    return -1;
}

template <size_t N>
std::string SetToString(const std::bitset<N>& set, const std::array<const char*, N>& strings) {
    std::vector<std::string> names;
    // An empty set gives "[]", which StringToSet turns back into an empty set.
    for (size_t i = 0; i < N; ++i)
        if (set.test(i)) names.emplace_back(strings[i]);
    return "[" + StrJoin(names, ", ") + "]";
}

// The list is split at commas, so a display string must not contain one.
template <size_t N>
std::bitset<N> StringToSet(std::string_view text, const std::array<const char*, N>& strings) {
    std::bitset<N> set;
    // The size is tested first because front() and back() need a non-empty text.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return set;
    for (const std::string& token : StrGetTokens(text.substr(1, text.size() - 2), ",", true, false))
        if (const int index = FindString(strings, token); index >= 0) set.set(static_cast<size_t>(index));
    return set;
}

} // namespace

TTimeRegistrationType StrToTimeRegistrationType(std::string_view text) {
    const int index = FindString(TimeRegistrationTypeStrings, text);
    return index < 0 ? rtStayingIn : static_cast<TTimeRegistrationType>(index);
}

bool ValidateTimeRegistrationTypeString(std::string_view text) {
    return FindString(TimeRegistrationTypeStrings, text) >= 0;
}

std::string TimeRegistrationTypesToString(const TTimeRegistrationTypes& types) {
    return SetToString(types, TimeRegistrationTypeStrings);
}

TTimeRegistrationTypes StrToTimeRegistrationTypes(std::string_view text) {
    return StringToSet(text, TimeRegistrationTypeStrings);
}

TWorktimeDeviationType StrToWorktimeDeviationType(std::string_view text) {
    const int index = FindString(WorktimeDeviationTypeStrings, text);
    return index < 0 ? wdEarlyComing : static_cast<TWorktimeDeviationType>(index);
}

bool ValidateWorktimeDeviationTypeString(std::string_view text) {
    return FindString(WorktimeDeviationTypeStrings, text) >= 0;
}

std::string WorktimeDeviationTypesToString(const TWorktimeDeviationTypes& types) {
    return SetToString(types, WorktimeDeviationTypeStrings);
}

TWorktimeDeviationTypes StrToWorktimeDeviationTypes(std::string_view text) {
    return StringToSet(text, WorktimeDeviationTypeStrings);
}

TTimeRegistrationSubject StrToTRSubject(std::string_view text) {
    const int index = FindString(TimeRegistrationSubjectStrings, text);
    return index < 0 ? trsRequiredStayingIn : static_cast<TTimeRegistrationSubject>(index);
}

std::string TimeRegistrationTaxToStr(double tax) {
    char text[64];
    // 1.5 gives "1.50". A number too long for the buffer is cut off, not written past its end.
    std::snprintf(text, sizeof text, "%2.2f", tax);
    return text;
}

} // namespace kord
