#include "support/ModelFixture.h"
#include "support/TestClient.h"

#include "core/database/objects/OBTransaction.h"
#include "core/model/Comment.h"
#include "core/model/CustomGroup.h"
#include "core/model/ObjectEnumerator.h"
#include "core/model/Root.h"

#include <chrono>

using namespace kord;
using namespace kord::test;

namespace {

int32_t _EnumeratedRecord = -1, _EnumeratedRecord_When = -1;

// A class the storage reads only when asked (as the event log's), never with everything else.
class TEnumeratedRecord : public TOBPersistent {
public:
    static void InitMetadata() {
        RegisterClass<TEnumeratedRecord, TOBPersistent>(_EnumeratedRecord, "TEnumeratedRecord")
            .DateTime(_EnumeratedRecord_When, &TEnumeratedRecord::FWhen, "FWhen")
            .LoadOnDemandOnly();
    }
    double FWhen = 0;
};

TAutoInitMetadata<TEnumeratedRecord> EnumeratedRecordMetadata;

double Date(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    constexpr sys_days origin = year(1899) / December / 30;
    return static_cast<double>((sys_days(year(y) / month(m) / day(d)) - origin).count());
}

// Comments stored by one client in the root collection Comments, not in date order; another client
// reads them.
class EnumeratorTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Writer = std::make_unique<TClient>(ConnectionString());
        Writer->InTransaction([&] {
            Root().Initialize(*Writer->Storage);
            ASSERT_NE(Comments(), nullptr) << "the root collection is made at start";
            for (auto [name, date] :
                 std::vector<std::pair<std::string, double>>{{"mid", Date(2024, 5, 15)},
                                                             {"first", Date(2024, 5, 1)},
                                                             {"before", Date(2024, 4, 30)},
                                                             {"last", Date(2024, 5, 31)},
                                                             {"after", Date(2024, 6, 1)}})
                TModelObject::Create<TComment>(Comments(), name)->SetEntered(date);
        });
        Reader = std::make_unique<TClient>(ConnectionString());
    }

    void TearDown() override {
        Reader.reset();
        Writer.reset();
        Root().Reset();
        StorageTest::TearDown();
    }

    static std::vector<std::string> Read(TObjectEnumerator& comments) {
        std::vector<std::string> names;
        while (comments.MoveNext())
            names.push_back(comments.GetCurrentAs<TComment>()->GetName());
        return names;
    }

    std::unique_ptr<TClient> Writer;
    std::unique_ptr<TClient> Reader;
};

} // namespace

// The objects come from the database: a client that holds none of them in memory reads them all,
// bounded and ordered by their date; both bounds are inclusive and a reversed interval reads newest
// first.
TEST_F(EnumeratorTest, StoredObjectsAreReadFromTheDatabaseWithinTheirDates) {
    TObjectEnumerator comments(*Reader->Storage, _Comment, _Comment_Entered);
    EXPECT_EQ(Read(comments), (std::vector<std::string>{"before", "first", "mid", "last", "after"}));
    EXPECT_EQ(comments.GetEstimatedCount(), 5);
    EXPECT_FALSE(Reader->Storage->GetConnection().InTransaction()) << "the storage's connection stays free";

    comments.SetInterval({Date(2024, 5, 1), Date(2024, 5, 31)});
    comments.Reset();
    EXPECT_EQ(Read(comments), (std::vector<std::string>{"first", "mid", "last"}));
    EXPECT_EQ(comments.GetCount(), 3);

    comments.SetInterval({Date(2024, 5, 31), Date(2024, 5, 1)});
    comments.Reset();
    EXPECT_EQ(Read(comments), (std::vector<std::string>{"last", "mid", "first"}));

    // One saved meanwhile is found by the next enumeration; one not saved yet is not.
    Writer->InTransaction(
        [&] { TModelObject::Create<TComment>(Comments(), "later")->SetEntered(Date(2024, 5, 2)); });
    TObjectEnumerator all(*Writer->Storage, _Comment);
    Writer->InTransaction([&] {
        TModelObject::Create<TComment>(Comments(), "unsaved");
        EXPECT_EQ(all.GetCount(), 6);
    });
    comments.Reset();
    EXPECT_EQ(Read(comments), (std::vector<std::string>{"last", "mid", "later", "first"}));
}

