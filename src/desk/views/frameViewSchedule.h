#pragma once
// The view frames of the time model: a schedule with its day time lines drawn read-only, days of the
// year and holiday lists, access exceptions.
#include "desk/views/frameViewSet.h"

class QTabWidget;

namespace kord {

class TTimeLineSetControl;

// The day time lines of a schedule; a weekly schedule's rows are titled with the days from Sunday.
class TframeViewTimeLineSet : public TframeViewObject {
public:
    explicit TframeViewTimeLineSet(QWidget* parent = nullptr);
    void Refresh() override;
    TTimeLineSetControl* GetControl() const { return FControl; }
    // The title of a row as the control shows it.
    QString GetRowTitle(int32_t row) const;

protected:
    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;

private:
    TTimeLineSetControl* FControl = nullptr;
};

class TframeViewSchedule : public TframeViewObjectListed {
public:
    explicit TframeViewSchedule(QWidget* parent = nullptr);
    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    QTabWidget* pcAdditional = nullptr;
    QWidget* tsSchedule = nullptr;
    TframeViewTimeLineSet* frameViewTimeLineSet1 = nullptr;

protected:
    void FillItems() override;
};

class TframeViewYearDay : public TframeViewObjectListed {
public:
    explicit TframeViewYearDay(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

// Days of the year in calendar order, whichever column is chosen.
class TframeViewYearDaySet : public TframeViewSet {
public:
    explicit TframeViewYearDaySet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    QString GetItemText(TModelObject* object, int32_t column) override;
    bool AcceptObject(TModelObject* object) override;
};

class TframeViewHolidayList : public TframeViewObjectListed {
public:
    explicit TframeViewHolidayList(QWidget* parent = nullptr);
    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    TframeViewYearDaySet* frameViewYearDaySet1 = nullptr;
};

class TframeViewAccessException : public TframeViewObjectListed {
public:
    explicit TframeViewAccessException(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewAccessExceptionSet : public TframeViewSet {
public:
    explicit TframeViewAccessExceptionSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    bool AcceptObject(TModelObject* object) override;
};

// Whether a member of a set is listed: the rights judge it, or, for parts that the rights leave to
// their whole (a list's days, an access's exceptions), the object owning the set.
bool IsMemberOrOwnerPermitted(const TModelSet* set, TModelObject* member);

// The long name of a month (1 to 12) in the system's language; empty for another number.
QString LongMonthName(int32_t month);

} // namespace kord
