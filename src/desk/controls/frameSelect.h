#pragma once
// The base of the frames that choose a subset of model objects for a set another object owns (what a
// report, a filter, a group or an operator account covers). The frame edits a working copy and writes
// the set only when its host applies, so that a dialog can be cancelled.
//
// Most such frames show two trees side by side, the objects still available on the left and those
// chosen on the right, with buttons between them; the layout helper here builds that form.
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace kord {

class TModelSet;
class TOBPersistent;
class TframeTreeView;

class TframeSelect : public QWidget {
public:
    explicit TframeSelect(QWidget* parent = nullptr);
    ~TframeSelect() override;
    TframeSelect(const TframeSelect&) = delete;
    TframeSelect& operator=(const TframeSelect&) = delete;

    // Binds the frame to the set it edits (none: unbound). Binding the bound set again keeps the
    // working selection.
    virtual void SetTargetSet(TModelSet* set);
    TModelSet* GetTargetSet() const { return FTargetSet; }
    // The working selection: shares its objects, never frees them.
    TModelSet* GetSelection() const { return FSelection; }
    // The working selection becomes the target set's members again (nothing while unbound).
    void ResetSelection();
    // Writes the working selection into the target set (nothing while unbound); the host calls it
    // inside its transaction.
    virtual void ApplySelection();
    // Rebuilds whatever shows the working selection.
    virtual void RefreshViews() {}
    virtual void DoChange();
    // For the host once it is shown.
    virtual void Activate() {}

    // Raised on every change of the working selection.
    std::function<void(TframeSelect& sender)> OnChange;

protected:
    virtual void TargetAssigned() {}
    virtual void TargetCleared() {}

    // Writes the objects into the target set in place of its members.
    void WriteTarget(const std::vector<TOBPersistent*>& objects);
    // Keeps only the members for which keep answers true, in their order, in one pass.
    static void KeepOnly(TModelSet& set, const std::function<bool(TOBPersistent*)>& keep);

    // Fills a tree of the frame. It follows no other window and announces nothing, but it drops the node
    // of an object deleted meanwhile (here or by another workstation): a node must not outlive its object.
    static void ActivateTree(TframeTreeView& tree);
    // A glyph button of the column between the trees.
    QToolButton* MakeGlyphButton(const char* name, const QString& glyph, const QString& hint);
    // The two-tree form: each caption above its tree, the buttons in a column between them; the trees
    // share the width that the column leaves. The buttons work while a set is bound.
    void LayOutTwoTrees(QLabel* availableCaption, QWidget* availableTree, QLabel* selectedCaption,
                        QWidget* selectedTree, const std::vector<QAbstractButton*>& buttons);

private:
    TModelSet* FTargetSet = nullptr;
    TModelSet* FSelection = nullptr;
    std::vector<QAbstractButton*> FButtons;
};

} // namespace kord
