/*
 * Edits two kinds of object in one dialog, an access schedule or a work schedule, and decides by a
 * dynamic cast in each step which of them it holds. Loading sets the shared cycle controls and
 * shows one of two pages: the time line frame, which is given the access schedule's day intervals
 * directly, or the grid of work days, which is filled from the object and written back as text.
 * The period in the spin box drives the number of lines or grid rows, and a week fixes it at 7. In
 * the grid a row's position is the day's index, so rows dragged by the header are turned into
 * moves of their cells.
 */
#include "desk/editors/frmEditSchedule.h"

#include "core/time/Intervals.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "desk/controls/StringGridTimeHelper.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/frameEditTimeLineSet.h"

#include <QtCore/QDate>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStyleOptionHeader>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <vector>

namespace kord {

// These are source texts for translation; the constructor passes them through tr when it fills the
// list.
const char* const SScheduleNever = "Never";
const char* const SScheduleDayOnly = "Day only";
const char* const SScheduleAlways = "Always";

namespace {

// Upper limit of the period spin box, whose lower limit is 1.
constexpr int MaxPeriod = 65535;
// Columns 0 and 1 hold the start and finish of work, columns 2 and 3 those of the break;
// FillWorkDays and WriteWorkDays rely on this order.
constexpr int WorkDayColumns = 4;
constexpr int WorkDayColumnWidth = 72;
// The short weekday name of a day row counted from Sunday, in the operator's locale.
QString WeekdayTitle(int row) {
    // Qt numbers weekdays from 1 for Monday to 7 for Sunday. Row 0 therefore becomes 7, row 1
    // stays Monday, and row 8 wraps round to Monday again.
    const int day = row % 7;
    return QLocale().dayName(day == 0 ? 7 : day, QLocale::ShortFormat);
}

// Writes the grid's top-left caption on the table's corner button, which Qt draws without one.
class TCornerCaption : public QObject {
public:
    // The button is the parent of the filter, so the two are destroyed together and nobody has to
    // keep a pointer to the filter.
    TCornerCaption(QAbstractButton* corner, QString caption) : QObject(corner), FCaption(std::move(caption)) {
        corner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* corner = qobject_cast<QAbstractButton*>(watched);
        // Other events go on to the button, which keeps its usual behaviour of selecting the whole
        // table.
        if (!corner || event->type() != QEvent::Paint) return false;
        // The corner is drawn as a lone header section, so that the current style gives it the
        // look of the headers beside it.
        QStyleOptionHeader option;
        option.initFrom(corner);
        option.state |= QStyle::State_Raised | QStyle::State_Horizontal;
        if (corner->isDown()) option.state |= QStyle::State_Sunken;
        option.rect = corner->rect();
        option.position = QStyleOptionHeader::OnlyOneSection;
        option.text = FCaption;
        option.textAlignment = Qt::AlignCenter;
        QPainter painter(corner);
        corner->style()->drawControl(QStyle::CE_Header, &option, &painter, corner);
        // The paint event ends here; passing it on would let the button paint over the caption.
        return true;
    }

private:
    QString FCaption;
};

} // namespace

TfrmEditSchedule::TfrmEditSchedule(QWidget* parent) : TfrmEditModelObject(parent) {
    setObjectName("frmEditSchedule");
    setWindowTitle(tr("Edit schedule"));
    QGridLayout* general = GetGeneralLayout();
    // Both radio buttons have the same parent, which makes Qt treat them as an exclusive pair
    // without a button group.
    rbWeek = new QRadioButton(tr("Week schedule"), tsGeneral);
    rbWeek->setObjectName("rbWeek");
    rbPeriodic = new QRadioButton(tr("Period of schedule"), tsGeneral);
    rbPeriodic->setObjectName("rbPeriodic");
    sePeriod = new QSpinBox(tsGeneral);
    sePeriod->setObjectName("sePeriod");
    sePeriod->setRange(1, MaxPeriod);
    lblCLMSchedule = new QLabel(tr("CLM schedule"), tsGeneral);
    lblCLMSchedule->setObjectName("lblCLMSchedule");
    lblCLMSchedule->setToolTip(tr("Connection lost mode schedule"));
    cbCLMSchedule = new QComboBox(tsGeneral);
    cbCLMSchedule->setObjectName("cbCLMSchedule");
    // The row number is the numeric value of TCLMScheduleType: ReadObject and WriteObject cast
    // between the two, so a changed order of entries would change the meaning of stored values.
    cbCLMSchedule->addItems({tr(SScheduleNever), tr(SScheduleDayOnly), tr(SScheduleAlways)});
    lblCLMSchedule->setBuddy(cbCLMSchedule);
    // Although hidden here, the list still takes part in loading and writing, which carries an
    // access schedule's value through unchanged.
    lblCLMSchedule->hide();
    cbCLMSchedule->hide();
    lblStartDate = new QLabel(tr("Start date"), tsGeneral);
    lblStartDate->setObjectName("lblStartDate");
    dtpStartDate = new QDateEdit(tsGeneral);
    dtpStartDate->setObjectName("dtpStartDate");
    dtpStartDate->setCalendarPopup(true);
    lblStartDate->setBuddy(dtpStartDate);
    lblStartDate->hide();
    dtpStartDate->hide();
    general->addWidget(rbWeek, 3, 0, 1, 2);
    general->addWidget(rbPeriodic, 4, 0);
    general->addWidget(sePeriod, 4, 1, Qt::AlignLeft);
    general->addWidget(lblCLMSchedule, 5, 0);
    general->addWidget(cbCLMSchedule, 5, 1, Qt::AlignLeft);
    general->addWidget(lblStartDate, 6, 0);
    general->addWidget(dtpStartDate, 6, 1, Qt::AlignLeft);

    // The two pages bear the same title because ReadObject shows one of them and hides the other,
    // according to the kind of object.
    tsSchedule = new QWidget(pcMain);
    tsSchedule->setObjectName("tsSchedule");
    auto* intervals = new QVBoxLayout(tsSchedule);
    frameEditTimeLineSet1 = new TframeEditTimeLineSet(tsSchedule);
    frameEditTimeLineSet1->setObjectName("frameEditTimeLineSet1");
    intervals->addWidget(frameEditTimeLineSet1);
    pcMain->addTab(tsSchedule, tr("Intervals"));

    tsWorkDays = new QWidget(pcMain);
    tsWorkDays->setObjectName("tsWorkDays");
    auto* workDays = new QVBoxLayout(tsWorkDays);
    auto* captions = new QHBoxLayout();
    lblWorktime = new QLabel(tr("Worktime"), tsWorkDays);
    lblWorktime->setObjectName("lblWorktime");
    lblBreak = new QLabel(tr("Break"), tsWorkDays);
    lblBreak->setObjectName("lblBreak");
    sgWorkDays = new QTableWidget(0, WorkDayColumns, tsWorkDays);
    sgWorkDays->setObjectName("sgWorkDays");
    sgWorkDays->setHorizontalHeaderLabels({tr("Start"), tr("Finish"), tr("Start"), tr("Finish")});
    for (int column = 0; column < WorkDayColumns; ++column)
        sgWorkDays->setColumnWidth(column, WorkDayColumnWidth);
    sgWorkDays->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sgWorkDays->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    sgWorkDays->setTabKeyNavigation(true);
    // A row dragged by its title (once selected) takes its times to the day it is dropped on.
    sgWorkDays->verticalHeader()->setSectionsMovable(true);
    sgWorkDays->verticalHeader()->setFirstSectionMovable(true);
    // The corner button has no accessor in QTableWidget, so it is looked up among the child
    // widgets; the caption is left out if none is found.
    if (auto* corner = sgWorkDays->findChild<QAbstractButton*>()) new TCornerCaption(corner, tr("Day"));
    // The captions stand over their two columns each.
    captions->addSpacing(sgWorkDays->verticalHeader()->sizeHint().width() + sgWorkDays->frameWidth());
    lblWorktime->setFixedWidth(2 * WorkDayColumnWidth);
    lblBreak->setFixedWidth(2 * WorkDayColumnWidth);
    lblWorktime->setAlignment(Qt::AlignCenter);
    lblBreak->setAlignment(Qt::AlignCenter);
    captions->addWidget(lblWorktime);
    captions->addWidget(lblBreak);
    captions->addStretch(1);
    workDays->addLayout(captions);
    workDays->addWidget(sgWorkDays, 1);
    pcMain->addTab(tsWorkDays, tr("Intervals"));

    // OK would leave a marked span neither added nor removed; Apply stays.
    frameEditTimeLineSet1->SetDirectEdit(false);
    frameEditTimeLineSet1->OnSelectionMade = [this] { btnOk->setEnabled(false); };
    frameEditTimeLineSet1->OnSelectionCleared = [this] { btnOk->setEnabled(true); };
    FGridHelper = new TStringGridTimeHelper(this);
    FGridHelper->SetGrid(sgWorkDays);
    FGridHelper->OnChange = [this](QTableWidget* grid) { ControlChanged(grid); };

    // The header's move is turned into a move of the cells, so that a row's place is always its day.
    QObject::connect(sgWorkDays->verticalHeader(), &QHeaderView::sectionMoved, this,
                     [this](int, int from, int to) {
                         QHeaderView* header = sgWorkDays->verticalHeader();
                         {
                             // Moving the section back would emit sectionMoved again and start
                             // this handler a second time.
                             const QSignalBlocker blocker(header);
                             header->moveSection(to, from);
                         }
                         // With the header back in its old order, visual and logical rows agree,
                         // so both positions can be used as cell rows.
                         MoveWorkDay(from, to);
                     });
    // The clicked signal comes from the operator's action and not from setChecked, so loading an
    // object does not run the click handlers.
    QObject::connect(rbWeek, &QRadioButton::clicked, this, [this] { rbWeekClick(); });
    QObject::connect(rbPeriodic, &QRadioButton::clicked, this, [this] { rbPeriodicClick(); });
    QObject::connect(sePeriod, &QSpinBox::valueChanged, this, [this] { ControlChanged(sePeriod); });
    QObject::connect(cbCLMSchedule, &QComboBox::currentIndexChanged, this,
                     [this] { ControlChanged(cbCLMSchedule); });
    QObject::connect(dtpStartDate, &QDateEdit::dateChanged, this, [this] { ControlChanged(dtpStartDate); });
    resize(600, 440);
}

// Hands the day intervals to the frame once per object; for a work schedule the frame gets null.
// Setting the same object again leaves the frame as it is.
void TfrmEditSchedule::SetObject(TOBPersistent* object) {
    if (object == GetObject()) return;
    TfrmEditModelObject::SetObject(object);
    auto* schedule = dynamic_cast<TSchedule*>(object);
    frameEditTimeLineSet1->SetObject(schedule ? schedule->GetDayIntervals() : nullptr);
}

void TfrmEditSchedule::ReadObject() {
    TfrmEditModelObject::ReadObject();
    frameEditTimeLineSet1->Reload();
    if (auto* schedule = dynamic_cast<TSchedule*>(GetObject())) {
        // Qt does not let the checked button of an exclusive pair be unchecked directly, so both
        // are set and the one that receives true switches the other off.
        rbWeek->setChecked(schedule->GetIsWeek());
        rbPeriodic->setChecked(!schedule->GetIsWeek());
        sePeriod->setValue(schedule->GetPeriod());
        cbCLMSchedule->setCurrentIndex(static_cast<int>(schedule->GetCLMSchedule()));
        pcMain->setTabVisible(pcMain->indexOf(tsSchedule), true);
        pcMain->setTabVisible(pcMain->indexOf(tsWorkDays), false);
    } else if (auto* work = dynamic_cast<TWorkSchedule*>(GetObject())) {
        rbWeek->setChecked(work->GetIsWeek());
        rbPeriodic->setChecked(!work->GetIsWeek());
        sePeriod->setValue(std::max(1, work->GetPeriod()));
        dtpStartDate->setDate(ModelDateToQDate(work->GetStartDate()));
        pcMain->setTabVisible(pcMain->indexOf(tsSchedule), false);
        pcMain->setTabVisible(pcMain->indexOf(tsWorkDays), true);
        FillWorkDays();
        // Depends on the radio buttons and the period, and so follows them.
        UpdateStartDateVisibility();
    }
}

void TfrmEditSchedule::WriteObject() {
    TfrmEditModelObject::WriteObject();
    if (auto* schedule = dynamic_cast<TSchedule*>(GetObject())) {
        schedule->SetIsWeek(rbWeek->isChecked());
        // For a week the period is not written to an access schedule; a work schedule below
        // receives it in both cases.
        if (!schedule->GetIsWeek()) schedule->SetPeriod(sePeriod->value());
        // Without a selection the index is -1, which is taken as the first entry.
        schedule->SetCLMSchedule(static_cast<TCLMScheduleType>(std::max(0, cbCLMSchedule->currentIndex())));
    } else if (auto* work = dynamic_cast<TWorkSchedule*>(GetObject())) {
        work->SetIsWeek(rbWeek->isChecked());
        work->SetPeriod(sePeriod->value());
        work->SetStartDate(QDateToModelDate(dtpStartDate->date()));
        WriteWorkDays();
    }
}

void TfrmEditSchedule::UpdateControls(QObject* changed) {
    TfrmEditModelObject::UpdateControls(changed);
    // The period can be typed in periodic mode only; a week sets it to 7 just below.
    sePeriod->setEnabled(rbPeriodic->isChecked());
    if (changed == rbWeek) sePeriod->setValue(7);
    auto* work = dynamic_cast<TWorkSchedule*>(GetObject());
    // Choosing a periodic work schedule changes its titles and may call for its start date too.
    if (changed != rbWeek && changed != sePeriod && !(work && changed == rbPeriodic)) return;
    if (dynamic_cast<TSchedule*>(GetObject())) {
        // An access schedule gets here on a change to a week or of the period. Switching to
        // periodic keeps the number of lines, so rbPeriodicClick only has to change their names.
        frameEditTimeLineSet1->SetLineCount(sePeriod->value());
    } else if (work) {
        UpdateStartDateVisibility();
        // Shrinking the grid discards the times of the rows cut off: going from 7 days to 3 and
        // back leaves days 4 to 7 empty, and WriteWorkDays would store them as days off.
        sgWorkDays->setRowCount(sePeriod->value());
        UpdateDayTitles();
    }
}

void TfrmEditSchedule::UpdateStartDateVisibility() {
    // A cycle of one day is the same whatever date it counts from: a period of 1 hides the date, a
    // period of 2 shows it.
    const bool shown = rbPeriodic->isChecked() && sePeriod->value() > 1;
    dtpStartDate->setVisible(shown);
    // Its label goes with it.
    lblStartDate->setVisible(shown);
}

// The frame's lines get their weekday names here; the grid of a work schedule gets its titles in
// UpdateControls instead.
void TfrmEditSchedule::rbWeekClick() {
    if (dynamic_cast<TSchedule*>(GetObject())) frameEditTimeLineSet1->SetDayNames(true);
    ControlChanged(rbWeek);
}

void TfrmEditSchedule::rbPeriodicClick() {
    if (dynamic_cast<TSchedule*>(GetObject())) frameEditTimeLineSet1->SetDayNames(false);
    ControlChanged(rbPeriodic);
}

// Builds one title for each present row, so it has to run after the row count is set. The first
// row is Sunday in a week and 1 in a periodic schedule.
void TfrmEditSchedule::UpdateDayTitles() {
    QStringList titles;
    for (int row = 0; row < sgWorkDays->rowCount(); ++row)
        titles.append(rbWeek->isChecked() ? WeekdayTitle(row) : QString::number(row + 1));
    sgWorkDays->setVerticalHeaderLabels(titles);
}

// Carries the cells of one row to another place and closes the gap. Moving row 1 to row 3 takes
// row 1 out, puts row 2 into 1 and row 3 into 2, and then puts the taken cells into 3; moving row
// 3 to row 1 runs the same way with a step of -1.
void TfrmEditSchedule::MoveWorkDay(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= sgWorkDays->rowCount() || to >= sgWorkDays->rowCount())
        return;
    // takeItem removes the cell from the table without deleting it, so the caller owns the items
    // until they are put back. An empty cell gives null.
    const auto take = [&](int row) {
        std::vector<QTableWidgetItem*> items;
        for (int column = 0; column < WorkDayColumns; ++column)
            items.push_back(sgWorkDays->takeItem(row, column));
        return items;
    };
    // The target row has already been emptied by take, so skipping a null item leaves that cell
    // empty, as it was in its old row.
    const auto put = [&](int row, const std::vector<QTableWidgetItem*>& items) {
        for (int column = 0; column < WorkDayColumns; ++column)
            if (items[static_cast<size_t>(column)])
                sgWorkDays->setItem(row, column, items[static_cast<size_t>(column)]);
    };
    const std::vector<QTableWidgetItem*> moved = take(from);
    const int step = from < to ? 1 : -1;
    for (int row = from; row != to; row += step)
        put(row, take(row + step));
    put(to, moved);
    sgWorkDays->clearSelection();
    // The current column is -1 when no cell is current; the first column is used then.
    sgWorkDays->setCurrentCell(to, std::max(0, sgWorkDays->currentColumn()));
    ControlChanged(sgWorkDays);
}

