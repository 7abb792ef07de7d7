/*
 * Checks the arithmetic of interval lists that are kept in normal form inside a bounding
 * universum: adding, removing, complement, union, intersection, difference and searches. Tables of
 * hand-worked cases cover the edges, and two seeded random tests compare results with point
 * membership, with equivalent formulas and with the plain TIntervalLine. Lines made by NewLine are
 * changed inside InTransaction, where the tests can also ask whether a modification was recorded;
 * detached lines are changed without one. Times are fractions of a day, so the universum {0, 1} is
 * one whole day.
 */
#include "support/TimeFixture.h"

#include "core/database/objects/OBModification.h"
#include "core/time/IntervalLine.h"

#include <random>

using namespace kord;
using namespace kord::test;

namespace {

using TIntervals = std::vector<TInterval>;

// Sorted, disjoint, not touching, none empty and all inside the universum.
::testing::AssertionResult IsNormal(const TTimeLine& line) {
    // Comparing neighbours is enough: once no interval is empty, a start beyond the previous
    // finish puts the whole list in order. The test is <=, so 1:00-2:00 followed by 2:00-3:00
    // fails; it should have been merged into 1:00-3:00.
    const TIntervalDynArray& a = line.GetIntervalArray();
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsEmptyInterval(a[i])) return ::testing::AssertionFailure() << "empty interval " << a[i];
        if (a[i].Start < line.GetUniversum().Start || a[i].Finish > line.GetUniversum().Finish)
            return ::testing::AssertionFailure() << a[i] << " outside the universum";
        if (i > 0 && a[i].Start <= a[i - 1].Finish)
            return ::testing::AssertionFailure() << a[i - 1] << " and " << a[i] << " are not apart";
    }
    return ::testing::AssertionSuccess();
}

// Exact membership of the half-open intervals.
bool Holds(const TIntervalDynArray& intervals, double x) {
    // The finish is left out: 2:00 is not in 1:00-2:00, so the point where two sets meet belongs
    // to one of them only.
    for (const TInterval& i : intervals)
        if (i.Start <= x && x < i.Finish) return true;
    return false;
}

using TimeLineTest = TimeModelTest;

} // namespace

TEST_F(TimeLineTest, AddingMergesTouchingAndOverlappingClipsToTheUniversumAndIgnoresEmptyOnes) {
    // In the bridging case 1:30-5:00 overlaps 1:00-2:00, swallows 3:00-4:00 and touches 5:00-6:00,
    // which leaves the single interval 1:00-6:00. A reversed interval is ignored here like an
    // empty one; it does not wrap past midnight as the hours of a work day do. Merging has no
    // tolerance: a gap of half a millisecond stays a gap, although the searches and IsEqual treat
    // such times as equal.
    struct Case {
        const char* what;
        TIntervals added;
        TIntervals expected;
    } cases[] = {
        {"touching", {Hours(1, 2), Hours(2, 3)}, {Hours(1, 3)}},
        {"reversed", {Hours(1, 3), Hours(3, 2)}, {Hours(1, 3)}},
        {"empty", {Hours(2, 2)}, {}},
        {"clipped start", {{-0.5, 0.25}}, {{0, 0.25}}},
        {"clipped finish", {{0.75, 1.5}}, {{0.75, 1}}},
        {"outside", {{1, 2}, {-1, 0}}, {}},
        {"apart, out of order",
         {Hours(5, 6), Hours(1, 2), Hours(3, 4)},
         {Hours(1, 2), Hours(3, 4), Hours(5, 6)}},
        {"bridging", {Hours(1, 2), Hours(3, 4), Hours(5, 6), Hours(1.5, 5)}, {Hours(1, 6)}},
        {"inside", {Hours(1, 4), Hours(2, 3)}, {Hours(1, 4)}},
        {"same start, longer", {Hours(1, 2), Hours(1, 3)}, {Hours(1, 3)}},
        {"whole day", {Hours(1, 2), {0, 1}}, {{0, 1}}},
        {"half a millisecond apart",
         {Hours(1, 2), {H(2) + OneMillisecond / 2, H(3)}},
         {Hours(1, 2), {H(2) + OneMillisecond / 2, H(3)}}},
    };
    for (const Case& c : cases) {
        TTimeLine* line = NewLine();
        InTransaction([&] {
            for (const TInterval& i : c.added)
                line->AddInterval(i);
        });
        EXPECT_EQ(line->GetIntervalArray(), c.expected) << c.what;
        EXPECT_TRUE(IsNormal(*line)) << c.what;
        // The same intervals set at once, over a line that held others in another universum.
        TTimeLine* whole = NewLine({Hours(7, 8)});
        InTransaction([&] {
            // The line now holds 7:00-8:00 within 6:00-9:00. SetIntervals has to replace both and
            // clip to the new universum; clipping to the old one would lose 1:00-2:00, and keeping
            // the old interval would spoil the result.
            whole->SetUniversum(Hours(6, 9));
            whole->SetIntervals({0, 1}, c.added);
        });
        EXPECT_EQ(whole->GetUniversum(), (TInterval{0, 1})) << c.what;
        EXPECT_EQ(whole->GetIntervalArray(), c.expected) << c.what;
    }
}

