#pragma once
// Access groups as the cardholder tree needs them: the object a holder owns or shares with its group,
// and the groups offered to visitors with their default. The rights a group holds and what it loads
// into the controllers come with the access rights.
#include "core/model/ModelSet.h"

#include <string>

namespace kord {

extern int32_t _AccessGroup;
extern int32_t _AccessGroupSet;
extern int32_t _VisitorAccessGroup;
extern int32_t _VisitorAccessGroupSet;
extern int32_t _VisitorAccessGroupSet_DefaultGroup;

extern const char* const SDefaultVisitorAccessGroup; // "Default visitor access group"

class TAccessGroup : public TModelObject {
public:
    static void InitMetadata();
};

class TVisitorAccessGroup : public TAccessGroup {
public:
    static void InitMetadata();
};

class TAccessGroupSet : public TModelSet {
public:
    static void InitMetadata();
    static TAccessGroupSet* Create(TModelObject* owner, bool uniqueNames);
    TAccessGroup* GetAccessGroup(int32_t index) const { return GetItemsAs<TAccessGroup>(index); }
};

// The groups offered to visitors. Its default group lives in Accesses, not in this set.
class TVisitorAccessGroupSet : public TModelSet {
public:
    static void InitMetadata();
    // The set and its default group, made in Accesses.
    static TVisitorAccessGroupSet* Create(TModelObject* owner);
    TVisitorAccessGroup* GetVisitorAccessGroup(int32_t index) const {
        return GetItemsAs<TVisitorAccessGroup>(index);
    }
    TVisitorAccessGroup* GetDefaultGroup() const { return FDefaultGroup; }

private:
    TVisitorAccessGroup* FDefaultGroup = nullptr;
};

// The root collections; none before the personnel is initialised.
extern TAccessGroupSet* Accesses;
extern TVisitorAccessGroupSet* VisitorAccessGroups;

} // namespace kord
