#include "core/model/ModelStrings.h"

#include "core/database/base/OBCommon.h"
#include "rtl/Trace.h"

#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace kord {

namespace {

const char* const SEnglishLanguageNotSelected =
    "English language for non-Unicode programs is not selected in system regional options";
const char* const SRussianLanguageNotSelected =
    "В региональных настройках системы не выбран подходящий язык программ, не поддерживающих Юникод";
const char* const SAppropriateLanguageNotSelected =
    "Appropriate language for non-Unicode programs is not selected in system regional options";

// Worker threads of a language build run with that language's locale.
const bool ThreadLocaleChosen = [] {
    const std::string locale = ThreadLocaleOfLocalization(ModelString(sLocalization));
    if (!locale.empty()) SetDefaultThreadLocale(locale);
    return true;
}();

} // namespace

bool YesNoToBool(std::string_view text) {
    return text == ModelString(sYes);
}

void UseString(std::string_view /*text*/) {}

// The environment's locale is opened as an object of its own and read, never installed: setlocale would
// change the locale of every thread of the process while they run.
bool IsNonUnicodeLanguageCompatible() {
    bool utf8 = false;
    if (locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        const char* codeSet = nl_langinfo_l(CODESET, environment);
        utf8 = codeSet && std::strcmp(codeSet, "UTF-8") == 0;
        freelocale(environment);
    }
    if (utf8) return true;
    Trace(std::string("Error: ") + SEnglishLanguageNotSelected, tlInformation);
    return false;
}

std::string GetNonUnicodeIncompatibilityError() {
    return GetNonUnicodeIncompatibilityError(ModelString(sLocalization));
}

std::string GetNonUnicodeIncompatibilityError(std::string_view localization) {
    if (localization == "ENU") return SEnglishLanguageNotSelected;
    if (localization == "RUS") return SRussianLanguageNotSelected;
    return SAppropriateLanguageNotSelected;
}

std::string ThreadLocaleOfLocalization(std::string_view localization) {
    if (localization == "RUS") return "ru_RU.UTF-8";
    if (localization == "PLK") return "pl_PL.UTF-8";
    return {};
}

} // namespace kord
