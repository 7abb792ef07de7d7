/*
 * Collects a controller's cards and hands them out in code order. TddCard turns the card's code
 * into bytes and a sort key once, at construction. TddCardList checks the limit on each add and
 * puts off sorting until GetCards is called. An index therefore holds only until the next add,
 * while the card pointers last as long as the list.
 */
#include "link/tables/ddCard.h"

#include "core/hardware/Controller.h"
#include "core/hardware/OMRemoteCall.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Card.h"
#include "link/tables/PacketCard.h"
#include "rtl/Exception.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string>

namespace kord {

const char* const SCardsLimitExceeded =
    "Cannot synchronize control panel \"%s\":\r\nConfiguration (%s permanent "
    "cards + %s temporary cards reserve) exceeds control panel limits (%s "
    "cards)";
const char* const SCannotAddDdCard = "Cannot add ddCard";

namespace {

// Orders codes by their first byte: 01 02 03 04 05 and three zeros read as 0x0102030405000000.
uint64_t CardCodeBigEndian(const std::array<uint8_t, 8>& code) {
    uint64_t value = 0;
    for (uint8_t byte : code)
        value = value << 8 | byte;
    return value;
}

// Here the last code byte weighs most: the same bytes read as 0x0504030201.
uint64_t CardCodeLittleEndian(const std::array<uint8_t, 8>& code) {
    uint64_t value = 0;
    for (auto it = code.rbegin(); it != code.rend(); ++it)
        value = value << 8 | *it;
    return value;
}

} // namespace

TddCard::TddCard(TCard* card, TShift* shift, TReaderType readerType)
    : FShift(shift), FCard(card), FReaderType(readerType) {
    if (!card) throw EAssertionFailed("A loaded card needs a card");
    std::string code = card->GetCardCodeForReaderType(readerType);
    // Taken as unsigned char because tolower is undefined for negative values.
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the first 5 bytes are filled; the other 3 stay zero, so they do not affect either
    // order.
    HexToByteArray(code, std::span(FRealCardCode).subspan(0, 5), 4);
    FSortKey = CardCodeBigEndian(FRealCardCode);
}

TShift* TddCard::GetOtherGroupShift(int32_t index) const {
    // Null instead of an exception lets a caller ask for a group the card has no shift for.
    return index >= 0 && index < GetOtherCount() ? FOtherShifts[static_cast<std::size_t>(index)] : nullptr;
}

void TddCard::AddLoadedShifts(TController* controller) const {
    TDeviceSet* loaded = FCard->GetLoadedControllers();
    // The test keeps repeated calls from adding the controller twice.
    if (loaded && controller && !loaded->IsContain(controller)) loaded->Add(controller);
}

TddCardList::TddCardList(TShiftList* shiftList, TController* controller, bool reverseSorting)
    : FShiftList(shiftList), FController(controller), FReverseSorting(reverseSorting) {}

TddCardList::~TddCardList() = default;

// Const because reading triggers it; the items and the flag are mutable for that.
void TddCardList::Sort() const {
    if (FSorted) return;
    const bool reverse = FReverseSorting;
    std::stable_sort(FItems.begin(), FItems.end(), [reverse](const auto& a, const auto& b) {
        return reverse
                   ? CardCodeLittleEndian(a->GetRealCardCode()) < CardCodeLittleEndian(b->GetRealCardCode())
                   : a->GetSortKey() < b->GetSortKey();
    });
    FSorted = true;
}

TddCard* TddCardList::GetCards(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw Exception(ModelString(seInvalidIndex));
    Sort();
    return FItems[static_cast<std::size_t>(index)].get();
}

TddCard* TddCardList::Append(std::unique_ptr<TddCard> card) {
    FItems.push_back(std::move(card));
    // A single card needs no sorting; any further one marks the list unsorted, even if it would
    // belong at the end.
    FSorted = FItems.size() <= 1;
    return FItems.back().get();
}

TddCard* TddCardList::AddCard(TCard* card, TReaderType readerType, TShift* shift) {
    // Checked before the card is built, so a full list stays unchanged. The text names the count
    // that would be needed, one above the present one.
    if (GetCount() >= FMaximumCount)
        throw EOMRemoteCallFailure(StrFormat(SCardsLimitExceeded, {FController ? FController->GetName() : "",
                                                                   std::to_string(GetCount() + 1), "0",
                                                                   std::to_string(FMaximumCount)}));
    return Append(std::make_unique<TddCard>(card, shift, readerType));
}

TddCard* TddCardList::AddCard(TCard* card, TReaderType readerType, const std::vector<TShift*>& shifts) {
    // Must come before front(), which is undefined on an empty vector.
    if (shifts.empty()) throw Exception(SCannotAddDdCard);
    TddCard* added = AddCard(card, readerType, shifts.front());
    added->SetOtherShifts(std::vector<TShift*>(shifts.begin() + 1, shifts.end()));
    return added;
}

TddCard* TddCardList::AddCardWithoutAccess(TCard* card, TReaderType readerType) {
    // The null shift marks the missing access, and the card still counts towards the limit.
    return AddCard(card, readerType, static_cast<TShift*>(nullptr));
}

} // namespace kord
