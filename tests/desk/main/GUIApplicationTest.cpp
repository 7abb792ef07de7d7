// The desktop program's start-up, logon and shutdown, played through its dialogs as an operator would, on
// each engine.
#include "support/DeskTestSupport.h"

#include "core/database/OBClient.h"
#include "core/events/CardActivationProxy.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "desk/common/OperatorRights.h"
#include "desk/main/GUIApplication.h"
#include "desk/main/frmLogin.h"
#include "desk/main/frmMain.h"
#include "support/TestClient.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kord;
using namespace kord::test;

namespace {

// Fails the model load while armed.
std::atomic<bool> FailModelLoad{false};

class GUIApplicationTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TestApplication();
        // The program, this process, is the first client of most tests: it finds the model's tables
        // made, as after a client of the test's own.
        LendKeptModelSchema(ConnectionString());
        // Each test its own runtime folder: the single-instance lock of parallel tests stays apart.
        FRuntime = std::filesystem::temp_directory_path() /
                   ("kord-desk-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FRuntime);
        std::filesystem::permissions(FRuntime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
        SetRegistryLines("");
        // The operator closes the main window as soon as it shows, which ends the program.
        FCloser.setInterval(20);
        QObject::connect(&FCloser, &QTimer::timeout, [] {
            if (frmMain && frmMain->isVisible() && !QApplication::activeModalWidget()) frmMain->close();
        });
        FCloser.start();
    }
    void TearDown() override {
        FailModelLoad = false;
        if (!FRuntime.empty()) std::filesystem::remove_all(FRuntime);
        StorageTest::TearDown();
    }

    void SetRegistryLines(const std::string& lines) {
        {
            std::ofstream out(KordRegistry().GetFileName(), std::ios::trunc);
            out << "[" << KordRegistryKey << "]\n" << lines;
        }
        KordRegistry().OpenKordKey();
    }

    // A step that logs on with this password.
    static TModalDriver::TStep LogOn(const std::string& password) {
        return [password](QDialog& dialog) {
            auto& login = dynamic_cast<TfrmLogin&>(dialog);
            login.edLogin->setText("tester");
            login.edPassword->setText(QString::fromStdString(password));
            ClickLater(login.btnOk);
        };
    }

    TModalDriver NewDriver() {
        return TModalDriver([] { return DatabaseClient().GetConnected(); });
    }

    bool RootIsStored() {
        TClient other(ConnectionString());
        return !other.Storage->GetRootId().IsEmpty();
    }

    std::filesystem::path FRuntime;
    QTimer FCloser;
};

} // namespace

// A refused password says so and asks again, connected to nothing; Cancel then ends the program quietly.
TEST_F(GUIApplicationTest, WrongPasswordAsksAgainAndCancelEndsWithoutWindowOrError) {
    SetRegistryLines("\"DefaultLogin\"=\"tester\"\n");
    auto driver = NewDriver();
    bool loginFilled = false, askedAgainDisconnected = false;
    driver.Then([&](QDialog& dialog) {
        auto& login = dynamic_cast<TfrmLogin&>(dialog);
        loginFilled = login.edLogin->text() == "tester" && login.edLogin->isEnabled() &&
                      login.windowTitle() == "Logon window" && login.btnOk->isDefault();
        LogOn("wrong")(dialog);
    });
    driver.Then([&](QDialog& dialog) {
        auto& login = dynamic_cast<TfrmLogin&>(dialog);
        askedAgainDisconnected = !DatabaseClient().GetConnected() && login.edLogin->text() == "tester" &&
                                 login.edPassword->text().isEmpty();
        ClickLater(login.btnCancel);
    });

    EXPECT_EQ(RunGUIApplication(ConnectionString()), 0);

    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(loginFilled);
    EXPECT_TRUE(askedAgainDisconnected);
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Caption, "Tessor Net");
    EXPECT_EQ(driver.Boxes[0].Text, "Bad login or password");
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_FALSE(DatabaseClient().GetConnected());
    EXPECT_EQ(GUIApp, nullptr);
}

// The first start of a workstation stores the default desktop: the main window maximised and the Control
// window hidden, found by another client.
TEST_F(GUIApplicationTest, TheFirstStartStoresTheDefaultDesktop) {
    auto driver = NewDriver();
    driver.Then(LogOn("secret"));
    bool maximised = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { maximised = maximised || (frmMain && frmMain->isMaximized()); });
    watch.start();

    EXPECT_EQ(RunGUIApplication(ConnectionString()), 0);

    EXPECT_TRUE(maximised);
    const auto file = FRuntime / "desktop";
    const pid_t reader = StartTestProgram(
        "kord_desk_test_program", {"--desktop", ConnectionString(), "tester", "secret", file.string()});
    ASSERT_TRUE(ClientProcessSucceeded(reader));
    std::ifstream stored(file);
    std::stringstream lines;
    lines << stored.rdbuf();
    EXPECT_EQ(lines.str(),
              "TMainWindowConfiguration|frmMain|2|1\nTObjectViewConfiguration|frmObjectView|0|1\n"
              "TStateWindowConfiguration|frmStateInformation|0|0\n");
}

