#pragma once
// The hardware tree with its search panel below it: the tree shows what the operator may see and the
// panel's filter passes, with every ancestor a passing object needs.
#include "core/reports/HardwareFilter.h"
#include "desk/trees/frameHardwareView.h"

class QSplitter;

namespace kord {

class TframeHardwareFilter;

class TframeHardwareViewFiltered : public TframeHardwareView {
public:
    explicit TframeHardwareViewFiltered(QWidget* parent = nullptr);

    THardwareFilter& GetFilter() { return FFilter; }
    TframeHardwareFilter* GetFilterFrame() const { return frameHardwareFilter; }
    // Apply: the panel into the filter, then the tree again.
    void btnApplyClick();

protected:
    bool AcceptObject(TOBPersistent* object) override;

private:
    THardwareFilter FFilter;
    QSplitter* splFilter = nullptr;
    TframeHardwareFilter* frameHardwareFilter = nullptr;
};

} // namespace kord
