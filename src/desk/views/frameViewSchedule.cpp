/*
 * Shows schedules, days of the year, holiday lists and access exceptions, as detail rows or as
 * lists. A detail frame lets its base fill the common rows, casts the object to the class it
 * expects and adds its own rows if the cast succeeds. The schedule and holiday frames also pass a
 * set belonging to their object to a frame embedded below. The time line frame keeps no copy of
 * its data: its control asks for count, lines and titles through callbacks that look up the shown
 * set on every call.
 */
#include "desk/views/frameViewSchedule.h"

#include "core/time/AccessException.h"
#include "core/time/DayList.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "core/time/YearDay.h"
#include "desk/common/DisplayStrings.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/controls/TimeLineSetControl.h"
#include "desk/views/ViewFrameTexts.h"

#include <QtCore/QLocale>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kord {

namespace {

// Gives null both when the frame shows nothing and when its object is of another class, so callers
// test the result before use.
TTimelineSet* ShownTimeLines(const TframeViewObject& frame) {
    return dynamic_cast<TTimelineSet*>(frame.GetObject());
}

} // namespace

// The owner is asked only if the member itself is refused. Without a set, or with a set that has
// no owner, the member's own right decides alone.
bool IsMemberOrOwnerPermitted(const TModelSet* set, TModelObject* member) {
    return IsObjectPermitted(member) || (set && set->GetOwner() && IsObjectPermitted(set->GetOwner()));
}

QString LongMonthName(int32_t month) {
    if (month < 1 || month > 12) return {};
    return QLocale().monthName(month, QLocale::LongFormat);
}

// --- time lines

TframeViewTimeLineSet::TframeViewTimeLineSet(QWidget* parent) : TframeViewObject(parent) {
    setObjectName("frameViewTimeLineSet");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FControl = new TTimeLineSetControl(this);
    FControl->setObjectName("TimeLineSetControl1");
    FControl->SetEditable(false);
    FControl->SetHeaderColor(palette().color(QPalette::Button));
    FControl->SetIntervalColor(QColor(166, 202, 240));
    FControl->SetSelectionColor(QColor(0, 0, 128));
    FControl->SetBackgroundColor(palette().color(QPalette::Base));
    layout->addWidget(FControl);
    // The callbacks fetch the set anew each time, so showing another schedule needs no new wiring,
    // and without a set the control is told of zero rows.
    FControl->OnGetCount = [this] {
        TTimelineSet* set = ShownTimeLines(*this);
        return set ? set->GetCount() : 0;
    };
    // The write flag can be ignored because the control was made read-only above. A row outside
    // the set yields null instead of reaching GetTimeLine.
    FControl->OnGetTimeLine = [this](int32_t index, bool /*forWrite*/) -> TTimeLine* {
        TTimelineSet* set = ShownTimeLines(*this);
        return set && index >= 0 && index < set->GetCount() ? set->GetTimeLine(index) : nullptr;
    };
    FControl->OnGetRowTitle = [this](int32_t index, QString& title) { title = GetRowTitle(index); };
}

QString TframeViewTimeLineSet::GetRowTitle(int32_t row) const {
    TTimelineSet* set = ShownTimeLines(*this);
    const auto* schedule = set ? dynamic_cast<const TSchedule*>(set->GetOwner()) : nullptr;
    if (schedule && schedule->GetIsWeek()) {
        // Row 0 is Sunday, the seventh day of the locale's count.
        const int day = row % 7;
        // QLocale counts Monday as 1 and Sunday as 7, so row 0 becomes 7 and rows 1 to 6 stand for
        // themselves. In a longer set the days repeat: row 8 gives 8 % 7 = 1, Monday.
        return QLocale().dayName(day == 0 ? 7 : day, QLocale::ShortFormat);
    }
    return QString::number(row + 1);
}

void TframeViewTimeLineSet::Refresh() {
    FControl->Reload();
}

void TframeViewTimeLineSet::RegisterNotifier() {
    TframeViewObject::RegisterNotifier();
    // The registration is for time lines as a class, not for the shown ones, which is why
    // HandleNotification checks that the line belongs to the set.
    RegisterHandle(this, NotificationMask(nmChanged), _TimeLine);
}

void TframeViewTimeLineSet::UnregisterNotifier() {
    TframeViewObject::UnregisterNotifier();
    UnregisterHandle(this, _TimeLine);
}

void TframeViewTimeLineSet::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                               TObject* sender) {
    TframeViewObject::HandleNotification(kind, object, sender);
    TTimelineSet* set = ShownTimeLines(*this);
    if (kind == nmChanged && set && dynamic_cast<TTimeLine*>(object) && set->IndexOf(object) >= 0) Refresh();
}

// --- schedule

TframeViewSchedule::TframeViewSchedule(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewSchedule");
    pcAdditional = NewViewTabs(this, "pcAdditional");
    frameViewTimeLineSet1 = new TframeViewTimeLineSet;
    tsSchedule = AddViewTab(pcAdditional, "tsSchedule", "Schedule", frameViewTimeLineSet1);
    Splitter1 = AddBottomPart(pcAdditional);
}