// A class loaded on demand only is enumerated like any other.
TEST_F(EnumeratorTest, AClassLoadedOnDemandIsEnumeratedToo) {
    Writer->InTransaction([&] {
        for (unsigned day : {3u, 1u, 2u})
            TOBPersistent::New<TEnumeratedRecord>(
                Writer->Storage, [&](TEnumeratedRecord& r) { r.FWhen = Date(2024, 5, day); });
    });
    Reader->Storage->GetObject(Comments()->GetObjectId()); // the reader's load of everything else
    TObjectEnumerator records(*Reader->Storage, _EnumeratedRecord, _EnumeratedRecord_When);
    std::vector<double> dates;
    while (records.MoveNext())
        dates.push_back(records.GetCurrentAs<TEnumeratedRecord>()->FWhen);
    EXPECT_EQ(dates, (std::vector<double>{Date(2024, 5, 1), Date(2024, 5, 2), Date(2024, 5, 3)}));
}

// Objects freed by their users stay in memory while the query that read them may read them again: the
// same selection run again gives the same objects, not copies made anew, also after other selections
// ran meanwhile with queries of their own; once the selection's query is taken for another (more
// selections ran than the storage keeps queries for, four), its objects leave after two runs of that.
TEST_F(EnumeratorTest, ASelectionRunAgainFindsItsObjectsInMemory) {
    Writer->InTransaction([&] {
        for (unsigned day : {1u, 2u, 3u, 4u, 5u, 6u})
            TOBPersistent::New<TEnumeratedRecord>(
                Writer->Storage, [&](TEnumeratedRecord& r) { r.FWhen = Date(2024, 5, day); });
    });
    Reader->Storage->GetObject(Comments()->GetObjectId());
    auto read = [&](double from, double to) {
        TObjectEnumerator records(*Reader->Storage, _EnumeratedRecord, _EnumeratedRecord_When);
        records.SetInterval({from, to});
        std::vector<TOBPersistent*> found;
        while (records.MoveNext())
            found.push_back(records.GetCurrent());
        return found;
    };
    auto readDay = [&](unsigned day) { return read(Date(2024, 5, day), Date(2024, 5, day)); };
    const std::vector<TOBPersistent*> first = read(Date(2024, 5, 1), Date(2024, 5, 2));
    ASSERT_EQ(first.size(), 2u);
    const TObjectId firstId = first.front()->GetObjectId();
    EXPECT_EQ(Reader->Storage->FindObject(firstId), first.front()) << "unused, but kept by the query";
    EXPECT_EQ(read(Date(2024, 5, 1), Date(2024, 5, 2)), first);
    const std::vector<TOBPersistent*> third = readDay(3);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(Reader->Storage->FindObject(firstId), first.front()) << "another selection, another query";
    EXPECT_EQ(read(Date(2024, 5, 1), Date(2024, 5, 2)), first) << "taking turns, each finds its own";
    EXPECT_EQ(readDay(3), third) << "taking turns, each finds its own";
    for (unsigned day : {4u, 5u, 6u})
        EXPECT_EQ(readDay(day).size(), 1u);
    EXPECT_EQ(Reader->Storage->FindObject(firstId), first.front()) << "the last run's objects stay";
    EXPECT_EQ(readDay(6).size(), 1u);
    EXPECT_EQ(Reader->Storage->FindObject(firstId), nullptr) << "not read for two runs: let go";
}

