#pragma once
// The data items of a hardware event, in index order: 0 message, 1 date and time, 2 device, 3 card,
// 4 card code, 5 cardholder, 6 place, 7 comment, 8 visitor, 9 object id (internal), 10 video.
#include "core/descriptors/DataDescriptor.h"

namespace kord {

extern const char* const SHardwareEventDescriptorName;
extern const char* const SEventMessage;
extern const char* const SEventDateTime;
extern const char* const SEventDevice;
extern const char* const SEventCard;
extern const char* const SEventCardCode;
extern const char* const SEventCardHolder;
extern const char* const SEventPlace;
extern const char* const SEventComment;
extern const char* const SEventVisitor;
extern const char* const SEventObjectId;
extern const char* const SEventVideo;

enum THardwareEventItem : int32_t {
    heiMessage,
    heiDateTime,
    heiDevice,
    heiCard,
    heiCardCode,
    heiCardHolder,
    heiPlace,
    heiComment,
    heiVisitor,
    heiObjectId,
    heiVideo
};

class THardwareEventDescriptor : public TDataDescriptor {
public:
    // The one descriptor of hardware events, made on first use.
    static THardwareEventDescriptor& GetInstance();

    THardwareEventDescriptor(std::string name, TDataDescriptor* parent);
};

} // namespace kord
