#pragma once
// The Arvelt controllers: their cards live in two banks of 8-byte entries, each bank with a table of
// seven time zones, and they take single-entry writes. The image is built as for the full memory-map
// controllers but laid out in banks; a copy of both banks as the controller holds them is kept in the
// database (a blob), so that one card is loaded or removed by writing only the entries that change.
#include "link/framework/ECMUploadMemoryParameter.h"
#include "link/vexa/VexaFullDriver.h"
#include "link/wire/QhxConnectionManager.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kord {

class TCard;
class TController;
class TDriverAccess;
class TPhysicalDoor;

namespace Arvelt {
inline constexpr int32_t EntrySize = 8;
// Offsets inside a bank.
inline constexpr int32_t RelayImpulse = 0;
inline constexpr int32_t OpenTime = 1;
inline constexpr int32_t ClosingTime = 2;
inline constexpr int32_t SideMarker = 3;
inline constexpr int32_t TimezoneTable = 120;
inline constexpr int32_t TimezoneEntries = 7;
inline constexpr int32_t EndPointer = 190;
inline constexpr int32_t FirstEntry = 192;
// Offsets after the two banks.
inline constexpr int32_t Antipassback = 0;
inline constexpr int32_t ReactionsEnabled = 1;
inline constexpr int32_t RelayTimeout = 2;
inline constexpr int32_t ReactionActions = 3;
inline constexpr int32_t ReactionTimes = 259;
inline constexpr int32_t PassageLimits = 515;
inline constexpr int32_t ParameterBytes = 519;
inline constexpr int32_t ReactionEvents = 58;
// Device addresses besides the banks'.
inline constexpr uint32_t AntipassbackAddress = 0xD00016;
inline constexpr uint32_t ReactionsEnabledAddress = 0xC00000;
inline constexpr uint32_t RelayTimeoutAddress = 0xC00002;
inline constexpr uint32_t ReactionActionsAddress = 0xD00100;
inline constexpr uint32_t ReactionTimesAddress = 0xD00200;
inline constexpr uint32_t PassageLimitsAddress = 0xA30000;
inline constexpr uint32_t SectorSize = 112;
inline constexpr uint32_t PageSize = 256;
inline constexpr int32_t SingleEntryRetries = 3;
// The antipassback byte of a two-sided door with antipassback.
inline constexpr uint8_t AntipassbackOn = 22;
inline constexpr uint8_t EmptyByte = 0x55;
inline constexpr uint8_t AlwaysAccess = 255;
inline constexpr uint8_t FlagAntipassback = 0x80;
inline constexpr uint8_t FlagTemporary = 0x08;
} // namespace Arvelt

// The device base addresses of bank 0 and bank 1.
inline constexpr std::array<uint32_t, 2> ArveltBankAddresses = {0xA00000, 0xA10000};

// "Cannot synchronize control panel "%s" - access is different for entrance and exit\r\n"
extern const char* const SArveltAccessDiffers;
// "Cannot synchronize control panel "%s" - schedules is not supported\r\n"
extern const char* const SArveltSchedulesNotSupported;
// "Control panel "%s" does not support PIN timeout in polling mode. PIN codes ignored."
extern const char* const SArveltPinIgnored;

// 3 zero bytes and the card identifier: what a card entry starts with.
using TArveltKey = std::array<uint8_t, 6>;
// The key of the empty entry.
inline constexpr TArveltKey ArveltEmptyKey = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};

// Finds the entries of one key in a bank image, in bank 0 and, when the search runs on, then in bank 1.
// For the empty key a bank without an empty entry left gets a new one after its end pointer when one
// more entry fits into the used size (the end pointer moves).
class TArveltCardIterator {
public:
    TArveltCardIterator(std::span<uint8_t> banks, int32_t stride, int32_t usedSize, bool runOn,
                        const TArveltKey& key, int32_t firstBank = 0);

    // The next entry; false when none is left.
    bool Next();
    int32_t GetBank() const { return FBank; }
    // The entry's offset in its bank.
    int32_t GetEntry() const { return FEntry; }
    uint32_t GetAddress() const {
        return ArveltBankAddresses[static_cast<std::size_t>(FBank)] + static_cast<uint32_t>(FEntry);
    }
    std::span<uint8_t> GetEntryBytes() const;

    // A bank's end pointer, kept inside its entry area.
    static int32_t GetEndPointer(std::span<const uint8_t> banks, int32_t stride, int32_t usedSize,
                                 int32_t bank);
    static void SetEndPointer(std::span<uint8_t> banks, int32_t stride, int32_t bank, int32_t value);

private:
    std::span<uint8_t> FBanks;
    int32_t FStride;
    int32_t FUsedSize;
    bool FRunOn;
    TArveltKey FKey;
    int32_t FBank;
    int32_t FEntry = -1;
};

// An upload of this family: with the card being removed (none for a load) and who hears of the result.
class TECMUploadMemoryParameterArvelt : public TECMUploadMemoryParameter {
public:
    using TECMUploadMemoryParameter::TECMUploadMemoryParameter;

