// The controller service: checks its settings, connects the database client (creating or checking the
// schema), starts its parts in order and runs as a console process until SIGTERM or SIGINT.
#include "core/attendance/PersonnelTimeSheet.h"
#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/base/OBException.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "link/families/FamilyDrivers.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "link/managers/DeviceManager.h"
#include "link/managers/RemoteCallManager.h"
#include "link/managers/WatchDog.h"
#include "link/wire/QhxConnectionManager.h"
#include "link/wire/SerialPortMap.h"
#include "link/wire/StreamToDatagramConverter.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/Trace.h"
#include "service/BackupJobRunner.h"
#include "service/ServiceCredentials.h"
#include "service/ServiceHost.h"
#include "web/KordFcgiService.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace kord;

namespace {

void PrintHelp() {
    std::cout
        << "KordService " << SoftwareVersionText
        << ": the controller service of the access-control system. It connects to the system's\n"
           "database (creating or upgrading it), runs the database backup job on its schedule and\n"
           "runs until SIGTERM or SIGINT (Ctrl+C). With \"WebServiceEnabled\" set in the registry\n"
           "file it also answers the web service over FastCGI at \"WebServiceAddress\" (127.0.0.1:28004\n"
           "by default), for nginx in front of it (deploy/nginx-kord.conf).\n"
           "It drives the controllers through the hardware library (UDP port \"QhxUdpPort\", 28002 by "
           "default),\n"
           "carries out the operator commands that workstations store, and is ended by its watchdog when "
           "its\n"
           "main thread stops for longer than \"WatchDogTimeout\" milliseconds (0: no watchdog). With\n"
           "\"RelayPort\", \"RelayRemoteHost\" and \"RelayRemotePort\" set it relays TCP clients to that "
           "UDP\n"
           "device, listening on \"RelayAddress\" (127.0.0.1 by default).\n"
           "\n"
           "Usage: KordService [--prepare | --reset-service-account | --help | --version]\n"
           "  (no option)               run\n"
           "  --prepare                 create or check the database, then exit (installers)\n"
           "  --reset-service-account   give the service's own account a new password and write it to\n"
           "                            service-credentials; reads an administrator's login and password\n"
           "                            from standard input, one line each\n"
           "  --help                    this text\n"
           "  --version                 the version\n"
           "\n"
           "Environment:\n"
           "  KORD_REGISTRY   the registry file (else /etc/kord/registry.ini, else\n"
           "                  ~/.config/kord/registry.ini); \"DatabaseServer\" there names the database\n"
           "  KORD_DATA_DIR   the data folder (else /var/lib/kord when writable, else\n"
           "                  ~/.local/share/kord)\n"
           "  KORD_SECRET_KEY_FILE  the key that seals stored secrets (else secret.key beside the\n"
           "                  registry file)\n"
           "\n"
           "Files in the data folder: Tessornet.db (the embedded database), service-credentials (the\n"
           "service's login), Tessornet.admin-password (written once for a new database, named after\n"
           "it), Brennick/Zel/ (trace\n"
           "files). Beside the registry file: secret.key (seals the stored secrets; made with a new\n"
           "database, used by every program of the installation). Exit status: 0 after a clean stop, 1 on\n"
           "an error, 2 on a wrong option.\n";
}

// Every problem of the registry file stops the service: a setting it cannot read might be the one that
// names the database.
void CheckSettings() {
    const auto settings = KordRegistry().Data();
    std::string errors;
    for (const auto& error : settings->Errors)
        errors += (errors.empty() ? "" : "\n") + error.Text;
    if (!errors.empty()) throw Exception(errors);
}

// A service account that the database refuses: say which account and which file.
[[noreturn]] void RaiseRefusedLogin(const std::filesystem::path& file) {
    throw Exception(std::string("The database refused the service account \"") + ServiceAccountName +
                    "\" from " + file.string() +
                    ": Bad login or password. The file belongs to another database or the account's password "
                    "was changed: restore the file from a backup of the data folder, or let an administrator "
                    "give the account a new password (KordService --reset-service-account)");
}

// Set when the connection manager gave up: the service stops with a non-zero status.
std::atomic<bool> ConnectionManagerStopped{false};

// How long the main thread waits between two heart beats of the watchdog: well within its timeout.
timespec HeartBeatPeriod() {
    const int timeoutMs = KordRegistry().GetInteger(WatchDogTimeoutValue, 0);
    const int periodMs = timeoutMs > 0 ? std::clamp(timeoutMs / 4, 10, 1000) : 1000;
    return {periodMs / 1000, static_cast<long>(periodMs % 1000) * 1000000L};
}

// A test hook: with KORD_SERVICE_TEST_SILENT_HEART set the main thread never beats, as a hung service
// would not.
bool HeartSilenced() {
    const char* value = std::getenv("KORD_SERVICE_TEST_SILENT_HEART");
    return value && *value && std::strcmp(value, "0") != 0;
}

int Run(bool prepareOnly, const sigset_t& signals) {
    CheckSettings();
    // The purge of remote calls at the root's initialization works as the service's: unfinished calls of
    // an earlier run fail, finished ones go, whatever workstation posted them.
    DeleteCompletedCallsEnabled = true;
    const std::string connectionString =
        TClientAbstract::ConnectionStringForDataSource(TClientAbstract::GetFinalDataSource());
    CheckDatabaseFile(connectionString);
    const auto credentialFile = ProgramDataFolder() / "service-credentials";
    const auto credentials = ProvideServiceCredentials(credentialFile, connectionString);
    TOBADOStorage::SetServiceAccount(
        {credentials.Name, credentials.Password, TPasswordHash::DrawnPasswordIterations});
    // The workstations' list of connected programs tells a service started by hand from one started by
    // the system.
    if (!prepareOnly) SetDatabaseApplicationName(isatty(STDERR_FILENO) ? "(Console)" : "(Service)");

    // Declared before the host, which stops them.
    std::optional<TBackupJobRunner> backupJob;
    std::unique_ptr<TKordFcgiService> webService;
    std::unique_ptr<TSerialPortMap> serialPorts;
    std::unique_ptr<TQhxConnectionManager> connectionManager;
    std::unique_ptr<TDeviceManager> deviceManager;
    std::unique_ptr<TRemoteCallManager> remoteCallManager;
    std::unique_ptr<TStreamToDatagramConverter> relay;
    TServiceHost host;
    // Before the model loads: every device loaded takes its type's driver. The connection manager's
    // thread runs from here; the device manager starts the hardware library on it.
    host.Add(
        "the drivers",
        [&] {
            if (!prepareOnly) {
                serialPorts = std::make_unique<TSerialPortMap>(KordRegistry());
                connectionManager = std::make_unique<TQhxConnectionManager>(
                    TQhxConnectionManager::ReadSettings(KordRegistry(), serialPorts.get()), [] {
                        ConnectionManagerStopped = true;
                        kill(getpid(), SIGTERM);
                    });
            }
            StartDriverUnit(connectionManager.get());
            InstallFamilyDrivers(*Drivers);
            RegisterStaticDrivers(*Drivers);
            RegisterHostDrivers(*Drivers);
        },
        [&] {
            EndDriverUnit();
            connectionManager.reset();
            serialPorts.reset();
        });
    host.Add(
        "the database client",
        [&] {
            try {
                DatabaseClient().Connect(credentials.Name, credentials.Password, connectionString);
            } catch (const TOBException& e) {
                if (e.Code() == ecBadLogin) RaiseRefusedLogin(credentialFile);
                throw;
            }
            // An outage of the database server and its end reach the service's log, not just the trace.
            dynamic_cast<TOBADOStorage&>(DatabaseClient().GetStorage())
                .SetConnectionLog(
                    [](const std::string& line) { std::cerr << "KordService: " << line << std::endl; });
            // The model's root and its collections: loaded, or created in a new database.
            DoInTransaction([] { Root().Initialize(DatabaseClient().GetStorage()); },
                            "Cannot load data from database", true);
        },
        [] {
            Root().Reset();
            DatabaseClient().Disconnect();
        });
    if (!prepareOnly)
        host.Add(
            "the database backup job",
            [&] {
                const auto& storage = dynamic_cast<const TOBADOStorage&>(DatabaseClient().GetStorage());
                backupJob.emplace(KordRegistry(), storage.GetConnectionString());
                backupJob->Start();
            },
            [&] { backupJob.reset(); });

    // The personnel time sheet, where the registry file asks for it. Stopping waits for the step under
    // way, which commits or rolls back whole, before the database client goes.
    if (!prepareOnly && KordRegistry().GetBoolean("PersonnelTimeSheetEnabled", false))
        host.Add(
            "the personnel time-sheet builder", [] { TPersonnelTimeSheet::GetInstance().Activate(); },
            [] { TPersonnelTimeSheet::GetInstance().Deactivate(); });

    if (!prepareOnly) {
        // Drives the hardware: activates the devices, starts the watchdog and takes the card services.
        host.Add(
            "the device manager", [&] { deviceManager = std::make_unique<TDeviceManager>(); },
            [&] { deviceManager.reset(); });
        host.Add(
            "the remote-call manager", [&] { remoteCallManager = std::make_unique<TRemoteCallManager>(); },
            [&] { remoteCallManager.reset(); });
        relay = std::make_unique<TStreamToDatagramConverter>();
        if (TStreamToDatagramConverter::Configure(KordRegistry(), *relay))
            host.Add(
                "the TCP-to-UDP relay", [&] { relay->Open(); }, [&] { relay->Close(); });
    }

    // The web service reads the model the database client loaded; it stops before the client goes.
    if (!prepareOnly && KordRegistry().GetBoolean("WebServiceEnabled", false))
        host.Add(
            "the web service",
            [&] {
                webService = std::make_unique<TKordFcgiService>(KordRegistry().GetString(
                    "WebServiceAddress", TKordFcgiService::DefaultSocketSpecification()));
                webService->Run();
            },
            [&] { webService.reset(); });

    host.Start();
    if (prepareOnly) {
        host.Stop();
        std::cout << "KordService: the database is ready (" << RedactConnectionString(connectionString) << ")"
                  << std::endl;
        return 0;
    }
    std::cout << "KordService " << SoftwareVersionText << ": running on "
              << RedactConnectionString(connectionString) << " (trace files in "
              << TTracer::GetInstance().GetFolder().string() << "); Ctrl+C stops it" << std::endl;
    // The main thread beats the watchdog's heart until a signal stops the service.
    const bool silent = HeartSilenced();
    const timespec period = HeartBeatPeriod();
    int received = -1;
    while (received < 0) {
        if (!silent) TWatchDog::GetSingleton().HeartBit();
        received = sigtimedwait(&signals, nullptr, &period);
    }
    if (ConnectionManagerStopped) {
        Trace("KordService stops: the connection manager gave up after too many errors", tlError);
        host.Stop();
        std::cerr << "KordService: the connection manager gave up after too many errors" << std::endl;
        return 1;
    }
    Trace(std::string("KordService stops (") + strsignal(received) + ")", tlInformation);
    host.Stop();
    std::cout << "KordService: stopped" << std::endl;
    return 0;
}

int ResetAccount() {
    CheckSettings();
    const std::string connectionString =
        TClientAbstract::ConnectionStringForDataSource(TClientAbstract::GetFinalDataSource());
    CheckDatabaseFile(connectionString);
    std::string name, password;
    const bool terminal = isatty(0);
    if (terminal) std::cerr << "Administrator's login: " << std::flush;
    std::getline(std::cin, name);
    if (terminal) {
        std::cerr << "Password: " << std::flush;
        // The password is not shown while it is typed.
        termios shown{};
        tcgetattr(0, &shown);
        termios hidden = shown;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSAFLUSH, &hidden);
        std::getline(std::cin, password);
        tcsetattr(0, TCSAFLUSH, &shown);
        std::cerr << std::endl;
    } else {
        std::getline(std::cin, password);
    }
    const auto file = ProgramDataFolder() / "service-credentials";
    ResetServiceAccount(file, connectionString, name, password);
    std::cout << "KordService: the account \"" << ServiceAccountName << "\" has a new password, written to "
              << file.string() << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    enum {
        mRun,
        mPrepare,
        mReset
    } mode = mRun;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prepare") == 0 && mode == mRun) {
            mode = mPrepare;
        } else if (std::strcmp(argv[i], "--reset-service-account") == 0 && mode == mRun) {
            mode = mReset;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "KordService " << SoftwareVersionText << std::endl;
            return 0;
        } else {
            std::cerr << "KordService: unknown option " << argv[i] << " (KordService --help lists them)"
                      << std::endl;
            return 2;
        }
    }

    // Every thread the process starts inherits the blocked signals; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The database file and everything else the service writes is for the system's group at most.
    umask(027);
    // Errors and information go to the trace files; the console gets each fatal error once, below.
    TTracer::GetInstance().SetMinimalLevel(tlError);

    if (!IsNonUnicodeLanguageCompatible()) {
        std::cerr << "KordService: " << GetNonUnicodeIncompatibilityError() << std::endl;
        return 1;
    }
    try {
        return mode == mReset ? ResetAccount() : Run(mode == mPrepare, signals);
    } catch (const std::exception& e) {
        Trace(std::string("KordService: ") + e.what(), tlError);
        std::cerr << "KordService: " << e.what() << std::endl;
        return 1;
    }
}
