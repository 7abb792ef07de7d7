/*
 * Stores access cards and finds them by code. A code passes through FormatCardCode into one stored
 * form, and from there into a reader form that keeps the low digits a reader type sees;
 * comparisons and lookups work on these forms. A set files its cards in one hash index per reader
 * type, built on demand, patched as cards come and go, and dropped when a shared generation
 * counter shows that some code may have changed. Card and holder point at each other, so
 * SetCardHolder keeps both ends in step and then lets RegisterCardIssue record the change.
 */
#include "core/personnel/Card.h"

#include "core/database/objects/OBSet.h"
#include "core/hardware/Device.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/CardIssue.h"
#include "core/registry/KordRegistry.h"
#include "rtl/Exception.h"
#include "rtl/SecretBox.h"
#include "rtl/StringUtils.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace kord {

int32_t _Card = -1;
int32_t _Card_Disalarm = -1;
int32_t _Card_Security = -1;
int32_t _Card_PIN = -1;
int32_t _Card_CardType = -1;
int32_t _Card_CardCode = -1;
int32_t _Card_Expired = -1;
int32_t _Card_IsExpiredUsed = -1;
int32_t _Card_CardHolder = -1;
int32_t _Card_LastCardIssue = -1;
int32_t _Card_CanChangeDayNightForCLM = -1;
int32_t _Card_VIP = -1;
int32_t _Card_LoadedControllers = -1;
int32_t _Card_AntipassbackDisabled = -1;
int32_t _Card_ConfirmationOfOpeningBarrier = -1;
int32_t _CardSet = -1;

TCardSet* Cards = nullptr;

const char* const SInvalidCardCode = "Invalid card code: %s";
// Indexed by TCardType: StrToCardType casts the position found here back to the enum, so the order
// must follow the enum's values.
const std::array<const char*, 5> CardTypeStrings = {"Disabled", "Enabled", "Blocked", "Lost", "Defective"};

namespace {

constexpr std::string_view DecimalDigits = "0123456789";
constexpr std::array<TReaderType, 3> ReaderTypeOrder = {rt42Bit, rt26Bit, rtAutomatic};

// Stamps the sets' code indexes: a card whose code changes other than by being made (another
// client's change, a rollback, an assignment) makes every index rebuild on its next lookup.
std::atomic<uint64_t> CodeGenerationCounter{1};

// Relaxed order is enough because the counter publishes no other data; the cards themselves rely
// on the storage's lock.
void CodeMayHaveChanged() {
    CodeGenerationCounter.fetch_add(1, std::memory_order_relaxed);
}

int Bits(TReaderType type) {
    return SignificantCardBitsForReaderType[static_cast<size_t>(type)];
}

// The fewest significant bits of the set's types; 0 for none.
int MinimalBits(TReaderTypes types) {
    int bits = 0;
    for (TReaderType type : ReaderTypeOrder)
        if (HasReaderType(types, type) && (bits == 0 || Bits(type) < bits)) bits = Bits(type);
    return bits;
}

} // namespace

// The match is case-sensitive, and an unknown text gives the same result as "Disabled", so a
// caller cannot tell the two apart.
TCardType StrToCardType(const std::string& text) {
    for (size_t i = 0; i < CardTypeStrings.size(); ++i)
        if (text == CardTypeStrings[i]) return static_cast<TCardType>(i);
    return ctDisabled;
}

