/*
 * Stores the five tolerances of a worktime scheme as persistent integers. Every public setter
 * passes its field id and member to SetValue, which writes through SetField and notifies when that
 * reports a change. Assign reuses the same setters, so copied values are recorded and announced
 * like edited ones.
 */
#include "core/personnel/WTDeviations.h"

#include "core/model/ModelSet.h"

namespace kord {

int32_t _WTDeviations = -1;
int32_t _WTDeviations_LateComing = -1;
int32_t _WTDeviations_EarlyComing = -1;
int32_t _WTDeviations_Absence = -1;
int32_t _WTDeviations_EarlyLeaving = -1;
int32_t _WTDeviations_LateLeaving = -1;

void TWTDeviations::InitMetadata() {
    RegisterModelClass<TWTDeviations, TModelObject>(_WTDeviations, "TWTDeviations")
        .Integer(_WTDeviations_LateComing, &TWTDeviations::FLateComing, "FLateComing")
        .Integer(_WTDeviations_EarlyComing, &TWTDeviations::FEarlyComing, "FEarlyComing")
        .Integer(_WTDeviations_Absence, &TWTDeviations::FAbsence, "FAbsence")
        .Integer(_WTDeviations_EarlyLeaving, &TWTDeviations::FEarlyLeaving, "FEarlyLeaving")
        .Integer(_WTDeviations_LateLeaving, &TWTDeviations::FLateLeaving, "FLateLeaving");
}

// The id and the member must belong to the same field, since SetField receives both; a mismatched
// pair would record the change under another field.
void TWTDeviations::SetValue(int32_t fieldId, int32_t& member, int32_t value) {
    if (SetField(fieldId, member, value)) DoChange(nmChanged);
}

void TWTDeviations::SetLateComing(int32_t value) {
    SetValue(_WTDeviations_LateComing, FLateComing, value);
}

void TWTDeviations::SetEarlyComing(int32_t value) {
    SetValue(_WTDeviations_EarlyComing, FEarlyComing, value);
}

void TWTDeviations::SetAbsence(int32_t value) {
    SetValue(_WTDeviations_Absence, FAbsence, value);
}

void TWTDeviations::SetEarlyLeaving(int32_t value) {
    SetValue(_WTDeviations_EarlyLeaving, FEarlyLeaving, value);
}

void TWTDeviations::SetLateLeaving(int32_t value) {
    SetValue(_WTDeviations_LateLeaving, FLateLeaving, value);
}

void TWTDeviations::Assign(TModelObject* source) {
    // Held until the method returns, so it spans the base copy and up to five changes made by the
    // setters.
    TNotificationLock lock(*this);
    TModelObject::Assign(source);
    // A source of another class gets no further than the base copy, leaving the tolerances as they
    // were.
    if (auto* deviations = dynamic_cast<TWTDeviations*>(source)) {
        SetLateComing(deviations->FLateComing);
        SetEarlyComing(deviations->FEarlyComing);
        SetAbsence(deviations->FAbsence);
        SetEarlyLeaving(deviations->FEarlyLeaving);
        SetLateLeaving(deviations->FLateLeaving);
    }
}

// The order differs from that of the field declarations: the defaults give "20 5 15 3 10", with
// early coming ahead of late coming.
std::string TWTDeviations::GetDescription() const {
    return std::to_string(FEarlyComing) + " " + std::to_string(FLateComing) + " " + std::to_string(FAbsence) +
           " " + std::to_string(FEarlyLeaving) + " " + std::to_string(FLateLeaving);
}

} // namespace kord
