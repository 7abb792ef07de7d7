#pragma once
// Drawings: floor plans and badge layouts, each owning its pen, brush, font and ordered item set; the
// item byte stream through which item lists are copied between drawings and through the clipboard.
#include "core/drawings/DrawingItem.h"
#include "core/model/ModelSet.h"
#include "rtl/ByteStream.h"

#include <array>
#include <vector>

namespace kord {

class TCanvas;
class TPersistentFont;
class TPersistentGraphic;

extern int32_t _MyDrawing;
extern int32_t _MyDrawing_Brush;
extern int32_t _MyDrawing_Pen;
extern int32_t _MyDrawing_Font;
extern int32_t _MyDrawing_Items;
extern int32_t _MyDrawing_Height;
extern int32_t _MyDrawing_Width;
extern int32_t _Plan;
extern int32_t _PlanSet;
extern int32_t _Badge;
extern int32_t _BadgeSet;

// A fault of an item byte stream read from outside: names the position and the fault.
class EDrawingStreamError : public Exception {
public:
    using Exception::Exception;
};

// Raises EDrawingStreamError naming the position and the fault.
[[noreturn]] void RaiseDrawingStreamError(std::size_t position, const std::string& fault);

// Drawing units to canvas pixels: eM11, eM12, eM21, eM22, eDx, eDy.
using TDrawingTransform = std::array<float, 6>;
inline constexpr TDrawingTransform IdentityTransform = {1, 0, 0, 1, 0, 0};

// What one painting of a drawing paints on and how; items read it while they draw.
struct TPaintContext {
    // Held only while PaintTo runs: the canvas belongs to whoever paints.
    TCanvas* Canvas = nullptr;
    // The selection of the drawing control that shows the drawing; none for printing and previews.
    TDrawingItemSet* Selection = nullptr;
    // The object whose data fill the drawing (a badge's cardholder) and its photo.
    TModelObject* LinkedObject = nullptr;
    const TPersistentGraphic* Photo = nullptr;
    // Items draw design hints: field names, picture placeholders, loop polylines.
    bool EditMode = false;
    bool SelectMode = true;
    TDrawingTransform Transform = IdentityTransform;
    // Font sizes are multiplied by it (1 on screen).
    double FontScale = 1;
};

class TMyDrawing : public TModelObject {
public:
    static void InitMetadata();

    TPersistentPen* GetPersistentPen() const { return FPen; }
    TPersistentBrush* GetPersistentBrush() const { return FBrush; }
    TPersistentFont* GetPersistentFont() const { return FFont; }
    TDrawingItemSet* GetItems() const { return FItems; }
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    void SetWidth(int32_t value);
    void SetHeight(int32_t value);

    const TDrawingTransform& GetTransform() const { return FPaint.Transform; }
    void SetTransform(const TDrawingTransform& transform) { FPaint.Transform = transform; }

    // Takes the context and paints: the items drawn first (rooms), then the others in set order, then
    // the handles of the control's selection, the canvas reset to the defaults after each.
    void PaintTo(const TPaintContext& context);
    const TPaintContext& GetPaintContext() const { return FPaint; }
    // Brush solid white, pen solid black of width 1 in copy mode, the drawing's font; nothing without a
    // canvas.
    void RestoreDefaultCanvas();

    virtual bool AcceptDrawingItemClass(int32_t classId) const;

    // The first item from the bottom linked to the object; none for none.
    TDrawingItem* FindObject(const TModelObject* object) const;
    // The item with the stream number; none for 0 or no match.
    TDrawingItem* GetStreamItem(int32_t number) const;

    // Takes the name, pen, brush, font and size of source, and copies of its items with their links
    // and references between them.
    void Assign(TModelObject* source) override;
    // Every item linked to the object loses its link and caption.
    void UnlinkObject(const TModelObject* object);

    // The item list: count, then class number and name of each, then each body after its end position.
    // The class number is the class's stored type id, the same in every program of one database.
    static void PutItemsToByteStream(const std::vector<TDrawingItem*>& items, TByteStreamAbstract& stream);
    // Entries the drawing refuses are none; reading stops early at a class that is no drawing item. A
    // damaged stream raises EDrawingStreamError and leaves the drawing as it was.
    static std::vector<TDrawingItem*> GetItemsFromByteStream(TByteStreamAbstract& stream,
                                                             TMyDrawing& drawing);

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void ItemsOnModify(TOBPersistent* object, TOBSetModifyAction action);

    TPersistentBrush* FBrush = nullptr;
    TPersistentPen* FPen = nullptr;
    TPersistentFont* FFont = nullptr;
    TDrawingItemSet* FItems = nullptr;
    int32_t FHeight = 0;
    int32_t FWidth = 0;
    TPaintContext FPaint;
};

// A floor plan: takes the line, wall, aperture, rectangle, text, picture, room and device items
// themselves, not their descendants.
class TPlan : public TMyDrawing {
public:
    static void InitMetadata();
    bool AcceptDrawingItemClass(int32_t classId) const override;
};

// A badge layout, printed for a cardholder: pictures, picture fields, lines, rectangles, and texts of
// every kind.
class TBadge : public TMyDrawing {
public:
    static void InitMetadata();
    bool AcceptDrawingItemClass(int32_t classId) const override;
};

class TPlanSet : public TModelSet {
public:
    static void InitMetadata();
    static TPlanSet* Create(TModelObject* owner);

    TPlan* GetPlan(int32_t index) const { return GetItemsAs<TPlan>(index); }
};

class TBadgeSet : public TModelSet {
public:
    static void InitMetadata();
    static TBadgeSet* Create(TModelObject* owner);

    TBadge* GetBadge(int32_t index) const { return GetItemsAs<TBadge>(index); }
};

// The root collections (unique names); none before the root is initialised.
extern TPlanSet* Plans;
extern TBadgeSet* Badges;
// Finds or creates Plans and Badges. Registered with the root at load time.
void InitializeDrawingCollections();

// Runs UnlinkObject for every plan and every badge; called before a model object is deleted.
void UnlinkDrawingItems(const TModelObject* object);

// The clipboard text of an item list: the marker, then every byte as two upper-case hexadecimal digits.
extern const char* const DrawingClipboardMarker;
std::string DrawingStreamToClipboardText(const std::vector<unsigned char>& bytes);
// False for any text that is not exactly such a text.
bool DrawingStreamFromClipboardText(std::string_view text, std::vector<unsigned char>& bytes);

} // namespace kord
