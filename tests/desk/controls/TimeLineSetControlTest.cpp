// The time-line control on the offscreen platform: marking with the mouse (snapping, Shift, clicks on
// intervals, read-only), the layout's hit tests, adding and removing the marked span, scrolling while
// dragging at an edge, asking only for the rows it shows, and what it draws.
#include "support/DeskTestSupport.h"

#include "core/time/Intervals.h"
#include "core/time/TimeLine.h"
#include "desk/controls/TimeLineSetControl.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

constexpr double Minute = 1.0 / 1440;
constexpr int TitleWidth = 24;
constexpr int RowHeight = 20;

int Minutes(double time) {
    return static_cast<int>(std::lround(time * 1440));
}

// Seven day lines in a control whose day is 1440 pixels wide: one pixel a minute.
class TimeLineSetControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 7; ++i)
            Lines.push_back(TTimeLine::CreateDetached());
        Control.OnGetCount = [this] { return static_cast<int32_t>(Lines.size()); };
        Control.OnGetTimeLine = [this](int32_t index, bool forWrite) {
            if (forWrite) ++Writes;
            return Lines[static_cast<size_t>(index)].get();
        };
        Control.OnSelectionChange = [this] { ++SelectionChanges; };
        Control.OnChange = [this] { ++Changes; };
        Control.SetBackgroundColor(Qt::white);
        Control.SetEditable(true);
        ShowWithClient(TitleWidth + 1439, 8 * RowHeight);
    }

    void ShowWithClient(int width, int height) {
        const int frame = Control.frameWidth();
        Control.resize(width + 2 * frame, height + 2 * frame);
        Control.show();
        Control.Reload();
        ProcessPendingEvents();
    }

    // The widget point in the middle of a row at a minute of the day.
    QPoint At(int row, int minute) const {
        return Control.ClientOrigin() +
               QPoint(TitleWidth - 1 + minute, (row + 1) * RowHeight + RowHeight / 2);
    }

    void Move(QPoint point, bool shift) {
        QMouseEvent move(QEvent::MouseMove, point, Control.mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(&Control, &move);
    }

    // The application before the first widget.
    QApplication& Application = TestApplication();
    TTimeLineSetControl Control;
    std::vector<TTimeLinePtr> Lines;
    int Writes = 0;
    int SelectionChanges = 0;
    int Changes = 0;
};

struct TMove {
    int Row;
    int Minute;
    bool Shift;
};

struct TDragCase {
    const char* Name;
    int Row;
    int Minute;
    bool Shift;
    std::vector<TMove> Moves;
    // The marking once released: none, or rows and minutes.
    bool Marked;
    int StartRow = 0;
    int EndRow = 0;
    int StartMinute = 0;
    int EndMinute = 0;
};

} // namespace

// Each drag is pressed, moved through its points and released; the marking is then normalised.
TEST_F(TimeLineSetControlTest, ADragMarksTheSnappedRectangle) {
    const std::vector<TDragCase> cases = {
        {"an hour's step", 1, 620, false, {{3, 880, false}}, true, 1, 3, 600, 900},
        {"Shift held: a minute's step", 1, 620, true, {{3, 880, true}}, true, 1, 3, 620, 880},
        {"right to left, bottom up", 3, 880, false, {{1, 620, false}}, true, 1, 3, 600, 900},
        {"halves go to the even hour", 1, 30, false, {{1, 90, false}}, true, 1, 1, 0, 120},
        {"Shift pressed midway keeps the start snapped to the hour",
         1,
         620,
         false,
         {{2, 700, false}, {3, 880, true}},
         true,
         1,
         3,
         600,
         880},
        {"Shift released midway snaps the start to the hour",
         1,
         620,
         true,
         {{2, 707, true}, {3, 880, false}},
         true,
         1,
         3,
         600,
         900},
        {"both ends on one hour", 1, 610, false, {{2, 620, false}}, false},
        {"straight down at the press column", 1, 620, false, {{3, 620, false}}, false},
        {"back to the press column after a sideways move",
         1,
         620,
         false,
         {{3, 880, false}, {3, 620, false}},
         false},
    };
    for (const TDragCase& drag : cases) {
        SCOPED_TRACE(drag.Name);
        const Qt::KeyboardModifiers pressed = drag.Shift ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::mousePress(&Control, Qt::LeftButton, pressed, At(drag.Row, drag.Minute));
        EXPECT_FALSE(Control.GetHasSelection()) << "a press drops the marking";
        for (const TMove& move : drag.Moves)
            Move(At(move.Row, move.Minute), move.Shift);
        const TMove& last = drag.Moves.back();
        QTest::mouseRelease(&Control, Qt::LeftButton, last.Shift ? Qt::ShiftModifier : Qt::NoModifier,
                            At(last.Row, last.Minute));
        ASSERT_EQ(Control.GetHasSelection(), drag.Marked);
        if (!drag.Marked) continue;
        EXPECT_EQ(Control.GetSelectionStart().Row, drag.StartRow);
        EXPECT_EQ(Control.GetSelectionEnd().Row, drag.EndRow);
        EXPECT_EQ(Minutes(Control.GetSelectionStart().Time), drag.StartMinute);
        EXPECT_EQ(Minutes(Control.GetSelectionEnd().Time), drag.EndMinute);
    }
}

