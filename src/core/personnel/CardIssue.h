#pragma once
// The history of card issues: one record each time a card's name, code or holder name changes, so
// that who carried which card when can be told after the fact. Records never change once made.
#include "core/database/objects/OBShortSet.h"

#include <string>

namespace kord {

class TCard;
class TCardIssueSet;

extern int32_t _CardIssue;
extern int32_t _CardIssue_CardName;
extern int32_t _CardIssue_CardCode;
extern int32_t _CardIssue_CardHolderName;
extern int32_t _CardIssue_Date;
extern int32_t _CardIssueSet;

extern const char* const SNoCardIssueHistory;

class TCardIssue : public TOBPersistent {
public:
    static void InitMetadata();

    // A record of the card as it is now, in the storage of CardIssueHistory and appended to it; raises
    // when the history collection is not there.
    static TCardIssue* Create(const TCard& card);
    static TCardIssue* Create(double date, const std::string& code, const std::string& name,
                              const std::string& holderName);

    // The card's name, code or holder name (empty without a holder) differs from this record.
    bool CardReissued(const TCard& card) const;

    const std::string& GetCardName() const { return FCardName; }
    const std::string& GetCardCode() const { return FCardCode; }
    const std::string& GetCardHolderName() const { return FCardHolderName; }
    double GetDate() const { return FDate; }

private:
    std::string FCardName;
    std::string FCardCode;
    std::string FCardHolderName;
    double FDate = 0;
};

class TCardIssueSet : public TOBShortSet {
public:
    static void InitMetadata();
    static TCardIssueSet* Create(TOBStorage* storage);

    TCardIssue* GetCardIssue(int32_t index) const { return GetItemsAs<TCardIssue>(index); }
};

// The root collection of card issues; none before the personnel is initialised.
extern TCardIssueSet* CardIssueHistory;

} // namespace kord
