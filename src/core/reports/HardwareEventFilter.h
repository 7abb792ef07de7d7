#pragma once
// A stored selection of hardware events by cardholders, event messages and hardware (devices, their
// elements, doors). The senders an event must come from are kept from the chosen hardware and doors:
// a physical door stands for itself and its two physical access points.
#include "core/events/EventEnumerator.h"
#include "core/model/Interval.h"
#include "core/model/ModelSet.h"

#include <memory>

namespace kord {

class TCardHolderSet;
class TDoorSet;
class TEventMessageSet;
class THardwareEvent;

extern int32_t _HardwareEventFilter;
extern int32_t _HardwareEventFilter_CardHolders;
extern int32_t _HardwareEventFilter_EventMessages;
extern int32_t _HardwareEventFilter_Senders;
extern int32_t _HardwareEventFilter_Hardware;
extern int32_t _HardwareEventFilter_Doors;
extern int32_t _HardwareEventFilterSet;

class THardwareEventFilter : public TModelObject {
public:
    static void InitMetadata();

    TCardHolderSet* GetCardHolders() const { return FCardHolders; }
    TEventMessageSet* GetEventMessages() const { return FEventMessages; }
    TModelSet* GetSenders() const { return FSenders; }
    TModelSet* GetHardware() const { return FHardware; }
    TDoorSet* GetDoors() const { return FDoors; }

    // Empties the selection; the senders follow.
    void Clear();
    // Clear, then the source's cardholders, messages, hardware and doors.
    void CopyParameters(THardwareEventFilter& source);
    void Assign(TModelObject* source) override;

    // Whether the event passes: its message and cardholder are chosen (or any are), and it comes from
    // a chosen sender (or any), its device, or a physical access point whose logical point is chosen.
    bool IsAcceptEvent__(THardwareEvent* event);
    // The stored events of the interval that the filter's parties select.
    std::unique_ptr<TEventEnumerator> GetEnumerator(const TInterval& interval);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void HardwareChanged(TOBPersistent* object, TOBSetModifyAction action);
    void DoorsChanged(TOBPersistent* object, TOBSetModifyAction action);
    // Whether a door of FDoors brings the object into the senders.
    bool IsDoorPart(TOBPersistent* object);

    TCardHolderSet* FCardHolders = nullptr;
    TEventMessageSet* FEventMessages = nullptr;
    TModelSet* FSenders = nullptr;
    TModelSet* FHardware = nullptr;
    TDoorSet* FDoors = nullptr;
};

class THardwareEventFilterSet : public TModelSet {
public:
    static void InitMetadata();
    // Names not unique; the owner may narrow the item class afterwards.
    static THardwareEventFilterSet* Create(TModelObject* owner);

    THardwareEventFilter* GetHardwareEventFilter(int32_t index) const {
        return GetItemsAs<THardwareEventFilter>(index);
    }
};

} // namespace kord
