#pragma once
// A desktop card reader played on a pseudo-terminal: the reader under test opens the terminal's slave
// side as its serial port (a COM number given in the test's registry file), and this side answers "i"
// as a reader of the chosen model would, records every byte it is sent and sends what the test wants.
#include "core/registry/KordRegistry.h"
#include "desk/common/LocalRsReader.h"
#include "link/wire/SerialPortMap.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace kord::test {

class TReaderTerminal {
public:
    // name: the tty's name in the test's folders (folder/class/<name>, folder/dev/<name>); usb: its
    // device sits on the usb-serial bus.
    TReaderTerminal(const std::filesystem::path& folder, const std::string& name, int32_t port,
                    bool usb = false)
        : Port(port) {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
        const std::string slave = ::ptsname(FMaster);
        // Held open here, so the line stays up when the reader closes it (no hang-up for the reader
        // that opens it next).
        FSlave = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        const auto device = folder / "class" / name / "device";
        std::filesystem::create_directories(device);
        if (usb) {
            std::filesystem::create_directories(folder / "bus" / "usb-serial");
            std::filesystem::create_directory_symlink(folder / "bus" / "usb-serial", device / "subsystem");
        }
        std::filesystem::create_directories(folder / "dev");
        Path = folder / "dev" / name;
        std::filesystem::create_symlink(slave, Path);
        Registered = KordRegistry().SetString(SerialPortsSubkey, "COM" + std::to_string(port), Path.string());
        FThread = std::thread([this] { Run(); });
    }
    ~TReaderTerminal() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FSlave >= 0) ::close(FSlave);
        if (FMaster >= 0) ::close(FMaster);
    }
    TReaderTerminal(const TReaderTerminal&) = delete;
    TReaderTerminal& operator=(const TReaderTerminal&) = delete;

    // The line this reader answers "i" with; empty: it says nothing.
    void SetAnswer(const std::string& answer) {
        std::lock_guard lock(FLock);
        FAnswer = answer;
    }
    // Everything the reader under test wrote so far.
    std::string Received() {
        std::lock_guard lock(FLock);
        return FReceived;
    }
    void ClearReceived() {
        std::lock_guard lock(FLock);
        FReceived.clear();
    }
    void Send(const std::string& bytes) {
        if (::write(FMaster, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Failed = true;
    }
    // The line's speed as the reader under test set it.
    speed_t Speed() const {
        termios settings{};
        ::tcgetattr(FSlave, &settings);
        return ::cfgetospeed(&settings);
    }

    const int32_t Port;
    std::filesystem::path Path;
    bool Registered = false;
    std::atomic<bool> Failed = false;

private:
    void Run() {
        while (!FStop) {
            pollfd p{FMaster, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            char chunk[512];
            const ssize_t n = ::read(FMaster, chunk, sizeof chunk);
            if (n <= 0) continue;
            std::string answer;
            {
                std::lock_guard lock(FLock);
                FReceived.append(chunk, static_cast<size_t>(n));
                // Each "i" gets one answer.
                for (size_t at; (at = FReceived.find("i\r\n", FAnswered)) != std::string::npos;) {
                    FAnswered = at + 3;
                    if (!FAnswer.empty()) answer += FAnswer + "\r\n";
                }
            }
            if (!answer.empty()) Send(answer);
        }
    }

    int FMaster = -1;
    int FSlave = -1;
    std::mutex FLock;
    std::string FAnswer;
    std::string FReceived;
    size_t FAnswered = 0;
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

// The test's own tty folders, given to the reader for the test's life.
class TReaderFolders {
public:
    TReaderFolders() {
        Folder = std::filesystem::temp_directory_path() /
                 ("kord-reader-" + std::to_string(::getpid()) + "-" + std::to_string(++Count()));
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder / "class");
        std::filesystem::create_directories(Folder / "dev");
        TLocalRsReader::SetPortFolders(Folder / "class", Folder / "dev");
    }
    ~TReaderFolders() {
        TLocalRsReader::SetPortFolders("/sys/class/tty", "/dev");
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
    TReaderFolders(const TReaderFolders&) = delete;
    TReaderFolders& operator=(const TReaderFolders&) = delete;

    std::filesystem::path Folder;

private:
    static int& Count() {
        static int count = 0;
        return count;
    }
};

} // namespace kord::test
