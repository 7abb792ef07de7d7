#pragma once
// Small pieces the editors share: the model's dates (days counted from 1899-12-30, the time of day as
// a fraction) in date pickers that show the day as "dd.MM.yy", and lists of model objects whose
// entries carry the object.
#include <QtCore/QDate>
#include <QtCore/QString>

#include <vector>

class QComboBox;
class QDateEdit;
class QEvent;
class QWidget;

namespace kord {

class TModelObject;
class TModelSet;
class TOBSet;
class TSchedule;

extern const char* const SDatePickerFormat; // "dd.MM.yy"

QDate ModelDateToQDate(double moment);
// The whole day of the date.
double QDateToModelDate(const QDate& date);
// A date picker with a calendar that drops down, named for the tests.
QDateEdit* NewDatePicker(QWidget* parent, const char* objectName);

// Fills the list with the schedules of the root collection the operator may use (only those of one day
// when asked), ordered by name, and selects current; a current schedule the list would not offer is
// listed all the same. Announces no change.
void FillScheduleList(QComboBox* list, TSchedule* current, bool oneDayOnly);
// The object an entry carries; none for no entry.
TModelObject* ListObject(const QComboBox* list, int index);
TModelObject* SelectedListObject(const QComboBox* list);
// Selects the object's entry (none or an unlisted object: no entry) without announcing it.
void SelectListObject(QComboBox* list, const TModelObject* object);
QVariant ListData(const TModelObject* object);
// Fills the list with the objects' names (ordered by name when sorted) after an entry carrying none
// when noneText is given; a none among the objects shows as "<None>". Announces no change.
void FillObjectList(QComboBox* list, const std::vector<TModelObject*>& objects, const QString& noneText,
                    bool sorted);
// The objects a set holds, in its order.
std::vector<TModelObject*> SetObjects(const TModelSet& set);

// The target holds exactly the source's items afterwards: those it lacks are deleted, the others added,
// the items it keeps left where they are.
void AssignSetItems(TOBSet& target, TOBSet& source);
// A window notification that its object has changed.
bool IsChangeNotice(const QEvent* event);

// A transient set of no storage for the model's answers about what may be wired where.
class TScratchSet {
public:
    TScratchSet();
    ~TScratchSet();
    TScratchSet(const TScratchSet&) = delete;
    TScratchSet& operator=(const TScratchSet&) = delete;
    TModelSet& operator*() const { return *FSet; }

private:
    TModelSet* FSet;
};

// The hourglass for a scope.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace kord
