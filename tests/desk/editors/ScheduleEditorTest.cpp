// The schedule, year-day and holiday editors on each engine, as the dispatcher opens them: an access
// schedule's kind, period and intervals marked with the mouse or typed into the pickers; a work
// schedule's grid of work days; a day of the year bounded by its month; the holiday list's days in
// calendar order. What an editor applies another workstation reads.
#include "desk/editors/EditorFixture.h"

#include "core/time/DateTime.h"
#include "core/time/DayList.h"
#include "core/time/HolidaysList.h"
#include "core/time/Schedule.h"
#include "core/time/WorkSchedule.h"
#include "core/time/YearDay.h"
#include "desk/controls/TimeLineSetControl.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frameEditTimeLineSet.h"
#include "desk/editors/frameEditYearDaySet.h"
#include "desk/editors/frmEditHolidaysList.h"
#include "desk/editors/frmEditSchedule.h"
#include "desk/editors/frmEditYearDay.h"

#include <QtCore/QLocale>
#include <QtCore/QTime>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QTreeWidget>

#include <cmath>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// Times here are fractions of a day: 10 * Hour is 10:00 and 1.0 is 24:00. The intervals, the drags
// and the expected selection times share this unit.
constexpr double Hour = 1.0 / 24;

// Minutes of the day as "h:mm".
std::string Clock(double time) {
    // Rounded, not cut off: a multiple of Hour is inexact in binary, so a product just under 420
    // would otherwise read 6:59 instead of 7:00. A time of 1.0 gives 1440 minutes and so "24:00",
    // which keeps the end of a day apart from its start.
    const long minutes = std::lround(time * 1440);
    const std::string m = std::to_string(minutes % 60);
    // Minutes are padded and hours are not, so eight o'clock is "8:00" here while a cell of the
    // work-day grid reads "08:00". Expected texts have to follow whichever of the two they are
    // compared with.
    return std::to_string(minutes / 60) + ":" + (m.size() < 2 ? "0" : "") + m;
}

// A day line as "10:00-15:00 ...".
std::string LineText(const TTimeLine* line) {
    // A missing line has a text of its own, because a line that exists without intervals gives an
    // empty string and a test must be able to tell the two apart.
    if (!line) return "(none)";
    std::string text;
    for (const TInterval& interval : line->GetIntervalArray())
        text += (text.empty() ? "" : " ") + Clock(interval.Start) + "-" + Clock(interval.Finish);
    return text;
}

// The position in the result is the day's index. The length comes from the interval set's own
// count and not from the period, so comparing whole vectors also catches lines left behind when a
// period was shortened. A schedule without an interval set gives an empty vector.
std::vector<std::string> DayTexts(const TSchedule* schedule) {
    std::vector<std::string> days;
    for (int32_t i = 0; schedule->GetDayIntervals() && i < schedule->GetDayIntervals()->GetCount(); ++i)
        days.push_back(LineText(schedule->GetDayIntervals()->GetTimeLine(i)));
    return days;
}

// A work day as "8:00-17:00/12:00-13:00", a day off as "off".
std::vector<std::string> WorkDayTexts(const TWorkSchedule* schedule) {
    std::vector<std::string> days;
    // Here the period sets the length, unlike DayTexts, and a day without a TWorkDay object still
    // takes its place as "off".
    for (int32_t i = 0; i < schedule->GetPeriod(); ++i) {
        const TWorkDay* day = schedule->GetDay(i);
        // The times are printed as stored, with no check of their order: a night shift reads
        // "22:00-6:00" and an empty break "0:00-0:00".
        days.push_back(day ? Clock(day->GetWork().Start) + "-" + Clock(day->GetWork().Finish) + "/" +
                                 Clock(day->GetBreak().Start) + "-" + Clock(day->GetBreak().Finish)
                           : "off");
    }
    return days;
}

// Names come in the order the list displays them, so comparing with a fixed vector checks the
// sorting as well as the contents.
std::vector<std::string> ListNames(const QTreeWidget* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names.push_back(list->topLevelItem(i)->text(0).toStdString());
    return names;
}

