#pragma once
// Groups of cardholders, and the one group that holds the dismissed: the personnel trash.
#include "core/model/ModelGroup.h"
#include "core/personnel/CardHolder.h"

namespace kord {

extern int32_t _PersonGroup;
extern int32_t _PersonGroup_Children;
extern int32_t _PersonnelTrash;

class TPersonGroup : public TModelGroup<TCardHolder, TCardHolderSet> {
public:
    static void InitMetadata();

    // Refresh this group, then every child that shares.
    void RefreshAccess() override;
    void RefreshWorktimeScheme() override;
    void RefreshOwningRooms() override;

protected:
    // A group cannot take in itself or a group above it.
    void AfterConstruction() override;
    // A holder put into the children joins the group; one taken out goes to the root.
    void ChildrenModified(TOBPersistent* object, TOBSetModifyAction action) override;
    // The children go first (they are destroyed, the last one first).
    void DoDestroy() override;
};

class TPersonnelTrash : public TPersonGroup {
public:
    static void InitMetadata();
};

// The one personnel trash of Personnel; none before the personnel is initialised.
extern TPersonnelTrash* PersonnelTrash;

} // namespace kord
