#include "core/descriptors/HardwareEventDescriptor.h"

#include "core/descriptors/CardDescriptor.h"
#include "core/descriptors/CardHolderDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/personnel/Person.h"
#include "core/personnel/Visitor.h"
#include "core/video/VideoReaction.h"
#include "rtl/Trace.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace kord {

int32_t _HardwareEventDescriptor = -1;

const char* const SHardwareEventDescriptorName = "Singleton Hardware Event Descriptor";
const char* const SEventMessage = "Message";
const char* const SEventDateTime = "Date && time";
const char* const SEventDevice = "Device";
const char* const SEventCard = "Card";
const char* const SEventCardCode = "Card code";
const char* const SEventCardHolder = "Card holder";
const char* const SEventPlace = "Place";
const char* const SEventComment = "Comment";
const char* const SEventVisitor = "Visitor";
const char* const SEventObjectId = "ObjectId";
const char* const SEventVideo = "Video";
const char* const SEventHasVideo = "+";
const char* const SEventHasNoVideo = " ";

namespace {
TAutoInitMetadata<THardwareEventDescriptor> HardwareEventDescriptorMetadata;

// The column as its class, none when it is another: told by the exact class first, as every row binds
// the same few columns and a cast walks the class tree and compares names each time.
template <class T>
T* ColumnAs(TDataDescriptor* column) {
    if (column && typeid(*column) == typeid(T)) return static_cast<T*>(column);
    return dynamic_cast<T*>(column);
}
} // namespace

void THardwareEventDescriptor::InitMetadata() {
    RegisterModelClass<THardwareEventDescriptor, TDataDescriptor>(_HardwareEventDescriptor,
                                                                  "THardwareEventDescriptor");
}

THardwareEventDescriptor& THardwareEventDescriptor::GetInstance() {
    // Outside any storage nothing frees it; the process keeps it to the end.
    static THardwareEventDescriptor* instance =
        Create<THardwareEventDescriptor>(nullptr, SHardwareEventDescriptorName, nullptr);
    static std::mutex preparing;
    std::lock_guard lock(preparing);
    instance->Prepare();
    return *instance;
}

bool THardwareEventDescriptor::HasVideo(TModelObject* object) {
    return TVideoReaction::GetReaction(object) != nullptr;
}

void THardwareEventDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    AddChild<TPCharDescriptor>(SEventMessage);
    AddChild<TDateTimeDescriptor>(SEventDateTime);
    AddChild<TPCharDescriptor>(SEventDevice);
    AddChild<TCardDescriptor>(SEventCard);
    AddChild<TPCharDescriptor>(SEventCardCode);
    AddChild<TCardHolderDescriptor>(SEventCardHolder);
    AddChild<TPCharDescriptor>(SEventPlace);
    AddChild<TPCharDescriptor>(SEventComment);
    AddChild<TCardHolderDescriptor>(SEventVisitor);
    AddChild<TPCharDescriptor>(SEventObjectId)->SetIsInternal(true);
    AddChild<TPCharDescriptor>(SEventVideo);
}

void THardwareEventDescriptor::BindEvent(THardwareEvent* event) {
    if (!IsEnabled()) return;
    const TObjectId id = TOBPersistent::GetPersistentObjectId(event);
    TDataDescriptor::Bind(&id, sizeof id);
    FillColumns(event);
}

void THardwareEventDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    TObjectId id;
    std::memcpy(&id, data, sizeof id);
    // An event in memory, else from the event log's parts (the storage itself does not read those). The
    // enumerator holds what it found until the row has taken its own use.
    std::unique_ptr<TEventEnumerator> found;
    THardwareEvent* event = nullptr;
    if (!id.IsEmpty() && GetStorage()) {
        if (TOBPersistent* loaded = GetStorage()->FindObject(id)) {
            event = dynamic_cast<THardwareEvent*>(loaded);
        } else if (EventCollection) {
            found = EventCollection->FindEventByObjectId(id);
            if (found->MoveNext()) event = found->GetEvent();
        }
    }
    FillColumns(event);
}

void THardwareEventDescriptor::FillColumns(THardwareEvent* event) {
    if (!event) {
        Unbind();
        return;
    }
    // Live for certain: the caller holds it, or it was just found among the storage's objects; the
    // monitor need not be asked for every row.
    event->GetLive();
    FEvent = event;
    BindChildText(heiMessage, GetModelObjectName(event->GetMsg(), ""));
    if (auto* dateTime = ColumnAs<TDateTimeDescriptor>(FindChild(heiDateTime)))
        dateTime->BindTime(event->GetDateTime());
    // Texts a row seldom keeps wait until they are read; the event is held until the row is unbound.
    for (int32_t i : {heiDevice, heiCardCode, heiComment, heiObjectId, heiVideo})
        BindChildTextPending(i);
    if (auto* card = ColumnAs<TCardDescriptor>(FindChild(heiCard))) card->BindCard(event->GetCard());
    TCardHolder* holder = event->GetCardHolder();
    // An employee's event, nearly every one, is told by the exact class without a failing cast.
    const bool visitor = holder && typeid(*holder) != typeid(TPerson) && dynamic_cast<TVisitor*>(holder);
    if (auto* column = ColumnAs<TCardHolderDescriptor>(FindChild(visitor ? heiVisitor : heiCardHolder)))
        column->BindCardHolder(holder);
    if (TModelObject* sender = event->GetSender()) {
        try {
            BindChildText(heiPlace, sender->GetName());
        } catch (const std::exception&) {
            // Ids and class, never addresses: they name nothing in another process or a later run.
            Trace("FEvent.ObjectId         = " + ObjectIdToStr(event->GetObjectId()), tlInformation);
            Trace("FEvent.Sender.ClassName = " + sender->GetClassName(), tlInformation);
            Trace("FEvent.Sender.ObjectId  = " + ObjectIdToStr(sender->GetObjectId()), tlInformation);
            throw;
        }
    }
}

std::string THardwareEventDescriptor::RenderChildText(const TDataDescriptor& child) const {
    if (!FEvent) return {};
    switch (IndexOfChild(&child)) {
    case heiDevice:
        return FEvent->GetDevice() ? FEvent->GetDevice()->GetName() : std::string();
    case heiCardCode:
        return FEvent->GetCardCode();
    case heiComment:
        return FEvent->GetComment();
    case heiObjectId: {
        const TObjectId id = FEvent->GetObjectId();
        return std::to_string(static_cast<uint64_t>(id.Number()) | (static_cast<uint64_t>(id.Word()) << 32));
    }
    case heiVideo:
        return HasVideo(FEvent->GetDevice()) || HasVideo(FEvent->GetSender()) ? SEventHasVideo
                                                                              : SEventHasNoVideo;
    default:
        return {};
    }
}

void THardwareEventDescriptor::Unbind() {
    TDataDescriptor::Unbind();
    // The row holds a use of the event: it is alive.
    if (THardwareEvent* event = std::exchange(FEvent, nullptr)) event->UngetLive();
}

void THardwareEventDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    const TObjectId id = TOBPersistent::GetPersistentObjectId(FEvent);
    std::memcpy(buffer, &id, sizeof id);
}

int THardwareEventDescriptor::CompareData(const void* a, const void* b) const {
    TObjectId ids[2];
    std::memcpy(&ids[0], a, sizeof(TObjectId));
    std::memcpy(&ids[1], b, sizeof(TObjectId));
    return CompareObjectIds(ids[0], ids[1]);
}

} // namespace kord
