#pragma once
// Worktime schemes: how a cardholder's presence is judged. A scheme names the work schedule, the
// working territory, the tolerances of late and early arrival and departure, and the periodic
// time-registration rules. Holders own or share one through the cardholder tree, assignments give
// one for an interval; the schemes live in WorktimeSchemes, templates in WorktimeSchemeTemplates.
#include "core/model/ModelSet.h"

namespace kord {

class TRoom;
class TTRRuleSet;
class TWTDeviations;
class TWorkingTerritory;
class TWorkSchedule;

extern int32_t _WTScheme;
extern int32_t _WTScheme_Deviations;
extern int32_t _WTScheme_TRRules;
extern int32_t _WTScheme_Territory;
extern int32_t _WTScheme_WorkSchedule;
extern int32_t _WTSchemeTemplate;
extern int32_t _WTSchemeSet;

extern const char* const SWorktimeDeviations; // "Worktime deviations"

class TWTScheme : public TModelObject {
public:
    static void InitMetadata();

    TWTDeviations* GetDeviations() const { return FDeviations; }
    TTRRuleSet* GetTRRules() const { return FTRRules; }
    // None for a scheme stored before schemes had a territory, until the personnel start-up gives it one.
    TWorkingTerritory* GetTerritory() const;
    // Gives a scheme without territory a new empty one (recorded).
    void ProvideTerritory();
    TWorkSchedule* GetWorkSchedule() const { return WorkSchedule; }
    void SetWorkSchedule(TWorkSchedule* schedule);

    // Copies of the source's rules; its deviations and territory; the same work schedule.
    void Assign(TModelObject* source) override;
    // Deletes every rule that refers to the room.
    void DeleteRulesByReferencedRoom(TRoom* room);
    // The territory, one line per rule, then the deviations, on lines of their own.
    std::string GetDescription() const;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    TWTDeviations* FDeviations = nullptr;
    TTRRuleSet* FTRRules = nullptr;
    TOBPersistent* FTerritory = nullptr; // a TWorkingTerritory
    // Named without F: stored data knows the field (and its column) by this name.
    TWorkSchedule* WorkSchedule = nullptr;
};

// A scheme offered as a template.
class TWTSchemeTemplate : public TWTScheme {
public:
    static void InitMetadata();
};

// Always with unique names.
class TWTSchemeSet : public TModelSet {
public:
    static void InitMetadata();
    // Of schemes, or of templates (_WTSchemeTemplate).
    static TWTSchemeSet* Create(TModelObject* owner, int32_t itemClassId = -1);
    TWTScheme* GetScheme(int32_t index) const { return GetItemsAs<TWTScheme>(index); }
};

// The root collections of schemes and of templates; none before the personnel is initialised.
extern TWTSchemeSet* WorktimeSchemes;
extern TWTSchemeSet* WorktimeSchemeTemplates;

} // namespace kord
