// The web service's panel list of 500 controllers in contact through nginx over HTTPS, at 16 and at 200
// concurrent clients on kept-alive connections, logged on with a web-access account; beside it, in the same
// run and through the same nginx, the same bytes served as a static file, in alternating turns. Reports each
// one's requests per second, vs_bare (the service's rate over the static file's), the median and 99th
// percentile of each one's answer times and the requests that failed. SQLite in a temporary folder.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

const int WebBenchControllers = bench::SizeOf(500, 50);
const int WebBenchTurns = bench::SizeOf(6, 1);
const auto WebBenchTurnLength = std::chrono::milliseconds(bench::SizeOf(600, 250));
const std::string WebBenchUser = "Tessornet_web";
const std::string WebBenchPassword = "bench-password";

// What the turns of one URL gave: every answer's time, the requests answered and the time it took.
struct TWebBenchTimes {
    std::vector<double> Milliseconds;
    double Seconds = 0;
    int Failures = 0;
    double Rate() const { return Seconds > 0 ? static_cast<double>(Milliseconds.size()) / Seconds : 0; }
    double Percentile(double p) {
        if (Milliseconds.empty()) return 0;
        std::sort(Milliseconds.begin(), Milliseconds.end());
        const auto at = static_cast<size_t>(p * static_cast<double>(Milliseconds.size() - 1));
        return Milliseconds[at];
    }
};

// Every client asks for the URL, one request after the other on its own kept-alive connection, until
// the turn ends.
void WebBenchTurn(std::vector<std::unique_ptr<THttpsClient>>& clients, const std::string& url,
                  std::chrono::milliseconds length, TWebBenchTimes& times) {
    using TClock = std::chrono::steady_clock;
    std::vector<std::vector<double>> perClient(clients.size());
    std::atomic<int> failures{0};
    const auto start = TClock::now();
    const auto end = start + length;
    std::vector<std::thread> threads;
    threads.reserve(clients.size());
    for (size_t c = 0; c < clients.size(); ++c)
        threads.emplace_back([&, c] {
            auto& mine = perClient[c];
            while (TClock::now() < end) {
                const auto sent = TClock::now();
                try {
                    const auto answer = clients[c]->Get(url, WebBenchUser, WebBenchPassword);
                    if (answer.Status != 200) ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(TClock::now() - sent).count());
            }
        });
    for (auto& thread : threads)
        thread.join();
    times.Seconds += std::chrono::duration<double>(TClock::now() - start).count();
    times.Failures += failures;
    for (const auto& mine : perClient)
        times.Milliseconds.insert(times.Milliseconds.end(), mine.begin(), mine.end());
}

void BM_WebPanelListThroughNginx(benchmark::State& state) {
    const auto clientCount = static_cast<size_t>(state.range(0));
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
            for (int i = 0; i < WebBenchControllers; ++i) {
                // In contact, as the service's controllers are: each one's state asks whether a call to it
                // is under way.
                auto* controller = TController::Create(Devices, "Tessornet_" + std::to_string(i + 1), driver,
                                                       nullptr, i + 1, i + 1, 0x0105);
                controller->SetEnabled(true);
                controller->SetInquiredState(isNormal);
            }
            auto* account = TModelObject::Create<TWebAccess>(WebAccesses, WebBenchUser);
            account->SetEnabled(true);
            account->SetPassword(WebBenchPassword);
        },
        "Cannot store the installation", true);
    {
        // As the README sets it up: a Unix socket between nginx and the service.
        const std::string socket = (folder / "web.sock").string();
        TKordFcgiService service(socket);
        service.Run();
        TNginxServer nginx("unix:" + socket);
        const std::string serviceUrl = nginx.Url("/api/devices/panels/?config=all");
        THttpsClient first(nginx.Certificate());
        const auto answer = first.Get(serviceUrl, WebBenchUser, WebBenchPassword);
        std::ofstream(nginx.StaticFolder() / "panels.json") << answer.Body;
        const std::string staticUrl = nginx.Url("/static/panels.json");

        // Each client's connection is made (and its TLS agreed) before the turns are timed.
        std::vector<std::unique_ptr<THttpsClient>> clients;
        for (size_t c = 0; c < clientCount; ++c)
            clients.push_back(std::make_unique<THttpsClient>(nginx.Certificate()));
        TWebBenchTimes warmUp;
        WebBenchTurn(clients, staticUrl, std::chrono::milliseconds(1), warmUp);

        TWebBenchTimes serviceTimes, bareTimes;
        for (auto _ : state) {
            // Short turns of each, one after the other, so that a change in the machine's load meets both.
            for (int turn = 0; turn < WebBenchTurns; ++turn) {
                WebBenchTurn(clients, serviceUrl, WebBenchTurnLength, serviceTimes);
                WebBenchTurn(clients, staticUrl, WebBenchTurnLength, bareTimes);
            }
        }
        if (answer.Status != 200) state.SkipWithError("the panel list was not answered");
        const double serviceRate = serviceTimes.Rate(), bareRate = bareTimes.Rate();
        const double median = serviceTimes.Percentile(0.5), p99 = serviceTimes.Percentile(0.99);
        state.counters["bytes"] = static_cast<double>(answer.Body.size());
        state.counters["requests_per_s"] = serviceRate;
        state.counters["bare_per_s"] = bareRate;
        state.counters["vs_bare"] = bareRate > 0 ? serviceRate / bareRate : 0;
        state.counters["p50_ms"] = median;
        state.counters["p99_ms"] = p99;
        state.counters["p99_vs_p50"] = median > 0 ? p99 / median : 0;
        state.counters["bare_p50_ms"] = bareTimes.Percentile(0.5);
        state.counters["bare_p99_ms"] = bareTimes.Percentile(0.99);
        state.counters["errors"] = serviceTimes.Failures + bareTimes.Failures;
    }
    Root().Reset();
    Devices = nullptr;
    WebAccesses = nullptr;
    DatabaseClient().Disconnect();
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_WebPanelListThroughNginx)
    ->ArgName("clients")
    ->Arg(16)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