// Each editor test prepares its objects inside Change, queues its dialog steps on a TModalDriver
// and then calls OpenObjectEditor, during which the steps run. Code after that call sees the
// closed editor's result, and ReadElsewhere then checks what was really stored.
class ScheduleEditorTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The operator's language is pinned: weekday and month names are compared.
        FLocale = QLocale();
        // The default locale belongs to the whole process, so the current one has to be saved
        // before this call and put back in TearDown; otherwise later tests would run in English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        QLocale::setDefault(FLocale);
        // The grid test leaves times on the clipboard, which is also shared by the whole process.
        QGuiApplication::clipboard()->clear();
        EditorTest::TearDown();
    }

    // Another workstation's reading of a stored object, under its own storage's lock.
    template <class T, class Fn>
    void ReadElsewhere(const T* object, Fn&& read) {
        // A separate client with its own storage is used so that the values come from the stored
        // data and not from the objects the editor has just changed in memory. The lock is
        // declared after the client, so it is released before the client is destroyed.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const T* stored = other.LoadIn(object);
        // A failed assertion leaves only this function: the reader is not called, the failure is
        // recorded and the calling test goes on.
        ASSERT_NE(stored, nullptr);
        read(*stored);
    }

    // A drag on the time-line control from one row and time to another, as the operator's mouse.
    static void Drag(TTimeLineSetControl& control, int fromRow, double fromTime, int toRow, double toTime) {
        // The control gives the bottom edge of a row, so half a row height is taken off to hit its
        // middle; a point on the edge could count as the neighbouring row. ClientOrigin then
        // shifts the point into the widget's own coordinates.
        const auto point = [&](int row, double time) {
            const QPoint bottom = control.PositionToPoint({row, time});
            return control.ClientOrigin() + QPoint(bottom.x(), bottom.y() - control.GetRowHeight() / 2);
        };
        QTest::mousePress(&control, Qt::LeftButton, Qt::NoModifier, point(fromRow, fromTime));
        // A move has no button of its own, hence NoButton, while the held left button goes into
        // the buttons state; without that the control could not tell a drag from plain hovering.
        // The event is sent directly, so it is handled before the release.
        QMouseEvent move(QEvent::MouseMove, point(toRow, toTime), control.mapToGlobal(point(toRow, toTime)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&control, &move);
        QTest::mouseRelease(&control, Qt::LeftButton, Qt::NoModifier, point(toRow, toTime));
    }

    // The default locale as it was before the test, held from SetUp to TearDown.
    QLocale FLocale;
};

} // namespace

// The dispatcher's editors for the time model's classes.
TEST_F(ScheduleEditorTest, TheDispatcherOpensTheTimeModelsOwnEditors) {
    TSchedule* schedule = nullptr;
    TWorkSchedule* work = nullptr;
    TYearDay* day = nullptr;
    Change([&] {
        schedule = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 access");
        work = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Tessornet_01 shifts");
        day = DayLists->GetHolidaysList()->GetHolidays()->Add(1, 5, "May Day");
    });
    EXPECT_EQ(EditorNameFor(schedule), "TfrmEditSchedule");
    // Both kinds of schedule share one editor class; the tests below tell them apart by which of
    // its two pages is visible.
    EXPECT_EQ(EditorNameFor(work), "TfrmEditSchedule");
    EXPECT_EQ(EditorNameFor(day), "TfrmEditYearDay");
    EXPECT_EQ(EditorNameFor(DayLists->GetHolidaysList()), "TfrmEditHolidaysList");
    // The name alone does not prove that the editor can be built, so one is created and its real
    // type checked. The form is not shown, and the unique_ptr destroys it.
    const std::unique_ptr<TfrmEditObject> form(CreateObjectEditor(work));
    EXPECT_NE(dynamic_cast<TfrmEditSchedule*>(form.get()), nullptr);
}

