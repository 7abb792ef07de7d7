#include "core/reports/QuickRequest.h"

#include "core/model/Root.h"
#include "core/reports/Report.h"

namespace kord {

int32_t _QuickRequest = -1;
int32_t _QuickRequest_Report = -1;
int32_t _QuickRequest_Shortcut = -1;
int32_t _QuickRequestSet = -1;

TQuickRequestSet* QuickRequests = nullptr;

static TAutoInitMetadata<TQuickRequest> QuickRequestMetadata;
static TAutoInitMetadata<TQuickRequestSet> QuickRequestSetMetadata;
static TRootInitialization QuickRequestCollectionsInitialization(InitializeQuickRequestCollections,
                                                                 [] { QuickRequests = nullptr; });

void TQuickRequest::InitMetadata() {
    TReport::InitMetadata();
    RegisterModelClass<TQuickRequest, TModelObject>(_QuickRequest, "TQuickRequest")
        .Object<TReport>(_QuickRequest_Report, &TQuickRequest::FReport, "FReport")
        .Word(_QuickRequest_Shortcut, &TQuickRequest::FShortcut, "FShortcut");
}

void TQuickRequest::SetReport(TReport* report) {
    if (SetField(_QuickRequest_Report, FReport, report)) DoChange(nmChanged);
}

void TQuickRequest::SetShortcut(uint16_t shortcut) {
    if (SetField(_QuickRequest_Shortcut, FShortcut, shortcut)) DoChange(nmChanged);
}

void TQuickRequestSet::InitMetadata() {
    RegisterClass<TQuickRequestSet, TModelSet>(_QuickRequestSet, "TQuickRequestSet");
}

TQuickRequestSet* TQuickRequestSet::Create(TModelObject* owner) {
    TQuickRequest::InitMetadata();
    return TModelSet::Create<TQuickRequestSet>(owner, _QuickRequest, true);
}

void InitializeQuickRequestCollections() {
    QuickRequests = ProvideRootCollection<TQuickRequestSet>(_QuickRequest,
                                                            [] { return TQuickRequestSet::Create(nullptr); });
}

} // namespace kord
