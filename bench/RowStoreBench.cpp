// A report's rows in their store: made (rows added in one transaction and written at its commit) and read
// back (the file loaded on first use), at two sizes, beside a bare side that packs the same rows into
// one buffer with a size table and writes and reads them with plain file calls. Counters: time per row
// at each size and its growth from the small to the large size (near 1: linear), the bare side's time
// as a share of the store's, and the heap taken per row while a store is made (the rows are 64 bytes).
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "HeapPeak.h"

#include "core/database/ADOClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/reports/SwappableDataArray.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace kord;

namespace {

constexpr int32_t RowSize = 64;

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void FillRow(uint8_t* row, int32_t number) {
    std::memset(row, 'x', RowSize);
    std::memcpy(row, &number, sizeof number);
}

// The bare side: rows packed into one buffer with their sizes beside, written and read whole.
size_t BareMakeAndRead(int32_t rows, const std::filesystem::path& file) {
    std::vector<uint8_t> data;
    std::vector<uint32_t> sizes;
    for (int32_t i = 0; i < rows; ++i) {
        data.resize(data.size() + RowSize);
        FillRow(data.data() + data.size() - RowSize, i);
        sizes.push_back(RowSize);
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    std::fwrite(&count, sizeof count, 1, out);
    std::fwrite(sizes.data(), sizeof(uint32_t), sizes.size(), out);
    std::fwrite(data.data(), 1, data.size(), out);
    std::fflush(out);
    ::fsync(fileno(out));
    std::fclose(out);

    std::FILE* in = std::fopen(file.c_str(), "rb");
    uint32_t read = 0;
    size_t got = std::fread(&read, sizeof read, 1, in);
    std::vector<uint32_t> readSizes(read);
    got += std::fread(readSizes.data(), sizeof(uint32_t), readSizes.size(), in);
    std::vector<uint8_t> readData(static_cast<size_t>(read) * RowSize);
    got += std::fread(readData.data(), 1, readData.size(), in);
    std::fclose(in);
    benchmark::DoNotOptimize(got);
    return readSizes.size();
}

void BM_RowStoreMakeAndLoad(benchmark::State& state) {
    const std::array<int32_t, 2> sizes = {bench::SizeOf<int32_t>(100'000, 1'000),
                                          bench::SizeOf<int32_t>(1'000'000, 10'000)};
    auto database = bench::TBenchDatabase::Sqlite("rowstore");
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    TADOClient client(database->GetConnectionString());
    auto* storage = dynamic_cast<TOBADOStorage*>(client.Connect("tester", "secret"));
    const auto bareFile = std::filesystem::path(database->GetSqlitePath()).parent_path() / "bare.dat";

    std::array<double, 2> project{}, bare{};
    double heapPerRow = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        for (size_t size = 0; size < sizes.size(); ++size) {
            const int32_t rows = sizes[size];
            auto start = std::chrono::steady_clock::now();
            if (size == 1) bench::StartHeapCount();
            TSwappableDataArray* store = nullptr;
            {
                TOBTransactionScope scope(*storage);
                store = TSwappableDataArray::Create(storage);
                store->BeginUpdate();
                for (int32_t i = 0; i < rows; ++i)
                    FillRow(store->Add(RowSize), i);
                store->EndUpdate();
                scope.Commit();
            }
            if (size == 1) {
                bench::StopHeapCount();
                heapPerRow += static_cast<double>(bench::HeapPeak()) / rows;
            }
            {
                std::lock_guard lock(*storage);
                store->LoadExternalData();
                if (store->GetCount() != rows) state.SkipWithError("the rows did not come back");
            }
            project[size] += Seconds(std::chrono::steady_clock::now() - start);
            {
                TOBTransactionScope scope(*storage);
                store->Destroy();
                scope.Commit();
            }

            start = std::chrono::steady_clock::now();
            if (BareMakeAndRead(rows, bareFile) != static_cast<size_t>(rows))
                state.SkipWithError("the bare rows did not come back");
            bare[size] += Seconds(std::chrono::steady_clock::now() - start);
        }
        ++rounds;
    }
    const auto perRow = [&](const std::array<double, 2>& times, size_t size) {
        return times[size] / static_cast<double>(rounds) / sizes[size] * 1e9;
    };
    state.counters["ns_per_row_" + std::to_string(sizes[0])] = perRow(project, 0);
    state.counters["ns_per_row_" + std::to_string(sizes[1])] = perRow(project, 1);
    state.counters["growth"] = perRow(project, 1) / perRow(project, 0);
    state.counters["vs_bare_" + std::to_string(sizes[0])] = bare[0] / project[0];
    state.counters["vs_bare_" + std::to_string(sizes[1])] = bare[1] / project[1];
    state.counters["heap_bytes_per_row"] = heapPerRow / static_cast<double>(rounds);
    client.Disconnect();
}
BENCHMARK(BM_RowStoreMakeAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
