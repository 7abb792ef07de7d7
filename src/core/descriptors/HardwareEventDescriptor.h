#pragma once
// The data items of a hardware event, in index order: 0 message, 1 date and time, 2 device, 3 card (a
// card group), 4 card code, 5 cardholder (a cardholder group, for an employee's or a group's event),
// 6 place, 7 comment, 8 visitor (a cardholder group, for a visitor's event), 9 object id (internal),
// 10 video ("+" when a camera shows the device or the place). Its datum is the event's object id; the
// bound event is held (a use) until the row is unbound.
//
// The shared instance only names the columns for notification templates; windows, alerts and reports
// bind events through descriptors of their own.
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

class THardwareEvent;

class THardwareEventDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();
    // The working descriptor of hardware events (outside any storage), made on first use and kept for
    // the life of the process; each call prepares it (its cardholder columns follow the user fields)
    // under a lock of its own, as templates are made on any thread. Like any model work, it reads the
    // fields under the storage's lock, which the caller holds.
    static THardwareEventDescriptor& GetInstance();
    // Whether a camera is set to show the object (for a reader's point: also its door's logical one).
    static bool HasVideo(TModelObject* object);

    // Binds the event (none unbinds the row).
    void BindEvent(THardwareEvent* event);
    // The datum is an event's object id: the event in this descriptor's storage, else in the event log;
    // an id neither knows unbinds the row and raises nothing.
    void Bind(const void* data, size_t size) override;
    void Unbind() override;
    // The bound event's id; the empty id when none is bound.
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return sizeof(TObjectId); }
    int CompareData(const void* a, const void* b) const override;
    // The bound event's device, card code, comment, id and video mark, made when they are read.
    std::string RenderChildText(const TDataDescriptor& child) const override;

    THardwareEvent* GetEvent() const { return FEvent; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;

private:
    void FillColumns(THardwareEvent* event);

    THardwareEvent* FEvent = nullptr;
};

} // namespace kord