TEST_F(TimeLineTest, SettingAWholeLineRecordsOnlyAChangeAndRefusesAnEmptyUniversum) {
    TTimeLine* line = NewLine({Hours(1, 2), Hours(3, 4)});
    InTransaction([&] {
        line->SetIntervals({0, 1}, {Hours(1, 2), Hours(3, 4)});
        EXPECT_EQ(line->GetCurrentModification(), nullptr);
        EXPECT_EQ(MessageOf([&] { line->SetIntervals(Hours(5, 5), {}); }),
                  "Start of interval must be less than end");
        // The intervals are clipped to the universum given in the same call: 0:00-1:30 becomes
        // 1:00-1:30 and 4:30-6:00 becomes 4:30-5:00.
        line->SetIntervals(Hours(1, 5), {Hours(0, 1.5), Hours(4.5, 6)});
        EXPECT_NE(line->GetCurrentModification(), nullptr);
    });
    EXPECT_EQ(line->GetUniversum(), Hours(1, 5));
    EXPECT_EQ(line->GetIntervalArray(), (TIntervals{Hours(1, 1.5), Hours(4.5, 5)}));
}

TEST_F(TimeLineTest, RemovingCutsSplitsAndDeletes) {
    // Removing 3:00-7:00 cuts the tail of the first interval and the head of the second. Removing
    // 2:00-11:00 also drops 6:00-8:00 entirely, while 4:00-6:00 only touches its neighbours and
    // changes nothing.
    const TIntervals start = {Hours(0, 4), Hours(6, 8), Hours(10, 12)};
    struct Case {
        TInterval removed;
        TIntervals expected;
    } cases[] = {
        {Hours(1, 2), {Hours(0, 1), Hours(2, 4), Hours(6, 8), Hours(10, 12)}},
        {Hours(0, 4), {Hours(6, 8), Hours(10, 12)}},
        {Hours(3, 7), {Hours(0, 3), Hours(7, 8), Hours(10, 12)}},
        {Hours(2, 11), {Hours(0, 2), Hours(11, 12)}},
        {Hours(4, 6), start},
        {Hours(13, 14), start},
        {Hours(6, 7), {Hours(0, 4), Hours(7, 8), Hours(10, 12)}},
        {Hours(7, 8), {Hours(0, 4), Hours(6, 7), Hours(10, 12)}},
        {{-1, 2}, {}},
    };
    for (const Case& c : cases) {
        TTimeLine* line = NewLine(start);
        InTransaction([&] { line->RemoveInterval(c.removed); });
        EXPECT_EQ(line->GetIntervalArray(), c.expected) << "removing " << c.removed;
    }
    TTimeLine* line = NewLine(start);
    InTransaction([&] {
        // Removing an empty interval is refused, whereas AddInterval ignores one. The refusals
        // here, for a bad interval as well as a bad index, must leave the line as it was.
        EXPECT_EQ(MessageOf([&] { line->RemoveInterval(Hours(2, 2)); }),
                  "Start of interval must be less than end");
        EXPECT_EQ(MessageOf([&] { line->RemoveInterval(3); }), "Index is out of range");
        EXPECT_EQ(MessageOf([&] { line->RemoveInterval(-1); }), "Index is out of range");
        EXPECT_EQ(line->GetIntervalArray(), start);
        line->RemoveInterval(1);
    });
    EXPECT_EQ(line->GetIntervalArray(), (TIntervals{Hours(0, 4), Hours(10, 12)}));
}

