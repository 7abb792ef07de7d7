#pragma once
// The view frames of the event-message catalogue (a message, a list of messages with each name in the
// message's colour, a message group with its messages), of video recorders and cameras, and of quick
// requests.
#include "desk/views/frameViewSet.h"

namespace kord {

class TEventMessage;

// The names of what an event refers to, joined by ", "; empty when it refers to nothing.
QString EventMessageContentText(const TEventMessage& message);

class TframeViewEventMessage : public TframeViewObjectListed {
public:
    explicit TframeViewEventMessage(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewEventMessageSet : public TframeViewSet {
public:
    explicit TframeViewEventMessageSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewEventMessageGroup : public TframeViewObjectListed {
public:
    explicit TframeViewEventMessageGroup(QWidget* parent = nullptr);
    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    TframeViewEventMessageSet* frameViewEventMessageSet1 = nullptr;
};

class TframeViewDvr : public TframeViewObjectListed {
public:
    explicit TframeViewDvr(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewVideocamera : public TframeViewObjectListed {
public:
    explicit TframeViewVideocamera(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewQuickRequest : public TframeViewObjectListed {
public:
    explicit TframeViewQuickRequest(QWidget* parent = nullptr);

protected:
    void FillItems() override;
    // The columns asked for are a set of their own: its changes are the request's too.
    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;

private:
    TOBPersistent* FFilteredFields = nullptr;
};

class TframeViewQuickRequestSet : public TframeViewSet {
public:
    explicit TframeViewQuickRequestSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

} // namespace kord