// "Week schedule" makes the period 7 and disables it, the rows titled Sunday to Saturday; a periodic
// schedule's rows are numbered, and a shorter period drops rows from the end at once.
TEST_F(ScheduleEditorTest, TheKindOfScheduleSetsThePeriodAndTheRowTitles) {
    TSchedule* schedule = nullptr;
    Change([&] {
        schedule = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 rota");
        schedule->SetPeriod(3);
    });
    TModalDriver driver;
    // The expectations sit inside a queued step, so a step that did not run would pass unnoticed.
    // The flag is set near its end and checked after the editor closes.
    bool checked = false;
    driver.Then([&](QDialog& dialog) {
        // The cast to a reference throws if another dialog is open, so the step cannot go on with
        // the wrong editor.
        auto& editor = dynamic_cast<TfrmEditSchedule&>(dialog);
        TframeEditTimeLineSet& frame = *editor.frameEditTimeLineSet1;
        const auto titles = [&] {
            std::vector<std::string> all;
            for (int32_t i = 0; i < frame.TimeLineSet->GetCount(); ++i)
                all.push_back(frame.TimeLineSet->GetRowTitle(i).toStdString());
            return all;
        };
        EXPECT_EQ(editor.windowTitle(), "Tessornet_01 rota");
        EXPECT_TRUE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsSchedule)));
        EXPECT_FALSE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsWorkDays)));
        EXPECT_TRUE(editor.rbPeriodic->isChecked());
        EXPECT_TRUE(editor.sePeriod->isEnabled());
        EXPECT_EQ(titles(), (std::vector<std::string>{"1", "2", "3"}));
        // isVisibleTo asks whether the control would show if the editor did, so the answer does
        // not depend on the window being on screen.
        EXPECT_FALSE(editor.cbCLMSchedule->isVisibleTo(&editor)) << "kept, but not shown";

        editor.rbWeek->click();
        EXPECT_EQ(editor.sePeriod->value(), 7);
        EXPECT_FALSE(editor.sePeriod->isEnabled());
        EXPECT_EQ(titles(), (std::vector<std::string>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
        // The title column holds the widest name whole, inside its cell's margins.
        EXPECT_GE(frame.TimeLineSet->GetLabelWidth(),
                  QFontMetrics(frame.TimeLineSet->font()).horizontalAdvance("Wed") + 6);
        EXPECT_TRUE(editor.btnApply->isEnabled());

        // Going back to a periodic schedule keeps the seven rows the week made and does not bring
        // back the stored period of 3; the titles change to numbers and the period can be edited
        // again.
        editor.rbPeriodic->click();
        EXPECT_TRUE(editor.sePeriod->isEnabled());
        EXPECT_EQ(titles(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
        editor.sePeriod->setValue(2);
        EXPECT_EQ(titles(), (std::vector<std::string>{"1", "2"}));
        checked = true;
        ClickLater(editor.btnCancel);
    });
    // The result is false because the editor was cancelled with nothing applied. The period went
    // from 3 to 7 to 2 in the editor, yet the schedule itself still has 3.
    EXPECT_FALSE(OpenObjectEditor(schedule, false));
    EXPECT_TRUE(checked);
    EXPECT_EQ(schedule->GetPeriod(), 3) << "cancelled";
}

// A week cut to a cycle of three days: the rows past the third go at once, a span marked over two of
// them with the mouse is added, OK is off while the span is marked; Apply stores three day lines that
// another workstation reads.
TEST_F(ScheduleEditorTest, AWeekShortenedToThreeDaysStoresThreeDayLinesWithTheMarkedSpan) {
    TSchedule* schedule = nullptr;
    Change([&] {
        schedule = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 week");
        schedule->SetIsWeek(true);
        // Each day gets a different hour, from 0:00-1:00 on Sunday to 6:00-7:00 on Saturday, so
        // the text of a surviving line shows which day it came from.
        for (int32_t day = 0; day < 7; ++day)
            schedule->GetDayIntervals()->GetTimeLine(day)->AddInterval({day * Hour, (day + 1) * Hour});
    });
    TModalDriver driver;
    bool checked = false;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditSchedule&>(dialog);
        TframeEditTimeLineSet& frame = *editor.frameEditTimeLineSet1;
        // The page has to be current and its pending events handled before the drag, because the
        // drag turns rows and times into pixels from the control's actual layout.
        editor.pcMain->setCurrentWidget(editor.tsSchedule);
        ProcessPendingEvents();
        EXPECT_TRUE(editor.rbWeek->isChecked());
        EXPECT_EQ(frame.GetRowTitle(0).toStdString(), "Sun");
        EXPECT_EQ(frame.GetLineCount(), 7);

        // The period field is disabled for a week, so the kind is changed before the period, as an
        // operator would have to do.
        editor.rbPeriodic->click();
        editor.sePeriod->setValue(3);
        EXPECT_EQ(frame.GetLineCount(), 3);
        EXPECT_EQ(frame.TimeLineSet->GetCount(), 3);

        // The drag runs from 10:18 on the second row to 14:42 on the third. The pickers then read
        // 10:00 and 15:00, so the ends settle on whole hours and small pixel rounding in the drag
        // does not matter.
        Drag(*frame.TimeLineSet, 1, 10.3 * Hour, 2, 14.7 * Hour);
        ASSERT_TRUE(frame.TimeLineSet->GetHasSelection());
        EXPECT_EQ(frame.dtpStart->time(), QTime(10, 0));
        EXPECT_EQ(frame.dtpFinish->time(), QTime(15, 0));
        EXPECT_TRUE(frame.btnAdd->isEnabled());
        EXPECT_FALSE(editor.btnOk->isEnabled()) << "a marked span is neither added nor removed yet";
        // The shortened period is already a change to apply, so the marked span holds back OK but
        // not Apply.
        EXPECT_TRUE(editor.btnApply->isEnabled());
        // The span is a block of hours repeated on each marked row, not one stretch running from
        // the first row into the next: rows 1 and 2 both gain 10:00-15:00. Adding also clears the
        // mark, which frees OK and disables Add.
        frame.btnAdd->click();
        EXPECT_FALSE(frame.TimeLineSet->GetHasSelection());
        EXPECT_TRUE(editor.btnOk->isEnabled());
        EXPECT_FALSE(frame.btnAdd->isEnabled());
        EXPECT_EQ(DayTexts(schedule)[1], "1:00-2:00") << "the stored line waits for the apply";

        editor.btnApply->click();
        EXPECT_TRUE(driver.Boxes.empty());
        checked = true;
        ClickLater(editor.btnCancel);
    });
    // True although Cancel closed the editor, because Apply had already stored the changes;
    // compare the cancelled editor in the test above.
    EXPECT_TRUE(OpenObjectEditor(schedule, false));
    EXPECT_TRUE(checked);
    const std::vector<std::string> expected = {"0:00-1:00", "1:00-2:00 10:00-15:00", "2:00-3:00 10:00-15:00"};
    EXPECT_EQ(DayTexts(schedule), expected);
    ReadElsewhere(schedule, [&](const TSchedule& stored) {
        EXPECT_FALSE(stored.GetIsWeek());
        EXPECT_EQ(stored.GetPeriod(), 3);
        EXPECT_EQ(DayTexts(&stored), expected);
    });
}

