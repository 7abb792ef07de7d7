// The partition rules of the time lines over random stays: whatever the passages, the lines split the
// requirement and the presence beyond it without gaps or overlaps.
#include "AttendanceFixture.h"

#include <random>

using namespace kord;
using namespace kord::test;

namespace {

// a ∪ b equals whole and a ∩ b is empty.
::testing::AssertionResult LinesSplit(const TTimeLine& whole, const TTimeLine& a, const TTimeLine& b) {
    TTimeLinePtr both = TTimeLine::CreateDetached(whole.GetUniversum());
    both->DisjunctionWith(a);
    both->DisjunctionWith(b);
    TTimeLinePtr overlap = TTimeLine::CreateDetached(whole.GetUniversum());
    overlap->DisjunctionWith(a);
    overlap->ConjunctionWith(b);
    if (!both->IsEqual(whole)) return ::testing::AssertionFailure() << "the parts do not make the whole";
    if (overlap->GetDuration() > OneMillisecond) return ::testing::AssertionFailure() << "the parts overlap";
    return ::testing::AssertionSuccess();
}

TTimeLinePtr LinesUnion(std::initializer_list<const TTimeLine*> lines) {
    TTimeLinePtr result = TTimeLine::CreateDetached((*lines.begin())->GetUniversum());
    for (const TTimeLine* line : lines)
        result->DisjunctionWith(*line);
    return result;
}

// Dana's stays are made up for each round; her exceptions give reasons to be out and to stay late.
TEST_F(StoredDayTest, TheLinesPartitionTheRequirementAndThePresence) {
    TCardHolder* person = Dana;
    std::mt19937 random(20260302);
    const TInterval universe{Day - 1, Day + 2};
    for (int round = 0; round < 150; ++round) {
        // Passages at whole minutes, alternately in and out, through the office or the hall.
        TStayingInData batch;
        batch.SetCardHolders({person});
        TRoomTimeLines& stays = batch.GetStayingIn(person);
        std::uniform_int_distribution<int> minute(0, 3 * 1440 - 1), count(0, 12);
        for (TRoom* room : {Office, Hall}) {
            std::vector<int> passages(static_cast<size_t>(count(random)) * 2);
            for (int& p : passages)
                p = minute(random);
            std::sort(passages.begin(), passages.end());
            TIntervalLine& line = stays.insert_or_assign(room, TIntervalLine(universe)).first->second;
            for (size_t i = 0; i + 1 < passages.size(); i += 2)
                line.AddInterval({Day - 1 + passages[i] * Minute, Day - 1 + passages[i + 1] * Minute});
        }
        batch.SetProcessed(person);
        const TWorktimeDeviationTypes deviations(round % 2 ? static_cast<unsigned long>(round / 2 % 32)
                                                           : 0ul);
        const TTimeLinePtr inOffice = TTimeLine::CreateDetached(universe);
        for (const TInterval& stay : stays.at(Office).GetIntervalArray())
            inOffice->AddInterval(stay);
        const TTimeRegistrationResult r = Lines(person, deviations, &batch);
        SCOPED_TRACE("round " + std::to_string(round));

        EXPECT_TRUE(LinesSplit(*r[rtRequirement], *r[rtSatisfiedRequirement], *r[rtUnsatisfiedRequirement]));
        EXPECT_TRUE(LinesSplit(*r[rtUnsatisfiedRequirement], *r[rtReasonedUnsatisfiedRequirement],
                               *r[rtUnreasonedUnsatisfiedRequirement]));
        EXPECT_TRUE(LinesSplit(*r[rtUnreasonedUnsatisfiedRequirement],
                               *LinesUnion({r[rtComingLater].get(), r[rtAbsence].get()}),
                               *LinesUnion({r[rtLeavingEarly].get(), r[rtTruancy].get()})));
        EXPECT_TRUE(LinesSplit(*LinesUnion({r[rtComingLater].get(), r[rtAbsence].get()}), *r[rtComingLater],
                               *r[rtAbsence]));
        EXPECT_TRUE(LinesSplit(*LinesUnion({r[rtLeavingEarly].get(), r[rtTruancy].get()}), *r[rtLeavingEarly],
                               *r[rtTruancy]));
        EXPECT_TRUE(LinesSplit(*r[rtExceeding], *r[rtReasonedExceeding], *r[rtUnreasonedExceeding]));
        EXPECT_TRUE(LinesSplit(*r[rtUnreasonedExceeding],
                               *LinesUnion({r[rtComingEarly].get(), r[rtLeavingLater].get()}),
                               *r[rtOvertime]));
        EXPECT_TRUE(LinesSplit(*LinesUnion({r[rtComingEarly].get(), r[rtLeavingLater].get()}),
                               *r[rtComingEarly], *r[rtLeavingLater]));
        // Presence in the office is the satisfied requirement or beyond it (the hall is no rule's), as
        // long as no deviation is forgiven.
        if (deviations.none()) {
            EXPECT_TRUE(LinesSplit(*inOffice, *r[rtSatisfiedRequirement], *r[rtExceeding]));
        }
        TTimeLinePtr everywhere = TTimeLine::CreateDetached(universe);
        everywhere->AddInterval(universe);
        EXPECT_TRUE(LinesSplit(*everywhere, *r[rtStayingIn], *r[rtStayingOut]));
    }
}

} // namespace
