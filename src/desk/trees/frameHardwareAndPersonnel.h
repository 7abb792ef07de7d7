#pragma once
// The object trees of the object view window in tabs along the bottom: the hardware tree and the
// personnel tree, each only for an operator with a right over what it shows (the reports tree joins
// them when it is built). Switching tabs announces the selection of the tree brought to the front.
#include <QtWidgets/QWidget>

class QAction;
class QTabWidget;

namespace kord {

class TframeTreeView;
class TframeHardwareViewFiltered;
class TframePersonnelViewFiltered;

class TframeHardwareAndPersonnel : public QWidget {
public:
    explicit TframeHardwareAndPersonnel(QWidget* parent = nullptr);
    ~TframeHardwareAndPersonnel() override;
    TframeHardwareAndPersonnel(const TframeHardwareAndPersonnel&) = delete;
    TframeHardwareAndPersonnel& operator=(const TframeHardwareAndPersonnel&) = delete;

    // Fills the trees the operator may use; the tabs of the others are hidden.
    void ActivateTrees();
    void DeactivateTrees();
    // The tree of the tab in front; none when no tab is.
    TframeTreeView* GetActiveTree() const;
    // Brings the tab of the tree to the front; false when its tab is hidden.
    bool ActivateTree(TframeTreeView* tree);
    bool IsTreeVisible(const TframeTreeView* tree) const;

    QTabWidget* PageControl = nullptr;
    QWidget* tsHardware = nullptr;
    QWidget* tsPersonnel = nullptr;
    TframeHardwareViewFiltered* frameHardwareViewFiltered1 = nullptr;
    TframePersonnelViewFiltered* framePersonnelViewFiltered1 = nullptr;
    // The items of the trees' popup menus that bring a tab to the front ("tab1" hardware, "tab2"
    // personnel), each in the menus of the other trees after a separator of its own.
    QAction* tab1 = nullptr;
    QAction* tab2 = nullptr;

private:
    bool FActivating = false;
};

} // namespace kord
