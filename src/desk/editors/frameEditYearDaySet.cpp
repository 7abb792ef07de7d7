/*
 * Keeps the days of a set in a list ordered by calendar position, whatever order they were added
 * in. A new day enters the working set before its editor opens and is deleted again on cancel.
 * Sorting takes the rows out of the list and puts them back, so it has to carry the selection and
 * the current row across itself.
 */
#include "desk/editors/frameEditYearDaySet.h"

#include "core/model/ModelMirrorSet.h"
#include "core/time/YearDay.h"
#include "desk/editors/EditorDispatcher.h"

#include <QtCore/QLocale>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <vector>

namespace kord {

TframeEditYearDaySet::TframeEditYearDaySet(QWidget* parent) : TframeEditObjectSet(parent) {
    setObjectName("frameEditYearDaySet");
    lvObjects->setColumnCount(3);
    lvObjects->setHeaderLabels({tr("Name"), tr("Day"), tr("Month")});
}

int TframeEditYearDaySet::lvObjectsCompare(const TYearDay* a, const TYearDay* b) {
    // A missing day sorts before a real one, and two missing days are equal. 28 February against 1
    // March gives 2 - 3 = -1, so the day numbers are not compared.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    if (a->GetMonth() != b->GetMonth()) return a->GetMonth() - b->GetMonth();
    return a->GetDay() - b->GetDay();
}

TOBPersistent* TframeEditYearDaySet::CreateWorkingCopy() {
    TModelMirrorSet* mirror = TModelMirrorSet::Create();
    mirror->SetOwnerIsBase(true);
    return mirror;
}

void TframeEditYearDaySet::FillListItem(QTreeWidgetItem* item, TOBPersistent* element) {
    const auto* day = dynamic_cast<const TYearDay*>(element);
    item->setText(0, QString::fromStdString(GetObjectText(day)));
    item->setText(1, day ? QString::number(day->GetDay()) : QString());
    item->setText(2, day ? QLocale().standaloneMonthName(day->GetMonth(), QLocale::LongFormat) : QString());
}

TOBPersistent* TframeEditYearDaySet::CreateItem() {
    auto* set = dynamic_cast<TModelSet*>(GetWorkingSet());
    if (!set) return nullptr;
    auto* day = TModelObject::Create<TYearDay>(set, set->MakeUniqueName(std::string()));
    if (OpenObjectEditor(day, true)) return day;
    // Cancelled: the day goes again.
    set->Delete(day);
    return nullptr;
}

void TframeEditYearDaySet::SortList() {
    const int count = lvObjects->topLevelItemCount();
    if (count < 2) return;
    QTreeWidgetItem* current = lvObjects->currentItem();
    // The selection is noted first, because a row loses it when taken out of the tree.
    std::vector<std::pair<QTreeWidgetItem*, bool>> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        items.emplace_back(lvObjects->topLevelItem(i), lvObjects->topLevelItem(i)->isSelected());
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return lvObjectsCompare(dynamic_cast<const TYearDay*>(ItemElement(a.first)),
                                dynamic_cast<const TYearDay*>(ItemElement(b.first))) < 0;
    });
    // Keeps listeners from reacting to selection and current-row changes while the rows are out.
    const QSignalBlocker blocker(lvObjects);
    while (lvObjects->topLevelItemCount() > 0)
        lvObjects->takeTopLevelItem(0);
    for (const auto& [item, selected] : items) {
        lvObjects->addTopLevelItem(item);
        item->setSelected(selected);
    }
    // NoUpdate moves the current row without touching the selection just restored.
    if (current) lvObjects->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

} // namespace kord
