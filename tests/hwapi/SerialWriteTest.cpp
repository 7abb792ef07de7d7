#include "HwApiFixture.h"

#include "hwapi/SerialWrite.h"
#include "rtl/FileDescriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kord::qhx {
namespace {

struct TLine {
    TFileDescriptor Read, Write;
};

// A non-blocking pipe that holds at most one page: a line that takes less than a long frame.
TLine SmallPipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    TLine line;
    line.Read.Reset(fds[0]);
    line.Write.Reset(fds[1]);
    EXPECT_GT(fcntl(line.Write.Get(), F_SETPIPE_SZ, 4096), 0);
    return line;
}

std::vector<uint8_t> Frame(std::size_t size) {
    std::vector<uint8_t> frame(size);
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    return frame;
}

TEST(SerialWriteTest, AFrameTheLineTakesWholeIsComplete) {
    auto line = SmallPipe();
    const auto frame = Frame(1000);
    const auto result = WriteAll(line.Write.Get(), frame);
    EXPECT_TRUE(result.Complete());
    EXPECT_EQ(result.Written, frame.size());
    std::vector<uint8_t> got(2000);
    ASSERT_EQ(read(line.Read.Get(), got.data(), got.size()), 1000);
    got.resize(1000);
    EXPECT_EQ(got, frame);
}

TEST(SerialWriteTest, AFrameLongerThanTheLineTakesIsWrittenWholeOnceThePeerReads) {
    auto line = SmallPipe();
    const auto frame = Frame(20000);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buffer[512];
        while (got.size() < frame.size()) {
            const ssize_t n = read(line.Read.Get(), buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
            else
                usleep(500);
        }
    });
    const auto result = WriteAll(line.Write.Get(), frame, 10000);
    reader.join();
    EXPECT_TRUE(result.Complete());
    EXPECT_EQ(got, frame);
}

TEST(SerialWriteTest, AFrameCutShortIsReportedNeverTakenForSent) {
    // a peer that reads nothing: the line fills and the rest of the frame finds no room in time
    {
        auto line = SmallPipe();
        const auto result = WriteAll(line.Write.Get(), Frame(10000), 50);
        EXPECT_FALSE(result.Complete());
        EXPECT_EQ(result.Error, ETIMEDOUT);
        EXPECT_EQ(result.Written, 4096u);
        EXPECT_EQ(result.Message(10000), "the line took 4096 of 10000 bytes: no room came in time");
    }
    // a peer gone: a pseudo-terminal whose other end closed
    {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        TFileDescriptor kept(slave);
        close(master);
        const auto result = WriteAll(kept.Get(), Frame(100));
        EXPECT_FALSE(result.Complete());
        EXPECT_NE(result.Error, ETIMEDOUT);
        EXPECT_EQ(result.Written, 0u);
    }
    // a pipe whose reader closed (its signal set aside for the test)
    {
        auto line = SmallPipe();
        line.Read.Reset(-1);
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        const auto result = WriteAll(line.Write.Get(), Frame(100));
        std::signal(SIGPIPE, previous);
        EXPECT_EQ(result.Error, EPIPE);
        EXPECT_EQ(result.Written, 0u);
    }
}

} // namespace
} // namespace kord::qhx

namespace kord::qhx::test {

// A request whose frame the serial line refuses (the device's end of the line is gone) is counted as
// failed, not as sent; the task fails once its tries are spent.
TEST_F(THwApiTest, AFrameTheSerialLineRefusesIsNotCountedAsSent) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    QhxApiManager_SetSetting("SerialPort.COM41", ptsname(terminal));
    QhxHandle port = QhxApiMcPortRS232_Create(41, 19200);
    ASSERT_NE(port, 0u) << LastError();
    close(terminal);
    TQhxNativeMdDeviceSerial zero{};
    QhxHandle device = QhxApiNativeMcDevice_Create(&zero, 20);
    QhxHandle command = QhxApiSarvoMcProtocol_Create();
    ASSERT_NE(QhxApiMcConnectionRS232_Create(port, device, QhxApiT53McProtocol_Create(3), command, 300), 0u)
        << LastError();
    TQhxApiStatistics before{};
    QhxApiManager_GetStatistics(&before);
    EXPECT_EQ(Run(QhxApiAbrinMcTaskTypeGet_Create(command, 1)).State, qhxMcTaskFailed);
    TQhxApiStatistics after{};
    QhxApiManager_GetStatistics(&after);
    EXPECT_GT(after.SendFailed, before.SendFailed);
    EXPECT_EQ(after.Sent, before.Sent);
}

} // namespace kord::qhx::test
