/*
 * Keeps the terminal captions of the controller models and answers lookups into them by zero-based
 * index, together with the driver table row of a model class and the card limit by firmware. The
 * arrays live for the whole run and the TModelCaptions constants hold spans over them, so a driver
 * may copy a constant without copying any text. TModelDriver calls these functions from its
 * constructor and its caption getters.
 */
#include "link/framework/ModelDriver.h"

#include "core/hardware/Device.h"
#include "rtl/Exception.h"

namespace kord {

namespace ModelCaptions {
namespace {

constexpr const char* EskarReaders[] = {"RD/GN/D0/D1/BZ/+ER/GND", "Internal 10-pin RS"};
constexpr const char* EskarOutputs[] = {"NC1/C1/NO1", "NC2/C2/NO2", "SA", "BEL"};
constexpr const char* HestleReaders[] = {"GND/+12V/1BZ/1GN/1RD/1D1/1D0", "2BZ/2GN/2RD/2D1/2D0/GND/+12V"};
constexpr const char* HestleOutputs[] = {"NO1/C1/NC1", "NO2/C2/NC2", "BEL", "AUX"};
constexpr const char* FennicReaders[] = {"+12V/GND/1D0/1D1/1RD/1GN/1BZ", "+12V/GND/2D0/2D1/2RD/2GN/2BZ"};
constexpr const char* FennicInputs[] = {"1Z1", "1Z2", "2Z1", "2Z2", "Z1", "Z2", "Z3", "Z4"};
constexpr const char* FennicOutputs[] = {"NO1/C1/NC1", "NO2/C2/NC2", "+BELL-", "SWA"};
constexpr const char* FennicFuses[] = {"Accumulator", "Bell", "Aux", "SWA"};
constexpr const char* GorrinReaders[] = {"1BZ/1GN/1RD/1D1/1D0/GND/+9V", "+9V/GND/2D0/2D1/2RD/2GN/2BZ"};
constexpr const char* GorrinOutputs[] = {"C1/NC1/NO1", "NO2/NC2/C2", "C3/NO3", "NO4/C4"};
constexpr const char* ZorvanReaders[] = {"External reader", "Internal reader"};
constexpr const char* ZorvanInputs[] = {"Z1", "Z2", "RTE"};
constexpr const char* ZorvanOutputs[] = {"NO/NC/C"};
constexpr const char* VarekReaders[] = {"1BZ/1GN/1RD/1D1/1D0/GND/+12V", "2BZ/2GN/2RD/2D1/2D0/GND/+12V"};
constexpr const char* VarekOutputs[] = {"NO1/C1/NC1", "NO2/C2/NC2", "NO3/C3", "NO4/C4"};

} // namespace

// The empty second list goes with the closing true: the inputs are then numbered from the driver's
// inputs count. Fennic and Zorvan list their inputs and pass false.
const TModelCaptions Eskar{EskarReaders, {}, EskarOutputs, {}, true};
const TModelCaptions Hestle{HestleReaders, {}, HestleOutputs, {}, true};
const TModelCaptions Fennic{FennicReaders, FennicInputs, FennicOutputs, FennicFuses, false};
const TModelCaptions Gorrin{GorrinReaders, {}, GorrinOutputs, {}, true};
const TModelCaptions Zorvan{ZorvanReaders, ZorvanInputs, ZorvanOutputs, {}, false};
const TModelCaptions Varek{VarekReaders, {}, VarekOutputs, {}, true};

} // namespace ModelCaptions

const TDriverTableRow& ModelDriverRow(const char* className) {
    const TDriverTableRow* row = FindDriverTableRow(className);
    // Raised while TModelDriver's constructor arguments are evaluated, so no part of the driver
    // has been built yet.
    if (!row) throw EAssertionFailed(std::string("The driver table has no row of ") + className);
    return *row;
}

int32_t FirmwareCardLimit(const TDevice* device, int32_t modelCards) {
    constexpr int32_t FullCardsFirmware = 0x0600;
    constexpr int32_t OldFirmwareCards = 8192;
    // A null device counts as old firmware. Null or version 0x05FF gives 8192, version 0x0600
    // gives modelCards.
    return device && device->GetVersion() >= FullCardsFirmware ? modelCards : OldFirmwareCards;
}

std::string ModelCaption(std::span<const char* const> captions, int32_t index) {
    // Zorvan has one output, so index 0 answers "NO/NC/C" while 1 and -1 answer an empty string.
    if (index < 0 || static_cast<std::size_t>(index) >= captions.size()) return {};
    return captions[static_cast<std::size_t>(index)];
}

std::string NumberedInputCaption(int32_t index, int32_t inputsCount) {
    if (index < 0 || index >= inputsCount) return {};
    // With 8 inputs, index 0 gives "Z1" and index 7 gives "Z8".
    return "Z" + std::to_string(index + 1);
}

} // namespace kord
