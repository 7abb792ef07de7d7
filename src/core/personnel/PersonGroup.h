#pragma once
// Groups of cardholders, and the one group that holds the dismissed: the personnel trash.
#include "core/personnel/CardHolder.h"

namespace kord {

extern int32_t _PersonGroup;
extern int32_t _PersonGroup_Children;
extern int32_t _PersonnelTrash;

class TPersonGroup : public TCardHolder {
public:
    static void InitMetadata();

    TCardHolderSet* GetChildren() const { return FChildren; }

    // Refresh this group, then every child that shares.
    void RefreshAccess() override;
    void RefreshWorktimeScheme() override;
    void RefreshOwningRooms() override;

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void AfterConstruction() override;
    // The children go first, the last one first.
    void DoDestroy() override;

private:
    TCardHolderSet* FChildren = nullptr;
};

class TPersonnelTrash : public TPersonGroup {
public:
    static void InitMetadata();
};

// The one personnel trash of Personnel; none before the personnel is initialised.
extern TPersonnelTrash* PersonnelTrash;

} // namespace kord