void TCard::InitMetadata() {
    RegisterModelClass<TCard, TModelObject>(_Card, "TCard")
        .Boolean(_Card_Disalarm, &TCard::FDisalarm, "FDisalarm")
        .Boolean(_Card_Security, &TCard::FSecurity, "FSecurity")
        .String(_Card_PIN, &TCard::FPIN, "FPIN")
        .Integer(_Card_CardType, &TCard::FCardType, "FCardType")
        .String(_Card_CardCode, &TCard::FCardCode, "FCardCode")
        .DateTime(_Card_Expired, &TCard::FExpired, "FExpired")
        .Boolean(_Card_IsExpiredUsed, &TCard::FIsExpiredUsed, "FIsExpiredUsed")
        .Object<TOBPersistent>(_Card_CardHolder, &TCard::FCardHolder, "FCardHolder")
        .Object<TOBPersistent>(_Card_LastCardIssue, &TCard::FLastCardIssue, "FLastCardIssue")
        .Boolean(_Card_CanChangeDayNightForCLM, &TCard::FCanChangeDayNightForCLM, "FCanChangeDayNightForCLM")
        .Boolean(_Card_VIP, &TCard::FVIP, "FVIP")
        .Object<TDeviceSet>(_Card_LoadedControllers, &TCard::FLoadedControllers, "FLoadedControllers")
        .Boolean(_Card_AntipassbackDisabled, &TCard::FAntipassbackDisabled, "FAntipassbackDisabled")
        .Boolean(_Card_ConfirmationOfOpeningBarrier, &TCard::FConfirmationOfOpeningBarrier,
                 "FConfirmationOfOpeningBarrier");
}

// The code is checked before New runs, so a refused code leaves no half-made card. "1a2b" is
// stored as "FFFFFF1A2B". The generation is not raised, because no index can hold the new card
// under an older code.
TCard* TCard::Create(TModelSet* set, const std::string& name, const std::string& code) {
    if (!ValidateCardCode(code)) throw Exception(StrFormat(SInvalidCardCode, {StrQuoteInput(code)}));
    const std::string stored = FormatCardCode(code);
    return New<TCard>(set ? set->GetStorage() : nullptr, [&](TCard& card) {
        card.Construct(set, name);
        // Before the card joins its set, so that the set's code indexes see it.
        card.FCardCode = stored;
    });
}

void TCard::DoCreate(TModelSet* set, const std::string& name) {
    TModelObject::DoCreate(set, name);
    FLoadedControllers = TDeviceSet::Create(this, false);
}

namespace {

// The card activation calls live a layer above the cards, so a card reaches them through the class
// registry: the class "TCardActivationCall" and its card set "FCards". Without that class registered
// (a program without card calls) there is nothing to sweep.
void ForgetCardInStoredActivationCalls(TCard& card) {
    TOBStorage* storage = card.GetStorage();
    if (!storage) return;
    const int32_t callClass = FindClassIdByName("TCardActivationCall");
    if (callClass < 0) return;
    int32_t cardsField = -1;
    for (int32_t fieldId : GetClassDefPtr(callClass)->Fields)
        if (GetFieldDefPtr(fieldId)->Name == "FCards") cardsField = fieldId;
    if (cardsField < 0) return;
    auto calls = RemoteCallCollection().GetEnumerator(*storage, callClass, 0);
    while (calls->MoveNext()) {
        const TFieldValue value = GetFieldValue(*calls->GetCurrent(), cardsField);
        const auto* object = std::get_if<TOBPersistent*>(&value);
        if (auto* cards = object ? dynamic_cast<TOBSet*>(*object) : nullptr)
            if (cards->IsContain(&card)) cards->DeleteObject(&card);
    }
}

} // namespace

// The activation calls and the holder's set are cleared of the card before the base class
// teardown; otherwise they would keep a pointer to a destroyed card. The controllers' set may
// already be in destruction, hence the state test.
void TCard::DoDestroy() {
    if (FLoadedControllers && FLoadedControllers->GetState() != osDestruction) FLoadedControllers->Destroy();
    ForgetCardInStoredActivationCalls(*this);
    SetCardHolder(nullptr);
    TModelObject::DoDestroy();
}

void TCard::ProvideLoadedControllers() {
    if (FLoadedControllers) return;
    BeforeChange(_Card_LoadedControllers);
    FLoadedControllers = TDeviceSet::Create(this, false);
}

// Upper-casing comes before the check, so allowed has to list letters in upper case. With pad 'F'
// and decimal digits, " ff0012 " gives "0012", zeros kept, while "12F4" gives an empty result
// because its F is not a leading one.
std::string TCard::ExtractCode(std::string_view code, char padChar, std::string_view allowed) {
    std::string text(StrTrim(code));
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char pad = static_cast<char>(std::toupper(static_cast<unsigned char>(padChar)));
    const size_t first = text.find_first_not_of(pad);
    if (first == std::string::npos) return {};
    text.erase(0, first);
    if (text.find_first_not_of(allowed) != std::string::npos) return {};
    return text;
}

