/*
 * Gives serial devices lasting COM numbers by keeping number and device path pairs in the
 * registry. GetPortNames lists the ports found in the tty class folder, looks each path up among
 * the stored pairs and stores a free number for each new one. GetPortPath goes the other way and
 * reads the stored pairs only, so a new device can be resolved only after GetPortNames has stored
 * it. The pairs are read from the registry again on each call; the object keeps no copy.
 */
#include "link/wire/SerialPortMap.h"

#include "core/registry/KordRegistry.h"
#include "rtl/Trace.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace kord {

namespace {

constexpr const char* ComPrefix = "COM";

// "COM12" -> 12; 0 for any other name.
int ComPortNumber(const std::string& name) {
    // At least one digit must follow the prefix, and at most nine.
    if (name.size() <= 3 || name.size() > 12) return 0;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != ComPrefix[i]) return 0;
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        number = number * 10 + (name[i] - '0');
        // Checked after each digit, so the next multiplication by 10 cannot overflow an int.
        // Leading zeros are accepted: "COM007" gives 7.
        if (number > 100000) return 0;
    }
    return number;
}

// Letters compare as text, digit runs as numbers.
bool SerialNameLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
                ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
                ++endB;
            const std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            // For a run of zeros only, find_first_not_of returns npos; min turns that into the
            // length, so "0" and "00" both become empty and compare equal.
            const std::string trimmedA =
                numberA.substr(std::min(numberA.find_first_not_of('0'), numberA.size()));
            const std::string trimmedB =
                numberB.substr(std::min(numberB.find_first_not_of('0'), numberB.size()));
            // Without leading zeros the longer run is the larger number, so "ttyS2" sorts before
            // "ttyS10" and no run is too long to compare.
            if (trimmedA.size() != trimmedB.size()) return trimmedA.size() < trimmedB.size();
            if (trimmedA != trimmedB) return trimmedA < trimmedB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// A serial slot whose "type" is 0 has no UART behind it (the 8250 driver makes such slots for every
// legacy port whether it exists or not).
bool IsEmptySerialSlot(const std::filesystem::path& entry) {
    std::ifstream type(entry / "type");
    int value = -1;
    // A missing or unreadable "type" file answers false, so such a port stays in the list.
    return type && (type >> value) && value == 0;
}

} // namespace

TSerialPortMap::TSerialPortMap(TKordRegistry& registry, std::filesystem::path ttyClassFolder,
                               std::filesystem::path deviceFolder)
    : FRegistry(registry), FTtyClassFolder(std::move(ttyClassFolder)),
      FDeviceFolder(std::move(deviceFolder)) {}

std::vector<std::string> TSerialPortMap::PresentPorts() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(FTtyClassFolder, ec)) {
        std::error_code deviceError;
        if (!std::filesystem::exists(entry.path() / "device", deviceError)) continue;
        if (IsEmptySerialSlot(entry.path())) continue;
        names.push_back(entry.path().filename().string());
    }
    // This order also decides which new port gets the lower COM number in GetPortNames.
    std::sort(names.begin(), names.end(), SerialNameLess);
    std::vector<std::string> paths;
    for (const auto& name : names)
        paths.push_back((FDeviceFolder / name).string());
    return paths;
}

std::map<int, std::string> TSerialPortMap::StoredPorts() const {
    std::map<int, std::string> ports;
    std::set<std::string> paths;
    const auto data = FRegistry.Data();
    auto subkey = data->Subkeys.find(SerialPortsSubkey);
    if (subkey == data->Subkeys.end()) return ports;
    for (const auto& [name, value] : subkey->second) {
        const int number = ComPortNumber(name);
        const auto* path = std::get_if<std::string>(&value);
        // "COM1" and "COM01" are the same number; emplace keeps whichever comes first.
        if (number > 0 && path && !path->empty()) ports.emplace(number, *path);
    }
    // A path stored under two names (an edited file) keeps the smaller number.
    for (auto it = ports.begin(); it != ports.end();)
        it = paths.insert(it->second).second ? std::next(it) : ports.erase(it);
    return ports;
}

std::vector<std::string> TSerialPortMap::GetPortNames() {
    std::map<int, std::string> stored = StoredPorts();
    std::map<std::string, int> numberOfPath;
    for (const auto& [number, path] : stored)
        numberOfPath.emplace(path, number);
    std::set<int> present;
    for (const std::string& path : PresentPorts()) {
        if (auto known = numberOfPath.find(path); known != numberOfPath.end()) {
            present.insert(known->second);
            continue;
        }
        int number = 1;
        // Numbers of absent devices stay taken, so a device finds its old number when it returns.
        // With 1 and 3 stored, a new path gets 2.
        while (stored.count(number) > 0)
            ++number;
        // Marks the number as taken for the next new path in this loop.
        stored.emplace(number, path);
        present.insert(number);
        const std::string name = ComPrefix + std::to_string(number);
        if (!FRegistry.SetString(SerialPortsSubkey, name, path))
            Trace("Cannot store the serial port " + name + " (" + path + ") in the registry file", tlError);
    }
    std::vector<std::string> names;
    // The set is ordered by number, so COM2 comes before COM10.
    for (int number : present)
        names.push_back(ComPrefix + std::to_string(number));
    return names;
}

// Answers an empty string for an unknown name; whether the device is present is not checked.
std::string TSerialPortMap::GetPortPath(const std::string& portName) const {
    const int number = ComPortNumber(portName);
    if (number <= 0) return {};
    const auto stored = StoredPorts();
    auto it = stored.find(number);
    return it == stored.end() ? std::string() : it->second;
}

} // namespace kord
