#pragma once
// A card as a column group: name, code, PIN, status, alarm unsetting, VIP, security, expiry and the
// holder's name. Its datum is the card's object id, never an address, so a stored row stays meaningful
// in every process; sorting orders by the card's name, then by id. The PIN column shows a mask for a
// card with a PIN and nothing otherwise: the PIN itself never reaches a row, an export or a text.
#include "core/descriptors/DataDescriptor.h"

namespace kord {

class TCard;

extern int32_t _CardDescriptor;

extern const char* const SCardName;
extern const char* const SCardCode;
extern const char* const SCardPIN;
extern const char* const SCardStatus;
extern const char* const SCardDisalarm;
extern const char* const SCardVIP;
extern const char* const SCardSecurity;
extern const char* const SCardIsExpired;
extern const char* const SCardExpiryDate;
extern const char* const SCardCardHolderName;

enum TCardDescriptorChildren : int32_t {
    cdName,
    cdCode,
    cdPIN,
    cdType,
    cdDisalarm,
    cdVIP,
    cdSecurity,
    cdIsExpired,
    cdExpiryDate,
    cdCardHolderName,
    cdCount
};

class TCardDescriptor : public TDataDescriptor {
public:
    static void InitMetadata();

    // Binds the card (none leaves the columns empty).
    void BindCard(TCard* card);
    // The datum is a card's object id, looked up in this descriptor's storage; an id it does not know
    // leaves the columns empty.
    void Bind(const void* data, size_t size) override;
    void Unbind() override;
    void GetData(void* buffer, size_t size) const override;
    size_t GetDataSize() const override { return sizeof(TObjectId); }
    int CompareData(const void* a, const void* b) const override;
    void Prepare() override;

    TObjectId GetBoundId() const { return FBoundId; }

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    // Loaded: the PIN column is masked again (the mask lives in memory only).
    void AfterConstruction() override;

private:
    void MaskPIN();
    void FillColumns(TCard* card);

    TObjectId FBoundId;
};

} // namespace kord
