#pragma once
// Groupings of model objects that the model does not store but the personnel tree shows as nodes and
// drop targets: the cards that belong to nobody, the visitors split by whether they hold cards, and the
// access groups meant for visitors. Each set lives in memory and is kept by a keeper that follows the
// model through the window notifier, so changes made by another program reach it as well. Beside them,
// the keeper that brings the stored cardholder descriptors in step with the additional fields.
#include "rtl/WindowNotifier.h"

#include <functional>
#include <string>

namespace kord {

class TAccessGroupSet;
class TCardSet;
class TDataDescriptor;
class TOBPersistent;
class TOBSet;
class TVisitor;
class TVisitorSet;

extern const char* const SPrepareDescriptorException;      // "Prepare Descriptor Exception"
extern const char* const SUpdateCardHoldersDescriptorsExc; // "Update card holders descriptors exception"

// The sets; none before the first personnel tree of the loaded model and after the model goes.
extern TCardSet* UnusedCards;
extern TVisitorSet* AllVisitors;
extern TVisitorSet* VisitorsWithCards;
extern TVisitorSet* VisitorsWithoutCards;
extern TAccessGroupSet* VisitorAccesses;

// Each makes its keeper (and fills its sets) once; nothing when it exists.
void StartUnusedCardSetSynchronizer();
void StartVisitorSetsSynchronizer();
void StartVisitorAccessesSynchronizer();

class TUnusedCardSetSynchronizer : public IWindowNotificationHandler {
public:
    TUnusedCardSetSynchronizer();
    ~TUnusedCardSetSynchronizer() override;
    TUnusedCardSetSynchronizer(const TUnusedCardSetSynchronizer&) = delete;
    TUnusedCardSetSynchronizer& operator=(const TUnusedCardSetSynchronizer&) = delete;

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

private:
    void Update(TOBPersistent* card);
    TCardSet* FSet;
};

class TVisitorSetsSynchronizer : public IWindowNotificationHandler {
public:
    TVisitorSetsSynchronizer();
    ~TVisitorSetsSynchronizer() override;
    TVisitorSetsSynchronizer(const TVisitorSetsSynchronizer&) = delete;
    TVisitorSetsSynchronizer& operator=(const TVisitorSetsSynchronizer&) = delete;

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

private:
    void Update(TVisitor* visitor);
    TVisitorSet* FAll;
    TVisitorSet* FWithCards;
    TVisitorSet* FWithoutCards;
};

class TVisitorAccessesSynchronizer : public IWindowNotificationHandler {
public:
    TVisitorAccessesSynchronizer();
    ~TVisitorAccessesSynchronizer() override;
    TVisitorAccessesSynchronizer(const TVisitorAccessesSynchronizer&) = delete;
    TVisitorAccessesSynchronizer& operator=(const TVisitorAccessesSynchronizer&) = delete;

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;

private:
    TAccessGroupSet* FSet;
};

// Runs an update whenever a field definition is added to or deleted from Fields, or one that Fields
// holds changes. Made when the model is loaded, freed when it goes.
class TCardHolderDescriptorSynchronizer : public IWindowNotificationHandler {
public:
    TCardHolderDescriptorSynchronizer();
    ~TCardHolderDescriptorSynchronizer() override;
    TCardHolderDescriptorSynchronizer(const TCardHolderDescriptorSynchronizer&) = delete;
    TCardHolderDescriptorSynchronizer& operator=(const TCardHolderDescriptorSynchronizer&) = delete;

    void Notification(TObject* sender, TNotificationMessage kind, TObject* object) override;
    // Prepares every stored cardholder descriptor again, in one transaction; skipped when the storage
    // is busy (the next field change runs it). How many it prepared.
    int32_t UpdateDescriptors();
    // For the tests: called after the descriptors are collected, before any is prepared.
    std::function<void()> OnCollected;
};

// The keeper of the loaded model; none without one.
TCardHolderDescriptorSynchronizer* CardHolderDescriptorSynchronizer();

// Prepares one descriptor in a transaction of the database client's storage.
void PrepareDescriptor(TDataDescriptor& descriptor);

} // namespace kord
