// A report of stored events (time, message, place, cardholder name) made, sorted by the cardholder's
// name then the time, and exported to CSV, at two sizes in the same run: 10,000 and 100,000 events
// (KORD_BENCH_SMALLEST=1: 1,000 and 10,000). Beside it, taking turns with it, the bare side: the engine
// at its best, the driver alone on a connection of its own with its statement prepared, reads the same
// rows from one table joined to the tables of the messages, places and holders with the same ORDER BY,
// and a plain loop writes them as the same CSV (checked equal to the report's before the timing).
// Counters: report_ms (making and the CSV file), make_ms, csv_ms, bare_ms, vs_bare (the bare time over
// the report's; goal 0.3 or more at the large size), per_row_us, and at the large size scale (its time
// per row over the small size's; goal 1.5 or less). Beside them, once a size: xlsx_ms, the sheet
// written as an .xlsx file, and autosize_ms, the worksheet control sizing every column and row with the
// fonts' metrics on Qt's offscreen platform. SQLite in a temporary folder; PostgreSQL from KORD_TEST_PG
// in a database of its own.
#include "BareDriver.h"
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/sql/SqlConnection.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/descriptors/CardHolderDescriptor.h"
#include "core/descriptors/DateTimeDescriptor.h"
#include "core/events/ADOEventLogStorage.h"
#include "core/events/EventBatch.h"
#include "core/events/EventMessage.h"
#include "core/hardware/Controller.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/hardware/TestControllerDriver.h"
#include "core/model/Root.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/Personnel.h"
#include "core/reports/ReportTestKinds.h"
#include "core/reports/WorksheetCsvWriter.h"
#include "core/reports/WorksheetXlsxWriter.h"
#include "core/time/DateTime.h"
#include "desk/reports/WorksheetControl.h"

#include <benchmark/benchmark.h>

// GCC 12 takes the moved-from parameter variants for uninitialised (a false alarm at -O2).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>
#include <sstream>

using namespace kord;
namespace fs = std::filesystem;

