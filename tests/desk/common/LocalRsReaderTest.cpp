// The desktop reader on a serial port, a pseudo-terminal playing the reader: identification of each
// model, the fall-back to the framed protocol, the indication bytes, cards read through the reader's
// thread, and the ports it must never open or talk on.
#include "desk/common/LocalRsReader.h"
#include "desk/common/ReaderTerminal.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>

#include <mutex>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

const std::string OnlineBytes("\x49\x00\x80", 3);
const std::string OfflineBytes("\x49\x00\x20", 3);

class LocalRsReaderTest : public ::testing::Test {
protected:
    // The codes the reader reported, in order.
    std::vector<std::string> Codes() {
        std::lock_guard lock(FLock);
        return FCodes;
    }
    void Follow(TLocalRsReader& reader) {
        reader.SetOnCardRead([this](const std::string& code, int32_t readerType) {
            std::lock_guard lock(FLock);
            FCodes.push_back(code);
            EXPECT_EQ(readerType, 0);
        });
    }
    bool CodesAre(const std::vector<std::string>& expected) {
        return WaitFor([&] { return Codes().size() >= expected.size(); }, std::chrono::seconds(10)) &&
               Codes() == expected;
    }

    TReaderFolders Folders;

private:
    std::mutex FLock;
    std::vector<std::string> FCodes;
};

TEST_F(LocalRsReaderTest, EachModelIsIdentifiedAndSpeaksItsProtocol) {
    const struct {
        int Model;
        const char* Answer;
        bool LineMode;
    } models[] = {
        {1, "USB Z-2 1.07", true},
        {2, "USB TESSOR DESKTOP READER 2.1", true},
        {3, "USB TESSOR RS DESKTOP READER 1.0", false},
        {4, "USB TESSOR BLE DESKTOP READER", true},
        {5, "TESSORNET_01 MODEL DESKTOP READER", true},
    };
    int32_t port = 11;
    for (const auto& m : models) {
        SCOPED_TRACE(m.Answer);
        TReaderTerminal terminal(Folders.Folder, "ttyUSB" + std::to_string(port), port);
        ASSERT_TRUE(terminal.Registered);
        terminal.SetAnswer(m.Answer);
        {
            TLocalRsReader reader(port);
            ASSERT_TRUE(reader.Open(false)) << reader.GetOpenError();
            EXPECT_EQ(reader.GetModel(), m.Model);
            EXPECT_EQ(reader.IsLineMode(), m.LineMode);
            EXPECT_EQ(reader.IsFramedAt9600(), !m.LineMode);
            EXPECT_EQ(terminal.Speed(), static_cast<speed_t>(B9600));
            // The line protocol is switched on with "bt"; the framed reader shows it is online.
            const std::string expected = m.LineMode ? "i\r\nbt\r\n" : "i\r\n" + OnlineBytes;
            EXPECT_TRUE(WaitFor([&] { return terminal.Received() == expected; }, std::chrono::seconds(5)))
                << terminal.Received();
        }
        // Closed: only a framed reader is told it is offline.
        const std::string closed = m.LineMode ? "i\r\nbt\r\n" : "i\r\n" + OnlineBytes + OfflineBytes;
        EXPECT_TRUE(WaitFor([&] { return terminal.Received() == closed; }, std::chrono::seconds(5)))
            << terminal.Received();
        ++port;
    }
}

TEST_F(LocalRsReaderTest, NoAnswerFallsBackToTheFramedProtocolAt2400ButNotInAProbe) {
    TReaderTerminal terminal(Folders.Folder, "ttyS0", 21);
    TLocalRsReader reader(21);
    reader.SetOnlineIndication(0x8020);
    reader.SetOfflineIndication(0x0102);
    ASSERT_TRUE(reader.Open(false)) << reader.GetOpenError();
    EXPECT_FALSE(reader.IsLineMode());
    EXPECT_FALSE(reader.IsFramedAt9600());
    EXPECT_EQ(reader.GetModel(), 0);
    EXPECT_EQ(terminal.Speed(), static_cast<speed_t>(B2400));
    // The indication state's bits that the reader takes: 0x2A of the low byte, 0xA7 of the high one.
    EXPECT_TRUE(WaitFor([&] { return terminal.Received() == std::string("i\r\n\x49\x20\x80", 6); }))
        << terminal.Received();
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    const std::string closed("i\r\n\x49\x20\x80\x49\x02\x01", 9);
    EXPECT_TRUE(WaitFor([&] { return terminal.Received() == closed; })) << terminal.Received();

    // A probe that hears nothing leaves the port closed and says nothing more to it.
    terminal.ClearReceived();
    EXPECT_FALSE(reader.Open(true));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetOpenError(), "");
    EXPECT_EQ(terminal.Received(), "i\r\n");
}

