// The DVR editor on each engine: its layout by recorder type, the port a type change proposes, the
// password rules (never shown, kept unless typed, numeric for the types that need it), the search for
// recorders against the recorder simulator, and the web page "Advanced..." opens. What it saves, another
// workstation reads.
#include "desk/editors/EditorFixture.h"

#include "core/registry/KordRegistry.h"
#include "core/video/Dvr.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frmEditDvr.h"
#include "desk/editors/frmEditUser.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <atomic>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

// KordDvrSimulator started beside the test program, its recorders' ports read from its listing; the end
// of its input ends it.
class TDvrSimulatorRun {
public:
    // Two pipes join the test to the child: one feeds its input, the other brings back its
    // listing. When a pipe or the start fails, ScanPort stays 0 and the map empty, which the test
    // checks before it goes on.
    explicit TDvrSimulatorRun(const std::vector<std::pair<std::string, int>>& recorders) {
        int in[2], out[2];
        // Close-on-exec keeps the child from inheriting the test's pipe ends; the dup2 copies
        // below lose the flag. A child holding the write end of its own input would never see that
        // input end.
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<std::string> arguments;
        // {"Tessornet_01", 8} becomes the two arguments "--recorder" and "Tessornet_01:8".
        for (const auto& [serial, channels] : recorders)
            arguments.insert(arguments.end(), {"--recorder", serial + ":" + std::to_string(channels)});
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
        FPid = StartTestProgram("KordDvrSimulator", arguments, {}, &files);
        posix_spawn_file_actions_destroy(&files);
        // The child's ends are closed here as well: with out[1] still open in the test, ReadLine
        // would see no end of file from a dead child and would sit out its timeout.
        close(in[0]);
        close(out[1]);
        FIn = in[1];
        FOut = out[0];
        // Reads one scan line and one line per recorder, in whatever order they come: two
        // recorders make three reads. An empty or unknown line ends the listing early.
        for (size_t listed = 0; FPid > 0 && listed <= recorders.size(); ++listed) {
            std::istringstream words(ReadLine());
            std::string kind, serial, http;
            words >> kind;
            if (kind == "scan") {
                words >> ScanPort;
            } else if (kind == "recorder") {
                // The left operand of >> is evaluated first, so serial is already read when it
                // serves as the map key. The word before the port is read only to get past it.
                words >> serial >> http >> HttpPorts[serial];
            } else {
                break;
            }
        }
    }
    // The order matters: closing the input is what ends the simulator, so waiting first would
    // hang. Its output stays open until it has exited, so a late write does not meet a closed
    // pipe.
    ~TDvrSimulatorRun() {
        if (FIn >= 0) close(FIn);
        if (FPid > 0) waitpid(FPid, nullptr, 0);
        if (FOut >= 0) close(FOut);
    }
    // A copy would close the same descriptors and wait for the same process a second time.
    TDvrSimulatorRun(const TDvrSimulatorRun&) = delete;
    TDvrSimulatorRun& operator=(const TDvrSimulatorRun&) = delete;

