/*
 * Hosts a two-tree selection frame in a modal dialog and carries a model set through it. EditSet
 * binds the set with SetObject, which makes the frame if there is none yet and points it at the
 * set. ReadObject then loads the frame's working selection from the set, and WriteObject hands the
 * selection back through ApplySelection. The frame is a child widget of the dialog, but its link
 * to the set has to be cut before either goes away.
 */
#include "desk/editors/frmEditModelSet.h"

#include "core/access/Room.h"
#include "core/model/ModelSet.h"
#include "core/personnel/CardHolder.h"
#include "desk/common/DisplayStrings.h"
#include "desk/controls/frameSelect.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/framePersonnelSelect.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SSelectObjects = "Select objects";

TfrmEditModelSet::TfrmEditModelSet(TframeSelectClass frameClass, bool excludeDismissed, QWidget* parent)
    : TfrmEditObject(parent), FFrameClass(std::move(frameClass)), FExcludeDismissed(excludeDismissed) {
    setObjectName("frmEditModelSet");
    setWindowTitle(SSelectObjects);
    resize(640, 480);
    // A frame made here has no target set yet; SetObject binds it later and CreateSelectFrame then
    // leaves it as it is.
    if (FFrameClass) {
        FSelectFrame = FFrameClass(this);
        InstallFrame();
    }
}

TfrmEditModelSet::~TfrmEditModelSet() {
    // The frame lets go of the set while the dialog is whole.
    if (FSelectFrame) FSelectFrame->SetTargetSet(nullptr);
}

bool TfrmEditModelSet::EditSet(TModelSet* set, TframeSelectClass frameClass, bool excludeDismissed,
                               QWidget* parent) {
    TfrmEditModelSet dialog(std::move(frameClass), excludeDismissed, parent);
    dialog.SetObject(set);
    // Declared after the dialog, so it is destroyed first: the set is unbound on every way out, an
    // exception included, while the dialog still exists. The result of exec is already taken by
    // then.
    struct TIdleAfter {
        TfrmEditModelSet& Form;
        ~TIdleAfter() { Form.SetObject(nullptr); }
    } idleAfter{dialog};
    return dialog.exec() == QDialog::Accepted;
}

int TfrmEditModelSet::exec() {
    QPointer<TfrmEditModelSet> self(this);
    // The queued call waits for the event loop that the base exec starts. The frame is looked up
    // when the call runs, since it may have been freed meanwhile.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->FSelectFrame) self->FSelectFrame->Activate();
        },
        Qt::QueuedConnection);
    return TfrmEditObject::exec();
}

void TfrmEditModelSet::InstallFrame() {
    FSelectFrame->setParent(this);
    // Second in the tab order: right after the dialog's first control, before the buttons.
    GetBodyLayout()->insertWidget(0, FSelectFrame, 1);
    FSelectFrame->OnChange = [this](TframeSelect&) { ControlChanged(FSelectFrame); };
}

void TfrmEditModelSet::CreateSelectFrame(TModelSet* set) {
    if (FSelectFrame) return;
    if (FFrameClass) {
        FSelectFrame = FFrameClass(this);
        InstallFrame();
        return;
    }
    if (dynamic_cast<TCardHolderSet*>(set)) {
        auto* frame = new TframePersonnelSelect(this);
        // Clears the one kind bit and keeps the frame's other default kinds.
        if (FExcludeDismissed) frame->SetObjectKinds(frame->GetObjectKinds() & ~pkDismissed);
        FSelectFrame = frame;
    } else if (dynamic_cast<TRoomSet*>(set)) {
        auto* frame = new TframeHardwareSelect(this);
        frame->SetAutoExpand(true);
        frame->SetObjectKinds(hkRooms);
        frame->stAvailableDevices->setText(SAvailableRooms);
        frame->stSelectedDevices->setText(SSelectedRooms);
        FSelectFrame = frame;
    }
    // Any other set gets no frame: the dialog shows only its buttons.
    if (FSelectFrame) InstallFrame();
}

void TfrmEditModelSet::SetObject(TOBPersistent* object) {
    TfrmEditObject::SetObject(object);
    auto* set = dynamic_cast<TModelSet*>(object);
    if (set) {
        CreateSelectFrame(set);
        if (FSelectFrame) FSelectFrame->SetTargetSet(set);
    } else if (FSelectFrame) {
        // Unbound before deletion, and the pointer is nulled so that the next set gets a new
        // frame. Whatever a caller configured on the old frame is gone with it.
        FSelectFrame->SetTargetSet(nullptr);
        delete FSelectFrame;
        FSelectFrame = nullptr;
    }
}

void TfrmEditModelSet::ReadObject() {
    TfrmEditObject::ReadObject();
    // The stored members replace the working selection, as the base does with its controls.
    if (FSelectFrame && FSelectFrame->GetTargetSet()) {
        FSelectFrame->ResetSelection();
        FSelectFrame->RefreshViews();
    }
}

void TfrmEditModelSet::WriteObject() {
    TfrmEditObject::WriteObject();
    if (FSelectFrame) FSelectFrame->ApplySelection();
}

} // namespace kord
