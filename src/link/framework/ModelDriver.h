#pragma once
// What the controller model drivers share: each model's driver names itself from its row of the driver
// table, takes the model's table limits, and answers the captions of its readers, inputs, outputs and
// fuses from fixed lists printed on the model's terminals.
#include "link/framework/DriverTable.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace kord {

class TDevice;

// The media of the controllers' device ports: the RS-485 bus and the network.
inline constexpr uint8_t ModelBusMedia = 1;
inline constexpr uint8_t ModelEthernetMedia = 3;

// The row of a model class; raises when the table has none (a class without a row cannot be built).
const TDriverTableRow& ModelDriverRow(const char* className);

// The caption lists of a model. With NumberedInputs the inputs are "Z1", "Z2"... up to the inputs count.
struct TModelCaptions {
    std::span<const char* const> Readers;
    std::span<const char* const> Inputs;
    std::span<const char* const> Outputs;
    std::span<const char* const> Fuses;
    bool NumberedInputs = false;
};

// No captions: a model without elements of its own.
inline constexpr TModelCaptions NoCaptions{};

// The caption lists of the models, by the model (or family) that prints them.
namespace ModelCaptions {
extern const TModelCaptions Eskar; // and the Dalvi
extern const TModelCaptions Hestle;
extern const TModelCaptions Fennic;
extern const TModelCaptions Gorrin;
extern const TModelCaptions Zorvan;
extern const TModelCaptions Varek;
} // namespace ModelCaptions

// The cards a controller of the IP families takes: the model's count from firmware 6.00 (1536) on, 8192
// on older firmware.
int32_t FirmwareCardLimit(const TDevice* device, int32_t modelCards);
// The temporary cards of the IP families, whatever the controller's setting.
inline constexpr int32_t IpFamilyTemporaryCards = 1000;

// The caption at the index; empty past the list.
std::string ModelCaption(std::span<const char* const> captions, int32_t index);
// "Z" and the input number from 1, for an index below the inputs count; empty otherwise.
std::string NumberedInputCaption(int32_t index, int32_t inputsCount);

// The access-table limits of a model.
struct TModelLimits {
    int32_t TimeZones = 0;
    int32_t WeekZoneBytes = 0;
    int32_t WeekZones = 0;
    int32_t Shifts = 0;
    int32_t Holidays = 0;
    int32_t Cards = 0;
};

// A model's driver on its family's driver: named from the model class's row of the driver table (the
// family's further constructor arguments follow the row's description, type code and type name), with
// the model's limits and caption lists.
template <class TBase>
class TModelDriver : public TBase {
public:
    template <class... TArgs>
    TModelDriver(const char* className, const TModelCaptions& captions, const TModelLimits& limits,
                 TArgs&&... familyArgs)
        : TModelDriver(ModelDriverRow(className), captions, limits, std::forward<TArgs>(familyArgs)...) {}

    std::string GetReaderCaption(int32_t index) const override {
        return ModelCaption(FCaptions.Readers, index);
    }
    std::string GetInputCaption(int32_t index) const override {
        return FCaptions.NumberedInputs ? NumberedInputCaption(index, this->GetInputsCount())
                                        : ModelCaption(FCaptions.Inputs, index);
    }
    std::string GetOutputCaption(int32_t index) const override {
        return ModelCaption(FCaptions.Outputs, index);
    }
    std::string GetFuseCaption(int32_t index) const override { return ModelCaption(FCaptions.Fuses, index); }

protected:
    // The layout of the IP families and the elevator master: tables from 1280 on, written in pieces of
    // any size, permanent cards only, and no check of the card room against the event log (theirs lives
    // apart from the tables).
    void UseIPTableLayout() {
        this->FTableStart = 1280;
        this->FSectorSize = 0;
        this->FNoCapacityCheck = true;
        this->FPermanentCardsOnly = true;
    }

private:
    template <class... TArgs>
    TModelDriver(const TDriverTableRow& row, const TModelCaptions& captions, const TModelLimits& limits,
                 TArgs&&... familyArgs)
        : TBase(row.Description, row.TypeCode, row.TypeName, std::forward<TArgs>(familyArgs)...),
          FCaptions(captions) {
        this->FMaxTimezones = limits.TimeZones;
        this->FMaxWeekzoneBytes = limits.WeekZoneBytes;
        this->FMaxWeekzones = limits.WeekZones;
        this->FMaxShifts = limits.Shifts;
        this->FMaxHolidays = limits.Holidays;
        this->FMaxCards = limits.Cards;
    }

    TModelCaptions FCaptions;
};

} // namespace kord
