#include "core/drawings/MyDrawing.h"

#include "core/model/Root.h"

namespace kord {

int32_t _MyDrawing = -1;
int32_t _Plan = -1;
int32_t _PlanSet = -1;
int32_t _Badge = -1;
int32_t _BadgeSet = -1;

TPlanSet* Plans = nullptr;
TBadgeSet* Badges = nullptr;

static TAutoInitMetadata<TMyDrawing> MyDrawingMetadata;
static TAutoInitMetadata<TPlan> PlanMetadata;
static TAutoInitMetadata<TPlanSet> PlanSetMetadata;
static TAutoInitMetadata<TBadge> BadgeMetadata;
static TAutoInitMetadata<TBadgeSet> BadgeSetMetadata;
static TRootInitialization DrawingCollectionsInitialization(InitializeDrawingCollections, [] {
    Plans = nullptr;
    Badges = nullptr;
});

void TMyDrawing::InitMetadata() {
    RegisterModelClass<TMyDrawing, TModelObject>(_MyDrawing, "TMyDrawing");
}

void TPlan::InitMetadata() {
    TMyDrawing::InitMetadata();
    RegisterModelClass<TPlan, TMyDrawing>(_Plan, "TPlan");
}

void TBadge::InitMetadata() {
    TMyDrawing::InitMetadata();
    RegisterModelClass<TBadge, TMyDrawing>(_Badge, "TBadge");
}

void TPlanSet::InitMetadata() {
    RegisterClass<TPlanSet, TModelSet>(_PlanSet, "TPlanSet");
}

TPlanSet* TPlanSet::Create(TModelObject* owner) {
    TPlan::InitMetadata();
    return TModelSet::Create<TPlanSet>(owner, _Plan, true);
}

void TBadgeSet::InitMetadata() {
    RegisterClass<TBadgeSet, TModelSet>(_BadgeSet, "TBadgeSet");
}

TBadgeSet* TBadgeSet::Create(TModelObject* owner) {
    TBadge::InitMetadata();
    return TModelSet::Create<TBadgeSet>(owner, _Badge, true);
}

void InitializeDrawingCollections() {
    Plans = ProvideRootCollection<TPlanSet>(_Plan, [] { return TPlanSet::Create(nullptr); });
    Badges = ProvideRootCollection<TBadgeSet>(_Badge, [] { return TBadgeSet::Create(nullptr); });
}

} // namespace kord
