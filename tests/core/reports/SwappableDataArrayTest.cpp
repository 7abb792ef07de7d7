// The rows of a report as this computer keeps them: written when a transaction commits, read back on
// first use, dropped with the transaction that rolled back; a file that is cut, foreign or of another
// database reads as no rows and says so once in the trace.
#include "support/TestClient.h"

#include "core/reports/SwappableDataArray.h"
#include "rtl/StringUtils.h"
#include "rtl/Trace.h"

#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace kord;
using namespace kord::test;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view SLoadError = "Error when loading external data: ";

std::string TraceText() {
    auto& tracer = TTracer::GetInstance();
    tracer.Flush();
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(tracer.GetFolder(), ec))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return text;
}

size_t CountOf(const std::string& text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Rows(TSwappableDataArray& store) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < store.GetCount(); ++i)
        rows.emplace_back(reinterpret_cast<const char*>(store.GetItemData(i)),
                          static_cast<size_t>(store.GetItemSize(i)));
    return rows;
}

void AddRow(TSwappableDataArray& store, std::string_view text) {
    std::memcpy(store.Add(static_cast<int32_t>(text.size())), text.data(), text.size());
}

void InsertRow(TSwappableDataArray& store, std::string_view text, int32_t index) {
    std::memcpy(store.Insert(static_cast<int32_t>(text.size()), index), text.data(), text.size());
}

class SwappableDataArrayTest : public StorageTest {
protected:
    // A store with rows committed by a first client.
    TSwappableDataArray* StoredWith(TClient& client, const std::vector<std::string>& rows) {
        TSwappableDataArray* store = nullptr;
        client.InTransaction([&] {
            store = TSwappableDataArray::Create(client.Storage);
            for (const auto& row : rows)
                AddRow(*store, row);
        });
        return store;
    }
    // The same store as a second client first reads it.
    static std::vector<std::string> RowsInAnotherClient(const std::string& connection, TObjectId id) {
        TClient other(connection);
        auto* store = dynamic_cast<TSwappableDataArray*>(other.Storage->GetObject(id));
        std::lock_guard lock(*other.Storage);
        return Rows(*store);
    }
};

} // namespace

// Commits write the rows (and an empty store has no file), rollbacks bring back the committed ones, a
// store made in a rolled-back transaction leaves nothing, and a deleted store takes its file along.
TEST_F(SwappableDataArrayTest, FilesFollowTheTransactions) {
    TClient a(ConnectionString());
    struct TCase {
        const char* Name;
        std::function<void(TSwappableDataArray&)> Change;
        bool Commit;
        std::vector<std::string> Expected;
        bool FileExpected;
    };
    const std::vector<TCase> cases = {
        {"commit of added rows",
         [](auto& s) { AddRow(s, "Tessornet_01"); },
         true,
         {"Anna", "Bob", "Tessornet_01"},
         true},
        {"commit of an emptied store", [](auto& s) { s.Clear(); }, true, {}, false},
        {"rollback after Clear", [](auto& s) { s.Clear(); }, false, {"Anna", "Bob"}, true},
        {"rollback of added rows", [](auto& s) { AddRow(s, "Carl"); }, false, {"Anna", "Bob"}, true},
        {"commit of swapped rows", [](auto& s) { s.Swap(0, 1); }, true, {"Bob", "Anna"}, true},
        {"commit of rows added and reordered",
         [](auto& s) {
             AddRow(s, "Tessornet_01");
             s.Reorder({2, 0, 1});
         },
         true,
         {"Tessornet_01", "Anna", "Bob"},
         true},
        {"commit of rows swapped, then reordered",
         [](auto& s) {
             AddRow(s, "Carl");
             s.Swap(0, 2);
             s.Reorder({1, 2, 0});
         },
         true,
         {"Bob", "Anna", "Carl"},
         true},
        {"rollback of reordered rows",
         [](auto& s) {
             s.Reorder({1, 0});
         },
         false,
         {"Anna", "Bob"},
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSwappableDataArray* store = StoredWith(a, {"Anna", "Bob"});
        const fs::path file = store->GetExternalDataFileName();
        ASSERT_TRUE(fs::exists(file));
        {
            TOBTransactionScope scope(*a.Storage);
            c.Change(*store);
            if (c.Commit) scope.Commit();
        }
        std::lock_guard lock(*a.Storage);
        EXPECT_EQ(Rows(*store), c.Expected);
        EXPECT_EQ(fs::exists(file), c.FileExpected);
        EXPECT_EQ(RowsInAnotherClient(ConnectionString(), store->GetObjectId()), c.Expected);
    }

    // Made and rolled back: no file under any name.
    const fs::path folder = StoredWith(a, {"Anna"})->GetExternalDataDirectory();
    const auto filesBefore = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    {
        TOBTransactionScope scope(*a.Storage);
        AddRow(*TSwappableDataArray::Create(a.Storage), "Dora");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), filesBefore);

    TSwappableDataArray* store = StoredWith(a, {"Anna"});
    const fs::path file = store->GetExternalDataFileName();
    ASSERT_TRUE(fs::exists(file));
    a.InTransaction([&] { store->Destroy(); });
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SwappableDataArrayTest, InsertHoldsTheIndexWithinTheRows) {
    TClient a(ConnectionString());
    TSwappableDataArray* store = StoredWith(a, {"b", "c"});
    int changes = 0;
    store->SetOnChange([&](TSwappableDataArray&) { ++changes; });
    a.InTransaction([&] {
        InsertRow(*store, "first", -1);
        InsertRow(*store, "last", 99);
        InsertRow(*store, "middle", 2);
        InsertRow(*store, "", 0);
    });
    std::lock_guard lock(*a.Storage);
    EXPECT_EQ(Rows(*store), (std::vector<std::string>{"", "first", "b", "middle", "c", "last"}));
    EXPECT_EQ(changes, 4);
    EXPECT_THROW(store->GetItemData(6), Exception);
    EXPECT_THROW(store->Add(-1), Exception);
}