    int ScanPort = 0;
    std::map<std::string, int> HttpPorts;

private:
    // Takes one byte at a time, so nothing beyond the newline is consumed and no buffer has to
    // survive between calls. A timeout, an error or the end of the output returns what was read so
    // far, perhaps an empty line.
    std::string ReadLine() {
        std::string line;
        for (;;) {
            pollfd p{FOut, POLLIN, 0};
            char c = 0;
            // The read follows only a successful poll, so it does not block. The 30 seconds apply
            // to each byte, not to the whole line.
            if (poll(&p, 1, 30000) <= 0 || read(FOut, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }

    // The destructor skips a member still at its initial value, so a half-built run can be
    // destroyed.
    pid_t FPid = 0;
    int FIn = -1;
    int FOut = -1;
};

class DvrEditorTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // asked for again here.
        if (IsSkipped() || HasFatalFailure()) return;
        // Every family offered, whichever drivers this build has.
        SetSupportedDvrTypes(TDvrTypes().set());
        SealFirstSecret("Tessornet_01");
    }
    void TearDown() override {
        // Takes the override back even when SetUp returned early, so the next test does not start
        // with it.
        SetSupportedDvrTypes(std::nullopt);
        EditorTest::TearDown();
    }

    // Creates the recorder in one transaction, so it is stored before an editor or a second client
    // looks at it. It belongs to Devices; the tests do not delete it. For the login types the
    // serial "operator" is the login.
    TDvr* NewDvr(const std::string& name, TDvrType type, int32_t port, const std::string& password) {
        TDvr* dvr = nullptr;
        Change([&] {
            dvr = TDvr::Create(Devices, name, nullptr);
            dvr->SetDvrType(type);
            dvr->SetIPAddress("10.0.0.5");
            dvr->SetIPPort(port);
            dvr->SetSerial("operator");
            dvr->SetPassword(password);
            dvr->SetEventClipDuration(10);
        });
        return dvr;
    }
    // Finds the entry by its type value, not by its place in the list. A failed assertion leaves
    // only this function, and choosing the type already current emits no change signal.
    static void ChooseType(TfrmEditDvr& form, TDvrType type) {
        const int index = form.cbDvrType->findData(static_cast<int32_t>(type));
        ASSERT_GE(index, 0) << DvrTypeStrings[type];
        form.cbDvrType->setCurrentIndex(index);
    }
    // The widget must lie directly in its parent's grid layout, as the cast is unchecked. A widget
    // the grid does not hold gives -1.
    static int RowOf(const QWidget* widget) {
        auto* grid = static_cast<QGridLayout*>(widget->parentWidget()->layout());
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        return row;
    }
};

} // namespace

TEST_F(DvrEditorTest, EachTypeShowsItsOwnControls) {
    TDvr* dvr = NewDvr("Tessornet_01 DVR", dtPinetron, 7000, "1234");
    EXPECT_EQ(EditorNameFor(dvr), "TfrmEditDvr");
    std::unique_ptr<TfrmEditObject> created(CreateObjectEditor(dvr));
    ASSERT_NE(dynamic_cast<TfrmEditDvr*>(created.get()), nullptr);
    created.reset();

    TfrmEditDvr form;
    form.SetObject(dvr);
    EXPECT_EQ(form.cbDvrType->count(), DvrTypeCount);
    struct TCase {
        TDvrType Type;
        const char* SerialCaption; // none: hidden
        bool EventTime;
        bool PortAndPassword;
        bool ChannelsOnAddressRow;
        int MaxChannels;
        bool Advanced;
        bool AdvancedEnabled;
    };
    // The fifth row, for example, has neither serial nor port and password, so its channel count
    // moves up to the address row. The second row alone stops at 16 channels.
    const TCase cases[] = {
        {dtPinetron, "Serial", true, true, false, 64, true, true},
        {dtIntellex, nullptr, false, true, false, 16, false, true},
        {dtDevLine, "Login", false, true, false, 64, true, false},
        {dtPartizan, "Login", false, true, false, 64, true, true},
        {dtHunter, nullptr, false, false, true, 64, false, true},
        {dtDahua, "Login", false, true, false, 64, true, true},
        {dtHikvision, "Login", false, true, false, 64, true, true},
        {dtTecsar, "Login", false, true, false, 64, true, true},
        {dtRCI, "Login", false, true, false, 64, true, true},
    };
    // One form goes through all the rows, so each type must also undo what the type before it hid,
    // moved or limited: the maximum goes from 64 to 16 and back to 64.
    for (const TCase& c : cases) {
        SCOPED_TRACE(DvrTypeStrings[c.Type]);
        ChooseType(form, c.Type);
        // The form is not shown, so isVisible() would be false throughout; isVisibleTo() tells
        // whether the control would appear with the form.
        EXPECT_EQ(form.edSerial->isVisibleTo(&form), c.SerialCaption != nullptr);
        if (c.SerialCaption) {
            EXPECT_EQ(form.lblSerial->text(), c.SerialCaption);
        }
        EXPECT_EQ(form.seEventClipDuration->isVisibleTo(&form), c.EventTime);
        EXPECT_EQ(form.seIPPort->isVisibleTo(&form), c.PortAndPassword);
        EXPECT_EQ(form.edPassword->isVisibleTo(&form), c.PortAndPassword);
        EXPECT_TRUE(form.seChannelCount->isVisibleTo(&form));
        // The row of edSerial is the reference even when that box is hidden, as in the second
        // case. The cast gives both branches one pointer type.
        EXPECT_EQ(RowOf(form.seChannelCount),
                  RowOf(c.ChannelsOnAddressRow ? static_cast<QWidget*>(form.cbIpAddress) : form.edSerial));
        EXPECT_EQ(form.seChannelCount->maximum(), c.MaxChannels);
        EXPECT_EQ(form.btnAdvancedProperties->isVisibleTo(&form), c.Advanced);
        if (c.Advanced) {
            EXPECT_EQ(form.btnAdvancedProperties->isEnabled(), c.AdvancedEnabled);
        }
        // The login types tab from the login to the password.
        if (c.SerialCaption && std::string(c.SerialCaption) == "Login") {
            // The std::string above compares the text, where two const char pointers would compare
            // addresses.
            EXPECT_EQ(form.edSerial->nextInFocusChain(), form.edPassword);
        }
    }
}

