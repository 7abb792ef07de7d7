#include "core/personnel/WTScheme.h"

namespace kord {

int32_t _WTScheme = -1;
int32_t _WTSchemeSet = -1;

TWTSchemeSet* WorktimeSchemes = nullptr;

void TWTScheme::InitMetadata() {
    RegisterModelClass<TWTScheme, TModelObject>(_WTScheme, "TWTScheme");
}

void TWTSchemeSet::InitMetadata() {
    RegisterClass<TWTSchemeSet, TModelSet>(_WTSchemeSet, "TWTSchemeSet");
}

TWTSchemeSet* TWTSchemeSet::Create(TModelObject* owner) {
    TWTScheme::InitMetadata();
    return TModelSet::Create<TWTSchemeSet>(owner, _WTScheme, true);
}

} // namespace kord
