#pragma once
// Alarm loops and the ways plans show their states. A loop is bound to one input of a controller, and
// no two loops share an input; an indication type says how plans show the loop. The root collections
// are Loops and LoopIndicationTypes.
#include "core/model/ModelSet.h"

namespace kord {

class TDevice;
class TInput;
class TLoopIndicationType;

extern int32_t _Loop;
extern int32_t _Loop_Input;
extern int32_t _Loop_IndicationType;
extern int32_t _LoopSet;
extern int32_t _LoopIndicationType;
extern int32_t _LoopIndicationTypeSet;

// Format: the name of the loop that holds the input.
extern const char* const SLoopAlreadyConnectedToInput;

class TLoop : public TModelObject {
public:
    static void InitMetadata();

    TInput* GetInput() const { return FInput; }
    TLoopIndicationType* GetIndicationType() const { return FIndicationType; }
    // The device that owns the loop's input; none without input.
    TDevice* GetController() const;

    // None unbinds. An input another loop of Loops holds is refused with SLoopAlreadyConnectedToInput
    // (that loop's name), the loop keeping its input; the rule is checked again at the commit against
    // what other clients have stored meanwhile.
    void SetInput(TInput* input);
    void SetIndicationType(TLoopIndicationType* type);

protected:
    void CheckBeforeCommit() override;

private:
    TInput* FInput = nullptr;
    TLoopIndicationType* FIndicationType = nullptr;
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
    // The first loop bound to the input; with none, the first loop without input.
    TLoop* GetLoopByInput(const TInput* input) const;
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
