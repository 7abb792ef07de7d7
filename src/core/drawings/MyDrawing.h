#pragma once
// Drawings: floor plans and badge layouts. So far the model keeps what the operator's rights and the
// trees need of them, their names in the root collections Plans and Badges.
#include "core/model/ModelSet.h"

namespace kord {

extern int32_t _MyDrawing;
extern int32_t _Plan;
extern int32_t _PlanSet;
extern int32_t _Badge;
extern int32_t _BadgeSet;

class TMyDrawing : public TModelObject {
public:
    static void InitMetadata();
};

// A floor plan.
class TPlan : public TMyDrawing {
public:
    static void InitMetadata();
};

// A badge layout, printed for a cardholder.
class TBadge : public TMyDrawing {
public:
    static void InitMetadata();
};

class TPlanSet : public TModelSet {
public:
    static void InitMetadata();
    static TPlanSet* Create(TModelObject* owner);

    TPlan* GetPlan(int32_t index) const { return GetItemsAs<TPlan>(index); }
};

class TBadgeSet : public TModelSet {
public:
    static void InitMetadata();
    static TBadgeSet* Create(TModelObject* owner);

    TBadge* GetBadge(int32_t index) const { return GetItemsAs<TBadge>(index); }
};

// The root collections (unique names); none before the root is initialised.
extern TPlanSet* Plans;
extern TBadgeSet* Badges;
// Finds or creates Plans and Badges. Registered with the root at load time.
void InitializeDrawingCollections();

} // namespace kord
