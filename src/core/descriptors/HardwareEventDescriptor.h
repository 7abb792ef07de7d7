#pragma once
// The data items of a hardware event, in index order: 0 message, 1 date and time, 2 device, 3 card,
// 4 card code, 5 cardholder, 6 place, 7 comment, 8 visitor, 9 object id (internal), 10 video. Its datum
// is the event's object id.
#include "core/descriptors/DataDescriptor.h"

namespace kord {

extern int32_t _HardwareEventDescriptor;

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
    static void InitMetadata();
    // The working descriptor of hardware events (outside any storage), made on first use and kept for
    // the life of the process.
    static THardwareEventDescriptor& GetInstance();

    void Bind(const void* data, size_t size) override;
    void Unbind() override;
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return sizeof(TObjectId); }
    int CompareData(const void* a, const void* b) const override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    TObjectId FBoundId;
};

} // namespace kord
