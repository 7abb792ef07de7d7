#pragma once
// Rows of day time lines on a one-day time scale, drawn by the control itself, on which the operator
// marks a rectangle (a range of rows and a span of the day) with the mouse; the owner then adds that
// span to every marked row or cuts it out of them (ApplySelection). The control owns no data: it asks its
// owner for the number of rows, a row's time line and a row's title, and only for the rows it shows, so
// a cycle of tens of thousands of days costs no more than a week.
//
// All coordinates below are client coordinates: inside the sunken edge, the origin at its top-left
// corner (ClientOrigin in the widget's own coordinates).
#include <QtGui/QColor>
#include <QtWidgets/QFrame>

#include <cstdint>
#include <functional>

class QScrollBar;
class QTimer;

namespace kord {

class TTimeLine;
struct TInterval;

// A corner of the marked rectangle: a row and a time of day (0 is 00:00, 1 is 24:00).
struct TTimeLinePosition {
    int32_t Row = 0;
    double Time = 0;
};

class TTimeLineSetControl : public QFrame {
public:
    explicit TTimeLineSetControl(QWidget* parent = nullptr);

    // What the owner answers. Without a count handler there are no rows; without a time-line handler
    // every row is empty.
    std::function<int32_t()> OnGetCount;
    // The time line of a row; forWrite only when the control is about to change it.
    std::function<TTimeLine*(int32_t index, bool forWrite)> OnGetTimeLine;
    // Called with the title preset to the row's number (index + 1); may replace it.
    std::function<void(int32_t index, QString& title)> OnGetRowTitle;
    std::function<void()> OnSelectionChange;
    // After a marked span was added or removed.
    std::function<void()> OnChange;

    // Back to the first row and the start of the day, for rows that changed; the marking stays.
    void Reload();

    // Adds (or removes) the marked span on every marked row, drops the marking and reports the change;
    // nothing without a marking or without rows.
    void ApplySelection(bool add);

    TTimeLinePosition HitTest(int x, int y) const;
    // Whether the point lies inside an interval of its row's time line: that row and a copy of it.
    bool IntervalAt(int x, int y, int32_t& row, TInterval& interval) const;
    // The point of a position: x on the scale, y on the bottom line of its row.
    QPoint PositionToPoint(const TTimeLinePosition& position) const;
    // The time rounded to a whole multiple of the step, halves to the even multiple.
    static double Snap(double time, double step);

    int32_t GetCount() const;
    TTimeLine* GetTimeLine(int32_t index, bool forWrite) const;
    QString GetRowTitle(int32_t index) const;

    const QColor& GetBackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& value);
    const QColor& GetHeaderColor() const { return FHeaderColor; }
    void SetHeaderColor(const QColor& value);
    const QColor& GetIntervalColor() const { return FIntervalColor; }
    void SetIntervalColor(const QColor& value);
    const QColor& GetSelectionColor() const { return FSelectionColor; }
    void SetSelectionColor(const QColor& value);

    bool GetEditable() const { return FEditable; }
    void SetEditable(bool value) { FEditable = value; }
    bool GetHasSelection() const { return FHasSelection; }
    void SetHasSelection(bool value);
    const TTimeLinePosition& GetSelectionStart() const { return FSelectionStart; }
    void SetSelectionStart(const TTimeLinePosition& position);
    const TTimeLinePosition& GetSelectionEnd() const { return FSelectionEnd; }
    void SetSelectionEnd(const TTimeLinePosition& position);

    // The snapping steps without and with Shift held, and the one in force.
    double GetCoarseStep() const { return FCoarseStep; }
    void SetCoarseStep(double value) { FCoarseStep = value; }
    double GetFineStep() const { return FFineStep; }
    void SetFineStep(double value) { FFineStep = value; }
    double GetStep() const { return FStep; }

    // The title column's width (0 or less: what the scale leaves), the whole day's width (0 or less: the
    // width right of the title column) and the height of every row and of the header.
    int GetLabelWidth() const { return FLabelWidth; }
    void SetLabelWidth(int value);
    int GetDayWidth() const { return FDayWidth; }
    void SetDayWidth(int value);
    int GetRowHeight() const { return FRowHeight; }
    void SetRowHeight(int value);
    // The first row shown and the time at the scale's left edge.
    int32_t GetTopRow() const { return FTopRow; }
    double GetViewStart() const { return FViewStart; }

    QScrollBar* GetHorizontalBar() const { return FHorizontalBar; }
    QScrollBar* GetVerticalBar() const { return FVerticalBar; }
    QTimer* GetAutoScrollTimer() const { return FAutoScrollTimer; }
    QPoint ClientOrigin() const;
    QSize ClientSize() const;

    // One step of scrolling while a drag is held near an edge (the timer's tick).
    void AutoScroll();

protected:
    virtual void DoSelectionChange();
    virtual void DoChange();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct TLayout {
        int AreaWidth = 0;
        int AreaHeight = 0;
        int DayPixels = 0;
        int TitleWidth = 0;
        int VisibleRows = 0;
        double ViewStart = 0;
        double ViewEnd = 0;
        // The x of a time of day.
        int X(double time) const;
    };
    TLayout GetLayout() const;
    void UpdateScrollBars();
    void ScrollBarChange(QScrollBar* bar);
    void UpdateStep();
    void NormalizeSelection();
    // Near an edge towards which a shown bar can still scroll.
    bool NearScrollableEdge(const QPoint& point) const;
    QPoint ClientPoint(const QMouseEvent* event) const;

    double FCoarseStep;
    double FFineStep;
    int FLabelWidth = 24;
    int FDayWidth = 0;
    int FRowHeight = 20;
    int32_t FTopRow = 0;
    double FViewStart = 0;
    QColor FSelectionColor{0, 0, 128};
    QColor FIntervalColor{166, 202, 240};
    QColor FHeaderColor{192, 192, 192};
    QColor FBackgroundColor{0, 0, 0};
    QScrollBar* FHorizontalBar = nullptr;
    QScrollBar* FVerticalBar = nullptr;
    QTimer* FAutoScrollTimer = nullptr;
    bool FEditable = false;
    bool FHasSelection = false;
    TTimeLinePosition FSelectionStart;
    TTimeLinePosition FSelectionEnd;
    double FStep = 0;
    // The drag under way.
    bool FPressed = false;
    QPoint FPressPoint;
    bool FShiftHeld = false;
    bool FClickOnly = false;
    // Where the pointer was at the last mouse event: what auto-scroll looks at.
    QPoint FLastPoint;
};

} // namespace kord
