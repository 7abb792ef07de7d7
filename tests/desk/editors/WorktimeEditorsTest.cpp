// The worktime editors on each engine: what the exception editor takes from a type and what it refuses,
// backdated exceptions, the compatibility of regulations, copying a template's regulations, the
// tolerances, the end of an assignment's last day, and the cardholder editor's Worktime page. What is
// stored is read by a second client.
#include "desk/editors/CardHolderFixture.h"

#include "core/access/Room.h"
#include "core/model/Comment.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/TimeRegistrationRule.h"
#include "core/personnel/WTDeviations.h"
#include "core/personnel/WTScheme.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "core/time/WorkSchedule.h"
#include "desk/editors/CardHolderWorktimePage.h"
#include "desk/editors/EditorControls.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/EndOfDay.h"
#include "desk/editors/frameEditWorktimeDeviations.h"
#include "desk/editors/frameEditWorktimeRuleSet.h"
#include "desk/editors/frmEditAssignment.h"
#include "desk/editors/frmEditCardHolder.h"
#include "desk/editors/frmEditWorktimeException.h"
#include "desk/editors/frmEditWorktimeRule.h"
#include "desk/editors/frmEditWorktimeTemplate.h"
#include "desk/editors/frmSelectWorktimeTemplate.h"
#include "desk/views/frameViewCardHolderSet.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTimeEdit>

#include <chrono>
#include <cmath>
#include <optional>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

// The tests put rooms, exception types and regulations into the model through Change, work the
// editors' own controls and compare the result with what a second client loads. BuildWorktimeSite
// comes before any step that uses those objects. RunEditor serves editors that run as modal
// dialogs: the queued step does the edits and checks, then the dialog is cancelled, so only what
// the step applied itself is stored. The cardholder and template editors are opened with SetObject
// instead and hold their changes in a working copy until ApplyChanges.
class WorktimeEditorsTest : public CardHolderEditorTest {
protected:
    // Two rooms, two exception types and a stored exception "Course" for Anna.
    void BuildWorktimeSite() {
        // The base site comes first because the block below already uses Anna.
        BuildSite();
        Change([&] {
            Hall = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 hall");
            Lab = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lab");
            // The two types differ in room, tax, subject, period and blocking, so a value found in
            // an editor tells which type it came from.
            Vacation = NewType("Vacation", Hall, 1.5, trsReasonedStayingOut, pdpNextWeek, true);
            Sick = NewType("Sick leave", Lab, 0.5, trsReasonedStayingIn, pdpNextMonth, false);
            Course = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Course");
            Course->SetRoom(Lab);
            // Moments are counted in days, so 0.375 is 09:00 and 0.5 is 12:00. Ten days ahead, the
            // interval passes the check for future intervals.
            Course->SetInterval(TInterval{Today() + 10 + 0.375, Today() + 10 + 0.5});
            Course->GetCardHolders()->Add(Anna);
            // Setting the type in the model copies none of its values: the cases for an existing
            // exception still expect tax 0.00 and "Obligatory presence", although Sick has tax 0.5
            // and another subject.
            Course->SetWorktimeExceptionType(Sick);
        });
    }
    // Creates a stored object, so it is called inside Change.
    static TWorktimeExceptionType* NewType(const std::string& name, TRoom* room, double tax,
                                           TTimeRegistrationSubject subject, TPredefinedPeriod period,
                                           bool block) {
        auto* type = TModelObject::Create<TWorktimeExceptionType>(WorktimeExceptionTypes, name);
        type->SetRoom(room);
        type->SetTax(tax);
        type->SetSubject(subject);
        type->SetDefaultPeriod(period);
        type->SetBlockCardsRequired(block);
        return type;
    }
    void SetBackdated(bool value) {
        Change([&] { Settings->SetBackdatedWorktimeExceptionsInputEnabled(value); });
    }
    // A new exception as the main window makes one: stored, then edited as new.
    TTRRuleSingle* NewException() {
        // The rule is stored under an empty name before an editor sees it. Cancelling the editor
        // therefore does not remove it, and the caller has to destroy it.
        TTRRuleSingle* rule = nullptr;
        Change(
            [&] { rule = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, std::string()); });
        return rule;
    }
    // Runs the editor modally on the object; the step answers the dialog, which is then cancelled.
    template <class TForm>
    void RunEditor(TOBPersistent* object, bool isNew, const std::function<void(TForm&)>& step) {
        TForm form;
        TModalDriver driver;
        // The step is queued before Execute because Execute returns only after the dialog has
        // closed. Capturing by reference works for the same reason: the step runs while this
        // function is still active.
        driver.Then([&](QDialog& dialog) {
            step(dynamic_cast<TForm&>(dialog));
            // The button is found by its object name, since a plain QDialog has no such member.
            // Cancelling drops whatever the step did not apply.
            ClickLater(dialog.findChild<QPushButton*>("btnCancel"));
        });
        form.Execute(object, isNew);
        EXPECT_TRUE(driver.Done());
    }
    // Chooses by the exact text. Declaring this overload hides the base fixture's Choose, which
    // takes an object, so that one is brought back below. The ASSERT leaves only this function,
    // with the selection unchanged.
    static void Choose(QComboBox* list, const std::string& text) {
        const int index = list->findText(QString::fromStdString(text));
        ASSERT_GE(index, 0) << "not listed: " << text;
        list->setCurrentIndex(index);
    }
    using CardHolderEditorTest::Choose;
    // Joins the entries with "|" and none in front, so one comparison covers texts, order and
    // count.
    static std::string Entries(const QComboBox* list) {
        std::string text;
        for (int i = 0; i < list->count(); ++i)
            text += (i ? "|" : "") + list->itemText(i).toStdString();
        return text;
    }
    // To the millisecond.
    static std::string Moment(double moment) {
        char millis[8];
        // The time of day is turned into milliseconds and the last three digits are kept:
        // 23:59:59.997 is 86399997, which gives ".997". A day fraction is seldom exact in binary,
        // so it is rounded; cutting it off could give ".996".
        std::snprintf(millis, sizeof millis, ".%03d",
                      static_cast<int>(std::llround(TimeOf(moment) * 86400000.0) % 1000));
        return FormatDateTime("dd.mm.yy hh:nn:ss", moment) + millis;
    }
    // To the minute, as the exception editor's pickers show it.
    static std::string Minute(double moment) { return FormatDateTime("dd.mm.yy hh:nn", moment); }

    // The regulations of the holder's scheme as a second client reads them: "room / schedule / tax".
    TLines StoredRules(const TCardHolder* holder) {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TCardHolder* stored = other.LoadIn(holder);
        // A holder who is not found and one without a scheme both read as "(none)", which no real
        // list of regulations equals.
        if (!stored || !stored->GetWorktimeScheme()) return {"(none)"};
        // The first line tells whose scheme it is. A holder who inherits still has a scheme to
        // read, but not one of his own, and gets "(shared)".
        TLines lines{stored->GetOwnWorktimeScheme() ? "(own)" : "(shared)"};
        const TTRRuleSet* rules = stored->GetWorktimeScheme()->GetTRRules();
        for (int32_t i = 0; i < rules->GetCount(); ++i) {
            auto* rule = dynamic_cast<TTRRulePeriodic*>(rules->GetRule(i));
            lines.push_back(GetModelObjectName(rule->GetRoom(), "-") + " / " +
                            GetModelObjectName(rule->GetSchedule(), "-") + " / " +
                            TimeRegistrationTaxToStr(rule->GetTax()));
        }
        // Sorting starts after the first line, which keeps the marker in front and makes the
        // comparison independent of the stored order.
        std::sort(lines.begin() + 1, lines.end());
        return lines;
    }
    // Takes schemes and templates alike, since a template is passed as a TWTScheme. It changes the
    // model and belongs inside Change.
    static TTRRulePeriodic* AddRule(TWTScheme* scheme, TRoom* room, TSchedule* schedule, double date,
                                    double tax = 1) {
        auto* rule = TModelObject::Create<TTRRulePeriodic>(scheme->GetTRRules(), std::string());
        rule->SetRoom(room);
        rule->SetSchedule(schedule);
        rule->SetStartDate(date);
        rule->SetTax(tax);
        return rule;
    }

    // All of these are null until BuildWorktimeSite has run.
    TRoom* Hall = nullptr;
    TRoom* Lab = nullptr;
    TWorktimeExceptionType* Vacation = nullptr;
    TWorktimeExceptionType* Sick = nullptr;
    TTRRuleSingle* Course = nullptr;
};

} // namespace