TEST_F(TimeLineTest, TheComplementIsTakenWithinTheUniversum) {
    struct Case {
        TIntervals intervals;
        TIntervals expected;
    } cases[] = {
        {{}, {{0, 1}}},
        {{{0, 1}}, {}},
        {{Hours(0, 2)}, {Hours(2, 24)}},
        {{Hours(22, 24)}, {Hours(0, 22)}},
        {{Hours(1, 2), Hours(3, 4)}, {Hours(0, 1), Hours(2, 3), Hours(4, 24)}},
        {{Hours(0, 2), Hours(3, 24)}, {Hours(2, 3)}},
    };
    for (const Case& c : cases) {
        TTimeLine* line = NewLine(c.intervals);
        // A line that starts at 0:00 or ends at 24:00 must give no empty interval at that end:
        // 0:00-2:00 turns into 2:00-24:00 alone.
        InTransaction([&] { line->Supplement(); });
        EXPECT_EQ(line->GetIntervalArray(), c.expected);
        InTransaction([&] { line->Supplement(); });
        EXPECT_EQ(line->GetIntervalArray(), c.intervals) << "twice gives the line back";
    }
}

// Random lines on a quarter-hour grid, checked point by point against the set operation.
TEST_F(TimeLineTest, SetOperationsAgreeWithMembershipAndWithTheirDefinitionByComplements) {
    // The fixed seed makes a failing round repeat on the next run. Another standard library may
    // still draw other lines, since the distributions, unlike the engine, are not specified down
    // to their output.
    std::mt19937 random(20241214);
    auto randomLine = [&](double first, double last) {
        auto line = TTimeLine::CreateDetached({H(first), H(last)});
        std::uniform_int_distribution<int> count(0, 6);
        // Ends are drawn up to four quarters, one hour, beyond the universum on both sides, so
        // clipping is exercised too. Two equal draws make an empty interval, which AddInterval
        // ignores.
        std::uniform_int_distribution<int> quarter(static_cast<int>(first * 4) - 4,
                                                   static_cast<int>(last * 4) + 4);
        for (int n = count(random); n > 0; --n) {
            const int a = quarter(random);
            const int b = quarter(random);
            line->AddInterval({H(std::min(a, b) / 4.0), H(std::max(a, b) / 4.0)});
        }
        return line;
    };
    auto copy = [](const TTimeLine& line) {
        auto result = TTimeLine::CreateDetached(line.GetUniversum());
        // Assign takes a pointer to a non-const line, hence the cast.
        result->Assign(const_cast<TTimeLine*>(&line));
        return result;
    };
    for (int round = 0; round < 300; ++round) {
        // Every third round A starts at 2:00, and every fourth round B ends at 20:00. In round 0
        // the universums are 2:00-24:00 and 0:00-20:00, and their combination is 0:00-24:00.
        auto a = randomLine(round % 3 ? 0 : 2, 24);
        auto b = randomLine(0, round % 4 ? 24 : 20);
        const TInterval union_ = CombineIntervals(a->GetUniversum(), b->GetUniversum());

        auto orLine = copy(*a);
        orLine->DisjunctionWith(*b);
        auto andLine = copy(*a);
        andLine->ConjunctionWith(*b);
        auto subLine = copy(*a);
        subLine->SubtractionWith(*b);
        for (auto* line : {orLine.get(), andLine.get(), subLine.get()})
            ASSERT_TRUE(IsNormal(*line)) << "round " << round;
        // Union and intersection widen the universum to cover both operands, while subtraction
        // keeps that of the left one.
        EXPECT_EQ(orLine->GetUniversum(), union_);
        EXPECT_EQ(andLine->GetUniversum(), union_);
        EXPECT_EQ(subLine->GetUniversum(), a->GetUniversum());
        // Steps of an eighth of an hour hit both the interval ends and the middle of each quarter,
        // from one hour before the day to one hour after it. Eighths and quarters are exact in
        // binary, so at an even q the value is the same double as a grid end, and the exact
        // comparisons in Holds are reliable there.
        for (int q = -8; q <= 24 * 8 + 8; ++q) {
            const double x = H(q / 8.0);
            const bool inA = Holds(a->GetIntervalArray(), x);
            const bool inB = Holds(b->GetIntervalArray(), x);
            ASSERT_EQ(Holds(orLine->GetIntervalArray(), x), inA || inB) << "round " << round << " at " << q;
            ASSERT_EQ(Holds(andLine->GetIntervalArray(), x), inA && inB) << "round " << round << " at " << q;
            ASSERT_EQ(Holds(subLine->GetIntervalArray(), x), inA && !inB) << "round " << round << " at " << q;
        }

        // A AND B = NOT (NOT A OR NOT B), both taken in the union of the universums.
        auto notA = copy(*a);
        // The universum has to be widened before the complement is taken. With A in 2:00-24:00 the
        // stretch 0:00-2:00 would otherwise be missing from NOT A, and the union with NOT B would
        // come out too small.
        notA->SetUniversum(union_);
        notA->Supplement();
        auto notB = copy(*b);
        notB->SetUniversum(union_);
        notB->Supplement();
        notA->DisjunctionWith(*notB);
        notA->Supplement();
        ASSERT_EQ(notA->GetIntervalArray(), andLine->GetIntervalArray()) << "round " << round;
        // A AND NOT B, B taken in A's universum.
        auto notBInA = copy(*b);
        // This can cut and widen at once: for B in 0:00-20:00 and A in 2:00-24:00, B loses what
        // lies before 2:00, and 20:00-24:00 then counts as outside B.
        notBInA->SetUniversum(a->GetUniversum());
        notBInA->Supplement();
        auto aAndNotB = copy(*a);
        aAndNotB->ConjunctionWith(*notBInA);
        ASSERT_EQ(aAndNotB->GetIntervalArray(), subLine->GetIntervalArray()) << "round " << round;
    }
}

