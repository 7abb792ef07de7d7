#pragma once
// The view frames of worktime exceptions (and their types), and the lists of exceptions, worktime
// assignments and location adjustments, each row opening its editor on a double click. Dates sort as
// dates.
#include "desk/views/frameViewSet.h"

#include <set>

namespace kord {

class TframeViewWorktimeException : public TframeViewObjectListed {
public:
    explicit TframeViewWorktimeException(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

// A list whose rows open their editors and whose date columns order by time.
class TframeViewDatedSet : public TframeViewSet {
public:
    TframeViewDatedSet(QWidget* parent, std::set<int32_t> dateColumns);

protected:
    QString GetItemText(TModelObject* object, int32_t column) override;
    // The moment a date column shows for the object.
    virtual double GetColumnDate(TModelObject* object, int32_t column) = 0;

private:
    std::set<int32_t> FDateColumns;
};

class TframeViewWorktimeExceptionSet : public TframeViewDatedSet {
public:
    explicit TframeViewWorktimeExceptionSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    double GetColumnDate(TModelObject* object, int32_t column) override;
};

class TframeViewAssignmentSet : public TframeViewDatedSet {
public:
    explicit TframeViewAssignmentSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    double GetColumnDate(TModelObject* object, int32_t column) override;
};

class TframeViewPersonLocationAdjustmentSet : public TframeViewDatedSet {
public:
    explicit TframeViewPersonLocationAdjustmentSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    double GetColumnDate(TModelObject* object, int32_t column) override;
};

} // namespace kord