TEST_F(DvrEditorTest, ATypeChangeProposesTheStoredPortOnlyForTheStoredType) {
    TDvr* dvr = NewDvr("Tessornet_01 DVR", dtDahua, 37100, "secret");
    TfrmEditDvr form;
    form.SetObject(dvr);
    EXPECT_EQ(form.seIPPort->value(), 37100);
    ChooseType(form, dtHikvision);
    EXPECT_EQ(form.seIPPort->value(), DefaultDvrPort[dtHikvision]);
    ChooseType(form, dtPinetron);
    EXPECT_EQ(form.seIPPort->value(), DefaultDvrPort[dtPinetron]);
    // Nothing has been applied yet, so the object still holds its first type and 37100; the
    // proposals in between changed only the spin box.
    ChooseType(form, dtDahua);
    EXPECT_EQ(form.seIPPort->value(), 37100);
    // A hidden port is not written: the Hunter keeps the stored one.
    ChooseType(form, dtHunter);
    form.ApplyChanges();
    EXPECT_EQ(dvr->GetDvrType(), dtHunter);
    EXPECT_EQ(dvr->GetIPPort(), 37100);
}

TEST_F(DvrEditorTest, ThePasswordNeverShowsIsKeptUntilTypedAndIsANumberWhereTheTypeNeedsOne) {
    TDvr* dvr = NewDvr("Tessornet_01 DVR", dtPinetron, 7000, "1234");
    TDvr* empty = NewDvr("Tessornet_02 DVR", dtDahua, 37777, "");
    {
        // An empty stored password shows an empty box, not the mask, so the operator can tell that
        // none is set.
        TfrmEditDvr form;
        form.SetObject(empty);
        EXPECT_EQ(form.edPassword->text(), "");
    }
    TfrmEditDvr form;
    form.SetObject(dvr);
    // The box holds a fixed mask text in place of the password, so not even the length of "1234"
    // can be seen.
    EXPECT_EQ(form.edPassword->text(), SStoredPasswordMask);
    EXPECT_EQ(form.edPassword->echoMode(), QLineEdit::Password);
    // Untouched: the stored password stays.
    form.edName->setText("Tessornet_01 recorder");
    // The new name gives the apply something to store while the mask is still in the box; the mask
    // itself must not be saved as the password.
    form.ApplyChanges();
    EXPECT_EQ(dvr->GetPassword(), "1234");
    EXPECT_EQ(form.edPassword->text(), SStoredPasswordMask);

    // Not a number for a Pinetron recorder: refused, nothing stored.
    form.edPassword->selectAll();
    // Inserting over the selection replaces the mask as typing does, and it emits textEdited,
    // which setText() does not.
    form.edPassword->insert("door4");
    try {
        form.ApplyChanges();
        ADD_FAILURE() << "a password that is no number was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), SPleaseEnterNumber);
    }
    EXPECT_EQ(dvr->GetPassword(), "1234");
    EXPECT_EQ(dvr->GetName(), "Tessornet_01 recorder");
    // A Dahua recorder takes it.
    ChooseType(form, dtDahua);
    // The refused "door4" is still in the box, so the same edit goes through once the type allows
    // it.
    form.ApplyChanges();
    EXPECT_EQ(dvr->GetPassword(), "door4");
    EXPECT_EQ(dvr->GetDvrType(), dtDahua);
    // Back to a numeric type without typing: the stored password must be a number as well.
    ChooseType(form, dtPartizan);
    // The refusal covers the whole apply: the type stays as stored, not only the password.
    EXPECT_THROW(form.ApplyChanges(), std::exception);
    EXPECT_EQ(dvr->GetDvrType(), dtDahua);

    // A second client has its own connection and storage, so it reads what was saved and not this
    // process's objects. Its storage stays locked while the loaded object is used.
    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    auto* stored = second.LoadIn(dvr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetDvrType(), dtDahua);
    EXPECT_EQ(stored->GetPassword(), "door4");
}

