/*
 * Records card issues as copies of the card's name, code and holder name with a date, so a record
 * keeps its values when the card or holder is renamed later. New records go to the end of the
 * global history set, which must be assigned before the first one is created. CardReissued
 * compares a card's present values with a record's to tell whether they differ.
 */
#include "core/personnel/CardIssue.h"

#include "core/model/Comment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "rtl/Exception.h"

namespace kord {

int32_t _CardIssue = -1;
int32_t _CardIssue_CardName = -1;
int32_t _CardIssue_CardCode = -1;
int32_t _CardIssue_CardHolderName = -1;
int32_t _CardIssue_Date = -1;
int32_t _CardIssueSet = -1;

// While this is null, TCardIssue::Create raises.
TCardIssueSet* CardIssueHistory = nullptr;

const char* const SNoCardIssueHistory = "The card issue history is not loaded";

namespace {

// A card without a holder gives an empty name, so handing it out or taking it back also counts as
// a difference in CardReissued.
std::string HolderNameOf(const TCard& card) {
    const TCardHolder* holder = card.GetCardHolder();
    return holder ? holder->GetName() : std::string();
}

} // namespace

void TCardIssue::InitMetadata() {
    RegisterClass<TCardIssue, TOBPersistent>(_CardIssue, "TCardIssue")
        .String(_CardIssue_CardName, &TCardIssue::FCardName, "FCardName")
        .String(_CardIssue_CardCode, &TCardIssue::FCardCode, "FCardCode")
        .String(_CardIssue_CardHolderName, &TCardIssue::FCardHolderName, "FCardHolderName")
        .DateTime(_CardIssue_Date, &TCardIssue::FDate, "FDate");
}

TCardIssue* TCardIssue::Create(const TCard& card) {
    return Create(NowDateTime(), card.GetCardCode(), card.GetName(), HolderNameOf(card));
}

TCardIssue* TCardIssue::Create(double date, const std::string& code, const std::string& name,
                               const std::string& holderName) {
    // Checked first because the record is made in the history's own storage.
    if (!CardIssueHistory) throw EInvalidOperation(SNoCardIssueHistory);
    TCardIssue* issue = New<TCardIssue>(CardIssueHistory->GetStorage(), [&](TCardIssue& record) {
        record.FCardName = name;
        record.FCardCode = code;
        record.FCardHolderName = holderName;
        record.FDate = date;
    });
    // Appended without the duplicate search: a new record cannot be in the history yet.
    CardIssueHistory->Insert(issue, CardIssueHistory->GetCount());
    return issue;
}

// One difference is enough: the same name and code with the holder changed from "A" to "B" answers
// true. The date is not compared.
bool TCardIssue::CardReissued(const TCard& card) const {
    return card.GetName() != FCardName || card.GetCardCode() != FCardCode ||
           HolderNameOf(card) != FCardHolderName;
}

void TCardIssueSet::InitMetadata() {
    RegisterClass<TCardIssueSet, TOBShortSet>(_CardIssueSet, "TCardIssueSet");
}

TCardIssueSet* TCardIssueSet::Create(TOBStorage* storage) {
    // Registers the item class first, as SetItemClass below needs the real _CardIssue and not -1.
    // The set is just returned; assigning CardIssueHistory is left to the caller.
    TCardIssue::InitMetadata();
    return New<TCardIssueSet>(storage, [](TCardIssueSet& set) { set.SetItemClass(_CardIssue); });
}

} // namespace kord
