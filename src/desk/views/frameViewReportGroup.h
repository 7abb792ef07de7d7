#pragma once
// The view frame of a report group: its rows, and below them the reports that lie in the group. A
// report names its group; the frame gathers the group's reports itself and follows reports made,
// moved, renamed or deleted anywhere.
#include "desk/views/frameViewObject.h"

namespace kord {

class TReportSet;
class TframeViewSet;

class TframeViewReportGroup : public TframeViewObjectListed {
public:
    explicit TframeViewReportGroup(QWidget* parent = nullptr);
    ~TframeViewReportGroup() override;

    void SetObject(TOBPersistent* object) override;

    QSplitter* Splitter1 = nullptr;
    TframeViewSet* frameViewSet1 = nullptr;

protected:
    void RegisterNotifier() override;
    void UnregisterNotifier() override;
    void HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) override;

private:
    void FillReports();

    // The reports of the shown group, in the order of the report collection.
    TReportSet* FReports = nullptr;
};

} // namespace kord