TEST_F(DvrEditorTest, TheSearchListsTheSimulatorsRecordersOnceAndFillsTheChosenOne) {
    if (!std::filesystem::exists(std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                 "KordDvrSimulator"))
        GTEST_SKIP() << "KordDvrSimulator is not built (KORD_BUILD_VIDEO)";
    TDvrSimulatorRun simulator({{"Tessornet_01", 8}, {"Tessornet_02", 16}});
    // Still 0 when the simulator did not start or list its scan port.
    ASSERT_GT(simulator.ScanPort, 0);
    // The search takes its port from this registry value. TRestore writes 0 back on every way out,
    // including a failed assertion.
    ASSERT_TRUE(KordRegistry().SetInteger("", DvrScanPortValue, simulator.ScanPort));
    struct TRestore {
        ~TRestore() { (void)KordRegistry().SetInteger("", DvrScanPortValue, 0); }
    } restore;
    TDvr* dvr = NewDvr("Tessornet_01 DVR", dtPinetron, 7000, "1234");
    // Kept on the heap so that the form can be destroyed before the second client reads.
    auto form = std::make_unique<TfrmEditDvr>();
    std::atomic<int> scans{0};
    // Counts the call and then runs the real search, so the simulator is what answers. The counter
    // is atomic because the search may run off the main thread.
    form->SetScanner([&] {
        ++scans;
        return TfrmEditDvr::ScanNetwork();
    });
    form->SetObject(dvr);
    form->show();
    // Dropped down twice while the search runs: one search.
    form->cbIpAddress->showPopup();
    // The search does not block the popup: it is still under way when showPopup() returns, and its
    // result arrives through the event loop run below.
    EXPECT_TRUE(form->GetScanning());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    form->cbIpAddress->showPopup();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->GetScanning(); }, std::chrono::seconds(30)));
    form->cbIpAddress->hidePopup();
    // Dropping the list down again after the search has ended uses the result at hand, so the
    // count stays at 1.
    form->cbIpAddress->showPopup();
    form->cbIpAddress->hidePopup();
    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Both recorders answer from the same address, so the two entries read alike and only their
    // index tells them apart.
    ASSERT_EQ(form->cbIpAddress->count(), 2);
    EXPECT_EQ(form->cbIpAddress->itemText(0), "127.0.0.1");

    // Another type empties the list; the first type gives it back without searching again.
    ChooseType(*form, dtDahua);
    EXPECT_EQ(form->cbIpAddress->count(), 0);
    ChooseType(*form, dtPinetron);
    EXPECT_EQ(form->cbIpAddress->count(), 2);
    EXPECT_EQ(scans.load(), 1);
    // The first recorder that answered fills the serial, its channels and its port.
    form->cbIpAddress->setCurrentIndex(0);
    // setCurrentIndex() does not emit the activated signal of an operator's choice, so the handler
    // is called directly.
    form->cbIpAddressSelect();
    // Either recorder may answer first, so the expected port and channels are looked up by the
    // serial shown. contains() comes first because operator[] would add a missing serial with port
    // 0.
    const std::string serial = form->edSerial->text().toStdString();
    ASSERT_TRUE(simulator.HttpPorts.contains(serial)) << serial;
    EXPECT_EQ(form->seIPPort->value(), simulator.HttpPorts[serial]);
    EXPECT_EQ(form->seChannelCount->value(), serial == "Tessornet_01" ? 8 : 16);
    form->ApplyChanges();
    form.reset();
    TClient second(ConnectionString());
    std::lock_guard lock(*second.Storage);
    auto* stored = second.LoadIn(dvr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetSerial(), serial);
    EXPECT_EQ(stored->GetIPAddress(), "127.0.0.1");
    EXPECT_EQ(stored->GetIPPort(), simulator.HttpPorts[serial]);
}

