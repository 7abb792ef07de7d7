#pragma once
// The names of controller memory dump files.
#include <string>
#include <string_view>

namespace kord {

class TDevice;

// "ID<slave id, 2 hexadecimal digits at least>-<device name>-<yyyy-mm-dd-hh-nn-ss>-<suffix>.bin": one
// plain file name, whatever the device's name holds, so a dump stays inside its folder.
std::string MakeFileNameForDevice(const TDevice* device, double moment, std::string_view suffix);

} // namespace kord
