/*
 * Keeps a flat list of check boxes and the working selection in step. FillList() gathers the
 * permitted groups and doors, sorts them and sets each box from GetSelection(). After that a
 * changed box goes through lvDoorsChange(), which edits the selection and passes the change down
 * to a group's doors or up to a door's group. It does so by setting other boxes, so the handler
 * runs again inside itself; the state stored in each item and FNestedChange keep that in bounds.
 */
#include "desk/trees/frameDoorsSelectSimple.h"

#include "core/access/Door.h"
#include "core/access/DoorGroup.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kord {

const char* const SDoorColumn = "Door";

namespace {

// The item's object, and the check state last handled (a change of anything else is no check change).
constexpr int DoorObjectRole = Qt::UserRole;
constexpr int DoorCheckRole = Qt::UserRole + 1;

// The pointer was stored as a TDoor* turned into void*, so it has to come back as exactly that
// type. The item does not own the object.
TDoor* ItemDoor(const QTreeWidgetItem* item) {
    return item ? static_cast<TDoor*>(item->data(0, DoorObjectRole).value<void*>()) : nullptr;
}

} // namespace

TframeDoorsSelectSimple::TframeDoorsSelectSimple(QWidget* parent) : TframeSelect(parent) {
    setObjectName("frameDoorsSelectSimple");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvDoors = new QTreeWidget(this);
    lvDoors->setObjectName("lvDoors");
    lvDoors->setColumnCount(1);
    lvDoors->setHeaderLabels({SDoorColumn});
    lvDoors->setRootIsDecorated(false);
    lvDoors->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvDoors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDoors->setUniformRowHeights(true);
    lvDoors->header()->setStretchLastSection(true);
    layout->addWidget(lvDoors);
    QObject::connect(lvDoors, &QTreeWidget::itemChanged, this,
                     [this](QTreeWidgetItem* item, int) { lvDoorsChange(item); });
}

TframeDoorsSelectSimple::~TframeDoorsSelectSimple() = default;

void TframeDoorsSelectSimple::TargetAssigned() {
    TframeSelect::TargetAssigned();
    FillList();
}

void TframeDoorsSelectSimple::FillList() {
    std::vector<TDoor*> objects;
    const auto collect = [&](TOBSet* set) {
        for (int32_t i = 0; set && i < set->GetCount(); ++i)
            if (auto* door = dynamic_cast<TDoor*>(set->GetItems(i)); door && IsObjectPermitted(door))
                objects.push_back(door);
    };
    collect(DoorGroups);
    collect(Doors);
    // Door groups first, then doors; within a kind by name, case counting.
    std::stable_sort(objects.begin(), objects.end(), [](const TDoor* a, const TDoor* b) {
        const bool groupA = dynamic_cast<const TDoorGroup*>(a) != nullptr;
        const bool groupB = dynamic_cast<const TDoorGroup*>(b) != nullptr;
        if (groupA != groupB) return groupA;
        // Plain string order puts capitals before small letters: group "Z" with doors "b" and "A"
        // gives Z, A, b.
        return a->GetName() < b->GetName();
    });
    FFilling = true;
    // Silences the widget's own signals until the function returns, while the view still follows
    // its model. Setting up the boxes must not reach the handler as if the operator had clicked
    // them.
    const QSignalBlocker blocker(lvDoors);
    lvDoors->clear();
    QList<QTreeWidgetItem*> items;
    for (TDoor* door : objects) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, QString::fromStdString(door->GetName()));
        item->setIcon(0, ImageIcon(GetObjectImageIndex(door)));
        item->setData(0, DoorObjectRole, QVariant::fromValue(static_cast<void*>(door)));
        const Qt::CheckState state = GetSelection()->IsContain(door) ? Qt::Checked : Qt::Unchecked;
        item->setCheckState(0, state);
        // Stored so that the first click counts as a change. Without it the role would read as 0,
        // which is Qt::Unchecked, and clearing a checked box would be dismissed as nothing new.
        item->setData(0, DoorCheckRole, static_cast<int>(state));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        items.push_back(item);
    }
    lvDoors->addTopLevelItems(items);
    FFilling = false;
}

QTreeWidgetItem* TframeDoorsSelectSimple::FindItem(const TOBPersistent* object) const {
    // A null object skips the loop, so the parent group of a door that has none can be passed in
    // directly.
    for (int i = 0; object && i < lvDoors->topLevelItemCount(); ++i)
        if (ItemDoor(lvDoors->topLevelItem(i)) == object) return lvDoors->topLevelItem(i);
    return nullptr;
}

bool TframeDoorsSelectSimple::AllChecked() const {
    for (int i = 0; i < lvDoors->topLevelItemCount(); ++i)
        if (lvDoors->topLevelItem(i)->checkState(0) != Qt::Checked) return false;
    return lvDoors->topLevelItemCount() > 0;
}

void TframeDoorsSelectSimple::lvDoorsChange(QTreeWidgetItem* item) {
    if (FFilling || !item) return;
    const Qt::CheckState state = item->checkState(0);
    if (item->data(0, DoorCheckRole).toInt() == static_cast<int>(state)) return;
    // Recorded before the change is passed on. This write raises itemChanged again, and that inner
    // call finds the two states equal and returns.
    item->setData(0, DoorCheckRole, static_cast<int>(state));
    TDoor* door = ItemDoor(item);
    if (!door) return;
    const bool checked = state == Qt::Checked;
    if (checked)
        GetSelection()->AddObject(door);
    else
        GetSelection()->DeleteObject(door);
    // A group hands its state to its doors (each of which then does the same for its own).
    if (auto* group = dynamic_cast<TDoorGroup*>(door); group && FNestedChange == 0)
        for (int32_t i = 0; group->GetChildren() && i < group->GetChildren()->GetCount(); ++i)
            if (QTreeWidgetItem* child = FindItem(group->GetChildren()->GetItems(i)))
                child->setCheckState(0, state);
    // A group with a door left out is no longer chosen whole.
    if (!checked)
        if (QTreeWidgetItem* parent = FindItem(door->GetParentGroup())) {
            // Take group G with doors A and B, all checked, and A is cleared. Clearing G's box
            // calls this method for G, which removes G from the selection; as the count is then 1,
            // the loop over G's doors is skipped and B stays checked.
            ++FNestedChange;
            parent->setCheckState(0, Qt::Unchecked);
            --FNestedChange;
            GetSelection()->DeleteObject(door->GetParentGroup());
        }
    // Reached once for each box that changed, inner ones first: checking a group with three
    // unchecked plain doors in the list gives four calls, the group's own last.
    DoChange();
}

} // namespace kord
