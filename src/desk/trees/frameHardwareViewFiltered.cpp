/*
 * Places the inherited tree above a search panel in a vertical splitter and shows only objects
 * that pass both the base check and FFilter. AcceptObject reads FFilter, not the panel, so edits
 * in the panel count only once btnApplyClick has copied them over and rebuilt the tree.
 */
#include "desk/trees/frameHardwareViewFiltered.h"

#include "desk/filters/frameHardwareFilter.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeWidget>

namespace kord {

TframeHardwareViewFiltered::TframeHardwareViewFiltered(QWidget* parent) : TframeHardwareView(parent) {
    setObjectName("frameHardwareViewFiltered");
    splFilter = new QSplitter(Qt::Vertical, this);
    splFilter->setObjectName("splFilter");
    // The splitter becomes the tree's new parent, so the layout gives the tree up first and later
    // receives the splitter instead.
    layout()->removeWidget(tvObjects);
    splFilter->addWidget(tvObjects);
    frameHardwareFilter = new TframeHardwareFilter(splFilter);
    splFilter->addWidget(frameHardwareFilter);
    // The tree takes what room there is; the search panel keeps its name and links in view.
    splFilter->setStretchFactor(0, 1);
    splFilter->setStretchFactor(1, 0);
    splFilter->setCollapsible(1, false);
    layout()->addWidget(splFilter);
    frameHardwareFilter->OnApply = [this] { btnApplyClick(); };
}

void TframeHardwareViewFiltered::btnApplyClick() {
    frameHardwareFilter->WriteToFilter(FFilter);
    Rebuild();
}

bool TframeHardwareViewFiltered::AcceptObject(TOBPersistent* object) {
    // The base check comes first, so an object it refuses never reaches the filter.
    return TframeHardwareView::AcceptObject(object) && FFilter.Accept(object);
}

} // namespace kord