// What choosing a type does to the exception: a new one takes the type's name (made unique), interval,
// room, tax, subject and blocking unless its name was typed; a second type keeps the name the first
// gave; an existing exception only gets a name when it has none.
TEST_F(WorktimeEditorsTest, ChoosingATypeFillsTheException) {
    BuildWorktimeSite();
    // The expected intervals are read once, before any editor has been opened.
    const TInterval vacation = Vacation->GetInterval();
    const TInterval sick = Sick->GetInterval();
    const TInterval course = Course->GetInterval();
    struct TCase {
        const char* Name;
        bool IsNew;
        // Empty means the name is left alone, while an empty string means it is cleared. The two
        // end differently for an existing exception: "Course" stays, but a cleared name becomes
        // "Vacation".
        std::optional<std::string> Typed;
        // Chosen one after the other. With Vacation and then Sick, the name stays "Vacation" while
        // interval, room, tax, subject and blocking come from Sick.
        std::vector<TWorktimeExceptionType*> Types;
        bool VacationTaken;
        std::string ExpectedName;
        TInterval Interval;
        TRoom* Room;
        std::string Tax;
        std::string Subject;
        bool Blocking;
    };
    const std::vector<TCase> cases = {
        {"new, untouched name",
         true,
         {},
         {Vacation},
         false,
         "Vacation",
         vacation,
         Hall,
         "1.50",
         "Legal absence",
         true},
        {"new, name taken",
         true,
         {},
         {Vacation},
         true,
         "Vacation[1]",
         vacation,
         Hall,
         "1.50",
         "Legal absence",
         true},
        {"new, typed name",
         true,
         "Trip",
         {Vacation},
         false,
         "Trip",
         vacation,
         Hall,
         "1.50",
         "Legal absence",
         true},
        {"new, second type",
         true,
         {},
         {Vacation, Sick},
         false,
         "Vacation",
         sick,
         Lab,
         "0.50",
         "Legal presence",
         false},
        {"existing",
         false,
         {},
         {Vacation},
         false,
         "Course",
         course,
         Lab,
         "0.00",
         "Obligatory presence",
         false},
        {"existing, name cleared",
         false,
         "",
         {Vacation},
         false,
         "Vacation",
         course,
         Lab,
         "0.00",
         "Obligatory presence",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTRRuleSingle* taken = nullptr;
        // The name has to be in use before the type is chosen; only then does the editor have to
        // turn "Vacation" into "Vacation[1]".
        if (c.VacationTaken)
            Change(
                [&] { taken = TModelObject::Create<TTRRuleSingle>(TimeRegistrationExceptions, "Vacation"); });
        // The cases for an existing exception share Course, so none of them may store anything.
        // The check after the loop confirms it.
        TTRRuleSingle* rule = c.IsNew ? NewException() : Course;
        RunEditor<TfrmEditWorktimeException>(rule, c.IsNew, [&](TfrmEditWorktimeException& form) {
            // A new exception can be applied as it stands, an existing one only after an edit.
            EXPECT_EQ(form.btnApply->isEnabled(), c.IsNew) << "opening changes nothing";
            if (c.Typed) form.ledName->setText(QString::fromStdString(*c.Typed));
            for (TWorktimeExceptionType* type : c.Types)
                Choose(form.cbType, type);
            EXPECT_EQ(form.ledName->text().toStdString(), c.ExpectedName);
            EXPECT_EQ(Minute(PickedMoment(form.dtStart, form.tmStart)), Minute(c.Interval.Start));
            EXPECT_EQ(Minute(PickedMoment(form.dtFinish, form.tmFinish)), Minute(c.Interval.Finish));
            EXPECT_EQ(form.cbRooms->GetSelectedObject(), c.Room);
            EXPECT_EQ(form.eTax->text().toStdString(), c.Tax);
            EXPECT_EQ(form.cbSubject->currentText().toStdString(), c.Subject);
            EXPECT_EQ(form.cbBlockCards->isChecked(), c.Blocking);
            // Blocking is offered for the subject "Legal absence" alone, which is the one Vacation
            // brings along.
            EXPECT_EQ(form.cbBlockCards->isEnabled(), c.Subject == "Legal absence");
            // Another subject clears the blocking.
            Choose(form.cbSubject, std::string("Break"));
            // None of the cases has "Break" as its subject, so this is a real change in all of
            // them. The box was checked only where the blocking of Vacation had been taken over.
            EXPECT_FALSE(form.cbBlockCards->isChecked());
            EXPECT_FALSE(form.cbBlockCards->isEnabled());
        });
        // Cancelling left the stored rules in place. If the one named "Vacation" stayed, the later
        // cases that expect exactly that name would get a numbered one.
        Change([&] {
            if (taken) taken->Destroy();
            if (c.IsNew) rule->Destroy();
        });
    }
    EXPECT_EQ(StoredName(Course), "Course") << "cancelled: nothing stored";
}

// Each check of the exception editor, in order: its message, the control it focuses, and nothing stored.
// Backdated input decides whether an exception may start a minute ago.
TEST_F(WorktimeEditorsTest, TheExceptionEditorRefusesIncompleteExceptions) {
    BuildWorktimeSite();
    struct TCase {
        const char* Message;
        std::function<void(TfrmEditWorktimeException&)> Break;
        const char* Focused;
    };
    // Each row spoils one thing in an otherwise complete exception. In the type list entry 0
    // stands for no type, while the room list is emptied with -1. In the finish row the start
    // stays ten days ahead and the finish falls nine days ahead, so the check for future intervals
    // passes and only the order of the two is wrong.
    const std::vector<TCase> cases = {
        {"Name should not be empty", [](auto& f) { f.ledName->clear(); }, "ledName"},
        {"Please, select worktime exception type", [](auto& f) { f.cbType->setCurrentIndex(0); }, "cbType"},
        {"You should select employee or group", [](auto& f) { f.GetPersonnel()->Clear(); },
         "btChangePersonnel"},
        {"Only future interval is allowed",
         [](auto& f) { ShowMoment(f.dtStart, f.tmStart, NowDateTime() - 1.0 / 1440); }, "dtStart"},
        {"Finish of interval should be greater then start",
         [](auto& f) { f.dtFinish->setDate(f.dtStart->date().addDays(-1)); }, "dtFinish"},
        {"Please, select room", [](auto& f) { f.cbRooms->setCurrentIndex(-1); }, "cbRooms"},
        {"Please, select tax", [](auto& f) { f.eTax->setText("a lot"); }, "eTax"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        RunEditor<TfrmEditWorktimeException>(Course, false, [&](TfrmEditWorktimeException& form) {
            // The name and the type are edited first, so that every refused apply has something it
            // could wrongly have stored.
            form.ledName->setText("Course renamed");
            Choose(form.cbType, Vacation);
            // The spoiling comes last because choosing a type can repair it: an exception whose
            // name was cleared takes the name of the type.
            c.Break(form);
            EXPECT_EQ(MessageOf([&] { form.ApplyChanges(); }), c.Message);
            ASSERT_TRUE(form.focusWidget());
            // Controls are compared by object name because the table is built before any form
            // exists.
            EXPECT_EQ(form.focusWidget()->objectName().toStdString(), c.Focused);
            EXPECT_TRUE(form.btnApply->isEnabled()) << "the edits stay";
        });
        EXPECT_EQ(StoredName(Course), "Course");
    }

    // A minute ago: refused without backdated input, stored with it.
    for (const bool backdated : {false, true}) {
        SCOPED_TRACE(backdated ? "backdated" : "future only");
        // The refused pass runs first. The accepted one stores the past start in Course, after
        // which an unchanged start would no longer prove a refusal.
        SetBackdated(backdated);
        // One minute ago, cut down to the whole minute because that is all the pickers hold: at
        // 10:15:40 it gives 10:14:00. With the seconds left in, the stored start would not match.
        const double start = std::floor((NowDateTime() - 1.0 / 1440) * 1440) / 1440;
        RunEditor<TfrmEditWorktimeException>(Course, false, [&](TfrmEditWorktimeException& form) {
            ShowMoment(form.dtStart, form.tmStart, start);
            EXPECT_EQ(MessageOf([&] { form.ApplyChanges(); }),
                      backdated ? "" : "Only future interval is allowed");
        });
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        // The two must be equal exactly when backdated input is on. In the refused pass the stored
        // start is still the one ten days ahead.
        EXPECT_EQ(Moment(other.LoadIn(Course)->GetInterval().Start) == Moment(start), backdated);
    }
}

// A type is edited in the reduced layout: a default period instead of the pickers, five periods without
// backdated input and thirteen with it, "Days" only for the periods counted in days.
TEST_F(WorktimeEditorsTest, ATypeIsEditedWithItsDefaultPeriod) {
    BuildWorktimeSite();
    for (const bool backdated : {false, true}) {
        SCOPED_TRACE(backdated ? "backdated" : "future only");
        SetBackdated(backdated);
        // The same form edits types and exceptions; which layout it uses depends on the object it
        // is given.
        RunEditor<TfrmEditWorktimeException>(Sick, false, [&](TfrmEditWorktimeException& form) {
            EXPECT_TRUE(form.GetTypeLayout());
            EXPECT_FALSE(form.cbType->isVisible());
            EXPECT_FALSE(form.dtStart->isVisible());
            EXPECT_EQ(form.lblName->text().toStdString(), "Type");
            EXPECT_EQ(form.cbDefaultPeriod->count(), backdated ? 13 : 5);
            if (!backdated) {
                EXPECT_EQ(Entries(form.cbDefaultPeriod),
                          "<None>|Next day|Next month|Next week|Several days from tomorrow");
            }
            EXPECT_EQ(form.cbDefaultPeriod->currentText().toStdString(), "Next month");
            // The period counted in days comes first. The editor opens with "Next month", so the
            // field is seen to appear and then to disappear again.
            for (const auto& [period, days] : std::vector<std::pair<std::string, bool>>{
                     {"Several days from tomorrow", true}, {"Next week", false}, {"Next day", false}}) {
                Choose(form.cbDefaultPeriod, period);
                EXPECT_EQ(form.seDays->isVisible(), days) << period;
            }
            // The loop ended on "Next day", so the period counted in days is chosen again before
            // its number is set.
            Choose(form.cbDefaultPeriod, std::string("Several days from tomorrow"));
            form.seDays->setValue(4);
            // For an exception this would be refused with "Please, select room".
            form.cbRooms->setCurrentIndex(-1);
            EXPECT_EQ(MessageOf([&] { form.ApplyChanges(); }), "") << "a type needs no room";
        });
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const auto* stored = other.LoadIn(Sick);
        EXPECT_EQ(stored->GetDefaultPeriod(), pdpSeveralDaysFromTomorrow);
        EXPECT_EQ(stored->GetDays(), 4);
        EXPECT_EQ(stored->GetRoom(), nullptr);
        // The next pass expects the editor to open with "Next month" again. The room and the
        // number of days stay changed, but nothing reads them when it opens.
        Change([&] { Sick->SetDefaultPeriod(pdpNextMonth); });
    }
}

// A regulation may not fall on the days of another of its scheme in the same room: a 3-day schedule 6
// days apart is refused, 7 accepted; a week schedule always; a weekly regulation starts on the Sunday
// before this week's Monday.
TEST_F(WorktimeEditorsTest, RegulationsMustNotCoincide) {
    BuildWorktimeSite();
    TSchedule* threeDays = nullptr;
    // Both existing regulations start on this day, and the cases count their distance from it.
    const double start = Today() - 20;
    Change([&] {
        threeDays = TModelObject::Create<TSchedule>(Schedules, "Three-day shift");
        // Every third day: a start 6 days later falls on the same days because 6 is a multiple of
        // 3, while 7 leaves a remainder of 1 and shifts the cycle.
        threeDays->SetPeriod(3);
        // Staff needs a scheme of its own before regulations are added, so that GetWorktimeScheme
        // returns that one.
        Staff->SetOwnWorktimeScheme(true);
        AddRule(Staff->GetWorktimeScheme(), Hall, threeDays, start);
        AddRule(Staff->GetWorktimeScheme(), Lab, Weekdays, start);
    });
    struct TCase {
        const char* Name;
        TRoom* Room;
        TSchedule* Schedule;
        // Distance of the new start from the existing one. Seven days bring a week schedule back
        // to the same weekdays, which is why the weekly case is refused. The three-day schedule is
        // accepted in Lab even though Lab already has the Weekdays regulation.
        int Days;
        const char* Message;
    };
    const char* const incompatible = "Specified room, schedule and start date are incompatible with existing "
                                     "regulations. Please specify another ones";
    for (const TCase& c :
         {TCase{"6 days apart", Hall, threeDays, 6, incompatible},
          TCase{"7 days apart", Hall, threeDays, 7, ""}, TCase{"another room", Lab, threeDays, 6, ""},
          TCase{"weekly", Lab, Weekdays, 7, incompatible},
          TCase{"no room", nullptr, threeDays, 7, "Please select room"}}) {
        SCOPED_TRACE(c.Name);
        // A new editor for each case starts from the two stored regulations again. The editor
        // itself is never applied, so a regulation accepted in one case does not reach the next.
        TfrmEditCardHolder editor;
        editor.SetObject(Staff);
        TframeEditWorktimeRuleSet* list = editor.GetWorktimePage()->frameEditWorktimeRuleSet1;
        // An empty message means accepted, so the start value must differ from it; otherwise a
        // dialog that never opened would pass for a success.
        std::string message = "(not run)";
        TModalDriver driver;
        driver.Then([&](QDialog& dialog) {
            auto& rule = dynamic_cast<TfrmEditWorktimeRule&>(dialog);
            if (c.Room)
                Choose(rule.cbRooms, c.Room);
            else
                rule.cbRooms->setCurrentIndex(-1);
            Choose(rule.cbSchedules, c.Schedule);
            rule.dtpStartDate->setDate(ModelDateToQDate(start + c.Days));
            rule.eTax->setText("2");
            message = MessageOf([&] { rule.ApplyChanges(); });
            // After a refusal the dialog is still open and has to be cancelled, or btnAddClick
            // would not return.
            ClickLater(message.empty() ? rule.btnOk : rule.btnCancel);
            if (!message.empty()) {
                // Both kinds of refusal, the conflict and the room not chosen, lead to the room
                // list.
                EXPECT_EQ(rule.focusWidget(), static_cast<QWidget*>(rule.cbRooms));
            }
        });
        list->btnAddClick();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(message, c.Message);
        // Two regulations are there from the start, and an accepted one makes three.
        EXPECT_EQ(Rows(list->lvObjects).size(), message.empty() ? 3u : 2u);
        editor.SetObject(nullptr);
    }

    // The weekly date, whatever the picker shows: from a Thursday, a Monday and a Sunday.
    for (const int day : {17, 14, 20})
        EXPECT_EQ(TfrmEditWorktimeRule::WeeklyStartDate(EncodeDate(2026, 12, day) + 0.5),
                  EncodeDate(2026, 12, 13))
            << day;
}

// Copy replaces every regulation of the holder's own scheme by copies of the template's, selected; after
// OK a second client reads the copies. A tolerance typed as 5a is refused with the "a" selected.
TEST_F(WorktimeEditorsTest, CopyingATemplateAndTheTolerances) {
    BuildWorktimeSite();
    TWTSchemeTemplate* early = nullptr;
    Change([&] {
        Staff->SetOwnWorktimeScheme(true);
        // The tax of 9 marks the regulation that the copy has to replace; neither of the
        // template's has it.
        AddRule(Staff->GetWorktimeScheme(), Hall, Office, Today(), 9);
        early = TModelObject::Create<TWTSchemeTemplate>(WorktimeSchemeTemplates, "Early shift");
        AddRule(early, Lab, Office, Today(), 1);
        AddRule(early, Hall, Night, Today(), 2);
        // Created after "Early shift" but expected before it in the dialog, which shows that the
        // list is sorted and not in order of creation.
        TModelObject::Create<TWTSchemeTemplate>(WorktimeSchemeTemplates, "Another shift");
    });
    // Confirms the starting point. Without it, the later check that nothing was stored would prove
    // little.
    ASSERT_EQ(StoredRules(Staff), (TLines{"(own)", "Tessornet_01 hall / Office hours / 9.00"}));

    TfrmEditCardHolder editor;
    editor.SetObject(Staff);
    editor.show();
    TCardHolderWorktimePage& page = *editor.GetWorktimePage();
    TframeEditWorktimeRuleSet* list = page.frameEditWorktimeRuleSet1;
    EXPECT_TRUE(list->isEnabled()) << "a group at the root owns its scheme";
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& select = dynamic_cast<TfrmSelectWorktimeTemplate&>(dialog);
        EXPECT_EQ(select.lbWorktimeTemplates->item(0)->text().toStdString(), "Another shift") << "sorted";
        select.Select(early);
        ClickLater(select.btnOk);
    });
    list->lvObjects->setFocus();
    // The shortcut goes to the list itself. It opens the template dialog, so the answer had to be
    // queued before the key is pressed.
    QTest::keyClick(list->lvObjects, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(driver.Done()) << "Alt+C copies";
    // Two rows and not three: the hall regulation with tax 9 has been replaced, and the hall shown
    // now is the one from the template.
    EXPECT_EQ(Rows(list->lvObjects), (TLines{"Tessornet_01 hall", "Tessornet_01 lab"}));
    EXPECT_EQ(list->lvObjects->selectedItems().size(), 2);

    // 5a: refused, the a selected, nothing stored.
    QLineEdit* edit = page.frameEditWorktimeDeviations1->leLateComing;
    edit->setText("5a");
    EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), "Please, enter integer value");
    // Only the offending character is selected, so typing replaces it and keeps the 5.
    EXPECT_EQ(edit->selectedText().toStdString(), "a");
    // The copied regulations are held back as well: one wrong tolerance stops the whole apply.
    EXPECT_EQ(StoredRules(Staff), (TLines{"(own)", "Tessornet_01 hall / Office hours / 9.00"}));
    edit->setText("7");
    editor.ApplyChanges();
    // The copied regulations were not touched after the refusal, so they had survived it in the
    // editor.
    EXPECT_EQ(StoredRules(Staff), (TLines{"(own)", "Tessornet_01 hall / Night shift / 2.00",
                                          "Tessornet_01 lab / Office hours / 1.00"}));
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    EXPECT_EQ(other.LoadIn(Staff)->GetWorktimeScheme()->GetDeviations()->GetLateComing(), 7);
    EXPECT_EQ(other.LoadIn(early)->GetTRRules()->GetCount(), 2) << "the template keeps its own";
    editor.SetObject(nullptr);
}

