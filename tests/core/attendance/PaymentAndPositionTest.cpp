#include "AttendanceFixture.h"

#include "core/attendance/CardHolderMotionIterator.h"
#include "core/attendance/PaymentCalculator.h"

using namespace kord;
using namespace kord::test;

namespace {

const std::string ErinsCard = "0000031337";

class PaymentTest : public AttendanceTest {
protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Client->InTransaction([&] {
            Erin = NewPerson("Erin", ErinsCard);
            // 10 an hour for the office hours; the break pays nothing.
            TTRRuleSet* rules = Erin->GetWorktimeScheme()->GetTRRules();
            for (int32_t i = 0; i < rules->GetCount(); ++i)
                rules->GetRule(i)->SetTax(10);
        });
    }

    double Payment(TInterval interval, TRoom* room = nullptr) {
        TPaymentCalculator calculator;
        calculator.SetPerson(Erin);
        calculator.SetSelectionPeriod({Day - 7, Day + 7});
        double payment = 0;
        Client->InTransaction([&] { payment = calculator.CalculatePayment(interval, room); });
        return payment;
    }

    TCardHolder* Erin = nullptr;
};

TEST_F(PaymentTest, RulesPayTheirHoursAndLaterRulesOverrideEarlierOnes) {
    EXPECT_NEAR(Payment({Day, Day + 1}), 90, 1e-6);
    EXPECT_NEAR(Payment({Day, Day + 1}, Office), 90, 1e-6);
    EXPECT_NEAR(Payment({Day, Day + 1}, Hall), 0, 1e-6);
    // Two overlapping assignments: the later pays the overlap (12:00-14:00 at 30), the earlier the rest of
    // its hours (10:00-12:00 at 20), the scheme what neither covers (09:00-10:00, 14:00-18:00 at 10).
    Client->InTransaction([&] {
        auto* first = TModelObject::Create<TWTScheme>(WorktimeSchemes, "First");
        AddRule(first, trsRequiredStayingIn, NewSchedule("First hours", {10 * Hour, 14 * Hour}), Office, 20);
        auto* second = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Second");
        AddRule(second, trsRequiredStayingIn, NewSchedule("Second hours", {12 * Hour, 14 * Hour}), Office,
                30);
        TAssignment::Create(Assignments, "First", first, {Day + 10 * Hour, Day + 14 * Hour})
            ->GetCardHolders()
            ->Add(Erin);
        TAssignment::Create(Assignments, "Second", second, {Day + 12 * Hour, Day + 14 * Hour})
            ->GetCardHolders()
            ->Add(Erin);
    });
    EXPECT_NEAR(Payment({Day, Day + 1}), 2 * 30 + 2 * 20 + 5 * 10, 1e-6);
    // A worktime exception over the whole day leaves nothing to the others, whatever its subject pays.
    Client->InTransaction([&] { AddException(Erin, trsReasonedStayingOut, {Day, Day + 1}, Office, 99); });
    EXPECT_NEAR(Payment({Day, Day + 1}), 0, 1e-6);
    // The assignments hold for their own hours only.
    EXPECT_NEAR(Payment({Day + 1, Day + 2}), 90, 1e-6);
}

TEST_F(StoredDayTest, ThePositionIsTheRoomOfTheLatestMotion) {
    const struct {
        double Moment;
        bool Moved;
        TRoom* Room;
        double Time;
    } cases[] = {
        {Day + 8 * Hour, false, nullptr, 0},
        {Day + 9 * Hour, true, Office, Day + 9 * Hour}, // a passage at the moment counts
        {Day + 11 * Hour, true, Office, Day + 9 * Hour},
        {Day + 12 * Hour + Minute, true, nullptr, Day + 12 * Hour}, // left the premises
        // Long after: the windows widen back to the last passage.
        {Day + 800, true, Office, Day + 12.5 * Hour},
    };
    for (const auto& c : cases) {
        TRoom* room = Hall;
        double time = -1;
        bool moved = false;
        Client->InTransaction([&] { moved = GetPersonPositionAndTime(Erin, room, time, c.Moment); });
        EXPECT_EQ(moved, c.Moved) << c.Moment - Day;
        EXPECT_EQ(room, c.Room) << c.Moment - Day;
        EXPECT_TRUE(SameDateTime(time, c.Time)) << c.Moment - Day;
    }

    // Newest first over a reversed interval.
    std::vector<double> times;
    Client->InTransaction([&] {
        TCardHolderMotionIterator motions(Erin, {Day + 1, Day});
        while (motions.MoveNext())
            times.push_back((motions.GetMotion().DateTime - Day) * 24);
    });
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 12.5, 1e-6);
    EXPECT_NEAR(times[2], 9, 1e-6);
    EXPECT_THROW(TCardHolderMotionIterator(nullptr, {Day, Day + 1}), EAssertionFailed);
}

} // namespace
