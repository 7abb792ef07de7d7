#pragma once
// The view frames of a cardholder's cards, access rights and worktime rules: each alone, and as the
// lists the cardholder frame shows in its tabs.
#include "desk/views/frameViewSet.h"

namespace kord {

class TCard;

// The card's type, then its special rights.
QString CardStatusText(const TCard& card);
// Whether a PIN is set; the digits are a secret and never shown.
QString CardPinText(const TCard& card);
// A visitor's card lasts as long as the visit; other cards until their own date, if they have one.
QString CardExpiresText(const TCard& card);

class TframeViewCard : public TframeViewObjectListed {
public:
    explicit TframeViewCard(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewCardSet : public TframeViewSet {
public:
    explicit TframeViewCardSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
};

class TframeViewAccess : public TframeViewObjectListed {
public:
    explicit TframeViewAccess(QWidget* parent = nullptr);

protected:
    void FillItems() override;
};

class TframeViewAccessSet : public TframeViewSet {
public:
    explicit TframeViewAccessSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    int32_t GetImageIndex(TModelObject* object) override;
};

// The periodic worktime rules of a worktime scheme.
class TframeViewWorktimeRuleSet : public TframeViewSet {
public:
    explicit TframeViewWorktimeRuleSet(QWidget* parent = nullptr);

protected:
    void FillListItem(TViewListItem& item, TModelObject* object) override;
    // The rights have no rule for a scheme's periodic rules: they go with the right to see worktime.
    bool AcceptObject(TModelObject* object) override;
    int32_t GetImageIndex(TModelObject* object) override;
};

} // namespace kord
