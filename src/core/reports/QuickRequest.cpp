/*
 * Stores quick requests and keeps their root collection. A request refers to its report but owns
 * the set of filtered columns, which it creates in DoCreate and destroys in DoDestroy. The root
 * calls InitializeQuickRequestCollections to find or create QuickRequests, and the pointer is null
 * outside that span.
 */
#include "core/reports/QuickRequest.h"

#include "core/descriptors/DataDescriptor.h"
#include "core/model/Root.h"
#include "core/reports/Report.h"

namespace kord {

int32_t _QuickRequest = -1;
int32_t _QuickRequest_FilteredFields = -1;
int32_t _QuickRequest_Report = -1;
int32_t _QuickRequest_Shortcut = -1;
int32_t _QuickRequestSet = -1;

TQuickRequestSet* QuickRequests = nullptr;

static TAutoInitMetadata<TQuickRequest> QuickRequestMetadata;
static TAutoInitMetadata<TQuickRequestSet> QuickRequestSetMetadata;
// The second function only clears the pointer; it does not destroy the collection.
static TRootInitialization QuickRequestCollectionsInitialization(InitializeQuickRequestCollections,
                                                                 [] { QuickRequests = nullptr; });

void TQuickRequest::InitMetadata() {
    // The report class is registered first, because the FReport field below refers to it.
    TReport::InitMetadata();
    RegisterModelClass<TQuickRequest, TModelObject>(_QuickRequest, "TQuickRequest")
        .Object<TDataDescriptorSet>(_QuickRequest_FilteredFields, &TQuickRequest::FFilteredFields,
                                    "FFilteredFields")
        .Object<TReport>(_QuickRequest_Report, &TQuickRequest::FReport, "FReport")
        .Word(_QuickRequest_Shortcut, &TQuickRequest::FShortcut, "FShortcut");
}

void TQuickRequest::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FFilteredFields = TDataDescriptorSet::Create(this);
}

// The set only names columns of the report: the columns stay with the report.
void TQuickRequest::DoDestroy() {
    TModelObject::DoDestroy();
    // Null for a request stored without the set, and possibly in destruction already; both cases
    // are skipped.
    if (FFilteredFields && FFilteredFields->GetState() != osDestruction) FFilteredFields->Destroy();
}

std::string TQuickRequest::GetFilteredFieldsDescription() const {
    std::string text;
    for (int32_t i = 0; FFilteredFields && i < FFilteredFields->GetCount(); ++i)
        if (const TDataDescriptor* field = FFilteredFields->GetDataDescriptor(i)) {
            // The separator goes before each caption but the first, so captions Name and Date give
            // "Name, Date".
            if (!text.empty()) text += ", ";
            text += field->GetCaption();
        }
    return text;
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
    // Fills _QuickRequest, which the next line passes on as the class of the items; without it the
    // id could still be -1.
    TQuickRequest::InitMetadata();
    return TModelSet::Create<TQuickRequestSet>(owner, _QuickRequest, true);
}

void InitializeQuickRequestCollections() {
    QuickRequests = ProvideRootCollection<TQuickRequestSet>(_QuickRequest,
                                                            [] { return TQuickRequestSet::Create(nullptr); });
}

} // namespace kord
