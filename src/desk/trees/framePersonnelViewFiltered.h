#pragma once
// The personnel tree with its search panel below it: the tree shows what the operator may see and the
// panel's filter passes, with every group a passing person needs.
#include "core/reports/PersonnelFilter.h"
#include "desk/trees/framePersonnelView.h"

class QSplitter;

namespace kord {

class TframePersonnelFilter;

class TframePersonnelViewFiltered : public TframePersonnelView {
public:
    explicit TframePersonnelViewFiltered(QWidget* parent = nullptr);

    TPersonnelFilter& GetFilter() { return FFilter; }
    TframePersonnelFilter* GetFilterFrame() const { return framePersonnelFilter; }
    // Apply: the panel into the filter, then the tree again.
    void btnApplyClick();

protected:
    bool AcceptObject(TOBPersistent* object) override;

private:
    TPersonnelFilter FFilter;
    QSplitter* splFilter = nullptr;
    TframePersonnelFilter* framePersonnelFilter = nullptr;
};

} // namespace kord
