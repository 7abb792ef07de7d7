// One save of 100,000 new cardholder-sized objects (seven simple fields and an array of three group
// ids) through the object writers: rows and ids, then the columns and side-table items, in one
// transaction. SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG in a schema of its own
// (skipped without it). Reports objects per second.
#include "core/database/base/OBCommon.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/schema/Metadata.h"
#include "core/database/storage/ADOObjectConstructor.h"
#include "core/database/storage/ADOObjectWriter.h"
#include "rtl/SoftwareVersion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

using namespace kord;

namespace {

constexpr int ObjectCount = 100000;

int32_t _BenchGroup = -1, _BenchGroup_Name = -1;
int32_t _BenchHolder = -1, _BenchHolder_FirstName = -1, _BenchHolder_LastName = -1, _BenchHolder_Number = -1,
        _BenchHolder_Birthday = -1, _BenchHolder_Enabled = -1, _BenchHolder_Pin = -1,
        _BenchHolder_Comment = -1, _BenchHolder_Groups = -1;

class TBenchGroup : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TBenchGroup, TOBPersistent>(_BenchGroup, "TBenchGroup")
            .String(_BenchGroup_Name, &TBenchGroup::FName, "FName");
    }
    std::string FName;
};

class TBenchHolder : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TBenchHolder, TOBPersistent>(_BenchHolder, "TBenchHolder")
            .String(_BenchHolder_FirstName, &TBenchHolder::FFirstName, "FFirstName")
            .String(_BenchHolder_LastName, &TBenchHolder::FLastName, "FLastName")
            .Integer(_BenchHolder_Number, &TBenchHolder::FNumber, "FNumber")
            .DateTime(_BenchHolder_Birthday, &TBenchHolder::FBirthday, "FBirthday")
            .Boolean(_BenchHolder_Enabled, &TBenchHolder::FEnabled, "FEnabled")
            .Cardinal(_BenchHolder_Pin, &TBenchHolder::FPin, "FPin")
            .String(_BenchHolder_Comment, &TBenchHolder::FComment, "FComment")
            .ObjectIdArray<TBenchGroup>(_BenchHolder_Groups, &TBenchHolder::FGroups, "FGroups");
    }
    std::string FFirstName;
    std::string FLastName;
    int32_t FNumber = 0;
    double FBirthday = 0;
    bool FEnabled = false;
    uint32_t FPin = 0;
    std::string FComment;
    TObjectIdDynArray FGroups;
};

TAutoInitMetadata<TBenchHolder> BenchHolderMetadata;

// A fresh database for one run: its connection string, and what removes it afterwards.
struct TBenchDatabase {
    std::string ConnectionString;
    std::function<void()> Remove;
};

void SaveCardHolders(benchmark::State& state, const std::function<TBenchDatabase()>& makeDatabase) {
    SetRequiredDatabaseVersion(SoftwareVersion);
    for (auto _ : state) {
        state.PauseTiming();
        const TBenchDatabase database = makeDatabase();
        {
            auto connection = OpenSqlConnection(database.ConnectionString);
            TMetadata metadata(*connection, false);
            metadata.SetDatabaseName("Tessornet");
            metadata.SetMetadata();
            TADOObjectConstructor constructor(metadata);
            TADOObjectWriter writer(metadata);
            TOBModificationList list(nullptr);
            TOBModification& record = list.AddModification();
            connection->BeginWrite();
            TObjectIdDynArray groups;
            for (const char* name : {"Staff", "Visitors", "Night shift"}) {
                groups.push_back(constructor.CreateObject(_BenchGroup));
                record.PrepareToLoading(mkConstruction, groups.back(), _BenchGroup);
                record.SetFieldValue(_BenchGroup_Name, std::string(name));
                writer.UpdateObject(record);
            }
            connection->Commit();
            state.ResumeTiming();

            connection->BeginWrite();
            for (int i = 0; i < ObjectCount; ++i) {
                const TObjectId id = constructor.CreateObject(_BenchHolder);
                record.PrepareToLoading(mkConstruction, id, _BenchHolder);
                record.SetFieldValue(_BenchHolder_FirstName, "Firstname" + std::to_string(i));
                record.SetFieldValue(_BenchHolder_LastName, "Lastname" + std::to_string(i));
                record.SetFieldValue(_BenchHolder_Number, int64_t{100000 + i});
                record.SetFieldValue(_BenchHolder_Birthday, 25000.0 + i % 20000);
                record.SetFieldValue(_BenchHolder_Enabled, i % 10 != 0);
                record.SetFieldValue(_BenchHolder_Pin, int64_t{1000 + i % 9000});
                record.SetFieldValue(_BenchHolder_Comment, std::string("Badge issued at the front desk"));
                record.SetFieldValue(_BenchHolder_Groups,
                                     TObjectIdDynArray{groups[i % 3], groups[(i + 1) % 3], groups[2]});
                writer.UpdateObject(record);
            }
            connection->Commit();
            state.PauseTiming();
        }
        database.Remove();
        state.ResumeTiming();
    }
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(ObjectCount) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

int RunNumber = 0;

void BM_SaveCardHoldersSqlite(benchmark::State& state) {
    SaveCardHolders(state, [] {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("kordbench-" + std::to_string(getpid()) + "-" + std::to_string(RunNumber++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return TBenchDatabase{"sqlite:" + (folder / "Tessornet.db").string(),
                              [folder] { std::filesystem::remove_all(folder); }};
    });
}

void BM_SaveCardHoldersPostgres(benchmark::State& state) {
    const char* server = std::getenv("KORD_TEST_PG");
    if (!server || !*server) {
        state.SkipWithError("KORD_TEST_PG is not set");
        for (auto _ : state) {}
        return;
    }
    const std::string admin = server;
    SaveCardHolders(state, [admin] {
        const std::string schema =
            "kordbench_" + std::to_string(getpid()) + "_" + std::to_string(RunNumber++);
        auto connection = OpenSqlConnection(admin);
        connection->Execute("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
        connection->Execute("CREATE SCHEMA \"" + schema + "\"");
        // Every statement of the run works in its own schema.
        const std::string connectionString =
            admin + (admin.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
        return TBenchDatabase{connectionString, [admin, schema] {
                                  OpenSqlConnection(admin)->Execute("DROP SCHEMA IF EXISTS \"" + schema +
                                                                    "\" CASCADE");
                              }};
    });
}

} // namespace

BENCHMARK(BM_SaveCardHoldersSqlite)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SaveCardHoldersPostgres)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