// The pickers are the keyboard's way to a span: a start later than the marked end becomes 00:00, a
// finish of 00:00 (or before the start) ends the span at 24:00 while the picker shows 00:00. Removing
// an empty span changes nothing and fails nowhere.
TEST_F(ScheduleEditorTest, ThePickersSetTheMarkedSpan) {
    TSchedule* schedule = nullptr;
    Change([&] {
        schedule = TModelObject::Create<TSchedule>(Schedules, "Tessornet_01 pickers");
        schedule->SetIsWeek(true);
    });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditSchedule&>(dialog);
        TframeEditTimeLineSet& frame = *editor.frameEditTimeLineSet1;
        TTimeLineSetControl& control = *frame.TimeLineSet;
        EXPECT_FALSE(frame.dtpStart->isEnabled()) << "nothing marked";
        // Both ends are put in place before the selection is switched on, and the pickers become
        // enabled and take their times from it.
        control.SetSelectionStart({1, 10 * Hour});
        control.SetSelectionEnd({2, 15 * Hour});
        control.SetHasSelection(true);
        EXPECT_TRUE(frame.dtpStart->isEnabled());
        EXPECT_EQ(frame.dtpStart->time(), QTime(10, 0));
        // 16:00 is later than the marked end of 15:00, so the start falls back to 0:00 and the end
        // stays where it was.
        frame.dtpStart->setTime(QTime(16, 0));
        EXPECT_EQ(frame.dtpStart->time(), QTime(0, 0));
        EXPECT_EQ(control.GetSelectionStart().Time, 0);
        // QTime has no 24:00, so the picker can only show 00:00 while the selection holds 1, the
        // end of the day. Tests of the finish therefore have to look at the control as well as at
        // the picker.
        frame.dtpFinish->setTime(QTime(0, 0));
        EXPECT_EQ(frame.dtpFinish->time(), QTime(0, 0));
        EXPECT_EQ(control.GetSelectionEnd().Time, 1);
        frame.btnAdd->click();
        EXPECT_EQ(LineText(frame.GetTimeLine(1, false)), "0:00-24:00");
        EXPECT_EQ(LineText(frame.GetTimeLine(2, false)), "0:00-24:00");
        // An empty text and not "(none)": the untouched row has a line, just without intervals.
        EXPECT_EQ(LineText(frame.GetTimeLine(3, false)), "");

        control.SetSelectionStart({1, 10 * Hour});
        control.SetSelectionEnd({1, 15 * Hour});
        control.SetHasSelection(true);
        // A start equal to the end is not later than it, so it is kept and the span has no length.
        // Removing it must leave the full day in one piece, not split at 15:00.
        frame.dtpStart->setTime(QTime(15, 0));
        EXPECT_EQ(control.GetSelectionStart().Time, 15 * Hour);
        EXPECT_EQ(control.GetSelectionEnd().Time, 15 * Hour);
        frame.btnRemove->click();
        EXPECT_EQ(LineText(frame.GetTimeLine(1, false)), "0:00-24:00");
        ClickLater(editor.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(schedule, false));
    EXPECT_TRUE(driver.Boxes.empty());
    ReadElsewhere(schedule, [&](const TSchedule& stored) {
        EXPECT_EQ(DayTexts(&stored),
                  (std::vector<std::string>{"", "0:00-24:00", "0:00-24:00", "", "", "", ""}));
    });
}

