#include "core/descriptors/HardwareEventDescriptor.h"

#include "core/descriptors/CardHolderDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"

#include <cstring>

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

namespace {
TAutoInitMetadata<THardwareEventDescriptor> HardwareEventDescriptorMetadata;
} // namespace

void THardwareEventDescriptor::InitMetadata() {
    RegisterModelClass<THardwareEventDescriptor, TDataDescriptor>(_HardwareEventDescriptor,
                                                                  "THardwareEventDescriptor");
}

THardwareEventDescriptor& THardwareEventDescriptor::GetInstance() {
    // Outside any storage nothing frees it; the process keeps it to the end.
    static THardwareEventDescriptor* instance =
        Create<THardwareEventDescriptor>(nullptr, SHardwareEventDescriptorName, nullptr);
    return *instance;
}

void THardwareEventDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    AddChild<TPCharDescriptor>(SEventMessage);
    AddChild<TDateTimeDescriptor>(SEventDateTime);
    AddChild<TPCharDescriptor>(SEventDevice);
    AddChild<TPCharDescriptor>(SEventCard);
    AddChild<TPCharDescriptor>(SEventCardCode);
    AddChild<TCardHolderDescriptor>(SEventCardHolder);
    AddChild<TPCharDescriptor>(SEventPlace);
    AddChild<TPCharDescriptor>(SEventComment);
    AddChild<TCardHolderDescriptor>(SEventVisitor);
    AddChild<TPCharDescriptor>(SEventObjectId)->SetIsInternal(true);
    AddChild<TPCharDescriptor>(SEventVideo);
}

void THardwareEventDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    std::memcpy(&FBoundId, data, sizeof FBoundId);
}

void THardwareEventDescriptor::Unbind() {
    TDataDescriptor::Unbind();
    FBoundId = EmptyObjectId;
}

void THardwareEventDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    std::memcpy(buffer, &FBoundId, sizeof FBoundId);
}

int THardwareEventDescriptor::CompareData(const void* a, const void* b) const {
    return CompareReferences(a, b);
}

} // namespace kord
