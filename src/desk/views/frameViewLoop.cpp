/*
 * Shows alarm loops and previews how their states are drawn. The loop frame and the loop list read
 * the objects a loop is linked to, while the indication type frame hands three state types to
 * three preview widgets. Each preview follows its own state object: SetObject leads to Refresh,
 * which sets the timer and the blink phase and calls Draw, and each timer tick turns the phase and
 * draws again. Draw works through the plain pointer FType, so FType has to be cleared once no
 * object is shown.
 */
#include "desk/views/frameViewLoop.h"

#include "core/drawings/Loop.h"
#include "core/graphics/PersistentBitmap.h"
#include "core/hardware/Device.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Input.h"
#include "desk/common/GraphicsConversion.h"
#include "desk/controls/BorderedIcon.h"
#include "desk/views/ViewFrameTexts.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace kord {

// --- loops

TframeViewLoop::TframeViewLoop(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewLoop");
}

void TframeViewLoop::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* loop = dynamic_cast<TLoop*>(GetObject());
    if (!loop) return;
    // Object rows rather than plain ones, so a double click leads to the linked object and its
    // deletion refreshes the list.
    AddObjectRow("Control panel", loop->GetController());
    AddObjectRow("Input", loop->GetInput());
    AddObjectRow("Indication type", loop->GetIndicationType());
}

TframeViewLoopSet::TframeViewLoopSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewLoopSet");
    SetColumns({"Loop", "Control panel", "Input", "Indication type"}, {200, 120, 120, 120});
}

void TframeViewLoopSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* loop = dynamic_cast<const TLoop*>(object);
    if (!loop) return;
    item.SubItems << GetObjectCaption(loop->GetController()) << GetObjectCaption(loop->GetInput())
                  << GetObjectCaption(loop->GetIndicationType());
}

// --- state preview

TframePreviewLoopStateIndication::TframePreviewLoopStateIndication(QWidget* parent)
    : TframeViewObject(parent) {
    setObjectName("framePreviewLoopStateIndication");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setAlignment(Qt::AlignCenter);
    layout->addWidget(imgIcon);
    tmBlinking = new QTimer(this);
    tmBlinking->setObjectName("tmBlinking");
    tmBlinking->setInterval(LoopPreviewBlinkMs);
    QObject::connect(tmBlinking, &QTimer::timeout, this, [this] { tmBlinkingTimer(); });
}

void TframePreviewLoopStateIndication::SetPreviewObject(TLoopStateIndicationType* type) {
    SetObject(type);
}

void TframePreviewLoopStateIndication::SetObject(TOBPersistent* object) {
    TframeViewObject::SetObject(object);
    // The base class returns before Refresh when the new object is null, so the clearing is done
    // here. GetObject() is tested instead of the argument because the base also turns an object
    // under destruction into null. A destroyed notification passes through this method too, which
    // keeps a later tick from drawing a deleted state type.
    if (!GetObject()) {
        tmBlinking->stop();
        FType = nullptr;
        FPicture = QImage();
        imgIcon->clear();
    }
}

void TframePreviewLoopStateIndication::Refresh() {
    FType = dynamic_cast<TLoopStateIndicationType*>(GetObject());
    if (!FType) {
        tmBlinking->stop();
        return;
    }
    if (FType->GetIsBlinking())
        tmBlinking->start();
    else
        tmBlinking->stop();
    // Each refresh begins with the coloured phase. A steady state, whose timer is stopped,
    // therefore keeps its colour, and a blinking one starts a new interval with it, as start()
    // restarts a running timer.
    FBlinkPhase = true;
    Draw();
}

void TframePreviewLoopStateIndication::tmBlinkingTimer() {
    // The method is public, so a call while the timer is stopped must not turn a steady state to
    // its colourless phase.
    if (!tmBlinking->isActive()) return;
    FBlinkPhase = !FBlinkPhase;
    Draw();
}

