#pragma once
// The writer of the modification history: it builds the catalogue of the types the system records
// and, hooked before every outermost commit of the storage, turns the commit's change records into
// history entries, which are saved (or rolled back) with the changes they describe.
#include <memory>
#include <string>
#include <vector>

namespace kord {

class TOBModification;
class TOBModificationList;
class TOBPersistent;
class TOBStorage;
class TOBTransaction;
class TModification;
class TModificationType;
class TModificationFilter;
class TModificationStoring;
class TCardHolder;
class TPersonGroup;

class TModificationHistoryWriter : public std::enable_shared_from_this<TModificationHistoryWriter> {
public:
    // Registers the catalogue in ModificationTypes; Install hooks the writer into the storage.
    TModificationHistoryWriter();
    void Install(TOBStorage& storage);

    const std::vector<TModificationType*>& GetCatalogue() const { return FCatalogue; }
    // The entries of one commit; the storage calls it before the outermost commit.
    void ProcessCommittedTransaction(TOBTransaction& transaction);

private:
    struct TSpecial;
    void RegisterDefaultModificationTypes();
    TModificationType* Register(const std::string& name, int32_t code, int32_t classId, int32_t fieldId,
                                TModificationFilter* filter, TModificationStoring* storing);
    void ClearWorkingSets();

    TOBModification* ChangeOf(const TOBPersistent* object) const;
    TOBPersistent* OldReference(const TOBPersistent* object, int32_t fieldId) const;
    bool IsBeingDestroyed(const TOBPersistent* object) const;
    TPersonGroup* PreviousParent(const TCardHolder* holder) const;
    TModification* NewRecord(TModificationType* type, TOBPersistent* target);

    void CollectChangedAccessGroups();
    void CollectChangedWorktimeSchemes();
    void CheckDismissal(const TOBModification& change);
    void WriteDismissals(std::vector<TCardHolder*>& holders, TModificationType* groups,
                         TModificationType* persons);
    void WriteFieldChanges();
    // One entry about Personnel for each changed group or scheme that holders have, listing them.
    void WriteSharedChanges(TModificationType* type, const std::vector<TOBPersistent*>& changed,
                            TOBPersistent* (*held)(const TCardHolder&));
    void WritePhotoChanges();
    void WriteCardCalls();

    std::vector<TModificationType*> FCatalogue;
    TOBModificationList* FRunning = nullptr;
    double FCommitTime = 0;
    std::unique_ptr<TSpecial> FSpecial;
    // Per commit, in the order met, without repeats.
    std::vector<TOBPersistent*> FChangedAccessGroups;
    std::vector<TOBPersistent*> FChangedWorktimeSchemes;
    std::vector<TCardHolder*> FDismissed;
    std::vector<TCardHolder*> FRestored;
    std::vector<TOBPersistent*> FChangedFields;
    std::vector<TCardHolder*> FPhotoChanged;
    std::vector<TOBPersistent*> FCardCalls;

public:
    ~TModificationHistoryWriter();
};

// The writer of this process: made by the root initialization after ModificationTypes is found or made.
extern std::shared_ptr<TModificationHistoryWriter> ModificationHistoryWriter;
void InitializeModificationHistoryWriter();

} // namespace kord
