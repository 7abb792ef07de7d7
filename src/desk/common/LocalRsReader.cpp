#include "desk/common/LocalRsReader.h"

#include "core/registry/KordRegistry.h"
#include "link/generic/SerialPortMap.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace kord {

const char* const SDesktopReaderPortCaption = "<Desktop reader - COM%d>";

namespace {

constexpr int32_t LastPort = 255;

struct TPortFolders {
    std::mutex Lock;
    std::filesystem::path TtyClass = "/sys/class/tty";
    std::filesystem::path Devices = "/dev";
};

TPortFolders& PortFolders() {
    static TPortFolders folders;
    return folders;
}

TSerialPortMap PortMap() {
    TPortFolders& folders = PortFolders();
    std::lock_guard lock(folders.Lock);
    return TSerialPortMap(KordRegistry(), folders.TtyClass, folders.Devices);
}

// "COM12" -> 12; 0 for any other name.
int32_t PortNumberOf(const std::string& name) {
    if (name.rfind("COM", 0) != 0 || name.size() < 4) return 0;
    int32_t number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > LastPort) return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

} // namespace

void TLocalRsReader::SetPortFolders(std::filesystem::path ttyClassFolder,
                                    std::filesystem::path deviceFolder) {
    TPortFolders& folders = PortFolders();
    std::lock_guard lock(folders.Lock);
    folders.TtyClass = std::move(ttyClassFolder);
    folders.Devices = std::move(deviceFolder);
}

std::string TLocalRsReader::GetPortPath(int32_t port) {
    if (port < 1 || port > LastPort) return {};
    return PortMap().GetPortPath("COM" + std::to_string(port));
}

bool TLocalRsReader::IsPortAvailable(int32_t port) {
    const std::string path = GetPortPath(port);
    if (path.empty()) return false;
    // Not made the controlling terminal, and not waiting for a modem's carrier.
    const int handle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return false;
    // A terminal that takes 9600 baud. Its settings are only read: the line may be another program's
    // (a controller line of the service on this computer), which a probe must not reconfigure.
    termios settings{};
    const bool usable = ::tcgetattr(handle, &settings) == 0 && ::cfsetispeed(&settings, B9600) == 0 &&
                        ::cfsetospeed(&settings, B9600) == 0;
    ::close(handle);
    return usable;
}

std::vector<int32_t> TLocalRsReader::GetAvailablePorts() {
    std::vector<int32_t> ports;
    for (const std::string& name : PortMap().GetPortNames())
        if (const int32_t port = PortNumberOf(name); port > 0 && IsPortAvailable(port)) ports.push_back(port);
    return ports;
}

std::string TLocalRsReader::GetPortCaption(int32_t port) {
    char caption[64];
    std::snprintf(caption, sizeof(caption), SDesktopReaderPortCaption, static_cast<int>(port));
    return caption;
}

} // namespace kord
