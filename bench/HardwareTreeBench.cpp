// Filling the desktop program's hardware tree for an installation of controllers, each with its readers,
// inputs, outputs, fuse, two doors with their access points and a room (rooms in groups of 100), at two
// sizes in the same run: 200 and 2,000 controllers (KORD_BENCH_SMALLEST=1: 20 and 200). Beside each
// fill, interleaved, a bare QTreeWidget is filled with the same nodes, texts and icons in their final
// order, updates suspended, as a program that already knew the tree would fill it. Counters:
// vs_bare_small and vs_bare (the large size), the bare fill's time over the tree's (goal 0.5 or more);
// nodes_small and nodes; and touched_after_change, the nodes the tree touched when one controller was
// renamed in a committed save and the model's change notification reached it (goal 1: the tree is
// never rebuilt for a change). The model lives in an in-memory storage; times are the CPU time of the
// benchmark's thread, on Qt's offscreen platform.
//
// BM_HardwareSelectClick: the hardware selection frame bound to an empty set over the same sites; one
// click moves a controller (with its elements, doors and their points) to the chosen side and rebuilds
// both trees. Counters: click_vs_fill_small and click_vs_fill, the click's time over one fill of the
// whole hardware tree (goal 1 or less: a click costs no more than filling one tree, however many objects
// it moves); click_ms and fill_ms at both sizes.
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/database/objects/OBMemoryStorage.h"
#include "core/database/objects/OBTransaction.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Host.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/TestControllerDriver.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/UnpluggedUnitsNode.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameHardwareView.h"
#include "link/framework/DeviceDriver.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kord;

namespace {

const int32_t SmallControllerCount = bench::SizeOf(200, 20);
const int32_t LargeControllerCount = bench::SizeOf(2000, 200);
constexpr int32_t RoomsPerGroup = 100;
constexpr int Rounds = 3;
// Large requests that settle the allocator after a tree of this size is freed.
constexpr int HardwareSettleRequests = 32;

// One installation in a storage of its own, its collections the model's while it is current.
struct THardwareSite {
    explicit THardwareSite(int32_t controllerCount) {
        TOBTransactionScope scope(Storage);
        // The collections the tree walks, as the root's would be.
        Devices = Collection<TDeviceSet>(_Device, false);
        Doors = Collection<TDoorSet>(_Door, false);
        Rooms = Collection<TRoomSet>(_Room, true);
        RoomGroups = Collection<TRoomGroupSet>(_RoomGroup, true);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        THost* host = THost::Create(Devices, "Tessornet_01 host", nullptr, nullptr, 0, 0, -1);
        TDeviceDriver::CreatePortsByNames(host, {"Ethernet"}, {});
        TPort* ethernet = host->GetPorts()->GetPorts(0);
        TRoomGroup* group = nullptr;
        for (int32_t c = 0; c < controllerCount; ++c) {
            const std::string number = std::to_string(c);
            TController* controller =
                TController::Create(Devices, "Tessornet_01 #" + number, driver, ethernet, 1, c + 1, 0x0105);
            for (int32_t d = 0; d < 2; ++d) {
                auto* door =
                    TModelObject::Create<TPhysicalDoor>(Doors, "Door " + number + "." + std::to_string(d));
                door->SetController(controller);
            }
            if (c % RoomsPerGroup == 0)
                group = TModelObject::Create<TRoomGroup>(RoomGroups,
                                                         "Building " + std::to_string(c / RoomsPerGroup));
            auto* room = TModelObject::Create<TRoom>(Rooms, "Room " + number);
            room->SetParentGroup(group);
            Sample = controller;
        }
        scope.Commit();
    }

    ~THardwareSite() { Devices = nullptr, Doors = nullptr, Rooms = nullptr, RoomGroups = nullptr; }

    template <class T>
    T* Collection(int32_t itemClassId, bool uniqueNames) {
        T* set = TModelSet::Create<T>(nullptr, itemClassId, uniqueNames);
        set->SetStorage(&Storage);
        return set;
    }

