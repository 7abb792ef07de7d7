#pragma once
// A card reader of a controller, serving at most one of its physical access points.
#include "core/hardware/DeviceElement.h"
#include "core/hardware/ReaderType.h"

namespace kord {

class TPhysicalAccessPoint;

extern int32_t _Reader;
extern int32_t _Reader_RegisteredCard;
extern int32_t _Reader_AccessPoint;
extern int32_t _Reader_ReaderType;
extern int32_t _ReaderSet;

class TReader : public TDeviceElement {
public:
    static void InitMetadata();

    // The reader types of every reader of every controller in Devices.
    static TReaderTypes GetAvailableReaderTypes();
    // The fewest (most) significant card bits of the types; 0 for none.
    static int GetMinimalBitness(TReaderTypes types);
    static int GetMaximalBitness(TReaderTypes types);

    TPhysicalAccessPoint* GetAccessPoint() const { return FAccessPoint; }
    TReaderType GetReaderType() const { return FReaderType; }
    void SetReaderType(TReaderType type);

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
