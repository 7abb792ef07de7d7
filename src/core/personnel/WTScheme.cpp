/*
 * Builds a worktime scheme out of parts it owns (rules, deviations and territory) and a work
 * schedule it only refers to. Creation makes the parts, destruction takes them down, and Assign
 * copies their contents into the existing parts while sharing the source's schedule. A scheme may
 * lack a territory until ProvideTerritory adds one, so the methods here check each part before
 * using it.
 */
#include "core/personnel/WTScheme.h"

#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WorkingTerritory.h"
#include "core/time/WorkSchedule.h"
#include "rtl/StringUtils.h"

namespace kord {

int32_t _WTScheme = -1;
int32_t _WTScheme_Deviations = -1;
int32_t _WTScheme_TRRules = -1;
int32_t _WTScheme_Territory = -1;
int32_t _WTScheme_WorkSchedule = -1;
int32_t _WTSchemeTemplate = -1;
int32_t _WTSchemeSet = -1;

const char* const SWorktimeDeviations = "Worktime deviations";

TWTSchemeSet* WorktimeSchemes = nullptr;
TWTSchemeSet* WorktimeSchemeTemplates = nullptr;

void TWTScheme::InitMetadata() {
    RegisterModelClass<TWTScheme, TModelObject>(_WTScheme, "TWTScheme")
        .Object<TWTDeviations>(_WTScheme_Deviations, &TWTScheme::FDeviations, "FDeviations")
        .Object<TTRRuleSet>(_WTScheme_TRRules, &TWTScheme::FTRRules, "FTRRules")
        .Object<TOBPersistent>(_WTScheme_Territory, &TWTScheme::FTerritory, "FTerritory")
        .Object<TWorkSchedule>(_WTScheme_WorkSchedule, &TWTScheme::WorkSchedule, "WorkSchedule");
}

void TWTScheme::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FTRRules = TTRRuleSet::Create(this);
    FDeviations = TModelObject::Create<TWTDeviations>(nullptr, std::string());
    FTerritory = TModelObject::Create<TWorkingTerritory>(nullptr, std::string());
    // The deviations and the territory are created without a set or an owner, so they are given
    // the scheme's storage explicitly.
    if (GetStorage()) {
        FDeviations->SetStorage(GetStorage());
        FTerritory->SetStorage(GetStorage());
    }
}

void TWTScheme::DoDestroy() {
    TModelObject::DoDestroy();
    for (TOBPersistent* part :
         {FTerritory, static_cast<TOBPersistent*>(FDeviations), static_cast<TOBPersistent*>(FTRRules)}) {
        // A part may be missing or already in its own destruction; the state check keeps it from
        // being destroyed a second time.
        if (part && part->GetState() != osDestruction) part->Destroy();
    }
}

// The field is declared with the general persistent type, so the cast yields null both for a
// missing territory and for an object of another class.
TWorkingTerritory* TWTScheme::GetTerritory() const {
    return dynamic_cast<TWorkingTerritory*>(FTerritory);
}

void TWTScheme::ProvideTerritory() {
    if (FTerritory) return;
    // Must precede the assignment, so that the change is recorded while the field still holds its
    // old value.
    BeforeChange(_WTScheme_Territory);
    FTerritory = TModelObject::Create<TWorkingTerritory>(nullptr, std::string());
    if (GetStorage()) FTerritory->SetStorage(GetStorage());
}

void TWTScheme::SetWorkSchedule(TWorkSchedule* schedule) {
    if (SetField(_WTScheme_WorkSchedule, WorkSchedule, schedule)) DoChange(nmChanged);
}

void TWTScheme::Assign(TModelObject* source) {
    TModelObject::Assign(source);
    auto* scheme = dynamic_cast<TWTScheme*>(source);
    // Assigning a scheme to itself stops here, before its rule set would be cloned from itself.
    if (!scheme || scheme == this) return;
    if (FTRRules && scheme->FTRRules) FTRRules->Clone(scheme->FTRRules, false);
    // Contents are copied into the existing object, so pointers obtained from GetDeviations stay
    // valid. A part missing on either side is skipped and the target keeps what it had.
    if (FDeviations && scheme->FDeviations) FDeviations->Assign(scheme->FDeviations);
    if (TWorkingTerritory* territory = GetTerritory(); territory && scheme->GetTerritory())
        territory->Assign(scheme->GetTerritory());
    SetWorkSchedule(scheme->WorkSchedule);
}

// Walks backwards because a deletion shifts the later indexes: with rules 1 and 2 of three
// matching, it deletes 2, then 1, then looks at 0, and skips none. A null room matches the rules
// that have no room.
void TWTScheme::DeleteRulesByReferencedRoom(TRoom* room) {
    for (int32_t i = FTRRules ? FTRRules->GetCount() - 1 : -1; i >= 0; --i)
        if (TTimeRegistrationRule* rule = FTRRules->GetRule(i); rule && rule->GetRoom() == room)
            FTRRules->Delete(i);
}

std::string TWTScheme::GetDescription() const {
    std::string text;
    if (TWorkingTerritory* territory = GetTerritory()) text = territory->GetDescription();
    for (int32_t i = 0; FTRRules && i < FTRRules->GetCount(); ++i)
        if (TTimeRegistrationRule* rule = FTRRules->GetRule(i))
            text = StrAddTail(text, "\r\n", rule->GetDescription());
    // The deviations are listed even at their default values, as "Worktime deviations: 20 5 15 3
    // 10".
    if (FDeviations)
        text =
            StrAddTail(text, "\r\n", std::string(SWorktimeDeviations) + ": " + FDeviations->GetDescription());
    return text;
}

void TWTSchemeTemplate::InitMetadata() {
    RegisterModelClass<TWTSchemeTemplate, TWTScheme>(_WTSchemeTemplate, "TWTSchemeTemplate");
}

void TWTSchemeSet::InitMetadata() {
    RegisterClass<TWTSchemeSet, TModelSet>(_WTSchemeSet, "TWTSchemeSet");
}

// The id is tested after registration because _WTScheme is itself -1 until then. The template
// class is not registered here: a caller passing _WTSchemeTemplate must have registered it, or its
// -1 would select plain schemes.
TWTSchemeSet* TWTSchemeSet::Create(TModelObject* owner, int32_t itemClassId) {
    TWTScheme::InitMetadata();
    return TModelSet::Create<TWTSchemeSet>(owner, itemClassId < 0 ? _WTScheme : itemClassId, true);
}

} // namespace kord
