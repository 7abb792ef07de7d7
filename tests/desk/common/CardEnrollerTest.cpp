// The card enroller on the desktop reader's port: codes reach the owner on the main thread, a port that
// cannot be opened is reported to the owner, and an owner that goes while the port is still being
// opened leaves nothing behind.
#include "desk/common/CardEnroller.h"
#include "desk/common/LocalRsReader.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/ReaderTerminal.h"
#include "desk/controls/CustomModelObjectBox.h"
#include "support/DeskTestSupport.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <thread>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

class CardEnrollerTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }

    TReaderFolders Folders;
};

TEST_F(CardEnrollerTest, CodesFromTheDesktopReaderReachTheOwnerOnTheMainThread) {
    TReaderTerminal terminal(Folders.Folder, "ttyUSB0", 61);
    terminal.SetAnswer("USB TESSOR DESKTOP READER");
    std::vector<std::pair<std::string, int32_t>> reads;
    bool onMainThread = true;
    const auto mainThread = std::this_thread::get_id();
    TCardEnroller enroller;
    enroller.SetOnCardRead([&](const std::string& code, int32_t readerType) {
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        reads.emplace_back(code, readerType);
    });
    enroller.SetOnFailure([](const std::string& message) { ADD_FAILURE() << message; });
    enroller.SetSource(61, nullptr);
    enroller.Start();
    EXPECT_TRUE(enroller.GetActive());
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminal.Received().find("bt\r\n") != std::string::npos; }))
        << terminal.Received();
    terminal.Send("Em-Marine[0A1B] 012,34567\r\nEm-Marine[0A1B] 012,34567\r\nMifare[04A1B2C3] 0,0 4K\r\n");
    ASSERT_TRUE(ProcessEventsUntil([&] { return reads.size() >= 2; }));
    EXPECT_EQ(reads, (std::vector<std::pair<std::string, int32_t>>{{"0A1B0C8707", 0}, {"00C3B2A104", 0}}));
    EXPECT_TRUE(onMainThread);

    // Stopped: the port is let go, and what the reader sends now reaches nobody.
    enroller.Stop();
    EXPECT_FALSE(enroller.GetActive());
    EXPECT_EQ(enroller.GetReader(), nullptr);
    EXPECT_TRUE(WaitFor([] { return TLocalRsReader::IsPortAvailable(61); }));
    terminal.Send("Em-Marine[0A1B] 013,00001\r\n");
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reads.size(), 2u);

    // Started again (twice: the first start is stopped), one reader reads.
    enroller.Start();
    enroller.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return enroller.GetReader() && enroller.GetReader()->GetModel() == 2;
    })) << testing::PrintToString(terminal.Received());
    terminal.Send("Em-Marine[0A1B] 014,00001\r\n");
    ASSERT_TRUE(ProcessEventsUntil([&] { return reads.size() >= 3; }));
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads.back().first, "0A1B0E0001");
}

TEST_F(CardEnrollerTest, APortThatCannotBeOpenedIsReportedToTheOwner) {
    TReaderTerminal terminal(Folders.Folder, "ttyUSB1", 62);
    const int holder = ::open(terminal.Path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::vector<std::string> failures;
    TCardEnroller enroller;
    enroller.SetOnFailure([&](const std::string& message) { failures.push_back(message); });
    enroller.SetSource(62, nullptr);
    enroller.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures,
              std::vector<std::string>{"Cannot open selected Local port COM62 (" + terminal.Path.string() +
                                       "): the port is in use by another program"});
    ::close(holder);

    // A port the registry file does not know.
    failures.clear();
    enroller.SetSource(63, nullptr);
    enroller.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{
                            "Cannot open selected Local port COM63: no such serial port on this computer"});
}

TEST_F(CardEnrollerTest, AnOwnerThatClosesWhileTheReaderIdentifiesLeavesThePortFree) {
    TReaderTerminal terminal(Folders.Folder, "ttyS4", 64);
    int failures = 0;
    {
        TCardEnroller enroller;
        enroller.SetOnFailure([&](const std::string&) { ++failures; });
        enroller.SetSource(64, nullptr);
        enroller.Start();
        // No answer comes: the reader is still waiting for one when the dialog closes.
        ASSERT_TRUE(ProcessEventsUntil([&] { return terminal.Received() == "i\r\n"; }));
    }
    // Its reader gave up at once: the port is free and was not opened again at 2400 baud.
    EXPECT_TRUE(TLocalRsReader::IsPortAvailable(64));
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(terminal.Received(), "i\r\n");
    EXPECT_EQ(failures, 0);
}

// The list of a card dialog asks each USB-serial adapter, off the main thread, whether a reader is
// attached, and captions it by the answer when that comes; a plain port is never written to.
TEST_F(CardEnrollerTest, TheEnrollingListAsksUsbAdaptersWhoIsAttached) {
    TReaderTerminal reader(Folders.Folder, "ttyUSB7", 71, true);
    reader.SetAnswer("USB TESSOR DESKTOP READER");
    TReaderTerminal silent(Folders.Folder, "ttyUSB8", 72, true);
    TReaderTerminal plain(Folders.Folder, "ttyS9", 73);
    plain.SetAnswer("USB Z-2");
    OperatorRights().PermitEverything();
    {
        QWidget dialog;
        auto* box = new TEnrollingDeviceBox(&dialog);
        ASSERT_EQ(box->GetPorts(), (std::vector<int32_t>{71, 72, 73}));
        dialog.show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return box->GetPortCaption(71) == "<Desktop reader - USB>"; }));
        EXPECT_TRUE(ProcessEventsUntil([&] { return box->findText("<Desktop reader - USB>") == 0; }));
        EXPECT_EQ(box->GetPortCaption(72), "<Desktop reader - COM72>");
        EXPECT_EQ(box->GetPortCaption(73), "<Desktop reader - COM73>");
        // The entry still stands for its port.
        box->setCurrentIndex(0);
        EXPECT_EQ(box->GetPort(), 71);
    }
    EXPECT_EQ(silent.Received(), "i\r\n");
    EXPECT_EQ(plain.Received(), "");
}

// The dialog starts its enroller on the port the list is still asking: the enroller waits for the
// question to end rather than report the port in use.
TEST_F(CardEnrollerTest, AnEnrollerWaitsForTheListsQuestionOnItsPort) {
    TReaderTerminal adapter(Folders.Folder, "ttyUSB9", 74, true);
    OperatorRights().PermitEverything();
    QWidget dialog;
    auto* box = new TEnrollingDeviceBox(&dialog);
    ASSERT_TRUE(ProcessEventsUntil([&] { return adapter.Received() == "i\r\n"; }));
    std::vector<std::string> failures;
    TCardEnroller enroller;
    enroller.SetOnFailure([&](const std::string& message) { failures.push_back(message); });
    enroller.SetSource(box->GetPorts().at(0), nullptr);
    enroller.Start();
    // Nobody answers either: the enroller takes it for a framed reader and tells it it is online.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return adapter.Received() == std::string("i\r\ni\r\n\x49\x00\x80", 9);
    })) << testing::PrintToString(adapter.Received());
    EXPECT_EQ(failures, std::vector<std::string>{});
}

} // namespace