// A normal list cut to a universum keeps what meets it: an interval that only touches an end is gone,
// the ends that stick out are cut, and an empty universum keeps nothing; as intersecting the list with
// the universum alone does.
TEST(IntervalLists, ClippingKeepsWhatMeetsTheUniversumCutToIt) {
    const TIntervals list{Hours(1, 2), Hours(3, 5), Hours(6, 8), Hours(9, 10)};
    const struct {
        TInterval Universum;
        TIntervals Expected;
    } cases[] = {
        {Hours(2, 9), {Hours(3, 5), Hours(6, 8)}}, // touching ends: left out
        {Hours(4, 7), {Hours(4, 5), Hours(6, 7)}}, // both ends cut
        {Hours(0, 24), list},                      // all inside
        {Hours(3.5, 4.5), {Hours(3.5, 4.5)}},      // inside one interval
        {Hours(5, 6), {}},                         // in a gap, touching both sides
        {Hours(10, 12), {}},                       // past the last
        {Hours(4, 4), {}},                         // empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Universum);
        EXPECT_EQ(ClipIntervalList(list, c.Universum), c.Expected);
        // The general intersection serves as a second, independent answer for the same case, the
        // empty universum included.
        EXPECT_EQ(ClipIntervalList(list, c.Universum), IntersectIntervalLists(list, {c.Universum}));
    }
    EXPECT_TRUE(ClipIntervalList({}, Hours(1, 2)).empty());
}

