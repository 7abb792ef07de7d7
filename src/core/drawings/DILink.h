#pragma once
// The link of one drawing item to a model object (a door, a room, a device), with the item that shows
// the object's name under it.
#include "core/database/objects/OBPersistent.h"

namespace kord {

class TDrawingItem;
class TModelObject;

extern int32_t _DILink;
extern int32_t _DILink_Owner;
extern int32_t _DILink_LinkedObject;
extern int32_t _DILink_Caption;

class TDILink : public TOBPersistent {
public:
    static void InitMetadata();
    // On the owner's storage.
    static TDILink* Create(TDrawingItem* owner);

    TDrawingItem* GetOwnerItem() const { return FOwner; }
    TModelObject* GetLinkedObject() const { return FLinkedObject; }
    TDrawingItem* GetCaption() const { return FCaption; }
    // Nothing when unchanged; else the caption is freed, the object stored and the owner reports a
    // change.
    void SetLinkedObject(TModelObject* object);
    void SetCaption(TDrawingItem* caption);
    // Frees the caption item.
    void FreeCaption();

private:
    friend class TDrawingItem;
    TDrawingItem* FOwner = nullptr;
    TModelObject* FLinkedObject = nullptr;
    TDrawingItem* FCaption = nullptr;
};

} // namespace kord
