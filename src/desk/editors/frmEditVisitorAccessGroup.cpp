/*
 * Shows an access group's accesses in an embedded frame below the general fields, with direct
 * editing turned off. SetObject gives the frame the group's access set, or null for another kind
 * of object, before the base form takes the object. WriteDependents compares old with new: it
 * copies the accesses, lets the base write, then passes group and copy on for refreshing the
 * loaded elements.
 */
#include "desk/editors/frmEditVisitorAccessGroup.h"

#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frmEditCardHolder.h"

#include <QtWidgets/QGridLayout>

namespace kord {

TfrmEditVisitorAccessGroup::TfrmEditVisitorAccessGroup(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditVisitorAccessGroup");
    setWindowTitle(tr("Edit Visitor Access"));
    frameEditAccessSet1 = new TframeEditAccessSet(tsGeneral);
    frameEditAccessSet1->SetDirectEdit(false);
    GetGeneralLayout()->addWidget(frameEditAccessSet1, 3, 0, 1, 2);
    GetGeneralLayout()->setRowStretch(3, 1);
    resize(560, 460);
}

void TfrmEditVisitorAccessGroup::SetObject(TOBPersistent* object) {
    auto* group = dynamic_cast<TAccessGroup*>(object);
    frameEditAccessSet1->SetObject(group ? group->GetAccesses() : nullptr);
    TfrmEditModelObject::SetObject(object);
}

void TfrmEditVisitorAccessGroup::WriteDependents() {
    auto* group = dynamic_cast<TAccessGroup*>(GetObject());
    // The accesses as stored before, so that the controllers whose contents change are loaded again.
    TAccessSet* snapshot = nullptr;
    if (group && group->GetAccesses()) {
        snapshot = TAccessSet::Create(nullptr);
        snapshot->Clone(group->GetAccesses(), true);
    }
    // Destroys the copy on every way out of the method, also when the base call below throws.
    struct TSnapshotEnd {
        TAccessSet* Set;
        ~TSnapshotEnd() {
            if (Set && Set->GetState() != osDestruction) Set->Destroy();
        }
    } snapshotEnd{snapshot};
    TfrmEditModelObject::WriteDependents();
    if (!group || !snapshot) return;
    TfrmEditCardHolder::RefreshLoadedElements(*group, *snapshot);
    group->SelectAlreadyLoadedElements();
}

} // namespace kord
