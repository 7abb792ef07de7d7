#pragma once
// Picture items: a stored picture drawn stretched, proportionally or tiled, and the picture field that
// shows the photo of the cardholder a badge is printed for.
#include "core/drawings/DIRectangle.h"
#include "core/graphics/GraphicsTypes.h"

#include <utility>
#include <vector>

namespace kord {

// Declared with the model's display strings (core/model/ModelUtils.h), which their users include.
enum TBitmapDrawingMethod : uint8_t;

class TPersistentGraphic;

extern int32_t _DIBitmap;
extern int32_t _DIBitmap_DrawingMethod;
extern int32_t _DIBitmap_Graphic;
extern int32_t _DIBitmapField;

// Where a picture of the size goes in the rectangle, centred with its aspect kept.
TRect ProportionalPictureRect(const TRect& rect, const TSize& picture);
// Tiles of the picture's size from the rectangle's top-left corner, row by row, those at the right and
// bottom cut to the rectangle: each the target and the part of the picture copied into it.
std::vector<std::pair<TRect, TRect>> MosaicPictureTiles(const TRect& rect, const TSize& picture);

class TDIBitmap : public TDIRectangle {
public:
    static void InitMetadata();

    // The picture drawn; none for an empty one.
    virtual const TPersistentGraphic* GetGraphic() const { return FGraphic; }
    TPersistentGraphic* GetPersistentGraphic() const { return FGraphic; }
    // No bytes remove the picture; a picture of another class replaces the stored one. Raises "Only
    // Bitmap and JPEG graphic classes are supported" for another class, keeping the old picture.
    void SetGraphic(TGraphicClassId graphicClass, std::vector<uint8_t> data);
    TBitmapDrawingMethod GetDrawingMethod() const {
        return static_cast<TBitmapDrawingMethod>(FDrawingMethod);
    }
    void SetDrawingMethod(TBitmapDrawingMethod method);

    void Draw() override;
    void PutToByteStream(TByteStreamAbstract& stream) const override;
    void GetFromByteStream(TByteStreamAbstract& stream) override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    void DoDestroy() override;

private:
    void WatchGraphic();
    void FreeGraphic();

    uint32_t FDrawingMethod = 0; // bdmStretch
    TPersistentGraphic* FGraphic = nullptr;
};

class TDIBitmapField : public TDIBitmap {
public:
    static void InitMetadata();
    // The photo of the object the drawing is painted for, else the item's own picture.
    const TPersistentGraphic* GetGraphic() const override;
};

} // namespace kord
