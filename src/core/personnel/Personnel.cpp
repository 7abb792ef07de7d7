#include "core/personnel/Personnel.h"

#include "core/model/Root.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardIssue.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WTScheme.h"

namespace kord {

const char* const SPersonnelTrashName = " Dismissed";

// Before any class of the unit registers, as the personnel unit starts.
static TRootInitialization PersonnelInitialization(InitializePersonnel);

namespace {

// The classes in the order the database has always seen them.
struct TPersonnelMetadata {
    TPersonnelMetadata() {
        TAccessGroup::InitMetadata();
        TVisitorAccessGroup::InitMetadata();
        TAccessGroupSet::InitMetadata();
        TCard::InitMetadata();
        TCardSet::InitMetadata();
        TCardHolder::InitMetadata();
        TCardHolderSet::InitMetadata();
        TPerson::InitMetadata();
        TVisitor::InitMetadata();
        TVisitorSet::InitMetadata();
        TPersonGroup::InitMetadata();
        TPersonnelTrash::InitMetadata();
        TWTScheme::InitMetadata();
        TWTSchemeSet::InitMetadata();
        TCardIssue::InitMetadata();
        TCardIssueSet::InitMetadata();
        TVisitorAccessGroupSet::InitMetadata();
        TAssignment::InitMetadata();
        TAssignmentSet::InitMetadata();
    }
} PersonnelMetadata;

TPersonnelTrash* FindPersonnelTrash() {
    for (int32_t i = 0; i < Personnel->GetCount(); ++i)
        if (auto* trash = Personnel->GetItemsAs<TPersonnelTrash>(i)) return trash;
    return nullptr;
}

} // namespace

void InitializePersonnel() {
    TAccessGroup::InitMetadata();
    Accesses = ProvideRootCollection<TAccessGroupSet>(_AccessGroup,
                                                      [] { return TAccessGroupSet::Create(nullptr, true); });
    TWTScheme::InitMetadata();
    WorktimeSchemes =
        ProvideRootCollection<TWTSchemeSet>(_WTScheme, [] { return TWTSchemeSet::Create(nullptr); });
    TCard::InitMetadata();
    Cards = ProvideRootCollection<TCardSet>(_Card, [] { return TCardSet::Create(nullptr, true); });
    TCardHolder::InitMetadata();
    Personnel = ProvideRootCollection<TCardHolderSet>(_CardHolder,
                                                      [] { return TCardHolderSet::Create(nullptr, true); });
    PersonnelTrash = FindPersonnelTrash();
    if (!PersonnelTrash)
        PersonnelTrash = TCardHolder::Create<TPersonnelTrash>(Personnel, SPersonnelTrashName, nullptr);
    TCardIssue::InitMetadata();
    CardIssueHistory = ProvideRootCollection<TCardIssueSet>(
        _CardIssue, [] { return TCardIssueSet::Create(Root().GetCollectionSet()->GetStorage()); });
    TVisitorAccessGroup::InitMetadata();
    VisitorAccessGroups = ProvideRootCollection<TVisitorAccessGroupSet>(
        _VisitorAccessGroup, [] { return TVisitorAccessGroupSet::Create(nullptr); });
    TAssignment::InitMetadata();
    Assignments =
        ProvideRootCollection<TAssignmentSet>(_Assignment, [] { return TAssignmentSet::Create(nullptr); });
    // Cards stored before cards had loaded controllers.
    for (int32_t i = 0; i < Cards->GetCount(); ++i)
        if (TCard* card = Cards->GetCard(i)) card->ProvideLoadedControllers();
}

} // namespace kord
