/*
 * Opens a serial line, works out which protocol the device on it speaks, and delivers the card
 * codes it sends. Open first asks "i" at 9600 baud and, when no known answer comes, reopens the
 * line at 2400 baud for framed data. Callers do not touch the open descriptor for data: Send
 * appends to FOut, and the loop in Execute writes it, reads what came and passes it through
 * Received to the decoder of the current mode. FQueued and FWritten tell a sender when its bytes
 * have gone, and FChanged wakes both sides. The static functions map COM numbers to device paths
 * and test ports without a reader thread, except for the caption probe.
 */
#include "desk/common/LocalRsReader.h"

#include "core/registry/KordRegistry.h"
#include "link/wire/SerialPortMap.h"
#include "rtl/Trace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>

namespace kord {

// GetPortCaption uses this as a printf format with one int, so a changed text must keep exactly
// one %d.
const char* const SDesktopReaderPortCaption = "<Desktop reader - COM%d>";
const char* const SDesktopReaderUsbCaption = "<Desktop reader - USB>";
const char* const SCannotOpenSelectedLocalPort = "Cannot open selected Local port";

namespace {

constexpr int32_t FirstPort = 1;
constexpr int32_t LastPort = 255;
constexpr auto Cycle = std::chrono::milliseconds(100);
constexpr auto IdentifyingCycle = std::chrono::milliseconds(10);
// A command waits at most this long to be written and then AnswerWait for its answer, 200 + 300
// ms, which makes the half second an identification may take.
constexpr auto WriteWait = std::chrono::milliseconds(200);
constexpr auto AnswerWait = std::chrono::milliseconds(300);
constexpr auto HolderWait = std::chrono::seconds(1);
// Ample for one pass: at 9600 baud with ten bits a byte about 96 bytes arrive in a 100 ms cycle.
constexpr std::size_t ReadSize = 1024;
// With the CR LF that SendCommand adds, the longest command takes 1024 bytes; a longer one is cut,
// not refused.
constexpr std::size_t MaxCommandLength = 1022;

// Both folders sit behind one lock because they are used as a pair: a map built while they change
// must not mix an old folder with a new one.
struct TPortFolders {
    std::mutex Lock;
    std::filesystem::path TtyClass = "/sys/class/tty";
    std::filesystem::path Devices = "/dev";
};

// Built at the first call, so it does not depend on the order in which static objects of other
// units are initialised.
TPortFolders& PortFolders() {
    static TPortFolders folders;
    return folders;
}

// Makes a new map at each call, so folders set by SetPortFolders count from the next lookup on.
TSerialPortMap PortMap() {
    TPortFolders& folders = PortFolders();
    std::lock_guard lock(folders.Lock);
    return TSerialPortMap(KordRegistry(), folders.TtyClass, folders.Devices);
}

std::filesystem::path TtyClassFolder() {
    TPortFolders& folders = PortFolders();
    std::lock_guard lock(folders.Lock);
    return folders.TtyClass;
}

// "COM12" -> 12; 0 for any other name.
int32_t PortNumberOf(const std::string& name) {
    // The length test refuses a bare "COM", which has the prefix but no digits.
    if (name.rfind("COM", 0) != 0 || name.size() < 4) return 0;
    int32_t number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        // The size is tested before the next digit is added, which keeps the number from
        // overflowing: "COM99999" reaches 999 after three digits and is refused at the fourth.
        // This is no exact range check; GetPortPath does that.
        if (name[i] < '0' || name[i] > '9' || number > LastPort) return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::string PortName(int32_t port) {
    return "COM" + std::to_string(port);
}

// Opens a port's device for reading and writing, never as this process's controlling terminal and
// without waiting for a modem's carrier, and takes the lock that every program of ours takes on a line
// it talks on. -1 with errno when either fails (EWOULDBLOCK: another program holds it).
// waitForHolder: a holder that lets the line go within a second (the enrolling list asking the
// adapter who is attached) is waited for.
int OpenLocked(const std::string& path, bool waitForHolder = false,
               const std::atomic<bool>* cancelled = nullptr) {
    // O_NONBLOCK stays on after the open, so the reader thread's reads and writes return at once
    // with EAGAIN instead of blocking under FLock. O_CLOEXEC keeps a child process from inheriting
    // the descriptor, and with it the lock on the line.
    const int handle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return -1;
    const auto giveUp = std::chrono::steady_clock::now() + HolderWait;
    while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        // Kept because the calls below may change errno, and the callers build their message from
        // it.
        const int error = errno;
        // Other errors than a held lock end the attempt at once. The flag is looked at again after
        // each 50 ms sleep, so a cancelled Open leaves this loop promptly.
        if (error == EWOULDBLOCK && waitForHolder && std::chrono::steady_clock::now() < giveUp &&
            !(cancelled && *cancelled)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        ::close(handle);
        errno = error;
        return -1;
    }
    return handle;
}

// EWOULDBLOCK comes from the lock; EBUSY is what an open gives when another process has made the
// terminal exclusive with TIOCEXCL.
std::string SystemReason(int error) {
    if (error == EWOULDBLOCK || error == EBUSY) return "the port is in use by another program";
    return std::strerror(error);
}

} // namespace

// ---- the ports ----------------------------------------------------------------------------------

void TLocalRsReader::SetPortFolders(std::filesystem::path ttyClassFolder,
                                    std::filesystem::path deviceFolder) {
    TPortFolders& folders = PortFolders();
    std::lock_guard lock(folders.Lock);
    folders.TtyClass = std::move(ttyClassFolder);
    folders.Devices = std::move(deviceFolder);
}

std::string TLocalRsReader::GetPortPath(int32_t port) {
    // An empty path is the sign for "no such port" that the callers test, so a number out of range
    // needs no separate check there.
    if (port < FirstPort || port > LastPort) return {};
    return PortMap().GetPortPath(PortName(port));
}

bool TLocalRsReader::IsPortAvailable(int32_t port) {
    const std::string path = GetPortPath(port);
    if (path.empty()) return false;
    // No waiting here: a held line counts as unavailable at once. The lock belongs to the open
    // descriptor, not to the process, so a port held by a reader object of this same program is
    // unavailable too.
    const int handle = OpenLocked(path);
    if (handle < 0) return false;
    // A terminal that takes 9600 baud. Its settings are only read: the line may be another program's
    // (a controller line of the service on this computer), which a probe must not reconfigure.
    termios settings{};
    const bool usable = ::tcgetattr(handle, &settings) == 0 && ::cfsetispeed(&settings, B9600) == 0 &&
                        ::cfsetospeed(&settings, B9600) == 0;
    ::close(handle);
    return usable;
}

// Each port found is opened and locked for a moment, so another program trying the same line just
// then can find it busy.
std::vector<int32_t> TLocalRsReader::GetAvailablePorts() {
    std::vector<int32_t> ports;
    for (const std::string& name : PortMap().GetPortNames())
        if (const int32_t port = PortNumberOf(name); port > 0 && IsPortAvailable(port)) ports.push_back(port);
    return ports;
}

std::vector<int32_t> TLocalRsReader::GetPresentPorts() {
    std::vector<int32_t> ports;
    for (const std::string& name : PortMap().GetPortNames())
        if (const int32_t port = PortNumberOf(name); port > 0) ports.push_back(port);
    return ports;
}

bool TLocalRsReader::IsUsbSerialPort(int32_t port) {
    const std::string path = GetPortPath(port);
    if (path.empty()) return false;
    // The tty's device: a USB-serial converter sits on the usb-serial bus whatever its chip's driver;
    // a USB modem-class adapter is a USB interface driven by cdc_acm.
    const auto device = TtyClassFolder() / std::filesystem::path(path).filename() / "device";
    std::error_code ec;
    // Only the last part of the link's target counts: a link ending in "bus/usb-serial" gives
    // "usb-serial". A link that cannot be read is no error here; the driver is tried next, and
    // failing that the answer is false.
    const auto subsystem = std::filesystem::read_symlink(device / "subsystem", ec);
    if (!ec && subsystem.filename() == "usb-serial") return true;
    const auto driver = std::filesystem::read_symlink(device / "driver", ec);
    return !ec && driver.filename() == "cdc_acm";
}

std::string TLocalRsReader::GetPortCaption(int32_t port, bool probeUsb) {
    char caption[64];
    std::snprintf(caption, sizeof(caption), SDesktopReaderPortCaption, static_cast<int>(port));
    if (probeUsb && IsUsbSerialPort(port)) {
        // The probe has a thread of its own; leaving this block closes the port and joins that
        // thread. A framed reader at 2400 baud does not answer "i", so its port keeps the COM
        // caption even on a USB adapter.
        TLocalRsReader probe(port);
        if (probe.Open(true)) return SDesktopReaderUsbCaption;
    }
    return caption;
}

// ---- the reader ---------------------------------------------------------------------------------

TLocalRsReader::TLocalRsReader(int32_t port) : FPort(port), FThread([this] { Execute(); }) {}

TLocalRsReader::~TLocalRsReader() {
    // Must come before FTerminated is set: the offline indication is written by the reader thread,
    // which has to be running still.
    Close();
    {
        std::lock_guard lock(FLock);
        FTerminated = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TLocalRsReader::SetOnCardRead(TCardReadEvent handler) {
    std::lock_guard lock(FLock);
    FOnCardRead = std::move(handler);
}

// The flag is atomic because OpenLocked reads it without the lock. It is set under FLock all the
// same, so that SendCommand cannot test it, miss the notification and then sleep on. It is not
// reset, so a later Open on the same object gives up as well.
void TLocalRsReader::Cancel() {
    {
        std::lock_guard lock(FLock);
        FCancelled = true;
    }
    FChanged.notify_all();
}

bool TLocalRsReader::IsOpen() const {
    std::lock_guard lock(FLock);
    return FHandle >= 0;
}

// Reads true while a reader is being identified, and keeps the last Open's result after Close.
bool TLocalRsReader::IsLineMode() const {
    std::lock_guard lock(FLock);
    return FLineMode;
}

bool TLocalRsReader::IsFramedAt9600() const {
    std::lock_guard lock(FLock);
    return FFramedAt9600;
}

// Differs from FModel, which the next command clears.
int TLocalRsReader::GetModel() const {
    std::lock_guard lock(FLock);
    return FIdentifiedModel;
}

std::string TLocalRsReader::GetOpenError() const {
    std::lock_guard lock(FLock);
    return FOpenError;
}

// Expects the port to be closed, since FHandle is overwritten. The opening and setting up run on a
// local handle without FLock, because waiting for a holder may take a second; the reader thread
// sees the port only once it is ready.
bool TLocalRsReader::OpenAt(uint32_t baud, bool waitForHolder) {
    const std::string path = GetPortPath(FPort);
    std::string reason;
    int handle = -1;
    if (path.empty()) {
        reason = "no such serial port on this computer";
    } else if ((handle = OpenLocked(path, waitForHolder, &FCancelled)) < 0) {
        reason = SystemReason(errno);
    } else {
        // Others are kept off the line while we talk on it.
        ::ioctl(handle, TIOCEXCL);
        termios settings{};
        bool configured = ::tcgetattr(handle, &settings) == 0;
        if (configured) {
            // 8 data bits, no parity, 1 stop bit, no flow control; a read returns at once with what came.
            ::cfmakeraw(&settings);
            // cfmakeraw sets eight data bits and no parity but leaves the stop bits and hardware
            // flow control as the last user of the line had them.
            settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
            settings.c_cflag |= CS8 | CLOCAL | CREAD;
            settings.c_cc[VMIN] = 0;
            settings.c_cc[VTIME] = 0;
            // Any speed other than 2400 is taken as 9600.
            const speed_t speed = baud == 2400 ? B2400 : B9600;
            configured = ::cfsetispeed(&settings, speed) == 0 && ::cfsetospeed(&settings, speed) == 0 &&
                         ::tcsetattr(handle, TCSANOW, &settings) == 0;
        }
        if (!configured) {
            // The reason is taken before the close, which may overwrite errno.
            reason = SystemReason(errno);
            ::close(handle);
            handle = -1;
        } else {
            ::tcflush(handle, TCIOFLUSH);
        }
    }
    std::lock_guard lock(FLock);
    if (handle < 0) {
        // Gives for example "Cannot open selected Local port COM3 (/dev/ttyUSB0): the port is in
        // use by another program"; the bracket is left out when the number has no device.
        FOpenError = std::string(SCannotOpenSelectedLocalPort) + " " + PortName(FPort) +
                     (path.empty() ? std::string() : " (" + path + ")") + ": " + reason;
        Trace(FOpenError, tlError);
        return false;
    }
    FHandle = handle;
    // Nothing of an earlier session carries over: unsent bytes are dropped and counted as done,
    // and new decoders keep half a frame, or the last card's code, from affecting this one.
    FOut.clear();
    FWritten = FQueued;
    FFramed = TFramedProtocol();
    FLines = TLineProtocol();
    FCards = TCardLineFilter();
    return true;
}

// The reader thread uses the descriptor under FLock, so it cannot be closed in the middle of a
// read or write. A second call finds -1 and does nothing.
void TLocalRsReader::CloseHandle() {
    std::lock_guard lock(FLock);
    if (FHandle < 0) return;
    // What the reader sent and nobody read goes; what we sent last (the offline indication) is still
    // carried out by the driver.
    ::tcflush(FHandle, TCIFLUSH);
    ::ioctl(FHandle, TIOCNXCL);
    ::close(FHandle); // releases the lock on the line
    FHandle = -1;
    FOut.clear();
    FWritten = FQueued;
}

bool TLocalRsReader::Open(bool probeOnly) {
    Close();
    {
        std::lock_guard lock(FLock);
        FOpenError.clear();
        FFramedAt9600 = false;
        FLineMode = false;
        FIdentifiedModel = 0;
    }
    if (FPort < FirstPort || FPort > LastPort) {
        std::lock_guard lock(FLock);
        FOpenError = std::string(SCannotOpenSelectedLocalPort) + " " + PortName(FPort) + ": no such port";
        return false;
    }
    if (!OpenAt(9600, !probeOnly)) return false;
    {
        // Line mode has to be on before "i" goes out, or the answer's bytes would go to the frame
        // decoder and no line would be seen.
        std::lock_guard lock(FLock);
        FIdentifying = true;
        FLineMode = true;
    }
    std::array<std::string, 5> answers;
    for (std::size_t i = 0; i < answers.size(); ++i)
        answers[i] = ReaderIdentificationAnswers[i];
    SendCommand("i", answers);
    if (FCancelled) {
        {
            std::lock_guard lock(FLock);
            FIdentifying = false;
        }
        CloseHandle();
        return false;
    }
    bool lineMode = false, framedAt9600 = false;
    {
        std::lock_guard lock(FLock);
        // Model 2 gives line mode and model 3 framed mode at 9600; without an answer both are
        // false, which leads to the reopening at 2400 below.
        FLineMode = lineMode = FAnswered && FModel != FramedAt9600Model;
        FFramedAt9600 = framedAt9600 = FAnswered && FModel == FramedAt9600Model;
        // Copied now because the "bt" command below resets FModel and FAnswered.
        FIdentifiedModel = FAnswered ? FModel : 0;
        // Cleared before "bt" is sent, so that command does not wait for an answer and the lines
        // that follow count as card lines.
        FIdentifying = false;
    }
    if (lineMode) {
        SendCommand("bt", {});
        return true;
    }
    if (!framedAt9600) {
        // The line is let go completely and taken again at the other speed; OpenAt also renews the
        // decoders, which drops what was misread at 9600.
        CloseHandle();
        if (probeOnly || FCancelled) return false;
        if (!OpenAt(2400, true)) return false;
    }
    {
        std::lock_guard lock(FLock);
        // Set before the sending, so Close sends the offline indication even when the online one
        // fails. In line mode it stays false and no indication bytes are sent.
        FIndicationSent = true;
    }
    try {
        SendIndication(FOnlineIndication);
    } catch (...) {
        TraceException("TLocalRsReader: cannot send the online indication");
    }
    return true;
}

// The destructor and Open both run this, so an exception is traced here and goes no further.
void TLocalRsReader::Close() {
    try {
        bool indicationDue = false;
        {
            std::lock_guard lock(FLock);
            if (FHandle < 0) return;
            indicationDue = FIndicationSent;
        }
        if (indicationDue) {
            SendIndication(FOfflineIndication);
            // Send returns once the driver has the bytes, not once they are on the wire: three
            // bytes of ten bits at 2400 baud take 12.5 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard lock(FLock);
            FIndicationSent = false;
        }
        CloseHandle();
    } catch (...) {
        TraceException("TLocalRsReader: cannot close the port");
    }
}

void TLocalRsReader::Send(const std::vector<uint8_t>& bytes) {
    std::unique_lock lock(FLock);
    if (FHandle < 0) return;
    FOut.insert(FOut.end(), bytes.begin(), bytes.end());
    FQueued += bytes.size();
    // With 10 bytes queued so far, three more give a target of 13, and the wait ends when FWritten
    // gets there. Bytes dropped after a write error count too, so the return does not prove
    // delivery. On the reader thread itself this would wait the full time, as that thread does the
    // writing.
    const uint64_t target = FQueued;
    FChanged.notify_all();
    FChanged.wait_for(lock, WriteWait, [&] { return FWritten >= target; });
}

bool TLocalRsReader::SendCommand(const std::string& command, const std::array<std::string, 5>& expected) {
    {
        std::lock_guard lock(FLock);
        // Reset before the command is queued: an old answer must not count for it, and a quick new
        // one must not be wiped.
        FExpected = expected;
        FAnswered = false;
        FModel = 0;
    }
    std::vector<uint8_t> bytes(command.begin(), command.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                      command.size(), MaxCommandLength)));
    bytes.push_back('\r');
    bytes.push_back('\n');
    Send(bytes);
    std::unique_lock lock(FLock);
    // An answer that came while Send was still waiting is not lost: the condition is tested before
    // the first sleep.
    if (FIdentifying) FChanged.wait_for(lock, AnswerWait, [&] { return FAnswered || FCancelled; });
    return FAnswered;
}

void TLocalRsReader::SendIndication(uint16_t state) {
    const auto bytes = IndicationBytes(state);
    Send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The decoders keep their state between calls, so a frame or line split over two reads is still
// put together.
void TLocalRsReader::Received(const uint8_t* bytes, std::size_t count, std::vector<std::string>& codes) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!FLineMode) {
            if (auto code = FFramed.Feed(bytes[i])) codes.push_back(std::move(*code));
            continue;
        }
        const auto line = FLines.Feed(bytes[i]);
        if (!line) continue;
        // While identifying, lines without an expected answer are ignored, card lines included.
        if (FIdentifying) {
            // The first answer recognised stands; a later line (an echo) does not undo it.
            if (const int model = MatchIdentificationAnswer(*line, FExpected); model > 0 && !FAnswered) {
                FModel = model;
                FAnswered = true;
                FChanged.notify_all();
            }
        } else if (auto code = FCards.Feed(*line)) {
            codes.push_back(std::move(*code));
        }
    }
}

