#pragma once
// The list of a notification recipient's event filters, each with whether it sends SMS and e-mail. A
// new filter is named after "Event filter", unique in the list, with both channels on; it stays only
// when its editor applied it.
#include "desk/editors/frameEditObject.h"

namespace kord {

extern const char* const SEventFilter; // "Event filter"

class TframeEditNotificationFilterSet : public TframeEditObjectSet {
public:
    explicit TframeEditNotificationFilterSet(QWidget* parent = nullptr);

protected:
    TOBPersistent* CreateWorkingCopy() override;
    TOBPersistent* CreateItem() override;
    void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) override;
};

} // namespace kord