// The template editor writes its name and its regulations in one apply.
TEST_F(WorktimeEditorsTest, TheTemplateEditorWritesItsRegulations) {
    BuildWorktimeSite();
    TWTSchemeTemplate* early = nullptr;
    Change([&] {
        early = TModelObject::Create<TWTSchemeTemplate>(WorktimeSchemeTemplates, "Early shift");
        AddRule(early, Lab, Office, Today(), 1);
        AddRule(early, Hall, Night, Today(), 2);
    });
    TfrmEditWorktimeTemplate form;
    form.SetObject(early);
    QTreeWidget* list = form.frameEditWorktimeRuleSet1->lvObjects;
    ASSERT_EQ(Rows(list), (TLines{"Tessornet_01 hall", "Tessornet_01 lab"}));
    // Row 0 is the hall regulation although it was added second, because the list does not show
    // the order of the template.
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setSelected(true);
    {
        // The prepared Yes answers the question asked on deletion. The block ends it before the
        // apply, so it cannot answer a box raised there.
        TBoxAnswers boxes({QMessageBox::Yes});
        form.frameEditWorktimeRuleSet1->btnDeleteClick();
    }
    form.edName->setText("Early shift B");
    // The row has left the list, but the template in the model still has both regulations.
    EXPECT_EQ(early->GetTRRules()->GetCount(), 2) << "a working copy until the apply";
    form.ApplyChanges();
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TWTSchemeTemplate* stored = other.LoadIn(early);
    EXPECT_EQ(stored->GetName(), "Early shift B");
    ASSERT_EQ(stored->GetTRRules()->GetCount(), 1);
    // Hall was deleted, so the regulation left is the one for the lab.
    EXPECT_EQ(stored->GetTRRules()->GetRule(0)->GetRoom()->GetName(), "Tessornet_01 lab");
    form.SetObject(nullptr);
}

