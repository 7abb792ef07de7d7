#pragma once
// The computer's serial ports under names that last: every port of the tty class folder with a device
// behind it is named "COM1", "COM2"... the first time it is seen, and the name is kept in the registry
// file (subkey "SerialPorts": the name, the device path), so a port keeps its number across restarts and
// while it is unplugged, and a new adapter takes the smallest free number. The native library opens the
// device path of a name.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kord {

class TKordRegistry;

inline constexpr const char* SerialPortsSubkey = "SerialPorts";

class TSerialPortMap {
public:
    TSerialPortMap(TKordRegistry& registry, std::filesystem::path ttyClassFolder = "/sys/class/tty",
                   std::filesystem::path deviceFolder = "/dev");

    // The names of the ports present now, by number; a port seen for the first time is numbered and its
    // name stored.
    std::vector<std::string> GetPortNames();
    // The device path stored for a name ("COM3"); empty when none.
    std::string GetPortPath(const std::string& portName) const;

    // The device paths of the ports present now, in natural order (ttyS2 before ttyS10): the entries
    // of the class folder with a device behind them, less the serial slots the kernel found no UART in.
    std::vector<std::string> PresentPorts() const;

private:
    // Stored number -> device path.
    std::map<int, std::string> StoredPorts() const;

    TKordRegistry& FRegistry;
    std::filesystem::path FTtyClassFolder;
    std::filesystem::path FDeviceFolder;
};

} // namespace kord
