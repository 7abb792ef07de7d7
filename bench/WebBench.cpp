// The web service's panel list of 500 controllers through nginx over HTTPS, four clients at a time on
// kept-alive connections, logged on with a web-access account; beside it, in the same run and through
// the same nginx, the same JSON served as a static file, in alternating turns. Reports requests per second of
// each and vs_bare (the service's rate over the static file's). SQLite in a temporary folder.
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

// Requests answered by four clients asking for the URL for the duration, and the seconds it took.
struct TWebBenchCount {
    double Answered = 0;
    double Seconds = 0;
    double Rate() const { return Seconds > 0 ? Answered / Seconds : 0; }
};

void WebBenchCount(const TNginxServer& nginx, const std::string& url, std::chrono::milliseconds duration,
                   std::atomic<int>& failures, TWebBenchCount& count) {
    std::atomic<int> answered{0};
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + duration;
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
    count.Answered += answered;
    count.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        TWebBenchCount serviceCount, bareCount;
        for (auto _ : state) {
            // Short turns of each, one after the other, so that a change in the machine's load meets both.
            for (int turn = 0; turn < 6; ++turn) {
                WebBenchCount(nginx, serviceUrl, std::chrono::milliseconds(500), failures, serviceCount);
                WebBenchCount(nginx, staticUrl, std::chrono::milliseconds(500), failures, bareCount);
            }
        }
        const double serviceRate = serviceCount.Rate(), bareRate = bareCount.Rate();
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
