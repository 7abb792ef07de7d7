/*
 * Supplies what the base list frame needs for event filters: a mirror set as working copy,
 * creation of a filter through its editor, and a row with the name and two channel flags. The
 * base's Add button calls CreateItem, links the result into the working set if it is not there
 * yet, and adds the row that FillListItem writes.
 */
#include "desk/editors/frameEditNotificationFilterSet.h"

#include "core/model/ModelMirrorSet.h"
#include "core/model/ModelStrings.h"
#include "core/notifications/NotificationFilter.h"
#include "desk/editors/EditorDispatcher.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

namespace kord {

const char* const SEventFilter = "Event filter";

TframeEditNotificationFilterSet::TframeEditNotificationFilterSet(QWidget* parent)
    : TframeEditObjectSet(parent) {
    setObjectName("frameEditNotificationFilterSet1");
    lvObjects->setHeaderLabels({tr("Name"), tr("SMS"), tr("Email")});
    QHeaderView* header = lvObjects->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->resizeSection(1, 60);
    header->resizeSection(2, 60);
}

// New filters belong to the recipient's own set once the apply links them in.
TOBPersistent* TframeEditNotificationFilterSet::CreateWorkingCopy() {
    TModelMirrorSet* mirror = TModelMirrorSet::Create();
    mirror->SetOwnerIsBase(true);
    return mirror;
}

TOBPersistent* TframeEditNotificationFilterSet::CreateItem() {
    auto* set = dynamic_cast<TModelSet*>(GetWorkingSet());
    if (!set) return nullptr;
    TNotificationFilter::InitMetadata();
    // The name is made unique against the working set, so a filter added there but not yet applied
    // counts as taken too.
    auto* filter = TModelObject::Create<TNotificationFilter>(set, set->MakeUniqueName(SEventFilter));
    filter->SetSmsEnabled(true);
    filter->SetEmailEnabled(true);
    if (OpenObjectEditor(filter, true)) return filter;
    // The filter exists before its editor opens, so one that was not accepted is destroyed here,
    // unless its destruction has already begun. The null result makes btnAddClick add no row.
    if (filter->GetState() != osDestruction) filter->Destroy();
    return nullptr;
}

void TframeEditNotificationFilterSet::FillListItem(QTreeWidgetItem* item, TOBPersistent* element) {
    auto* filter = dynamic_cast<TNotificationFilter*>(element);
    if (!filter) return;
    item->setText(0, QString::fromStdString(filter->GetName()));
    item->setText(1, BooleanStrings[filter->GetSmsEnabled() ? 1 : 0]);
    item->setText(2, BooleanStrings[filter->GetEmailEnabled() ? 1 : 0]);
}

} // namespace kord
