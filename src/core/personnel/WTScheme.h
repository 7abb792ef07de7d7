#pragma once
// Worktime schemes as the cardholder tree and the assignments need them: the object a holder owns or
// shares with its group, kept in WorktimeSchemes. Its rules, tolerances and territory come with the
// worktime rules.
#include "core/model/ModelSet.h"

namespace kord {

extern int32_t _WTScheme;
extern int32_t _WTSchemeSet;

class TWTScheme : public TModelObject {
public:
    static void InitMetadata();
};

// Always with unique names.
class TWTSchemeSet : public TModelSet {
public:
    static void InitMetadata();
    static TWTSchemeSet* Create(TModelObject* owner);
    TWTScheme* GetScheme(int32_t index) const { return GetItemsAs<TWTScheme>(index); }
};

// The root collection of schemes; none before the personnel is initialised.
extern TWTSchemeSet* WorktimeSchemes;

} // namespace kord