// The cardholder's Worktime page: clearing "Inherit worktime" on Anna shows a copy of Staff's scheme;
// a failed apply keeps the edits, the next one gives Anna a scheme of her own with them, and Staff's
// stays as it was.
TEST_F(WorktimeEditorsTest, AnOwnWorktimeSchemeIsWrittenOnApply) {
    BuildWorktimeSite();
    TWorkSchedule* shifts = nullptr;
    Change([&] {
        // Only Staff gets a scheme of its own. Anna inherits it, which is the starting point for
        // clearing the box.
        Staff->SetOwnWorktimeScheme(true);
        AddRule(Staff->GetWorktimeScheme(), Hall, Office, Today(), 3);
        shifts = TModelObject::Create<TWorkSchedule>(WorkSchedules, "Tessornet_01 shifts");
        // The work schedule belongs to the scheme beside its regulations, so the copy made for
        // Anna has to carry it over too.
        Staff->GetWorktimeScheme()->SetWorkSchedule(shifts);
    });
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    editor.show();
    TCardHolderWorktimePage& page = *editor.GetWorktimePage();
    EXPECT_TRUE(page.cbInheritWorktime->isChecked());
    EXPECT_EQ(page.cbInheritWorktime->text().toStdString(), "Inherit worktime of Staff");
    // While the scheme is inherited the list is locked, since an edit would be one to the scheme
    // of Staff.
    EXPECT_FALSE(page.frameEditWorktimeRuleSet1->isEnabled());
    page.cbInheritWorktime->setChecked(false);
    EXPECT_TRUE(page.frameEditWorktimeRuleSet1->isEnabled());
    EXPECT_EQ(Rows(page.frameEditWorktimeRuleSet1->lvObjects), (TLines{"Tessornet_01 hall"}));
    // The copy's regulation changed in the list.
    page.frameEditWorktimeRuleSet1->lvObjects->setCurrentItem(
        page.frameEditWorktimeRuleSet1->lvObjects->topLevelItem(0));
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& rule = dynamic_cast<TfrmEditWorktimeRule&>(dialog);
        // Moves the copied regulation from Hall to Lab. The room then tells the two schemes apart,
        // while schedule and tax stay equal.
        Choose(rule.cbRooms, Lab);
        ClickLater(rule.btnOk);
    });
    page.frameEditWorktimeRuleSet1->btnEditClick();
    EXPECT_TRUE(driver.Done());
    page.frameEditWorktimeDeviations1->leAbsence->setText("42");

    // Makes the apply fail at its last step, when the new scheme has already been prepared. The
    // hook is static and applies to later editors as well, so it is removed right after the failed
    // attempt.
    TfrmEditObject::SetBeforeCommit([] { throw std::runtime_error("Disk full"); });
    EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), "Disk full");
    TfrmEditObject::SetBeforeCommit(nullptr);
    // Anna still reads the scheme of Staff, with the hall: the failure left no half-made scheme
    // behind.
    EXPECT_EQ(StoredRules(Anna), (TLines{"(shared)", "Tessornet_01 hall / Office hours / 3.00"}));
    EXPECT_FALSE(page.cbInheritWorktime->isChecked()) << "the edits stay";
    EXPECT_EQ(Rows(page.frameEditWorktimeRuleSet1->lvObjects), (TLines{"Tessornet_01 lab"}));

    // Nothing is entered again, so this apply has to write the edits that outlived the failure.
    editor.ApplyChanges();
    // The lab is Anna's edit; Office hours and the tax of 3.00 came over with the copy.
    EXPECT_EQ(StoredRules(Anna), (TLines{"(own)", "Tessornet_01 lab / Office hours / 3.00"}));
    EXPECT_EQ(StoredRules(Staff), (TLines{"(own)", "Tessornet_01 hall / Office hours / 3.00"}));
    {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        EXPECT_EQ(other.LoadIn(Anna)->GetWorktimeScheme()->GetDeviations()->GetAbsence(), 42);
        // The new scheme goes on with the work schedule the shared one had.
        EXPECT_EQ(other.LoadIn(Anna)->GetWorktimeScheme()->GetWorkSchedule(), other.LoadIn(shifts));
        // The tolerance was typed into the copy, so the scheme of Staff must not show it.
        EXPECT_NE(other.LoadIn(Staff)->GetWorktimeScheme()->GetDeviations()->GetAbsence(), 42);
    }
    EXPECT_EQ(page.GetSchemeCopy(), nullptr) << "the copy has done its work";
    editor.SetObject(nullptr);
}