namespace {

constexpr int Holders = 100;
constexpr int Places = 4;
constexpr int Turns = 3;
constexpr int BatchRows = 5000;
constexpr double FirstDay = 46083;
const std::string Delimiter = ";";

// The small size's time per row, by engine, for the large size's scale counter.
std::map<std::string, double> SmallPerRow;

double Milliseconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

// The bare CSV: the header line as the report writes it, then each row's four texts.
class TBareCsv {
public:
    explicit TBareCsv(std::string header) : FText(std::move(header)) {}
    void AddRow(double time, const char* message, const char* place, const char* holder) {
        FText += FormatDateTime(SDefaultDateTimeFormat, time);
        for (const char* text : {message, place, holder}) {
            FText += Delimiter;
            if (text) FText += text;
        }
        FText += "\r\n";
    }
    void Write(const fs::path& file) const { std::ofstream(file, std::ios::binary) << FText; }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

void ExportEvents(benchmark::State& state, const std::string& engine, const std::string& connectionString,
                  int events) {
    bench::DeskApplication();
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    TADOClient client(connectionString);
    auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
    TController* controller = nullptr;
    std::vector<TCardHolder*> holders;
    std::vector<TModelObject*> places;
    test::TEventListReport* report = nullptr;
    {
        TOBTransactionScope transaction(*storage);
        Root().Initialize(*storage);
        ADOEventLogStorage().Initialize(*storage);
        auto driver = std::make_shared<test::TTestControllerDriver>(20, "Dravo62");
        controller = TController::Create(Devices, "Tessornet_01", driver, nullptr, 1, 1, 0x0105);
        for (int i = 0; i < Holders; ++i) {
            std::string number = std::to_string(1000 + (i * 37) % Holders).substr(1);
            holders.push_back(TCardHolder::Create<TPerson>(Personnel, "Holder " + number, nullptr));
        }
        for (int i = 0; i < Places; ++i) {
            places.push_back(TModelObject::Create<TPhysicalDoor>(Doors, "Door " + std::to_string(i + 1)));
        }
        transaction.Commit();
    }
    auto& connection = storage->GetConnection();
    const bool pg = connection.Engine() == sePostgres;
    {
        // The connection is the storage's: its polling thread looks at it under the storage's lock.
        std::lock_guard lock(*storage);
        const std::string key = pg ? "bigint" : "INTEGER";
        connection.Execute("CREATE TABLE \"BareEvent\" (\"ObjectId\" " + key +
                           " PRIMARY KEY, \"DateTime\" double precision, \"Msg\" bigint, \"CardHolder\" "
                           "bigint, \"Sender\" bigint)");
        for (const char* table : {"BareMessage", "BarePlace", "BareHolder"})
            connection.Execute(std::string("CREATE TABLE \"") + table + "\" (\"ObjectId\" " + key +
                               " PRIMARY KEY, \"Name\" varchar(255))");
    }

    // Entry and exit granted in turn, one second apart, the holders and places in turn.
    TEventBatch decoded(*storage);
    decoded.Add(FirstDay, controller, 8, "0000012345", 0);
    decoded.Add(FirstDay, controller, 9, "0000012345", 0);
    const TEventBatchRow rows[] = {decoded.GetRows()[0], decoded.GetRows()[1]};
    {
        std::lock_guard lock(*storage);
        connection.BeginWrite();
        auto name = [&](const char* table, TModelObject* object) {
            connection.Execute(std::string("INSERT INTO \"") + table + "\" VALUES ($1, $2)",
                               {object->GetObjectId().Value, object->GetName()});
        };
        name("BareMessage", rows[0].Message);
        if (rows[1].Message != rows[0].Message) name("BareMessage", rows[1].Message);
        for (TModelObject* place : places)
            name("BarePlace", place);
        for (TCardHolder* holder : holders)
            name("BareHolder", holder);
        connection.Commit();
    }
    TEventBatch batch(*storage);
    for (int first = 0; first < events; first += BatchRows) {
        std::string insert = "INSERT INTO \"BareEvent\" VALUES ";
        TSqlParams params;
        const int count = std::min(BatchRows, events - first);
        for (int i = 0; i < count; ++i) {
            const int n = first + i;
            TEventBatchRow row = rows[n % 2];
            row.DateTime = FirstDay + n / 86400.0;
            row.CardHolder = holders[static_cast<size_t>(n % Holders)];
            row.Sender = places[static_cast<size_t>(n % Places)];
            batch.Add(row);
            insert += i ? ", (" : "(";
            for (int column = 1; column <= 5; ++column)
                insert += (column > 1 ? ", $" : "$") + std::to_string(i * 5 + column);
            insert += ")";
            params.emplace_back(static_cast<int64_t>(n + 1));
            params.emplace_back(row.DateTime);
            params.emplace_back(row.Message->GetObjectId().Value);
            params.emplace_back(row.CardHolder->GetObjectId().Value);
            params.emplace_back(row.Sender->GetObjectId().Value);
        }
        batch.Store();
        std::lock_guard lock(*storage);
        connection.BeginWrite();
        connection.Execute(insert, params);
        connection.Commit();
    }

    const TInterval period{FirstDay, FirstDay + 2};
    {
        TOBTransactionScope transaction(*storage);
        report = TModelObject::Create<test::TEventListReport>(Reports, "Tessornet_01 events");
        report->SetPeriod(period);
        TDataDescriptor* holder = report->Column(heiCardHolder);
        for (TDataDescriptor* column : {report->Column(heiDateTime), report->Column(heiMessage),
                                        report->Column(heiPlace), holder->GetChild(chdName)})
            report->GetVisibleColumns()->Add(column);
        report->GetOrderedColumns()->Add(holder);
        report->GetOrderedColumns()->Add(report->Column(heiDateTime));
        transaction.Commit();
    }

    const fs::path folder = fs::temp_directory_path() / bench::RunName("kordbench-worksheet", "-");
    fs::create_directories(folder);
    const fs::path reportFile = folder / "report.csv", bareFile = folder / "bare.csv";
    double makeMs = 0, csvMs = 0;
    auto runReport = [&] {
        auto start = std::chrono::steady_clock::now();
        {
            TOBTransactionScope transaction(*storage);
            report->Make();
            transaction.Commit();
        }
        makeMs = Milliseconds(start);
        start = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(*storage);
            TWorksheetCsvWriter(*report->GetStoredWorksheet(), false, Delimiter).Write(reportFile);
        }
        csvMs = Milliseconds(start);
    };

