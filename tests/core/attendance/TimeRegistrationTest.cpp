/*
 * Checks how a day's passages become time registration lines: sets of intervals such as presence,
 * requirement, lateness and overtime. Most tests store passages and schemes through the fixture's
 * helpers, compute the lines with Lines or GetTimeRegistration and compare them with interval
 * texts made by Spans, in which a bracketed number is a day offset from Day. Tests on
 * StoredDayTest read a day that is already stored, while those on TimeRegistrationTest start with
 * their own Anna and may change schemes, assignments and registry values. Model changes are made
 * inside Client->InTransaction before the lines are computed again. The last test starts a
 * separate program on the same database and checks the text it prints.
 */
#include "AttendanceFixture.h"

#include "core/attendance/MotionReader.h"
#include "core/events/ADOEventCollection.h"
#include "rtl/WindowNotifier.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace kord;
using namespace kord::test;

namespace {

// Anna's day in a database of the test's own, for the tests that change what it is computed from.
class TimeRegistrationTest : public AttendanceTest {
protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so without
        // this check NewAnna would run on a fixture that is not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        Anna = NewAnna();
    }

    // Set by SetUp and not deleted here; it stays null when SetUp stops early, in which case
    // GoogleTest does not run the test body.
    TCardHolder* Anna = nullptr;
};

// The day's lines follow from two of them: presence within the requirement is satisfied, the
// requirement without presence is unsatisfied, and presence outside it is exceeding. For example
// 09:10-12:00 against 09:00-13:00 leaves 09:00-09:10, which opens the requirement and is coming
// late, while 12:00-12:30 has presence on both sides and is absence.
TEST_F(StoredDayTest, ADayOfPassagesMakesEveryLine) {
    const TTimeRegistrationResult lines = Lines(Anna);
    const struct {
        TTimeRegistrationType Type;
        const char* Spans;
    } expected[] = {
        {rtStayingIn, "09:10-12:00 12:30-13:10 13:50-17:50"},
        {rtStayingOut, "00:00(-1)-09:10 12:00-12:30 13:10-13:50 17:50-00:00(+2)"},
        {rtRequirement, "09:00-13:00 14:00-18:00"},
        {rtSatisfiedRequirement, "09:10-12:00 12:30-13:00 14:00-17:50"},
        {rtUnsatisfiedRequirement, "09:00-09:10 12:00-12:30 17:50-18:00"},
        {rtReasonedUnsatisfiedRequirement, ""},
        {rtUnreasonedUnsatisfiedRequirement, "09:00-09:10 12:00-12:30 17:50-18:00"},
        {rtComingLater, "09:00-09:10"},
        {rtAbsence, "12:00-12:30"},
        {rtLeavingEarly, "17:50-18:00"},
        {rtTruancy, ""},
        // Presence during the break has a reason: it is no overtime.
        {rtExceeding, "13:00-13:10 13:50-14:00"},
        {rtReasonedExceeding, "13:00-13:10 13:50-14:00"},
        {rtUnreasonedExceeding, ""},
        {rtComingEarly, ""},
        {rtLeavingLater, ""},
        {rtOvertime, ""},
    };
    // Without bounds, Spans gives the intervals that touch the day, and gives them whole. That is
    // why staying out reaches from 00:00(-1) to 00:00(+2) here while the truancy of the day before
    // does not show.
    for (const auto& e : expected)
        EXPECT_EQ(Spans(lines[e.Type]), e.Spans) << TimeRegistrationTypeStrings[e.Type];
    // The neighbouring days of the period are computed too: nobody came.
    EXPECT_EQ(Spans(lines[rtTruancy], -1, 0), "09:00(-1)-13:00(-1) 14:00(-1)-18:00(-1)");
    // The lines cover one day more on either side of the requested day, so a stay or a requirement
    // across midnight is not cut at the period's edge.
    EXPECT_EQ(lines[rtStayingIn]->GetUniversum(), (TInterval{Day - 1, Day + 2}));
    // The lines handed out announce their changes as any line does.
    struct TCounter : IWindowNotificationHandler {
        int Calls = 0;
        void Notification(TObject*, TNotificationMessage, TObject*) override { ++Calls; }
    } counter;
    WindowNotifier().RegisterEvent(NotificationMask(nmChanged), lines[rtStayingIn].get(), &counter);
    // 21:36 to 22:48 lies after the last exit at 17:50, so it is a new interval and really changes
    // the line; one call is expected for the one change.
    lines[rtStayingIn]->AddInterval({Day + 0.9, Day + 0.95});
    // The notifier was given the address of a local object, so the handler has to be unregistered
    // before counter goes out of scope.
    WindowNotifier().UnregisterEvent(&counter);
    EXPECT_EQ(counter.Calls, 1);
}

