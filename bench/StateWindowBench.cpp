// The Control window over a site of controllers on the host's network, two doors each (the controllers
// of the site have two access points), in one run: opening it (rows made, sorted, shown) over 100 and
// over 1,000 controllers (KORD_BENCH_SMALLEST=1: 10 and 100), and a burst of 1,000 door-state changes
// (100 when smallest) committed by a second client until every row shows them, interleaved with the
// same burst reaching a bare window registered for the access points' changes, which only notes each
// one. Counters: open_small_ms and open_large_ms (the benchmark thread's CPU time), open_ratio, the
// large over the small (goal: 12 or less for ten times the site); burst_ms and bare_burst_ms (wall
// time from the commit, medians of the rounds), vs_bare, the window's over the bare one's (goal: 2 or
// less). SQLite in a temporary folder, the change notice polled as the installation has it.
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "TreeBench.h"

#include "core/database/ADOClient.h"
#include "core/database/OBClient.h"
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/HardwareStateTexts.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/model/Root.h"
#include "core/registry/KordRegistry.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/monitoring/frmStateInformation.h"
#include "link/framework/DeviceDriver.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "rtl/SoftwareVersion.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_set>
#include <vector>

using namespace kord;

namespace {

using TClock = std::chrono::steady_clock;

const int SmallSite = bench::SizeOf(100, 10);
const int LargeSite = bench::SizeOf(1000, 100);
const int BurstSize = bench::SizeOf(1000, 100);
constexpr int BurstRounds = 3;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The bare side: a window registered for the access points' changes that only notes each one.
class TBareReceiver : public QObject {
public:
    explicit TBareReceiver(std::unordered_set<const TObject*> points) : FWaiting(std::move(points)) {
        RegisterHandle(this, NotificationMask(nmChanged), _PhysicalAccessPoint);
    }
    ~TBareReceiver() override { UnregisterHandle(this); }
    bool Done() const { return FWaiting.empty(); }
    void Expect(int32_t mode) { FMode = mode; }

protected:
    bool event(QEvent* event) override {
        if (event->type() != TWindowNotificationEvent::EventType()) return QObject::event(event);
        const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
        TModelReadLock model;
        if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(notification.GetObject());
            point && point->GetMode() == FMode)
            FWaiting.erase(point);
        return true;
    }

private:
    std::unordered_set<const TObject*> FWaiting;
    int32_t FMode = 0;
};

// The site in the program's own database client, the doors' entrances as a second client holds them.
struct TStateWindowSite {
    explicit TStateWindowSite(const std::string& connection) : Connection(connection) {
        StartDriverUnit();
        RegisterStaticDrivers(*Drivers);
        RegisterHostDrivers(*Drivers);
        DatabaseClient().Connect("bench", "bench", Connection);
        TOBStorage& storage = DatabaseClient().GetStorage();
        Change([&] { Root().Initialize(storage); });
        Change([&] {
            if (Host) return;
            TDeviceDriver::AddNewDevice(255, "Tessornet host", nullptr, 0);
            if (Host) TDeviceDriver::CreatePortsByNames(Host, {"Ethernet"}, {});
        });
        std::lock_guard lock(storage);
        for (int32_t i = 0; Host && i < Host->GetPorts()->GetCount(); ++i)
            if (Host->GetPorts()->GetPorts(i)->GetName() == "Ethernet")
                Ethernet = Host->GetPorts()->GetPorts(i);
        if (!Ethernet) throw std::runtime_error("The host has no network port");
    }
    ~TStateWindowSite() {
        Other.reset();
        {
            TWindowNotifierLock notifications;
            Root().Reset();
        }
        DatabaseClient().Disconnect();
        EndDriverUnit();
    }
    template <class Fn>
    void Change(Fn&& fn) {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(DatabaseClient().GetStorage());
        fn();
        transaction.Commit();
    }
    // Controllers up to the count, each with two doors, a hundred to a transaction.
    void Grow(int controllers) {
        while (Controllers < controllers) {
            Change([&] {
                for (int n = 0; n < 100 && Controllers < controllers; ++n, ++Controllers) {
                    const std::string name = "Tessornet_" + std::to_string(Controllers + 1);
                    auto* controller =
                        dynamic_cast<TController*>(TDeviceDriver::AddNewDevice(577, name, Ethernet, 0));
                    if (!controller) throw std::runtime_error("No controller made");
                    for (int d = 0; d < 2; ++d) {
                        auto* door =
                            TModelObject::Create<TPhysicalDoor>(Doors, name + " door " + std::to_string(d));
                        controller->GetDoors()->Add(door);
                        Entrances.push_back(door->GetPhysicalEntrance());
                    }
                }
            });
        }
    }
    // The second client sets the mode of the first entrances in one commit; answers the commit's moment.
    TClock::time_point Burst(int count, int32_t mode) {
        if (!Other) {
            Other = std::make_unique<TADOClient>(Connection);
            OtherStorage = Other->Connect("bench", "bench");
        }
        TOBTransactionScope transaction(*OtherStorage);
        for (int i = 0; i < count; ++i)
            if (auto* point =
                    dynamic_cast<TPhysicalAccessPoint*>(OtherStorage->GetObject(Entrances[i]->GetObjectId())))
                point->ChangeHardwareState(ElementStateWord(static_cast<uint32_t>(mode), 0, 0));
        transaction.Commit();
        return TClock::now();
    }