// Formatting a stored code again returns it unchanged, so callers may pass either form: "ab"
// becomes "FFFFFFFFAB", which loses its eight F and is padded back. A leading F therefore carries
// no meaning; "FAB" and "AB" are the same code.
std::string TCard::FormatCardCode(std::string_view code) {
    // ExtractCode's rules in one pass, without a string between (every card of a load comes here):
    // trimmed, upper case, the leading pad digits dropped, hexadecimal digits only.
    const std::string_view trimmed = StrTrim(code);
    size_t first = 0;
    while (first < trimmed.size() && (trimmed[first] == 'F' || trimmed[first] == 'f'))
        ++first;
    const size_t length = trimmed.size() - first;
    // The length is measured without the padding, so a longer text still fits if its surplus is
    // leading F. A text of nothing but F leaves no code.
    if (length == 0 || length > CardCodeLength) return {};
    std::string text(CardCodeLength, 'F');
    char* out = text.data() + (CardCodeLength - length);
    for (size_t i = 0; i < length; ++i) {
        const char c = trimmed[first + i];
        if (c >= '0' && c <= '9')
            out[i] = c;
        else if (c >= 'A' && c <= 'F')
            out[i] = c;
        else if (c >= 'a' && c <= 'f')
            out[i] = static_cast<char>(c - 'a' + 'A');
        else
            return {};
    }
    return text;
}

std::string TCard::FormatKeypadCode(std::string_view code) {
    return ExtractCode(code, 'F', DecimalDigits);
}

// Leading zeros count as digits: "000001" passes, "12345" does not.
bool TCard::ValidateKeypadCode(std::string_view code) {
    return FormatKeypadCode(code).size() > 5;
}

// Once the first test has passed, an empty keypad form means the code holds a hexadecimal letter,
// and no minimum length applies: "1234A" is accepted, while the purely decimal "12345" is refused.
bool TCard::ValidateCardCode(std::string_view code) {
    if (FormatCardCode(code).empty()) return false;
    return FormatKeypadCode(code).empty() || ValidateKeypadCode(code);
}

std::string TCard::FormatCardCodeForReaderType(std::string_view code, TReaderType readerType) {
    std::string stored = FormatCardCode(code);
    if (stored.empty()) return {};
    // The division rounds down: 26 bits would give 26 / 4 = 6 digits and turn "11AA1A2B3C" into
    // "00001A2B3C". The cap keeps the unsigned subtraction below from wrapping when a type has
    // more bits than ten digits hold.
    const size_t digits = std::min(CardCodeLength, static_cast<size_t>(Bits(readerType) / 4));
    // the digits the reader does not read become zeros
    std::fill_n(stored.begin(), CardCodeLength - digits, '0');
    return stored;
}

// Starting from rt42Bit makes it the answer for an empty set and for ties as well.
TReaderType TCard::GetReaderTypeWithMinimalBits(TReaderTypes readerTypes) {
    TReaderType result = rt42Bit;
    for (TReaderType type : ReaderTypeOrder)
        if (HasReaderType(readerTypes, type) && Bits(type) < Bits(result)) result = type;
    return result;
}

// Sharing the low digits is not enough. With 6 digits read, "11AA1A2B3C" and "22AA1A2B3C" both
// shorten to "00001A2B3C" but are different codes, so the result is false. "00001A2B3C" against
// either of them is true, since it is already in the reader's form.
bool TCard::IsEqualCardCodes(std::string_view codeA, std::string_view codeB, TReaderTypes readerTypes) {
    const TReaderType type = GetReaderTypeWithMinimalBits(readerTypes);
    const std::string readerA = FormatCardCodeForReaderType(codeA, type);
    const std::string readerB = FormatCardCodeForReaderType(codeB, type);
    if (readerA != readerB) return false;
    const std::string storedA = FormatCardCode(codeA);
    const std::string storedB = FormatCardCode(codeB);
    return storedA == storedB || storedA == readerA || storedB == readerB;
}

