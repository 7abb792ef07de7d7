/*
 * Turns worktime exceptions, worktime assignments and location adjustments into text, either as
 * the labelled rows of a single exception or as the columns of three lists. Each list calls the
 * base fill first and then appends its own sub items, so that column n of a list is sub item n -
 * 1. The same fill gives ordinary columns their sort text, while the columns named in a
 * constructor's date set are ordered by the moment GetColumnDate returns. Captions, sub item
 * order, date set and GetColumnDate therefore have to change together.
 */
#include "desk/views/frameViewWorktime.h"

#include "core/access/Room.h"
#include "core/model/Interval.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorktimeTypes.h"
#include "core/time/DateTime.h"
#include "core/time/PredefinedPeriod.h"
#include "desk/views/ViewFrameTexts.h"

#include <cmath>

namespace kord {

namespace {

// The model's date and date-time forms.
const char* const WorktimeDateTimeFormat = "dd.mm.yy hh:nn";

QString WorktimeDate(double moment) {
    return QString::fromStdString(FormatDate(ModelString(sDateFormat), moment));
}

QString WorktimeDateTime(double moment) {
    return QString::fromStdString(FormatDateTime(WorktimeDateTimeFormat, moment));
}

QString Holders(TCardHolderSet* holders, int32_t maxLength) {
    return QString::fromStdString(ModelObjectSetToString(holders, maxLength, std::string(), ", "));
}

// Two decimals and a point whatever the user's locale: 7.5 becomes "7.50". The width of 2 never
// pads, because a finite number written this way already takes at least four characters.
QString Tax(double tax) {
    return QString::asprintf("%2.2f", tax);
}

} // namespace

// --- one exception

TframeViewWorktimeException::TframeViewWorktimeException(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewWorktimeException");
}

// Serves both an exception and an exception type: each passes the TTRRuleSingle cast, and the
// second cast tells them apart. For another object, or none, only the base rows remain.
void TframeViewWorktimeException::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* rule = dynamic_cast<TTRRuleSingle*>(GetObject());
    if (!rule) return;
    auto* type = dynamic_cast<TWorktimeExceptionType*>(rule);
    if (!type) {
        // An exception without a type keeps its row, with an empty value.
        const TWorktimeExceptionType* ruleType = rule->GetWorktimeExceptionType();
        AddRow("Exception type", ruleType ? QString::fromStdString(ruleType->GetName()) : QString());
    }
    AddRow("Employee", Holders(rule->GetCardHolders(), 255));
    if (type) {
        // A period text may hold "%d" as the place of the day count; replace works in place and
        // leaves a text without it unchanged.
        QString period = EnumerationText(PredefinedPeriodStringFormats, type->GetDefaultPeriod());
        AddRow("Default period", period.replace("%d", QString::number(type->GetDays())));
    } else {
        const TInterval interval = rule->GetInterval();
        AddRow("Start", WorktimeDate(interval.Start));
        AddRow("Finish", WorktimeDate(interval.Finish));
    }
    AddRow("Modification date", WorktimeDateTime(rule->GetLastModified()));
    AddObjectRow("Room", rule->GetRoom());
    AddRow("Tax", Tax(rule->GetTax()));
    AddRow("Subject", EnumerationText(TimeRegistrationSubjectStrings, rule->GetSubject()));
}

// --- lists

TframeViewDatedSet::TframeViewDatedSet(QWidget* parent, std::set<int32_t> dateColumns)
    : TframeViewSet(parent), FDateColumns(std::move(dateColumns)) {
    EditOnDoubleClick = true;
}

// An ordinary column is ordered by the very text it shows. To get it a whole scratch row is filled
// for each call, so FillListItem should stay cheap; the cached row used for painting is not
// touched.
QString TframeViewDatedSet::GetItemText(TModelObject* object, int32_t column) {
    if (FDateColumns.count(column)) {
        // Written so that text order is time order.
        const double moment = GetColumnDate(object, column);
        // Shown day first, 02.01.25 would sort before 31.12.24; with the year first, 2024-12-31
        // comes before 2025-01-02.
        return QString::fromStdString(FormatDateTime("yyyy-mm-dd hh:nn:ss", moment));
    }
    TViewListItem item;
    FillListItem(item, object);
    if (column == 0) return item.Caption;
    // Column 1 is sub item 0. An object that FillListItem turned away has fewer sub items and gets
    // an empty text instead of an index out of range.
    return column - 1 < item.SubItems.size() ? item.SubItems[column - 1] : QString();
}