// While the program waits at its logon dialog a second copy refuses to start; the right password then
// loads the model in one saved transaction, and the program shuts down cleanly.
TEST_F(GUIApplicationTest, SecondCopyRefusesAndTheRightPasswordLoadsTheModel) {
    auto driver = NewDriver();
    const auto boxFile = FRuntime / "second-copy-boxes";
    bool secondCopyFailed = false;
    driver.Then([&](QDialog& dialog) {
        const pid_t second =
            StartTestProgram("kord_desk_test_program", {"--run", ConnectionString(), boxFile.string()});
        secondCopyFailed = second > 0 && !ClientProcessSucceeded(second);
        LogOn("secret")(dialog);
    });

    EXPECT_EQ(RunGUIApplication(ConnectionString()), 0);

    EXPECT_TRUE(secondCopyFailed);
    std::ifstream boxes(boxFile);
    std::stringstream shown;
    shown << boxes.rdbuf();
    EXPECT_EQ(shown.str(), "Tessor Net|Tessor Net is already running\n");
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(driver.Boxes.empty());
    EXPECT_TRUE(RootIsStored());
    // No operator account exists yet: the first operator may see everything, to set the accounts up.
    EXPECT_TRUE(OperatorRights().HasPermission(upDBA));
    // Shut down: the database is let go, the card services and the window notifier's queue with it.
    EXPECT_FALSE(DatabaseClient().GetConnected());
    EXPECT_EQ(GetCardActivator(), nullptr);
    EXPECT_EQ(GetCardDeactivator(), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(GUIApplicationTest, AFailedModelLoadSavesNothingAndShowsOneErrorAfterShutdown) {
    // A unit's initialization procedure, as every model unit has; it stays registered for the process,
    // harmless once FailModelLoad is reset.
    Root().RegisterInitializationProcedure([] {
        if (FailModelLoad) throw Exception("Tessornet_01 cannot be read");
    });
    FailModelLoad = true;
    auto driver = NewDriver();
    driver.Then(LogOn("secret"));

    EXPECT_EQ(RunGUIApplication(ConnectionString()), 1);

    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Caption, "Tessor Net");
    EXPECT_EQ(driver.Boxes[0].Text, "Cannot load data from database");
    EXPECT_FALSE(driver.Boxes[0].Connected);
    EXPECT_FALSE(RootIsStored());
    EXPECT_FALSE(DatabaseClient().GetConnected());
}

// A locale whose code set is not UTF-8 cannot show the program's texts: one box, no logon, no database.
TEST_F(GUIApplicationTest, ALocaleWithoutUtf8EndsBeforeTheLogon) {
    setenv("LC_ALL", "C", 1);
    auto driver = NewDriver();
    const int status = RunGUIApplication(ConnectionString());
    setenv("LC_ALL", "C.UTF-8", 1);

    EXPECT_EQ(status, 1);
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Caption, "Error");
    EXPECT_EQ(driver.Boxes[0].Text, GetNonUnicodeIncompatibilityError());
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    EXPECT_FALSE(DatabaseClient().GetConnected());
}

// Once another workstation has saved the first operator account, a login without an account of its own is
// refused after the load: one box names the login, and the program ends connected to nothing.
TEST_F(GUIApplicationTest, ALoginWithoutAnOperatorAccountIsRefusedOnceAccountsExist) {
    // The database with this program's login exists before the other workstation comes.
    TClient{ConnectionString()};
    const pid_t other =
        StartTestProgram("kord_desk_test_program", {"--add-operator", ConnectionString(), "tester", "secret",
                                                    "Tessornet_01", "Tessornet_01"});
    ASSERT_TRUE(ClientProcessSucceeded(other));
    auto driver = NewDriver();
    driver.Then(LogOn("secret"));

    EXPECT_EQ(RunGUIApplication(ConnectionString()), 1);

    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(driver.Boxes[0].Caption, "Tessor Net");
    EXPECT_EQ(driver.Boxes[0].Text, "There is no operator account for the logon name \"tester\"");
    EXPECT_FALSE(driver.Boxes[0].Connected);
    EXPECT_FALSE(OperatorRights().GetAnyRight());
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_FALSE(DatabaseClient().GetConnected());
}