    // The bare side, its statement prepared once on a connection of its own.
    const std::string bareSql =
        "SELECT e.\"DateTime\", m.\"Name\", p.\"Name\", h.\"Name\" FROM \"BareEvent\" e "
        "LEFT JOIN \"BareMessage\" m ON m.\"ObjectId\" = e.\"Msg\" "
        "LEFT JOIN \"BarePlace\" p ON p.\"ObjectId\" = e.\"Sender\" "
        "LEFT JOIN \"BareHolder\" h ON h.\"ObjectId\" = e.\"CardHolder\" "
        "WHERE e.\"DateTime\" >= $1 AND e.\"DateTime\" < $2 ORDER BY h.\"Name\", e.\"DateTime\"";
    std::unique_ptr<bench::TBareSqlite> bareSqlite;
    std::unique_ptr<bench::TBarePg> barePg;
    sqlite3_stmt* statement = nullptr;
    if (pg) {
        barePg = std::make_unique<bench::TBarePg>(connectionString);
        barePg->Prepare("export", bareSql, 2);
    } else {
        bareSqlite =
            std::make_unique<bench::TBareSqlite>(connectionString.substr(connectionString.find(':') + 1));
        statement = bareSqlite->Prepare(bareSql);
    }
    std::string header;
    auto runBare = [&] {
        TBareCsv csv(header);
        if (pg) {
            const std::string start = std::to_string(period.Start), finish = std::to_string(period.Finish);
            pg_result* result = barePg->ReadBinary("export", {start.c_str(), finish.c_str()});
            const int count = PQntuples(result);
            for (int row = 0; row < count; ++row) {
                auto text = [&](int column) {
                    return PQgetisnull(result, row, column) ? nullptr : PQgetvalue(result, row, column);
                };
                csv.AddRow(
                    bench::TBarePgValue::Double(PQgetvalue(result, row, 0), PQgetlength(result, row, 0)),
                    text(1), text(2), text(3));
            }
            PQclear(result);
        } else {
            sqlite3_reset(statement);
            sqlite3_bind_double(statement, 1, period.Start);
            sqlite3_bind_double(statement, 2, period.Finish);
            auto text = [&](int column) {
                return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            };
            while (sqlite3_step(statement) == SQLITE_ROW)
                csv.AddRow(sqlite3_column_double(statement, 0), text(1), text(2), text(3));
        }
        csv.Write(bareFile);
        return csv.Text();
    };

    // Both sides once, and the same text from both.
    runReport();
    std::string reportText;
    {
        std::stringstream read;
        read << std::ifstream(reportFile, std::ios::binary).rdbuf();
        reportText = read.str();
    }
    header = reportText.substr(0, reportText.find("\r\n") + 2);
    if (runBare() != reportText || report->GetRowCount() != events) {
        state.SkipWithError("The bare CSV differs from the report's");
        fs::remove_all(folder);
        ADOEventLogStorage().Finalize();
        Root().Reset();
        return;
    }

    for (auto _ : state) {
        std::vector<double> reportTimes, makeTimes, csvTimes, bareTimes;
        for (int turn = 0; turn < Turns; ++turn) {
            runReport();
            reportTimes.push_back(makeMs + csvMs);
            makeTimes.push_back(makeMs);
            csvTimes.push_back(csvMs);
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(runBare());
            bareTimes.push_back(Milliseconds(start));
        }
        const double reportMs = Median(reportTimes), bareMs = Median(bareTimes);
        state.counters["report_ms"] = reportMs;
        state.counters["make_ms"] = Median(makeTimes);
        state.counters["csv_ms"] = Median(csvTimes);
        state.counters["bare_ms"] = bareMs;
        state.counters["vs_bare"] = bareMs / reportMs;
        const double perRow = reportMs * 1000 / events;
        state.counters["per_row_us"] = perRow;
        auto small = SmallPerRow.find(engine);
        if (small == SmallPerRow.end())
            SmallPerRow[engine] = perRow;
        else
            state.counters["scale"] = perRow / small->second;

        auto start = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(*storage);
            TWorksheetXlsxWriter(*report->GetStoredWorksheet()).Write(folder / "report.xlsx");
        }
        state.counters["xlsx_ms"] = Milliseconds(start);
        start = std::chrono::steady_clock::now();
        {
            TOBTransactionScope transaction(*storage);
            TWorksheetControl::AutoSizeWorksheet(nullptr, report->GetStoredWorksheet());
            transaction.Commit();
        }
        state.counters["autosize_ms"] = Milliseconds(start);
        state.SetIterationTime(reportMs / 1000);
    }
    fs::remove_all(folder);
    ADOEventLogStorage().Finalize();
    Root().Reset();
    Devices = nullptr;
    Cards = nullptr;
}

void BM_WorksheetExportSqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("worksheet", [&](const std::string& database) {
        ExportEvents(state, "sqlite", database, static_cast<int>(state.range(0)));
    });
}

void BM_WorksheetExportPostgres(benchmark::State& state) {
    bench::WithPostgresDatabase(state, "worksheet", [&](const std::string& database) {
        ExportEvents(state, "postgres", database, static_cast<int>(state.range(0)));
    });
}

// The small size first: the large one's scale is measured against it.
void WorksheetExportSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows"});
    if (bench::SmallestSizes())
        b->Arg(1000)->Arg(10000);
    else
        b->Arg(10000)->Arg(100000);
}

} // namespace

BENCHMARK(BM_WorksheetExportSqlite)
    ->Apply(WorksheetExportSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorksheetExportPostgres)
    ->Apply(WorksheetExportSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
