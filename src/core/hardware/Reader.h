#pragma once
// A card reader of a controller, serving at most one of its physical access points.
#include "core/hardware/DeviceElement.h"
#include "core/hardware/ReaderType.h"

namespace kord {

class TPhysicalAccessPoint;

// A reader has no mode: its state word carries only the masked flag.
using TReaderStates = uint32_t;
inline constexpr TReaderStates rsMasked = 1;

extern const char* const SCannotSetAccessPointToReader;

extern int32_t _Reader;
extern int32_t _Reader_RegisteredCard;
extern int32_t _Reader_AccessPoint;
extern int32_t _Reader_ReaderType;
extern int32_t _ReaderSet;

class TReader : public TDeviceElement {
public:
    static void InitMetadata();

    // The reader types of every reader of every controller and desktop reader in Devices.
    static TReaderTypes GetAvailableReaderTypes();
    // The fewest (most) significant card bits of the types; 0 for none.
    static int GetMinimalBitness(TReaderTypes types);
    static int GetMaximalBitness(TReaderTypes types);

    static TReaderStates DecodeStates(int32_t word);
    static int32_t StateToHardwareState(TReaderStates states);
    TReaderStates GetStates() const { return DecodeStates(GetHardwareState()); }
    void SetStates(TReaderStates states);
    void UpdateState(TReaderStates states, TStateUpdateFlag flag);

    TPhysicalAccessPoint* GetAccessPoint() const { return FAccessPoint; }
    TReaderType GetReaderType() const { return FReaderType; }
    void SetReaderType(TReaderType type);

    // Serves the access point of its own controller (on paired readers: of its own pair); the reader
    // that served it takes this reader's previous access point. "Cannot set access point to reader
    // "%s"" for any other.
    void SetAccessPoint(TPhysicalAccessPoint* point);
    bool ValidateAccessPoint(const TPhysicalAccessPoint* point) const;

    // The code of the last card read while enrolling: stored with a change, taken without one.
    void UpdateCardState(const std::string& cardCode);
    std::string GetRegisteredCard();

private:
    friend class TController;

    std::string FRegisteredCard;
    TPhysicalAccessPoint* FAccessPoint = nullptr;
    TReaderType FReaderType = rt42Bit;
};

class TReaderSet : public TModelSet {
public:
    static void InitMetadata();
    TReader* GetReader(int32_t index) const { return GetItemsAs<TReader>(index); }
};

} // namespace kord
