/*
 * Puts a filter panel below the inherited personnel tree in a vertical splitter; applying the
 * panel copies its settings into FFilter and rebuilds the tree, and AcceptObject then wants an
 * object to pass both the base test and that filter.
 */
#include "desk/common/framePersonnelViewFiltered.h"

#include "desk/common/framePersonnelFilter.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeWidget>

namespace kord {

TframePersonnelViewFiltered::TframePersonnelViewFiltered(QWidget* parent) : TframePersonnelView(parent) {
    setObjectName("framePersonnelViewFiltered");
    splFilter = new QSplitter(Qt::Vertical, this);
    splFilter->setObjectName("splFilter");
    // The tree leaves the layout first, because the splitter takes it over and then enters the
    // layout itself.
    layout()->removeWidget(tvObjects);
    splFilter->addWidget(tvObjects);
    framePersonnelFilter = new TframePersonnelFilter(splFilter);
    splFilter->addWidget(framePersonnelFilter);
    splFilter->setStretchFactor(0, 3);
    splFilter->setStretchFactor(1, 1);
    layout()->addWidget(splFilter);
    framePersonnelFilter->OnApply = [this] { btnApplyClick(); };
}

void TframePersonnelViewFiltered::btnApplyClick() {
    framePersonnelFilter->WriteToFilter(FFilter);
    Rebuild();
}

bool TframePersonnelViewFiltered::AcceptObject(TOBPersistent* object) {
    return TframePersonnelView::AcceptObject(object) && FFilter.Accept(object);
}

} // namespace kord