TEST_F(StoredDayTest, OnlyTheRequestedLinesComeBackAndWithoutABatchNoStays) {
    TTimeRegistrationResult lines;
    Client->InTransaction([&] {
        // The null argument is the batch that would supply the stays. The requirement needs none
        // and is still computed, as coming late is derived from it.
        GetTimeRegistration(Anna, {Day, Day + 1}, PrepareTimeRegistrationRequest({1u << rtComingLater}, {}),
                            {}, nullptr, lines);
    });
    EXPECT_EQ(Spans(lines[rtRequirement]), "09:00-13:00 14:00-18:00");
    // An empty text is a line that was computed and has no intervals, whereas "none" below marks a
    // line that is not in the result. With no stay at all, the missed day is no late coming.
    EXPECT_EQ(Spans(lines[rtComingLater]), "");
    EXPECT_EQ(Spans(lines[rtStayingIn]), "none");
    EXPECT_EQ(Spans(lines[rtOvertime]), "none");

    // The request is closed over what it depends on: truancy pulls in the unsatisfied lines, the
    // requirement lines beneath them and the other kinds of missed time. Tolerating late leaving
    // adds nothing here, because no surplus line was asked for.
    const TTimeRegistrationTypes closed =
        PrepareTimeRegistrationRequest({1u << rtTruancy}, 1u << wdLateLeaving);
    EXPECT_EQ(
        TimeRegistrationTypesToString(closed),
        "[Requirement, Satisfied requirement, Unsatisfied requirement, Reasoned unsatisfied requirement, "
        "Unreasoned unsatisfied requirement, Coming late, Absence, Leaving early, Truancy]");
    EXPECT_TRUE(PrepareTimeRegistrationRequest({1u << rtOvertime}, 1u << wdLateLeaving).test(rtExceeding));
    // A forgiven absence counts as satisfied, so once absences are tolerated the satisfied
    // requirement cannot be computed without the absence line.
    EXPECT_TRUE(
        PrepareTimeRegistrationRequest({1u << rtSatisfiedRequirement}, 1u << wdAbsence).test(rtAbsence));
}

TEST_F(TimeRegistrationTest, ShortDeviationsAreForgivenUpToTheSchemesTolerance) {
    const struct {
        // The scheme's tolerance in minutes.
        int32_t LateComing;
        // The deviations to forgive in this calculation. The third case has the tolerance but not
        // the bit, and nothing is forgiven.
        TWorktimeDeviationTypes Deviations;
        const char* Satisfied;
        const char* ComingLater;
    } cases[] = {
        // "At most": ten minutes late with ten minutes' tolerance is forgiven and counts as satisfied.
        {10, 1u << wdLateComing, "09:00-12:00 12:30-13:00 14:00-17:50", ""},
        {9, 1u << wdLateComing, "09:10-12:00 12:30-13:00 14:00-17:50", "09:00-09:10"},
        {10, {}, "09:10-12:00 12:30-13:00 14:00-17:50", "09:00-09:10"},
    };
    for (const auto& c : cases) {
        // The tolerance is stored on Anna's scheme and carries over from case to case, so each
        // case sets its own value before computing.
        Client->InTransaction(
            [&] { Anna->GetWorktimeScheme()->GetDeviations()->SetLateComing(c.LateComing); });
        const TTimeRegistrationResult lines = Lines(Anna, c.Deviations);
        const std::string label = std::to_string(c.LateComing) + " " + c.Deviations.to_string();
        EXPECT_EQ(Spans(lines[rtSatisfiedRequirement]), c.Satisfied) << label;
        EXPECT_EQ(Spans(lines[rtComingLater]), c.ComingLater) << label;
        // Forgiven time also leaves the unreasoned line: with 10 minutes' tolerance 09:00-09:10 is
        // gone from it, while the absence and the early leaving, whose bits are not set, remain.
        EXPECT_EQ(Spans(lines[rtUnreasonedUnsatisfiedRequirement]),
                  std::string(c.ComingLater).empty() ? "12:00-12:30 17:50-18:00"
                                                     : "09:00-09:10 12:00-12:30 17:50-18:00")
            << label;
    }
    // Early leaving of ten minutes is beyond the default three.
    EXPECT_EQ(Spans(Lines(Anna, 1u << wdEarlyLeaving)[rtLeavingEarly]), "17:50-18:00");
}