// A moment at 23:59 or later ends the day; 23:58 stays. The assignment editor stores its period so, and
// a second client reads it.
TEST_F(WorktimeEditorsTest, AnAssignmentEndingAt2359EndsWithTheDay) {
    const double day = EncodeDate(2026, 3, 14);
    // Times are fractions of a day: 23/24 + 59/1440 is 23:59, and 30/86400 more is 23:59:30. Both
    // become 23:59:59.997, which still belongs to the 14th, while one minute earlier nothing is
    // changed.
    for (const auto& [time, expected] : std::vector<std::pair<double, std::string>>{
             {23 / 24.0 + 59 / 1440.0, "14.03.26 23:59:59.997"},
             {23 / 24.0 + 59 / 1440.0 + 30 / 86400.0, "14.03.26 23:59:59.997"},
             {23 / 24.0 + 58 / 1440.0, "14.03.26 23:58:00.000"},
             {0.5, "14.03.26 12:00:00.000"}})
        EXPECT_EQ(Moment(AdjustToEndOfDay(day + time)), expected);

    BuildWorktimeSite();
    TAssignment* assignment = nullptr;
    Change([&] {
        // From midnight to the next midnight. The start is not edited below and is expected back
        // unchanged.
        assignment = TAssignment::Create(Assignments, "Night duty", nullptr, TInterval{day, day + 1});
        assignment->GetCardHolders()->Add(Anna);
    });
    // Both passes edit the same assignment, so the second replaces the finish that the first one
    // stored.
    for (const auto& [finish, expected] : std::vector<std::pair<QTime, std::string>>{
             {QTime(23, 59), "20.03.26 23:59:59.997"}, {QTime(23, 58), "20.03.26 23:58:00.000"}}) {
        RunEditor<TfrmEditAssignment>(assignment, false, [&](TfrmEditAssignment& form) {
            EXPECT_EQ(form.frameViewCardHolderSet1->GetRowCount(), 1);
            form.dtpExpiresDate->setDate(QDate(2026, 3, 20));
            form.dtpExpiresTime->setTime(finish);
            form.ledWorktimeName->setText("Night duty scheme");
            // Applied inside the step, because RunEditor cancels the dialog afterwards. The cancel
            // does not take back what has been applied.
            form.ApplyChanges();
        });
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TAssignment* stored = other.LoadIn(assignment);
        EXPECT_EQ(Moment(stored->GetInterval().Finish), expected);
        EXPECT_EQ(Moment(stored->GetInterval().Start), "14.03.26 00:00:00.000");
        EXPECT_EQ(stored->GetWorktimeScheme()->GetName(), "Night duty scheme");
        EXPECT_EQ(stored->GetCardHolders()->GetCount(), 1);
    }

    // Copy in the assignment's scheme names the scheme after the template.
    TWTSchemeTemplate* early = nullptr;
    Change([&] {
        early = TModelObject::Create<TWTSchemeTemplate>(WorktimeSchemeTemplates, "Early shift");
        AddRule(early, Lab, Office, Today(), 1);
    });
    // Built here and not by RunEditor, since three steps have to reach this form while two dialogs
    // are open in turn.
    TfrmEditAssignment form;
    std::string worktimeName;
    TLines rows;
    TModalDriver driver;
    // The steps are used in order: the assignment editor gets the click on Copy, the template
    // dialog is answered, and the third step meets the editor again.
    driver.Then([&](QDialog&) { ClickLater(form.frameEditWorktimeRuleSet1->btnCopy); });
    driver.Then([&](QDialog& dialog) {
        auto& select = dynamic_cast<TfrmSelectWorktimeTemplate&>(dialog);
        select.Select(early);
        ClickLater(select.btnOk);
    });
    driver.Then([&](QDialog&) {
        // The copy lands once the template dialog's own loop has ended, which may be after the editor is
        // active again: wait for the name to change (at most 5 s), then read.
        auto* poll = new QTimer(&form);
        const auto started = std::chrono::steady_clock::now();
        // The timer fires after the step has returned, so the step's own locals are captured by
        // value. The other names belong to the test body, which is still waiting in Execute. With
        // the form as context, the connection ends along with it.
        QObject::connect(poll, &QTimer::timeout, &form, [&, poll, started] {
            // Waits while the old name is shown and five seconds have not passed. After that it
            // reads whatever is there, so a copy that never arrives fails a comparison below and
            // does not hang the test.
            if (form.ledWorktimeName->text() == "Night duty scheme" &&
                std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
                return;
            // Stopped before anything is read, so that the results are taken and Cancel is
            // requested only once.
            poll->stop();
            worktimeName = form.ledWorktimeName->text().toStdString();
            rows = Rows(form.frameEditWorktimeRuleSet1->lvObjects);
            ClickLater(form.btnCancel);
        });
        poll->start(10);
    });
    form.Execute(assignment, false);
    EXPECT_TRUE(driver.Done());
    // Read before the cancel: the name came from the template and replaced "Night duty scheme" in
    // the editor.
    EXPECT_EQ(worktimeName, "Early shift");
    EXPECT_EQ(rows, (TLines{"Tessornet_01 lab"}));

    // The dispatcher's editors of the worktime classes.
    for (const auto& [object, editor] : std::vector<std::pair<TOBPersistent*, std::string>>{
             {Course, "TfrmEditWorktimeException"},
             {Vacation, "TfrmEditWorktimeException"},
             {early->GetTRRules()->GetRule(0), "TfrmEditWorktimeRule"},
             {assignment, "TfrmEditAssignment"},
             {early, "TfrmEditWorktimeTemplate"}}) {
        EXPECT_EQ(EditorNameFor(object), editor);
        // The caller owns the editor that is created, so it is held in a unique_ptr and deleted at
        // the end of the pass.
        std::unique_ptr<TfrmEditObject> created(CreateObjectEditor(object));
        ASSERT_TRUE(created);
        // Cutting four characters removes "Tfrm", so "TfrmEditAssignment" becomes "EditAssignment"
        // and the expected object name is "frmEditAssignment".
        EXPECT_EQ(created->objectName().toStdString(), "frm" + editor.substr(4));
    }
}
