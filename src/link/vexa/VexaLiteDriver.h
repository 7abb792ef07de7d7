#pragma once
// The lite memory-map controller: a slave of a controller group, reached through its master and taking
// its card capacities from the group's master. Besides the base header it holds what the controller does
// while the connection to the master is lost; in the preloaded mode, the cards it then admits by
// themselves, in five code planes of one byte per slot and a plane of flags.
#include "link/vexa/VexaDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace kord {

class TShift;
class TddCard;

namespace VexaLite {
inline constexpr int32_t MemorySize = 0x8000;
inline constexpr int32_t TableStart = 512;
// The flags plane of the connection-loss cards, one byte per slot.
inline constexpr int32_t CardFlags = 3072;
inline constexpr int32_t CardSlots = 1024;
// Five planes of 1024 bytes: the last code byte in the first one.
inline constexpr int32_t CardCodePlanes = 0x3000;
inline constexpr int32_t CardCodeBytes = 5;
inline constexpr int32_t ChiefSlot = 0;
inline constexpr int32_t EngineerSlot = 1;
inline constexpr int32_t FirstCardSlot = 2;
} // namespace VexaLite

// "Warning: Controller group "%s" of controller %s still has the default %s code: change it"
extern const char* const SDefaultServiceCodeUploaded;
// "Warning: Controller %s admits %s cards while the connection is lost but holds %s: the cards after them
// in card order are not loaded"
extern const char* const SConnectionLossCardsBeyondCapacity;

class TVexaLiteDriver : public TVexaDriver {
public:
    TVexaLiteDriver(std::string name, int32_t typeCode, std::string typeName);

    // Without a controller group nothing is set.
    TControllerTableLimits GetMaximalCounts(TDevice* device) override;
    // None without a controller group; a configuration is a broken rule.
    std::unique_ptr<TDriverAccess> CreateDriverAccess(TDevice* device,
                                                      TAntipassbackConfiguration* configuration,
                                                      bool unlimited, bool leaveModelUnchanged) override;
    void GenerateMemoryMap(TDevice* device, bool loadAccess) override;
    // In the preloaded connection-loss mode the cards row counts what the controller holds by itself: the
    // cards it admits while the connection is lost against its slots.
    void CalculateMemoryUsage(TDevice* device, TDeviceMemoryUsageObject* usage) override;
    // Only a controller behind its master is synchronised.
    void Synchronize(TDevice* device, int32_t retryCount, bool generateEventIfFailed,
                     bool loadAccess) override;
    void ActivateCards(TDevice*, const TCardActivationParameter&, TCardOperationFinished,
                       int32_t& count) override {
        count = 0;
    }
    bool DeactivateCard(TDevice*, TCard*, TCardOperationFinished) override { return false; }

    // The door-access flags of a shift while the connection is lost: bit 3 a door-0 item, bit 4 another
    // door's, bit 5 an item whose schedule grants access always.
    static uint8_t GetCLMAccessByShift(const TShift* shift);
    // The slot's flags and its code (hexadecimal text) in the planes, all marked.
    static void StoreCLMCard(TVexaDriverSpecific& map, int32_t slot, uint8_t flags, const std::string& code);

    // A card the controller admits while the connection is lost, with its slot flags.
    struct TCLMCard {
        const TddCard* Card = nullptr;
        uint8_t Flags = 0;
    };
    // Those of the access data, in card order: enabled cards whose shift opens a door then.
    static std::vector<TCLMCard> GetCLMCards(TDriverAccess& access);
    // The card slots of the controller: from the first card slot up to the model's card limit (the
    // master's without one), within the planes.
    int32_t GetCLMCardCapacity(TDevice* device);
};

} // namespace kord
