#pragma once
// The editor of the holiday list: its name and its days, which are written with it in one apply.
#include "desk/editors/frmEditModelObject.h"

namespace kord {

class TframeEditYearDaySet;

class TfrmEditHolidaysList : public TfrmEditModelObject {
public:
    explicit TfrmEditHolidaysList(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    TframeEditYearDaySet* frameEditYearDaySet1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kord