TEST_F(EnumeratorTest, TheCurrentObjectIsUsedWhileItIsCurrent) {
    TObjectEnumerator unused(*Reader->Storage, _Comment, _Comment_Entered);
    unused.SetSuppressUse(true);
    ASSERT_TRUE(unused.MoveNext());
    EXPECT_LE(unused.GetCurrent()->GetUseCount(), 0);

    TObjectEnumerator comments(*Reader->Storage, _Comment, _Comment_Entered);
    EXPECT_EQ(MessageOf([&] { comments.GetCurrent(); }), "Invalid operation: no data to process");
    ASSERT_TRUE(comments.MoveNext());
    TOBPersistent* first = comments.GetCurrent();
    EXPECT_EQ(first->GetUseCount(), 1);
    first->Get();
    ASSERT_TRUE(comments.MoveNext());
    EXPECT_EQ(first->GetUseCount(), 1) << "no longer used by the enumerator";
    first->Unget();
    while (comments.MoveNext()) {}
    EXPECT_EQ(MessageOf([&] { comments.GetCurrent(); }), "Invalid operation: no data to process");
}

// Delete removes the selected objects in the database, whether a client holds them in memory or not:
// no client finds them again. Objects that others still refer to are kept by the database's keys.
TEST_F(EnumeratorTest, DeleteRemovesTheSelectedObjectsFromTheDatabase) {
    Writer->InTransaction([&] {
        TCustomGroup::Create(*Writer->Storage, "Staff");
        TCustomGroup::Create(*Writer->Storage, "Guests");
    });
    TClient third(ConnectionString());
    TCustomGroup::Enumerate(*third.Storage)->Delete();
    EXPECT_EQ(TCustomGroup::Enumerate(*Reader->Storage)->GetCount(), 0);
    EXPECT_EQ(Open()->QueryValue("SELECT COUNT(*) FROM \"CustomGroup\"").AsInt64(), 0);

    TObjectEnumerator comments(*Reader->Storage, _Comment, _Comment_Entered);
    EXPECT_THROW(comments.Delete(), Exception) << "the comments are items of their collection";
    EXPECT_EQ(comments.GetCount(), 5);
}

// A stored group is found by its name, exactly, in any client; Provide makes no duplicate.
TEST_F(EnumeratorTest, CustomGroupsAreFoundByNameInEveryClient) {
    TCustomGroup* staff = nullptr;
    Writer->InTransaction([&] {
        staff = TCustomGroup::Provide(*Writer->Storage, "Staff");
        TCustomGroup::Create(*Writer->Storage, "Guests");
    });
    EXPECT_EQ(staff->GetName(), "Staff");
    EXPECT_EQ(TCustomGroup::Find(*Writer->Storage, "Staff"), staff);
    EXPECT_EQ(TCustomGroup::Find(*Writer->Storage, "staff"), nullptr);

    TCustomGroup* found = nullptr;
    Reader->InTransaction([&] { found = TCustomGroup::Provide(*Reader->Storage, "Staff"); });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetObjectId(), staff->GetObjectId()) << "the stored group, not a new one";
    EXPECT_EQ(TCustomGroup::Enumerate(*Reader->Storage)->GetCount(), 2);

    TModelObject* comment = nullptr;
    Writer->InTransaction([&] {
        comment = TModelObject::Create<TComment>(Comments(), "grouped");
        comment->SetGroup(staff);
    });
    EXPECT_EQ(comment->GetGroup(), staff);
}

// The root collection Comments is made once, and found by every later start.
TEST_F(EnumeratorTest, TheCommentsCollectionHangsFromTheRoot) {
    TCommentSet* comments = Comments();
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(comments->GetCount(), 5);
    const TObjectId id = comments->GetObjectId();
    EXPECT_FALSE(id.IsTemporary());
    Root().Reset();
    TClient other(ConnectionString());
    other.InTransaction([&] { Root().Initialize(*other.Storage); });
    ASSERT_NE(Comments(), nullptr);
    EXPECT_EQ(Comments()->GetObjectId(), id);
    EXPECT_EQ(Comments()->GetCount(), 5);
}