std::string TCard::GetCardCodeForReaderType(TReaderType readerType) const {
    return FormatCardCodeForReaderType(FCardCode, readerType);
}

bool TCard::IsEqualToCardCode(std::string_view code, TReaderTypes readerTypes) const {
    return IsEqualCardCodes(FCardCode, code, readerTypes);
}

template <class T>
void TCard::SetPlain(int32_t fieldId, T& member, T value) {
    if (SetField(fieldId, member, value)) DoChange(nmChanged);
}

void TCard::SetDisalarm(bool value) {
    SetPlain(_Card_Disalarm, FDisalarm, value);
}
void TCard::SetSecurity(bool value) {
    SetPlain(_Card_Security, FSecurity, value);
}
void TCard::SetCardType(TCardType value) {
    SetPlain(_Card_CardType, FCardType, value);
}
void TCard::SetExpired(double value) {
    SetPlain(_Card_Expired, FExpired, value);
}
void TCard::SetIsExpiredUsed(bool value) {
    SetPlain(_Card_IsExpiredUsed, FIsExpiredUsed, value);
}
void TCard::SetCanChangeDayNightForCLM(bool value) {
    SetPlain(_Card_CanChangeDayNightForCLM, FCanChangeDayNightForCLM, value);
}
void TCard::SetVIP(bool value) {
    SetPlain(_Card_VIP, FVIP, value);
}
void TCard::SetAntipassbackDisabled(bool value) {
    SetPlain(_Card_AntipassbackDisabled, FAntipassbackDisabled, value);
}
void TCard::SetConfirmationOfOpeningBarrier(bool value) {
    SetPlain(_Card_ConfirmationOfOpeningBarrier, FConfirmationOfOpeningBarrier, value);
}

// OpenSecret can raise ESecretError when the PIN was sealed under another key. SetPIN catches
// that; other callers have to expect it.
std::string TCard::GetPIN() const {
    return OpenSecret(FPIN);
}

// The comparison is on the clear PIN: setting the current PIN again neither reseals it nor
// notifies anyone.
void TCard::SetPIN(const std::string& pin) {
    bool same = false;
    try {
        same = pin == GetPIN();
    } catch (const ESecretError&) {
        // Sealed under another key: the new PIN replaces it.
    }
    if (same) return;
    BeforeChange(_Card_PIN);
    FPIN = SealSecret(pin);
    DoChange(nmChanged);
}

TCardHolder* TCard::GetCardHolder() const {
    return dynamic_cast<TCardHolder*>(FCardHolder);
}

TCardIssue* TCard::GetLastCardIssue() const {
    return dynamic_cast<TCardIssue*>(FLastCardIssue);
}

// Works together with the handler that TCardHolder::AfterConstruction puts on the holder's set. In
// a move from A to B, the handler of A finds no holder on the card and stops; the handler of B
// calls SetCardHolder(B) again, which returns at the equality test. If FCardHolder were set after
// the Add, that inner call would run the move a second time.
void TCard::SetCardHolder(TCardHolder* holder) {
    TCardHolder* old = GetCardHolder();
    if (static_cast<TOBPersistent*>(holder) == FCardHolder) return;
    BeforeChange(_Card_CardHolder);
    // Cleared first: the holders' card sets call back here and then find nothing to do.
    FCardHolder = nullptr;
    if (old && old->GetCards()) old->GetCards()->Delete(this);
    FCardHolder = holder;
    if (holder && holder->GetCards()) holder->GetCards()->Add(this);
    // The lock spans this notification and the one RegisterCardIssue may send. The issue comes
    // last because it is judged with the new holder in place.
    TNotificationLock lock(*this);
    DoChange(nmChanged);
    RegisterCardIssue();
}

void TCard::SetName(const std::string& name) {
    if (name == GetName()) return;
    TModelObject::SetName(name);
    RegisterCardIssue();
}