void TfrmEditSchedule::FillWorkDays() {
    auto* work = dynamic_cast<TWorkSchedule*>(GetObject());
    if (!work) return;
    // Clears the cells first, because a day off writes nothing to its row and would otherwise keep
    // times from an earlier load.
    sgWorkDays->clearContents();
    sgWorkDays->setRowCount(work->GetPeriod());
    UpdateDayTitles();
    const auto put = [&](int row, int column, double time) {
        sgWorkDays->setItem(row, column, new QTableWidgetItem(TimeToText(time)));
    };
    for (int row = 0; row < work->GetPeriod(); ++row) {
        const TWorkDay* day = work->GetDay(row);
        if (!day) continue;
        put(row, 0, day->GetWork().Start);
        put(row, 1, day->GetWork().Finish);
        // A day without a break leaves columns 2 and 3 blank, which WriteWorkDays reads back as an
        // empty break.
        if (IsEmptyInterval(day->GetBreak())) continue;
        put(row, 2, day->GetBreak().Start);
        put(row, 3, day->GetBreak().Finish);
    }
}

void TfrmEditSchedule::WriteWorkDays() {
    auto* work = dynamic_cast<TWorkSchedule*>(GetObject());
    if (!work) return;
    // A cell that was never filled has no item at all and reads as an empty text, the same as one
    // holding only spaces.
    const auto text = [&](int row, int column) {
        const QTableWidgetItem* item = sgWorkDays->item(row, column);
        return item ? item->text().trimmed() : QString();
    };
    // The number of grid rows decides the length of the cycle, and it is set before the loop so
    // that each row has its day in the schedule.
    work->SetPeriod(sgWorkDays->rowCount());
    for (int row = 0; row < sgWorkDays->rowCount(); ++row) {
        if (text(row, 0).isEmpty() || text(row, 1).isEmpty()) {
            // Without a start or a finish the day is off.
            work->SetDay(row, nullptr);
            continue;
        }
        // A finish before the start is a shift across midnight and is stored as it is.
        const TInterval worktime{TextToTime(text(row, 0)), TextToTime(text(row, 1))};
        // A break needs both its times; with one of them missing it is stored as the empty
        // interval from 0 to 0.
        TInterval pause{0, 0};
        if (!text(row, 2).isEmpty() && !text(row, 3).isEmpty())
            pause = TInterval{TextToTime(text(row, 2)), TextToTime(text(row, 3))};
        // An existing day is changed in place. A new one is created in the schedule's own storage
        // only where the day was off before.
        TWorkDay* day = work->GetDay(row);
        if (!day) day = TWorkDay::Create(work->GetStorage());
        day->SetWork(worktime);
        day->SetBreak(pause);
        work->SetDay(row, day);
    }
}

} // namespace kord