// The plain line that computations work on follows the model line step by step.
TEST_F(TimeLineTest, APlainLineGivesWhatTheModelLineGives) {
    std::mt19937 random(20261218);
    // Quarters run from two hours before midnight to two hours after the next one, so intervals
    // may lie partly or wholly outside the universum. Operations 0 to 6 change the lines; 7 falls
    // to the default branch, which only searches.
    std::uniform_int_distribution<int> quarter(-8, 24 * 4 + 8), operation(0, 7), count(0, 5);
    auto randomInterval = [&] {
        const int a = quarter(random);
        const int b = quarter(random);
        return TInterval{H(std::min(a, b) / 4.0), H(std::max(a, b) / 4.0)};
    };
    auto randomPair = [&](const TInterval& universum) {
        auto model = TTimeLine::CreateDetached(universum);
        TIntervalLine plain(universum);
        for (int n = count(random); n > 0; --n) {
            const TInterval interval = randomInterval();
            model->AddInterval(interval);
            plain.AddInterval(interval);
        }
        return std::make_pair(std::move(model), plain);
    };
    for (int round = 0; round < 200; ++round) {
        // The pair is carried through eight steps, so later operations start from the results of
        // earlier ones, including a universum that a union or intersection has widened.
        auto [model, plain] = randomPair({H(round % 3 ? 0 : 2), H(24)});
        for (int step = 0; step < 8; ++step) {
            const int op = operation(random);
            auto [otherModel, otherPlain] = randomPair({H(0), H(round % 4 ? 24 : 20)});
            const TInterval interval = randomInterval();
            switch (op) {
            case 0:
                model->AddInterval(interval);
                plain.AddInterval(interval);
                break;
            case 1:
                model->DisjunctionWith(*otherModel);
                plain.DisjunctionWith(otherPlain);
                break;
            case 2:
                model->ConjunctionWith(*otherModel);
                plain.ConjunctionWith(otherPlain);
                break;
            case 3:
                model->SubtractionWith(*otherModel);
                plain.SubtractionWith(otherPlain);
                break;
            case 4:
                model->SubtractionWith(interval);
                plain.SubtractionWith(interval);
                break;
            case 5:
                model->Supplement();
                plain.Supplement();
                break;
            // Adding one by one must equal adding the whole list at once. The other line may reach
            // outside this universum, for example before 2:00, so AddIntervals has to clip as well
            // as merge.
            case 6:
                for (const TInterval& added : otherModel->GetIntervalArray())
                    model->AddInterval(added);
                plain.AddIntervals(otherPlain.GetIntervalArray());
                break;
            default:
                ASSERT_EQ(plain.GetIntervalStartGreatOrEqual(interval.Start),
                          model->GetIntervalStartGreatOrEqual(interval.Start));
                ASSERT_EQ(plain.GetIntervalFinishLessOrEqual(interval.Finish),
                          model->GetIntervalFinishLessOrEqual(interval.Finish));
            }
            ASSERT_EQ(plain.GetUniversum(), model->GetUniversum()) << "round " << round << " step " << step;
            ASSERT_EQ(plain.GetIntervalArray(), model->GetIntervalArray())
                << "round " << round << " step " << step << " operation " << op;
            ASSERT_DOUBLE_EQ(plain.GetDuration(), model->GetDuration());
        }
    }
    EXPECT_EQ(MessageOf([] { (void)TIntervalLine(Hours(2, 2)); }), "Start of interval must be less than end");
}

TEST_F(TimeLineTest, SubtractingAnIntervalAndOperationsWithItself) {
    TTimeLine* line = NewLine({Hours(1, 5), Hours(6, 9)});
    InTransaction([&] {
        // The three steps give 1:00-2:00 and 3:00-5:00, then cut 6:00-9:00 to 6:00-8:00. The empty
        // interval is accepted without effect here, unlike in RemoveInterval.
        line->SubtractionWith(Hours(2, 3));
        line->SubtractionWith(Hours(8, 30)); // clipped to the universum
        line->SubtractionWith(Hours(4, 4));  // empty: nothing
    });
    EXPECT_EQ(line->GetIntervalArray(), (TIntervals{Hours(1, 2), Hours(3, 5), Hours(6, 8)}));
    const TIntervals before = line->GetIntervalArray();
    InTransaction([&] {
        // Operand and target are the same object, so an operation that overwrote its intervals
        // while still reading the operand would go wrong.
        line->DisjunctionWith(*line);
        line->ConjunctionWith(*line);
    });
    EXPECT_EQ(line->GetIntervalArray(), before);
    InTransaction([&] { line->SubtractionWith(*line); });
    EXPECT_TRUE(line->GetIntervalArray().empty());
}

