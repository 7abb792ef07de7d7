#pragma once
// Stored shortcuts to a report: a quick request names the report it runs, the report's columns whose
// filter texts the operator fills in when running it, and an optional keyboard shortcut (0 for none).
#include "core/model/ModelSet.h"

#include <cstdint>
#include <string>

namespace kord {

class TDataDescriptorSet;
class TReport;

extern int32_t _QuickRequest;
extern int32_t _QuickRequest_FilteredFields;
extern int32_t _QuickRequest_Report;
extern int32_t _QuickRequest_Shortcut;
extern int32_t _QuickRequestSet;

class TQuickRequest : public TModelObject {
public:
    static void InitMetadata();

    TReport* GetReport() const { return FReport; }
    void SetReport(TReport* report);
    uint16_t GetShortcut() const { return FShortcut; }
    void SetShortcut(uint16_t shortcut);
    // The columns asked for, in order; none for a request stored before requests kept them.
    TDataDescriptorSet* GetFilteredFields() const { return FFilteredFields; }
    // The captions of the columns asked for, joined by ", "; empty without any.
    std::string GetFilteredFieldsDescription() const;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TDataDescriptorSet* FFilteredFields = nullptr;
    TReport* FReport = nullptr;
    uint16_t FShortcut = 0;
};

class TQuickRequestSet : public TModelSet {
public:
    static void InitMetadata();
    static TQuickRequestSet* Create(TModelObject* owner);

    TQuickRequest* GetQuickRequest(int32_t index) const { return GetItemsAs<TQuickRequest>(index); }
};

// The root collection of quick requests (unique names); none before the root is initialised.
extern TQuickRequestSet* QuickRequests;
// Finds or creates QuickRequests. Registered with the root at load time.
void InitializeQuickRequestCollections();

} // namespace kord
