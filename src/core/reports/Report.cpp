#include "core/reports/Report.h"

#include "core/reports/ReportGroup.h"

namespace kord {

int32_t _Report = -1;
int32_t _Report_Parent = -1;
int32_t _ReportSet = -1;

TReportSet* Reports = nullptr;

static TAutoInitMetadata<TReport> ReportMetadata;
static TAutoInitMetadata<TReportSet> ReportSetMetadata;

void TReport::InitMetadata() {
    TReportGroup::InitMetadata();
    RegisterModelClass<TReport, TModelObject>(_Report, "TReport")
        .Object<TReportGroup>(_Report_Parent, &TReport::FParent, "FParent");
}

void TReport::SetParent(TReportGroup* group) {
    if (SetField(_Report_Parent, FParent, group)) DoChange(nmChanged);
}

void TReportSet::InitMetadata() {
    RegisterClass<TReportSet, TModelSet>(_ReportSet, "TReportSet");
}

TReportSet* TReportSet::Create(TModelObject* owner, bool uniqueNames) {
    TReport::InitMetadata();
    return TModelSet::Create<TReportSet>(owner, _Report, uniqueNames);
}

} // namespace kord