// The work-day grid: a day's work and break as stored, an empty break left empty; a day whose start is
// cleared becomes a day off, new times typed or pasted go in with an empty break 0-0, and a finish
// before the start stays a night shift. Another workstation reads the result.
TEST_F(ScheduleEditorTest, TheWorkDayGridWritesDaysOffEmptyBreaksAndNightShifts) {
    TWorkSchedule* work = nullptr;
    Change([&] {
        work = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Tessornet_01 shifts");
        work->SetIsWeek(true);
        // A day is created in the schedule's own storage, filled and then set at its index.
        // Indexes that are not set stay days off.
        const auto day = [&](int32_t index, TInterval worktime, TInterval pause) {
            TWorkDay* made = TWorkDay::Create(work->GetStorage());
            made->SetWork(worktime);
            made->SetBreak(pause);
            work->SetDay(index, made);
        };
        // Three cases for the grid: a day with a break, a day whose break is empty, and a night
        // shift that finishes at 6:00 after starting at 22:00.
        day(1, {8 * Hour, 17 * Hour}, {12 * Hour, 13 * Hour});
        day(2, {9 * Hour, 18 * Hour}, {0, 0});
        day(5, {22 * Hour, 6 * Hour}, {0, 0});
    });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditSchedule&>(dialog);
        QTableWidget& grid = *editor.sgWorkDays;
        // A cell may have no item at all, which counts as empty. Columns 0 to 3 are work start,
        // work finish, break start and break finish.
        const auto cell = [&](int row, int column) {
            const QTableWidgetItem* item = grid.item(row, column);
            return item ? item->text().toStdString() : std::string();
        };
        EXPECT_FALSE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsSchedule)));
        EXPECT_TRUE(editor.pcMain->isTabVisible(editor.pcMain->indexOf(editor.tsWorkDays)));
        EXPECT_FALSE(editor.dtpStartDate->isVisibleTo(&editor)) << "a weekly schedule";
        ASSERT_EQ(grid.rowCount(), 7);
        EXPECT_EQ(grid.verticalHeaderItem(0)->text(), "Sun");
        EXPECT_EQ(grid.verticalHeaderItem(6)->text(), "Sat");
        EXPECT_EQ(cell(1, 0) + " " + cell(1, 1) + " " + cell(1, 2) + " " + cell(1, 3),
                  "08:00 17:00 12:00 13:00");
        EXPECT_EQ(cell(2, 2) + cell(2, 3), "") << "an empty break shows empty";
        EXPECT_EQ(cell(5, 0) + " " + cell(5, 1), "22:00 06:00");
        editor.pcMain->setCurrentWidget(editor.tsWorkDays);
        ProcessPendingEvents();

        grid.setCurrentCell(1, 0);
        // The test clears just the start cell, and that is enough for Monday to be stored as "off"
        // when OK is clicked.
        QTest::keyClick(&grid, Qt::Key_Delete);
        EXPECT_EQ(cell(1, 0), "");
        EXPECT_TRUE(editor.btnApply->isEnabled()) << "Delete marks the editor modified";

        grid.setCurrentCell(3, 0);
        // The tab separates two cells, so the paste fills the start and the finish from the
        // current cell rightwards. The break cells stay empty and are stored as 0:00-0:00.
        QGuiApplication::clipboard()->setText("7:00\t15:30");
        QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
        grid.setCurrentCell(6, 0);
        // editItem needs an existing item, and a day off may have none in this cell.
        if (!grid.item(6, 0)) grid.setItem(6, 0, new QTableWidgetItem);
        grid.editItem(grid.item(6, 0));
        // While a cell is being edited, indexWidget returns its editing widget; a null here means
        // that the edit did not open or is not a line edit.
        auto* editorLine = qobject_cast<QLineEdit*>(grid.indexWidget(grid.model()->index(6, 0)));
        ASSERT_NE(editorLine, nullptr);
        // The typed time is left unfinished on purpose: Enter completes "23:0" to "23:00" and
        // moves to the finish column, where the next paste puts 7:00. The row becomes the night
        // shift 23:00-7:00.
        QTest::keyClicks(editorLine, "23:0");
        QTest::keyClick(editorLine, Qt::Key_Return);
        ProcessPendingEvents();
        EXPECT_EQ(cell(6, 0), "23:00");
        EXPECT_EQ(grid.currentColumn(), 1) << "Enter moves on";
        QGuiApplication::clipboard()->setText("7:00");
        QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
        ClickLater(editor.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(work, false));
    EXPECT_TRUE(driver.Boxes.empty());
    const std::vector<std::string> expected = {"off",
                                               "off",
                                               "9:00-18:00/0:00-0:00",
                                               "7:00-15:30/0:00-0:00",
                                               "off",
                                               "22:00-6:00/0:00-0:00",
                                               "23:00-7:00/0:00-0:00"};
    EXPECT_EQ(WorkDayTexts(work), expected);
    ReadElsewhere(work, [&](const TWorkSchedule& stored) {
        EXPECT_TRUE(stored.GetIsWeek());
        EXPECT_EQ(WorkDayTexts(&stored), expected);
    });
}

