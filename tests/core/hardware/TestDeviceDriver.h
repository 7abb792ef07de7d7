/*
 * Records what the model asks of a device driver so that a test can compare it afterwards.
 * Synchronization, special commands, states and element commands each go to a list of their own,
 * in call order, and nothing clears the lists between calls. Device and element pointers are
 * stored as given and not owned, so they stay usable only while the model keeps those objects.
 */
#pragma once
// A small device driver for the remote-call tests: it remembers every operation the model hands it and
// fills memory-usage records with figures of its own. It talks to no hardware.
#include "core/hardware/Device.h"
#include "core/hardware/DeviceMemoryUsageObject.h"

#include <string>
#include <vector>

namespace kord::test {

class TTestDeviceDriver : public IDeviceDriver {
public:
    explicit TTestDeviceDriver(int32_t typeCode = 20, std::string typeName = "Dravo62")
        : TypeCode(typeCode), TypeName(std::move(typeName)) {}

    std::string GetName() const override { return TypeName + " device driver"; }
    int32_t GetTypeCode() const override { return TypeCode; }
    std::string GetTypeName() const override { return TypeName; }
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    void Synchronize(TDevice* device, int32_t, bool, bool) override { Synchronized.push_back(device); }
    void SpecialCommand(TDevice* device, int32_t commandCode, const std::vector<uint8_t>& data) override {
        Commands.push_back({device, commandCode, data});
    }
    // Takes pending state changes from the device until GetChangingState returns false, so one
    // call can add several entries to SentStates, or none. The old state is read but not kept.
    void SetState(TDevice* device) override {
        int32_t oldState = 0, newState = 0;
        while (device->GetChangingState(oldState, newState))
            SentStates.push_back(newState);
    }
    // Fixed figures that a test can recognise, whichever device is asked about.
    void CalculateMemoryUsage(TDevice*, TDeviceMemoryUsageObject* usage) override {
        usage->SetCardsUsage({8192, 17});
        usage->SetTimezonesUsage({64, 3});
    }
    bool ElementCommand(TDevice* device, TModelObject* element, TPhysicalDoorCommand command,
                        TObjectId) override {
        // The command is recorded and false returned, whatever the command was.
        ElementCommands.push_back({device, element, command});
        return false;
    }

    // The defaulted comparison covers every field, so a whole list can be compared with an
    // expected one in a single check.
    struct TCommand {
        TDevice* Device;
        int32_t Code;
        std::vector<uint8_t> Data;
        bool operator==(const TCommand&) const = default;
    };
    struct TElementCommand {
        TDevice* Device;
        TModelObject* Element;
        int32_t Command;
        bool operator==(const TElementCommand&) const = default;
    };

    int32_t TypeCode;
    std::string TypeName;
    std::vector<TDevice*> Synchronized;
    std::vector<TCommand> Commands;
    std::vector<int32_t> SentStates;
    std::vector<TElementCommand> ElementCommands;
};

} // namespace kord::test
