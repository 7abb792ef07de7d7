#pragma once
// What the main window's object commands do, apart from the window: which class each New command makes,
// where and under which name; who may delete what; and the delete command's chain of guards,
// confirmations and writes. The window gathers the objects and the operator's answers.
#include "core/settings/User.h"

#include <functional>
#include <string>
#include <vector>

namespace kord {

class TModelObject;
class TModelSet;
class TOBPersistent;

extern const char* const SNoDeletableObjects; // "There is no selected objects that can be deleted"
extern const char* const SCannotDeleteAllAdministrators;
extern const char* const SConfirmDeletionCaption;  // "Confirm deletion"
extern const char* const SConfirmDeletionQuestion; // "Are you sure?"
extern const char* const SConfirmDeleteEventsAndHistory;
extern const char* const SConfirmDeleteEvents;
extern const char* const SObjectDeletionError;            // "Object deletion error"
extern const char* const SDeleteModificationHistoryError; // "Delete modification history error (2)"
extern const char* const SNoRightToDelete;                // "You have no right to delete %s"
extern const char* const SCannotCreateInstance;           // "Cannot create new instance of class "
extern const char* const SChildObjectCreationError;       // "Child object creation error"
extern const char* const SNewObjectDeletionError;         // "New object deletion error"
extern const char* const SDeviceCreationError;            // "Device creation error"
extern const char* const SStopUsingCardError;             // "Stop using card error"
extern const char* const SFirstUserWillBeAdministrator;
extern const char* const SNewDeviceName; // "New device"
extern const char* const SDorvnet;

// A command that makes one object with its own handler.
struct TCreationRow {
    const char* Action;
    const char* ClassName;
    const char* Collection;
    const char* DefaultName;
    // Written to the trace when the creation fails; none: only the exception's own text.
    const char* TraceText;
};
const std::vector<TCreationRow>& ObjectCreationTable();

// A command that makes an object under the current selection (reports, rooms, doors, users ...).
struct TChildCreationRow {
    const char* Action;
    const char* ClassName;
    const char* DefaultName;
};
const std::vector<TChildCreationRow>& ChildCreationTable();

// The root collection of that name; none before the root is initialised or for an unknown name.
TModelSet* RootCollectionByName(const std::string& name);

// The rights any of which lets the operator delete the object: the right that governs its class.
std::vector<TUserPermission> DeletionRights(const TOBPersistent* object);
bool MayDelete(const TOBPersistent* object);
// Whether the delete command takes the object at all (the kinds it never deletes, objects outside any
// storage, objects the operator may not see).
bool IsDeletable(const TOBPersistent* object);

// The delete command after the objects are chosen. Questions go to Confirm (caption, text) and answer
// whether the operator said Yes; errors of the deletion itself go to ShowError. Guards raise.
class TObjectDeletion {
public:
    using TConfirm = std::function<bool(const std::string& caption, const std::string& text)>;
    using TShowError = std::function<void(const std::string& text)>;

    TObjectDeletion(TConfirm confirm, TShowError showError);

    // Answers whether the objects were deleted.
    bool Run(std::vector<TModelObject*> objects);

    // The size of the batches whose events and history go together.
    static constexpr size_t EventBatchSize = 1200;
    // Runs inside the deletion's transaction before it commits; tests make deletions fail with it.
    static void SetBeforeCommit(std::function<void()> hook);
    // The batches of the last run's events and history deletion, by size.
    const std::vector<size_t>& GetEventBatches() const { return FEventBatches; }

private:
    bool Confirm(const std::string& text);
    bool AskQuestions(std::vector<TModelObject*>& objects);
    void DeleteObjects(const std::vector<TModelObject*>& objects);

    TConfirm FConfirm;
    TShowError FShowError;
    std::vector<size_t> FEventBatches;
};

// Before an object is deleted: whatever would keep referring to it lets go of it. The cardholders'
// locations and antipassback numbers are not among it: the deletion removes them for its whole set.
void PrepareObjectDeletion(TModelObject* object);

} // namespace kord
