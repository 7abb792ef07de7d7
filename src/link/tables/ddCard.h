#pragma once
// The cards a controller is loaded with, each with its shifts, kept in the order of their codes that
// the controller searches by.
#include "core/hardware/ReaderType.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kord {

class TCard;
class TController;
class TShift;
class TShiftList;

// "Cannot synchronize control panel "%s":\r\nConfiguration (%s permanent cards + %s temporary cards
// reserve) exceeds control panel limits (%s cards)"
extern const char* const SCardsLimitExceeded;
// "Cannot add ddCard"
extern const char* const SCannotAddDdCard;

// Records of the card table.
inline constexpr int32_t CardTableCapacity = 65535;

class TddCard {
public:
    // The card's code in the reader type's form as its 5 code bytes.
    TddCard(TCard* card, TShift* shift, TReaderType readerType);

    // None for a card loaded without access.
    TShift* GetShift() const { return FShift; }
    TCard* GetCard() const { return FCard; }
    TReaderType GetReaderType() const { return FReaderType; }
    // The code bytes read as a big-endian number: the order of the codes.
    uint64_t GetSortKey() const { return FSortKey; }
    // The 5 code bytes, then 3 zero bytes.
    const std::array<uint8_t, 8>& GetRealCardCode() const { return FRealCardCode; }
    // The shifts of the further controller groups, index 0 for group 1.
    int32_t GetOtherCount() const { return static_cast<int32_t>(FOtherShifts.size()); }
    // None outside 0..GetOtherCount()-1.
    TShift* GetOtherGroupShift(int32_t index) const;
    void SetOtherShifts(std::vector<TShift*> shifts) { FOtherShifts = std::move(shifts); }
    // Records in the card that it is loaded into the controller.
    void AddLoadedShifts(TController* controller) const;

private:
    TShift* FShift;
    std::vector<TShift*> FOtherShifts;
    TCard* FCard;
    TReaderType FReaderType;
    uint64_t FSortKey = 0;
    std::array<uint8_t, 8> FRealCardCode{};
};

// Sorted by code ascending, or for reverse sorting by the code bytes read little-endian (the order of a
// 26-bit reader's controller). Cards with equal keys keep the order they were added in; the list is
// sorted once, when first read after additions.
class TddCardList {
public:
    TddCardList(TShiftList* shiftList, TController* controller, bool reverseSorting);
    TddCardList(const TddCardList&) = delete;
    TddCardList& operator=(const TddCardList&) = delete;
    ~TddCardList();

    TShiftList* GetShiftList() const { return FShiftList; }
    TController* GetController() const { return FController; }
    bool GetReverseSorting() const { return FReverseSorting; }
    int32_t GetMaximumCount() const { return FMaximumCount; }
    void SetMaximumCount(int32_t count) { FMaximumCount = count; }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // In order; raises "Invalid index" outside 0..Count-1.
    TddCard* GetCards(int32_t index) const;

    // Each add raises EOMRemoteCallFailure with the card limit text when the list is full.
    TddCard* AddCard(TCard* card, TReaderType readerType, TShift* shift);
    // The first shift is the main one, the others those of the further groups; none raises "Cannot add
    // ddCard".
    TddCard* AddCard(TCard* card, TReaderType readerType, const std::vector<TShift*>& shifts);
    TddCard* AddCardWithoutAccess(TCard* card, TReaderType readerType);

private:
    TddCard* Append(std::unique_ptr<TddCard> card);
    void Sort() const;

    TShiftList* FShiftList;
    TController* FController;
    bool FReverseSorting;
    int32_t FMaximumCount = CardTableCapacity;
    mutable std::vector<std::unique_ptr<TddCard>> FItems;
    mutable bool FSorted = true;
};

} // namespace kord