    TCard* Card = nullptr;
    TTemporaryCardHandler Handler;
    // The upload writes both banks' end pointers from a generated image: it may start a new copy.
    bool WholeImage = false;
};

class TArveltBaseDriver : public TVexaFullDriver {
public:
    // The row of the class in the driver table gives the names and the type code.
    TArveltBaseDriver(const char* className, int32_t bankUsedSize, int32_t bankStride, int32_t cardLimit);

    int32_t GetBankUsedSize() const { return FBankUsedSize; }
    int32_t GetBankStride() const { return FBankStride; }
    int32_t GetCardLimit() const { return FCardLimit; }

    // The reactions, and but for the PK40 the door times of both sides.
    virtual void GenerateMemoryMapWithoutAccess(TDevice* device);
    // The banks: their time-zone tables, card entries and end pointers, and the antipassback byte.
    // Raises EOMRemoteCallFailure when the access does not fit the controller.
    virtual void GenerateMemoryMapWithAccess(TDevice* device);

    // Readers 0 and 1 read 26-bit cards.
    TDevice* CreateDevice(const std::string& name, TPort* port, int32_t address, int32_t logicalId,
                          int32_t version) override;
    // 4 reads the banks and the parameter bytes into a dump; others as the full driver.
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override;
    std::string GetInputCaption(int32_t index) const override;
    std::string GetFuseCaption(int32_t) const override { return {}; }
    std::string GetOutputCaption(int32_t index) const override;
    std::string GetReaderCaption(int32_t) const override { return {}; }
    void ActivateCards(TDevice* device, const TCardActivationParameter& parameter,
                       TCardOperationFinished finished, int32_t& count) override;
    // Answers whether anything was sent or reported.
    bool DeactivateCard(TDevice* device, TCard* card, TCardOperationFinished finished) override;
    // The same, count last (the tests' form).
    void ActivateCards(TDevice* device, const TCardActivationParameter& parameter, int32_t& count,
                       TTemporaryCardHandler handler);
    void GenerateMemoryMap(TDevice* device, bool loadAccess) override;
    // The parameter bytes, the banks, then their end pointers, so that a controller never points past
    // entries not yet written.
    void UploadMemory(TDevice* device, int32_t retryCount,
                      std::function<void(TDevice*, bool)> finished) override;
    int32_t GetMaximalTemporaryCards(TDevice*) override { return 0; }
    void UpdateLoadedCardCount(TDevice*) override {}
    // The controllers hold no name: nothing is written.
    void StoreString(TDevice*) override {}
    // The banks and the parameter bytes, read as special command 4 reads them.
    void SaveEEPROMBackup(TDevice* device, double moment) override;
    // The card entries hold no PIN: nothing to blank.
    void BlankSecrets(std::span<uint8_t>) const override {}

    // The end of an upload of this family, on the connection manager's thread: what was written to the
    // banks goes into the database copy; a failed upload drops the copy (single cards then wait for a
    // full load). The result handler hears of it after the copy is stored.
    void UploadCompleted(TECMUploadMemoryParameter& parameter, bool success);

    // The copy of the controller's banks; empty when there is none or it has another length.
    std::vector<uint8_t> GetBanksCopy(TDevice* device) const;
    // The key of a card: its identifier is the last 6 hexadecimal digits of its 26-bit code.
    static TArveltKey MakeCardKey(const TCard* card);
    // The time-zone table entry: weekday bits (bit 0 Monday), then start and stop in BCD.
    static std::array<uint8_t, Arvelt::EntrySize> MakeTimezoneEntry(uint8_t weekdays,
                                                                    std::span<const uint8_t, 4> timezone);
    // The two-sided door of reader 0's access point; none without one.
    static TPhysicalDoor* GetTwoSidedDoor(TController* controller);

protected:
    int32_t FBankUsedSize;
    int32_t FBankStride;
    int32_t FCardLimit;
    // The PK40: a card goes to bank 1 when its barrier-confirmation flag is set, else to bank 0.
    bool FSplitByBarrierConfirmation = false;

private:
    // Cards overflow from bank 0 into bank 1 (a two-sided door, not the PK40).
    bool Overflows(TController* controller) const;
    // The banks from the access object; countLoaded adds the cards placed to the loaded card count.
    void GenerateBanks(TController* controller, TDriverAccess& access, bool countLoaded);
    void GenerateBank(TController* controller, TDriverAccess& access, std::span<const uint8_t> weekzoneBytes,
                      int32_t bank, bool overflow, bool antipassback, bool countLoaded,
                      std::vector<uint8_t>& bits, int32_t& cursorBank, int32_t& cursor);
    void StoreCopy(TDevice* device, const std::vector<uint8_t>& copy);
    // A read of the banks and the parameter bytes, block by block.
    std::shared_ptr<TECMUploadMemoryParameter> MakeMemoryRead(TDevice* device) const;
};

} // namespace kord
