/*
 * Joins a device's slave id and name, a moment and a suffix into one dump file name; without a
 * device the id is 0 and the name empty.
 */
#include "link/tables/DeviceFileName.h"

#include "core/hardware/Device.h"
#include "core/time/DateTime.h"
#include "rtl/MiscServs.h"

#include <cstdio>

namespace kord {

std::string MakeFileNameForDevice(const TDevice* device, double moment, std::string_view suffix) {
    char id[16];
    std::snprintf(id, sizeof id, "ID%2.2x",
                  device ? static_cast<unsigned>(device->GetSlavePhysicalId()) : 0u);
    const std::string name = device ? device->GetName() : std::string();
    // The outer call also cleans the suffix, which comes from the caller.
    return MakeValidFileName(std::string(id) + "-" + MakeValidFileName(name) + "-" +
                             FormatDateTime("yyyy-mm-dd-hh-nn-ss", moment) + "-" + std::string(suffix) +
                             ".bin");
}

} // namespace kord
