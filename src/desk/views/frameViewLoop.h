#pragma once
// The view frames of alarm loops: a loop, a list of loops, a loop indication type with a preview of
// each of its three states, and the preview itself, which blinks a blinking state's border every
// 500 ms between its colour and none.
#include "desk/views/frameViewSet.h"

#include "core/graphics/GraphicsTypes.h"

#include <QtGui/QImage>

class QLabel;
class QTimer;

namespace kord {

class TLoopStateIndicationType;

class TframeViewLoop : public TframeViewObjectListed {
public:
    explicit TframeViewLoop(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewLoopSet : public TframeViewSet {
public:
    explicit TframeViewLoopSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

inline constexpr int LoopPreviewBlinkMs = 500;

class TframePreviewLoopStateIndication : public TframeViewObject {
public:
    explicit TframePreviewLoopStateIndication(QWidget* parent = nullptr);

    void SetPreviewObject(TLoopStateIndicationType* type);
    void SetObject(TOBPersistent* object) override;
    void Refresh() override;
    // One blink step: the phase turns over and the preview is drawn again.
    void tmBlinkingTimer();

    bool GetBlinkPhase() const { return FBlinkPhase; }
    // The border colour of the last drawing (clNone while the blink phase is off).
    TColor GetDrawnColor() const { return FDrawnColor; }
    const QImage& GetPicture() const { return FPicture; }

    QLabel* imgIcon = nullptr;
    QTimer* tmBlinking = nullptr;

private:
    void Draw();

    TLoopStateIndicationType* FType = nullptr;
    bool FBlinkPhase = true;
    TColor FDrawnColor = clNone;
    QImage FPicture;
};

class TframeViewLoopIndicationType : public TframeViewObjectListed {
public:
    explicit TframeViewLoopIndicationType(QWidget* parent = nullptr);
    void Refresh() override;

    QSplitter* Splitter1 = nullptr;
    QWidget* pnlPreview = nullptr;
    TframePreviewLoopStateIndication* framePreviewShorten = nullptr;
    TframePreviewLoopStateIndication* framePreviewNormal = nullptr;
    TframePreviewLoopStateIndication* framePreviewBroken = nullptr;
};

} // namespace kord
