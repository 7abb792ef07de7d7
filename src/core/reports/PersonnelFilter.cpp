#include "core/reports/PersonnelFilter.h"

#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/personnel/CardHolder.h"
#include "core/settings/Settings.h"

namespace kord {

bool TCardFilter::Accept(const TOBPersistent* object) const {
    const bool base = TModelObjectFilter::Accept(object);
    if (!base || GetFilterType() != ftCustom) return base;
    const auto* card = dynamic_cast<const TCard*>(object);
    if (!card) return true;
    if (!AcceptString(card->GetCardCode(), FCardCode)) return false;
    if (!FPIN.empty() && !(card->HasPIN() && AcceptString(card->GetPIN(), FPIN))) return false;
    if (FCardTypeChecked && card->GetCardType() != FCardType) return false;
    if (FDisalarmChecked && card->GetDisalarm() != FDisalarm) return false;
    if (FVIPChecked && card->GetVIP() != FVIP) return false;
    if (FSecurityChecked && card->GetSecurity() != FSecurity) return false;
    if (FExpiredAfterChecked && card->GetIsExpiredUsed() && card->GetExpired() < FExpiredAfter) return false;
    if (FExpiredBeforeChecked && !(card->GetIsExpiredUsed() && card->GetExpired() < FExpiredBefore))
        return false;
    return true;
}

std::string TCardHolderFilter::FieldText(const TCardHolder& holder, TObjectId definition) {
    if (TOBFieldSet* fields = holder.GetFields())
        for (int32_t i = 0; i < fields->GetCount(); ++i)
            if (TOBField* field = fields->GetField(i);
                field && field->GetParent() && field->GetParent()->GetObjectId() == definition)
                return field->GetAsString();
    if (TOBFieldGroup* group = holder.GetFieldGroup(); group && group->GetFields())
        for (int32_t i = 0; i < group->GetFields()->GetCount(); ++i)
            if (TOBField* field = group->GetFields()->GetField(i);
                field && field->GetObjectId() == definition)
                return field->GetAsString();
    return {};
}

bool TCardHolderFilter::Accept(const TOBPersistent* object) const {
    const bool base = TModelObjectFilter::Accept(object);
    if (!base || GetFilterType() != ftCustom) return base;
    const auto* holder = dynamic_cast<const TCardHolder*>(object);
    if (!holder) return true;
    for (const TFieldCriterion& criterion : FFieldCriteria)
        if (!AcceptString(FieldText(*holder, criterion.Definition), criterion.Text)) return false;
    if (FOwnAccessChecked && holder->GetOwnAccess() != FOwnAccess) return false;
    if (FOwnWorktimeSchemeChecked && holder->GetOwnWorktimeScheme() != FOwnWorktimeScheme) return false;
    return AcceptString(holder->GetBadge() ? holder->GetBadge()->GetName() : std::string(), FBadgeName);
}

bool TPersonnelFilter::Accept(const TOBPersistent* object) const {
    if (!TModelObjectFilter::Accept(object)) return false;
    if (const auto* card = dynamic_cast<const TCard*>(object)) {
        if (CardFilter.Accept(card)) return true;
        const TCardHolder* holder = card->GetCardHolder();
        return holder && Settings && Settings->GetShowCardsOfFilteredEmployees() && Accept(holder);
    }
    if (dynamic_cast<const TCardHolder*>(object)) return CardHolderFilter.Accept(object);
    return true;
}

} // namespace kord
