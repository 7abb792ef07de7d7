#include "core/drawings/Loop.h"

#include "core/model/Root.h"

namespace kord {

int32_t _Loop = -1;
int32_t _LoopSet = -1;
int32_t _LoopIndicationType = -1;
int32_t _LoopIndicationTypeSet = -1;

TLoopSet* Loops = nullptr;
TLoopIndicationTypeSet* LoopIndicationTypes = nullptr;

static TAutoInitMetadata<TLoopIndicationType> LoopIndicationTypeMetadata;
static TAutoInitMetadata<TLoopIndicationTypeSet> LoopIndicationTypeSetMetadata;
static TAutoInitMetadata<TLoop> LoopMetadata;
static TAutoInitMetadata<TLoopSet> LoopSetMetadata;
static TRootInitialization LoopCollectionsInitialization(InitializeLoopCollections, [] {
    Loops = nullptr;
    LoopIndicationTypes = nullptr;
});

void TLoop::InitMetadata() {
    RegisterModelClass<TLoop, TModelObject>(_Loop, "TLoop");
}

void TLoopIndicationType::InitMetadata() {
    RegisterModelClass<TLoopIndicationType, TModelObject>(_LoopIndicationType, "TLoopIndicationType");
}

void TLoopSet::InitMetadata() {
    RegisterClass<TLoopSet, TModelSet>(_LoopSet, "TLoopSet");
}

TLoopSet* TLoopSet::Create(TModelObject* owner) {
    TLoop::InitMetadata();
    return TModelSet::Create<TLoopSet>(owner, _Loop, true);
}

void TLoopIndicationTypeSet::InitMetadata() {
    RegisterClass<TLoopIndicationTypeSet, TModelSet>(_LoopIndicationTypeSet, "TLoopIndicationTypeSet");
}

TLoopIndicationTypeSet* TLoopIndicationTypeSet::Create(TModelObject* owner) {
    TLoopIndicationType::InitMetadata();
    return TModelSet::Create<TLoopIndicationTypeSet>(owner, _LoopIndicationType, true);
}

void InitializeLoopCollections() {
    LoopIndicationTypes = ProvideRootCollection<TLoopIndicationTypeSet>(
        _LoopIndicationType, [] { return TLoopIndicationTypeSet::Create(nullptr); });
    Loops = ProvideRootCollection<TLoopSet>(_Loop, [] { return TLoopSet::Create(nullptr); });
}

} // namespace kord
