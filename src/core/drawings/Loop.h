#pragma once
// Alarm loops and the ways plans show their states. So far the model keeps what the operator's rights
// and the trees need of them, their names in the root collections Loops and LoopIndicationTypes.
#include "core/model/ModelSet.h"

namespace kord {

extern int32_t _Loop;
extern int32_t _LoopSet;
extern int32_t _LoopIndicationType;
extern int32_t _LoopIndicationTypeSet;

class TLoop : public TModelObject {
public:
    static void InitMetadata();
};

class TLoopIndicationType : public TModelObject {
public:
    static void InitMetadata();
};

class TLoopSet : public TModelSet {
public:
    static void InitMetadata();
    static TLoopSet* Create(TModelObject* owner);

    TLoop* GetLoop(int32_t index) const { return GetItemsAs<TLoop>(index); }
};

class TLoopIndicationTypeSet : public TModelSet {
public:
    static void InitMetadata();
    static TLoopIndicationTypeSet* Create(TModelObject* owner);

    TLoopIndicationType* GetLoopIndicationType(int32_t index) const {
        return GetItemsAs<TLoopIndicationType>(index);
    }
};

// The root collections (unique names); none before the root is initialised.
extern TLoopSet* Loops;
extern TLoopIndicationTypeSet* LoopIndicationTypes;
// Finds or creates Loops and LoopIndicationTypes. Registered with the root at load time.
void InitializeLoopCollections();

} // namespace kord