TEST_F(TimeRegistrationTest, LocationAdjustmentsAddAndRemoveStays) {
    Client->InTransaction([&] {
        auto* stayed = TModelObject::Create<TPersonLocationAdjustment>(PersonLocationAdjustments, "Stayed");
        stayed->GetCardHolders()->Add(Anna);
        stayed->SetRoom(Office);
        // Begins exactly at the 17:50 exit, so the added stay joins the one from 13:50 and the two
        // become 13:50-18:30.
        stayed->SetSingleInterval({Day + 17 * Hour + 50 * Minute, Day + 18.5 * Hour});
        auto* away = TModelObject::Create<TPersonLocationAdjustment>(PersonLocationAdjustments, "Away");
        away->GetCardHolders()->Add(Anna);
        // No room is set on this adjustment, which makes it time away. It covers the whole stay
        // from 12:30 to 13:10, so that stay disappears.
        away->SetSingleInterval({Day + 12.5 * Hour, Day + 13 * Hour + 10 * Minute});
    });
    const TTimeRegistrationResult lines = Lines(Anna);
    EXPECT_EQ(Spans(lines[rtStayingIn]), "09:10-12:00 13:50-18:30");
    EXPECT_EQ(Spans(lines[rtLeavingLater]), "18:00-18:30");
    // Out from noon to the break: the morning was left early.
    EXPECT_EQ(Spans(lines[rtLeavingEarly]), "12:00-13:00");
    // Without the return at 12:30 the gap runs from 12:00 to the end of the required morning at
    // 13:00. No presence follows it there, so it changes from absence to early leaving.
    EXPECT_EQ(Spans(lines[rtAbsence]), "");
}

TEST_F(TimeRegistrationTest, AHolidayGivesTheMissedRequirementAReason) {
    TCardHolder* carl = nullptr;
    Client->InTransaction([&] { carl = NewPerson("Carl", "0000000777"); });
    // The state before the exception: Carl has no passages, so both halves of the day are truancy.
    EXPECT_EQ(Spans(Lines(carl)[rtTruancy]), "09:00-13:00 14:00-18:00");
    Client->InTransaction([&] { AddException(carl, trsReasonedStayingOut, {Day, Day + 1}); });
    const TTimeRegistrationResult lines = Lines(carl);
    // A reason does not satisfy the requirement. The missed hours stay in the unsatisfied line and
    // move to its reasoned part, and truancy is drawn from the unreasoned part.
    EXPECT_EQ(Spans(lines[rtUnsatisfiedRequirement]), "09:00-13:00 14:00-18:00");
    EXPECT_EQ(Spans(lines[rtReasonedUnsatisfiedRequirement]), "09:00-13:00 14:00-18:00");
    EXPECT_EQ(Spans(lines[rtTruancy]), "");
    // The next day is no holiday.
    EXPECT_EQ(Spans(lines[rtTruancy], 1, 2), "09:00(+1)-13:00(+1) 14:00(+1)-18:00(+1)");
}

