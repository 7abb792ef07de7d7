/*
 * Shows cards, access rights and worktime rules, either one object as caption and value rows or a
 * set as a list. A frame for one object adds its rows in FillItems, and a list frame fills one
 * item per object in FillListItem; both let the base class go first and add nothing for an object
 * of another class. The shared text functions keep a card's or an access right's values worded
 * alike in both views. In the lists the order of SubItems must follow the captions given to
 * SetColumns in the constructor.
 */
#include "desk/views/frameViewCard.h"

#include "core/access/AccessPoint.h"
#include "core/access/Room.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Access.h"
#include "core/personnel/Card.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/Visitor.h"
#include "core/personnel/WorktimeTypes.h"
#include "core/settings/User.h"
#include "core/time/DateTime.h"
#include "core/time/Schedule.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/views/ViewFrameTexts.h"

namespace kord {

namespace {

// A weekly schedule is shown by that word in place of its start date. Without a schedule the date
// is still shown.
QString AccessStartDateText(const TSchedule* schedule, double startDate) {
    return schedule && schedule->GetIsWeek() ? QString("Weekly") : ShortDateText(startDate);
}

} // namespace

// The flags are appended in the order of the table, each after a comma: a card with the security
// and VIP flags reads as its type followed by ", Security, VIP".
QString CardStatusText(const TCard& card) {
    QString text = EnumerationText(CardTypeStrings, card.GetCardType());
    const std::pair<bool, const char*> flags[] = {
        {card.GetDisalarm(), "Alarm unsetting"},
        {card.GetSecurity(), "Security"},
        {card.GetVIP(), "VIP"},
        {card.GetCanChangeDayNightForCLM(), "Allow day/night switch in CLM"}};
    for (const auto& [set, name] : flags)
        if (set) text += QString(", ") + name;
    return text;
}

// The mask has four asterisks whatever the length of the PIN, so the length is not shown either.
QString CardPinText(const TCard& card) {
    return card.GetPIN().empty() ? QString(ModelString(sNone)) : QString("****");
}

// The holder is looked at first, so a visitor's card ignores its own expiry date even when that is
// in use. A card without a holder fails the cast and falls through to its own date.
QString CardExpiresText(const TCard& card) {
    if (const auto* visitor = dynamic_cast<const TVisitor*>(card.GetCardHolder()))
        return ShortDateText(visitor->GetExpires());
    return card.GetIsExpiredUsed() ? ShortDateText(card.GetExpired()) : QString("Never");
}

// --- cards

TframeViewCard::TframeViewCard(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewCard");
}

// The base class adds its rows first, so the card's rows come below them. The cast also fails when
// no object is set, and then no card rows are added.
void TframeViewCard::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* card = dynamic_cast<TCard*>(GetObject());
    if (!card) return;
    AddRow("Code", QString::fromStdString(card->GetCardCode()));
    AddRow("PIN", CardPinText(*card));
    AddRow("Status", CardStatusText(*card));
    AddRow("Expires", CardExpiresText(*card));
    AddObjectRow("Card holder", card->GetCardHolder());
}

TframeViewCardSet::TframeViewCardSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewCardSet");
    // The first column is the item's Caption; the other six are filled from SubItems in this
    // order.
    SetColumns({"Card", "Code", "PIN", "Status", "Expires", "CardHolder", "Visitor"},
               {100, 100, 52, 100, 52, 100, 52});
}

// Caption stays as the base class left it. The last, empty entry belongs to the "Visitor" column
// and keeps the number of entries equal to the number of columns after the first.
void TframeViewCardSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* card = dynamic_cast<const TCard*>(object);
    if (!card) return;
    item.SubItems << QString::fromStdString(card->GetCardCode()) << CardPinText(*card)
                  << CardStatusText(*card) << CardExpiresText(*card)
                  << GetObjectCaption(card->GetCardHolder()) << QString();
}

// --- access rights

TframeViewAccess::TframeViewAccess(QWidget* parent) : TframeViewObjectListed(parent) {
    setObjectName("frameViewAccess");
}

void TframeViewAccess::FillItems() {
    TframeViewObjectListed::FillItems();
    auto* access = dynamic_cast<TAccess*>(GetObject());
    if (!access) return;
    AddObjectRow("Access point", access->GetAccessPoint());
    AddObjectRow("Schedule", access->GetSchedule());
    AddRow("Start date", AccessStartDateText(access->GetSchedule(), access->GetStartDate()));
}

TframeViewAccessSet::TframeViewAccessSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewAccessSet");
    SetColumns({"Access point", "Schedule", "Start date"}, {200, 150, 100});
}

// The caption from the base class is replaced by that of the access point, since the first column
// names the point and not the access right.
void TframeViewAccessSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* access = dynamic_cast<const TAccess*>(object);
    if (!access) return;
    item.Caption = GetObjectCaption(access->GetAccessPoint());
    item.SubItems << GetObjectCaption(access->GetSchedule())
                  << AccessStartDateText(access->GetSchedule(), access->GetStartDate());
}

// The icon is that of the access point, to match the caption of the row.
int32_t TframeViewAccessSet::GetImageIndex(TModelObject* object) {
    const auto* access = dynamic_cast<const TAccess*>(object);
    return access ? GetObjectImageIndex(access->GetAccessPoint()) : TframeViewSet::GetImageIndex(object);
}

// --- worktime rules

TframeViewWorktimeRuleSet::TframeViewWorktimeRuleSet(QWidget* parent) : TframeViewSet(parent) {
    setObjectName("frameViewWorktimeRuleSet");
    SetColumns({"Room", "Schedule", "Start date", "Tax", "Subject"}, {150, 100, 70, -1, 120});
}

// Only a periodic rule has a schedule and a start date. For another kind of rule the schedule is
// null and the date is formatted from 0, so all four entries are still added and the tax and
// subject stay under their own captions.
void TframeViewWorktimeRuleSet::FillListItem(TViewListItem& item, TModelObject* object) {
    TframeViewSet::FillListItem(item, object);
    const auto* rule = dynamic_cast<const TTimeRegistrationRule*>(object);
    if (!rule) return;
    item.Caption = GetObjectCaption(rule->GetRoom());
    const auto* periodic = dynamic_cast<const TTRRulePeriodic*>(rule);
    const TSchedule* schedule = periodic ? periodic->GetSchedule() : nullptr;
    item.SubItems << GetObjectCaption(schedule)
                  << (schedule && schedule->GetIsWeek()
                          ? QString("Weekly")
                          : QString::fromStdString(FormatDate(ModelString(sDateFormat),
                                                              periodic ? periodic->GetStartDate() : 0)))
                  << QString::fromStdString(TimeRegistrationTaxToStr(rule->GetTax()))
                  << EnumerationText(TimeRegistrationSubjectStrings, rule->GetSubject());
}

// The worktime right can only add to what the base class accepts; an object already accepted there
// needs no such right.
bool TframeViewWorktimeRuleSet::AcceptObject(TModelObject* object) {
    return TframeViewSet::AcceptObject(object) || OperatorRights().HasPermission(upWorktime);
}

// A rule takes the icon of its room, like its caption; a rule without a room gets -1 instead of
// the base class's icon.
int32_t TframeViewWorktimeRuleSet::GetImageIndex(TModelObject* object) {
    const auto* rule = dynamic_cast<const TTimeRegistrationRule*>(object);
    if (!rule) return TframeViewSet::GetImageIndex(object);
    return rule->GetRoom() ? GetObjectImageIndex(rule->GetRoom()) : -1;
}

} // namespace kord
