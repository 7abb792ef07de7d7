/*
 * Small helpers for the editors: date conversion, combo boxes that list model objects, set
 * copying, and scoped objects for a scratch set and the wait cursor. A combo entry carries its
 * object's address as a number in the item data, so ListData must write what ListObject reads. The
 * lists neither own their objects nor keep them alive. Filling and selecting block the list's
 * signals, so callers do their own follow-up work.
 */
#include "desk/editors/EditorControls.h"

#include "core/database/objects/OBSet.h"
#include "core/model/ModelObject.h"
#include "core/model/ModelSet.h"
#include "core/model/ModelStrings.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>

#include <algorithm>
#include <utility>
#include <vector>

namespace kord {

const char* const SDatePickerFormat = "dd.MM.yy";

// The time of day is dropped, so a moment converted to a QDate and back loses it.
QDate ModelDateToQDate(double moment) {
    int32_t year = 0, month = 0, day = 0;
    DecodeDate(moment, year, month, day);
    return QDate(year, month, day);
}

double QDateToModelDate(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

QDateEdit* NewDatePicker(QWidget* parent, const char* objectName) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(objectName);
    picker->setDisplayFormat(SDatePickerFormat);
    picker->setCalendarPopup(true);
    return picker;
}

// The parameter type turns a derived pointer into a TModelObject pointer first, so an object gives
// the same number whatever class the caller holds it as, and findData can match it.
QVariant ListData(const TModelObject* object) {
    return QVariant::fromValue(reinterpret_cast<quintptr>(object));
}

// Null means an index out of range, no selection (-1) or an entry that stands for none; the result
// does not tell these apart.
TModelObject* ListObject(const QComboBox* list, int index) {
    if (index < 0 || index >= list->count()) return nullptr;
    return reinterpret_cast<TModelObject*>(list->itemData(index).value<quintptr>());
}

TModelObject* SelectedListObject(const QComboBox* list) {
    return ListObject(list, list->currentIndex());
}

// Null clears the selection and does not pick a "none" entry. An object missing from the list has
// the same effect, as findData returns -1.
void SelectListObject(QComboBox* list, const TModelObject* object) {
    const QSignalBlocker blocker(list);
    list->setCurrentIndex(object ? list->findData(ListData(object)) : -1);
}

void FillScheduleList(QComboBox* list, TSchedule* current, bool oneDayOnly) {
    // Adding the first item to an empty combo box makes it current, which would signal a choice
    // nobody made. The blocker inside SelectListObject restores the blocked state it found, so
    // nesting is harmless.
    const QSignalBlocker blocker(list);
    list->clear();
    std::vector<std::pair<QString, TSchedule*>> schedules;
    for (int32_t i = 0; Schedules && i < Schedules->GetCount(); ++i) {
        auto* schedule = Schedules->GetItemsAs<TSchedule>(i);
        if (!schedule || !IsObjectPermitted(schedule)) continue;
        // With oneDayOnly, a non-week schedule of period 1 stays, while one of period 7 is left
        // out.
        if (oneDayOnly && (schedule->GetIsWeek() || schedule->GetPeriod() != 1)) continue;
        schedules.emplace_back(QString::fromStdString(schedule->GetName()), schedule);
    }
    // The current schedule is listed even if the filters above dropped it; otherwise the list
    // would show no selection for a value that is in use.
    if (current && std::none_of(schedules.begin(), schedules.end(),
                                [&](const auto& entry) { return entry.second == current; }))
        schedules.emplace_back(QString::fromStdString(current->GetName()), current);
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const auto& a, const auto& b) { return a.first.localeAwareCompare(b.first) < 0; });
    for (const auto& [name, schedule] : schedules)
        list->addItem(name, ListData(schedule));
    SelectListObject(list, current);
}

void FillObjectList(QComboBox* list, const std::vector<TModelObject*>& objects, const QString& noneText,
                    bool sorted) {
    const QSignalBlocker blocker(list);
    list->clear();
    // This entry is added before sorting and so stays on top, whereas a null inside objects gets
    // the sNone caption and is sorted among the others.
    if (!noneText.isEmpty()) list->addItem(noneText, ListData(nullptr));
    std::vector<std::pair<QString, TModelObject*>> entries;
    entries.reserve(objects.size());
    for (TModelObject* object : objects)
        entries.emplace_back(object ? QString::fromStdString(object->GetName()) : QString(ModelString(sNone)),
                             object);
    if (sorted)
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.first.localeAwareCompare(b.first) < 0;
        });
    for (const auto& [name, object] : entries)
        list->addItem(name, ListData(object));
}

// Positions match those of the set.
std::vector<TModelObject*> SetObjects(const TModelSet& set) {
    std::vector<TModelObject*> objects;
    objects.reserve(static_cast<size_t>(set.GetCount()));
    for (int32_t i = 0; i < set.GetCount(); ++i)
        objects.push_back(set.GetItemsAs<TModelObject>(i));
    return objects;
}

TScratchSet::TScratchSet() : FSet(TModelSet::Create(nullptr, _ModelObject, false)) {}

TScratchSet::~TScratchSet() {
    TOBPersistent::FreeDetached(FSet);
}

// Qt stacks override cursors, so these objects can nest: each destructor takes off one level.
TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

// Makes target hold the same items as source without touching those they share. Going backwards
// keeps a deletion from shifting items not yet visited. If deleting item 4 of five also removes
// item 3, the count drops to 3 and index 3 is skipped by the bounds test.
void AssignSetItems(TOBSet& target, TOBSet& source) {
    // A deletion may take further items with it (a room's paired point).
    for (int32_t i = target.GetCount() - 1; i >= 0; --i)
        if (i < target.GetCount() && !source.IsContain(target.GetItems(i))) target.Delete(target.GetItems(i));
    // Running second, this also puts back an item of source that a deletion above took along.
    for (int32_t i = 0; i < source.GetCount(); ++i)
        if (!target.IsContain(source.GetItems(i))) target.Add(source.GetItems(i));
}

// The type is tested first because the static cast is valid only for that event class.
bool IsChangeNotice(const QEvent* event) {
    return event->type() == TWindowNotificationEvent::EventType() &&
           static_cast<const TWindowNotificationEvent*>(event)->GetKind() == nmChanged;
}

} // namespace kord