// Date columns count from 0 at "Exception": 3 is Start, 4 is Finish and 5 is Modification date.
TframeViewWorktimeExceptionSet::TframeViewWorktimeExceptionSet(QWidget* parent)
    : TframeViewDatedSet(parent, {3, 4, 5}) {
    setObjectName("frameViewWorktimeExceptionSet");
    SetColumns(
        {"Exception", "Type", "Employee", "Start", "Finish", "Modification date", "Room", "Tax", "Subject"},
        {120, 120, 120, 70, 70, 100, 100, -1, 120});
}

void TframeViewWorktimeExceptionSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    auto* rule = dynamic_cast<TTRRuleSingle*>(object);
    if (!rule) return;
    const TInterval interval = rule->GetInterval();
    // The eight values follow the captions from "Type" to "Subject"; a value added or moved here
    // needs the same change in SetColumns and, for dates, in the column numbers.
    item.SubItems << GetObjectCaption(rule->GetWorktimeExceptionType())
                  << Holders(rule->GetCardHolders(), 255) << WorktimeDate(interval.Start)
                  << WorktimeDate(interval.Finish) << WorktimeDateTime(rule->GetLastModified())
                  << GetObjectCaption(rule->GetRoom()) << Tax(rule->GetTax())
                  << EnumerationText(TimeRegistrationSubjectStrings, rule->GetSubject());
}

// Reached for columns 3, 4 and 5 only, so whatever is neither 5 nor 3 is Finish. An object of
// another class gives 0, which puts all such rows at one moment.
double TframeViewWorktimeExceptionSet::GetColumnDate(TModelObject* object, int32_t column) {
    auto* rule = dynamic_cast<TTRRuleSingle*>(object);
    if (!rule) return 0;
    if (column == 5) return rule->GetLastModified();
    const TInterval interval = rule->GetInterval();
    return column == 3 ? interval.Start : interval.Finish;
}

TframeViewAssignmentSet::TframeViewAssignmentSet(QWidget* parent) : TframeViewDatedSet(parent, {1, 2}) {
    setObjectName("frameViewAssignmentSet");
    SetColumns({"Reason", "Valid from", "Expires", "Worktime name", "Employees"}, {200, 70, 70, 150, 200});
}

void TframeViewAssignmentSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    auto* assignment = dynamic_cast<TAssignment*>(object);
    if (!assignment) return;
    // Start and Finish must stay first here: they are columns 1 and 2 of the date set.
    item.SubItems << WorktimeDate(assignment->GetInterval().Start)
                  << WorktimeDate(assignment->GetInterval().Finish)
                  << GetObjectCaption(assignment->GetWorktimeScheme())
                  << Holders(assignment->GetCardHolders(), 200);
}

double TframeViewAssignmentSet::GetColumnDate(TModelObject* object, int32_t column) {
    auto* assignment = dynamic_cast<TAssignment*>(object);
    if (!assignment) return 0;
    return column == 1 ? assignment->GetInterval().Start : assignment->GetInterval().Finish;
}

TframeViewPersonLocationAdjustmentSet::TframeViewPersonLocationAdjustmentSet(QWidget* parent)
    : TframeViewDatedSet(parent, {1, 2}) {
    setObjectName("frameViewPersonLocationAdjustmentSet");
    SetColumns({"Reason", "Valid from", "Expires", "Room", "Employees"}, {200, 70, 70, 150, 200});
}

void TframeViewPersonLocationAdjustmentSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    auto* adjustment = dynamic_cast<TPersonLocationAdjustment*>(object);
    if (!adjustment) return;
    // The room may be absent; its cell is then empty, which keeps the employees in column 4.
    const TRoom* room = adjustment->GetRoom();
    item.SubItems << WorktimeDate(adjustment->GetSingleInterval().Start)
                  << WorktimeDate(adjustment->GetSingleInterval().Finish)
                  << (room ? QString::fromStdString(room->GetName()) : QString())
                  << Holders(adjustment->GetCardHolders(), 200);
}

double TframeViewPersonLocationAdjustmentSet::GetColumnDate(TModelObject* object, int32_t column) {
    auto* adjustment = dynamic_cast<TPersonLocationAdjustment*>(object);
    if (!adjustment) return 0;
    return column == 1 ? adjustment->GetSingleInterval().Start : adjustment->GetSingleInterval().Finish;
}

} // namespace kord