// The loaded controllers and the last issue are not copied, so the target keeps its own. The PIN
// is copied in its sealed form without being opened. A source that is not a card still reaches the
// base class.
void TCard::Assign(TModelObject* source) {
    if (auto* card = dynamic_cast<TCard*>(source)) {
        SetField(_Card_Disalarm, FDisalarm, card->FDisalarm);
        SetField(_Card_Security, FSecurity, card->FSecurity);
        SetField(_Card_VIP, FVIP, card->FVIP);
        SetField(_Card_AntipassbackDisabled, FAntipassbackDisabled, card->FAntipassbackDisabled);
        SetField(_Card_ConfirmationOfOpeningBarrier, FConfirmationOfOpeningBarrier,
                 card->FConfirmationOfOpeningBarrier);
        SetField(_Card_PIN, FPIN, card->FPIN);
        SetField(_Card_CardType, FCardType, card->FCardType);
        if (SetField(_Card_CardCode, FCardCode, card->FCardCode)) CodeMayHaveChanged();
        SetField(_Card_IsExpiredUsed, FIsExpiredUsed, card->FIsExpiredUsed);
        SetField(_Card_Expired, FExpired, card->FExpired);
        // The reference alone: the holders' card sets stay as they are.
        SetField(_Card_CardHolder, FCardHolder, card->FCardHolder);
    }
    TModelObject::Assign(source);
}

// A card without an issue gets its first one; otherwise CardReissued decides whether a new record
// is due.
void TCard::RegisterCardIssue() {
    if (!GetStorage()) return;
    TCardIssue* last = GetLastCardIssue();
    if (last && !last->CardReissued(*this)) return;
    BeforeChange(_Card_LastCardIssue);
    FLastCardIssue = TCardIssue::Create(*this);
    DoChange(nmChanged);
}

void TCard::FieldChanged(int32_t fieldId) {
    TModelObject::FieldChanged(fieldId);
    if (fieldId == _Card_CardCode) CodeMayHaveChanged();
}

// The call does not say which fields a rollback restored, so one failed transaction drops the
// indexes of every set at their next lookup, even if no code was touched.
void TCard::TransactionFinished(bool success) {
    TModelObject::TransactionFinished(success);
    // A rollback may have brought an older code back.
    if (!success) CodeMayHaveChanged();
}

uint64_t TCard::CodeGeneration() {
    return CodeGenerationCounter.load(std::memory_order_relaxed);
}

void TCardSet::InitMetadata() {
    RegisterClass<TCardSet, TModelSet>(_CardSet, "TCardSet");
}

// TCard is registered first because _Card is passed on below and would otherwise still be -1 on
// the first call.
TCardSet* TCardSet::Create(TModelObject* owner, bool uniqueNames) {
    TCard::InitMetadata();
    return TModelSet::Create<TCardSet>(owner, _Card, uniqueNames);
}

void TCardSet::Invalidate() {
    for (size_t i = 0; i < FIndexes.size(); ++i) {
        FIndexes[i].clear();
        FIndexBuilt[i] = false;
    }
}

TCardSet::TCodeIndex& TCardSet::Index(TReaderType readerType) {
    // The generation is shared by all cards, so a code change in one set also invalidates the
    // others. FGeneration starts at 0 and the counter at 1, so a new set passes through here on
    // its first lookup.
    if (const uint64_t generation = TCard::CodeGeneration(); generation != FGeneration) {
        Invalidate();
        FGeneration = generation;
    }
    // The enum value is the slot, so reader types must stay within 0 to 2, the size of both
    // arrays.
    const auto slot = static_cast<size_t>(readerType);
    TCodeIndex& index = FIndexes[slot];
    if (!FIndexBuilt[slot]) {
        index.clear();
        index.reserve(static_cast<size_t>(GetCount()));
        for (int32_t i = 0; i < GetCount(); ++i)
            if (TCard* card = GetCard(i)) index[card->GetCardCodeForReaderType(readerType)].push_back(card);
        FIndexBuilt[slot] = true;
    }
    return index;
}