    std::string Connection;
    TPort* Ethernet = nullptr;
    int Controllers = 0;
    std::vector<TPhysicalAccessPoint*> Entrances;
    std::unique_ptr<TADOClient> Other;
    TOBStorage* OtherStorage = nullptr;
};

double OpenWindow() {
    const double start = bench::ThreadSeconds();
    TfrmStateInformation window;
    window.resize(520, 600);
    window.show();
    QCoreApplication::processEvents();
    return bench::ThreadSeconds() - start;
}

template <class Condition>
void Until(Condition condition) {
    const auto end = TClock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (TClock::now() > end) throw std::runtime_error("The burst did not arrive");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void BM_StateWindow(benchmark::State& state) {
    SetRequiredDatabaseVersion(SoftwareVersion);
    TOBADOStorage::SetServiceAccount({"bench", "bench"});
    if (!KordRegistry().SetBoolean("", "NotifierDisabled", true) ||
        !KordRegistry().SetInteger("", "DatabasePollTimeoutInSeconds", 1)) {
        state.SkipWithError("The registry file cannot be written");
        return;
    }
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    auto database = bench::TBenchDatabase::Sqlite("statewindow");
    for (auto _ : state) {
        TStateWindowSite site(database->GetConnectionString());
        site.Grow(SmallSite);
        OpenWindow(); // pictures and fonts made once
        const double small = OpenWindow();
        site.Grow(LargeSite);
        const double large = OpenWindow();

        std::vector<double> window, bare;
        int32_t mode = apmClosed;
        for (int round = 0; round < BurstRounds; ++round) {
            {
                TfrmStateInformation shown;
                shown.show();
                QCoreApplication::processEvents();
                mode = mode == apmOpened ? apmClosed : apmOpened;
                const std::string text = AccessPointModeStrings[static_cast<size_t>(mode)];
                const auto start = site.Burst(BurstSize, mode);
                Until([&] {
                    TModelReadLock model;
                    for (int i = 0; i < BurstSize; ++i)
                        if (QTreeWidgetItem* row =
                                shown.FindRow(site.Entrances[static_cast<size_t>(i)]->GetPhysicalDoor());
                            !row || !row->text(1).startsWith(QString::fromStdString(text)))
                            return false;
                    return true;
                });
                window.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
            }
            std::unordered_set<const TObject*> points(site.Entrances.begin(),
                                                      site.Entrances.begin() + BurstSize);
            TBareReceiver receiver(std::move(points));
            mode = mode == apmOpened ? apmClosed : apmOpened;
            receiver.Expect(mode);
            const auto start = site.Burst(BurstSize, mode);
            Until([&] { return receiver.Done(); });
            bare.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
        }
        state.counters["open_small_ms"] = small * 1000;
        state.counters["open_large_ms"] = large * 1000;
        state.counters["open_ratio"] = small > 0 ? large / small : 0;
        state.counters["burst_ms"] = Median(window);
        state.counters["bare_burst_ms"] = Median(bare);
        state.counters["vs_bare"] = Median(bare) > 0 ? Median(window) / Median(bare) : 0;
    }
    OperatorRights().Clear();
}

BENCHMARK(BM_StateWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
