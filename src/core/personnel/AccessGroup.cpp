#include "core/personnel/AccessGroup.h"

namespace kord {

int32_t _AccessGroup = -1;
int32_t _AccessGroupSet = -1;
int32_t _VisitorAccessGroup = -1;
int32_t _VisitorAccessGroupSet = -1;
int32_t _VisitorAccessGroupSet_DefaultGroup = -1;

TAccessGroupSet* Accesses = nullptr;
TVisitorAccessGroupSet* VisitorAccessGroups = nullptr;

const char* const SDefaultVisitorAccessGroup = "Default visitor access group";

void TAccessGroup::InitMetadata() {
    RegisterModelClass<TAccessGroup, TModelObject>(_AccessGroup, "TAccessGroup");
}

void TVisitorAccessGroup::InitMetadata() {
    RegisterModelClass<TVisitorAccessGroup, TAccessGroup>(_VisitorAccessGroup, "TVisitorAccessGroup");
}

void TAccessGroupSet::InitMetadata() {
    RegisterClass<TAccessGroupSet, TModelSet>(_AccessGroupSet, "TAccessGroupSet");
}

TAccessGroupSet* TAccessGroupSet::Create(TModelObject* owner, bool uniqueNames) {
    TAccessGroup::InitMetadata();
    return TModelSet::Create<TAccessGroupSet>(owner, _AccessGroup, uniqueNames);
}

void TVisitorAccessGroupSet::InitMetadata() {
    RegisterClass<TVisitorAccessGroupSet, TModelSet>(_VisitorAccessGroupSet, "TVisitorAccessGroupSet")
        .Object<TVisitorAccessGroup>(_VisitorAccessGroupSet_DefaultGroup,
                                     &TVisitorAccessGroupSet::FDefaultGroup, "FDefaultGroup");
}

TVisitorAccessGroupSet* TVisitorAccessGroupSet::Create(TModelObject* owner) {
    TVisitorAccessGroup::InitMetadata();
    auto* set = TModelSet::Create<TVisitorAccessGroupSet>(owner, _VisitorAccessGroup, false);
    set->BeforeChange(_VisitorAccessGroupSet_DefaultGroup);
    set->FDefaultGroup = TModelObject::Create<TVisitorAccessGroup>(Accesses, SDefaultVisitorAccessGroup);
    return set;
}

} // namespace kord
