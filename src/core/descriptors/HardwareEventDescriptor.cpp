#include "core/descriptors/HardwareEventDescriptor.h"

#include "core/descriptors/CardHolderDescriptor.h"

namespace kord {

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

THardwareEventDescriptor& THardwareEventDescriptor::GetInstance() {
    static THardwareEventDescriptor instance(SHardwareEventDescriptorName, nullptr);
    return instance;
}

THardwareEventDescriptor::THardwareEventDescriptor(std::string name, TDataDescriptor* parent)
    : TDataDescriptor(std::move(name), parent) {
    AddChild(SEventMessage);
    AddChild(SEventDateTime);
    AddChild(SEventDevice);
    AddChild(SEventCard);
    AddChild(SEventCardCode);
    AddChild<TCardHolderDescriptor>(SEventCardHolder);
    AddChild(SEventPlace);
    AddChild(SEventComment);
    AddChild<TCardHolderDescriptor>(SEventVisitor);
    AddChild(SEventObjectId);
    AddChild(SEventVideo);
}

} // namespace kord
