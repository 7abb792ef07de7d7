#pragma once
// What a driver keeps with each device that the model does not know: the device's handle in the
// connection manager, a blob of raw controller data, the week-zone layout last loaded by the 95 protocol,
// the memory size of the memory-map family. Stored with the device; the runtime fields are not.
#include "core/database/objects/OBPersistent.h"
#include "core/hardware/Blob.h"
#include "rtl/Object.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kord {

class TAccessSpecific;
class TPort;

extern int32_t _DeviceDriverSpecific;
extern int32_t _ControllerDriverSpecific;
extern int32_t _ControllerDriverSpecific_BlobId;
extern int32_t _95DriverSpecific;
extern int32_t _95DriverSpecific_AccessSpecific;
extern int32_t _QuessaDriverSpecific;
extern int32_t _VexaDriverSpecific;
extern int32_t _VexaDriverSpecific_MemorySize;

class TDeviceDriverSpecific : public TOBPersistent {
public:
    static void InitMetadata();
    static TDeviceDriverSpecific* Create(TOBStorage* storage);

    // The activation last requested for the device.
    bool GetInquiry() const { return FInquiry; }
    void SetInquiry(bool value) { FInquiry = value; }
    uint32_t GetRuntimeWord() const { return FRuntimeWord; }
    void SetRuntimeWord(uint32_t value) { FRuntimeWord = value; }
    // The index into the connection manager's device table; 0 while the device is not activated.
    uint32_t GetNativeHandle() const { return FNativeHandle; }
    void SetNativeHandle(uint32_t value) { FNativeHandle = value; }

protected:
    void AfterConstruction() override;

private:
    bool FInquiry = false;
    uint32_t FRuntimeWord = 0;
    uint32_t FNativeHandle = 0;
};

class TControllerDriverSpecific : public TDeviceDriverSpecific {
public:
    static void InitMetadata();
    static TControllerDriverSpecific* Create(TOBStorage* storage);

    TObjectId GetBlobId() const { return FBlobId; }
    // The bytes of the blob; empty without one.
    void GetBlobData(TByteDynArray& data) const;
    // Moves the reference: the old blob loses one, the new one gains one.
    void SetBlobId(TObjectId id);

    // The activation parameters stored with the inquiry flag, compared with the device's present ones.
    const std::string& GetSerial() const { return FSerial; }
    void SetSerial(const std::string& value) { FSerial = value; }
    TPort* GetConnectedPort() const { return FConnectedPort; }
    void SetConnectedPort(TPort* value) { FConnectedPort = value; }
    int32_t GetSlavePhysicalId() const { return FSlavePhysicalId; }
    void SetSlavePhysicalId(int32_t value) { FSlavePhysicalId = value; }
    // Milliseconds.
    int32_t GetInquiryPeriod() const { return FInquiryPeriod; }
    void SetInquiryPeriod(int32_t value) { FInquiryPeriod = value; }

protected:
    // The blob loses this reference.
    void DoDestroy() override;

private:
    TObjectId FBlobId;
    std::string FSerial;
    TPort* FConnectedPort = nullptr;
    int32_t FSlavePhysicalId = 0;
    int32_t FInquiryPeriod = 0;
};

class T95DriverSpecific : public TControllerDriverSpecific {
public:
    static void InitMetadata();
    // With a new week-zone layout record in the same storage.
    static T95DriverSpecific* Create(TOBStorage* storage);

    TAccessSpecific* GetAccessSpecific() const { return FAccessSpecific; }

protected:
    // The layout record goes with it.
    void DoDestroy() override;

private:
    TAccessSpecific* FAccessSpecific = nullptr;
};

// No driver of the system makes these; stored ones still load.
class TQuessaDriverSpecific : public TDeviceDriverSpecific {
public:
    static void InitMetadata();
};

// With the memory image of a synchronisation: the bytes to write and a usage mask (1 marks a byte of the
// configuration, which is uploaded; 0 a byte the device keeps). Image and mask exist only between
// InitMemory and FreeMemory; every other operation on them raises EAssertionFailed without them, and for
// an offset outside the image.
class TVexaDriverSpecific : public TControllerDriverSpecific {
public:
    static void InitMetadata();
    static TVexaDriverSpecific* Create(TOBStorage* storage);
    static TVexaDriverSpecific* Create(TOBStorage* storage, int32_t memorySize);

    int32_t GetMemorySize() const { return FMemorySize; }
    // Stored without a change record: the driver learns it while it talks to the device.
    void SetMemorySize(int32_t value) { FMemorySize = value; }

    void AllocateMemory();
    // Allocates when needed; then image and mask hold zeros.
    void InitMemory();
    void FreeMemory();
    bool IsMemoryAllocated() const { return !FImage.empty(); }

    // The image and the mask from an offset on.
    uint8_t* GetMemoryHeader() { return GetMemoryMap(0); }
    uint8_t* GetMemoryMap(int32_t offset);
    uint8_t* GetMemoryUsage(int32_t offset);
    uint8_t GetMemoryMapBytes(int32_t offset) const;
    // Store the byte and mark it.
    void WriteMemory(int32_t offset, uint8_t value) { SetMemoryMapBytes(offset, value); }
    void SetMemoryMapBytes(int32_t offset, uint8_t value);
    // Stores and marks the bytes.
    void WriteMemory(int32_t offset, std::span<const uint8_t> bytes);
    void FillMemory(int32_t offset, int32_t count, uint8_t value);
    // The mask alone.
    void MarkMemoryAsUsed(int32_t offset, int32_t count, uint8_t value);
    // Moves start to the first marked byte at or after it and end to the last byte of that run; false when
    // no marked byte lies between start and end.
    bool GetUsedBlock(int32_t& start, int32_t& end) const;

private:
    void CheckRange(int32_t offset, int32_t count) const;

    int32_t FMemorySize = 0;
    std::vector<uint8_t> FImage;
    std::vector<uint8_t> FUsage;
};

} // namespace kord