void TframePreviewLoopStateIndication::Draw() {
    if (!FType) return;
    const TPersistentBitmap* stored = FType->GetIcon();
    // A state without an icon gives an empty image, so the border is then worked out around a 0 by
    // 0 rectangle.
    const QImage icon = stored ? DecodePicture(gcBitmap, stored->GetData()) : QImage();
    TRect iconRect{0, 0, icon.width(), icon.height()};
    TRect border = GetBorderRect(iconRect);
    // The picture holds the border; both rectangles move so that the border starts at its origin.
    const int32_t dx = -border.Left;
    // For example, a border of {-4, -4, 20, 20} around a 16 by 16 icon gives dx = dy = 4: the
    // border becomes {0, 0, 24, 24} and the icon {4, 4, 20, 20}.
    const int32_t dy = -border.Top;
    border = {0, 0, border.Right + dx, border.Bottom + dy};
    iconRect = {iconRect.Left + dx, iconRect.Top + dy, iconRect.Right + dx, iconRect.Bottom + dy};
    // At least one pixel each way, because QPainter cannot paint on a null image. The fill is
    // needed as a new QImage holds uninitialised pixels.
    FPicture = QImage(std::max(1, border.Right), std::max(1, border.Bottom), QImage::Format_RGB32);
    FPicture.fill(Qt::white);
    FDrawnColor = FBlinkPhase ? FType->GetColor() : clNone;
    std::vector<QPoint> outline;
    if (FType->GetIsPolyline()) {
        // The corners are percentages of the picture, cut to whole pixels: at 24 by 24, 70 percent
        // is 24 * 70 / 100 = 16, so the cut runs from (24, 16) to (16, 24). The first point is
        // repeated to close the line.
        const int w = FPicture.width();
        const int h = FPicture.height();
        // A rectangle with its lower right corner cut off.
        for (const auto& [x, y] : {std::pair{0, 0}, {100, 0}, {100, 70}, {70, 100}, {0, 100}, {0, 0}})
            outline.emplace_back(w * x / 100, h * y / 100);
    }
    {
        // The painter lives in a block of its own so that it has finished with FPicture before the
        // picture is converted to a pixmap.
        QPainter painter(&FPicture);
        DrawBorderedIcon(icon, FDrawnColor, outline, FType->GetIsPolyline(), painter, iconRect);
    }
    imgIcon->setPixmap(QPixmap::fromImage(FPicture));
}

// --- indication type

TframeViewLoopIndicationType::TframeViewLoopIndicationType(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewLoopIndicationType");
    pnlPreview = new QWidget;
    pnlPreview->setObjectName("pnlPreview");
    auto* layout = new QHBoxLayout(pnlPreview);
    // The preview pointer is taken by reference, so each call fills the frame's own member; the
    // mode supplies the box caption.
    const auto addPreview = [&](const char* name, int mode, TframePreviewLoopStateIndication*& preview) {
        auto* box = new QGroupBox(EnumerationText(InputModeStrings, mode), pnlPreview);
        box->setObjectName(name);
        auto* boxLayout = new QVBoxLayout(box);
        preview = new TframePreviewLoopStateIndication(box);
        boxLayout->addWidget(preview);
        layout->addWidget(box);
    };
    addPreview("gbShorten", imShorten, framePreviewShorten);
    addPreview("gbNormal", imNormal, framePreviewNormal);
    addPreview("gbBroken", imBroken, framePreviewBroken);
    // The panel was created without a parent; the splitter takes it over here.
    Splitter1 = AddBottomPart(pnlPreview);
}

void TframeViewLoopIndicationType::Refresh() {
    TframeViewObjectListed::Refresh();
    auto* type = dynamic_cast<TLoopIndicationType*>(GetObject());
    // A preview that already shows the same state type ignores this call, so changes to that state
    // reach it through its own registration. An object of another type clears all three previews.
    framePreviewShorten->SetPreviewObject(type ? type->GetStateIndicationType(imShorten) : nullptr);
    framePreviewNormal->SetPreviewObject(type ? type->GetStateIndicationType(imNormal) : nullptr);
    framePreviewBroken->SetPreviewObject(type ? type->GetStateIndicationType(imBroken) : nullptr);
}

} // namespace kord
