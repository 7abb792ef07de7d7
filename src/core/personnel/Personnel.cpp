/*
 * Brings the personnel model up in two stages. While the library loads, static objects hand
 * InitializePersonnel to the root and register the classes in a fixed order. InitializePersonnel
 * then fills the global collection pointers one after another, finds or makes the trash inside
 * Personnel, and last walks the schemes and cards to complete older objects. Those walks need
 * WorktimeSchemes and Cards, so they cannot move ahead of the steps that set them.
 */
#include "core/personnel/Personnel.h"

#include "core/model/Root.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolderApbData.h"
#include "core/personnel/CardIssue.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/PersonLocationAdjustment.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/personnel/WorkingTerritory.h"

namespace kord {

// Used as a name only when the trash is created. Later starts find it by its class, so giving it
// another name does not lead to a second one.
const char* const SPersonnelTrashName = " Dismissed";

// Before any class of the unit registers, as the personnel unit starts.
static TRootInitialization PersonnelInitialization(InitializePersonnel, [] {
    // Resets the twelve globals that InitializePersonnel assigns. The objects are not destroyed
    // here, only the pointers dropped. A root collection added below needs its line here as well,
    // or its pointer would outlive the reset.
    Accesses = nullptr;
    WorktimeSchemes = nullptr;
    WorktimeSchemeTemplates = nullptr;
    Cards = nullptr;
    Personnel = nullptr;
    PersonnelTrash = nullptr;
    TimeRegistrationExceptions = nullptr;
    WorktimeExceptionTypes = nullptr;
    CardIssueHistory = nullptr;
    VisitorAccessGroups = nullptr;
    Assignments = nullptr;
    PersonLocationAdjustments = nullptr;
});

namespace {

// The classes in the order the database has always seen them.
struct TPersonnelMetadata {
    // Runs during static initialisation, through the object declared with the struct, and after
    // PersonnelInitialization because statics of one source file are built in the order they are
    // defined. Moving a line or putting a new class in between changes the registration order.
    TPersonnelMetadata() {
        TAccessGroup::InitMetadata();
        TVisitorAccessGroup::InitMetadata();
        TAccessGroupSet::InitMetadata();
        TWTDeviations::InitMetadata();
        TCard::InitMetadata();
        TCardSet::InitMetadata();
        TCardHolder::InitMetadata();
        TCardHolderSet::InitMetadata();
        TPerson::InitMetadata();
        TVisitor::InitMetadata();
        TVisitorSet::InitMetadata();
        TPersonGroup::InitMetadata();
        TPersonnelTrash::InitMetadata();
        TTimeRegistrationRule::InitMetadata();
        TTRRuleSingle::InitMetadata();
        TWorktimeExceptionType::InitMetadata();
        TTRRulePeriodic::InitMetadata();
        TTRRuleSet::InitMetadata();
        TTRRuleSingleSet::InitMetadata();
        TWTScheme::InitMetadata();
        TWTSchemeSet::InitMetadata();
        TWorkingTerritory::InitMetadata();
        TCardIssue::InitMetadata();
        TCardIssueSet::InitMetadata();
        TVisitorAccessGroupSet::InitMetadata();
        TAssignment::InitMetadata();
        TAssignmentSet::InitMetadata();
        TWTSchemeTemplate::InitMetadata();
        TPersonLocationAdjustment::InitMetadata();
        TPersonLocationAdjustmentSet::InitMetadata();
        TCardHolderApbData::InitMetadata();
    }
} PersonnelMetadata;

// Personnel must be set before the call. The search goes by type, not by name, and the first match
// wins.
TPersonnelTrash* FindPersonnelTrash() {
    for (int32_t i = 0; i < Personnel->GetCount(); ++i)
        if (auto* trash = Personnel->GetItemsAs<TPersonnelTrash>(i)) return trash;
    // The caller answers this by creating the trash, as happens in a new database.
    return nullptr;
}

} // namespace

// Each step has the same shape: register the item class, then ask for the root collection of that
// class id, with a lambda that makes the collection if needed. Registration has to come first
// because the id is -1 until then. Registering again after PersonnelMetadata is expected.
void InitializePersonnel() {
    TAccessGroup::InitMetadata();
    Accesses = ProvideRootCollection<TAccessGroupSet>(_AccessGroup,
                                                      [] { return TAccessGroupSet::Create(nullptr, true); });
    InitializeAccessGroupLoadedElements();
    TWTScheme::InitMetadata();
    WorktimeSchemes =
        ProvideRootCollection<TWTSchemeSet>(_WTScheme, [] { return TWTSchemeSet::Create(nullptr); });
    TWTSchemeTemplate::InitMetadata();
    // Schemes and templates use the same set class; only the item class id tells the two root
    // collections apart, so both the lookup and the creation must name it.
    WorktimeSchemeTemplates = ProvideRootCollection<TWTSchemeSet>(
        _WTSchemeTemplate, [] { return TWTSchemeSet::Create(nullptr, _WTSchemeTemplate); });
    TCard::InitMetadata();
    Cards = ProvideRootCollection<TCardSet>(_Card, [] { return TCardSet::Create(nullptr, true); });
    TCardHolder::InitMetadata();
    Personnel = ProvideRootCollection<TCardHolderSet>(_CardHolder,
                                                      [] { return TCardHolderSet::Create(nullptr, true); });
    // Has to follow the assignment of Personnel, which the search reads and in which a new trash
    // is created.
    PersonnelTrash = FindPersonnelTrash();
    if (!PersonnelTrash)
        PersonnelTrash = TCardHolder::Create<TPersonnelTrash>(Personnel, SPersonnelTrashName, nullptr);
    TTRRuleSingle::InitMetadata();
    // The exceptions and, below, their types share one set class too, again kept apart by the item
    // class id given to both the lookup and the lambda.
    TimeRegistrationExceptions = ProvideRootCollection<TTRRuleSingleSet>(
        _TRRuleSingle, [] { return TTRRuleSingleSet::Create(nullptr, _TRRuleSingle); });
    TWorktimeExceptionType::InitMetadata();
    WorktimeExceptionTypes = ProvideRootCollection<TTRRuleSingleSet>(
        _WorktimeExceptionType, [] { return TTRRuleSingleSet::Create(nullptr, _WorktimeExceptionType); });
    TCardIssue::InitMetadata();
    // The issue history is a plain object set rather than a model set, so it is created from a
    // storage, here that of the root's collection set, instead of an owner.
    CardIssueHistory = ProvideRootCollection<TCardIssueSet>(
        _CardIssue, [] { return TCardIssueSet::Create(Root().GetCollectionSet()->GetStorage()); });
    TVisitorAccessGroup::InitMetadata();
    VisitorAccessGroups = ProvideRootCollection<TVisitorAccessGroupSet>(
        _VisitorAccessGroup, [] { return TVisitorAccessGroupSet::Create(nullptr); });
    TAssignment::InitMetadata();
    Assignments =
        ProvideRootCollection<TAssignmentSet>(_Assignment, [] { return TAssignmentSet::Create(nullptr); });
    TPersonLocationAdjustment::InitMetadata();
    PersonLocationAdjustments = ProvideRootCollection<TPersonLocationAdjustmentSet>(
        _PersonLocationAdjustment, [] { return TPersonLocationAdjustmentSet::Create(nullptr); });
    // Schemes stored before schemes had a territory.
    for (int32_t i = 0; i < WorktimeSchemes->GetCount(); ++i)
        if (TWTScheme* scheme = WorktimeSchemes->GetScheme(i)) scheme->ProvideTerritory();
    // Cards stored before cards had loaded controllers.
    for (int32_t i = 0; i < Cards->GetCount(); ++i)
        if (TCard* card = Cards->GetCard(i)) card->ProvideLoadedControllers();
}

} // namespace kord