// A list can be in order of arrival, which need not be set order, so positions are compared: of
// cards at 5 and 2, the one at 2 is returned. A form held by one card skips this and costs a
// single hash access.
TCard* TCardSet::Lookup(TReaderType readerType, const std::string& form) {
    TCodeIndex& index = Index(readerType);
    auto it = index.find(form);
    if (it == index.end() || it->second.empty()) return nullptr;
    if (it->second.size() == 1) return it->second.front();
    // Cards sharing the form: the first in set order.
    TCard* first = nullptr;
    int32_t firstIndex = 0;
    for (TCard* card : it->second) {
        const int32_t position = IndexOf(card);
        if (position >= 0 && (!first || position < firstIndex)) {
            first = card;
            firstIndex = position;
        }
    }
    return first;
}

TCard* TCardSet::GetCardByCode(std::string_view code) {
    const std::string stored = TCard::FormatCardCode(code);
    if (stored.empty()) return nullptr;
    // A 42-bit reader's form of a stored code is the stored code itself.
    return Lookup(rt42Bit, stored);
}

// If the chosen type reads 6 digits, "11AA1A2B3C" is looked up as "00001A2B3C" and also finds a
// card stored as "22AA1A2B3C". This is looser than IsEqualCardCodes, which rejects that pair.
TCard* TCardSet::GetCardByCodeEx(std::string_view code, TReaderTypes readerTypes) {
    const TReaderType type = TCard::GetReaderTypeWithMinimalBits(readerTypes);
    return Lookup(type, TCard::FormatCardCodeForReaderType(code, type));
}

// With a null holder this answers whether some card has no holder.
bool TCardSet::IsContainCardOfCardHolder(const TCardHolder* holder) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TCard* card = GetCard(i); card && card->GetCardHolder() == holder) return true;
    return false;
}

bool TCardSet::IsReaderTypeChangeAcceptable(TReaderTypes oldTypes, TReaderTypes newTypes) {
    const int oldBits = MinimalBits(oldTypes);
    const int newBits = MinimalBits(newTypes);
    // Reading at least as many digits as before cannot make cards look alike that differed until
    // now.
    if (newBits >= oldBits) return true;
    // With no reader type left there is no form to tell cards apart, so only an empty set passes.
    if (newBits == 0) return GetCount() == 0;
    TReaderType type = rt42Bit;
    for (TReaderType candidate : ReaderTypeOrder)
        if (Bits(candidate) == newBits) {
            type = candidate;
            break;
        }
    const TCodeIndex& index = Index(type);
    // A list with two cards, such as "11AA1A2B3C" and "22AA1A2B3C" under "00001A2B3C", means the
    // new readers could not tell them apart.
    return std::none_of(index.begin(), index.end(), [](const auto& form) { return form.second.size() > 1; });
}

// Patches the indexes already built; the others pick the change up when Index builds them from the
// set. If a code has changed meanwhile, the patch may land under the wrong form, but the
// generation test discards that index before it is read.
void TCardSet::DoModify(TOBPersistent* object, TOBSetModifyAction action) {
    if (auto* card = dynamic_cast<TCard*>(object)) {
        for (size_t slot = 0; slot < FIndexes.size(); ++slot) {
            if (!FIndexBuilt[slot]) continue;
            const std::string form = card->GetCardCodeForReaderType(static_cast<TReaderType>(slot));
            // This may create an empty list, even on removal. Empty lists are dropped at the end
            // of the step, after which the reference is dead.
            std::vector<TCard*>& cards = FIndexes[slot][form];
            if (action == maAdd)
                cards.push_back(card);
            else
                std::erase(cards, card);
            if (cards.empty()) FIndexes[slot].erase(form);
        }
    }
    TModelSet::DoModify(object, action);
}

// No single card is named here, so the indexes cannot be patched and are dropped whole.
void TCardSet::ObjectChanged() {
    TModelSet::ObjectChanged();
    Invalidate();
}

// A rollback can undo additions and removals that DoModify has already put into the indexes.
void TCardSet::TransactionFinished(bool success) {
    TModelSet::TransactionFinished(success);
    if (!success) Invalidate();
}

} // namespace kord