// A selected row dragged by its title takes its times to the day it is dropped on; the titles keep their
// places, and the days between move up by one.
TEST_F(ScheduleEditorTest, AWorkDayDraggedByItsTitleMovesToTheDayItIsDroppedOn) {
    TWorkSchedule* work = nullptr;
    Change([&] {
        work = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Tessornet_01 moved");
        work->SetIsWeek(true);
        // The two days start at 8:00 and 9:00 and each lasts eight hours, so the start alone shows
        // where a row has gone.
        for (const auto& [index, start] : {std::pair{1, 8}, std::pair{2, 9}}) {
            TWorkDay* made = TWorkDay::Create(work->GetStorage());
            made->SetWork({start * Hour, (start + 8) * Hour});
            made->SetBreak({12 * Hour, 13 * Hour});
            work->SetDay(index, made);
        }
    });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditSchedule&>(dialog);
        editor.pcMain->setCurrentWidget(editor.tsWorkDays);
        ProcessPendingEvents();
        QHeaderView& titles = *editor.sgWorkDays->verticalHeader();
        // Below a title's middle, where a row dragged down lands on that day.
        const auto at = [&](int row) {
            return QPoint(titles.width() / 2,
                          titles.sectionViewportPosition(row) + titles.sectionSize(row) * 3 / 4);
        };
        const auto send = [&](QEvent::Type type, int row, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at(row), titles.viewport()->mapToGlobal(at(row)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(titles.viewport(), &event);
        };
        // The click selects the row first, because only a selected row is dragged by its title;
        // the press that follows begins the drag.
        QTest::mouseClick(titles.viewport(), Qt::LeftButton, Qt::NoModifier, at(1));
        send(QEvent::MouseButtonPress, 1, Qt::LeftButton);
        // The pointer passes over each title in turn instead of jumping to the last one, as a real
        // drag would.
        for (int row = 2; row <= 4; ++row)
            send(QEvent::MouseMove, row, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, 4, Qt::NoButton);
        ProcessPendingEvents();
        // The header's own sections must not have moved: only the contents change rows, so row 4
        // is still Thursday and a row's index can still serve as its day.
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(titles.logicalIndex(row), row);
        EXPECT_EQ(editor.sgWorkDays->verticalHeaderItem(4)->text(), "Thu");
        const auto cell = [&](int row) {
            const QTableWidgetItem* item = editor.sgWorkDays->item(row, 0);
            return item ? item->text().toStdString() : std::string();
        };
        // Row 1 went to row 4, so the old rows 2, 3 and 4 are now 1, 2 and 3: 09:00 is on Monday
        // and the empty Wednesday is on Tuesday.
        EXPECT_EQ(cell(4), "08:00");
        EXPECT_EQ(cell(1), "09:00");
        EXPECT_EQ(cell(2), "");
        EXPECT_TRUE(editor.btnApply->isEnabled());
        ClickLater(editor.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(work, false));
    ReadElsewhere(work, [&](const TWorkSchedule& stored) {
        // The break moves together with the work times, and both days keep their full length.
        EXPECT_EQ(WorkDayTexts(&stored),
                  (std::vector<std::string>{"off", "9:00-17:00/12:00-13:00", "off", "off",
                                            "8:00-16:00/12:00-13:00", "off", "off"}));
    });
}

// A periodic work schedule of more than one day shows its start date already at opening, with its
// label; the kind and the period then show or hide it, and the rows follow the period.
TEST_F(ScheduleEditorTest, AWorkSchedulesStartDateShowsForAPeriodicCycle) {
    TWorkSchedule* work = nullptr;
    Change([&] {
        work = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Tessornet_01 rota");
        work->SetPeriod(3);
        work->SetStartDate(EncodeDate(2024, 3, 4));
    });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditSchedule&>(dialog);
        EXPECT_TRUE(editor.dtpStartDate->isVisibleTo(&editor));
        EXPECT_TRUE(editor.lblStartDate->isVisibleTo(&editor));
        EXPECT_EQ(editor.dtpStartDate->date(), QDate(2024, 3, 4));
        EXPECT_EQ(editor.sgWorkDays->rowCount(), 3);
        EXPECT_EQ(editor.sgWorkDays->verticalHeaderItem(2)->text(), "3");

        editor.rbWeek->click();
        EXPECT_FALSE(editor.dtpStartDate->isVisibleTo(&editor));
        EXPECT_FALSE(editor.lblStartDate->isVisibleTo(&editor));
        EXPECT_EQ(editor.sgWorkDays->rowCount(), 7);
        // Rows count from 0 and the week begins on Sunday, so row 2 is "Tue" in a week and "3" in
        // a cycle.
        EXPECT_EQ(editor.sgWorkDays->verticalHeaderItem(2)->text(), "Tue");
        editor.rbPeriodic->click();
        EXPECT_TRUE(editor.dtpStartDate->isVisibleTo(&editor));
        EXPECT_EQ(editor.sgWorkDays->verticalHeaderItem(2)->text(), "3");
        // In a cycle of one day each date falls on the same day, so a start date makes no
        // difference and is hidden.
        editor.sePeriod->setValue(1);
        EXPECT_FALSE(editor.dtpStartDate->isVisibleTo(&editor));
        EXPECT_EQ(editor.sgWorkDays->rowCount(), 1);
        // The period grows past one day again before the date is set, so the date is entered while
        // its picker is in use.
        editor.sePeriod->setValue(4);
        editor.dtpStartDate->setDate(QDate(2024, 5, 6));
        ClickLater(editor.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(work, false));
    ReadElsewhere(work, [&](const TWorkSchedule& stored) {
        EXPECT_FALSE(stored.GetIsWeek());
        EXPECT_EQ(stored.GetPeriod(), 4);
        EXPECT_EQ(stored.GetStartDate(), EncodeDate(2024, 5, 6));
    });
}

// The month bounds the day as in a common year: 31 becomes 28 in February, and 29 cannot be entered.
TEST_F(ScheduleEditorTest, TheYearDaysDayFollowsItsMonth) {
    TYearDay* day = nullptr;
    // Add takes the day before the month: this is 31 January, the longest day number, which
    // February then has to cut.
    Change([&] { day = DayLists->GetHolidaysList()->GetHolidays()->Add(31, 1, "Tessornet_01 day"); });
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditYearDay&>(dialog);
        EXPECT_EQ(editor.windowTitle(), "Tessornet_01 day");
        ASSERT_EQ(editor.cbMonth->count(), 12);
        EXPECT_EQ(editor.cbMonth->itemText(0), "January");
        EXPECT_EQ(editor.cbMonth->currentText(), "January");
        EXPECT_EQ(editor.seDay->value(), 31);
        // The list counts months from 0, so index 1 is February and is stored as month 2.
        editor.cbMonth->setCurrentIndex(1);
        EXPECT_EQ(editor.seDay->value(), 28);
        // The spin box limits a value to its maximum, so 29 is brought back to 28 and not refused
        // with a message.
        editor.seDay->setValue(29);
        EXPECT_EQ(editor.seDay->value(), 28);
        editor.cbMonth->setCurrentIndex(3);
        editor.seDay->setValue(31);
        EXPECT_EQ(editor.seDay->value(), 30) << "April";
        // Back to February with 30 in the field: it is cut to 28 once more, and this is the date
        // that gets stored.
        editor.cbMonth->setCurrentIndex(1);
        ClickLater(editor.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(day, false));
    ReadElsewhere(day, [&](const TYearDay& stored) {
        EXPECT_EQ(stored.GetMonth(), 2);
        EXPECT_EQ(stored.GetDay(), 28);
    });
}

// The holiday list shows its days by month, then by day. A new day cancelled in its editor is not in
// the list; one confirmed takes its place in the order and is stored with the list.
TEST_F(ScheduleEditorTest, TheHolidayListKeepsCalendarOrderAndACancelledNewDayIsNotInIt) {
    THolidaysList* holidays = DayLists->GetHolidaysList();
    ASSERT_NE(holidays, nullptr);
    // The days are added out of order, with two of them in May, so that sorting by month and
    // sorting by day within a month are both put to the test.
    Change([&] {
        holidays->GetHolidays()->Add(25, 12, "Christmas");
        holidays->GetHolidays()->Add(1, 5, "May Day");
        holidays->GetHolidays()->Add(1, 1, "New Year");
        holidays->GetHolidays()->Add(9, 5, "Tessornet_01 day");
    });
    const std::vector<std::string> before = {"New Year", "May Day", "Tessornet_01 day", "Christmas"};
    TModalDriver driver;
    // Kept outside the steps because the later ones read it too. It is valid while the list's
    // editor stays open, which it does underneath the day editors.
    TframeEditYearDaySet* frame = nullptr;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditHolidaysList&>(dialog);
        frame = editor.frameEditYearDaySet1;
        EXPECT_EQ(ListNames(frame->lvObjects), before);
        EXPECT_EQ(frame->lvObjects->topLevelItem(1)->text(1), "1");
        EXPECT_EQ(frame->lvObjects->topLevelItem(1)->text(2), "May");
        ClickLater(frame->btnAdd);
    });
    driver.Then([&](QDialog& dialog) {
        auto& day = dynamic_cast<TfrmEditYearDay&>(dialog);
        day.edName->setText("Never added");
        // Clicked at once, not later: a later click's timer may run the next step before the list has
        // taken the cancelled day out again.
        day.btnCancel->click();
    });
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditHolidaysList&>(dialog);
        EXPECT_EQ(ListNames(frame->lvObjects), before);
        // The working set is counted as well as the rows, since a cancelled day could vanish from
        // the view and still be stored with the list.
        EXPECT_EQ(frame->GetWorkingSet()->GetCount(), 4);
        ClickLater(editor.frameEditYearDaySet1->btnAdd);
    });
    driver.Then([&](QDialog& dialog) {
        auto& day = dynamic_cast<TfrmEditYearDay&>(dialog);
        day.edName->setText("Founders day");
        day.cbMonth->setCurrentIndex(1);
        day.seDay->setValue(14);
        day.btnOk->click();
    });
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditHolidaysList&>(dialog);
        // 14 February takes the second place, between 1 January and 1 May, though it was added
        // last.
        EXPECT_EQ(ListNames(frame->lvObjects),
                  (std::vector<std::string>{"New Year", "Founders day", "May Day", "Tessornet_01 day",
                                            "Christmas"}));
        // A day confirmed in its own editor reaches only the list editor's working set; the
        // holiday list itself still has its four days until OK.
        EXPECT_EQ(holidays->GetHolidays()->GetCount(), 4) << "the list waits for its own apply";
        ClickLater(editor.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(holidays, false));
    // The five steps alternate between the list's editor and a day's editor, so the test also
    // checks that the driver got through them all.
    EXPECT_TRUE(driver.Done());
    ReadElsewhere(holidays, [&](const THolidaysList& stored) {
        const TYearDaySet* days = stored.GetHolidays();
        // Four original days and the confirmed one. The new day is looked up by date and the
        // cancelled one by name, so each is checked in what was stored.
        ASSERT_EQ(days->GetCount(), 5);
        const TYearDay* founders = days->FindYearDay(14, 2);
        ASSERT_NE(founders, nullptr);
        EXPECT_EQ(founders->GetName(), "Founders day");
        EXPECT_EQ(days->GetItemByName("Never added"), nullptr);
    });
}