void TframeViewSchedule::SetObject(TOBPersistent* object) {
    // Showing the same object again changes nothing, neither the rows nor the time lines.
    if (object == GetObject()) return;
    TframeViewObjectListed::SetObject(object);
    auto* schedule = dynamic_cast<TSchedule*>(GetObject());
    // GetRowTitle later asks this set for its owner to learn whether the schedule is weekly, so it
    // has to be the schedule's own set and not a copy without an owner.
    frameViewTimeLineSet1->SetObject(schedule ? schedule->GetDayIntervals() : nullptr);
    // Without a set the control has no rows to draw.
    if (!schedule) frameViewTimeLineSet1->Refresh();
}

void TframeViewSchedule::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* schedule = dynamic_cast<TSchedule*>(GetObject());
    if (!schedule) return;
    // A week schedule with a period of 7 reads "7 (Week schedule)"; other schedules show the bare
    // number.
    AddRow("Period",
           QString::number(schedule->GetPeriod()) + (schedule->GetIsWeek() ? " (Week schedule)" : ""));
    AddRow("CLM Schedule", EnumerationText(ClmScheduleStrings, schedule->GetCLMSchedule()));
}

// --- days of the year

TframeViewYearDay::TframeViewYearDay(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewYearDay");
}

void TframeViewYearDay::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* day = dynamic_cast<TYearDay*>(GetObject());
    if (!day) return;
    AddRow("Day", QString::number(day->GetDay()));
    AddRow("Month", LongMonthName(day->GetMonth()));
}

TframeViewYearDaySet::TframeViewYearDaySet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewYearDaySet");
    // A width of -1 leaves the column as wide as it is, since SetColumns resizes for zero and
    // above.
    SetColumns({"Name", "Day", "Month"}, {200, -1, -1});
    Sort(0, sdAscending);
}

void TframeViewYearDaySet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* day = dynamic_cast<const TYearDay*>(object);
    if (!day) return;
    item.SubItems << QString::number(day->GetDay()) << LongMonthName(day->GetMonth());
}

QString TframeViewYearDaySet::GetItemText(TModelObject* object, int32_t /*column*/) {
    const auto* day = dynamic_cast<const TYearDay*>(object);
    if (!day) return TframeViewSet::GetItemText(object, 0);
    // This is the sort key, not a shown text. With the month first and both numbers padded to two
    // digits, text order is calendar order: 5 March gives 03-05 and 12 November 11-12, while
    // unpadded 11-12 would sort before 3-5. The column is ignored, so a click on another header
    // keeps this order.
    return QString("%1-%2").arg(day->GetMonth(), 2, 10, QChar('0')).arg(day->GetDay(), 2, 10, QChar('0'));
}

// Widens the base test, which asks about the member alone, so that a right to the list owning the
// days is enough to show them.
bool TframeViewYearDaySet::AcceptObject(TModelObject* object) {
    return IsMemberOrOwnerPermitted(GetSet(), object);
}

TframeViewHolidayList::TframeViewHolidayList(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewHolidayList");
    frameViewYearDaySet1 = new TframeViewYearDaySet;
    Splitter1 = AddBottomPart(frameViewYearDaySet1);
}

void TframeViewHolidayList::SetObject(TOBPersistent* object) {
    TframeViewObjectListed::SetObject(object);
    auto* list = dynamic_cast<THolidaysList*>(GetObject());
    // An object that is no holiday list passes null, on which TframeViewSet::SetObject empties the
    // embedded list.
    frameViewYearDaySet1->SetObject(list ? list->GetHolidays() : nullptr);
}

// --- access exceptions

TframeViewAccessException::TframeViewAccessException(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewAccessException");
}

void TframeViewAccessException::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* exception = dynamic_cast<TAccessException*>(GetObject());
    if (!exception) return;
    AddRow("Schedule", GetObjectCaption(exception->GetSchedule()));
    AddRow("Day list", GetObjectCaption(exception->GetDayList()));
}

TframeViewAccessExceptionSet::TframeViewAccessExceptionSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewAccessExceptionSet");
    SetColumns({"Objects", "Schedule", "Day list"}, {150, 150, 150});
}

void TframeViewAccessExceptionSet::FillListItem(TViewListItem& item, TModelObject* object) {
    // The base call has to come first because it clears SubItems. The two captions appended
    // afterwards land in the second and third columns; the first column is drawn from Caption.
    TframeViewSet::FillListItem(item, object);
    const auto* exception = dynamic_cast<const TAccessException*>(object);
    if (!exception) return;
    item.SubItems << GetObjectCaption(exception->GetSchedule()) << GetObjectCaption(exception->GetDayList());
}

// An exception is listed when either it or the object owning the set is permitted, as with the
// days of a holiday list.
bool TframeViewAccessExceptionSet::AcceptObject(TModelObject* object) {
    return IsMemberOrOwnerPermitted(GetSet(), object);
}

} // namespace kord
