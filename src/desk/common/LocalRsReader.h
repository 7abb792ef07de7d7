#pragma once
// The desktop card reader's ports: which serial ports of the workstation a desktop reader can be opened
// on, by the COM number the registry file gives each port (the numbering the drivers use too), and the
// caption of a port in device lists. The reader itself (its protocols and thread) is not part of this
// file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kord {

extern const char* const SDesktopReaderPortCaption; // "<Desktop reader - COM%d>"

class TLocalRsReader {
public:
    // The numbers of the serial ports present that can be opened now, ascending.
    static std::vector<int32_t> GetAvailablePorts();
    // Whether the port (1..255) can be opened as a terminal that takes 9600 baud; it is closed again at
    // once, its settings untouched.
    static bool IsPortAvailable(int32_t port);
    // "<Desktop reader - COM3>".
    static std::string GetPortCaption(int32_t port);
    // The device path of the port's number; empty when the registry file knows none.
    static std::string GetPortPath(int32_t port);

    // Where the ports are looked for: the tty class folder and the device folder (tests give their
    // own; the default is the system's).
    static void SetPortFolders(std::filesystem::path ttyClassFolder, std::filesystem::path deviceFolder);
};

} // namespace kord
