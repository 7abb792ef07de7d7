/*
 * Declares two devices that read their hardware state word in different ways. For TLocalReader the
 * word is the mode itself, converted by DecodeMode and StateToHardwareState; TPrintReader gets its
 * coding from TStateCoding, built from a mode and a separate flag. Both override Setup and
 * DoDestroy to create and destroy the reader that GetReader returns.
 */
#pragma once
// Card readers that are devices of their own rather than elements of a controller: the desktop reader
// attached to an operator's computer for enrolling cards, and the reader at a printer that releases
// print jobs by card. Each owns its single reader element.
#include "core/hardware/Device.h"
#include "core/hardware/DeviceElement.h"

namespace kord {

class TReader;

extern int32_t _LocalReader;
extern int32_t _LocalReader_Reader;
extern int32_t _PrintReader;
extern int32_t _PrintReader_Reader;
extern int32_t _PrintReader_PrinterName;

// The whole state word.
enum TLocalReaderMode : uint8_t {
    // These values are written unchanged as the state word (0 and 1), so reordering them changes
    // the meaning of words already stored or sent.
    lrmOperation,
    lrmEnrollment
};

enum TPrintReaderMode : uint8_t {
    prmWaitingJob,
    prmWaitingCard,
    prmPrintingJob,
    prmNoJobForCard
};
using TPrintReaderStates = uint32_t;
// A flag beside the mode, not a mode: it is passed to TStateCoding as its own argument.
inline constexpr TPrintReaderStates prsPrinterHasJob = 1;

class TLocalReader : public TDevice {
public:
    static void InitMetadata();
    static TLocalReader* Create(TModelSet* set, const std::string& name,
                                std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                                int32_t logicalId, int32_t version, TOBPersistent* driverSpecific = nullptr);

    TReader* GetReader() const { return FReader; }

    // The enum is 8 bits wide, so only the low byte of the word counts: 257 decodes to 1,
    // lrmEnrollment. A byte above 1 comes through as a value without a name.
    static TLocalReaderMode DecodeMode(int32_t word) { return static_cast<TLocalReaderMode>(word); }
    static int32_t StateToHardwareState(TLocalReaderMode mode) { return mode; }
    TLocalReaderMode GetMode() const { return DecodeMode(GetHardwareState()); }
    void SetMode(TLocalReaderMode mode) { SetHardwareState(StateToHardwareState(mode)); }
    void UpdateState(TLocalReaderMode mode, TStateUpdateFlag flag) {
        UpdateHardwareState(StateToHardwareState(mode), flag);
    }

    ~TLocalReader() override;

protected:
    void Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId, int32_t logicalId,
               int32_t version, TOBPersistent* driverSpecific) override;
    void DoDestroy() override;

private:
    // Null until Setup has created the element, so callers of GetReader must expect null before
    // that.
    TReader* FReader = nullptr;
};

// Passes itself to TStateCoding as the first argument, so the coding is put together at compile
// time for this class instead of being written out as in TLocalReader.
class TPrintReader : public TDevice, public TStateCoding<TPrintReader, TPrintReaderMode, prsPrinterHasJob> {
public:
    static void InitMetadata();
    static TPrintReader* Create(TModelSet* set, const std::string& name,
                                std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId,
                                int32_t logicalId, int32_t version, TOBPersistent* driverSpecific = nullptr);

    TReader* GetReader() const { return FReader; }
    // Refers to the device's own string: a later SetPrinterName shows through it, and it must not
    // outlive the device.
    const std::string& GetPrinterName() const { return FPrinterName; }
    void SetPrinterName(const std::string& name);

    ~TPrintReader() override;

protected:
    void Setup(std::shared_ptr<IDeviceDriver> driver, TPort* port, int32_t slavePhysicalId, int32_t logicalId,
               int32_t version, TOBPersistent* driverSpecific) override;
    void DoDestroy() override;

private:
    TReader* FReader = nullptr;
    std::string FPrinterName;
};

} // namespace kord
