// The personnel import of a delimited text file, one transaction per line (each line split, checked,
// its department and employee looked up by name, made, given the default field group and its personnel
// number and post fields), at 1,000 and 10,000 lines in the same run (KORD_BENCH_SMALLEST=1: 10 and
// 100), every employee new, 100 to a department. Taking turns with the import line by line, a bare loop
// that knows them makes the same departments, persons, field group and fields through the model, one
// transaction per line as well. Counters: vs_bare and vs_bare_small, the bare loop's time over the import's
// (goal 0.5 or more); large_over_small, the large import's time over the small one's (goal at most 12: the
// time grows with the lines, not faster); lines_per_s of the large import. SQLite in a temporary folder,
// and a database of its own on the PostgreSQL server of KORD_TEST_PG.
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/model/Root.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "desk/editors/PersonnelImportFile.h"
#include "desk/editors/PersonnelImporter.h"
#include "link/framework/DriverSet.h"
#include "link/framework/DriverTable.h"
#include "link/framework/DriverUnit.h"
#include "rtl/WindowNotifier.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::bench;

namespace {

const int32_t SmallLines = bench::SizeOf(1000, 10);
const int32_t LargeLines = bench::SizeOf(10000, 100);
constexpr int32_t LinesPerDepartment = 100;

std::string Department(const std::string& run, int32_t line) {
    return run + " department " + std::to_string(line / LinesPerDepartment);
}

// The file of a run: names of its own, so that every employee and department is new.
std::vector<TImportLine> ImportLines(const std::string& run, int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += run + " person " + std::to_string(i) + "," + std::to_string(100000 + i) + "," +
                Department(run, i) + ",Post " + std::to_string(i % 7) + "\n";
    return TPersonnelImportFile::FromBytes(text).Decode("");
}

// One line the way the import makes it: split, checked, looked up and made in a transaction of its own.
double ImportSeconds(TPersonnelImporter& importer, const TImportLine& line, bool& whole) {
    const auto start = std::chrono::steady_clock::now();
    whole = importer.Import(line).Verdict == ivCreated && whole;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same objects of one line made through the model by code that knows them, in a transaction of
// its own.
double BareSeconds(TOBStorage& storage, TOBFieldGroup* fieldGroup, const std::string& run, int32_t i,
                   TPersonGroup*& group) {
    const auto start = std::chrono::steady_clock::now();
    TWindowNotifierLock notifications;
    TOBTransactionScope transaction(storage);
    if (i % LinesPerDepartment == 0)
        group = TCardHolder::Create<TPersonGroup>(Personnel, Department(run, i), nullptr);
    TPerson* person = TCardHolder::Create<TPerson>(Personnel, run + " person " + std::to_string(i), group);
    // Joining the group gives the person its fields.
    person->SetFieldGroup(fieldGroup);
    dynamic_cast<TOBField*>(person->GetFields()->GetItemByName(SPersonnelNumberField))
        ->SetAsString(std::to_string(100000 + i));
    dynamic_cast<TOBField*>(person->GetFields()->GetItemByName(sPost))
        ->SetAsString("Post " + std::to_string(i % 7));
    transaction.Commit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ImportFiles(benchmark::State& state, const std::string& connectionString) {
    DeskApplication();
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    StartDriverUnit();
    RegisterStaticDrivers(*Drivers);
    DatabaseClient().Connect("tester", "secret", connectionString);
    auto& storage = DatabaseClient().GetStorage();
    {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(storage);
        Root().Initialize(storage);
        transaction.Commit();
    }
    // The field group and the two field definitions exist before the measured runs, as after any
    // first import.
    bool whole = true;
    {
        TPersonnelImporter importer(',');
        for (const TImportLine& line : ImportLines("Tessornet_01 warm-up", 1))
            ImportSeconds(importer, line, whole);
    }
    auto* fieldGroup = dynamic_cast<TOBFieldGroup*>(FieldGroups->GetItemByName(SDefaultFieldGroup));
    int run = 0;
    double import[2] = {}, bare[2] = {};
    for (auto _ : state) {
        const int32_t sizes[2] = {SmallLines, LargeLines};
        double total = 0;
        for (int size = 0; size < 2; ++size) {
            const std::string name = "Tessornet_01 run " + std::to_string(run++);
            const std::vector<TImportLine> lines = ImportLines(name, sizes[size]);
            TPersonnelImporter importer(',');
            TPersonGroup* group = nullptr;
            // Line by line, the two take turns: each meets the model as large as the other does.
            for (int32_t i = 0; i < sizes[size]; ++i) {
                bare[size] += BareSeconds(storage, fieldGroup, name + " bare", i, group);
                const double imported = ImportSeconds(importer, lines[static_cast<size_t>(i)], whole);
                import[size] += imported;
                total += imported;
            }
        }
        if (!whole) {
            state.SkipWithError("a line was not imported");
            break;
        }
        state.SetIterationTime(total);
    }
    state.counters["vs_bare_small"] = import[0] > 0 ? bare[0] / import[0] : 0;
    state.counters["vs_bare"] = import[1] > 0 ? bare[1] / import[1] : 0;
    state.counters["large_over_small"] = import[0] > 0 ? import[1] / import[0] : 0;
    state.counters["lines_per_s"] = import[1] > 0 ? state.iterations() * LargeLines / import[1] : 0;
    {
        TWindowNotifierLock notifications;
        Root().Reset();
    }
    DatabaseClient().Disconnect();
    EndDriverUnit();
}

void BM_PersonnelImportSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("personnelimport",
                              [&](const std::string& database) { ImportFiles(state, database); });
}

void BM_PersonnelImportPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "personnelimport",
                                [&](const std::string& database) { ImportFiles(state, database); });
}

} // namespace

BENCHMARK(BM_PersonnelImportSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersonnelImportPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
