#pragma once
// The link of one drawing item to a model object (a door, a room, a device), with the item that shows
// the object's name under it.
#include "core/database/objects/OBPersistent.h"
#include "core/graphics/GraphicsTypes.h"

#include <string>
#include <string_view>

namespace kord {

class TDrawingItem;
class TDrawingItemSet;
class TModelObject;
class TCanvas;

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
    // Nothing when unchanged; else the caption is freed, the object stored, for an object a caption
    // provided (unless told not to: a stream brings its own) and the owner reports a change.
    void SetLinkedObject(TModelObject* object, bool provideCaption = true);
    // A text item "Caption" showing the object's name, centred under the owner; nothing when there is
    // one.
    void ProvideCaption();
    // The caption's text; empty without caption.
    std::string GetLinkedObjectName() const;
    // Provides the caption when missing, then sets its text.
    void SetLinkedObjectName(const std::string& text);
    void SetCaption(TDrawingItem* caption);
    // Frees the caption item.
    void FreeCaption();
    // The caption joins the selection or leaves it with the owner.
    void ReflectSelectionChange(TDrawingItemSet& selection, bool removed);

    // Where a caption with the text in the font goes under its owner's view rectangle: centred, 2 below
    // it, as wide as the text and as high as "Wg", 4 more each way. Measured on the canvas, or estimated
    // without one.
    static TRect CaptionRect(const TRect& owner, TCanvas* canvas, const TFont& font, std::string_view text);

private:
    friend class TDrawingItem;
    TDrawingItem* FOwner = nullptr;
    TModelObject* FLinkedObject = nullptr;
    TDrawingItem* FCaption = nullptr;
};

} // namespace kord
