#pragma once
// Card groups: the cards of one cardholder that a controller is loaded with, when there are two or
// more, so that the controller treats them as one holder's.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kord {

class TddCard;
class TddCardList;

// The 7-byte card group record: the card's 5 code bytes, then the group number, little-endian.
using TPacketCardGroup = std::array<uint8_t, 7>;

TPacketCardGroup MakeCardGroupPacket(const TddCard& card, uint16_t groupNumber);

// The cards of one group, shared with the card lists.
class TddCardGroup {
public:
    explicit TddCardGroup(std::vector<TddCard*> cards) : FCards(std::move(cards)) {}
    int32_t GetCount() const { return static_cast<int32_t>(FCards.size()); }
    // Raises "Invalid index" outside 0..Count-1.
    TddCard* GetCard(int32_t index) const;

private:
    std::vector<TddCard*> FCards;
};

class TddCardGroupList {
public:
    // The groups of the cards of both lists: non-visitors' groups first, then the visitors'; within
    // them the order follows the holders' and cards' identities. Cards without holder form no group.
    TddCardGroupList(const TddCardList& permanentCards, const TddCardList& temporaryCards);

    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // Raises "Invalid index" outside 0..Count-1.
    TddCardGroup* GetItems(int32_t index) const;
    // The cards in all groups.
    int32_t GetTotal() const { return FTotal; }

private:
    std::vector<std::unique_ptr<TddCardGroup>> FItems;
    int32_t FTotal = 0;
};

} // namespace kord
