/*
 * Keeps one rectangle in two forms: a TRect that callers read and four integer fields registered
 * for storage. SetRect changes both, and the stream reader goes through it; FieldChanged carries a
 * change of one stored side back into the TRect.
 */
#include "core/graphics/PersistentRect.h"

namespace kord {

int32_t _PersistentRect = -1;
int32_t _PersistentRect_Top = -1;
int32_t _PersistentRect_Left = -1;
int32_t _PersistentRect_Bottom = -1;
int32_t _PersistentRect_Right = -1;

void TPersistentRect::InitMetadata() {
    RegisterClass<TPersistentRect, TOBPersistent>(_PersistentRect, "TPersistentRect")
        .Integer(_PersistentRect_Top, &TPersistentRect::FTop, "FTop")
        .Integer(_PersistentRect_Left, &TPersistentRect::FLeft, "FLeft")
        .Integer(_PersistentRect_Bottom, &TPersistentRect::FBottom, "FBottom")
        .Integer(_PersistentRect_Right, &TPersistentRect::FRight, "FRight");
}

TPersistentRect* TPersistentRect::Create(TOBStorage* storage) {
    return New<TPersistentRect>(storage);
}

void TPersistentRect::AfterConstruction() {
    TOBPersistent::AfterConstruction();
    // The initialiser runs left, top, right, bottom, while the fields and the stream run top,
    // left, bottom, right; mixing up the two orders would transpose the rectangle.
    if (GetState() == osLoading) FRect = {FLeft, FTop, FRight, FBottom};
}

void TPersistentRect::SetRect(const TRect& rect) {
    if (rect == FRect) return;
    FRect = rect;
    // All four sides are reported before the first is written, even when one differs. The
    // announcement and the callback come last, so they find TRect and fields in agreement.
    BeforeChange(_PersistentRect_Top);
    BeforeChange(_PersistentRect_Left);
    BeforeChange(_PersistentRect_Bottom);
    BeforeChange(_PersistentRect_Right);
    FTop = rect.Top;
    FLeft = rect.Left;
    FBottom = rect.Bottom;
    FRight = rect.Right;
    AnnounceGraphicsObject(*this, nmChanged);
    if (FOnChange) FOnChange(*this);
}

void TPersistentRect::FieldChanged(int32_t fieldId) {
    // Each call copies one side, so several changed sides give several callbacks; other fields
    // give none.
    TOBPersistent::FieldChanged(fieldId);
    if (fieldId == _PersistentRect_Top)
        FRect.Top = FTop;
    else if (fieldId == _PersistentRect_Left)
        FRect.Left = FLeft;
    else if (fieldId == _PersistentRect_Bottom)
        FRect.Bottom = FBottom;
    else if (fieldId == _PersistentRect_Right)
        FRect.Right = FRight;
    else
        return;
    if (FOnChange) FOnChange(*this);
}

void TPersistentRect::PutToByteStream(TByteStreamAbstract& stream) const {
    stream.Put(FTop);
    stream.Put(FLeft);
    stream.Put(FBottom);
    stream.Put(FRight);
}

void TPersistentRect::GetFromByteStream(TByteStreamAbstract& stream) {
    TRect rect;
    stream.Get(rect.Top);
    stream.Get(rect.Left);
    stream.Get(rect.Bottom);
    stream.Get(rect.Right);
    // One call for all four sides means one notification, or none for an equal rectangle.
    SetRect(rect);
}

void TPersistentRect::BeforeDestruction() {
    TOBPersistent::BeforeDestruction();
    AnnounceGraphicsObject(*this, nmDestroyed);
}

} // namespace kord
