/*
 * Holds the name test shared by the tree filters, built on ICU so that letters outside ASCII also
 * match in either case.
 */
#include "core/reports/ModelObjectFilter.h"

#include "core/model/ModelObject.h"

#include <unicode/unistr.h>

namespace kord {

bool AcceptString(const std::string& text, const std::string& criterion) {
    if (criterion.empty()) return true;
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(criterion);
    // Both sides must be folded alike, or capitals in one would never match.
    folded.foldCase();
    wanted.foldCase();
    return folded.indexOf(wanted) >= 0;
}

bool TModelObjectFilter::Accept(const TOBPersistent* object) const {
    switch (FFilterType) {
    case ftAll:
        return true;
    case ftNone:
        return false;
    case ftCustom:
        break;
    }
    // An object that is no TModelObject counts as nameless and passes only an empty criterion.
    const auto* model = dynamic_cast<const TModelObject*>(object);
    return AcceptString(model ? model->GetName() : std::string(), FNameFilter);
}

} // namespace kord
