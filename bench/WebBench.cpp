// The web service's panel list of 500 controllers through nginx over HTTPS, four clients at a time on
// kept-alive connections, logged on with a web-access account; beside it, in the same run and through
// the same nginx, the same JSON served as a static file. Reports requests per second of each and vs_bare
// (the service's rate over the static file's). SQLite in a temporary folder.
#include "BenchSize.h"
#include "core/database/OBClient.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/settings/WebAccess.h"
#include "support/NginxServer.h"
#include "web/KordFcgiService.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

const int WebBenchControllers = bench::SizeOf(500, 50);
constexpr int WebBenchClients = 4;
const std::string WebBenchUser = "Tessornet_web";
const std::string WebBenchPassword = "bench-password";

// Requests per second of four clients asking for the URL for the duration.
double WebBenchRate(const TNginxServer& nginx, const std::string& url, std::chrono::milliseconds duration,
                    std::atomic<int>& failures) {
    std::atomic<int> answered{0};
    const auto end = std::chrono::steady_clock::now() + duration;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < WebBenchClients; ++c)
        clients.emplace_back([&] {
            THttpsClient client(nginx.Certificate());
            while (std::chrono::steady_clock::now() < end) {
                try {
                    const auto answer = client.Get(url, WebBenchUser, WebBenchPassword);
                    if (answer.Status != 200) ++failures;
                    ++answered;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& client : clients)
        client.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return answered / seconds;
}

void BM_WebPanelListThroughNginx(benchmark::State& state) {
    char pattern[] = "/tmp/kordwebbench.XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    TOBADOStorage::SetServiceAccount({"bench", "secret"});
    DatabaseClient().Connect("bench", "secret", "sqlite:" + (folder / "Tessornet.db").string());
    DoInTransaction(
        [] {
            Root().Initialize(DatabaseClient().GetStorage());
            InitializeControllers();
            InitializeWebAccessCollections();
            auto driver = std::make_shared<TTestControllerDriver>(20, "Dravo62");
            for (int i = 0; i < WebBenchControllers; ++i)
                TController::Create(Devices, "Tessornet_" + std::to_string(i + 1), driver, nullptr, i + 1,
                                    i + 1, 0x0105);
            auto* account = TModelObject::Create<TWebAccess>(WebAccesses, WebBenchUser);
            account->SetEnabled(true);
            account->SetPassword(WebBenchPassword);
        },
        "Cannot store the installation", true);
    {
        TKordFcgiService service("127.0.0.1:" + std::to_string(FreeLoopbackPort()));
        service.Run();
        TNginxServer nginx(service.GetPort());
        const std::string serviceUrl = nginx.Url("/api/devices/panels/?config=all");
        THttpsClient first(nginx.Certificate());
        const auto answer = first.Get(serviceUrl, WebBenchUser, WebBenchPassword);
        std::ofstream(nginx.StaticFolder() / "panels.json") << answer.Body;
        const std::string staticUrl = nginx.Url("/static/panels.json");
        std::atomic<int> failures{0};
        double serviceRate = 0, bareRate = 0;
        for (auto _ : state) {
            serviceRate = WebBenchRate(nginx, serviceUrl, std::chrono::seconds(3), failures);
            bareRate = WebBenchRate(nginx, staticUrl, std::chrono::seconds(3), failures);
        }
        if (answer.Status != 200 || failures > 0) state.SkipWithError("a request failed");
        state.counters["bytes"] = static_cast<double>(answer.Body.size());
        state.counters["requests_per_s"] = serviceRate;
        state.counters["bare_per_s"] = bareRate;
        state.counters["vs_bare"] = bareRate > 0 ? serviceRate / bareRate : 0;
    }
    Root().Reset();
    Devices = nullptr;
    WebAccesses = nullptr;
    DatabaseClient().Disconnect();
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_WebPanelListThroughNginx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