// Each line has one bad number, the channels in the first and the port in the second. Only that
// field is skipped; the line still gives an entry and its other values.
TEST_F(DvrEditorTest, AMalformedNumberOfAScanLineIsSkipped) {
    TDvr* dvr = NewDvr("Tessornet_01 DVR", dtPinetron, 7000, "1234");
    TfrmEditDvr form;
    form.SetScanner([] {
        return std::vector<std::string>{"IP:10.0.0.9|SERIAL:Tessornet_03|CH:x|PORT:7100",
                                        "IP:10.0.0.8|SERIAL:Tessornet_04|CH:12|PORT:70000x"};
    });
    form.SetObject(dvr);
    form.StartScan();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form.GetScanning(); }, std::chrono::seconds(30)));
    ASSERT_EQ(form.cbIpAddress->count(), 2);
    // Remembered before the first choice, because "CH:x" must leave this count as it is.
    const int channels = form.seChannelCount->value();
    form.cbIpAddress->setEditText("10.0.0.9");
    form.cbIpAddressSelect();
    EXPECT_EQ(form.edSerial->text(), "Tessornet_03");
    EXPECT_EQ(form.seIPPort->value(), 7100);
    EXPECT_EQ(form.seChannelCount->value(), channels);
    form.cbIpAddress->setEditText("10.0.0.8");
    form.cbIpAddressSelect();
    EXPECT_EQ(form.edSerial->text(), "Tessornet_04");
    EXPECT_EQ(form.seChannelCount->value(), 12);
    // "70000x" is skipped whole, not read up to the x, so the 7100 from the first choice remains.
    EXPECT_EQ(form.seIPPort->value(), 7100);
}

TEST_F(DvrEditorTest, AdvancedOpensOnlyTheWebPageOfAValidAddress) {
    TDvr* dvr = NewDvr("Tessornet_01 DVR", dtPinetron, 7000, "1234");
    TfrmEditDvr form;
    std::vector<QString> opened;
    // Records the address in place of starting a browser and reports success, so no message box
    // follows.
    form.SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    });
    form.SetObject(dvr);
    struct TCase {
        TDvrType Type;
        const char* Address;
        int Port;
        const char* Opened; // none: refused with a message
    };
    // The first two types put the port in the address; the next two leave it out, so 37777 and
    // 9000 do not appear. An IPv6 address gets brackets. The refused rows hold a path, a user
    // part, a scheme, a space, a label with outer hyphens and nothing at all.
    const TCase cases[] = {
        {dtPinetron, "10.0.0.5", 7000, "http://10.0.0.5:7000/webserver"},
        {dtPartizan, "nvr-2.tessornet.local", 8080, "http://nvr-2.tessornet.local:8080/"},
        {dtDahua, "10.0.0.6", 37777, "http://10.0.0.6/"},
        {dtRCI, "fe80::1", 9000, "http://[fe80::1]/"},
        {dtPinetron, "10.0.0.5/../../evil", 7000, nullptr},
        {dtPinetron, "user@10.0.0.5", 7000, nullptr},
        {dtDahua, "javascript:alert(1)", 80, nullptr},
        {dtDahua, "two words", 80, nullptr},
        {dtDahua, "-bad-.host", 80, nullptr},
        {dtDahua, "", 80, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Address);
        ChooseType(form, c.Type);
        form.cbIpAddress->setEditText(c.Address);
        // Set after the type, because a type change proposes a port of its own and would overwrite
        // this one.
        form.seIPPort->setValue(c.Port);
        opened.clear();
        // Made before the click, since a modal message box holds click() until it is answered. A
        // new driver per case starts with no boxes recorded.
        TModalDriver driver;
        form.btnAdvancedProperties->click();
        if (c.Opened) {
            EXPECT_EQ(opened, std::vector<QString>{c.Opened});
            EXPECT_TRUE(driver.Boxes.empty());
        } else {
            EXPECT_TRUE(opened.empty());
            // Stops the test here when the count is wrong, as the next line reads the first box.
            ASSERT_EQ(driver.Boxes.size(), 1u);
            EXPECT_EQ(driver.Boxes[0].Text, SInvalidDvrAddress);
        }
    }
}
