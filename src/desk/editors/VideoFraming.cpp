/*
 * Keeps a selection rectangle on a picture, lets the mouse move or resize it and scales it to a
 * camera frame. The setters that change something end in Normalize, which brings the selection
 * back into the picture and into the photo's proportions. MouseDown stores the grabbed handle and
 * an anchor, and MouseMove works from both until the grab is cleared. Resize may change the grab
 * itself, so the handle can differ from one move to the next.
 */
#include "desk/editors/VideoFraming.h"

#include <algorithm>
#include <utility>

namespace kord {

// With the default sizes the selection starts 319 wide and 239 high; a 300 x 400 photo cuts the
// width to 239 * 300 / 400 = 179, and centring puts Left at 70 and Right at 249.
TVideoFraming::TVideoFraming() {
    FSelection = {0, 0, FPictureWidth - 1, FPictureHeight - 1};
    Normalize();
    CenterSelection();
}

void TVideoFraming::SetPictureSize(int32_t width, int32_t height) {
    // Keeps the picture's sides positive, since SourceRect divides by them.
    if (width <= 0 || height <= 0) return;
    FPictureWidth = width;
    FPictureHeight = height;
    Normalize();
}

void TVideoFraming::SetSelection(const TFramingRect& selection) {
    if (selection == FSelection) return;
    FSelection = selection;
    Normalize();
}

void TVideoFraming::SetKeepAspect(bool keep) {
    if (keep == FKeepAspect) return;
    FKeepAspect = keep;
    Normalize();
}

void TVideoFraming::SetPhotoSize(int32_t width, int32_t height) {
    // The lower bound of 1 matters as much as the upper: Normalize and Resize divide by both
    // sides.
    width = std::clamp(width, 1, MaxPhotoWidth);
    height = std::clamp(height, 1, MaxPhotoHeight);
    if (width == FPhotoWidth && height == FPhotoHeight) return;
    FPhotoWidth = width;
    FPhotoHeight = height;
    Normalize();
}

void TVideoFraming::Normalize() {
    TFramingRect& s = FSelection;
    s.Top = std::clamp(s.Top, 0, FPictureHeight);
    s.Bottom = std::clamp(s.Bottom, 0, FPictureHeight);
    s.Left = std::clamp(s.Left, 0, FPictureWidth);
    s.Right = std::clamp(s.Right, 0, FPictureWidth);
    if (s.Top > s.Bottom) std::swap(s.Top, s.Bottom);
    if (s.Left > s.Right) std::swap(s.Left, s.Right);
    if (!FKeepAspect) return;
    // 64-bit products: a 1280-wide photo times a large picture stays exact.
    const int64_t height = s.Bottom - s.Top, width = s.Right - s.Left;
    // Compares the two proportions by cross products, without rounding. The side that is too long
    // is shortened and Left and Top stay put, so the result cannot leave the picture.
    if (height * FPhotoWidth < width * FPhotoHeight)
        s.Right = s.Left + static_cast<int32_t>(height * FPhotoWidth / FPhotoHeight);
    else
        s.Bottom = s.Top + static_cast<int32_t>(width * FPhotoHeight / FPhotoWidth);
}

void TVideoFraming::CenterSelection() {
    TFramingRect& s = FSelection;
    const int32_t width = s.Right - s.Left, height = s.Bottom - s.Top;
    s.Left = (FPictureWidth - width) / 2;
    s.Top = (FPictureHeight - height) / 2;
    s.Right = s.Left + width;
    s.Bottom = s.Top + height;
}

void TVideoFraming::HandleCentre(TFramingHandle handle, int32_t& x, int32_t& y) const {
    const TFramingRect& s = FSelection;
    // The weights are 2:0, 1:1 and 0:2 for columns 0, 1 and 2, giving the left edge, the middle
    // and the right edge.
    x = ((2 - handle.Col) * s.Left + handle.Col * s.Right) / 2;
    y = ((2 - handle.Row) * s.Top + handle.Row * s.Bottom) / 2;
}

TFramingHandle TVideoFraming::HitTest(int32_t x, int32_t y) const {
    const auto spans = [](int32_t centre, int32_t point) {
        // With a HandleSize of 9 this covers the centre and 4 pixels on either side.
        return point >= centre - HandleSize / 2 && point < centre + HandleSize / 2 + 1;
    };
    TFramingHandle found;
    for (int32_t i = 0; i < 3; ++i) {
        int32_t cx = 0, cy = 0;
        HandleCentre({i, i}, cx, cy);
        // Row and column are found independently, so three diagonal handles stand for the whole
        // grid. The lowest index wins where the handles of a small selection overlap.
        if (found.Row < 0 && spans(cy, y)) found.Row = i;
        if (found.Col < 0 && spans(cx, x)) found.Col = i;
    }
    if (!found.IsNone()) return found;
    const TFramingRect& s = FSelection;
    if (x >= s.Left && x <= s.Right && y >= s.Top && y <= s.Bottom) return {1, 1};
    return {};
}

void TVideoFraming::MouseDown(int32_t x, int32_t y) {
    FGrab = HitTest(x, y);
    // The anchor has two meanings: the last mouse position for a move, the sum of opposite edges
    // for a resize.
    if (FGrab.IsMove()) {
        FAnchorX = x;
        FAnchorY = y;
    } else {
        // Twice the centre: side handles resize around it.
        FAnchorX = FSelection.Left + FSelection.Right;
        FAnchorY = FSelection.Top + FSelection.Bottom;
    }
}

TFramingHandle TVideoFraming::MouseMove(int32_t x, int32_t y) {
    if (FGrab.IsNone()) return HitTest(x, y);
    TFramingRect& s = FSelection;
    if (FGrab.IsMove()) {
        // Limits the step so that both edges stay inside: with Left 70, Right 249 and a width of
        // 320, dx lies between -70 and 71.
        const int32_t dx = std::clamp(x - FAnchorX, -s.Left, FPictureWidth - s.Right);
        const int32_t dy = std::clamp(y - FAnchorY, -s.Top, FPictureHeight - s.Bottom);
        s.Left += dx;
        s.Right += dx;
        s.Top += dy;
        s.Bottom += dy;
        FAnchorX = x;
        FAnchorY = y;
        return FGrab;
    }
    Resize(x, y);
    return FGrab;
}

void TVideoFraming::Resize(int32_t x, int32_t y) {
    TFramingRect& s = FSelection;
    // References, so that a flip below changes the grab that the next mouse move uses.
    int32_t& row = FGrab.Row;
    int32_t& col = FGrab.Col;
    x = std::clamp(x, 0, FPictureWidth);
    y = std::clamp(y, 0, FPictureHeight);
    const int64_t pw = FPhotoWidth, ph = FPhotoHeight;
    if (FKeepAspect) {
        // A side handle grows the other direction around the centre: it may not push that past the
        // picture's top or left.
        if (row == 1) {
            // The height centred on FAnchorY / 2 can be at most FAnchorY before Top turns
            // negative, and g is the width belonging to it: 239 * 300 / 400 = 179.
            const auto g = static_cast<int32_t>(FAnchorY * pw / ph);
            if (col == 0) x = std::max(x, s.Right - g);
            if (col == 2) x = std::min(x, s.Left + g);
        }
        if (col == 1) {
            const auto g = static_cast<int32_t>(FAnchorX * ph / pw);
            if (row == 0) y = std::max(y, s.Bottom - g);
            if (row == 2) y = std::min(y, s.Top + g);
        }
    }
    int32_t h = row == 0 ? s.Bottom - y : row == 1 ? s.Bottom - s.Top : y - s.Top;
    int32_t w = col == 0 ? s.Right - x : col == 1 ? s.Right - s.Left : x - s.Left;
    // Past the opposite edge the grab flips to the handle on that side.
    if (h < 0) {
        // Dragging the bottom edge from Top 100 up to y = 80 gives h = -20: the row becomes 0,
        // Bottom becomes 100, and Top is later set to 80.
        row = 2 - row;
        h = -h;
        if (row == 0) s.Bottom = s.Top;
        if (row == 2) s.Top = s.Bottom;
    }
    if (w < 0) {
        col = 2 - col;
        w = -w;
        if (col == 0) s.Right = s.Left;
        if (col == 2) s.Left = s.Right;
    }
    if (FKeepAspect) {
        // A corner shortens the side that is too long: 200 x 200 for a 300 x 400 photo gives r =
        // 60000 and t = 80000, so w becomes 150. A side handle instead derives the undragged side
        // from the dragged one.
        const int64_t r = h * pw, t = w * ph;
        if ((r < t && row != 1) || col == 1)
            w = static_cast<int32_t>(r / ph);
        else if ((r > t && col != 1) || row == 1)
            h = static_cast<int32_t>(t / pw);
    }
    if (row == 0) s.Top = s.Bottom - h;
    if (row == 1) {
        // Taking Bottom from the anchor keeps the sum of the edges exact, so rounding does not
        // shift the centre: anchor 239 and h 100 give 69 and 170.
        s.Top = (FAnchorY - h) / 2;
        s.Bottom = FAnchorY - s.Top;
    }
    if (row == 2) s.Bottom = s.Top + h;
    if (col == 0) s.Left = s.Right - w;
    if (col == 1) {
        s.Left = (FAnchorX - w) / 2;
        s.Right = FAnchorX - s.Left;
    }
    if (col == 2) s.Right = s.Left + w;
}

TFramingRect TVideoFraming::SourceRect(int32_t frameWidth, int32_t frameHeight) const {
    const auto scale = [](int32_t value, int32_t frame, int32_t picture) {
        return std::clamp(static_cast<int32_t>(int64_t{frame} * value / picture), 0, frame);
    };
    const TFramingRect& s = FSelection;
    return {scale(s.Left, frameWidth, FPictureWidth), scale(s.Top, frameHeight, FPictureHeight),
            scale(s.Right, frameWidth, FPictureWidth), scale(s.Bottom, frameHeight, FPictureHeight)};
}

void TVideoFraming::PhotoPixelSize(int32_t frameWidth, int32_t frameHeight, int32_t& width,
                                   int32_t& height) const {
    const TFramingRect source = SourceRect(frameWidth, frameHeight);
    // Each side is limited separately, so a small framed part is not enlarged to the photo size.
    width = std::min(FPhotoWidth, source.Right - source.Left);
    height = std::min(FPhotoHeight, source.Bottom - source.Top);
}

} // namespace kord
