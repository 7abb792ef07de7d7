#pragma once
// Where an item of the access model (for example an access group's shift list) has been loaded: the
// controller, the controller group index (0 without groups) and the position within that controller
// or group. Held in plain persistent sets owned by the items of the access model; not a model object,
// so changes are recorded and announced to nobody.
#include "core/database/objects/OBPersistent.h"

namespace kord {

class TController;
class TOBSet;

extern int32_t _ControllerLoadedElement;
extern int32_t _ControllerLoadedElement_Controller;
extern int32_t _ControllerLoadedElement_GroupIndex;
extern int32_t _ControllerLoadedElement_Index;

class TControllerLoadedElement : public TOBPersistent {
public:
    static void InitMetadata();
    static TControllerLoadedElement* Create(TOBStorage* storage, TController* controller, int32_t groupIndex,
                                            int32_t index);

    TController* GetController() const { return FController; }
    int32_t GetGroupIndex() const { return FGroupIndex; }
    int32_t GetIndex() const { return FIndex; }
    void SetController(TController* controller);
    void SetGroupIndex(int32_t value);
    void SetIndex(int32_t value);

    // The set operations look only at the members that are loaded elements.
    // Copies the controller's elements of source into destination (made in destination's storage);
    // answers how many.
    static int32_t CopyElementsForController(const TController* controller, const TOBSet& source,
                                             TOBSet& destination);
    // The controller's elements (every element when controller is none), from the last to the first.
    static void DeleteElementsForController(const TController* controller, TOBSet& set);
    static bool HasElementsForController(const TController* controller, const TOBSet& set);

private:
    TController* FController = nullptr;
    int32_t FGroupIndex = 0;
    int32_t FIndex = 0;
};

} // namespace kord