    TOBMemoryStorage Storage;
    TController* Sample = nullptr;
};

// The nodes of a filled tree in their final order: parent's index (-1 for the root level), text, icon.
double FillTree(std::unique_ptr<TframeHardwareView>& tree) {
    tree.reset();
    bench::SettleAllocator(HardwareSettleRequests);
    const double start = bench::ThreadSeconds();
    tree = std::make_unique<TframeHardwareView>();
    tree->Activate();
    return bench::ThreadSeconds() - start;
}

void BM_HardwareTreeFill(benchmark::State& state) {
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    CreateUnpluggedUnitsNode();
    std::map<int32_t, QIcon> icons;
    double ratios[2] = {0, 0};
    double fillMs[2] = {0, 0};
    double bareMs[2] = {0, 0};
    size_t nodeCounts[2] = {0, 0};
    int64_t touched = -1;
    for (auto _ : state) {
        for (int size = 0; size < 2; ++size) {
            THardwareSite site(size == 0 ? SmallControllerCount : LargeControllerCount);
            QCoreApplication::sendPostedEvents();
            std::unique_ptr<TframeHardwareView> tree;
            FillTree(tree);
            const std::vector<bench::TBareTreeNode> nodes = bench::BareTreeNodesOf(*tree);
            nodeCounts[size] = nodes.size();
            bench::FillBareTree(nodes, icons, HardwareSettleRequests);
            double bare = 0;
            double ours = 0;
            for (int round = 0; round < Rounds; ++round) {
                bare += bench::FillBareTree(nodes, icons, HardwareSettleRequests);
                ours += FillTree(tree);
            }
            ratios[size] = bare / ours;
            fillMs[size] = ours / Rounds * 1e3;
            bareMs[size] = bare / Rounds * 1e3;
            if (size == 1) {
                const int64_t before = tree->GetNodeTouchCount();
                {
                    TOBTransactionScope scope(site.Storage);
                    site.Sample->SetName("Tessornet_01 renamed");
                    scope.Commit();
                }
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                touched = tree->GetNodeTouchCount() - before;
                if (tree->FindNode(site.Sample)->text(0) != "Tessornet_01 renamed")
                    state.SkipWithError("the renamed controller's node did not follow");
            }
            tree.reset();
            QCoreApplication::sendPostedEvents();
        }
    }
    FreeUnpluggedUnitsNode();
    OperatorRights().Clear();
    state.counters["vs_bare_small"] = ratios[0];
    state.counters["vs_bare"] = ratios[1];
    state.counters["fill_ms_small"] = fillMs[0];
    state.counters["bare_ms_small"] = bareMs[0];
    state.counters["fill_ms"] = fillMs[1];
    state.counters["bare_ms"] = bareMs[1];
    state.counters["nodes_small"] = static_cast<double>(nodeCounts[0]);
    state.counters["nodes"] = static_cast<double>(nodeCounts[1]);
    state.counters["touched_after_change"] = static_cast<double>(touched);
}
BENCHMARK(BM_HardwareTreeFill)->Iterations(1)->Unit(benchmark::kMillisecond);

// One click of the select button on a controller's node, timed; the frame is bound to an empty set.
double ClickController(TframeHardwareSelect& frame, TController* controller) {
    frame.btnUnselectAllClick();
    frame.frameHardwareUnselected->SelectObject(controller);
    bench::SettleAllocator(HardwareSettleRequests);
    const double start = bench::ThreadSeconds();
    frame.btnSelectOne->click();
    return bench::ThreadSeconds() - start;
}

void BM_HardwareSelectClick(benchmark::State& state) {
    bench::DeskApplication();
    TMainThreadDispatcher dispatcher;
    OperatorRights().PermitEverything();
    CreateUnpluggedUnitsNode();
    double ratios[2] = {0, 0};
    double clickMs[2] = {0, 0};
    double fillMs[2] = {0, 0};
    for (auto _ : state) {
        for (int size = 0; size < 2; ++size) {
            THardwareSite site(size == 0 ? SmallControllerCount : LargeControllerCount);
            QCoreApplication::sendPostedEvents();
            TModelSet* target = TModelSet::Create(nullptr, _ModelObject, false);
            {
                TframeHardwareSelect frame;
                frame.SetTargetSet(target);
                std::unique_ptr<TframeHardwareView> tree;
                FillTree(tree);
                ClickController(frame, site.Sample);
                if (!frame.GetSelection()->IsContain(site.Sample))
                    state.SkipWithError("the click did not choose the controller");
                double fill = 0;
                double click = 0;
                for (int round = 0; round < Rounds; ++round) {
                    fill += FillTree(tree);
                    click += ClickController(frame, site.Sample);
                }
                ratios[size] = click / fill;
                clickMs[size] = click / Rounds * 1e3;
                fillMs[size] = fill / Rounds * 1e3;
                tree.reset();
                frame.SetTargetSet(nullptr);
            }
            target->Destroy();
            QCoreApplication::sendPostedEvents();
        }
    }
    FreeUnpluggedUnitsNode();
    OperatorRights().Clear();
    state.counters["click_vs_fill_small"] = ratios[0];
    state.counters["click_vs_fill"] = ratios[1];
    state.counters["click_ms_small"] = clickMs[0];
    state.counters["fill_ms_small"] = fillMs[0];
    state.counters["click_ms"] = clickMs[1];
    state.counters["fill_ms"] = fillMs[1];
}
BENCHMARK(BM_HardwareSelectClick)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