TEST_F(TimeRegistrationTest, TheLaterOfTwoOverlappingAssignmentsDecides) {
    Client->InTransaction([&] {
        auto* late = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Late shift");
        AddRule(late, trsRequiredStayingIn, NewSchedule("Late hours", {12 * Hour, 20 * Hour}));
        auto* early = TModelObject::Create<TWTScheme>(WorktimeSchemes, "Early shift");
        AddRule(early, trsRequiredStayingIn, NewSchedule("Early hours", {6 * Hour, 14 * Hour}));
        TAssignment::Create(Assignments, "Late week", late, {Day - 7, Day + 7})->GetCardHolders()->Add(Anna);
        // This assignment is both created second and begins later than the week around it.
        TAssignment::Create(Assignments, "Early day", early, {Day, Day + 1})->GetCardHolders()->Add(Anna);
    });
    const TTimeRegistrationResult lines = Lines(Anna);
    // The deciding scheme replaces the other for its day and is not merged with it: on the middle
    // day the requirement ends at 14:00, with nothing left of 12:00-20:00. The days on either side
    // fall back to the late shift.
    EXPECT_EQ(Spans(lines[rtRequirement], -1, 2), "12:00(-1)-20:00(-1) 06:00-14:00 12:00(+1)-20:00(+1)");
    // Anna's first entry is still 09:10, now measured from 06:00.
    EXPECT_EQ(Spans(lines[rtComingLater]), "06:00-09:10");
}

