#pragma once
// The editor of a visitor access group: its name and its accesses, edited on a working copy and written
// with the apply.
#include "desk/editors/frmEditModelObject.h"

namespace kord {

class TframeEditAccessSet;

class TfrmEditVisitorAccessGroup : public TfrmEditModelObject {
public:
    explicit TfrmEditVisitorAccessGroup(QWidget* parent = nullptr);

    void SetObject(TOBPersistent* object) override;

    TframeEditAccessSet* frameEditAccessSet1 = nullptr;

protected:
    void WriteDependents() override;
};

} // namespace kord
