#pragma once
// KordDvrSimulator as a process of its own on loopback, with its recorders' ports from its listing.
#include "service/SimulatorProcess.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kord::test {

class TDvrSimulatorProcess {
public:
    struct TRecorder {
        std::string Serial;
        int32_t Channels = 4;
        std::string Password;
    };
    struct TPorts {
        int Http = 0;
        int Rtsp = 0;
    };

    // The recorders share the login "admin"; each password goes through a file of its own.
    TDvrSimulatorProcess(const std::filesystem::path& folder, const std::vector<TRecorder>& recorders)
        : FProcess(KORD_DVR_SIMULATOR_PROGRAM, Arguments(folder, recorders),
                   static_cast<int>(recorders.size()) + 1) {
        std::istringstream in(FProcess.Listing());
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind, serial, http, rtsp;
            TPorts ports;
            words >> kind;
            if (kind == "scan") {
                words >> FScanPort;
            } else if (kind == "recorder") {
                words >> serial >> http >> ports.Http >> rtsp >> ports.Rtsp;
                FPorts[serial] = ports;
            }
        }
    }

    bool Started() const { return FProcess.Started() && FScanPort > 0; }
    int ScanPort() const { return FScanPort; }
    TPorts Ports(const std::string& serial) const {
        const auto found = FPorts.find(serial);
        return found == FPorts.end() ? TPorts{} : found->second;
    }
    std::string Execute(const std::string& command) { return FProcess.Execute(command); }

private:
    static std::vector<std::string> Arguments(const std::filesystem::path& folder,
                                              const std::vector<TRecorder>& recorders) {
        std::filesystem::create_directories(folder);
        std::vector<std::string> args;
        for (const TRecorder& recorder : recorders) {
            const auto file = folder / (recorder.Serial + ".password");
            std::ofstream(file) << recorder.Password << "\n";
            args.insert(args.end(), {"--password-file", file.string(), "--recorder",
                                     recorder.Serial + ":" + std::to_string(recorder.Channels)});
        }
        return args;
    }

    TSimulatorProcess FProcess;
    int FScanPort = 0;
    std::map<std::string, TPorts> FPorts;
};

} // namespace kord::test
