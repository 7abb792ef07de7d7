#pragma once
// A write or read of controller memory handed to the connection manager: its blocks (each with its own
// copy of data and mask), the tries left, and who hears of the result. The caller's buffers may change
// as soon as the parameter is made.
#include "hwapi/QhxApi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kord {

class TDevice;

struct TECMMemoryBlock {
    uint32_t Address = 0;
    std::vector<uint8_t> Data; // empty: none (a read, or a write of nothing but the mask)
    std::vector<uint8_t> Mask; // empty: every byte counts
    uint32_t Size = 0;
    uint32_t SectorSize = 0;
    QhxHandle ReadTask = 0; // memory reads only
};

using TECMMemoryBlockDynArray = std::vector<TECMMemoryBlock>;

class TECMUploadMemoryParameter {
public:
    explicit TECMUploadMemoryParameter(TDevice* device, int32_t retries = 1, uint32_t pageSize = 0)
        : FDevice(device), FRetries(retries), FPageSize(pageSize) {}
    virtual ~TECMUploadMemoryParameter() = default;

    // Cuts the range at every multiple of the page size (none: one block) and adds the pieces; a piece whose
    // mask is all zero is left out, as nothing of it would be written.
    void AddBlock(const uint8_t* data, const uint8_t* mask, uint32_t address, uint32_t size,
                  uint32_t sectorSize);
    void AddSmallBlock(const uint8_t* data, const uint8_t* mask, uint32_t address, uint32_t size,
                       uint32_t sectorSize);

    TDevice* GetDevice() const { return FDevice; }
    TECMMemoryBlockDynArray& GetBlocks() { return FBlocks; }
    const TECMMemoryBlockDynArray& GetBlocks() const { return FBlocks; }
    int32_t GetRetries() const { return FRetries; }
    void SetRetries(int32_t value) { FRetries = value; }
    uint32_t GetPageSize() const { return FPageSize; }
    bool GetSuccess() const { return FSuccess; }
    void SetSuccess(bool value) { FSuccess = value; }

    // Runs once, with the device and the result.
    std::function<void(TDevice* device, bool success)> OnFinished;
    // Runs once with the parameter itself (a read's blocks then hold what was read).
    std::function<void(TECMUploadMemoryParameter& sender, bool success)> OnJobFinished;
    // Antipassback cards (44-byte records) synchronised after a full write of a radio-bus or
    // antipassback master.
    std::vector<uint8_t> ApbCards;
    // Ranges of a read that hold secrets (the PINs of card tables): blanked in a memory dump.
    struct TSecretRange {
        uint32_t Address = 0;
        uint32_t Size = 0;
    };
    std::vector<TSecretRange> SecretRanges;
    // Copied from the controller when the write is queued, as the manager's thread never reads the model:
    // it was past loading (its state is asked for as the write starts), and it sits in a controller group
    // (it is written as a slave).
    bool PastLoading = false;
    bool InControllerGroup = false;
    // Why the last try failed, as the operator reads it; empty while nothing failed.
    std::string FailureReason;

private:
    TDevice* FDevice;
    TECMMemoryBlockDynArray FBlocks;
    int32_t FRetries;
    uint32_t FPageSize;
    bool FSuccess = false;
};

} // namespace kord
