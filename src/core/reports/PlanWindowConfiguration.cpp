/*
 * Ties a plan window to the plan it shows. The plan is held by reference: this class adds nothing
 * that destroys it, and SetPlan notifies only when a different plan, or null, is put in.
 */
#include "core/reports/PlanWindowConfiguration.h"

#include "core/drawings/MyDrawing.h"

namespace kord {

int32_t _PlanWindowConfiguration = -1;
int32_t _PlanWindowConfiguration_Plan = -1;

static TAutoInitMetadata<TPlanWindowConfiguration> PlanWindowConfigurationMetadata;

void TPlanWindowConfiguration::InitMetadata() {
    RegisterModelClass<TPlanWindowConfiguration, TWindowConfiguration>(_PlanWindowConfiguration,
                                                                       "TPlanWindowConfiguration")
        .Object<TPlan>(_PlanWindowConfiguration_Plan, &TPlanWindowConfiguration::FPlan, "FPlan");
}

void TPlanWindowConfiguration::SetPlan(TPlan* plan) {
    if (SetField(_PlanWindowConfiguration_Plan, FPlan, plan)) DoChange(nmChanged);
}

} // namespace kord
