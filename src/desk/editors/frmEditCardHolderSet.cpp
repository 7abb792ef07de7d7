/*
 * Lets the operator pick cardholders in a personnel selection frame and writes the choice into a
 * model set on apply. The set reaches the frame through SetObject; a read resets the frame's
 * working selection from it, and a write puts that selection back.
 */
#include "desk/editors/frmEditCardHolderSet.h"

#include "core/model/ModelSet.h"
#include "desk/trees/framePersonnelSelect.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SSelectEmployees = "Select employees";

TfrmEditCardHolderSet::TfrmEditCardHolderSet(QWidget* parent) : TfrmEditObject(parent) {
    setObjectName("frmEditCardHolderSet");
    setWindowTitle(tr(SSelectEmployees));
    framePersonnelSelect1 = new TframePersonnelSelect(this);
    framePersonnelSelect1->setObjectName("framePersonnelSelect1");
    GetBodyLayout()->insertWidget(0, framePersonnelSelect1, 1);
    framePersonnelSelect1->OnChange = [this](TframeSelect&) { ControlChanged(framePersonnelSelect1); };
    resize(640, 480);
}

TfrmEditCardHolderSet::~TfrmEditCardHolderSet() {
    // The frame lets go of the set while the dialog is whole.
    framePersonnelSelect1->SetTargetSet(nullptr);
}

bool TfrmEditCardHolderSet::EditCardHolderSet(TModelSet* set, QWidget* parent) {
    TfrmEditCardHolderSet dialog(parent);
    dialog.SetObject(set);
    // Unbinds the set on every way out, an exception from exec included. Declared after the
    // dialog, it runs before the dialog's destructor.
    struct TIdleAfter {
        TfrmEditCardHolderSet& Form;
        ~TIdleAfter() { Form.SetObject(nullptr); }
    } idleAfter{dialog};
    return dialog.exec() == QDialog::Accepted;
}

int TfrmEditCardHolderSet::exec() {
    QPointer<TfrmEditCardHolderSet> self(this);
    // Queued before the blocking call below, so it runs only when the modal event loop turns; the
    // guarded pointer covers a dialog deleted by then.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->framePersonnelSelect1->Activate();
        },
        Qt::QueuedConnection);
    return TfrmEditObject::exec();
}

void TfrmEditCardHolderSet::SetObject(TOBPersistent* object) {
    TfrmEditObject::SetObject(object);
    // An object that is not a model set arrives here as null and leaves the frame without a
    // target.
    framePersonnelSelect1->SetTargetSet(dynamic_cast<TModelSet*>(object));
}

void TfrmEditCardHolderSet::ReadObject() {
    TfrmEditObject::ReadObject();
    // The stored members replace the working selection, as the base does with its controls.
    if (framePersonnelSelect1->GetTargetSet()) {
        // Reset comes first, so the refreshed views show the stored members.
        framePersonnelSelect1->ResetSelection();
        framePersonnelSelect1->RefreshViews();
    }
}

void TfrmEditCardHolderSet::WriteObject() {
    TfrmEditObject::WriteObject();
    framePersonnelSelect1->ApplySelection();
}

} // namespace kord
