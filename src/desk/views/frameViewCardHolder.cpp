/*
 * Shows one cardholder with tabs for the photo, cards, access rights and worktime rules. SetObject
 * hands each list frame the matching set of the holder, while Refresh decides which tabs are
 * visible and draws the photo again. The drawn photo is kept at full size in FPhoto, and ShowPhoto
 * scales it to the label after each refresh or resize. Notifications about pictures lead back to
 * Refresh when they concern the picture this holder refers to.
 */
#include "desk/views/frameViewCardHolder.h"

#include "core/graphics/PersistentBitmap.h"
#include "core/graphics/PersistentGraphic.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/WTScheme.h"
#include "core/settings/User.h"
#include "desk/common/CardHolderPhoto.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/views/frameViewCard.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

// Creation and change are the two events after which a picture has new content to draw;
// HandleNotification tests for the same two kinds.
constexpr uint32_t HolderPhotoKinds = NotificationMask(nmCreated) | NotificationMask(nmChanged);

} // namespace

TframeViewCardHolder::TframeViewCardHolder(QWidget* parent) : TframeViewObjectWithFields(parent) {
    setObjectName("frameViewCardHolder");
    pcAdditional = NewViewTabs(this, "pcAdditional");
    imgPhoto = new QLabel;
    imgPhoto->setObjectName("imgPhoto");
    imgPhoto->setAlignment(Qt::AlignCenter);
    // Without a minimum of its own the label would ask for at least the size of its pixmap, and
    // the tab could not be made smaller than the photo last shown.
    imgPhoto->setMinimumSize(1, 1);
    frameViewCardSet1 = new TframeViewCardSet;
    frameViewAccessSet1 = new TframeViewAccessSet;
    frameViewWorktimeRuleSet1 = new TframeViewWorktimeRuleSet;
    // The pages are kept as members because Refresh finds each tab by its page through indexOf and
    // not by a fixed number.
    tsPhoto = AddViewTab(pcAdditional, "tsPhoto", "Photo", imgPhoto);
    tsCards = AddViewTab(pcAdditional, "tsCards", "Cards", frameViewCardSet1);
    tsAccess = AddViewTab(pcAdditional, "tsAccess", "Access", frameViewAccessSet1);
    tsWorktime = AddViewTab(pcAdditional, "tsWorktime", "Worktime", frameViewWorktimeRuleSet1);
    Splitter1 = AddBottomPart(pcAdditional);
}

// The cast is null when no object is set or it is no cardholder, and the group row is then left
// out.
void TframeViewCardHolder::FillItems() {
    TframeViewObjectWithFields::FillItems();
    if (auto* holder = dynamic_cast<TCardHolder*>(GetObject()))
        AddObjectRow("Parent group", holder->GetParent());
}

// Setting the object already shown does nothing, so it cannot serve to force a redraw; Refresh
// does that. The base class must take the new object first, as the holder is read back through
// GetObject.
void TframeViewCardHolder::SetObject(TOBPersistent* object) {
    if (object == GetObject()) return;
    TframeViewObjectWithFields::SetObject(object);
    auto* holder = dynamic_cast<TCardHolder*>(GetObject());
    TAccessGroup* access = holder ? holder->GetAccess() : nullptr;
    TWTScheme* scheme = holder ? holder->GetWorktimeScheme() : nullptr;
    // Each list gets null when the holder, its access group or its worktime scheme is missing, so
    // that it does not go on showing the set of the holder before.
    frameViewCardSet1->SetObject(holder ? holder->GetCards() : nullptr);
    frameViewAccessSet1->SetObject(access ? access->GetAccesses() : nullptr);
    frameViewWorktimeRuleSet1->SetObject(scheme ? scheme->GetTRRules() : nullptr);
    // With no holder the stored image goes too; otherwise the next resize would bring the old
    // photo back through ShowPhoto.
    if (!holder) {
        FPhoto = QImage();
        imgPhoto->clear();
    }
}

void TframeViewCardHolder::Refresh() {
    TframeViewObjectWithFields::Refresh();
    auto* holder = dynamic_cast<TCardHolder*>(GetObject());
    const TOperatorRights& rights = OperatorRights();
    // A person group is a cardholder too but has no photo tab.
    const bool person = holder && !dynamic_cast<TPersonGroup*>(holder);
    pcAdditional->setTabVisible(pcAdditional->indexOf(tsPhoto), person && rights.HasPermission(upPersonnel));
    pcAdditional->setTabVisible(pcAdditional->indexOf(tsCards), rights.HasPermission(upAccess));
    pcAdditional->setTabVisible(pcAdditional->indexOf(tsAccess), rights.HasPermission(upAccess));
    pcAdditional->setTabVisible(pcAdditional->indexOf(tsWorktime), rights.HasPermission(upWorktime));
    // This hides the tabs as a whole when there is no holder or the holder is the trash, whatever
    // the rights allow.
    pcAdditional->setVisible(holder && !dynamic_cast<TPersonnelTrash*>(holder));
    // The condition is the same as for the photo tab, so no photo is drawn or kept for an operator
    // who may not see it.
    FPhoto = person && rights.HasPermission(upPersonnel) ? TCardHolderPhoto::Draw(*holder) : QImage();
    ShowPhoto();
}

// The scaling starts from FPhoto each time, so repeated resizing does not wear the picture down. A
// 600x800 photo in a 300x200 label is shown at 150x200; a 100x100 photo in the same label keeps
// its size.
void TframeViewCardHolder::ShowPhoto() {
    if (FPhoto.isNull()) {
        imgPhoto->clear();
        return;
    }
    // Shrunk to the tab keeping its proportions, never enlarged.
    const QSize room = imgPhoto->size().boundedTo(FPhoto.size());
    imgPhoto->setPixmap(
        QPixmap::fromImage(FPhoto.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TframeViewCardHolder::resizeEvent(QResizeEvent* event) {
    TframeViewObjectWithFields::resizeEvent(event);
    ShowPhoto();
}

// The frame listens to the two picture classes as a whole and not to one object, so it need not
// register again when the holder refers to another picture. UnregisterNotifier must name the same
// two classes.
void TframeViewCardHolder::RegisterNotifier() {
    TframeViewObjectWithFields::RegisterNotifier();
    RegisterHandle(this, HolderPhotoKinds, _PersistentBitmap);
    RegisterHandle(this, HolderPhotoKinds, _PersistentGraphic);
}

void TframeViewCardHolder::UnregisterNotifier() {
    TframeViewObjectWithFields::UnregisterNotifier();
    UnregisterHandle(this, _PersistentBitmap);
    UnregisterHandle(this, _PersistentGraphic);
}

// The holder is read after the base class has handled the event, so a change of object made there
// is respected. A photo id of 0 means no photo and must not match an object whose id is 0. Events
// for other pictures end here without a redraw.
void TframeViewCardHolder::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                              TObject* sender) {
    TframeViewObjectWithFields::HandleNotification(kind, object, sender);
    const auto* holder = dynamic_cast<const TCardHolder*>(GetObject());
    if (holder && object && (kind == nmCreated || kind == nmChanged) && holder->GetPhotoId().Value != 0 &&
        object->GetObjectId() == holder->GetPhotoId())
        Refresh();
}

} // namespace kord
