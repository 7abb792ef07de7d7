#pragma once
// The framing of a photo on a camera picture: a selection rectangle in picture coordinates that keeps
// the photo's proportions, its eight handles, moving and resizing by the mouse, and the part of the
// frame it cuts out. Pure arithmetic, apart from the widgets that show it.
#include <cstdint>

namespace kord {

// Edges as drawn: Right and Bottom are the last column and row inside.
struct TFramingRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TFramingRect&) const = default;
};

// A handle of the 3 x 3 grid (rows top, middle, bottom; columns left, middle, right); (1, 1) is the
// whole rectangle, (-1, -1) none.
struct TFramingHandle {
    int32_t Row = -1;
    int32_t Col = -1;
    bool operator==(const TFramingHandle&) const = default;
    bool IsNone() const { return Row < 0 || Col < 0; }
    bool IsMove() const { return Row == 1 && Col == 1; }
};

class TVideoFraming {
public:
    static constexpr int32_t MaxPhotoWidth = 1280;
    static constexpr int32_t MaxPhotoHeight = 720;
    static constexpr int32_t HandleSize = 9;

    TVideoFraming();

    int32_t GetPictureWidth() const { return FPictureWidth; }
    int32_t GetPictureHeight() const { return FPictureHeight; }
    // The picture control's size; the selection is normalised into it.
    void SetPictureSize(int32_t width, int32_t height);

    const TFramingRect& GetSelection() const { return FSelection; }
    // Each setter changes the state only when the value differs, and then normalises the selection.
    void SetSelection(const TFramingRect& selection);
    bool GetKeepAspect() const { return FKeepAspect; }
    void SetKeepAspect(bool keep);
    int32_t GetPhotoWidth() const { return FPhotoWidth; }
    int32_t GetPhotoHeight() const { return FPhotoHeight; }
    // Each side is held to 1..MaxPhotoWidth and 1..MaxPhotoHeight.
    void SetPhotoSize(int32_t width, int32_t height);

    // Clamps into the picture, puts the edges in order and cuts the width or height to the photo's
    // proportions when they are kept.
    void Normalize();
    // Moves the selection to the middle of the picture, its size kept.
    void CenterSelection();

    // The handle square's centre.
    void HandleCentre(TFramingHandle handle, int32_t& x, int32_t& y) const;
    // The handle under the point: (1, 1) inside the selection away from the handles, none outside.
    TFramingHandle HitTest(int32_t x, int32_t y) const;

    TFramingHandle GetGrab() const { return FGrab; }
    void MouseDown(int32_t x, int32_t y);
    // Moves or resizes while a handle is grabbed; answers the handle (possibly flipped past the
    // opposite corner) whose cursor to show, or the hit test's handle while none is grabbed.
    TFramingHandle MouseMove(int32_t x, int32_t y);
    void MouseUp() { FGrab = {}; }

    // The selection scaled from picture coordinates to a frame of the given size, and the size of the
    // photo cut from it: never larger than the photo size nor than the framed part.
    TFramingRect SourceRect(int32_t frameWidth, int32_t frameHeight) const;
    void PhotoPixelSize(int32_t frameWidth, int32_t frameHeight, int32_t& width, int32_t& height) const;

private:
    void Resize(int32_t x, int32_t y);

    int32_t FPictureWidth = 320;
    int32_t FPictureHeight = 240;
    TFramingRect FSelection;
    TFramingHandle FGrab;
    int32_t FAnchorX = 0;
    int32_t FAnchorY = 0;
    int32_t FPhotoWidth = 300;
    int32_t FPhotoHeight = 400;
    bool FKeepAspect = true;
};

} // namespace kord
