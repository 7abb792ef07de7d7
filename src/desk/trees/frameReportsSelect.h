#pragma once
// Chooses reports and report groups in two report trees; moving a group moves what lies below it. In
// category mode, used when the frame edits what an account may see, all reports can be held as one flag,
// and the target gets only the topmost chosen groups and reports.
#include "desk/controls/SelectObjectInTreeView.h"
#include "desk/controls/frameSelect.h"

class QLabel;
class QToolButton;

namespace kord {

class TframeReportsView;

extern const char* const SAvailableReports; // "Available Reports"
extern const char* const SSelectedReports;  // "Selected Reports"

class TframeReportsSelect : public TframeSelect {
public:
    explicit TframeReportsSelect(QWidget* parent = nullptr);
    ~TframeReportsSelect() override;

    bool GetCategoryMode() const { return FCategoryMode; }
    void SetCategoryMode(bool mode) { FCategoryMode = mode; }
    bool GetAllReports() const { return FAllReports; }
    void SetAllReports(bool value) { FAllReports = value; }

    void ApplySelection() override;
    void RefreshViews() override;

    // Adds the report or group (when the operator may see it) or removes it; recursive: a group's
    // reports and subgroups as well. Unselecting ends all reports held as a flag.
    void SelectReport(TOBPersistent* object, bool select, bool recursive);
    // Category mode: what lies below a chosen group (or everything, with the flag) joins the working
    // selection, so that the trees show it on the selected side.
    void ExpandReports();
    // Category mode: the working selection keeps only the topmost chosen groups and reports the
    // operator may see; nothing with the flag.
    void NormalizeReports();

    // sender: the select-one button or the available tree's control selects, anything else unselects.
    void btnSelectOneReportClick(QObject* sender);
    void btnSelectAllReportsClick();
    void btnUnselectAllReportsClick();
    void btnInvertSelectionClick();

    TframeReportsView* frameReportsUnselected = nullptr;
    TframeReportsView* frameReportsSelected = nullptr;
    QLabel* stAvailableReports = nullptr;
    QLabel* stSelectedReports = nullptr;
    QToolButton* btnSelectOneReport = nullptr;
    QToolButton* btnSelectAllReports = nullptr;
    QToolButton* btnUnselectOneReport = nullptr;
    QToolButton* btnUnselectAllReports = nullptr;
    QToolButton* btnInvertSelection = nullptr;

protected:
    void TargetAssigned() override;
    void TargetCleared() override;

private:
    void AcceptNode(TframeReportsView& tree, TOBPersistent* object, bool& accept);
    bool CountsAsSelected(TOBPersistent* object) const;
    // Every report and group the operator may see joins the working selection.
    void AddAllReports();
    bool AllReportsAllowed() const;

    bool FCategoryMode = false;
    bool FAllReports = false;
};

// The node mover of the report frame: the clicked node's object moves with what lies below it.
class TSelectReportInTreeView : public TSelectObjectInTreeView {
public:
    TSelectReportInTreeView(TframeReportsSelect& frame, bool select);

protected:
    void MoveObject(TOBPersistent* object) override;

private:
    TframeReportsSelect& FReportsFrame;
};

} // namespace kord