// While the drag goes straight down the marking is gone; a sideways move brings it back.
TEST_F(TimeLineSetControlTest, AVerticalMoveAtThePressColumnDropsTheMarkingUntilTheNextSidewaysMove) {
    QTest::mousePress(&Control, Qt::LeftButton, Qt::NoModifier, At(1, 620));
    Move(At(3, 880), false);
    EXPECT_TRUE(Control.GetHasSelection());
    Move(At(4, 620), false);
    EXPECT_FALSE(Control.GetHasSelection());
    Move(At(4, 700), false);
    EXPECT_TRUE(Control.GetHasSelection());
    QTest::mouseRelease(&Control, Qt::LeftButton, Qt::NoModifier, At(4, 700));
    EXPECT_EQ(Minutes(Control.GetSelectionStart().Time), 600);
    EXPECT_EQ(Minutes(Control.GetSelectionEnd().Time), 720);
}

// A click on an interval marks exactly that interval on that row; a click on an empty place only clears.
TEST_F(TimeLineSetControlTest, AClickOnAnIntervalMarksItExactlyAndElsewhereOnlyClears) {
    const TInterval interval{495.5 * Minute, 765.25 * Minute};
    Lines[2]->AddInterval(interval);
    QTest::mouseClick(&Control, Qt::LeftButton, Qt::NoModifier, At(2, 600));
    ASSERT_TRUE(Control.GetHasSelection());
    EXPECT_EQ(Control.GetSelectionStart().Row, 2);
    EXPECT_EQ(Control.GetSelectionEnd().Row, 2);
    EXPECT_EQ(Control.GetSelectionStart().Time, interval.Start);
    EXPECT_EQ(Control.GetSelectionEnd().Time, interval.Finish);
    EXPECT_DOUBLE_EQ(Control.GetStep(), Minute);

    const int before = SelectionChanges;
    QTest::mouseClick(&Control, Qt::LeftButton, Qt::NoModifier, At(3, 600));
    EXPECT_FALSE(Control.GetHasSelection());
    EXPECT_GT(SelectionChanges, before);
    EXPECT_EQ(Lines[3]->GetCount(), 0) << "a click changes no time line";
    EXPECT_EQ(Writes, 0);
}

// A read-only control never marks, by drag or by click; a press still drops a marking its owner set.
TEST_F(TimeLineSetControlTest, AReadOnlyControlNeverMarks) {
    Control.SetEditable(false);
    Lines[2]->AddInterval({480 * Minute, 720 * Minute});
    Control.SetSelectionStart({1, 0.25});
    Control.SetSelectionEnd({2, 0.5});
    Control.SetHasSelection(true);
    QTest::mousePress(&Control, Qt::LeftButton, Qt::NoModifier, At(1, 620));
    EXPECT_FALSE(Control.GetHasSelection());
    Move(At(3, 880), false);
    EXPECT_FALSE(Control.GetHasSelection());
    QTest::mouseRelease(&Control, Qt::LeftButton, Qt::NoModifier, At(3, 880));
    EXPECT_FALSE(Control.GetHasSelection());
    QTest::mouseClick(&Control, Qt::LeftButton, Qt::NoModifier, At(2, 600));
    EXPECT_FALSE(Control.GetHasSelection());
}

