#pragma once
// Small pieces the editors share: the model's dates (days counted from 1899-12-30, the time of day as
// a fraction) in date pickers that show the day as "dd.MM.yy", and lists of model objects whose
// entries carry the object.
#include <QtCore/QDate>

class QComboBox;
class QDateEdit;
class QWidget;

namespace kord {

class TModelObject;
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

} // namespace kord
