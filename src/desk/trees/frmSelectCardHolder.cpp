/*
 * Runs a modal chooser over the personnel tree and hands back one cardholder or group. The two
 * static functions build a short-lived dialog, set its choice flags and call Run, which fills the
 * tree, selects the starting object and waits. Offers is the one rule for both ends: it filters
 * what the tree takes in and checks what OK may answer. The flags must therefore be set before Run
 * fills the tree.
 */
#include "desk/trees/frmSelectCardHolder.h"

#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "desk/common/MainWindowSite.h"
#include "desk/trees/framePersonnelViewFiltered.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kord {

const char* const SSelectCardHolder = "Select card holder";

TfrmSelectCardHolder::TfrmSelectCardHolder(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSelectCardHolder");
    setWindowTitle(tr(SSelectCardHolder));
    framePersonnelViewFiltered1 = new TframePersonnelViewFiltered(this);
    // A chooser of its own: it neither follows nor announces the main window's selection, and shows the
    // holders at its top, without the folders.
    framePersonnelViewFiltered1->SetNotifyOptions(0);
    framePersonnelViewFiltered1->SetFolders(0);
    framePersonnelViewFiltered1->OnAcceptObject = [this](TframePersonnelView&, TOBPersistent* object,
                                                         bool& accept) { accept = accept && Offers(object); };
    // A double-click ends the dialog like OK, so its object still goes through the check at the
    // end of Run.
    framePersonnelViewFiltered1->OnDoubleClick = [this](TframeTreeView&) { accept(); };
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(framePersonnelViewFiltered1, 1);
    layout->addLayout(buttons);
    QObject::connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 480);
}

TfrmSelectCardHolder::~TfrmSelectCardHolder() {
    // Done while the dialog is still whole: the frame is a child widget that the base class
    // deletes later, and its callbacks point into this dialog.
    framePersonnelViewFiltered1->Deactivate();
}

// Visitors are ruled out before the other tests. Groups are judged by the trash flag alone,
// whatever FPersonsAllowed says. Null fails the first cast and gives false, which Run relies on
// when nothing is selected.
bool TfrmSelectCardHolder::Offers(const TOBPersistent* object) const {
    if (!dynamic_cast<const TCardHolder*>(object) || dynamic_cast<const TVisitor*>(object)) return false;
    if (dynamic_cast<const TPersonGroup*>(object))
        return FTrashAllowed || !dynamic_cast<const TPersonnelTrash*>(object);
    return FPersonsAllowed && dynamic_cast<const TPerson*>(object);
}

TOBPersistent* TfrmSelectCardHolder::Run(TOBPersistent* preselected, const QString& caption) {
    setWindowTitle(caption);
    // Either branch comes before SelectObject, so the selection is made in a tree filtered by the
    // current flags.
    if (framePersonnelViewFiltered1->GetActive())
        framePersonnelViewFiltered1->Rebuild();
    else
        framePersonnelViewFiltered1->Activate();
    framePersonnelViewFiltered1->SelectObject(preselected);
    if (exec() != QDialog::Accepted) return preselected;
    // A group the tree shows only as the way to its members is no answer.
    TOBPersistent* selected = framePersonnelViewFiltered1->GetSelectedObject();
    return Offers(selected) ? selected : nullptr;
}

TModelObject* TfrmSelectCardHolder::SelectCardHolder(TCardHolder* preselected, const QString& caption) {
    TfrmSelectCardHolder form(MainWindowWidget());
    form.FPersonsAllowed = true;
    form.FTrashAllowed = false;
    return dynamic_cast<TCardHolder*>(form.Run(preselected, caption));
}

TPersonGroup* TfrmSelectCardHolder::SelectPersonGroup(TPersonGroup* preselected, bool allowTrash,
                                                      const QString& caption) {
    TfrmSelectCardHolder form(MainWindowWidget());
    form.FPersonsAllowed = false;
    form.FTrashAllowed = allowTrash;
    return dynamic_cast<TPersonGroup*>(form.Run(preselected, caption));
}

} // namespace kord