TEST_F(TimeLineTest, SearchesAreTolerantAndFindTheRightIndex) {
    TTimeLine* line = NewLine({Hours(1, 2), Hours(3, 4), Hours(5, 6)});
    const double ms = OneMillisecond;
    // The columns are the interval holding x, the first starting after x, the first starting at or
    // after x, and the last finishing at or before x; -1 means none. Times within a millisecond
    // count as equal: just before 1:00 is already inside interval 0, and just before 2:00 is
    // already past it, because the finish does not belong to the interval. So H(2) - ms / 2 gives
    // the same row as H(2).
    struct Case {
        double x;
        int32_t include, great, startGreatOrEqual, finishLessOrEqual;
    } cases[] = {
        {H(0.5), -1, 0, 0, -1}, {H(1) - ms / 2, 0, 1, 0, -1}, {H(1), 0, 1, 0, -1},
        {H(1.5), 0, 1, 1, -1},  {H(2) - ms / 2, -1, 1, 1, 0}, {H(2), -1, 1, 1, 0},
        {H(3.5), 1, 2, 2, 0},   {H(4), -1, 2, 2, 1},          {H(5.99), 2, -1, -1, 1},
        {H(6), -1, -1, -1, 2},  {H(20), -1, -1, -1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line->GetIntervalInclude(c.x), c.include) << c.x * 24;
        EXPECT_EQ(line->GetIntervalGreat(c.x), c.great) << c.x * 24;
        EXPECT_EQ(line->GetIntervalStartGreatOrEqual(c.x), c.startGreatOrEqual) << c.x * 24;
        EXPECT_EQ(line->GetIntervalFinishLessOrEqual(c.x), c.finishLessOrEqual) << c.x * 24;
    }
    // Touching at both ends is no intersection. When several intervals meet the given one, the
    // lowest index is returned, and an empty interval meets none even at 5:30, inside 5:00-6:00.
    EXPECT_EQ(line->GetIntervalIntersectedWith(Hours(2, 3)), -1);
    EXPECT_EQ(line->GetIntervalIntersectedWith(Hours(2, 3.5)), 1);
    EXPECT_EQ(line->GetIntervalIntersectedWith(Hours(0, 24)), 0);
    EXPECT_EQ(line->GetIntervalIntersectedWith(Hours(5.5, 5.5)), -1);
    EXPECT_EQ(NewLine()->GetIntervalInclude(H(1)), -1);

    auto open = TTimeLine::CreateDetached(TimeUniversum);
    open->AddInterval({100, FutureInfinity});
    // An ordinary finish is outside its interval, but one at FutureInfinity is inside, so an
    // open-ended interval holds the end of the axis too.
    EXPECT_EQ(open->GetIntervalInclude(FutureInfinity), 0);
    EXPECT_EQ(open->GetIntervalInclude(99), -1);
}