// An order names every row once; any other leaves the rows as they were.
TEST_F(SwappableDataArrayTest, ReorderTakesOnlyAWholeOrder) {
    TClient a(ConnectionString());
    TSwappableDataArray* store = StoredWith(a, {"Anna", "Bob", "Tessornet_01"});
    int changes = 0;
    store->SetOnChange([&](TSwappableDataArray&) { ++changes; });
    TOBTransactionScope scope(*a.Storage);
    for (const std::vector<int32_t>& order :
         std::vector<std::vector<int32_t>>{{0, 1}, {0, 1, 2, 0}, {0, 0, 1}, {0, 1, 3}, {-1, 0, 1}}) {
        SCOPED_TRACE(testing::PrintToString(order));
        EXPECT_THROW(store->Reorder(order), Exception);
        EXPECT_EQ(Rows(*store), (std::vector<std::string>{"Anna", "Bob", "Tessornet_01"}));
    }
    EXPECT_EQ(changes, 0);
    store->Reorder({2, 0, 1});
    EXPECT_EQ(Rows(*store), (std::vector<std::string>{"Tessornet_01", "Anna", "Bob"}));
    EXPECT_EQ(changes, 1);
    // The new row goes after the moved ones, its bytes apart from theirs.
    AddRow(*store, "Dora");
    std::memcpy(store->GetItemData(1), "Edda", 4);
    EXPECT_EQ(Rows(*store), (std::vector<std::string>{"Tessornet_01", "Edda", "Bob", "Dora"}));
}

