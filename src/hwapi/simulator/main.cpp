// KordSimulator: plays controllers for the native hardware library; see --help.
#include "hwapi/simulator/Simulator.h"
#include "rtl/DeviceTypes.h"

#include <iostream>
#include <string>

using namespace kord::qhx;

namespace {

// Each pair of characters becomes one byte, so "4B0000000007" gives 4B 00 00 00 00 07. A wrong
// length raises here, and a pair that starts with no digit raises inside std::stoul; both end in
// main's handler with exit code 1.
TSerial ParseSerial(const std::string& text) {
    if (text.size() != 12) throw std::runtime_error("a serial is 12 hexadecimal digits: " + text);
    TSerial s{};
    for (int i = 0; i < 6; ++i)
        s[i] = static_cast<uint8_t>(std::stoul(text.substr(i * 2, 2), nullptr, 16));
    return s;
}

// The low 16 bits of n fill the last two bytes: n = 300 is 0x012C and gives 4B 00 00 00 01 2C.
// Serials therefore repeat once n passes 65535.
TSerial Numbered(int n) {
    TSerial s{0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    s[0] = 0x4B; // 'K': simulator serials
    s[4] = static_cast<uint8_t>(n >> 8);
    s[5] = static_cast<uint8_t>(n);
    return s;
}

struct TSpec {
    uint16_t Type;
    TSerial Serial;
    bool Pty;
    uint8_t BusId;
};

} // namespace

// Exits with 0 after help, "quit" or the end of input, with 1 on any standard exception, and with
// 2 when the options describe no controller.
int main(int argc, char** argv) {
    try {
        TSimulator::TOptions options;
        std::optional<TKeyBytes> key;
        std::string host;
        std::vector<TSpec> specs;
        int count = 0, type = 577;
        // Takes the loop's index by reference and moves it on, so the loop does not read an
        // option's value as the next option.
        auto value = [&](int& i) -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(std::string(argv[i]) + " needs a value");
            return argv[++i];
        };
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--help" || a == "-h") {
                std::cout << TSimulator::Help();
                return 0;
            } else if (a == "--udp" || a == "--pty") {
                std::string v = value(i);
                auto first = v.find(':');
                // The value has the form type, type:serial or type:serial:bus. Without a colon,
                // find returns npos and substr takes the whole text. The default serial counts
                // from the controllers listed so far, plus one.
                TSpec s{static_cast<uint16_t>(std::stoul(v.substr(0, first))),
                        Numbered(static_cast<int>(specs.size()) + 1), a == "--pty", 0};
                if (first != std::string::npos) {
                    auto second = v.find(':', first + 1);
                    s.Serial = ParseSerial(v.substr(
                        first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
                    if (second != std::string::npos)
                        s.BusId = static_cast<uint8_t>(std::stoul(v.substr(second + 1)));
                }
                specs.push_back(s);
            } else if (a == "--count") {
                count = std::stoi(value(i));
            } else if (a == "--type") {
                type = std::stoi(value(i));
            } else if (a == "--host") {
                host = value(i);
            } else if (a == "--key-file") {
                // a file, not the digits: a command line is for everyone on the machine to read
                key = TSimulator::ReadKeyFile(value(i));
            } else if (a == "--factory-key") {
                auto k = ParseKey(value(i));
                if (!k) throw std::runtime_error(a + " needs 64 hexadecimal digits");
                options.FactoryKey = *k;
            } else if (a == "--heartbeat") {
                options.HeartbeatMs = std::stoi(value(i));
            } else if (a == "--announce") {
                options.AnnouncePeriodMs = std::stoi(value(i));
            } else {
                throw std::runtime_error("unknown option " + a + "; see --help");
            }
        }
        // Runs after all options are read, so --type counts even when it follows --count.
        // Numbering goes on from the listed controllers: two --udp options and --count 2 give the
        // added ones numbers 3 and 4.
        for (int i = 0; i < count; ++i)
            specs.push_back(
                {static_cast<uint16_t>(type), Numbered(static_cast<int>(specs.size()) + 1), false, 0});
        if (specs.empty()) {
            std::cerr << "No controllers; see --help\n";
            return 2;
        }
        TSimulator simulator(options);
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (kord::FindDeviceType(specs[i].Type) == nullptr)
                std::cerr << "warning: type code " << specs[i].Type << " is not in the device-type table\n";
            simulator.AddController(specs[i].Type, specs[i].Serial, specs[i].Pty, key, specs[i].BusId);
            // The loop index serves as the controller number in the command, so controllers must
            // be added in the order of specs. A refused host is only printed, and the simulator
            // still starts.
            if (!host.empty() && !specs[i].Pty) {
                std::string reply = simulator.Execute("host " + std::to_string(i) + " " + host);
                if (reply != "ok") std::cerr << reply << '\n';
            }
        }
        std::cout << simulator.Execute("list") << std::flush;
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "quit" || line == "exit") break;
            std::string reply = simulator.Execute(line);
            // A listing may already end with a newline, so one is added only where it is missing.
            if (!reply.empty()) std::cout << reply << (reply.back() == '\n' ? "" : "\n") << std::flush;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "KordSimulator: " << e.what() << '\n';
        return 1;
    }
}
