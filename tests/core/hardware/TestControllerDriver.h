/*
 * Lets a test describe a controller by filling public fields, which the model then reads back
 * through the driver interface. The contact counts are taken from the caption lists, so a contact
 * is added or removed by changing its list, and a count cannot drift from its captions. Commands,
 * synchronization and state changes are accepted and dropped. Fields should be set before the
 * model asks for them, as the wiring tests do with the output captions.
 */
#pragma once
// A small controller driver for the model tests: its counts, captions, options and temporary-card
// maximum are set by the test; it sends nothing anywhere.
#include "core/hardware/DeviceDriver.h"

#include <string>
#include <vector>

namespace kord::test {

class TTestControllerDriver : public IControllerDriver {
public:
    TTestControllerDriver(int32_t typeCode, std::string typeName)
        : TypeCode(typeCode), TypeName(std::move(typeName)) {}

    std::string GetName() const override { return TypeName + " device driver"; }
    int32_t GetTypeCode() const override { return TypeCode; }
    std::string GetTypeName() const override { return TypeName; }
    // A controller serves itself here: the same pointer comes back, null included.
    TDevice* GetServiceDevice(TDevice* device) override { return device; }
    void Synchronize(TDevice*, int32_t, bool, bool) override {}
    void SpecialCommand(TDevice*, int32_t, const std::vector<uint8_t>&) override {}
    void SetState(TDevice*) override {}
    void CalculateMemoryUsage(TDevice*, TDeviceMemoryUsageObject*) override {}
    bool ElementCommand(TDevice*, TModelObject*, TPhysicalDoorCommand, TObjectId) override { return false; }

    int32_t GetReadersCount() const override { return Readers; }
    int32_t GetAccessPointsCount() const override { return AccessPoints; }
    // Derived from the list: the three default captions give 3 inputs, with valid indexes 0 to 2.
    int32_t GetInputsCount() const override { return static_cast<int32_t>(InputCaptions.size()); }
    int32_t GetOutputsCount() const override { return static_cast<int32_t>(OutputCaptions.size()); }
    int32_t GetFusesCount() const override { return Fuses; }
    uint64_t GetInputUsages() const override { return 0; }
    uint64_t GetOutputUsages() const override { return 0; }
    TControllerDriverOptions GetOptions() const override { return Options; }
    // at() throws std::out_of_range for an index past the list; a negative one converts to a huge
    // unsigned value and throws too.
    std::string GetInputCaption(int32_t index) const override { return InputCaptions.at(index); }
    std::string GetFuseCaption(int32_t) const override { return {}; }
    std::string GetOutputCaption(int32_t index) const override { return OutputCaptions.at(index); }
    // Built from the number alone, so an index beyond Readers still gets a caption.
    std::string GetReaderCaption(int32_t index) const override {
        return "Reader caption " + std::to_string(index);
    }
    int32_t GetTemporaryCardMaximalCount() const override { return TemporaryCards; }

    int32_t TypeCode;
    std::string TypeName;
    int32_t Readers = 2;
    int32_t AccessPoints = 2;
    int32_t Fuses = 1;
    std::vector<std::string> InputCaptions = {"DC", "RTE", "EN"};
    std::vector<std::string> OutputCaptions = {"Relay1", "Relay2"};
    TControllerDriverOptions Options = doPairedReaders;
    int32_t TemporaryCards = 2000;
};

} // namespace kord::test
