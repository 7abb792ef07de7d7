/*
 * Edits the time intervals of a cycle of days, with times held as fractions of a day from 0 to 1.
 * The control draws its rows through callbacks into this frame, which fetch lines from the working
 * copy and check one out of the mirror before it is written. Marking a span fills the two pickers,
 * and typing in a picker moves the span, with signals blocked where the code sets a picker itself
 * so the two do not chase each other. Add and Remove then apply the marked span, and the control's
 * OnChange reports the edit to the base class.
 */
#include "desk/editors/frameEditTimeLineSet.h"

#include "core/model/ModelMirrorSet.h"
#include "core/time/Schedule.h"
#include "core/time/TimeLine.h"
#include "desk/controls/TimeLineSetControl.h"

#include <QtCore/QLocale>
#include <QtCore/QTime>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <optional>

namespace kord {

namespace {

// A double, so that dividing a picker's whole milliseconds keeps the fraction: 18:00 is 64800000
// ms and gives 0.75.
constexpr double MillisecondsPerDay = 86400000.0;
// The smallest title column width in pixels, used by FitTitleColumn when the titles need less.
constexpr int DefaultTitleWidth = 24;

double PickerTime(const QTimeEdit* picker) {
    return picker->time().msecsSinceStartOfDay() / MillisecondsPerDay;
}

// 24:00 shows as 00:00.
void ShowTime(QTimeEdit* picker, double time) {
    // Rounding absorbs the floating point error of the fraction. The remainder turns the end of
    // the day, 1.0 or 86400000 ms, into 0, since QTime has no 24:00, while 0.5 stays 43200000 ms,
    // or 12:00.
    const auto msecs =
        static_cast<int>(std::llround(time * MillisecondsPerDay)) % static_cast<int>(MillisecondsPerDay);
    // Without the blocker, setTime would emit timeChanged and run dtpStartChange while the
    // selection is still being shown.
    const QSignalBlocker blocker(picker);
    picker->setTime(QTime::fromMSecsSinceStartOfDay(msecs));
}

QTimeEdit* NewTimePicker(QWidget* parent, const char* name) {
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat("HH:mm");
    // Pickers start disabled, as do Add and Remove; SelectionChanged enables all four once a span
    // is marked.
    picker->setEnabled(false);
    return picker;
}

} // namespace

TframeEditTimeLineSet::TframeEditTimeLineSet(QWidget* parent) : TframeEditObject(parent) {
    setObjectName("frameEditTimeLineSet");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlHeader = new QFrame(this);
    pnlHeader->setObjectName("pnlHeader");
    auto* header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(0, 0, 0, 4);
    dtpStart = NewTimePicker(pnlHeader, "dtpStart");
    lblDash = new QLabel("-", pnlHeader);
    lblDash->setObjectName("lblDash");
    dtpFinish = NewTimePicker(pnlHeader, "dtpFinish");
    btnAdd = new QPushButton(tr("Add"), pnlHeader);
    btnAdd->setObjectName("btnAdd");
    btnAdd->setEnabled(false);
    btnRemove = new QPushButton(tr("Remove"), pnlHeader);
    btnRemove->setObjectName("btnRemove");
    btnRemove->setEnabled(false);
    header->addWidget(dtpStart);
    header->addWidget(lblDash);
    header->addWidget(dtpFinish);
    header->addWidget(btnAdd);
    header->addWidget(btnRemove);
    header->addStretch(1);
    layout->addWidget(pnlHeader);

    TimeLineSet = new TTimeLineSetControl(this);
    TimeLineSet->SetHeaderColor(palette().color(QPalette::Button));
    TimeLineSet->SetIntervalColor(QColor(166, 202, 240));
    TimeLineSet->SetSelectionColor(QColor(0, 0, 128));
    TimeLineSet->SetBackgroundColor(palette().color(QPalette::Base));
    TimeLineSet->SetEditable(true);
    TimeLineSet->OnSelectionChange = [this] { SelectionChanged(); };
    TimeLineSet->OnChange = [this] { ControlChanged(TimeLineSet); };
    TimeLineSet->OnGetCount = [this] { return GetLineCount(); };
    TimeLineSet->OnGetTimeLine = [this](int32_t index, bool forWrite) {
        return GetTimeLine(index, forWrite);
    };
    // Without day names the title is left as the control passed it in, so the row numbers of
    // GetRowTitle are not used here.
    TimeLineSet->OnGetRowTitle = [this](int32_t index, QString& title) {
        if (FShowDayNames) title = GetRowTitle(index);
    };
    layout->addWidget(TimeLineSet, 1);

    QObject::connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(btnAdd); });
    QObject::connect(btnRemove, &QPushButton::clicked, this, [this] { btnAddClick(btnRemove); });
    QObject::connect(dtpStart, &QTimeEdit::timeChanged, this, [this] { dtpStartChange(dtpStart); });
    QObject::connect(dtpFinish, &QTimeEdit::timeChanged, this, [this] { dtpStartChange(dtpFinish); });
}

