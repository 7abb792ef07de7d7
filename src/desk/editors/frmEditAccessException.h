#pragma once
// The editor of one access exception: on the days of a day list the access follows a one-day schedule
// instead of its own.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;

namespace kord {

class TModelObject;

extern const char* const SPleaseSelectDayList; // "Please select day list"

class TfrmEditAccessException : public TfrmEditModelObject {
public:
    explicit TfrmEditAccessException(QWidget* parent = nullptr);

    QLabel* lblSchedule = nullptr;
    QComboBox* cbSchedule = nullptr;
    QLabel* lblDayList = nullptr;
    QComboBox* cbDayList = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void showEvent(QShowEvent* event) override;
};

// Fills the list with every day list of the root collection, in its order; announces no change.
void FillDayListList(QComboBox* list, const TModelObject* current);

} // namespace kord
