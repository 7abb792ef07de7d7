// Placing access points in rooms on sites of growing size: each step moves a door's entrance into the
// other of two rooms, which takes it (and the door's exit) out of the room that held it. The time per
// move should not grow with the number of rooms. Objects without storage, as an editor's copies are.
#include "core/access/Door.h"
#include "core/access/Room.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kord;

namespace {

void BM_MoveDoorBetweenRooms(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    TRoomSet* rooms = TRoomSet::Create(nullptr, true);
    TDoorSet* doors = TDoorSet::Create(nullptr, true);
    // Every room of the site has a door of its own.
    for (int32_t i = 0; i < count; ++i) {
        TDoor* door = TModelObject::Create<TDoor>(doors, "Tessornet_01 door " + std::to_string(i));
        door->SetDoorType(dtTwoSided);
        TModelObject::Create<TRoom>(rooms, "Room " + std::to_string(i))
            ->GetEntrances()
            ->Add(door->GetEntrance());
    }
    TAccessPoint* entrance = doors->GetDoor(count / 2)->GetEntrance();
    TRoom* first = rooms->GetRoom(0);
    TRoom* last = rooms->GetRoom(count - 1);
    bool toFirst = true;
    for (auto _ : state) {
        (toFirst ? first : last)->GetEntrances()->Add(entrance);
        toFirst = !toFirst;
    }
    benchmark::DoNotOptimize(rooms->GetRoomByEntrance(entrance));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveDoorBetweenRooms)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace
