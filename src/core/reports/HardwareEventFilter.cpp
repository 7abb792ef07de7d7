/*
 * Decides which hardware events match a stored choice of messages, card holders, hardware and
 * doors, either for one event in IsAcceptEvent__ or through a search in GetEnumerator. Both work
 * from FSenders, a derived set that combines the chosen hardware with the chosen doors and their
 * entrance and exit points. Handlers installed in AfterConstruction update it when FHardware or
 * FDoors changes, so edit those two and leave FSenders alone. DoDestroy detaches the handlers
 * before the sets are freed.
 */
#include "core/reports/HardwareEventFilter.h"

#include "core/access/AccessPoint.h"
#include "core/access/Door.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/CardHolder.h"

namespace kord {

int32_t _HardwareEventFilter = -1;
int32_t _HardwareEventFilter_CardHolders = -1;
int32_t _HardwareEventFilter_EventMessages = -1;
int32_t _HardwareEventFilter_Senders = -1;
int32_t _HardwareEventFilter_Hardware = -1;
int32_t _HardwareEventFilter_Doors = -1;
int32_t _HardwareEventFilterSet = -1;

static TAutoInitMetadata<THardwareEventFilter> HardwareEventFilterMetadata;
static TAutoInitMetadata<THardwareEventFilterSet> HardwareEventFilterSetMetadata;

void THardwareEventFilter::InitMetadata() {
    RegisterModelClass<THardwareEventFilter, TModelObject>(_HardwareEventFilter, "THardwareEventFilter")
        .Object<TCardHolderSet>(_HardwareEventFilter_CardHolders, &THardwareEventFilter::FCardHolders,
                                "FCardHolders")
        .Object<TEventMessageSet>(_HardwareEventFilter_EventMessages, &THardwareEventFilter::FEventMessages,
                                  "FEventMessages")
        .Object<TModelSet>(_HardwareEventFilter_Senders, &THardwareEventFilter::FSenders, "FSenders")
        .Object<TModelSet>(_HardwareEventFilter_Hardware, &THardwareEventFilter::FHardware, "FHardware")
        .Object<TDoorSet>(_HardwareEventFilter_Doors, &THardwareEventFilter::FDoors, "FDoors");
}

void THardwareEventFilter::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FCardHolders = TCardHolderSet::Create(this, false);
    FEventMessages = TEventMessageSet::Create(this, false);
    // Senders and hardware are sets of the general model class because they mix kinds: FSenders
    // can hold devices, doors and access points side by side.
    FSenders = TModelSet::Create(this, _ModelObject, false);
    FHardware = TModelSet::Create(this, _ModelObject, false);
    FDoors = TDoorSet::Create(this, false);
}

void THardwareEventFilter::AfterConstruction() {
    TModelObject::AfterConstruction();
    // Filters stored before the doors, and later the senders, were kept get them now.
    if (!FDoors) {
        BeforeChange(_HardwareEventFilter_Doors);
        FDoors = TDoorSet::Create(this, false);
    }
    // The handlers capture this filter's address, so they must not outlive it; DoDestroy removes
    // them. They are installed on every construction, whether or not a set had to be repaired.
    FDoors->SetOnModify(
        [this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) { DoorsChanged(object, action); });
    if (FHardware)
        FHardware->SetOnModify([this](TOBSet&, TOBPersistent* object, TOBSetModifyAction action) {
            HardwareChanged(object, action);
        });
    // While FSenders is null both handlers return at once, so nothing is collected before this
    // point. The rebuild replays the stored hardware and doors as additions, using the same code
    // as later edits, so the result follows the same rules.
    if (!FSenders) {
        BeforeChange(_HardwareEventFilter_Senders);
        FSenders = TModelSet::Create(this, _ModelObject, false);
        if (FHardware)
            for (int32_t i = 0; i < FHardware->GetCount(); ++i)
                HardwareChanged(FHardware->GetItems(i), maAdd);
        for (int32_t i = 0; i < FDoors->GetCount(); ++i)
            DoorsChanged(FDoors->GetItems(i), maAdd);
    }
}

void THardwareEventFilter::DoDestroy() {
    TModelObject::DoDestroy();
    // The sets the handlers keep in step go together: no handler runs on a half-freed filter.
    if (FHardware) FHardware->SetOnModify(nullptr);
    if (FDoors) FDoors->SetOnModify(nullptr);
    // The casts give the braced list a single element type; the members have different pointer
    // types, and the loop would not compile without them.
    for (TOBSet* set :
         {static_cast<TOBSet*>(FCardHolders), static_cast<TOBSet*>(FEventMessages),
          static_cast<TOBSet*>(FSenders), static_cast<TOBSet*>(FHardware), static_cast<TOBSet*>(FDoors)})
        if (set && set->GetState() != osDestruction) set->Destroy();
}

// Tells whether a chosen door still justifies an object's place in FSenders. A door counts when it
// is in FDoors itself, an access point when its physical door is; anything else is not a door
// part.
bool THardwareEventFilter::IsDoorPart(TOBPersistent* object) {
    if (auto* door = dynamic_cast<TPhysicalDoor*>(object)) return FDoors->IsContain(door);
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(object))
        return point->GetPhysicalDoor() && FDoors->IsContain(point->GetPhysicalDoor());
    return false;
}

// Any action other than maAdd is treated as a removal. Suppose reader R is the entrance of door D
// and both are chosen: removing R from the hardware leaves it in FSenders, because D still needs
// it. Removing D afterwards takes R out too.
void THardwareEventFilter::HardwareChanged(TOBPersistent* object, TOBSetModifyAction action) {
    if (!FSenders || !object) return;
    if (action == maAdd)
        FSenders->Add(object);
    else if (!IsDoorPart(object))
        FSenders->DeleteObject(object);
}

// The mirror of HardwareChanged: a removed door drops itself and its two points, except parts that
// are also chosen as hardware. A door with no exit simply contributes fewer parts, and an object
// that is not a TPhysicalDoor is ignored.
void THardwareEventFilter::DoorsChanged(TOBPersistent* object, TOBSetModifyAction action) {
    auto* door = dynamic_cast<TPhysicalDoor*>(object);
    if (!FSenders || !door) return;
    TOBPersistent* parts[] = {door, door->GetPhysicalEntrance(), door->GetPhysicalExit()};
    for (TOBPersistent* part : parts) {
        if (!part) continue;
        if (action == maAdd)
            FSenders->Add(part);
        else if (!FHardware || !FHardware->IsContain(part))
            FSenders->DeleteObject(part);
    }
}

// FSenders is not mentioned because it is derived; its contents are left to the handlers on the
// hardware and door sets.
void THardwareEventFilter::Clear() {
    FCardHolders->Clear();
    FEventMessages->Clear();
    FHardware->Clear();
    FDoors->Clear();
}

// Empties this filter before copying, so the source must be a different object; a filter copied
// onto itself would lose everything. Assign checks for that, direct callers have to do so
// themselves.
void THardwareEventFilter::CopyParameters(THardwareEventFilter& source) {
    Clear();
    FCardHolders->AddSet(*source.FCardHolders);
    FEventMessages->AddSet(*source.FEventMessages);
    FHardware->AddSet(*source.FHardware);
    FDoors->AddSet(*source.FDoors);
}

void THardwareEventFilter::Assign(TModelObject* source) {
    TModelObject::Assign(source);
    if (auto* filter = dynamic_cast<THardwareEventFilter*>(source); filter && filter != this)
        CopyParameters(*filter);
}

// Treats a missing object as not contained, so an event without a card holder fails a filter that
// names card holders.
static bool Holds(TOBSet& set, TOBPersistent* object) {
    return object && set.IsContain(object);
}

// An empty set places no restriction, and the criteria that are set must all hold. With one
// message chosen and the rest empty, an event passes exactly when it carries that message. The
// device is tried before the sender, so an event without a sender can still pass on its device.
bool THardwareEventFilter::IsAcceptEvent__(THardwareEvent* event) {
    if (!event) return false;
    if (FEventMessages->GetCount() > 0 && !Holds(*FEventMessages, event->GetMsg())) return false;
    if (FCardHolders->GetCount() > 0 && !Holds(*FCardHolders, event->GetCardHolder())) return false;
    if (FSenders->GetCount() == 0) return true;
    if (Holds(*FSenders, event->GetDevice())) return true;
    TModelObject* sender = event->GetSender();
    if (!sender) return false;
    if (FSenders->IsContain(sender)) return true;
    // A reader's event counts for the door side it serves.
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(sender); point && point->GetPhysicalDoor()) {
        // Reached when the physical point itself was not chosen. It is translated to the door's
        // matching logical access point, so a filter that holds the logical side also accepts
        // events reported by the reader.
        TAccessPoint* logical = point->GetPhysicalDoor()->GetCorrespondAccessPoint(point);
        return Holds(*FSenders, logical);
    }
    return false;
}

// Hands over the combined FSenders rather than FHardware and FDoors, so the search starts from the
// same senders as IsAcceptEvent__. The caller owns the returned enumerator, and EventCollection
// must be set before the call.
std::unique_ptr<TEventEnumerator> THardwareEventFilter::GetEnumerator(const TInterval& interval) {
    return EventCollection->FindEventsByParties(FCardHolders, FEventMessages, FSenders, nullptr, interval, 0,
                                                false);
}

void THardwareEventFilterSet::InitMetadata() {
    RegisterClass<THardwareEventFilterSet, TModelSet>(_HardwareEventFilterSet, "THardwareEventFilterSet");
}

THardwareEventFilterSet* THardwareEventFilterSet::Create(TModelObject* owner) {
    // Registers the filter class before its id is used as the item class of the new set.
    THardwareEventFilter::InitMetadata();
    return TModelSet::Create<THardwareEventFilterSet>(owner, _HardwareEventFilter, false);
}

} // namespace kord
