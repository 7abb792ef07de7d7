// The worktime calculator over stored days: a table of days whose lines are worked out by hand from the
// rules (a gap or a surplus is classified by what lies one second before and after it), the
// calculator reused from person to person, and passages over the daylight-saving change nights.
#include "WorktimeFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

using namespace kord;
using namespace kord::test;

namespace {

// Office hours 09:00-18:00 with the 13:00-14:00 break, Monday 2 March 2026, in the office alone.
// Each row is one person's day; the expected text lists every non-empty line of the row (the others
// must be empty) with its intervals and its elapsed total, all worked out by hand.
TEST_F(WorktimeTest, HandWorkedDays) {
    struct TRow {
        const char* Name;
        std::vector<std::pair<double, bool>> Passages; // hours after the day's midnight, in or out
        const char* Expected;
        std::function<void(TCardHolder*)> Prepare = nullptr;
        TInterval Period{0, 0}; // hours after the day's midnight; empty: the day
        bool HideOvertimeDuringBreak = false;
    };
    const double d = Day;
    const TRow rows[] = {
        // In through lunch: the break is no requirement, and a scheme reason to stay.
        {"on time", {{9, true}, {18, false}}, "HW=09:00-13:00 14:00-18:00 [8:00]; OR=13:00-14:00 [1:00]"},
        {"on time, overtime hidden during the break",
         {{9, true}, {18, false}},
         "HW=09:00-13:00 14:00-18:00 [8:00]",
         nullptr,
         {},
         true},
        // The gap begins the requirement (nothing required a second before) and runs into work.
        {"in at 09:20",
         {{9 + 20 / 60.0, true}, {18, false}},
         "HW=09:20-13:00 14:00-18:00 [7:40]; CL=09:00-09:20 [0:20]; OR=13:00-14:00 [1:00]"},
        // Work a second before, no requirement a second after.
        {"out at 16:30",
         {{9, true}, {16.5, false}},
         "HW=09:00-13:00 14:00-16:30 [6:30]; LE=16:30-18:00 [1:30]; OR=13:00-14:00 [1:00]"},
        {"out from 11:00 to 11:30",
         {{9, true}, {11, false}, {11.5, true}, {18, false}},
         "HW=09:00-11:00 11:30-13:00 14:00-18:00 [7:30]; AB=11:00-11:30 [0:30]; OR=13:00-14:00 [1:00]"},
        // No work on either side of either half: truancy, the break between them.
        {"no passages", {}, "TR=09:00-13:00 14:00-18:00 [8:00]"},
        // The surplus runs into work and follows no requirement.
        {"in at 08:50",
         {{8 + 50 / 60.0, true}, {18, false}},
         "HW=09:00-13:00 14:00-18:00 [8:00]; CE=08:50-09:00 [0:10]; OR=13:00-14:00 [1:00]"},
        // The surplus follows the requirement: leaving later.
        {"out at 18:45",
         {{9, true}, {18.75, false}},
         "HW=09:00-13:00 14:00-18:00 [8:00]; LL=18:00-18:45 [0:45]; OR=13:00-14:00 [1:00]"},
        // Required evening work by exception, with half an hour beyond it: the exception's hours are
        // worked (and have their reason to stay), the surplus belongs to the exception's attendance.
        {"a required exception from 19:00 to 21:00",
         {{9, true}, {18, false}, {19, true}, {21.5, false}},
         "HW=09:00-13:00 14:00-18:00 [8:00]; HWE=09:00-13:00 14:00-18:00 19:00-21:00 [10:00]; "
         "OFE=21:00-21:30 [0:30]; OR=13:00-14:00 19:00-21:00 [3:00]",
         [&](TCardHolder* p) {
             AddException(p, trsRequiredStayingIn, {d + 19 * Hour, d + 21 * Hour});
         }},
        {"a required exception missed in part",
         {{9, true}, {18, false}, {19, true}, {20.5, false}},
         "HW=09:00-13:00 14:00-18:00 [8:00]; HWE=09:00-13:00 14:00-18:00 19:00-20:30 [9:30]; "
         "AFE=20:30-21:00 [0:30]; OR=13:00-14:00 19:00-20:30 [2:30]",
         [&](TCardHolder* p) {
             AddException(p, trsRequiredStayingIn, {d + 19 * Hour, d + 21 * Hour});
         }},
        {"a reason to be out from 10:00 to 11:00",
         {{9, true}, {10, false}, {11, true}, {18, false}},
         "HW=09:00-10:00 11:00-13:00 14:00-18:00 [7:00]; AR=10:00-11:00 [1:00]; OR=13:00-14:00 [1:00]",
         [&](TCardHolder* p) {
             AddException(p, trsReasonedStayingOut, {d + 10 * Hour, d + 11 * Hour});
         }},
        // Not in from 15:00 to 16:00 after all, and in the office until 19:00 though the exit was at 18:00.
        {"location adjustments",
         {{9, true}, {18, false}},
         "HW=09:00-13:00 14:00-15:00 16:00-18:00 [7:00]; AB=15:00-16:00 [1:00]; LL=18:00-19:00 [1:00]; "
         "OR=13:00-14:00 [1:00]",
         [&](TCardHolder* p) {
             AddAdjustment(p, nullptr, {d + 15 * Hour, d + 16 * Hour});
             AddAdjustment(p, Office, {d + 18 * Hour, d + 19 * Hour});
         }},
        // A surplus right after required time is leaving later even when work follows it.
        {"split hours, in through the gap",
         {{9, true}, {18, false}},
         "HW=09:00-12:00 12:30-13:00 14:00-18:00 [7:30]; LL=12:00-12:30 [0:30]; OR=13:00-14:00 [1:00]",
         [&](TCardHolder* p) {
             TSchedule* split = NewSchedule("Split hours", {9 * Hour, 12 * Hour});
             split->GetDayIntervals()->GetTimeLine(0)->AddInterval({12.5 * Hour, 18 * Hour});
             SetHours(p, split);
         }},
        // The night before and the morning after are outside the calculation interval.
        {"a night shift from 22:00 to 06:00",
         {{22, true}, {30, false}},
         "HW=22:00-06:00(+1) [8:00]",
         [&](TCardHolder* p) { SetHours(p, NightHours); },
         {12, 36}},
    };
    int n = 0;
    for (const TRow& row : rows) {
        const std::string card = CardCode(++n);
        TCardHolder* person = nullptr;
        Client->InTransaction([&] {
            person = NewPerson("Tessornet_0" + std::to_string(n), card);
            if (row.Prepare) row.Prepare(person);
            Settings->SetHideOvertimeDuringBreak(row.HideOvertimeDuringBreak);
        });
        Pass(card, row.Passages);
        const TInterval period = IsEmptyInterval(row.Period) ? TInterval{Day, Day + 1}
                                                             : TInterval{Day + row.Period.Start * Hour,
                                                                         Day + row.Period.Finish * Hour};
        EXPECT_EQ(Describe(Calculate(person, period), Day), row.Expected) << row.Name;
    }
}

// A holiday requires nothing, yet presence in the scheme's rooms is attendance: the whole stay is
// leaving later, whether the holiday is calculated alone or inside its week.
TEST_F(WorktimeTest, AHolidayCountsItsStayAsLeavingLaterAloneAndInsideAWeek) {
    const std::string card = CardCode(1);
    TCardHolder* hana = nullptr;
    Client->InTransaction([&] {
        hana = NewPerson("Hana", card);
        SetHours(hana, WeekdayHours);
    });
    const double saturday = Day + 5;
    Pass(card, {{5 * 24 + 10, true}, {5 * 24 + 12, false}});
    const std::string expected = "LL=10:00-12:00 [2:00]";
    EXPECT_EQ(Describe(Calculate(hana, {saturday, saturday + 1}), saturday), expected);
    TWorktimeCalculator week;
    const std::string inWeek = Describe(Calculate(hana, {Day, Day + 7}, &week), saturday, 0, 1);
    EXPECT_EQ(inWeek, expected);
}

TEST_F(WorktimeTest, AStayWithoutLeaveEventFollowsTheProcessingMode) {
    const struct {
        int Mode;
        bool LastIncluded;
        const char* Expected;
    } cases[] = {
        // Not counted at all: the day is truancy.
        {0, false, "TR=09:00-13:00 14:00-18:00 [8:00]"},
        // To the end of the calculation.
        {0, true, "HW=09:00-13:00 14:00-18:00 [8:00]; LL=18:00-00:00(+1) [6:00]; OR=13:00-14:00 [1:00]"},
        {1, false, "HW=09:00-13:00 14:00-18:00 [8:00]; LL=18:00-00:00(+1) [6:00]; OR=13:00-14:00 [1:00]"},
        {1, true, "HW=09:00-13:00 14:00-18:00 [8:00]; LL=18:00-00:00(+1) [6:00]; OR=13:00-14:00 [1:00]"},
        // To the end of the day's last requirement.
        {2, false, "HW=09:00-13:00 14:00-18:00 [8:00]; OR=13:00-14:00 [1:00]"},
        {2, true, "HW=09:00-13:00 14:00-18:00 [8:00]; OR=13:00-14:00 [1:00]"},
    };
    const std::string card = CardCode(1);
    TCardHolder* lena = nullptr;
    Client->InTransaction([&] { lena = NewPerson("Lena", card); });
    Pass(card, {{9, true}});
    for (const auto& c : cases) {
        ASSERT_TRUE(KordRegistry().SetInteger("", "WTUndefinedIntervalProcessingMode", c.Mode));
        ASSERT_TRUE(KordRegistry().SetBoolean("", "LastIntervalIncluded", c.LastIncluded));
        EXPECT_EQ(Describe(Calculate(lena, {Day, Day + 1}), Day), c.Expected)
            << "mode " << c.Mode << (c.LastIncluded ? ", last interval included" : "");
    }
    // An entry on the next morning without the evening's exit: mode 2 closes the first day's stay with
    // its requirement, mode 1 runs it on to the next passage.
    Pass(card, {{33, true}, {42, false}});
    for (const auto& [mode, expected] :
         {std::pair{1, "HW=09:00-13:00 14:00-18:00 09:00(+1)-13:00(+1) 14:00(+1)-18:00(+1) [16:00]; "
                       "LL=18:00-09:00(+1) [15:00]; OR=13:00-14:00 13:00(+1)-14:00(+1) [2:00]"},
          std::pair{2, "HW=09:00-13:00 14:00-18:00 09:00(+1)-13:00(+1) 14:00(+1)-18:00(+1) [16:00]; "
                       "OR=13:00-14:00 13:00(+1)-14:00(+1) [2:00]"}}) {
        ASSERT_TRUE(KordRegistry().SetInteger("", "WTUndefinedIntervalProcessingMode", mode));
        ASSERT_TRUE(KordRegistry().SetBoolean("", "LastIntervalIncluded", false));
        EXPECT_EQ(Describe(Calculate(lena, {Day, Day + 2}), Day), expected) << "mode " << mode;
    }
}

// "WorktimeDetailReportMaskedDeviations" 2 masks late coming: up to the scheme's tolerance it joins the
// hours worked.
TEST_F(WorktimeTest, MaskedLateComingWithinTheToleranceJoinsTheHoursWorked) {
    const std::string card = CardCode(1);
    TCardHolder* mia = nullptr;
    Client->InTransaction([&] { mia = NewPerson("Mia", card); });
    Pass(card, {{9 + 25 / 60.0, true}, {18, false}});
    const struct {
        int Masked;
        int32_t Tolerance;
        const char* Expected;
    } cases[] = {
        {2, 30, "HW=09:00-13:00 14:00-18:00 [8:00]; OR=13:00-14:00 [1:00]"},
        // At most the tolerance: 25 minutes are forgiven with 25 too.
        {2, 25, "HW=09:00-13:00 14:00-18:00 [8:00]; OR=13:00-14:00 [1:00]"},
        {2, 24, "HW=09:25-13:00 14:00-18:00 [7:35]; CL=09:00-09:25 [0:25]; OR=13:00-14:00 [1:00]"},
        // Early coming masked only: the lateness stays.
        {1, 30, "HW=09:25-13:00 14:00-18:00 [7:35]; CL=09:00-09:25 [0:25]; OR=13:00-14:00 [1:00]"},
        {0, 30, "HW=09:25-13:00 14:00-18:00 [7:35]; CL=09:00-09:25 [0:25]; OR=13:00-14:00 [1:00]"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(KordRegistry().SetInteger("", "WorktimeDetailReportMaskedDeviations", c.Masked));
        Client->InTransaction([&] { mia->GetWorktimeScheme()->GetDeviations()->SetLateComing(c.Tolerance); });
        TWorktimeCalculator calculator;
        const std::string described = Describe(Calculate(mia, {Day, Day + 1}, &calculator), Day);
        EXPECT_EQ(described, c.Expected) << c.Masked << " " << c.Tolerance;
        // The hours worked with exceptions follow the forgiven hours worked.
        EXPECT_TRUE(calculator.GetArray()
                        .GetTimeline(watHoursWorkedWithException)
                        .IsEqual(calculator.GetArray().GetTimeline(watHoursWorked)));
        EXPECT_EQ(LineSpans(calculator.GetArray().GetTimeline(watAbsenceUnreasonedTotal), Day),
                  LineSpans(calculator.GetArray().GetTimeline(watComingLater), Day));
    }
}

// Hours worked are elapsed hours: the 22:00-06:00 shift is 7 hours on the spring night and 9 on the
// autumn one, in the worktime calculator, in the payment and in the time registration's tolerances.
TEST_F(WorktimeTest, TheChangeNightsCountElapsedHours) {
    const struct {
        int Month, Day;
        const char* Worked;
        double Paid;
    } nights[] = {
        {3, 28, "HW=22:00-06:00(+1) [7:00]", 70},
        {10, 24, "HW=22:00-06:00(+1) [9:00]", 90},
        {3, 21, "HW=22:00-06:00(+1) [8:00]", 80},
    };
    int n = 0;
    for (const auto& night : nights) {
        const double evening = EncodeDate(2026, night.Month, night.Day);
        const std::string card = CardCode(++n);
        TCardHolder* nils = nullptr;
        Client->InTransaction([&] {
            nils = NewPerson("Nils " + std::to_string(n), card);
            SetHours(nils, NightHours, 10);
        });
        PassOn(evening, card, {{22, true}, {30, false}});
        const TInterval period{evening + 12 * Hour, evening + 36 * Hour};
        EXPECT_EQ(Describe(Calculate(nils, period), evening), night.Worked) << night.Month;
        TPaymentCalculator payment;
        payment.SetPerson(nils);
        payment.SetSelectionPeriod(period);
        double paid = 0;
        Client->InTransaction([&] { paid = payment.CalculatePayment(period, nullptr); });
        EXPECT_NEAR(paid, night.Paid, 1e-6) << night.Month;
    }
}

// Coming at 03:10 to a shift from 01:45 on the spring night is 1:25 late on the wall clock but 25
// minutes of elapsed time: a tolerance of 30 minutes forgives it in both engines.
TEST_F(WorktimeTest, ToleranceCountsElapsedMinutesOverTheSpringChange) {
    const double night = EncodeDate(2026, 3, 29);
    const std::string card = CardCode(1);
    TCardHolder* ole = nullptr;
    Client->InTransaction([&] {
        ole = NewPerson("Ole", card);
        SetHours(ole, NewSchedule("Early night", {1.75 * Hour, 9 * Hour}));
        ole->GetWorktimeScheme()->GetDeviations()->SetLateComing(30);
    });
    PassOn(night, card, {{3 + 10 / 60.0, true}, {9, false}});

    TStayingInData batch;
    batch.SetCardHolders({ole});
    TTimeRegistrationTypes all;
    all.set();
    TTimeRegistrationResult lines;
    Client->InTransaction([&] {
        GetTimeRegistration(ole, {night, night + 1}, all, 1u << wdLateComing, &batch, lines);
    });
    EXPECT_EQ(LineSpans(*lines[rtComingLater], night, 0, 1), "");
    EXPECT_EQ(LineSpans(*lines[rtSatisfiedRequirement], night, 0, 1), "01:45-09:00");
    // Elapsed, the required night is 6:15 long.
    EXPECT_NEAR(ElapsedDurationInInterval(*lines[rtSatisfiedRequirement], {night, night + 1}) * 24, 6.25,
                1e-6);

    ASSERT_TRUE(KordRegistry().SetInteger("", "WorktimeDetailReportMaskedDeviations", 2));
    EXPECT_EQ(Describe(Calculate(ole, {night, night + 1}), night), "HW=01:45-09:00 [6:15]");
}

// The calculator reused: a second person of the same scheme gets the figures it gets alone, one with
// other worktime rooms does not count its stays in the first one's rooms, and another interval is
// computed anew.
TEST_F(WorktimeTest, AReusedCalculatorGivesEachPersonItsOwnFigures) {
    TPersonGroup* shift = nullptr;
    TCardHolder *pia = nullptr, *rob = nullptr, *sam = nullptr;
    Client->InTransaction([&] {
        shift = TCardHolder::Create<TPersonGroup>(Personnel, "Day shift", nullptr);
        AddRule(shift->GetWorktimeScheme(), trsRequiredStayingIn, OfficeHours);
        AddRule(shift->GetWorktimeScheme(), trsBreak, Lunch);
        pia = TCardHolder::Create<TPerson>(Personnel, "Pia", shift);
        TCard::Create(Cards, "Pia card", CardCode(1))->SetCardHolder(pia);
        rob = TCardHolder::Create<TPerson>(Personnel, "Rob", shift);
        TCard::Create(Cards, "Rob card", CardCode(2))->SetCardHolder(rob);
        // Sam works in the hall, and passes through the office door in the evening.
        sam = NewPerson("Sam", CardCode(3));
        sam->GetWorktimeScheme()->GetTRRules()->GetRule(0)->SetRoom(Hall);
    });
    ASSERT_EQ(pia->GetWorktimeScheme(), rob->GetWorktimeScheme());
    Pass(CardCode(1), {{9, true}, {17, false}});
    Pass(CardCode(2), {{9.5, true}, {19, false}});
    Pass(CardCode(3), {{18, true}, {20, false}});

    const std::string piaAlone = Describe(Calculate(pia, {Day, Day + 1}), Day);
    const std::string robAlone = Describe(Calculate(rob, {Day, Day + 1}), Day);
    const std::string samAlone = Describe(Calculate(sam, {Day, Day + 1}), Day);
    EXPECT_EQ(robAlone, "HW=09:30-13:00 14:00-18:00 [7:30]; CL=09:00-09:30 [0:30]; LL=18:00-19:00 [1:00]; "
                        "OR=13:00-14:00 [1:00]");
    // Sam's office evening is no attendance: the office is none of his worktime rooms.
    EXPECT_EQ(samAlone, "TR=09:00-13:00 14:00-18:00 [8:00]");

    TWorktimeCalculator calculator;
    EXPECT_EQ(Describe(Calculate(pia, {Day, Day + 1}, &calculator), Day), piaAlone);
    EXPECT_EQ(Describe(Calculate(rob, {Day, Day + 1}, &calculator), Day), robAlone);
    EXPECT_EQ(Describe(Calculate(sam, {Day, Day + 1}, &calculator), Day), samAlone);
    EXPECT_EQ(calculator.GetWorktimeRooms(), std::set<TRoom*>{Hall});
    // The same calculator over two days: the second day's requirements are there.
    EXPECT_EQ(Describe(Calculate(sam, {Day, Day + 2}, &calculator), Day),
              "TR=09:00-13:00 14:00-18:00 09:00(+1)-13:00(+1) 14:00(+1)-18:00(+1) [16:00]");
    TWorktimeCalculator empty;
    EXPECT_THROW(empty.Calculate(), EAssertionFailed);
}

// Another program, which never loaded the model, calculates a stored hand-worked day the same.
TEST_F(WorktimeTest, ASecondClientCalculatesTheStoredDay) {
    const std::string card = CardCode(1);
    Client->InTransaction([&] {
        TCardHolder* tom = NewPerson("Tom", card);
        AddException(tom, trsReasonedStayingOut, {Day + 10 * Hour, Day + 11 * Hour});
    });
    Pass(card, {{9 + 20 / 60.0, true}, {10, false}, {11, true}, {16.5, false}});
    const auto output =
        std::filesystem::temp_directory_path() / ("kord-worktime-" + std::to_string(getpid()));
    const pid_t pid = StartTestProgram("kord_test_worktime", {OwnDatabase(), "tester", "secret", "Tom",
                                                              std::to_string(Day), output.string()});
    ASSERT_TRUE(ClientProcessSucceeded(pid));
    std::stringstream printed;
    printed << std::ifstream(output).rdbuf();
    std::filesystem::remove(output);
    EXPECT_EQ(printed.str(), "HW=09:20-10:00 11:00-13:00 14:00-16:30 [5:10]; CL=09:00-09:20 [0:20]; "
                             "LE=16:30-18:00 [1:30]; AR=10:00-11:00 [1:00]; OR=13:00-14:00 [1:00]\n");
}

} // namespace

namespace {

// Runs kord-attendance on the test's database with the arguments; its exit status and what it printed
// on standard output and standard error.
struct TProgramRun {
    int Status = -1;
    std::string Output, Errors;
};

TProgramRun RunAttendanceProgram(const std::string& database, std::vector<std::string> arguments) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kord-attendance-tolerance-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto registry = folder / "registry.ini", input = folder / "login", output = folder / "out",
               errors = folder / "err";
    std::ofstream(registry) << "[" << KordRegistryKey << "]\n\"DatabaseServer\"=\"" << database << "\"\n";
    std::ofstream(input) << "tester\nsecret\n";
    std::filesystem::permissions(registry,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kord-attendance";
    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"KORD_REGISTRY=" + registry.string()};
    for (char** variable = environ; *variable; ++variable)
        if (std::string(*variable).rfind("KORD_REGISTRY=", 0) != 0) variables.push_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TProgramRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::stringstream out, err;
    out << std::ifstream(output).rdbuf();
    err << std::ifstream(errors).rdbuf();
    run.Output = out.str();
    run.Errors = err.str();
    std::filesystem::remove_all(folder);
    return run;
}

// Uma of the night shift comes 20 minutes late on the spring night, within the shift's 30 minutes:
// the program forgives it as the engines do and counts the night's seven elapsed hours; the shift
// itself is a group, which the program refuses.
TEST_F(WorktimeTest, TheCommandLineProgramForgivesWithinTheToleranceAndRefusesAGroup) {
    const std::string card = CardCode(1);
    Client->InTransaction([&] {
        auto* shift = TCardHolder::Create<TPersonGroup>(Personnel, "Night shift", nullptr);
        AddRule(shift->GetWorktimeScheme(), trsRequiredStayingIn, NightHours);
        shift->GetWorktimeScheme()->GetDeviations()->SetLateComing(30);
        TCard::Create(Cards, "Uma card", card)
            ->SetCardHolder(TCardHolder::Create<TPerson>(Personnel, "Uma", shift));
    });
    PassOn(EncodeDate(2026, 3, 28), card, {{22 + 20 / 60.0, true}, {30, false}});

    const TProgramRun uma = RunAttendanceProgram(
        OwnDatabase(), {"--person", "Uma", "--from", "2026-03-28", "--to", "2026-03-29"});
    EXPECT_EQ(uma.Status, 0) << uma.Errors;
    EXPECT_NE(uma.Output.find("Coming late: 0:00:00\n"), std::string::npos) << uma.Output;
    EXPECT_NE(uma.Output.find("Satisfied requirement: 7:00:00  2026-03-28 22:00:00 - 2026-03-29 06:00:00\n"),
              std::string::npos)
        << uma.Output;

    const TProgramRun group = RunAttendanceProgram(
        OwnDatabase(), {"--person", "Night shift", "--from", "2026-03-28", "--to", "2026-03-29"});
    EXPECT_EQ(group.Status, 1);
    EXPECT_EQ(group.Output, "");
    EXPECT_NE(group.Errors.find("\"Night shift\" is a person group; give the name of a person"),
              std::string::npos)
        << group.Errors;
}

} // namespace