// Passages of one person each, under the registry's processing modes; the stays over the period's
// three days of universe.
TEST_F(TimeRegistrationTest, UndefinedStaysFollowTheProcessingMode) {
    const struct {
        const char* Name;
        int Mode;
        bool LastIncluded;
        // Hours after the day's midnight, with true for an entry and false for an exit. Hours
        // above 24 fall on the next day, so 26 is 02:00(+1).
        std::vector<std::pair<double, bool>> Passages;
        const char* Stays;
    } cases[] = {
        {"exit without entry, mode 0", 0, false, {{12, false}}, ""},
        {"exit without entry, mode 1: from the window's start", 1, false, {{12, false}}, "00:00(-1)-12:00"},
        {"exit without entry, mode 2: from the day's first requirement",
         2,
         false,
         {{12, false}},
         "09:00-12:00"},
        {"exit before the requirement, mode 2: from midnight", 2, false, {{8, false}}, "00:00-08:00"},
        {"still inside at the end, no mode", 0, false, {{9, true}}, ""},
        {"still inside at the end, last interval included", 0, true, {{9, true}}, "09:00-00:00(+2)"},
        {"a stay across midnight", 0, false, {{22, true}, {26, false}}, "22:00-02:00(+1)"},
        {"raw mode 3: entry and exit on two days are two stays",
         3,
         false,
         {{9, true}, {34, false}},
         "09:00-18:00 09:00(+1)-10:00(+1)"},
        {"raw mode 3 without requirement that day",
         3,
         false,
         {{19, true}, {32, false}},
         "19:00-00:00(+1) 00:00(+1)-08:00(+1)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has a person and a card of its own, so passages of earlier cases do not mix
        // in. The code is built before n is incremented below: the first person has the card
        // ending in 10.
        const std::string card = "00000900" + std::to_string(10 + n);
        TCardHolder* person = nullptr;
        Client->InTransaction([&] { person = NewPerson("Tessornet_0" + std::to_string(++n), card); });
        Pass(card, c.Passages);
        // Registry values outlast a case, so both are set each time, also where they equal the
        // previous ones. Mode 3 closes the entry at 9 with the requirement's end at 18:00 and
        // opens the exit at 34, which is 10:00(+1), with the next day's 09:00.
        ASSERT_TRUE(KordRegistry().SetInteger("", "WTUndefinedIntervalProcessingMode", c.Mode));
        ASSERT_TRUE(KordRegistry().SetBoolean("", "LastIntervalIncluded", c.LastIncluded));
        EXPECT_EQ(Spans(Lines(person)[rtStayingIn], -1, 2), c.Stays) << c.Name;
    }
}

// Each person's undefined stays close with that person's own requirements, also when another member
// of the batch opened the query: Bert works from 10:00, Anna from 09:00.
TEST_F(TimeRegistrationTest, ABatchGivesEachPersonItsSingleResult) {
    const std::string bertsCard = "0000054321";
    TCardHolder* bert = nullptr;
    Client->InTransaction([&] {
        bert = NewPerson("Bert", bertsCard, NewSchedule("Bert's hours", {10 * Hour, 19 * Hour}));
    });
    // The exit at 12:00 has no entry. In mode 2 it is opened at the first requirement, which must
    // be Bert's 10:00; Anna's would give 09:00-12:00.
    Pass(bertsCard, {{12, false}, {12.5, true}, {19.5, false}});
    ASSERT_TRUE(KordRegistry().SetInteger("", "WTUndefinedIntervalProcessingMode", 2));

    TStayingInData batch;
    batch.SetCardHolders({Anna, bert});
    const TTimeRegistrationResult annaInBatch = Lines(Anna, {}, &batch);
    // Computing Anna has already processed the whole batch, so Bert's lines below come from stays
    // read together with hers.
    ASSERT_TRUE(batch.IsProcessed(bert));
    const TTimeRegistrationResult bertInBatch = Lines(bert, {}, &batch);
    // Computed without the shared batch, as the reference for both persons.
    const TTimeRegistrationResult annaAlone = Lines(Anna), bertAlone = Lines(bert);
    EXPECT_EQ(Spans(bertAlone[rtStayingIn]), "10:00-12:00 12:30-19:30");
    for (size_t type = 0; type < TimeRegistrationTypeCount; ++type) {
        EXPECT_EQ(Spans(annaInBatch[type], -1, 2), Spans(annaAlone[type], -1, 2))
            << TimeRegistrationTypeStrings[type];
        EXPECT_EQ(Spans(bertInBatch[type], -1, 2), Spans(bertAlone[type], -1, 2))
            << TimeRegistrationTypeStrings[type];
    }
    EXPECT_THROW(batch.GetStayingIn(nullptr), EAssertionFailed);

    // New members: Anna stays computed with her stays, Bert left and comes back to be read again.
    batch.SetCardHolders({Anna});
    EXPECT_FALSE(batch.IsProcessed(bert));
    // Bert is now listed first, so the results must not depend on the order of the members.
    batch.SetCardHolders({bert, Anna});
    EXPECT_EQ(Spans(Lines(Anna, {}, &batch)[rtStayingIn]), Spans(annaAlone[rtStayingIn]));
    EXPECT_EQ(Spans(Lines(bert, {}, &batch)[rtStayingIn]), "10:00-12:00 12:30-19:30");
}

// The passages read from the event rows are those the events themselves give, with the complex-event
// lookup off (rows) and on (events): grantings through the door in and out, a denial and a
// cancellation after a granting.
TEST_F(TimeRegistrationTest, TheRowsGiveTheMotionsTheEventsGive) {
    const std::string card = "0000060606";
    TCardHolder* gail = nullptr;
    Client->InTransaction([&] { gail = NewPerson("Gail", card); });
    Pass(card, {{8, true}, {9, false}});
    Client->InTransaction([&] {
        THardwareEvent::Create(Client->Storage, Day + 10 * Hour, Controller, 10, card, 0); // denied
        THardwareEvent::Create(Client->Storage, Day + 11 * Hour, Controller, PassInCode, card, 0);
        // "Door remained closed" a second after the passage.
        THardwareEvent::Create(Client->Storage, Day + 11 * Hour + 1.0 / 86400, Controller, 36, "", 0);
    });
    // Gives Gail's motions of the day as texts, read from the rows or from the event objects, so
    // that the two ways can be compared directly.
    auto motionsOf = [&](bool rows) {
        std::vector<std::string> motions;
        auto add = [&](const TMotion& motion) {
            // Dates are fractions of a day in floating point, so the seconds are rounded: 08:00
            // becomes 28800. A dash stands for a side of the door without a room.
            motions.push_back(std::to_string(std::llround((motion.DateTime - Day) * 86400)) + " " +
                              (motion.RoomLeft ? motion.RoomLeft->GetName() : "-") + ">" +
                              (motion.RoomEntered ? motion.RoomEntered->GetName() : "-"));
        };
        Client->InTransaction([&] {
            if (rows) {
                TMotionReader().Read({gail}, {Day, Day + 1}, [&](const TMotion& m, int32_t) { add(m); });
                // Leaves the transaction's lambda; motionsOf itself goes on and returns what was
                // collected.
                return;
            }
            auto events = EventCollection->FindEventsByCardHolder(gail, {Day, Day + 1}, 0);
            while (events->MoveNext()) {
                TMotion motion;
                // An event that is no passage, such as the denial at 10:00, yields no motion and
                // is passed over.
                if (THardwareEvent::GetMotion(events->GetEvent(), motion)) add(motion);
            }
        });
        return motions;
    };
    for (const bool lookup : {false, true}) {
        SCOPED_TRACE(lookup ? "complex event lookup" : "default settings");
        Client->InTransaction([&] { Settings->SetComplexEventLookupEnabled(lookup); });
        const std::vector<std::string> fromEvents = motionsOf(false);
        EXPECT_EQ(motionsOf(true), fromEvents);
        std::vector<std::string> expected{"28800 ->Office", "32400 Office>-"};
        // With the lookup off, the granting at 11:00 counts as an entry (11 * 3600 = 39600). With
        // it on, the event one second later cancels that granting.
        if (!lookup) expected.push_back("39600 ->Office");
        EXPECT_EQ(fromEvents, expected);
    }
}

// Each passage is told by the line it starts or ends: Anna's day, and Fred, who came early and left late.
TEST_F(StoredDayTest, APassageIsCommentedByTheLineItStartsOrEnds) {
    auto comments = [&](TCardHolder* person) {
        std::vector<std::string> texts;
        Client->InTransaction([&] {
            auto events = EventCollection->FindEventsByCardHolder(person, {Day, Day + 1}, 0);
            while (events->MoveNext())
                texts.push_back(GetTimeRegistrationComment(events->GetEvent()));
        });
        return texts;
    };
    // The exit at 13:10 and the entry at 13:50 both fall in the 13:00-14:00 break, so they are in
    // time. The other four passages border a missed part of the requirement and give its length.
    EXPECT_EQ(comments(Anna),
              (std::vector<std::string>{"Coming late for 00:10:00", "Leaving for 00:30:00",
                                        "Return after absence for 00:30:00", "Leaving in time",
                                        "Coming in time", "Leaving early for 00:10:00"}));
    EXPECT_EQ(comments(Fred),
              (std::vector<std::string>{"Coming early for 00:30:00", "Leaving late for 00:30:00"}));
    EXPECT_EQ(GetTimeRegistrationComment(nullptr), "");
}

// Another program, which never loaded the model, reads the stored day.
TEST_F(StoredDayTest, TheCommandLineProgramPrintsTheStoredDay) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kord-attendance-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto registry = folder / "registry.ini", input = folder / "login", output = folder / "out";
    {
        std::ofstream file(registry);
        file << "[" << KordRegistryKey << "]\n\"DatabaseServer\"=\"" << Database() << "\"\n";
        // The program reads the user name and the password from standard input, one on each line.
        // This stream closes at the end of the statement and file at the end of the block, so both
        // are written out before the program starts.
        std::ofstream(input) << "tester\nsecret\n";
    }
    std::filesystem::permissions(registry,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The program is looked up beside the running test binary, whatever the current directory is.
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kord-attendance";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The same date twice asks for one day: the last day is included.
    std::vector<std::string> arguments{program.string(), "--person", "Anna",      "--from",
                                       "2026-03-02",     "--to",     "2026-03-02"};
    std::vector<char*> argv;
    // The pointers refer to the strings' own buffers, so arguments must not change until
    // posix_spawn has been called.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"KORD_REGISTRY=" + registry.string()};
    // An inherited KORD_REGISTRY is left out, so the child finds a single definition, the one for
    // the test's registry file.
    for (char** variable = environ; *variable; ++variable)
        if (std::string(*variable).rfind("KORD_REGISTRY=", 0) != 0) variables.push_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and 0 on success.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(ClientProcessSucceeded(pid));
    std::stringstream printed;
    printed << std::ifstream(output).rdbuf();
    // The text is already in memory, so the folder goes before the checks and a failed expectation
    // leaves no files behind.
    std::filesystem::remove_all(folder);
    const std::string text = printed.str();
    // The total is the sum of the stays: 2:50, 0:40 and 4:00 make 7:30.
    EXPECT_NE(
        text.find("Staying-in: 7:30:00  2026-03-02 09:10:00 - 2026-03-02 12:00:00, "
                  "2026-03-02 12:30:00 - 2026-03-02 13:10:00, 2026-03-02 13:50:00 - 2026-03-02 17:50:00\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Coming late: 0:10:00  2026-03-02 09:00:00 - 2026-03-02 09:10:00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Overtime work: 0:00:00\n"), std::string::npos) << text;
    // One printed line for each of the 17 types in the table of the first test; a type without
    // intervals, such as overtime here, is printed with a zero total.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17) << text;
}

} // namespace