// Client points and positions as the layout places them: the header counts as the first row shown,
// points beyond the rows or the day are held to the last row and the day's end; halves snap to even.
TEST_F(TimeLineSetControlTest, HitTestPositionToPointAndSnapFollowTheLayout) {
    struct THit {
        QPoint Point;
        int Row;
        int Minute;
    };
    const std::vector<THit> hits = {
        {{TitleWidth - 1 + 620, 3 * RowHeight + 5}, 2, 620},
        {{TitleWidth - 1 + 60, 5}, 0, 60},
        {{0, RowHeight + 1}, 0, 0},
        {{TitleWidth - 1 + 1440 + 50, 2 * RowHeight}, 1, 1440},
        {{TitleWidth - 1 + 300, 40 * RowHeight}, 6, 300},
    };
    for (const THit& hit : hits) {
        SCOPED_TRACE(std::to_string(hit.Point.x()) + "," + std::to_string(hit.Point.y()));
        const TTimeLinePosition position = Control.HitTest(hit.Point.x(), hit.Point.y());
        EXPECT_EQ(position.Row, hit.Row);
        EXPECT_EQ(Minutes(position.Time), hit.Minute);
    }
    EXPECT_EQ(Control.PositionToPoint({2, 0.25}), QPoint(TitleWidth - 1 + 360, 4 * RowHeight - 1));
    EXPECT_EQ(Control.PositionToPoint({40, 2.0}), QPoint(TitleWidth - 1 + 1439, 9 * RowHeight - 1))
        << "held to the view and to one row past the last shown";

    struct TSnap {
        int Minute;
        double Step;
        int Snapped;
    };
    const double hour = 1.0 / 24;
    for (const TSnap& snap : std::vector<TSnap>{{30, hour, 0},
                                                {90, hour, 120},
                                                {150, hour, 120},
                                                {620, hour, 600},
                                                {880, hour, 900},
                                                {1420, hour, 1440},
                                                {620, Minute, 620}}) {
        SCOPED_TRACE(snap.Minute);
        EXPECT_EQ(Minutes(TTimeLineSetControl::Snap(snap.Minute * Minute, snap.Step)), snap.Snapped);
    }

    TTimeLineSetControl empty;
    EXPECT_EQ(empty.HitTest(300, 300).Row, 0);
    EXPECT_EQ(empty.HitTest(300, 300).Time, 0);
}

// Add puts the span into every marked row and Remove cuts it out; a row without an interval there stays
// as it was, yet the change is reported; afterwards nothing is marked.
TEST_F(TimeLineSetControlTest, ApplySelectionChangesEveryMarkedRowAndAlwaysReportsTheChange) {
    Lines[4]->AddInterval({0.5, 0.75});
    Control.SetSelectionStart({3, 0.625});
    Control.SetSelectionEnd({1, 0.25});
    Control.SetHasSelection(true);
    Control.ApplySelection(true);
    EXPECT_FALSE(Control.GetHasSelection());
    EXPECT_EQ(Changes, 1);
    for (int row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        const bool marked = row >= 1 && row <= 3;
        ASSERT_EQ(Lines[static_cast<size_t>(row)]->GetCount(), marked || row == 4 ? 1 : 0);
        if (marked) {
            EXPECT_EQ(Lines[static_cast<size_t>(row)]->GetIntervals(0), (TInterval{0.25, 0.625}));
        }
    }

    Control.SetSelectionStart({4, 0.25});
    Control.SetSelectionEnd({5, 0.375});
    Control.SetHasSelection(true);
    Control.ApplySelection(false);
    EXPECT_EQ(Changes, 2) << "nothing was there to remove, and the change is still reported";
    ASSERT_EQ(Lines[4]->GetCount(), 1);
    EXPECT_EQ(Lines[4]->GetIntervals(0), (TInterval{0.5, 0.75}));
    EXPECT_EQ(Lines[5]->GetCount(), 0);

    // An empty span removes nothing (the time line would refuse to cut it).
    Control.SetSelectionStart({4, 0.5});
    Control.SetSelectionEnd({4, 0.5});
    Control.SetHasSelection(true);
    EXPECT_NO_THROW(Control.ApplySelection(false));
    EXPECT_EQ(Lines[4]->GetCount(), 1);
    EXPECT_EQ(Changes, 3);

    Control.ApplySelection(true);
    EXPECT_EQ(Changes, 3) << "nothing happens without a marking";
}

