#pragma once
// The intervals of a schedule's days: one row per day of the cycle on a day's time scale, a span marked
// with the mouse or typed into the two time pickers, and "Add" and "Remove" to put it into or cut it out
// of every marked day. The frame edits a mirror of the day lines (a day is copied out when first
// changed), which the owning editor's apply writes back.
#include "desk/editors/frameEditObject.h"

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace kord {

class TTimeLine;
class TTimeLineSetControl;

class TframeEditTimeLineSet : public TframeEditObject {
public:
    explicit TframeEditTimeLineSet(QWidget* parent = nullptr);

    // Rows titled with the short weekday names from Sunday, else numbered.
    void SetDayNames(bool value);
    bool GetShowDayNames() const { return FShowDayNames; }
    // Makes the edited set hold n day lines: from the end away, or new empty ones added.
    void SetLineCount(int32_t n);

    TTimeLine* GetTimeLine(int32_t index, bool forWrite);
    QString GetRowTitle(int32_t index) const;
    int32_t GetLineCount() const;

    void btnAddClick(QObject* sender);
    void dtpStartChange(QObject* sender);

    // While a span is marked, and once it is not any more.
    std::function<void()> OnSelectionMade;
    std::function<void()> OnSelectionCleared;

    QFrame* pnlHeader = nullptr;
    QTimeEdit* dtpStart = nullptr;
    QLabel* lblDash = nullptr;
    QTimeEdit* dtpFinish = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    TTimeLineSetControl* TimeLineSet = nullptr;

protected:
    void ReadObject() override;
    TOBPersistent* CreateWorkingCopy() override;
    void CopyObject(TOBPersistent* source, TOBPersistent* destination) override;
    TOBPersistent* CreateApplyCopy() override;

private:
    void SelectionChanged();
    // Widens the title column to the widest title the rows can show.
    void FitTitleColumn();

    bool FShowDayNames = false;
};

} // namespace kord