// FLock is held for the whole pass except in the wait and while the card handler runs.
void TLocalRsReader::Execute() {
    std::unique_lock lock(FLock);
    while (!FTerminated) {
        std::vector<std::string> codes;
        if (FHandle >= 0) {
            if (!FOut.empty()) {
                std::size_t done = 0;
                while (done < FOut.size()) {
                    // The driver may take only part of the bytes; FOut cannot grow meanwhile,
                    // since Send needs the lock held here.
                    const ssize_t n = ::write(FHandle, FOut.data() + done, FOut.size() - done);
                    if (n > 0) {
                        done += static_cast<std::size_t>(n);
                        continue;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    pollfd writable{FHandle, POLLOUT, 0};
                    // A full driver buffer gets up to 100 ms to make room; if it does not, the
                    // rest of the output is dropped.
                    if (n < 0 && errno == EAGAIN && ::poll(&writable, 1, 100) > 0) continue;
                    Trace("TLocalRsReader: cannot write port " + std::to_string(FPort) + ", error " +
                              std::strerror(errno),
                          tlInformation);
                    break;
                }
                FOut.clear();
                // Set after a failure as well, so that senders do not wait for bytes that are
                // gone.
                FWritten = FQueued;
                FChanged.notify_all();
            }
            uint8_t in[ReadSize];
            const ssize_t n = ::read(FHandle, in, sizeof in);
            if (n > 0)
                Received(in, static_cast<std::size_t>(n), codes);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                Trace("TLocalRsReader: cannot read port " + std::to_string(FPort) + ", error " +
                          std::strerror(errno),
                      tlInformation);
        }
        if (!codes.empty() && FOnCardRead) {
            // The copy lets SetOnCardRead replace the handler during the call, and with the lock
            // left the handler can call methods that take FLock.
            const TCardReadEvent handler = FOnCardRead;
            lock.unlock();
            for (const std::string& code : codes)
                handler(code, 0);
            lock.lock();
        }
        // An answer is awaited within 0.3 s: the port is read more often meanwhile.
        FChanged.wait_for(lock, FIdentifying ? IdentifyingCycle : Cycle,
                          [&] { return FTerminated || (FHandle >= 0 && !FOut.empty()); });
    }
}

} // namespace kord
