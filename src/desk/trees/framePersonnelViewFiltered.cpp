/*
 * Stacks the personnel tree above a search panel in a splitter and narrows the tree by FFilter.
 * Apply copies the panel into FFilter and then rebuilds; AcceptObject reads FFilter and not the
 * panel, so an edit in the panel changes nothing in the tree until it is applied.
 */
#include "desk/trees/framePersonnelViewFiltered.h"

#include "desk/filters/framePersonnelFilter.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeWidget>

namespace kord {

TframePersonnelViewFiltered::TframePersonnelViewFiltered(QWidget* parent) : TframePersonnelView(parent) {
    setObjectName("framePersonnelViewFiltered");
    splFilter = new QSplitter(Qt::Vertical, this);
    splFilter->setObjectName("splFilter");
    // The tree already sits in the frame's layout, so it is taken out before the splitter becomes
    // its parent.
    layout()->removeWidget(tvObjects);
    splFilter->addWidget(tvObjects);
    framePersonnelFilter = new TframePersonnelFilter(splFilter);
    splFilter->addWidget(framePersonnelFilter);
    // The tree takes what room there is; the search panel keeps its name and links in view.
    splFilter->setStretchFactor(0, 1);
    splFilter->setStretchFactor(1, 0);
    splFilter->setCollapsible(1, false);
    layout()->addWidget(splFilter);
    framePersonnelFilter->OnApply = [this] { btnApplyClick(); };
}

void TframePersonnelViewFiltered::btnApplyClick() {
    framePersonnelFilter->WriteToFilter(FFilter);
    Rebuild();
}

bool TframePersonnelViewFiltered::AcceptObject(TOBPersistent* object) {
    // The base check comes first, so the filter can narrow what the operator sees but cannot widen
    // it.
    return TframePersonnelView::AcceptObject(object) && FFilter.Accept(object);
}

} // namespace kord
