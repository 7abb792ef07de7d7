// The controller service: connects the database client (creating or checking the schema), then runs
// as a console process until SIGTERM or SIGINT.
//
//   KordService              run
//   KordService --prepare    create or check the database, then exit (installers, tests)
#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/model/ModelStrings.h"
#include "core/model/Root.h"
#include "core/settings/KordRegistry.h"
#include "rtl/Trace.h"
#include "service/BackupJobRunner.h"
#include "service/ServiceCredentials.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>

using namespace kord;

namespace {

int Usage() {
    std::cerr << "usage: KordService [--prepare]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool prepareOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prepare") == 0)
            prepareOnly = true;
        else
            return Usage();
    }
    // Every thread the process starts inherits the blocked signals; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The database file and everything else the service writes is for the system's group at most.
    umask(027);
    TTracer::GetInstance().SetEcho(true);
    TTracer::GetInstance().SetMinimalLevel(tlError);
    if (!IsNonUnicodeLanguageCompatible()) {
        std::cerr << GetNonUnicodeIncompatibilityError() << std::endl;
        return 1;
    }
    try {
        const auto credentials = LoadOrCreateServiceCredentials(ProgramDataFolder() / "service-credentials");
        TOBADOStorage::SetServiceAccount({credentials.Name, credentials.Password});
        DatabaseClient().Connect(credentials.Name, credentials.Password);
        Trace("KordService connected as " + credentials.Name, tlInformation);
        // The model's root and its collections: loaded, or created in a new database.
        DoInTransaction([] { Root().Initialize(DatabaseClient().GetStorage()); },
                        "Cannot load data from database", true);
        if (prepareOnly) {
            Root().Reset();
            DatabaseClient().Disconnect();
            Trace("The database is ready", tlInformation);
            return 0;
        }
        const auto& storage = dynamic_cast<const TOBADOStorage&>(DatabaseClient().GetStorage());
        TBackupJobRunner backupJob(KordRegistry(), storage.GetConnectionString());
        backupJob.Start();
        int received = 0;
        sigwait(&signals, &received);
        Trace(std::string("KordService stops (") + strsignal(received) + ")", tlInformation);
        backupJob.Stop();
        Root().Reset();
        DatabaseClient().Disconnect();
    } catch (const std::exception& e) {
        std::cerr << "KordService: " << e.what() << std::endl;
        Trace(std::string("KordService: ") + e.what(), tlError);
        return 1;
    }
    return 0;
}