// Held near the lower edge while dragging, the rows scroll by one a tick: the first tick after 500 ms,
// the next ones every 200 ms; away from the edge, or at the end, the timer stops. The day scrolls
// sideways the same way when it is wider than the view.
TEST_F(TimeLineSetControlTest, ADragHeldAtAnEdgeScrollsOneStepATick) {
    for (int i = 0; i < 23; ++i)
        Lines.push_back(TTimeLine::CreateDetached());
    Control.Reload();
    QScrollBar* vertical = Control.GetVerticalBar();
    QTimer* timer = Control.GetAutoScrollTimer();
    ASSERT_FALSE(vertical->isHidden()) << "30 rows, 7 shown";
    EXPECT_TRUE(Control.GetHorizontalBar()->isHidden());
    const auto tick = [&] { ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout")); };

    QTest::mousePress(&Control, Qt::LeftButton, Qt::NoModifier, At(2, 600));
    const QPoint bottom = Control.ClientOrigin() + QPoint(700, Control.ClientSize().height() - 5);
    Move(bottom, false);
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    tick();
    EXPECT_EQ(Control.GetTopRow(), 1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);
    tick();
    EXPECT_EQ(Control.GetTopRow(), 2);
    Move(bottom + QPoint(10, 0), false);
    EXPECT_EQ(timer->interval(), 200) << "a running timer keeps its pace";
    Move(At(3, 700), false);
    EXPECT_FALSE(timer->isActive()) << "away from the edge";
    QTest::mouseRelease(&Control, Qt::LeftButton, Qt::NoModifier, At(3, 700));

    vertical->setValue(vertical->maximum());
    EXPECT_EQ(Control.GetTopRow(), 23);
    QTest::mousePress(&Control, Qt::LeftButton, Qt::NoModifier, At(2, 600));
    Move(bottom, false);
    EXPECT_FALSE(timer->isActive()) << "nothing more to scroll";
    Move(Control.ClientOrigin() + QPoint(700, 5), false);
    ASSERT_TRUE(timer->isActive()) << "the top can still scroll";
    tick();
    EXPECT_EQ(Control.GetTopRow(), 22);
    QTest::mouseRelease(&Control, Qt::LeftButton, Qt::NoModifier, At(2, 600));
    EXPECT_FALSE(timer->isActive());

    Control.SetDayWidth(2880);
    Control.Reload();
    ASSERT_FALSE(Control.GetHorizontalBar()->isHidden());
    QTest::mousePress(&Control, Qt::LeftButton, Qt::NoModifier, At(2, 600));
    Move(Control.ClientOrigin() + QPoint(Control.ClientSize().width() - 5, 3 * RowHeight), false);
    ASSERT_TRUE(timer->isActive());
    tick();
    EXPECT_DOUBLE_EQ(Control.GetViewStart(), 10.0 / 2880);
    QTest::mouseRelease(&Control, Qt::LeftButton, Qt::NoModifier, At(2, 600));
}

// With fewer rows than fit no bar shows; a cycle of 65,535 days asks only for the rows it shows,
// at the top and scrolled to the end.
TEST_F(TimeLineSetControlTest, OnlyTheShownRowsAreAskedFor) {
    EXPECT_TRUE(Control.GetVerticalBar()->isHidden());
    EXPECT_TRUE(Control.GetHorizontalBar()->isHidden());

    std::set<int32_t> asked;
    std::set<int32_t> titled;
    const TTimeLinePtr day = TTimeLine::CreateDetached();
    day->AddInterval({0.25, 0.5});
    Control.OnGetCount = [] { return 65535; };
    Control.OnGetTimeLine = [&](int32_t index, bool) {
        asked.insert(index);
        return day.get();
    };
    Control.OnGetRowTitle = [&](int32_t index, QString&) { titled.insert(index); };
    Control.Reload();
    QScrollBar* vertical = Control.GetVerticalBar();
    ASSERT_FALSE(vertical->isHidden());
    (void)Control.grab();
    EXPECT_EQ(asked, (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(titled, asked);

    asked.clear();
    titled.clear();
    vertical->setValue(vertical->maximum());
    (void)Control.grab();
    EXPECT_EQ(asked, (std::set<int32_t>{65528, 65529, 65530, 65531, 65532, 65533, 65534}));
    EXPECT_EQ(titled, asked);
}

// The drawing: an interval fills its row from x(start) to x(finish), framed at both ends; the marking
// lies over it; an hour label that the title column or the right edge would cut is left out.
TEST_F(TimeLineSetControlTest, TheDrawingPlacesIntervalsMarkingAndOnlyWholeHourLabels) {
    Lines[1]->AddInterval({360 * Minute, 570 * Minute});
    Control.SetSelectionStart({3, 0.5});
    Control.SetSelectionEnd({3, 13.0 / 24});
    Control.SetHasSelection(true);
    const QImage image = Control.grab().toImage();
    const QPoint origin = Control.ClientOrigin();
    const auto pixel = [&](int x, int y) { return QColor(image.pixel(origin + QPoint(x, y))); };
    const int xStart = TitleWidth - 1 + 360;
    const int xFinish = TitleWidth - 1 + 570;
    const int middle = 2 * RowHeight + RowHeight / 2;
    EXPECT_EQ(pixel(xStart, middle), QColor(Qt::black));
    EXPECT_EQ(pixel(xFinish, middle), QColor(Qt::black));
    for (int x = xStart + 1; x < xFinish; ++x)
        ASSERT_EQ(pixel(x, middle), Control.GetIntervalColor()) << x;
    EXPECT_EQ(pixel(xStart - 1, middle), QColor(Qt::white));
    EXPECT_EQ(pixel(xFinish + 1, middle), QColor(Qt::white));

    const int markedRow = 4 * RowHeight + RowHeight / 2;
    EXPECT_EQ(pixel(TitleWidth - 1 + 720, markedRow), Control.GetSelectionColor());
    EXPECT_EQ(pixel(TitleWidth - 1 + 780, markedRow), Control.GetSelectionColor());
    EXPECT_EQ(pixel(TitleWidth - 1 + 781, markedRow), QColor(Qt::white));
    EXPECT_EQ(pixel(TitleWidth - 1 + 719, markedRow), QColor(Qt::white));

    // Whether the header holds black text pixels in the box of an hour label placed at x.
    const QFontMetrics metrics(Control.font());
    // The frame lines at the title column's edge and at the view's end are left out.
    const auto labelDrawn = [&](const QImage& header, int hour, int x) {
        const int width = metrics.horizontalAdvance(QString::number(hour));
        const int viewEnd = Control.PositionToPoint({0, 1}).x();
        for (int px = x - width / 2; px < x - width / 2 + width; ++px)
            for (int py = 1; py < RowHeight - 6; ++py) {
                if (px == TitleWidth - 1 || px == viewEnd) continue;
                if (px >= 0 && px < Control.ClientSize().width() &&
                    QColor(header.pixel(origin + QPoint(px, py))) == QColor(Qt::black))
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(labelDrawn(image, 12, Control.PositionToPoint({0, 0.5}).x())) << "a label that fits";

    // A day twice as wide as the view, scrolled so that 03:00 sits on the title column's edge.
    Control.SetHasSelection(false);
    Control.SetDayWidth(2880);
    Control.Reload();
    QScrollBar* horizontal = Control.GetHorizontalBar();
    ASSERT_FALSE(horizontal->isHidden());
    horizontal->setValue(360);
    const int x3 = Control.PositionToPoint({0, 3.0 / 24}).x();
    ASSERT_EQ(x3, TitleWidth - 1);
    QImage scrolled = Control.grab().toImage();
    EXPECT_FALSE(labelDrawn(scrolled, 3, x3)) << "cut by the title column";
    EXPECT_TRUE(labelDrawn(scrolled, 6, Control.PositionToPoint({0, 6.0 / 24}).x()));

    // Scrolled so that 21:00 is in view but its label would pass the right edge.
    const int width21 = metrics.horizontalAdvance("21");
    QScrollBar* vertical = Control.GetVerticalBar();
    const int areaWidth = Control.ClientSize().width() - (vertical->isHidden() ? 0 : vertical->width());
    bool found = false;
    for (int value = horizontal->minimum(); value <= horizontal->maximum() && !found; ++value) {
        horizontal->setValue(value);
        const int x21 = Control.PositionToPoint({0, 21.0 / 24}).x();
        const bool inView = x21 < Control.PositionToPoint({0, 1}).x();
        found = inView && x21 - width21 / 2 + width21 > areaWidth && x21 + 2 < areaWidth;
    }
    ASSERT_TRUE(found);
    scrolled = Control.grab().toImage();
    EXPECT_FALSE(labelDrawn(scrolled, 21, Control.PositionToPoint({0, 21.0 / 24}).x())) << "cut by the edge";
}
