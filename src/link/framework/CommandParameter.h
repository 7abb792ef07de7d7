#pragma once
// The small objects the drivers hand to queued operations: a batch's record count, a result handler, a
// range walked in steps (and its variants for shifts and card-ex loading), and the carriers of child
// device, state and memory requests.
#include "link/tables/DriverAccess.h"
#include "rtl/Object.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kord {

class TDevice;
class TDevicePort;
class THandledElement;

// "Operation is unsupported now"
extern const char* const SOperationIsUnsupportedNow;

// Created with 0 for each batch of event records; the reply stores the count of the batch.
class TCommitLogParameter : public TObject {
public:
    explicit TCommitLogParameter(uint32_t recordCount = 0) : FRecordCount(recordCount) {}
    uint32_t GetRecordCount() const { return FRecordCount; }
    void SetRecordCount(uint32_t value) { FRecordCount = value; }

private:
    uint32_t FRecordCount;
};

// A result handler carried to where the operation completes.
class TProcParameter : public TObject {
public:
    using THandler = std::function<void(bool success)>;
    explicit TProcParameter(THandler handler) : FHandler(std::move(handler)) {}
    const THandler& GetHandler() const { return FHandler; }

private:
    THandler FHandler;
};

// Walks 0..count-1 in steps of increment; the last step is cut to what is left.
class TIndexParameter : public TObject {
public:
    TIndexParameter(uint32_t count, TObject* owner, uint32_t increment);

    uint32_t GetIndex() const { return FIndex; }
    TObject* GetOwner() const { return FOwner; }
    uint32_t GetCount() const { return FCount; }
    uint32_t GetIncrement() const { return FIncrement; }
    // Cuts the increment so that index plus increment does not pass the count.
    void CheckIncrement();
    void Next();
    bool EndOfIndex() const { return FIncrement == 0; }

private:
    uint32_t FIndex = 0;
    TObject* FOwner;
    uint32_t FCount;
    uint32_t FIncrement;
};

class TShiftParameter : public TIndexParameter {
public:
    TShiftParameter(uint32_t count, TObject* owner, uint32_t value, uint32_t increment)
        : TIndexParameter(count, owner, increment), FValue(value) {}
    uint32_t GetValue() const { return FValue; }

private:
    uint32_t FValue;
};

// Card-ex loading of the temporary or the permanent card list, as many records a step as fit one
// 999-byte packet beside the format descriptor.
class TSetCardExParameter : public TObject {
public:
    // unsupported raises "Operation is unsupported now".
    TSetCardExParameter(TDriverAccess* access, bool unsupported, bool temporary);

    TIndexParameter& GetIndexParameter() { return FIndex; }
    uint8_t GetByte() const { return FByte; }
    bool GetTemporary() const { return FTemporary; }
    TDriverAccess* GetAccess() const { return FAccess; }
    TSetCardExTable GetTable() const { return FTemporary ? sctTemporary : sctStandard; }

private:
    static TDriverAccess* Checked(TDriverAccess* access, bool unsupported);
    static uint32_t RecordsPerPacket(const TDriverAccess& access, bool temporary);

    TDriverAccess* FAccess;
    TIndexParameter FIndex;
    uint8_t FByte = 0;
    bool FTemporary;
};

class TGetChildDevicesParameter : public TObject {
public:
    int32_t First = 0;
    int32_t Second = 0;
    std::vector<TObject*> Objects;
    TDevicePort* Port = nullptr;
};

// A state change and the elements it concerns.
class TSetStateParameter : public TObject {
public:
    TDevice* Device = nullptr;
    std::vector<THandledElement*> Elements;
};

// A memory read request.
class TEEPROMParameter : public TObject {
public:
    int32_t Address = 0;
    int32_t Size = 0;
    uint8_t* Data = nullptr;
};

// A string read request of the memory-map family.
class TGetStringParameter : public TEEPROMParameter {
public:
    uint8_t Flag = 1;
};

} // namespace kord