int32_t TframeEditTimeLineSet::GetLineCount() const {
    const auto* set = dynamic_cast<const TOBSet*>(GetWorkingCopy());
    return set ? set->GetCount() : 0;
}

void TframeEditTimeLineSet::ReadObject() {
    TframeEditObject::ReadObject();
    const auto* mirror = dynamic_cast<const TModelMirrorSet*>(GetWorkingCopy());
    const TModelSet* base = mirror ? mirror->GetBaseSet() : nullptr;
    const auto* schedule = base ? dynamic_cast<const TSchedule*>(base->GetOwner()) : nullptr;
    // Weekday names need a mirror whose base set is owned by a weekly schedule; in any other case
    // the rows are numbered. Each load works this out again and so replaces a value given through
    // SetDayNames.
    FShowDayNames = schedule && schedule->GetIsWeek();
    FitTitleColumn();
    TimeLineSet->Reload();
}

TOBPersistent* TframeEditTimeLineSet::CreateWorkingCopy() {
    TModelMirrorSet* mirror = TModelMirrorSet::Create();
    // New day lines belong to the schedule's set once written back.
    mirror->SetOwnerIsBase(true);
    return mirror;
}

void TframeEditTimeLineSet::CopyObject(TOBPersistent* source, TOBPersistent* destination) {
    CopyMirrorSet(source, destination);
}

TOBPersistent* TframeEditTimeLineSet::CreateApplyCopy() {
    return CreateMirrorApplyCopy(dynamic_cast<TModelMirrorSet*>(GetWorkingCopy()));
}

// Reading returns the line as the set holds it. Writing to a mirror checks the line out first, so
// the change lands in a copy and not in the schedule's own day. In direct edit there is no such
// step and the line itself is returned. An index out of range gives null.
TTimeLine* TframeEditTimeLineSet::GetTimeLine(int32_t index, bool forWrite) {
    auto* set = dynamic_cast<TOBSet*>(GetWorkingCopy());
    if (!set || index < 0 || index >= set->GetCount()) return nullptr;
    if (!GetDirectEdit() && forWrite)
        if (auto* mirror = dynamic_cast<TModelMirrorSet*>(set))
            return dynamic_cast<TTimeLine*>(mirror->CheckOut(index));
    return set->GetItemsAs<TTimeLine>(index);
}

QString TframeEditTimeLineSet::GetRowTitle(int32_t index) const {
    if (!FShowDayNames) return QString::number(index + 1);
    // Row 0 is Sunday; the locale counts from Monday (1) to Sunday (7).
    const int day = index % 7;
    return QLocale().dayName(day == 0 ? 7 : day, QLocale::ShortFormat);
}

void TframeEditTimeLineSet::SetDayNames(bool value) {
    FShowDayNames = value;
    FitTitleColumn();
    TimeLineSet->Reload();
}

