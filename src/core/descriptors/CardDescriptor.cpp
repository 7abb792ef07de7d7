/*
 * Shows one card as a row of child columns. BindCard starts from the card itself, while Bind
 * copies an object id out of the datum and looks the card up; both end in FillColumns. The id kept
 * in FBoundId is what GetData writes back. Columns are found by position, so DoCreate has to add
 * them in the order of the cd constants.
 */
#include "core/descriptors/CardDescriptor.h"

#include "core/descriptors/DateTimeDescriptor.h"
#include "core/descriptors/PCharDescriptor.h"
#include "core/model/ModelStrings.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"

#include <cstring>

namespace kord {

int32_t _CardDescriptor = -1;

const char* const SCardName = "Name";
const char* const SCardCode = "Code";
const char* const SCardPIN = "PIN";
const char* const SCardStatus = "Status";
const char* const SCardDisalarm = "Alarm unsetting";
const char* const SCardVIP = "VIP";
const char* const SCardSecurity = "Security";
const char* const SCardIsExpired = "Is expired";
const char* const SCardExpiryDate = "Expiry date";
const char* const SCardCardHolderName = "Card holder name";

namespace {
TAutoInitMetadata<TCardDescriptor> CardDescriptorMetadata;

const char* BooleanText(bool value) {
    return BooleanStrings[value ? 1 : 0];
}
} // namespace

void TCardDescriptor::InitMetadata() {
    RegisterModelClass<TCardDescriptor, TDataDescriptor>(_CardDescriptor, "TCardDescriptor");
}

void TCardDescriptor::DoCreate(TModelSet* set, const std::string& name) {
    TDataDescriptor::DoCreate(set, name);
    AddChild<TPCharDescriptor>(SCardName);
    AddChild<TPCharDescriptor>(SCardCode);
    AddChild<TPCharDescriptor>(SCardPIN);
    AddChild<TPCharDescriptor>(SCardStatus);
    AddChild<TPCharDescriptor>(SCardDisalarm);
    AddChild<TPCharDescriptor>(SCardVIP);
    AddChild<TPCharDescriptor>(SCardSecurity);
    AddChild<TPCharDescriptor>(SCardIsExpired);
    auto* expiry = AddChild<TDateTimeDescriptor>(SCardExpiryDate);
    expiry->SetDateTimeKind(dtkDate);
    expiry->SetHideSubZero(true);
    AddChild<TPCharDescriptor>(SCardCardHolderName);
    MaskPIN();
}

void TCardDescriptor::AfterConstruction() {
    TDataDescriptor::AfterConstruction();
    MaskPIN();
}

// A missing or non-text PIN column makes the cast null and is passed over. The callers run it
// after creation, after loading, before preparing and before a fill, so the mask is on before the
// column gets text.
void TCardDescriptor::MaskPIN() {
    if (auto* pin = dynamic_cast<TPCharDescriptor*>(FindChild(cdPIN))) pin->SetMasked(true);
}

void TCardDescriptor::Prepare() {
    MaskPIN();
    TDataDescriptor::Prepare();
}

void TCardDescriptor::BindCard(TCard* card) {
    const TObjectId id = TOBPersistent::GetPersistentObjectId(card);
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(&id, sizeof id);
    // Set after the base Bind, because that call undoes an earlier binding through the virtual
    // Unbind, which resets FBoundId to empty.
    FBoundId = id;
    FillColumns(card);
}

void TCardDescriptor::Bind(const void* data, size_t size) {
    if (!IsEnabled()) return;
    TDataDescriptor::Bind(data, size);
    // The base call has thrown already if size is not that of an object id, so this copy stays
    // within the datum.
    std::memcpy(&FBoundId, data, sizeof FBoundId);
    FillColumns(dynamic_cast<TCard*>(FindStoredObject(FBoundId)));
}

void TCardDescriptor::FillColumns(TCard* card) {
    if (!card) return;
    MaskPIN();
    auto* visitor = dynamic_cast<TVisitor*>(card->GetCardHolder());
    BindChildText(cdName, card->GetName());
    BindChildText(cdCode, card->GetCardCode());
    // Only whether there is a PIN: the column masks any text, and is never handed the PIN itself.
    BindChildText(cdPIN, card->HasPIN() ? SMaskedText : "");
    // The unsigned cast turns a negative value into a huge one, so one comparison catches both
    // ends and an unknown type shows as empty text.
    const auto type = static_cast<size_t>(card->GetCardType());
    BindChildText(cdType, type < CardTypeStrings.size() ? CardTypeStrings[type] : "");
    BindChildText(cdDisalarm, BooleanText(card->GetDisalarm()));
    BindChildText(cdVIP, BooleanText(card->GetVIP()));
    BindChildText(cdSecurity, BooleanText(card->GetSecurity()));
    // A visitor's card always expires, when the visitor's stay does.
    if (visitor) {
        if (TDataDescriptor* expired = FindChild(cdIsExpired)) expired->BindString(BooleanText(true));
    } else {
        BindChildText(cdIsExpired, BooleanText(card->GetIsExpiredUsed()));
    }
    // A visitor's expiry wins over the card's own date; a card with neither a visitor nor an
    // expiry in use gets no date bound.
    if (auto* expiry = dynamic_cast<TDateTimeDescriptor*>(FindChild(cdExpiryDate))) {
        if (visitor)
            expiry->BindTime(visitor->GetExpires());
        else if (card->GetIsExpiredUsed())
            expiry->BindTime(card->GetExpired());
    }
    if (TCardHolder* holder = card->GetCardHolder()) BindChildText(cdCardHolderName, holder->GetName());
}

void TCardDescriptor::Unbind() {
    TDataDescriptor::Unbind();
    FBoundId = EmptyObjectId;
}

void TCardDescriptor::GetData(void* buffer, size_t size) const {
    TDataDescriptor::GetData(buffer, size);
    // The base call throws on a wrong size before anything is written to the buffer.
    std::memcpy(buffer, &FBoundId, sizeof FBoundId);
}

int TCardDescriptor::CompareData(const void* a, const void* b) const {
    return CompareReferences(a, b);
}

} // namespace kord
