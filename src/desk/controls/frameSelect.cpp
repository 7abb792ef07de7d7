/*
 * Holds a working copy of the bound set's members, so that edits reach that set only on apply.
 * Binding fills the copy first and then runs the descendant's hook; applying lists the copy's
 * objects and writes them over the target's members. The reset and both writing methods do nothing
 * while no set is bound. The buttons handed to the two-tree layout are switched on and off by
 * binding, so the layout has to be built before a set is bound.
 */
#include "desk/controls/frameSelect.h"

#include "core/model/ModelObject.h"
#include "core/model/ModelSet.h"
#include "desk/controls/frameTreeView.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace kord {

TframeSelect::TframeSelect(QWidget* parent) : QWidget(parent) {
    FSelection = TModelSet::Create(nullptr, _ModelObject, false);
}

TframeSelect::~TframeSelect() {
    // Unbound without the hooks: the descendants are gone already.
    FTargetSet = nullptr;
    FSelection->Clear();
    FSelection->Destroy();
}

void TframeSelect::SetTargetSet(TModelSet* set) {
    if (set == FTargetSet) return;
    FTargetSet = set;
    // Refilled before the hook, so an override of TargetAssigned already finds the new members.
    // When unbinding, this returns at once and the old working members are still there as
    // TargetCleared runs.
    ResetSelection();
    if (FTargetSet)
        TargetAssigned();
    else
        TargetCleared();
    for (QAbstractButton* button : FButtons)
        button->setEnabled(FTargetSet != nullptr);
}

void TframeSelect::ResetSelection() {
    if (!FTargetSet) return;
    FSelection->Clear();
    FSelection->AddSet(*FTargetSet);
}

void TframeSelect::ApplySelection() {
    if (!FTargetSet) return;
    std::vector<TOBPersistent*> objects;
    objects.reserve(static_cast<size_t>(FSelection->GetCount()));
    for (int32_t i = 0; i < FSelection->GetCount(); ++i)
        objects.push_back(FSelection->GetItems(i));
    WriteTarget(objects);
}

void TframeSelect::WriteTarget(const std::vector<TOBPersistent*>& objects) {
    if (!FTargetSet) return;
    // The old members go even when the list is empty, which leaves the target empty.
    FTargetSet->Clear();
    for (TOBPersistent* object : objects)
        if (object) FTargetSet->Add(object);
}

// With members A, B, C and a test that refuses B, kept becomes A, C; the set is emptied and
// refilled in that order. A null item counts as refused.
void TframeSelect::KeepOnly(TModelSet& set, const std::function<bool(TOBPersistent*)>& keep) {
    // Taken out from the end and put back: a removal in the middle would make the set index its items
    // again for every later look-up, which thousands of objects feel.
    std::vector<TOBPersistent*> kept;
    kept.reserve(static_cast<size_t>(set.GetCount()));
    bool changed = false;
    for (int32_t i = 0; i < set.GetCount(); ++i) {
        TOBPersistent* object = set.GetItems(i);
        if (object && keep(object))
            kept.push_back(object);
        else
            changed = true;
    }
    // When every member passes, the set is not touched at all.
    if (!changed) return;
    // The objects outlive the moment they are out of the set.
    std::vector<TKeepAlive> alive;
    alive.reserve(kept.size());
    for (TOBPersistent* object : kept)
        alive.emplace_back(object);
    set.Clear();
    for (TOBPersistent* object : kept)
        set.AddObject(object);
}

void TframeSelect::DoChange() {
    // No method of this base calls DoChange, so code that edits the working selection has to.
    if (OnChange) OnChange(*this);
}

void TframeSelect::ActivateTree(TframeTreeView& tree) {
    tree.SetNotifyOptions(noFollowDeleted);
    tree.Activate();
}

QToolButton* TframeSelect::MakeGlyphButton(const char* name, const QString& glyph, const QString& hint) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(glyph);
    button->setToolTip(hint);
    button->setMinimumWidth(32);
    // Stays disabled until SetTargetSet binds a set, and only if the button was passed to
    // LayOutTwoTrees.
    button->setEnabled(false);
    return button;
}

void TframeSelect::LayOutTwoTrees(QLabel* availableCaption, QWidget* availableTree, QLabel* selectedCaption,
                                  QWidget* selectedTree, const std::vector<QAbstractButton*>& buttons) {
    FButtons = buttons;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto column = [&](QLabel* caption, QWidget* tree) {
        auto* side = new QVBoxLayout();
        side->addWidget(caption);
        side->addWidget(tree, 1);
        layout->addLayout(side, 1);
    };
    column(availableCaption, availableTree);
    auto* middle = new QVBoxLayout();
    // Equal stretches above and below keep the buttons centred vertically.
    middle->addStretch(1);
    for (QAbstractButton* button : buttons)
        middle->addWidget(button);
    middle->addStretch(1);
    layout->addLayout(middle);
    column(selectedCaption, selectedTree);
}

} // namespace kord
