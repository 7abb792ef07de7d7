#pragma once
// The tolerances of a worktime scheme: deviations shorter than these are ignored by the
// time-and-attendance engines.
#include "core/model/ModelObject.h"

namespace kord {

extern int32_t _WTDeviations;
extern int32_t _WTDeviations_LateComing;
extern int32_t _WTDeviations_EarlyComing;
extern int32_t _WTDeviations_Absence;
extern int32_t _WTDeviations_EarlyLeaving;
extern int32_t _WTDeviations_LateLeaving;

class TWTDeviations : public TModelObject {
public:
    static void InitMetadata();

    int32_t GetLateComing() const { return FLateComing; }
    void SetLateComing(int32_t value);
    int32_t GetEarlyComing() const { return FEarlyComing; }
    void SetEarlyComing(int32_t value);
    int32_t GetAbsence() const { return FAbsence; }
    void SetAbsence(int32_t value);
    int32_t GetEarlyLeaving() const { return FEarlyLeaving; }
    void SetEarlyLeaving(int32_t value);
    int32_t GetLateLeaving() const { return FLateLeaving; }
    void SetLateLeaving(int32_t value);

    void Assign(TModelObject* source) override;
    // Early coming, late coming, absence, early leaving, late leaving, separated by blanks.
    std::string GetDescription() const;

private:
    void SetValue(int32_t fieldId, int32_t& member, int32_t value);

    int32_t FLateComing = 5;
    int32_t FEarlyComing = 20;
    int32_t FAbsence = 15;
    int32_t FEarlyLeaving = 3;
    int32_t FLateLeaving = 10;
};

} // namespace kord
