#pragma once
// One client of the test's database, as one program would have it, waits for what another client's
// commit brings, and the fixture that lets such clients in.
#include "core/database/ADOClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/events/ADOEventLogStorage.h"
#include "rtl/SoftwareVersion.h"
#include "support/EngineFixture.h"
#include "support/InTransaction.h"
#include "support/WaitFor.h"

#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace kord::test {

struct TClient {
    explicit TClient(const std::string& connectionString, const std::string& user = "tester",
                     const std::string& password = "secret")
        : Client(connectionString) {
        LendKeptModelSchema(connectionString);
        Storage = dynamic_cast<TOBADOStorage*>(Client.Connect(user, password));
    }
    // The process's event log lets go of this client's storage, as a program lets go before it
    // disconnects; a later test would otherwise find it bound to a storage that is gone.
    ~TClient() {
        if (Storage && ADOEventLogStorage().GetStorage() == Storage) ADOEventLogStorage().Finalize();
    }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;
    TOBDatabase& Database() { return Storage->GetDatabase(); }

    // This client's own instance of an object that another client holds.
    template <class T>
    T* LoadIn(const T* object) {
        return dynamic_cast<T*>(Storage->GetObject(object->GetObjectId()));
    }

    template <class Fn>
    void InTransaction(Fn&& fn) {
        test::InTransaction(*Storage, std::forward<Fn>(fn));
    }

    TADOClient Client;
    TOBADOStorage* Storage = nullptr;
};

// Looks under the storage's lock: its writer thread applies other clients' changes.
template <class Condition>
bool WaitInStorage(TOBStorage& storage, Condition condition) {
    return WaitFor([&] {
        storage.lock();
        const bool done = condition();
        storage.unlock();
        return done;
    });
}

// Starts a program beside the test program with the arguments, in this process's environment with the
// given variables set (and its files as the actions say, when given); answers its process id, or 0 when
// it could not start. The test's schema or database, when an argument or variable names it and it is
// still empty, is given the kept model schema first.
inline pid_t StartTestProgram(const std::string& name, std::vector<std::string> arguments,
                              const std::vector<std::pair<std::string, std::string>>& environment = {},
                              const posix_spawn_file_actions_t* files = nullptr) {
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
    // A program that is the test's first client finds the kept model schema there, as a client of this
    // process would, instead of making every table itself.
    for (const auto& argument : arguments)
        LendKeptModelSchema(argument);
    for (const auto& variable : environment)
        LendKeptModelSchema(variable.second);
    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        bool replaced = false;
        for (const auto& [key, value] : environment)
            replaced = replaced || text.rfind(key + "=", 0) == 0;
        if (!replaced) variables.push_back(text);
    }
    for (const auto& [key, value] : environment)
        variables.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, program.c_str(), files, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

// Starts kord_test_client (see TestClientProcess.cpp).
inline pid_t StartClientProcess(std::vector<std::string> arguments) {
    return StartTestProgram("kord_test_client", std::move(arguments));
}

// Waits for a started client; true when it ended with status 0.
inline bool ClientProcessSucceeded(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The account the test clients log on with (created with a new database). The software's database
// version is required by the model's root unit, which every program linking the core has.
class StorageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Stands for the service's account, whose password the service draws itself.
        TOBADOStorage::SetServiceAccount({"tester", "secret", TPasswordHash::DrawnPasswordIterations});
    }
};

} // namespace kord::test
