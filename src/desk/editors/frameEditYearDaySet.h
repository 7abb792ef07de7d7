#pragma once
// The days of a holiday list, by month and then by day: added, edited and deleted on a mirror of the
// list that the owning editor's apply writes back.
#include "desk/editors/frameEditObject.h"

namespace kord {

class TYearDay;

class TframeEditYearDaySet : public TframeEditObjectSet {
public:
    explicit TframeEditYearDaySet(QWidget* parent = nullptr);

    // Orders two days by month, then by day: negative, 0 or positive.
    static int lvObjectsCompare(const TYearDay* a, const TYearDay* b);

protected:
    TOBPersistent* CreateWorkingCopy() override;
    void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) override;
    // A new day, opened in its editor; none when that editor applied nothing.
    TOBPersistent* CreateItem() override;
    void SortList() override;
};

} // namespace kord
