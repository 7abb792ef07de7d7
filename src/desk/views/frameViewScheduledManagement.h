#pragma once
// The view frames of the remaining settings objects: a device element's scheduled management, a
// notification recipient, and a list of operator accounts with their rights.
#include "desk/views/frameViewSet.h"

namespace kord {

class TModelObject;

// The text of a stored state for the class of the managed element; empty for a state that is none of
// those the element can be put in.
QString ScheduledStateText(const TModelObject* element, int32_t hardwareState);

class TframeViewScheduledManagement : public TframeViewObjectListed {
public:
    explicit TframeViewScheduledManagement(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewNotificationRecipient : public TframeViewObjectListed {
public:
    explicit TframeViewNotificationRecipient(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewUserSet : public TframeViewSet {
public:
    explicit TframeViewUserSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

} // namespace kord