TEST_F(TimeLineTest, UniversumDurationsSelectionAndEquality) {
    TTimeLine* line = NewLine({Hours(1, 3), Hours(5, 8), Hours(10, 11)});
    EXPECT_DOUBLE_EQ(line->GetDuration(), H(6));
    // One hour comes from 1:00-3:00 and one from 5:00-8:00. The next check uses the gap 3:00-5:00,
    // whose ends only touch, and gets 0.
    EXPECT_DOUBLE_EQ(line->GetDurationInInterval(Hours(2, 6)), H(2));
    EXPECT_DOUBLE_EQ(line->GetDurationInInterval(Hours(3, 5)), 0);

    // The limit is inclusive: 1:00-3:00 lasts exactly 120 minutes and is kept, while the 180
    // minutes of 5:00-8:00 are not.
    auto shortOnes = line->SelectIntervals([](const TInterval& i) { return LessMinutesPredicate(i, 120); });
    EXPECT_EQ(shortOnes->GetIntervalArray(), (TIntervals{Hours(1, 3), Hours(10, 11)}));
    EXPECT_EQ(shortOnes->GetUniversum(), line->GetUniversum());
    EXPECT_EQ(line->SelectIntervals(TruePredicate)->GetIntervalArray(), line->GetIntervalArray());

    // Half a millisecond apart is equal for IsEqual, but Normalize keeps the gap.
    auto nearly = TTimeLine::CreateDetached();
    nearly->AddInterval({H(1) + OneMillisecond / 2, H(3)});
    nearly->AddInterval(Hours(5, 8));
    nearly->AddInterval({H(10), H(11) - OneMillisecond / 2});
    EXPECT_TRUE(line->IsEqual(*nearly));
    EXPECT_TRUE(IsEqual(line, nearly.get()));
    EXPECT_FALSE(IsEqual(line, nullptr));
    // The cast gives the compiler a pointer type, which two bare nullptr arguments would not.
    EXPECT_TRUE(IsEqual(static_cast<TTimeLine*>(nullptr), nullptr));
    nearly->RemoveInterval(2);
    EXPECT_FALSE(line->IsEqual(*nearly));

    InTransaction([&] {
        line->SetUniversum(Hours(2, 10.5));
        EXPECT_EQ(line->GetIntervalArray(), (TIntervals{Hours(2, 3), Hours(5, 8), Hours(10, 10.5)}));
        // What the narrower universum cut off is gone for good: 2:00-3:00 does not grow back to
        // 1:00-3:00.
        line->SetUniversum(Hours(0, 48)); // widening keeps the intervals
        EXPECT_EQ(line->GetIntervalArray(), (TIntervals{Hours(2, 3), Hours(5, 8), Hours(10, 10.5)}));
        line->SetUniversum(Hours(4, 9));
        EXPECT_EQ(line->GetIntervalArray(), (TIntervals{Hours(5, 8)}));
        EXPECT_EQ(MessageOf([&] { line->SetUniversum(Hours(3, 3)); }),
                  "Start of interval must be less than end");
        EXPECT_EQ(line->GetUniversum(), Hours(4, 9));
    });
}

TEST_F(TimeLineTest, UnchangedLinesRecordNothingAndAssignCopiesEverything) {
    TTimeLine* line = NewLine({Hours(1, 2)});
    InTransaction([&] {
        line->SetUniversum({0, 1});
        line->AddInterval(Hours(1.2, 1.8));
        line->Clear();
        EXPECT_NE(line->GetCurrentModification(), nullptr) << "clearing changed it";
    });
    TTimeLine* empty = NewLine();
    InTransaction([&] {
        empty->SetUniversum({0, 1});
        empty->Clear();
        empty->AddInterval(Hours(3, 3));
        EXPECT_EQ(empty->GetCurrentModification(), nullptr);
    });

    TTimeLine* source = NewLine({Hours(8, 12), Hours(13, 17)});
    TTimeLine* target = NewLine({Hours(1, 2)});
    InTransaction([&] {
        source->SetName("Tessornet_01 office hours");
        source->SetUniversum(Hours(6, 20));
        target->Assign(source);
        EXPECT_EQ(MessageOf([&] { target->Assign(nullptr); }), "Source object must be specified");
    });
    EXPECT_EQ(target->GetName(), "Tessornet_01 office hours");
    EXPECT_EQ(target->GetUniversum(), Hours(6, 20));
    EXPECT_EQ(target->GetIntervalArray(), source->GetIntervalArray());

    InTransaction([&] {
        // Swap leaves the two intervals out of order, and Sort has to restore them before the
        // comparison with the source. The refused swap must not disturb that order; with two
        // intervals, index 2 is the first invalid one.
        target->Swap(0, 1);
        target->Sort(0, 1);
        EXPECT_EQ(MessageOf([&] { target->Swap(0, 2); }), "Index is out of range");
    });
    EXPECT_EQ(target->GetIntervalArray(), source->GetIntervalArray());
}
