/*
 * Finds the holders with two or more loaded cards and makes a group of each one's cards. The
 * constructor gathers the cards of both lists, sorts them so that a holder's cards stand together,
 * and cuts the result into runs. The groups keep plain pointers to cards the lists own, so the
 * lists must outlive them.
 */
#include "link/tables/ddCardGroup.h"

#include "core/model/ModelStrings.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "link/tables/ddCard.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <tuple>

namespace kord {

TPacketCardGroup MakeCardGroupPacket(const TddCard& card, uint16_t groupNumber) {
    TPacketCardGroup record{};
    std::copy_n(card.GetRealCardCode().begin(), 5, record.begin());
    // The group number goes low byte first: 300, or 0x012C, is stored as 0x2C, 0x01.
    record[5] = static_cast<uint8_t>(groupNumber & 0xFF);
    record[6] = static_cast<uint8_t>(groupNumber >> 8);
    return record;
}

TddCard* TddCardGroup::GetCard(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(seInvalidIndex));
    return FCards[static_cast<std::size_t>(index)];
}

TddCardGroupList::TddCardGroupList(const TddCardList& permanentCards, const TddCardList& temporaryCards) {
    struct TEntry {
        bool NotVisitor;
        TObjectId HolderId;
        TObjectId CardId;
        const TCardHolder* Holder;
        TddCard* Card;
    };
    std::vector<TEntry> entries;
    entries.reserve(static_cast<std::size_t>(permanentCards.GetCount() + temporaryCards.GetCount()));
    for (const TddCardList* list : {&permanentCards, &temporaryCards})
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            TddCard* card = list->GetCards(i);
            const TCardHolder* holder = card->GetCard()->GetCardHolder();
            // A card without a holder cannot be matched to others and joins no group.
            if (!holder) continue;
            entries.push_back({dynamic_cast<const TVisitor*>(holder) == nullptr, holder->GetObjectId(),
                               card->GetCard()->GetObjectId(), holder, card});
        }
    // Visitors first, then by holder and card; one sort, then one walk over the runs of a holder.
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        if (a.NotVisitor != b.NotVisitor) return !a.NotVisitor;
        if (const int byHolder = CompareObjectIds(a.HolderId, b.HolderId)) return byHolder < 0;
        // Different holder objects with equal ids are parted by address; otherwise their cards
        // could mix, and the walk below, which compares pointers, would split a holder's run.
        if (a.Holder != b.Holder) return std::less<const TCardHolder*>()(a.Holder, b.Holder);
        return CompareObjectIds(a.CardId, b.CardId) < 0;
    });
    // From the end, so that the non-visitors' groups come first.
    std::size_t end = entries.size();
    // Each pass takes one run, whose cards keep their ascending order. For sorted holders V V A B
    // B the groups are B with 2 cards, then V with 2, and the total is 4; A has a single card and
    // gets no group.
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && entries[begin - 1].Holder == entries[end - 1].Holder)
            --begin;
        if (end - begin >= 2) {
            std::vector<TddCard*> cards;
            for (std::size_t i = begin; i < end; ++i)
                cards.push_back(entries[i].Card);
            FTotal += static_cast<int32_t>(cards.size());
            FItems.push_back(std::make_unique<TddCardGroup>(std::move(cards)));
        }
        // Moves past the run even when it made no group, so the loop ends.
        end = begin;
    }
}

TddCardGroup* TddCardGroupList::GetItems(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(seInvalidIndex));
    return FItems[static_cast<std::size_t>(index)].get();
}

} // namespace kord
