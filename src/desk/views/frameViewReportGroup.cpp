#include "desk/views/frameViewReportGroup.h"

#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/views/frameViewSet.h"

#include <QtWidgets/QSplitter>

namespace kord {

namespace {

// A report made or moved into the group comes as its creation or change; the list itself follows the
// names and deletions of its members.
constexpr uint32_t ReportKinds = NotificationMask(nmCreated) | NotificationMask(nmChanged);

} // namespace

TframeViewReportGroup::TframeViewReportGroup(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewReportGroup");
    frameViewSet1 = new TframeViewSet;
    Splitter1 = AddBottomPart(frameViewSet1);
}

TframeViewReportGroup::~TframeViewReportGroup() {
    // The embedded frame lets go of the set before it goes.
    frameViewSet1->SetObject(nullptr);
    TOBPersistent::FreeDetached(FReports);
}

void TframeViewReportGroup::SetObject(TOBPersistent* object) {
    TframeViewObjectListed::SetObject(object);
    if (dynamic_cast<TReportGroup*>(GetObject()))
        FillReports();
    else
        frameViewSet1->SetObject(nullptr);
}

void TframeViewReportGroup::FillReports() {
    TModelReadLock model;
    auto* group = dynamic_cast<TReportGroup*>(GetObject());
    if (!FReports) {
        FReports = TReportSet::Create(nullptr, false);
        FReports->SetSharedObjects(true);
    }
    FReports->Clear();
    for (int32_t i = 0; group && Reports && i < Reports->GetCount(); ++i)
        if (TReport* report = Reports->GetReport(i);
            report && report->GetState() != osDestruction && report->GetParent() == group)
            FReports->Add(report);
    if (frameViewSet1->GetObject() == FReports)
        frameViewSet1->Refresh();
    else
        frameViewSet1->SetObject(FReports);
}

void TframeViewReportGroup::RegisterNotifier() {
    TframeViewObjectListed::RegisterNotifier();
    if (_Report >= 0) RegisterHandle(this, ReportKinds, _Report);
}

void TframeViewReportGroup::UnregisterNotifier() {
    TframeViewObjectListed::UnregisterNotifier();
    if (_Report >= 0) UnregisterHandle(this, _Report);
}

void TframeViewReportGroup::HandleNotification(TNotificationMessage kind, TOBPersistent* object,
                                               TObject* sender) {
    auto* report = dynamic_cast<TReport*>(object);
    if (!report) {
        TframeViewObjectListed::HandleNotification(kind, object, sender);
        return;
    }
    auto* group = dynamic_cast<TReportGroup*>(GetObject());
    if (!group || !FReports || report->GetState() == osDestruction) return;
    // Only a report that came into the group or left it changes the list.
    const bool inGroup = report->GetParent() == group;
    if (inGroup != FReports->IsContain(report)) FillReports();
}

} // namespace kord
