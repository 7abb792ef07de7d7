/*
 * Keeps a visitor on a borrowed access group from creation to destruction: creation attaches the
 * default visitor group, SetAccess swaps it for another, and destruction detaches it before the
 * base class tears the holder down. The persons and dates of the visit go through SetField, and a
 * change is announced only when that call returns true. The class ids stay -1 until InitMetadata
 * registers them, which TVisitorSet::Create does before it needs the item class.
 */
#include "core/personnel/Visitor.h"

#include "core/model/Comment.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"

namespace kord {

int32_t _Visitor = -1;
int32_t _Visitor_ResponsiblePerson = -1;
int32_t _Visitor_DestinationPerson = -1;
int32_t _Visitor_InvitationDate = -1;
int32_t _Visitor_ValidFrom = -1;
int32_t _Visitor_Expires = -1;
int32_t _VisitorSet = -1;

namespace {

// Null while the visitor access groups are not set up, so callers must accept a visitor without a
// group.
TAccessGroup* DefaultVisitorAccessGroup() {
    return VisitorAccessGroups ? VisitorAccessGroups->GetDefaultGroup() : nullptr;
}

} // namespace

void TVisitor::InitMetadata() {
    RegisterModelClass<TVisitor, TCardHolder>(_Visitor, "TVisitor")
        .Object<TCardHolder>(_Visitor_ResponsiblePerson, &TVisitor::FResponsiblePerson, "FResponsiblePerson")
        .Object<TCardHolder>(_Visitor_DestinationPerson, &TVisitor::FDestinationPerson, "FDestinationPerson")
        .DateTime(_Visitor_InvitationDate, &TVisitor::FInvitationDate, "FInvitationDate")
        .DateTime(_Visitor_ValidFrom, &TVisitor::FValidFrom, "FValidFrom")
        .DateTime(_Visitor_Expires, &TVisitor::FExpires, "FExpires");
}

// The base creation runs first, so the default group replaces whatever access it set up. The clock
// is read once, which makes the invitation and the start identical and the expiry exactly one day
// later: created on the 10th at 14:30, the visitor expires on the 11th at 14:30.
void TVisitor::DoCreateInTree(TPersonGroup* parent) {
    TCardHolder::DoCreateInTree(parent);
    const double now = NowDateTime();
    FInvitationDate = now;
    FValidFrom = now;
    FExpires = now + 1;
    AssignAccess(DefaultVisitorAccessGroup());
}

void TVisitor::DoDestroy() {
    // The group is shared (the default one above all): it must survive the visitor.
    DisownAccess();
    TCardHolder::DoDestroy();
}

// Ignores both values, so code that handles all holders alike may call it without effect.
void TVisitor::SetOwnAccess(bool /*value*/) {}

std::string TVisitor::MakeOwnAccessName() const {
    return GetAccess() ? GetAccess()->GetName() : std::string();
}

void TVisitor::SetResponsiblePerson(TCardHolder* holder) {
    if (SetField(_Visitor_ResponsiblePerson, FResponsiblePerson, holder)) DoChange(nmChanged);
}

void TVisitor::SetDestinationPerson(TCardHolder* holder) {
    if (SetField(_Visitor_DestinationPerson, FDestinationPerson, holder)) DoChange(nmChanged);
}

void TVisitor::SetInvitationDate(double value) {
    if (SetField(_Visitor_InvitationDate, FInvitationDate, value)) DoChange(nmChanged);
}

void TVisitor::SetValidFrom(double value) {
    if (SetField(_Visitor_ValidFrom, FValidFrom, value)) DoChange(nmChanged);
}

void TVisitor::SetExpires(double value) {
    if (SetField(_Visitor_Expires, FExpires, value)) DoChange(nmChanged);
}

// Null is resolved before the comparison: clearing the access of a visitor already in the default
// group changes nothing and sends no notification.
void TVisitor::SetAccess(TAccessGroup* group) {
    if (!group) group = DefaultVisitorAccessGroup();
    if (group == GetAccess()) return;
    AssignAccess(group);
    DoChange(nmChanged);
}

TCard* TVisitor::GetCard() const {
    TCardSet* cards = GetCards();
    return cards && cards->GetCount() > 0 ? cards->GetCard(0) : nullptr;
}

void TVisitorSet::InitMetadata() {
    RegisterClass<TVisitorSet, TModelSet>(_VisitorSet, "TVisitorSet");
}

// Registration must come first, as _Visitor is still -1 before it.
TVisitorSet* TVisitorSet::Create(TModelObject* owner, bool uniqueNames) {
    TVisitor::InitMetadata();
    return TModelSet::Create<TVisitorSet>(owner, _Visitor, uniqueNames);
}

} // namespace kord
