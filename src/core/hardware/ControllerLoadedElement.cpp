/*
 * Records where something was loaded as a controller, a group index and a position, and copies,
 * deletes or finds these records by controller within a set. The three set operations walk the set
 * by index and skip members of other classes, so a mixed set is allowed. They compare controllers
 * by pointer, not by name or content.
 */
#include "core/hardware/ControllerLoadedElement.h"

#include "core/database/objects/OBSet.h"
#include "core/hardware/Controller.h"

namespace kord {

int32_t _ControllerLoadedElement = -1;
int32_t _ControllerLoadedElement_Controller = -1;
int32_t _ControllerLoadedElement_GroupIndex = -1;
int32_t _ControllerLoadedElement_Index = -1;

static TAutoInitMetadata<TControllerLoadedElement> ControllerLoadedElementMetadata;

void TControllerLoadedElement::InitMetadata() {
    RegisterClass<TControllerLoadedElement, TOBPersistent>(_ControllerLoadedElement,
                                                           "TControllerLoadedElement")
        .Object<TController>(_ControllerLoadedElement_Controller, &TControllerLoadedElement::FController,
                             "FController")
        .Integer(_ControllerLoadedElement_GroupIndex, &TControllerLoadedElement::FGroupIndex, "FGroupIndex")
        .Integer(_ControllerLoadedElement_Index, &TControllerLoadedElement::FIndex, "FIndex");
}

TControllerLoadedElement* TControllerLoadedElement::Create(TOBStorage* storage, TController* controller,
                                                           int32_t groupIndex, int32_t index) {
    return New<TControllerLoadedElement>(storage, [&](TControllerLoadedElement& element) {
        // The element is still being built, so its fields are filled directly instead of through
        // the setters.
        element.FController = controller;
        element.FGroupIndex = groupIndex;
        element.FIndex = index;
    });
}

void TControllerLoadedElement::SetController(TController* controller) {
    // The result of SetField is not used here or in the two setters below: unlike the setters of
    // TControllerGroup, they send no change notice.
    SetField(_ControllerLoadedElement_Controller, FController, controller);
}

void TControllerLoadedElement::SetGroupIndex(int32_t value) {
    SetField(_ControllerLoadedElement_GroupIndex, FGroupIndex, value);
}

void TControllerLoadedElement::SetIndex(int32_t value) {
    SetField(_ControllerLoadedElement_Index, FIndex, value);
}

// A null controller here selects the elements that have no controller, whereas
// DeleteElementsForController takes null to mean every element.
int32_t TControllerLoadedElement::CopyElementsForController(const TController* controller,
                                                            const TOBSet& source, TOBSet& destination) {
    // Gathered first: the destination may be the source.
    std::vector<const TControllerLoadedElement*> found;
    for (int32_t i = 0; i < source.GetCount(); ++i)
        if (const auto* element = dynamic_cast<const TControllerLoadedElement*>(source.GetItems(i));
            element && element->FController == controller)
            found.push_back(element);
    // Each copy is a new element that shares only the controller pointer, so changing its indexes
    // later leaves the source element alone. If source and destination are the same set of three
    // elements, two of them for this controller, the set ends with five and the result is 2.
    for (const TControllerLoadedElement* element : found)
        destination.Add(
            Create(destination.GetStorage(), element->FController, element->FGroupIndex, element->FIndex));
    return static_cast<int32_t>(found.size());
}

void TControllerLoadedElement::DeleteElementsForController(const TController* controller, TOBSet& set) {
    // Going downwards keeps the remaining indexes valid. When item 2 of four is deleted, the old
    // item 3, already examined, moves to 2, and the loop goes on with 1. Going upwards would skip
    // the element that moves into the gap.
    for (int32_t i = set.GetCount() - 1; i >= 0; --i)
        if (auto* element = dynamic_cast<TControllerLoadedElement*>(set.GetItems(i));
            element && (!controller || element->FController == controller))
            set.Delete(i);
}

// Stops at the first match, so it costs less than counting. An empty set gives false, and a null
// controller matches only elements without a controller.
bool TControllerLoadedElement::HasElementsForController(const TController* controller, const TOBSet& set) {
    for (int32_t i = 0; i < set.GetCount(); ++i)
        if (const auto* element = dynamic_cast<const TControllerLoadedElement*>(set.GetItems(i));
            element && element->FController == controller)
            return true;
    return false;
}

} // namespace kord
