#include "desk/common/SynchronizedSets.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/descriptors/CardHolderDescriptor.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/model/Root.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "rtl/Trace.h"

#include <mutex>
#include <vector>

namespace kord {

const char* const SPrepareDescriptorException = "Prepare Descriptor Exception";
const char* const SUpdateCardHoldersDescriptorsExc = "Update card holders descriptors exception";

TCardSet* UnusedCards = nullptr;
TVisitorSet* AllVisitors = nullptr;
TVisitorSet* VisitorsWithCards = nullptr;
TVisitorSet* VisitorsWithoutCards = nullptr;
TAccessGroupSet* VisitorAccesses = nullptr;

namespace {

constexpr uint32_t SyncSetsKeptKinds =
    NotificationMask(nmCreated) | NotificationMask(nmDestroyed) | NotificationMask(nmChanged);

// Freed when the model goes, never at the program's exit: by then the storage whose sets they hook
// may be gone, and the window notifier too.
TUnusedCardSetSynchronizer* UnusedCardKeeper = nullptr;
TVisitorSetsSynchronizer* VisitorKeeper = nullptr;
TVisitorAccessesSynchronizer* VisitorAccessKeeper = nullptr;
TCardHolderDescriptorSynchronizer* DescriptorKeeper = nullptr;

template <class T>
void SyncSetsEndKeeper(T*& keeper) {
    delete keeper;
    keeper = nullptr;
}

// The sets hold no storage: they are filled from the loaded model and never saved.
template <class T>
T* SyncSetsMake(T*& set) {
    if (!set) {
        set = T::Create(nullptr, false);
        set->SetSorted(true);
    }
    return set;
}

void SyncSetsFree(TOBShortSet*& set) {
    if (!set) return;
    // Freeing lets go of the items without announcing anything to windows that may be going too.
    TOBPersistent::FreeDetached(set);
    set = nullptr;
}

// Adding twice or removing what the set lacks changes nothing.
void SyncSetsInclude(TOBShortSet* set, TOBPersistent* object) {
    if (set && set->IndexOf(object) < 0) set->Add(object);
}

void SyncSetsExclude(TOBShortSet* set, TOBPersistent* object) {
    if (set && set->IndexOf(object) >= 0) set->Delete(object);
}

// The model goes: the keepers stop before their sets, so that no announcement reaches a freed set, and
// the sets let go of the objects of the storage that is going.
void SyncSetsReset() {
    SyncSetsEndKeeper(DescriptorKeeper);
    SyncSetsEndKeeper(UnusedCardKeeper);
    SyncSetsEndKeeper(VisitorKeeper);
    SyncSetsEndKeeper(VisitorAccessKeeper);
    for (TOBShortSet** set :
         {reinterpret_cast<TOBShortSet**>(&UnusedCards), reinterpret_cast<TOBShortSet**>(&AllVisitors),
          reinterpret_cast<TOBShortSet**>(&VisitorsWithCards),
          reinterpret_cast<TOBShortSet**>(&VisitorsWithoutCards),
          reinterpret_cast<TOBShortSet**>(&VisitorAccesses)})
        SyncSetsFree(*set);
}

TRootInitialization SyncSetsInitialization(
    [] {
        // The keeper needs Fields, whichever unit the root runs first.
        InitializeFieldCollections();
        SyncSetsEndKeeper(DescriptorKeeper);
        DescriptorKeeper = new TCardHolderDescriptorSynchronizer();
    },
    SyncSetsReset);

} // namespace

void StartUnusedCardSetSynchronizer() {
    if (!UnusedCardKeeper) UnusedCardKeeper = new TUnusedCardSetSynchronizer();
}

void StartVisitorSetsSynchronizer() {
    if (!VisitorKeeper) VisitorKeeper = new TVisitorSetsSynchronizer();
}

void StartVisitorAccessesSynchronizer() {
    if (!VisitorAccessKeeper) VisitorAccessKeeper = new TVisitorAccessesSynchronizer();
}

// --- cards without a holder

TUnusedCardSetSynchronizer::TUnusedCardSetSynchronizer() : FSet(SyncSetsMake(UnusedCards)) {
    for (int32_t i = 0; Cards && i < Cards->GetCount(); ++i)
        Update(Cards->GetItems(i));
    WindowNotifier().RegisterEvent(SyncSetsKeptKinds, _Card, true, this, true);
}

TUnusedCardSetSynchronizer::~TUnusedCardSetSynchronizer() {
    WindowNotifier().UnregisterEvent(this);
}

void TUnusedCardSetSynchronizer::Update(TOBPersistent* object) {
    auto* card = dynamic_cast<TCard*>(object);
    if (!card) return;
    if (card->GetCardHolder())
        SyncSetsExclude(FSet, card);
    else
        SyncSetsInclude(FSet, card);
}

void TUnusedCardSetSynchronizer::Notification(TObject* /*sender*/, TNotificationMessage kind,
                                              TObject* object) {
    auto* persistent = dynamic_cast<TOBPersistent*>(object);
    if (!persistent || !FSet) return;
    if ((kind == nmCreated || kind == nmChanged) && persistent->GetState() != osDestruction)
        Update(persistent);
    else
        SyncSetsExclude(FSet, persistent);
}

// --- visitors

TVisitorSetsSynchronizer::TVisitorSetsSynchronizer()
    : FAll(SyncSetsMake(AllVisitors)), FWithCards(SyncSetsMake(VisitorsWithCards)),
      FWithoutCards(SyncSetsMake(VisitorsWithoutCards)) {
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
        if (auto* visitor = dynamic_cast<TVisitor*>(Personnel->GetItems(i))) Update(visitor);
    WindowNotifier().RegisterEvent(SyncSetsKeptKinds, _Visitor, true, this, true);
    WindowNotifier().RegisterEvent(NotificationMask(nmChanged), _CardSet, true, this, true);
}

TVisitorSetsSynchronizer::~TVisitorSetsSynchronizer() {
    WindowNotifier().UnregisterEvent(this);
}

void TVisitorSetsSynchronizer::Update(TVisitor* visitor) {
    const bool withCards = visitor->GetCards() && visitor->GetCards()->GetCount() > 0;
    SyncSetsInclude(withCards ? FWithCards : FWithoutCards, visitor);
    SyncSetsExclude(withCards ? FWithoutCards : FWithCards, visitor);
    SyncSetsInclude(FAll, visitor);
    FAll->DoChange(nmChanged);
}

void TVisitorSetsSynchronizer::Notification(TObject* /*sender*/, TNotificationMessage kind, TObject* object) {
    if (auto* cards = dynamic_cast<TCardSet*>(object)) {
        // A visitor's first card or its last one moves it between the two sets.
        auto* visitor = dynamic_cast<TVisitor*>(cards->GetOwner());
        if (visitor && visitor->GetState() != osDestruction && visitor->GetCards() == cards) Update(visitor);
        return;
    }
    auto* visitor = dynamic_cast<TVisitor*>(object);
    if (!visitor) return;
    if ((kind == nmCreated || kind == nmChanged) && visitor->GetState() != osDestruction) {
        Update(visitor);
        return;
    }
    for (TVisitorSet* set : {FAll, FWithCards, FWithoutCards})
        SyncSetsExclude(set, visitor);
}

// --- access groups for visitors

TVisitorAccessesSynchronizer::TVisitorAccessesSynchronizer() : FSet(SyncSetsMake(VisitorAccesses)) {
    for (int32_t i = 0; Accesses && i < Accesses->GetCount(); ++i)
        if (auto* group = dynamic_cast<TVisitorAccessGroup*>(Accesses->GetItems(i)))
            SyncSetsInclude(FSet, group);
    WindowNotifier().RegisterEvent(SyncSetsKeptKinds, _VisitorAccessGroup, true, this, true);
}

TVisitorAccessesSynchronizer::~TVisitorAccessesSynchronizer() {
    WindowNotifier().UnregisterEvent(this);
}

void TVisitorAccessesSynchronizer::Notification(TObject* /*sender*/, TNotificationMessage kind,
                                                TObject* object) {
    auto* group = dynamic_cast<TVisitorAccessGroup*>(object);
    if (!group) return;
    if ((kind == nmCreated || kind == nmChanged) && group->GetState() != osDestruction) {
        SyncSetsInclude(FSet, group);
        FSet->DoChange(nmChanged);
    } else {
        SyncSetsExclude(FSet, group);
    }
}

// --- cardholder descriptors

TCardHolderDescriptorSynchronizer* CardHolderDescriptorSynchronizer() {
    return DescriptorKeeper;
}

TCardHolderDescriptorSynchronizer::TCardHolderDescriptorSynchronizer() {
    if (Fields)
        Fields->SetOnModify([this](TOBSet&, TOBPersistent*, TOBSetModifyAction) { UpdateDescriptors(); });
    WindowNotifier().RegisterEvent(NotificationMask(nmChanged), _OBField, true, this, true);
}

TCardHolderDescriptorSynchronizer::~TCardHolderDescriptorSynchronizer() {
    if (Fields) Fields->SetOnModify(nullptr);
    WindowNotifier().UnregisterEvent(this);
}

void TCardHolderDescriptorSynchronizer::Notification(TObject* /*sender*/, TNotificationMessage kind,
                                                     TObject* object) {
    auto* field = dynamic_cast<TOBField*>(object);
    if (kind != nmChanged || !field || field->GetState() == osDestruction || !Fields ||
        Fields->IndexOf(field) < 0)
        return;
    try {
        UpdateDescriptors();
    } catch (const std::exception&) {
        // Traced and rolled back by the update; a later field change tries again.
    }
}

int32_t TCardHolderDescriptorSynchronizer::UpdateDescriptors() {
    if (!DataDescriptors || !DatabaseClient().GetConnected()) return 0;
    // A storage busy with another program's or thread's work skips this update; the next field change
    // runs it again. Inside this thread's own transaction (a field being added) it joins that one.
    std::unique_lock notifications(WindowNotifier(), std::try_to_lock);
    if (!notifications.owns_lock()) return 0;
    TOBTransactionScope transaction(DatabaseClient().GetStorage(), std::try_to_lock);
    if (!transaction.Started()) return 0;
    // A joined transaction is undone by its owner, which hears of the failure.
    transaction.LeaveUndoToOwner();
    int32_t prepared = 0;
    try {
        std::vector<TCardHolderDescriptor*> collected;
        std::vector<TKeepAlive> kept;
        for (int32_t i = 0; i < DataDescriptors->GetCount(); ++i)
            if (auto* descriptor = dynamic_cast<TCardHolderDescriptor*>(DataDescriptors->GetItems(i))) {
                collected.push_back(descriptor);
                kept.emplace_back(descriptor);
            }
        if (OnCollected) OnCollected();
        for (TCardHolderDescriptor* descriptor : collected) {
            // One removed meanwhile is left alone.
            if (descriptor->GetState() == osDestruction || DataDescriptors->IndexOf(descriptor) < 0) continue;
            descriptor->Prepare();
            ++prepared;
        }
        transaction.Commit();
    } catch (...) {
        TraceException(SUpdateCardHoldersDescriptorsExc);
        throw;
    }
    return prepared;
}

void PrepareDescriptor(TDataDescriptor& descriptor) {
    DoInTransaction([&] { descriptor.Prepare(); }, SPrepareDescriptorException, true);
}

} // namespace kord
