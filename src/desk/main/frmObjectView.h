#pragma once
// The object view window: the object trees in tabs beside a panel that shows the object selected
// anywhere in the program in the view frame of its class. It is made once per logon and lives as long
// as the main window's dock that holds it. Other windows show an object here through ShowObject or by
// announcing a selection; a selection of an object that the tree in front does not show brings forward
// the first tab whose tree does.
#include "desk/common/ObjectViewSite.h"
#include "rtl/Object.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class QHeaderView;
class QSplitter;
class QTimer;

namespace kord {

class TOBPersistent;
class TframeTreeView;
class TframeViewObject;
class TframeHardwareAndPersonnel;

class TfrmObjectView : public QWidget, public IObjectViewSite {
public:
    explicit TfrmObjectView(QWidget* parent = nullptr);
    ~TfrmObjectView() override;
    TfrmObjectView(const TfrmObjectView&) = delete;
    TfrmObjectView& operator=(const TfrmObjectView&) = delete;

    // Shows the object in the frame of its class (none: no frame) and makes it the main window's
    // current object; the same object again only tells the main window.
    void ShowObject(TOBPersistent* object) override;
    TOBPersistent* GetShownObject() const { return FObject; }
    TframeViewObject* GetCurrentFrame() const override { return FCurrentFrame; }
    QWidget* GetWindow() override { return this; }
    QWidget* GetPropertiesPanel() const override { return pnlProperties; }
    // The selected objects of the tree in front, of the class (every class for -1).
    std::vector<TOBPersistent*> CollectSelectedObjects(int32_t classId, bool topMost) const;
    TframeTreeView* GetActiveTree() const;
    TframeHardwareAndPersonnel* GetTreeTabs() const { return frameHardwareAndPersonnel1; }
    // Ctrl+Enter: the tree in front announces its selection and its editor opens.
    void EditActiveSelection();

    TframeHardwareAndPersonnel* frameHardwareAndPersonnel1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* pnlProperties = nullptr;
    // After the operator has changed a column's width, the desktop is marked changed once the drag
    // is over.
    QTimer* tmColumnsResized = nullptr;

protected:
    bool event(QEvent* event) override;
    // Closing shows nothing and minimises the window (or its floating dock); it is never destroyed
    // by closing. A dock in its place in the main window is hidden, as docks are.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ColumnsResized();
    void WatchColumns(TframeViewObject* frame);
    void SetFollowSelection(bool value);
    void SelectionAnnounced(TOBPersistent* object);
    TframeViewObject* ProvideFrame(const std::string& frameName);

    TOBPersistent* FObject = nullptr;
    bool FFollowSelection = false;
    TframeViewObject* FCurrentFrame = nullptr;
    // One frame per frame class, made on first use.
    std::map<std::string, TframeViewObject*> FFrames;
    // The frames whose list columns the desktop has restored (the first time each became current).
    std::set<TframeViewObject*> FRestoredFrames;
    // The column widths of each list header of the frames as last restored or reported changed (the
    // frames live as long as the window).
    std::map<QHeaderView*, std::vector<int>> FColumnWidths;
    bool FRestoringColumns = false;
};

} // namespace kord
