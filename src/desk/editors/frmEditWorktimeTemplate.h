#pragma once
// The editor of a worktime-scheme template: its name and its regulations, edited on a working copy.
#include "desk/editors/frmEditModelObject.h"

namespace kord {

class TframeEditWorktimeRuleSet;

class TfrmEditWorktimeTemplate : public TfrmEditModelObject {
public:
    explicit TfrmEditWorktimeTemplate(QWidget* parent = nullptr);
    ~TfrmEditWorktimeTemplate() override;

    void SetObject(TOBPersistent* object) override;

    TframeEditWorktimeRuleSet* frameEditWorktimeRuleSet1 = nullptr;
};

} // namespace kord