// Files of rows are private to the user and kept per database: a store of another database under the
// same object id never reads them, even when the file is put where that store looks.
TEST_F(SwappableDataArrayTest, RowsStayWithTheirDatabase) {
    fs::path fileOfA;
    TObjectId idInA;
    {
        TClient a(ConnectionString());
        TSwappableDataArray* store = StoredWith(a, {"Anna", "Bob"});
        fileOfA = store->GetExternalDataFileName();
        idInA = store->GetObjectId();
        struct stat st {};
        ASSERT_EQ(::stat(fileOfA.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(fileOfA.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat(fileOfA.parent_path().parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }

    std::string other;
    if (IsPostgres()) {
        const std::string schema = Schema() + "_other";
        OpenAdmin()->Execute("CREATE SCHEMA \"" + schema + "\"");
        other = StrReplace(ConnectionString(), "search_path%3D" + Schema(), "search_path%3D" + schema);
    } else {
        other = "sqlite:" + (Folder() / "Other.db").string();
    }
    {
        TClient b(other);
        TSwappableDataArray* store = StoredWith(b, {});
        const fs::path fileOfB = store->GetExternalDataFileName();
        EXPECT_NE(fileOfB.parent_path(), fileOfA.parent_path());
        fs::create_directories(fileOfB.parent_path());
        fs::copy_file(fileOfA, fileOfB, fs::copy_options::overwrite_existing);
        const size_t errorsBefore = CountOf(TraceText(), SLoadError);
        EXPECT_TRUE(RowsInAnotherClient(other, store->GetObjectId()).empty());
        EXPECT_EQ(CountOf(TraceText(), SLoadError), errorsBefore + 1);
        if (store->GetObjectId() == idInA) SUCCEED() << "the two databases gave the same id";
    }
    if (IsPostgres()) OpenAdmin()->Execute("DROP SCHEMA IF EXISTS \"" + Schema() + "_other\" CASCADE");
}

// Every cut of a real file, a file of another object and random bytes read as no rows, each with one
// trace line; the sanitizers watch the reading.
TEST_F(SwappableDataArrayTest, DamagedFilesReadAsNoRows) {
    TClient a(ConnectionString());
    TSwappableDataArray* store = StoredWith(a, {"Anna", "Bob", "Tessornet_01"});
    TSwappableDataArray* neighbour = StoredWith(a, {"Carl"});
    const fs::path file = store->GetExternalDataFileName();
    const std::string good = ReadFile(file);
    ASSERT_FALSE(good.empty());

    std::vector<std::string> damaged;
    for (size_t length = 1; length < good.size(); ++length)
        damaged.push_back(good.substr(0, length));
    damaged.push_back(good + "x");
    damaged.push_back(ReadFile(neighbour->GetExternalDataFileName()));
    std::mt19937 random(98);
    for (int i = 0; i < 50; ++i) {
        std::string bytes(static_cast<size_t>(random() % 200), '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        damaged.push_back(bytes);
    }
    std::string badVersion = good;
    badVersion[8] = 2;
    damaged.push_back(badVersion);

    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        WriteFile(file, bytes);
        const size_t errorsBefore = CountOf(TraceText(), SLoadError);
        std::lock_guard lock(*a.Storage);
        store->LoadExternalData();
        EXPECT_EQ(store->GetCount(), 0);
        EXPECT_EQ(CountOf(TraceText(), SLoadError), errorsBefore + 1);
    }
    WriteFile(file, good);
    std::lock_guard lock(*a.Storage);
    store->LoadExternalData();
    EXPECT_EQ(Rows(*store), (std::vector<std::string>{"Anna", "Bob", "Tessornet_01"}));
}

// A save that cannot write is traced and keeps the rows; the old file stays as it was.
TEST_F(SwappableDataArrayTest, AFailedSaveKeepsTheRowsAndTheOldFile) {
    TClient a(ConnectionString());
    TSwappableDataArray* store = StoredWith(a, {"Anna"});
    const fs::path folder = store->GetExternalDataDirectory();
    const std::string before = ReadFile(store->GetExternalDataFileName());
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(folder.c_str(), W_OK) == 0) {
        fs::permissions(folder, fs::perms::owner_all);
        GTEST_SKIP() << "the folder stays writable (run as root)";
    }
    const size_t errorsBefore = CountOf(TraceText(), "Error when saving external data: ");
    a.InTransaction([&] { AddRow(*store, "Bob"); });
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(CountOf(TraceText(), "Error when saving external data: "), errorsBefore + 1);
    std::lock_guard lock(*a.Storage);
    EXPECT_EQ(Rows(*store), (std::vector<std::string>{"Anna", "Bob"}));
    EXPECT_EQ(ReadFile(store->GetExternalDataFileName()), before);
}

// A writer killed before its rename leaves its temporary file beside the rows (".<name>.XXXXXX", see
// the atomic file writer): the store still reads the last committed rows, and the next commit goes on.
TEST_F(SwappableDataArrayTest, AWriterKilledBeforeTheRenameLeavesTheOldRows) {
    TClient a(ConnectionString());
    TSwappableDataArray* store = StoredWith(a, {"Anna", "Bob"});
    const fs::path file = store->GetExternalDataFileName();
    TSwappableDataArray* other = StoredWith(a, {"Carl", "Dora", "Emil"});
    const fs::path leftover = file.parent_path() / ("." + file.filename().string() + ".k9Xq2Z");
    fs::copy_file(other->GetExternalDataFileName(), leftover);
    EXPECT_EQ(RowsInAnotherClient(ConnectionString(), store->GetObjectId()),
              (std::vector<std::string>{"Anna", "Bob"}));
    a.InTransaction([&] { AddRow(*store, "Tessornet_01"); });
    EXPECT_EQ(RowsInAnotherClient(ConnectionString(), store->GetObjectId()),
              (std::vector<std::string>{"Anna", "Bob", "Tessornet_01"}));
}
