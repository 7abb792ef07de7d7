// The cards of a radio-bus antipassback master: TApbDataCalculator over 5,000 and over 50,000 cards (two
// per holder, every holder's group reaching the master's one zone) in the same run, each size with a
// master of its own whose numbers were given by an earlier calculation (the load of every day after the
// first). Beside it, the bare side of the same work on the same database: one prepared SELECT of the
// master's stored numbers into a hash map (PostgreSQL's result in binary form), then the 44-byte record
// of every card from a plain array of (code bytes, holder id). Counters: ns_per_card at both sizes,
// growth (the per-card time at the larger size over that at the smaller; linear work keeps it near 1),
// s_large, and vs_bare at both sizes (the bare time over the calculation's; goal: at least 0.5).
// SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in a database of its own.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "core/access/Room.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/schema/Metadata.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/Port.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolderApbData.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Personnel.h"
#include "link/srd/ApbDataCalculator.h"
#include "link/tables/PacketCard.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using namespace kord;

namespace {

const int32_t SmallCards = bench::SizeOf(5000, 200);
const int32_t LargeCards = bench::SizeOf(50000, 2000);

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A master with a lock behind it whose door leads into a room of its own: one zone besides the outside.
TController* AddMaster(const std::string& suffix, TPersonGroup* staff) {
    static auto masterDriver = std::make_shared<test::TTestControllerDriver>(590, "Tessor RC A");
    static auto lockDriver = std::make_shared<test::TTestControllerDriver>(73, "Tessor NX5");
    TController* master =
        TController::Create(Devices, "Tessornet_01 " + suffix, masterDriver, nullptr, 1, 1, 0x0105);
    master->SetSerial("4B00000001" + suffix);
    TController* lock = TController::Create(Devices, "Tessornet_02 " + suffix, lockDriver,
                                            TPort::Create(master, "SRD"), 1, 2, 0x0105);
    lock->SetSerial("4B00000002" + suffix);
    lock->SetApbMaster(master);
    auto* door = TModelObject::Create<TPhysicalDoor>(Doors, "Front " + suffix);
    lock->GetDoors()->Add(door);
    door->SetAntipassback(apbCommon);
    TModelObject::Create<TRoom>(Rooms, "Lobby " + suffix)->GetEntrances()->Add(door->GetEntrance());
    staff->GetAccess()->GetAccesses()->AddAccessPoint(door->GetEntrance());
    return master;
}

// What the bare side starts from: each card's identifier bytes and its holder's object id.
struct TBareCard {
    std::array<uint8_t, 5> Id;
    int64_t Holder;
};

std::vector<TBareCard> BareCards(const std::vector<TCard*>& cards) {
    std::vector<TBareCard> bare;
    bare.reserve(cards.size());
    for (TCard* card : cards) {
        TBareCard item{};
        HexToByteArray(card->GetCardCodeForReaderType(rt42Bit), item.Id, 4);
        item.Holder = TOBPersistent::GetPersistentObjectId(card->GetCardHolder()).Value;
        bare.push_back(item);
    }
    return bare;
}

// The records by hand from the numbers read.
std::size_t BareRecords(const std::vector<TBareCard>& cards,
                        const std::unordered_map<int64_t, int32_t>& numbers) {
    std::vector<uint8_t> records(cards.size() * TQhxAbrinMcCardEx::Size);
    std::size_t count = 0;
    for (const TBareCard& card : cards) {
        auto it = numbers.find(card.Holder);
        if (it == numbers.end()) continue;
        uint8_t* record = records.data() + count++ * TQhxAbrinMcCardEx::Size;
        std::copy(card.Id.begin(), card.Id.end(), record);
        record[40] = static_cast<uint8_t>(it->second);
        record[41] = static_cast<uint8_t>(it->second >> 8);
        record[42] = 0xFE;
        record[43] = 0xFF;
    }
    benchmark::DoNotOptimize(records.data());
    return count;
}

void CalculateApbData(benchmark::State& state, const std::string& connectionString, bool postgres) {
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    DatabaseClient().Connect("tester", "secret", connectionString);
    auto& storage = dynamic_cast<TOBADOStorage&>(DatabaseClient().GetStorage());
    std::array<TController*, 2> masters{};
    std::array<std::vector<TCard*>, 2> cards;
    {
        TOBTransactionScope transaction(storage);
        Root().Initialize(storage);
        auto* staff = TCardHolder::Create<TPersonGroup>(Personnel, "Staff", nullptr);
        masters[0] = AddMaster("A1", staff);
        masters[1] = AddMaster("B1", staff);
        for (int32_t holder = 0; holder < LargeCards / 2; ++holder) {
            TPerson* person =
                TCardHolder::Create<TPerson>(Personnel, "Holder " + std::to_string(holder), staff);
            for (int32_t i = 0; i < 2; ++i) {
                char code[11];
                std::snprintf(code, sizeof code, "%08X%02X", static_cast<unsigned>(holder) * 2654435761u, i);
                TCard* card =
                    TCard::Create(Cards, "Card " + std::to_string(holder) + "/" + std::to_string(i), code);
                card->SetCardType(ctEnabled);
                card->SetCardHolder(person);
                if (holder < SmallCards / 2) cards[0].push_back(card);
                cards[1].push_back(card);
            }
        }
        transaction.Commit();
    }
    // The first calculation gives and stores the numbers.
    auto calculate = [&](int size) {
        TOBTransactionScope transaction(storage);
        TApbDataCalculator calculator(masters[static_cast<std::size_t>(size)]);
        calculator.Calculate(cards[static_cast<std::size_t>(size)]);
        transaction.Commit();
        return calculator.GetCount();
    };
    for (int size : {0, 1})
        if (calculate(size) != static_cast<int32_t>(cards[static_cast<std::size_t>(size)].size())) {
            state.SkipWithError("not every card got a record");
            for (auto _ : state) {}
            return;
        }

    const TMetadata& metadata = storage.GetMainMetadata();
    const std::string sql =
        "SELECT " + QuoteIdentifier(TMetadata::GetColumnNameForField(_CardHolderApbData_CardHolder)) + ", " +
        QuoteIdentifier(TMetadata::GetColumnNameForField(_CardHolderApbData_UserId)) + " FROM " +
        metadata.GetTableNameForClass(_CardHolderApbData) + " WHERE " +
        QuoteIdentifier(TMetadata::GetColumnNameForField(_CardHolderApbData_Controller));
    std::array<std::vector<TBareCard>, 2> bareCards{BareCards(cards[0]), BareCards(cards[1])};
    std::unique_ptr<bench::TBareSqlite> sqlite;
    std::unique_ptr<bench::TBarePg> pg;
    sqlite3_stmt* select = nullptr;
    if (postgres) {
        pg = std::make_unique<bench::TBarePg>(connectionString);
        pg->Prepare("numbers", sql + " = $1", 1);
    } else {
        sqlite = std::make_unique<bench::TBareSqlite>(connectionString.substr(std::string("sqlite:").size()));
        select = sqlite->Prepare(sql + " = ?");
    }
    // The bare side: the master's numbers read into a map, then the records.
    auto bare = [&](int size) {
        const int64_t master =
            TOBPersistent::GetPersistentObjectId(masters[static_cast<std::size_t>(size)]).Value;
        std::unordered_map<int64_t, int32_t> numbers;
        if (pg) {
            const std::string id = std::to_string(master);
            PGresult* result = pg->ReadBinary("numbers", {id.c_str()});
            numbers.reserve(static_cast<std::size_t>(PQntuples(result)));
            for (int row = 0; row < PQntuples(result); ++row)
                numbers.emplace(bench::TBarePgValue::Of(result, row, 0).Integer,
                                static_cast<int32_t>(bench::TBarePgValue::Of(result, row, 1).Integer));
            PQclear(result);
        } else {
            sqlite3_bind_int64(select, 1, master);
            while (sqlite3_step(select) == SQLITE_ROW)
                numbers.emplace(sqlite3_column_int64(select, 0), sqlite3_column_int(select, 1));
            sqlite3_reset(select);
        }
        return BareRecords(bareCards[static_cast<std::size_t>(size)], numbers);
    };

    std::array<double, 2> project{}, bareTime{};
    int64_t rounds = 0;
    for (auto _ : state) {
        for (int size : {0, 1}) {
            auto start = std::chrono::steady_clock::now();
            const int32_t count = calculate(size);
            project[static_cast<std::size_t>(size)] += Seconds(std::chrono::steady_clock::now() - start);
            start = std::chrono::steady_clock::now();
            const std::size_t bareCount = bare(size);
            bareTime[static_cast<std::size_t>(size)] += Seconds(std::chrono::steady_clock::now() - start);
            if (bareCount != static_cast<std::size_t>(count)) state.SkipWithError("the two sides differ");
        }
        ++rounds;
    }
    const auto perCard = [&](const std::array<double, 2>& times, int size) {
        return times[static_cast<std::size_t>(size)] / static_cast<double>(rounds) /
               static_cast<double>(cards[static_cast<std::size_t>(size)].size()) * 1e9;
    };
    state.counters["ns_per_card_" + std::to_string(SmallCards)] = perCard(project, 0);
    state.counters["ns_per_card_" + std::to_string(LargeCards)] = perCard(project, 1);
    state.counters["growth"] = perCard(project, 1) / perCard(project, 0);
    state.counters["s_large"] = project[1] / static_cast<double>(rounds);
    state.counters["vs_bare_" + std::to_string(SmallCards)] = bareTime[0] / project[0];
    state.counters["vs_bare_" + std::to_string(LargeCards)] = bareTime[1] / project[1];

    Root().Reset();
    Devices = nullptr;
    Cards = nullptr;
    DatabaseClient().Disconnect();
}

void BM_ApbCalculatorSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("apbcalculator",
                              [&](const std::string& database) { CalculateApbData(state, database, false); });
}

void BM_ApbCalculatorPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "apbcalculator", [&](const std::string& database) {
        CalculateApbData(state, database, true);
    });
}

} // namespace

BENCHMARK(BM_ApbCalculatorSqlite)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApbCalculatorPostgres)->Iterations(5)->Unit(benchmark::kMillisecond);
