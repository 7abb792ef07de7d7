#pragma once
// Cards: the credential a reader reports as a code. One canonical text form of a code is stored,
// compared and sent to the drivers (10 upper-case hexadecimal digits, padded with "F"); a reader
// reports only the low bits its type knows, so codes are compared in the form of the reader with the
// fewest bits. A card keeps the code it was made with; its PIN is sealed at rest.
#include "core/hardware/ReaderType.h"
#include "core/model/ModelSet.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kord {

class TCardHolder;
class TCardIssue;
class TDeviceSet;

enum TCardType : int32_t {
    ctDisabled = 0,
    ctEnabled = 1,
    ctBlocked = 2,
    ctLost = 3,
    ctDefective = 4
};
extern const std::array<const char*, 5> CardTypeStrings;
// The state whose display string is exactly the text; ctDisabled when none is.
TCardType StrToCardType(const std::string& text);

extern const char* const SInvalidCardCode; // "Invalid card code: %s"

extern int32_t _Card;
extern int32_t _Card_Disalarm;
extern int32_t _Card_Security;
extern int32_t _Card_PIN;
extern int32_t _Card_CardType;
extern int32_t _Card_CardCode;
extern int32_t _Card_Expired;
extern int32_t _Card_IsExpiredUsed;
extern int32_t _Card_CardHolder;
extern int32_t _Card_LastCardIssue;
extern int32_t _Card_CanChangeDayNightForCLM;
extern int32_t _Card_VIP;
extern int32_t _Card_LoadedControllers;
extern int32_t _Card_AntipassbackDisabled;
extern int32_t _Card_ConfirmationOfOpeningBarrier;
extern int32_t _CardSet;

inline constexpr std::size_t CardCodeLength = 10;

class TCard : public TModelObject {
public:
    static void InitMetadata();

    // A card in the set with the code in its stored form; raises "Invalid card code: %s" (nothing is
    // made) when the code does not validate.
    static TCard* Create(TModelSet* set, const std::string& name, const std::string& code);

    // The code trimmed of blanks, upper-cased, without leading padChar; empty when a character is not
    // in allowed (or nothing is left).
    static std::string ExtractCode(std::string_view code, char padChar, std::string_view allowed);
    // Stored form: hexadecimal, padded with "F" to 10; empty when invalid or longer.
    static std::string FormatCardCode(std::string_view code);
    // Keypad form: decimal digits after the leading "F"; empty for any other character.
    static std::string FormatKeypadCode(std::string_view code);
    static bool ValidateKeypadCode(std::string_view code);
    // Hexadecimal codes of 1 to 10 significant characters; purely decimal ones need 6 digits.
    static bool ValidateCardCode(std::string_view code);
    // The stored form's low (significant bits / 4) characters padded with "0" to 10; empty when invalid.
    static std::string FormatCardCodeForReaderType(std::string_view code, TReaderType readerType);
    // rt26Bit when the set holds it, else rt42Bit.
    static TReaderType GetReaderTypeWithMinimalBits(TReaderTypes readerTypes);
    // Equal in the reader form of the types' fewest bits, and one side is already in that form (or both
    // stored forms agree).
    static bool IsEqualCardCodes(std::string_view codeA, std::string_view codeB, TReaderTypes readerTypes);

    std::string GetCardCodeForReaderType(TReaderType readerType) const;
    bool IsEqualToCardCode(std::string_view code, TReaderTypes readerTypes) const;

    const std::string& GetCardCode() const { return FCardCode; }
    bool GetDisalarm() const { return FDisalarm; }
    void SetDisalarm(bool value);
    bool GetSecurity() const { return FSecurity; }
    void SetSecurity(bool value);
    // The PIN in clear, for the drivers that load it; opened from its sealed form on each call.
    std::string GetPIN() const;
    bool HasPIN() const { return !FPIN.empty(); }
    // Sealed before it is stored: the field, its change records and the audit trail see only that.
    void SetPIN(const std::string& pin);
    TCardType GetCardType() const { return FCardType; }
    void SetCardType(TCardType value);
    double GetExpired() const { return FExpired; }
    void SetExpired(double value);
    bool GetIsExpiredUsed() const { return FIsExpiredUsed; }
    void SetIsExpiredUsed(bool value);
    bool GetCanChangeDayNightForCLM() const { return FCanChangeDayNightForCLM; }
    void SetCanChangeDayNightForCLM(bool value);
    bool GetVIP() const { return FVIP; }
    void SetVIP(bool value);
    bool GetAntipassbackDisabled() const { return FAntipassbackDisabled; }
    void SetAntipassbackDisabled(bool value);
    bool GetConfirmationOfOpeningBarrier() const { return FConfirmationOfOpeningBarrier; }
    void SetConfirmationOfOpeningBarrier(bool value);

    TCardHolder* GetCardHolder() const;
    // Moves the card between the holders' card sets and records the issue.
    void SetCardHolder(TCardHolder* holder);
    TCardIssue* GetLastCardIssue() const;
    TDeviceSet* GetLoadedControllers() const { return FLoadedControllers; }
    // A card stored before cards had loaded controllers gets an empty set.
    void ProvideLoadedControllers();

    void SetName(const std::string& name) override;
    void Assign(TModelObject* source) override;
    // Appends an issue record when the name, code or holder name differs from the newest one; only for
    // a card in a storage.
    void RegisterCardIssue();

    void FieldChanged(int32_t fieldId) override;
    void TransactionFinished(bool success) override;

    // Grows whenever some card's code may have changed under the sets' code indexes.
    static uint64_t CodeGeneration();

protected:
    void DoCreate(TModelSet* set, const std::string& name) override;
    void DoDestroy() override;

private:
    template <class T>
    void SetPlain(int32_t fieldId, T& member, T value);

    bool FDisalarm = false;
    bool FSecurity = false;
    std::string FPIN; // sealed
    TCardType FCardType = ctDisabled;
    std::string FCardCode;
    double FExpired = 0;
    bool FIsExpiredUsed = false;
    TOBPersistent* FCardHolder = nullptr;    // a TCardHolder
    TOBPersistent* FLastCardIssue = nullptr; // a TCardIssue
    bool FCanChangeDayNightForCLM = false;
    bool FVIP = false;
    TDeviceSet* FLoadedControllers = nullptr;
    bool FAntipassbackDisabled = false;
    bool FConfirmationOfOpeningBarrier = false;
};

// Cards: the root collection Cards owns them (unique names); each holder's own set shares them. Lookups
// by code go through indexes of the reader forms, built on first use and kept up to date as cards come
// and go; like any model work they run under the storage's lock.
class TCardSet : public TModelSet {
public:
    static void InitMetadata();
    static TCardSet* Create(TModelObject* owner, bool uniqueNames);

    TCard* GetCard(int32_t index) const { return GetItemsAs<TCard>(index); }
    // The first card, in set order, whose code is the stored form of the code; none for an invalid one.
    TCard* GetCardByCode(std::string_view code);
    // The first card whose reader form for the types' fewest bits is the code's.
    TCard* GetCardByCodeEx(std::string_view code, TReaderTypes readerTypes);
    bool IsContainCardOfCardHolder(const TCardHolder* holder) const;
    // Whether the cards stay distinguishable when the controllers' reader types change. Answered from
    // the code index of the new fewest-bits form, built once and kept while cards come and go.
    bool IsReaderTypeChangeAcceptable(TReaderTypes oldTypes, TReaderTypes newTypes);

    void ObjectChanged() override;
    void TransactionFinished(bool success) override;

protected:
    void DoModify(TOBPersistent* object, TOBSetModifyAction action) override;

private:
    using TCodeIndex = std::unordered_map<std::string, std::vector<TCard*>>;
    TCard* Lookup(TReaderType readerType, const std::string& form);
    // The index of the reader type's forms, built on first use.
    TCodeIndex& Index(TReaderType readerType);
    void Invalidate();

    std::array<TCodeIndex, 3> FIndexes;
    std::array<bool, 3> FIndexBuilt{};
    uint64_t FGeneration = 0;
};

// The root collection of cards; none before the personnel is initialised.
extern TCardSet* Cards;

} // namespace kord
