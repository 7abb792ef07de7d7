#pragma once
// Visitors: holders invited for a while, whose access group is always shared: the default visitor
// access group or the one chosen for them.
#include "core/personnel/CardHolder.h"

namespace kord {

class TCard;

extern int32_t _Visitor;
extern int32_t _Visitor_ResponsiblePerson;
extern int32_t _Visitor_DestinationPerson;
extern int32_t _Visitor_InvitationDate;
extern int32_t _Visitor_ValidFrom;
extern int32_t _Visitor_Expires;
extern int32_t _VisitorSet;

class TVisitor : public TCardHolder {
public:
    static void InitMetadata();

    bool GetBadgeSupported() const override { return true; }
    bool GetWorktimeSupported() const override { return true; }
    // A visitor never owns an access group.
    void SetOwnAccess(bool value) override;
    // Nor does it take its group's: moving it keeps the visitor access SetAccess chose.
    void RefreshAccess() override {}
    // The name of the current access group.
    std::string MakeOwnAccessName() const override;

    TCardHolder* GetResponsiblePerson() const { return FResponsiblePerson; }
    void SetResponsiblePerson(TCardHolder* holder);
    TCardHolder* GetDestinationPerson() const { return FDestinationPerson; }
    void SetDestinationPerson(TCardHolder* holder);
    double GetInvitationDate() const { return FInvitationDate; }
    void SetInvitationDate(double value);
    double GetValidFrom() const { return FValidFrom; }
    void SetValidFrom(double value);
    double GetExpires() const { return FExpires; }
    void SetExpires(double value);
    // None means the default visitor access group.
    void SetAccess(TAccessGroup* group);
    // The first card, or none.
    TCard* GetCard() const;

protected:
    void DoCreateInTree(TPersonGroup* parent) override;
    void DoDestroy() override;

private:
    TCardHolder* FResponsiblePerson = nullptr;
    TCardHolder* FDestinationPerson = nullptr;
    double FInvitationDate = 0;
    double FValidFrom = 0;
    double FExpires = 0;
};

class TVisitorSet : public TModelSet {
public:
    static void InitMetadata();
    static TVisitorSet* Create(TModelObject* owner, bool uniqueNames);
    TVisitor* GetVisitor(int32_t index) const { return GetItemsAs<TVisitor>(index); }
};

} // namespace kord