void TframeEditTimeLineSet::SetLineCount(int32_t n) {
    auto* set = dynamic_cast<TModelSet*>(GetWorkingCopy());
    if (!set) return;
    // A negative count is treated as 0 and empties the set. An unchanged count returns early, so
    // the frame is not marked as changed for nothing.
    n = std::max(0, n);
    if (set->GetCount() == n) return;
    {
        // The lock is taken only in direct edit, where the set is the live one, and lasts until
        // the closing brace, so it spans all the deletions and additions below. The optional is
        // what lets one scope serve both cases.
        std::optional<TNotificationLock<TModelSet>> held;
        if (GetDirectEdit()) held.emplace(*set);
        // Lines go from the end, so the days that remain keep their index. The second loop relies
        // on Create adding each new line to the set it is given, since that is what raises the
        // count and ends the loop.
        while (set->GetCount() > n)
            set->Delete(set->GetCount() - 1);
        // Editing a copy, the new lines belong to the copy until the apply hands them to the schedule.
        while (set->GetCount() < n)
            TModelObject::Create<TTimeLine>(set, std::string());
    }
    if (GetDirectEdit()) return;
    // The column is fitted before the reload because a new count can need wider numbers, for
    // example when going from 9 to 10 rows.
    FitTitleColumn();
    TimeLineSet->Reload();
    // What the rows show now is what an apply writes.
    ControlChanged(TimeLineSet);
}

void TframeEditTimeLineSet::FitTitleColumn() {
    // The control's narrow default cuts weekday names and the numbers of a long cycle; the titles are
    // written 2 pixels inside their cells, framed by a pixel on each side.
    constexpr int Margins = 6;
    const QFontMetrics metrics(TimeLineSet->font());
    int widest = 0;
    if (FShowDayNames)
        for (int32_t day = 0; day < 7; ++day)
            widest = std::max(widest, metrics.horizontalAdvance(GetRowTitle(day)));
    else
        widest = metrics.horizontalAdvance(QString::number(std::max(1, GetLineCount())));
    // Numbered rows are measured by the highest number only, as it has the most digits. A widest
    // title of 30 pixels gives 36, while one of 10 gives 16 and falls back to 24.
    TimeLineSet->SetLabelWidth(std::max(DefaultTitleWidth, widest + Margins));
}

void TframeEditTimeLineSet::btnAddClick(QObject* sender) {
    // One handler serves both buttons: true puts the marked span in, and false, for any other
    // sender, cuts it out.
    TimeLineSet->ApplySelection(sender == btnAdd);
}

void TframeEditTimeLineSet::SelectionChanged() {
    const bool marked = TimeLineSet->GetHasSelection();
    for (QWidget* control : {static_cast<QWidget*>(dtpStart), static_cast<QWidget*>(dtpFinish),
                             static_cast<QWidget*>(btnAdd), static_cast<QWidget*>(btnRemove)})
        control->setEnabled(marked);
    if (!marked) {
        if (OnSelectionCleared) OnSelectionCleared();
        return;
    }
    const double a = TimeLineSet->GetSelectionStart().Time;
    const double b = TimeLineSet->GetSelectionEnd().Time;
    // A span can be dragged backwards, so the smaller time goes to the start picker and the larger
    // to the finish picker. A drag from 0.75 to 0.25 shows 06:00 and 18:00.
    ShowTime(dtpStart, std::min(a, b));
    ShowTime(dtpFinish, std::max(a, b));
    if (OnSelectionMade) OnSelectionMade();
}

void TframeEditTimeLineSet::dtpStartChange(QObject* sender) {
    TTimeLinePosition start = TimeLineSet->GetSelectionStart();
    start.Time = PickerTime(dtpStart);
    // A start typed later than the finish falls back to the beginning of the day. With the finish
    // at 12:00, typing 13:00 gives a start of 0 and the picker shows 00:00.
    if (sender == dtpStart && start.Time > TimeLineSet->GetSelectionEnd().Time) {
        start.Time = 0;
        ShowTime(dtpStart, 0);
    }
    TimeLineSet->SetSelectionStart(start);
    // The end is read again after the start has been set, and only its Time is replaced, so the
    // rest of the position stays as the control holds it. With a start of 18:00, a finish of 06:00
    // is 0.25 < 0.75 and becomes 1, the end of the day.
    TTimeLinePosition end = TimeLineSet->GetSelectionEnd();
    end.Time = PickerTime(dtpFinish);
    // A finish before the start is the end of the day, and so is 00:00 always: the picker shows a
    // span's 24:00 as 00:00, which read back as midnight would empty a span that starts at 00:00.
    if (end.Time < start.Time || end.Time <= 0) {
        end.Time = 1;
        ShowTime(dtpFinish, 0);
    }
    TimeLineSet->SetSelectionEnd(end);
}

} // namespace kord
