#pragma once
// A slave of a radio-bus installation (a lock or a reader with its door): a full memory-map controller
// of its own, reached through its master by radio.
#include "link/vexa/VexaFullDriver.h"

#include <string>
#include <vector>

namespace kord {

struct TDriverTableRow;

class TSrdSlaveDriver : public TVexaFullDriver {
public:
    explicit TSrdSlaveDriver(const TDriverTableRow& row);

    // "SRD" (medium 4, connected to the master).
    void CreatePorts(TDevice* device) override;
    std::string GetInputCaption(int32_t index) const override { return Caption(FInputCaptions, index); }
    std::string GetOutputCaption(int32_t index) const override { return Caption(FOutputCaptions, index); }
    std::string GetReaderCaption(int32_t index) const override { return Caption(FReaderCaptions, index); }

protected:
    static std::string Caption(const std::vector<std::string>& captions, int32_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < captions.size() ? captions[index]
                                                                               : std::string();
    }

    std::vector<std::string> FInputCaptions{"Internal sensor"};
    std::vector<std::string> FOutputCaptions;
    std::vector<std::string> FReaderCaptions{"External reader", "Internal reader"};
};

// "Tessor NX5" (a lock with its output), "Tessor NX55" (two doors) and "Galvor-Net-Lock".
class TJorvelDriver : public TSrdSlaveDriver {
public:
    TJorvelDriver();
};

class TKessaDriver : public TSrdSlaveDriver {
public:
    TKessaDriver();
};

class TNolarDriver : public TSrdSlaveDriver {
public:
    TNolarDriver();
};

} // namespace kord