TEST_F(LocalRsReaderTest, CardsComeThroughTheReadersThreadHoweverTheBytesArrive) {
    TReaderTerminal lineTerminal(Folders.Folder, "ttyACM0", 31);
    lineTerminal.SetAnswer("USB TESSOR DESKTOP READER");
    TLocalRsReader reader(31);
    Follow(reader);
    ASSERT_TRUE(reader.Open(false)) << reader.GetOpenError();
    // The same card twice is one read; lines split across reads (inside the keyword, between CR and LF).
    lineTerminal.Send("Em-Marine[0A1B] 012,34567\r\nEm-Mar");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    lineTerminal.Send("ine[0A1B] 012,34567\r\nMifare[04A1B2C3] 0,0 1K\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    lineTerminal.Send("\nCryptedMifare[AB00001701] 0,0 1K\r\n");
    EXPECT_TRUE(CodesAre({"0A1B0C8707", "00C3B2A104", "AB00001701"})) << testing::PrintToString(Codes());
    reader.Close();

    // The framed protocol at 2400 baud: every frame counts, split or not.
    TReaderTerminal framedTerminal(Folders.Folder, "ttyS1", 32);
    TLocalRsReader framed(32);
    Follow(framed);
    ASSERT_TRUE(framed.Open(false)) << framed.GetOpenError();
    const std::string frame = std::string("#") + "\x3A\x3B\x30\x30\x30\x30\x31\x37\x30\x31" + "\x36" + "\r";
    framedTerminal.Send(frame + frame.substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    framedTerminal.Send(frame.substr(5));
    EXPECT_TRUE(CodesAre({"0A1B0C8707", "00C3B2A104", "AB00001701", "AB00001701", "AB00001701"}))
        << testing::PrintToString(Codes());
}

TEST_F(LocalRsReaderTest, PortsOutOfRangeAndPlainPortsAreNeverOpenedByAListing) {
    // A registry file that names port 256 (and a port 0 that no name can give) opens nothing.
    TReaderTerminal beyond(Folders.Folder, "ttyS7", 256);
    beyond.SetAnswer("USB Z-2");
    ASSERT_TRUE(beyond.Registered);
    for (int32_t port : {0, 256, -1}) {
        TLocalRsReader reader(port);
        EXPECT_FALSE(reader.Open(false));
        EXPECT_NE(reader.GetOpenError().find("Cannot open selected Local port COM" + std::to_string(port)),
                  std::string::npos)
            << reader.GetOpenError();
        EXPECT_FALSE(TLocalRsReader::IsPortAvailable(port));
        EXPECT_EQ(TLocalRsReader::GetPortPath(port), "");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(beyond.Received(), "");

    // A plain port's caption never opens it, even where a probe is allowed.
    TReaderTerminal plain(Folders.Folder, "ttyS2", 41);
    plain.SetAnswer("USB Z-2");
    EXPECT_FALSE(TLocalRsReader::IsUsbSerialPort(41));
    EXPECT_EQ(TLocalRsReader::GetPortCaption(41, true), "<Desktop reader - COM41>");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(plain.Received(), "");

    // A USB-serial adapter: asked only when a probe is allowed; captioned USB only when a reader answers.
    TReaderTerminal usb(Folders.Folder, "ttyUSB3", 42, true);
    EXPECT_TRUE(TLocalRsReader::IsUsbSerialPort(42));
    EXPECT_EQ(TLocalRsReader::GetPortCaption(42), "<Desktop reader - COM42>");
    EXPECT_EQ(usb.Received(), "");
    EXPECT_EQ(TLocalRsReader::GetPortCaption(42, true), "<Desktop reader - COM42>");
    EXPECT_EQ(usb.Received(), "i\r\n");
    usb.SetAnswer("USB TESSOR BLE DESKTOP READER");
    EXPECT_EQ(TLocalRsReader::GetPortCaption(42, true), "<Desktop reader - USB>");
}

TEST_F(LocalRsReaderTest, APortAnotherProcessHoldsIsRefusedWithTheReason) {
    TReaderTerminal terminal(Folders.Folder, "ttyUSB5", 51);
    terminal.SetAnswer("USB Z-2");
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Another program of ours talking on the line.
        ::close(release[1]);
        ::close(ready[0]);
        const int line = ::open(terminal.Path.c_str(), O_RDWR | O_NOCTTY);
        const char state = line >= 0 && ::flock(line, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        if (::write(ready[1], &state, 1) != 1) _exit(2);
        char done;
        (void)!::read(release[0], &done, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, '1');

    EXPECT_FALSE(TLocalRsReader::IsPortAvailable(51));
    {
        TLocalRsReader reader(51);
        EXPECT_FALSE(reader.Open(false));
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.GetOpenError(), "Cannot open selected Local port COM51 (" + terminal.Path.string() +
                                             "): the port is in use by another program");
    }
    EXPECT_EQ(terminal.Received(), "");

    // Once the other program lets it go, the port is ours, and ours alone while open.
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    EXPECT_TRUE(TLocalRsReader::IsPortAvailable(51));
    TLocalRsReader reader(51);
    ASSERT_TRUE(reader.Open(false)) << reader.GetOpenError();
    EXPECT_FALSE(TLocalRsReader::IsPortAvailable(51));
    TLocalRsReader second(51);
    EXPECT_FALSE(second.Open(false));
    reader.Close();
    EXPECT_TRUE(TLocalRsReader::IsPortAvailable(51));
}

} // namespace
