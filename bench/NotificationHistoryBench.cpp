// Opening a notification recipient's editor on a long history (20,000 notifications; KORD_BENCH_SMALLEST=1:
// 500) until its window has drawn, beside a bare read of the same notifications through the recipient's
// selection with nothing shown; the iterations interleave the two. The editor makes a row's texts only
// when the row is drawn, so it should cost little more than the read itself. Counters: bare_s (the
// read's time), vs_bare (the read's time over the editor's; goal 0.5 or more) and rows. SQLite in a
// temporary folder, on Qt's offscreen platform.
#include "BenchDatabase.h"
#include "BenchSize.h"
#include "TreeBench.h"
#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/database/storage/OBADOStorage.h"
#include "core/model/Root.h"
#include "core/notifications/Notification.h"
#include "core/notifications/NotificationRecipient.h"
#include "core/time/DateTime.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/frmEditNotificationRecipient.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QAbstractItemModel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace kord;
using namespace kord::bench;

namespace {

const int32_t HistoryLength = bench::SizeOf(20000, 500);

void OpenHistory(benchmark::State& state, const std::string& connectionString) {
    DeskApplication();
    TOBADOStorage::SetServiceAccount({"tester", "secret"});
    DatabaseClient().Connect("tester", "secret", connectionString);
    auto& storage = DatabaseClient().GetStorage();
    TNotificationRecipient* recipient = nullptr;
    {
        TWindowNotifierLock notifications;
        TOBTransactionScope transaction(storage);
        Root().Initialize(storage);
        recipient =
            TModelObject::Create<TNotificationRecipient>(NotificationRecipients, "Tessornet_01 guard");
        const double first = EncodeDate(2026, 1, 1);
        for (int32_t i = 0; i < HistoryLength; ++i)
            TNotification::Create(i % 3 ? ntSms : ntEmail, nullptr,
                                  "Tessornet_01 door forced " + std::to_string(i), recipient)
                ->SetDateTime(first + i / 1440.0);
        transaction.Commit();
    }
    double editorSeconds = 0, bareSeconds = 0;
    int rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            TfrmEditNotificationRecipient editor;
            editor.SetObject(recipient);
            editor.pcMain->setCurrentWidget(editor.tsHistory);
            editor.show();
            QCoreApplication::processEvents();
            rows = editor.lvHistory->model()->rowCount();
        }
        const auto middle = std::chrono::steady_clock::now();
        int32_t read = 0;
        {
            TModelReadLock model;
            auto selection = TNotificationCollection::SelectByRecipient(storage, recipient);
            while (selection->MoveNext())
                ++read;
        }
        const auto end = std::chrono::steady_clock::now();
        if (rows != HistoryLength || read != HistoryLength) {
            state.SkipWithError("the history is not whole");
            break;
        }
        editorSeconds += std::chrono::duration<double>(middle - start).count();
        bareSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["bare_s"] = benchmark::Counter(bareSeconds, benchmark::Counter::kAvgIterations);
    state.counters["vs_bare"] = editorSeconds > 0 ? bareSeconds / editorSeconds : 0;
    state.counters["rows"] = rows;
    {
        TWindowNotifierLock notifications;
        Root().Reset();
    }
    DatabaseClient().Disconnect();
}

void BM_NotificationHistorySqlite(benchmark::State& state) {
    bench::WithSqliteDatabase("history", [&](const std::string& database) { OpenHistory(state, database); });
}

} // namespace

BENCHMARK(BM_NotificationHistorySqlite)
    ->Iterations(bench::SizeOf(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
