#pragma once
// The editor of a day of the year (a holiday): its day and month. The day goes no further than the
// month's last day in a common year, so 29 February cannot be entered.
#include "desk/editors/frmEditModelObject.h"

class QComboBox;
class QLabel;
class QSpinBox;

namespace kord {

class TfrmEditYearDay : public TfrmEditModelObject {
public:
    explicit TfrmEditYearDay(QWidget* parent = nullptr);

    QLabel* lblDay = nullptr;
    QSpinBox* seDay = nullptr;
    QLabel* lblMonth = nullptr;
    QComboBox* cbMonth = nullptr;

protected:
    void ReadObject() override;
    void WriteObject() override;
    void UpdateControls(QObject* changed) override;

private:
    // The chosen month's last day bounds the day.
    void LimitDayToMonth();
};

} // namespace kord
