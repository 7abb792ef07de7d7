#pragma once
// The stored reports as the report tree shows them: each has a name and the report group it is placed
// under (none at the top). The report kinds and their parameters derive from TReport.
#include "core/model/ModelSet.h"

namespace kord {

class TReportGroup;

extern int32_t _Report;
extern int32_t _Report_Parent;
extern int32_t _ReportSet;

class TReport : public TModelObject {
public:
    static void InitMetadata();

    TReportGroup* GetParent() const { return FParent; }
    void SetParent(TReportGroup* group);

private:
    TReportGroup* FParent = nullptr;
};

class TReportSet : public TModelSet {
public:
    static void InitMetadata();
    static TReportSet* Create(TModelObject* owner, bool uniqueNames);

    TReport* GetReport(int32_t index) const { return GetItemsAs<TReport>(index); }
};

// The root collection of every report (unique names); none before the root is initialised.
extern TReportSet* Reports;

} // namespace kord
