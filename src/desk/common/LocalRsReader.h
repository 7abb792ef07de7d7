#pragma once
// The desktop card reader on a serial port of this workstation: which ports it can be opened on (by the
// COM number the registry file gives each port, the numbering the drivers use too), the caption of a
// port in device lists, and the reader itself: a thread that reads the port every 100 ms and turns what
// the reader sends into card codes.
//
// Threads: the owner's thread calls Open and Close (they wait for the reader thread, up to half a second
// while a reader identifies itself, so the main thread runs them elsewhere); the reader thread alone
// reads and writes the port and raises the card event. They meet under FLock: the bytes to send, the
// identification answer and the handle.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desk/common/LocalReaderProtocols.h"

namespace kord {

extern const char* const SDesktopReaderPortCaption;    // "<Desktop reader - COM%d>"
extern const char* const SDesktopReaderUsbCaption;     // "<Desktop reader - USB>"
extern const char* const SCannotOpenSelectedLocalPort; // "Cannot open selected Local port"

class TLocalRsReader {
public:
    // A code read (10 upper-case hexadecimal digits) and the reader's type, always rt42Bit (0).
    using TCardReadEvent = std::function<void(const std::string& code, int32_t readerType)>;

    // Starts the reader thread; the port stays closed until Open.
    explicit TLocalRsReader(int32_t port);
    // Closes the port (the offline indication first, when due) and ends the thread.
    ~TLocalRsReader();
    TLocalRsReader(const TLocalRsReader&) = delete;
    TLocalRsReader& operator=(const TLocalRsReader&) = delete;

    // Set before Open. The event is raised on the reader thread.
    void SetOnCardRead(TCardReadEvent handler);
    void SetOnlineIndication(uint16_t state) { FOnlineIndication = state; }
    void SetOfflineIndication(uint16_t state) { FOfflineIndication = state; }

    // Opens the port and identifies the reader: a reader that answers "i" speaks the line protocol at
    // 9600 baud (the RS model: the framed protocol at 9600); one that does not is taken for a framed
    // reader at 2400 baud, except in a probe. True when the port is open afterwards; false with
    // GetOpenError() when it could not be opened (a port out of 1..255 included), and false with no
    // error for a probe that found no reader. Waits up to half a second for the reader.
    bool Open(bool probeOnly);
    // Does nothing when the port is closed.
    void Close();
    // An Open running on another thread gives up at its next wait (the port closed, no error); for an
    // owner that no longer wants the reader.
    void Cancel();

    bool IsOpen() const;
    bool IsLineMode() const;
    bool IsFramedAt9600() const;
    // The identified model (the position of its answer, 1..5); 0 for none.
    int GetModel() const;
    // Why the last Open failed: the port, its device and the system's reason.
    std::string GetOpenError() const;
    int32_t GetPort() const { return FPort; }

    // The numbers of the serial ports present that can be opened now, ascending.
    static std::vector<int32_t> GetAvailablePorts();
    // The numbers of the serial ports present now, ascending; none of them is opened.
    static std::vector<int32_t> GetPresentPorts();
    // Whether the port (1..255) can be opened as a terminal that takes 9600 baud and no other program
    // holds it; it is closed again at once, its settings untouched.
    static bool IsPortAvailable(int32_t port);
    // "<Desktop reader - COM3>". With probeUsb, a USB-serial adapter's port is opened and asked who is
    // there: "<Desktop reader - USB>" when a reader answers. A plain port is never opened. The probe
    // writes to whatever is attached and takes up to half a second: only for a list built for a dialog,
    // and not on the main thread.
    static std::string GetPortCaption(int32_t port, bool probeUsb = false);
    // Whether the port's tty is driven by a USB-serial or USB modem (ACM) driver.
    static bool IsUsbSerialPort(int32_t port);
    // The device path of the port's number; empty when the registry file knows none.
    static std::string GetPortPath(int32_t port);

    // Where the ports are looked for: the tty class folder and the device folder (tests give their
    // own; the default is the system's).
    static void SetPortFolders(std::filesystem::path ttyClassFolder, std::filesystem::path deviceFolder);

private:
    // Opens the port at the speed, exclusively; false with FOpenError. waitForHolder: another holder is
    // given a second to let the port go.
    bool OpenAt(uint32_t baud, bool waitForHolder);
    void CloseHandle();
    // Queues the command and CR LF, waits until it is written (0.2 s) and, while identifying, for an
    // answer (0.3 s). Answers whether an expected answer came.
    bool SendCommand(const std::string& command, const std::array<std::string, 5>& expected);
    void SendIndication(uint16_t state);
    // Queues the bytes and waits until the reader thread has written them (0.2 s at most).
    void Send(const std::vector<uint8_t>& bytes);
    void Execute();
    // Under FLock, on the reader thread; the codes go out after the lock is left.
    void Received(const uint8_t* bytes, std::size_t count, std::vector<std::string>& codes);

    const int32_t FPort;
    uint16_t FOnlineIndication = 0x8000;
    uint16_t FOfflineIndication = 0x2000;
    TCardReadEvent FOnCardRead;

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    int FHandle = -1;
    std::string FOpenError;
    std::vector<uint8_t> FOut;
    uint64_t FQueued = 0;  // bytes queued since the start
    uint64_t FWritten = 0; // of those, handed to the port (or dropped on a write error)
    bool FIdentifying = false;
    bool FLineMode = false;
    bool FFramedAt9600 = false;
    bool FAnswered = false;
    int FModel = 0;           // of the last command's answer
    int FIdentifiedModel = 0; // of the last Open
    bool FIndicationSent = false;
    std::array<std::string, 5> FExpected;
    TFramedProtocol FFramed;
    TLineProtocol FLines;
    TCardLineFilter FCards;
    bool FTerminated = false;
    std::atomic<bool> FCancelled = false;
    std::thread FThread;
};

} // namespace kord
