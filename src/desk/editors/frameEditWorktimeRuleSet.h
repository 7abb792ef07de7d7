#pragma once
// The regulations of a worktime scheme or template in a list; Copy replaces them all by copies of the
// regulations of a template the operator chooses.
#include "desk/editors/frameEditObject.h"

namespace kord {

class TWTSchemeTemplate;

class TframeEditWorktimeRuleSet : public TframeEditObjectSet {
public:
    explicit TframeEditWorktimeRuleSet(QWidget* parent = nullptr);

    QPushButton* btnCopy = nullptr;

    void btnCopyClick();
    // The template chosen last in this frame.
    TWTSchemeTemplate* GetLastTemplate() const { return FLastTemplate; }

protected:
    TOBPersistent* CreateWorkingCopy() override;
    TOBPersistent* CreateItem() override;
    void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TWTSchemeTemplate* FLastTemplate = nullptr;
};

} // namespace kord
