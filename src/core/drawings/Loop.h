#pragma once
// Alarm loops and the ways plans show their states. A loop is bound to one input of a controller, and
// no two loops share an input; an indication type says how plans show the loop. The root collections
// are Loops and LoopIndicationTypes.
#include "core/graphics/GraphicsTypes.h"
#include "core/hardware/Input.h"
#include "core/model/ModelSet.h"

#include <array>
#include <vector>

namespace kord {

class TDevice;
class TLoopIndicationType;
class TPersistentBitmap;

extern int32_t _Loop;
extern int32_t _Loop_Input;
extern int32_t _Loop_IndicationType;
extern int32_t _LoopSet;
extern int32_t _LoopIndicationType;
extern int32_t _LoopIndicationTypeSet;
extern int32_t _LoopIndicationType_StateIndicationTypes;
extern int32_t _LoopStateIndicationType;
extern int32_t _LoopStateIndicationType_IsBlinking;
extern int32_t _LoopStateIndicationType_Color;
extern int32_t _LoopStateIndicationType_Icon;
extern int32_t _LoopStateIndicationType_IsPolyline;

// The look of a new indication type's states, by input mode: green steady, amber and red blinking.
extern const std::array<TColor, 3> LoopStateDefaultColors;
extern const std::array<bool, 3> LoopStateDefaultBlinkingFlags;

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
    // The loop's state is its input's mode; normal without input.
    TInputMode GetMode() const;

protected:
    void CheckBeforeCommit() override;

private:
    TInput* FInput = nullptr;
    TLoopIndicationType* FIndicationType = nullptr;
};

// How plans show one state of a loop: an icon (owned), a border colour, whether the border blinks, and
// whether it follows the device item's polyline instead of an ellipse around the icon.
class TLoopStateIndicationType : public TModelObject {
public:
    static void InitMetadata();

    bool GetIsBlinking() const { return FIsBlinking; }
    TColor GetColor() const { return static_cast<TColor>(FColor); }
    bool GetIsPolyline() const { return FIsPolyline; }
    // The persistent icon (none only while it is built or after it is destroyed).
    TPersistentBitmap* GetIcon() const { return FIcon; }

    void SetIsBlinking(bool value);
    void SetColor(TColor value);
    void SetIsPolyline(bool value);
    // The name, and from another state indication its icon, colour and flags.
    void Assign(TModelObject* source) override;

protected:
    // An empty icon on the same storage.
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    // The icon goes with the state indication.
    void DoDestroy() override;

private:
    void WatchIcon();

    bool FIsBlinking = false;
    int32_t FColor = 0;
    TPersistentBitmap* FIcon = nullptr;
    bool FIsPolyline = false;
};

// The three state looks of a loop, indexed by input mode.
class TLoopIndicationType : public TModelObject {
public:
    static void InitMetadata();

    // None for a mode outside the three.
    TLoopStateIndicationType* GetStateIndicationType(TInputMode mode) const;

protected:
    // The three states "Normal", "Shorted", "Broken" with their default colours and blinking.
    void DoCreate(TModelSet* set, const std::string& name) override;
    // Its loops are left without type; the states go with it.
    void DoDestroy() override;

private:
    std::vector<TLoopStateIndicationType*> FStateIndicationTypes;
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
