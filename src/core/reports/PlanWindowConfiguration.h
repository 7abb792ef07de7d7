#pragma once
// A plan drawing window, kept with the plan it shows.
#include "core/reports/DesktopConfiguration.h"

namespace kord {

class TPlan;

extern int32_t _PlanWindowConfiguration;
extern int32_t _PlanWindowConfiguration_Plan;

class TPlanWindowConfiguration : public TWindowConfiguration {
public:
    static void InitMetadata();
    TPlan* GetPlan() const { return FPlan; }
    void SetPlan(TPlan* plan);

private:
    TPlan* FPlan = nullptr;
};

} // namespace kord
