// The access editors on each engine: what the access and exception editors refuse, week schedules,
// exceptions and pass counts in the full list, and the simple editor's check marks and what they store.
#include "desk/editors/CardHolderFixture.h"

#include "core/time/DayList.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frameEditAccessSetSimple.h"
#include "desk/editors/frmEditAccess.h"
#include "desk/editors/frmEditAccessException.h"
#include "desk/editors/frmEditCardHolder.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <stdexcept>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

class AccessEditorsTest : public CardHolderEditorTest {
protected:
    // Staff's accesses become exactly these, each under office hours.
    void SetStaffAccesses(const std::vector<TAccessPoint*>& points) {
        Change([&] {
            Staff->GetAccess()->GetAccesses()->Clear();
            for (TAccessPoint* point : points)
                Grant(Staff, point, Office);
        });
    }
    static std::string Line(const TModelObject* point, const TModelObject* schedule) {
        return point->GetName() + " / " + schedule->GetName();
    }
};

} // namespace

// Each refusal of the access editor comes with its message, and the list and the stored set stay as
// they were; the exception editor refuses a missing schedule or day list and offers one-day schedules.
TEST_F(AccessEditorsTest, TheEditorsRefuseWhatTheSetCannotHold) {
    BuildSite();
    TAccessPoint* front = Front->GetEntrance();
    TAccessPoint* wing = Wing->GetEntrance();
    struct TCase {
        const char* Name;
        std::vector<TAccessPoint*> Existing;
        TAccessPoint* Point;
        TSchedule* Schedule;
        std::string Message;
    };
    for (const TCase& c :
         {TCase{"same point twice",
                {front},
                front,
                Office,
                "Access for \"" + front->GetName() + "\" already exists. Please select another access point"},
          TCase{"member after group",
                {wing},
                front,
                Office,
                "Access for \"" + front->GetName() + "\" already defined (for group \"" + wing->GetName() +
                    "\"). Please select another access point"},
          TCase{"no schedule", {}, front, nullptr, "Please select schedule"},
          TCase{"no access point", {}, nullptr, Office, "Please select access point"},
          TCase{"group after member", {front}, wing, Office, ""}}) {
        SCOPED_TRACE(c.Name);
        SetStaffAccesses(c.Existing);
        const TLines stored = StoredAccesses(Staff);
        TfrmEditCardHolder editor;
        editor.SetObject(Staff);
        std::string message = "(not run)";
        TModalDriver driver;
        driver.Then([&](QDialog& dialog) {
            auto& access = dynamic_cast<TfrmEditAccess&>(dialog);
            if (c.Point) Choose(access.cbAccessPoint, c.Point);
            if (c.Schedule) Choose(access.cbSchedule, c.Schedule);
            if (!c.Point) access.cbAccessPoint->setCurrentIndex(-1);
            message = MessageOf([&] { access.ApplyChanges(); });
            ClickLater(access.btnCancel);
        });
        editor.frameEditAccessSet1->btnAddClick();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(message, c.Message);
        if (!c.Message.empty()) {
            EXPECT_EQ(Rows(editor.frameEditAccessSet1->lvObjects).size(), c.Existing.size());
            EXPECT_FALSE(editor.btnApply->isEnabled());
        }
        EXPECT_EQ(StoredAccesses(Staff), stored);
        editor.SetObject(nullptr);
    }

    // An exception: one-day schedules only; the first day list proposed; no day list or no schedule
    // refused.
    AddHolidays();
    TAccessSet* set = TAccessSet::Create(nullptr);
    auto* access = TModelObject::Create<TAccess>(set, std::string());
    auto* exception = TModelObject::Create<TAccessException>(access->GetExceptions(), std::string());
    TfrmEditAccessException editor;
    editor.SetObject(exception);
    TLines offered;
    for (int i = 0; i < editor.cbSchedule->count(); ++i)
        offered.push_back(editor.cbSchedule->itemText(i).toStdString());
    EXPECT_EQ(offered, (TLines{"Holiday morning", "Night shift", "Office hours"}));
    ASSERT_GE(editor.cbDayList->count(), 2);
    EXPECT_EQ(editor.cbDayList->currentIndex(), 0) << "the first list is proposed";
    Choose(editor.cbDayList, Holidays);
    EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), "Please select schedule");
    Choose(editor.cbSchedule, Holiday);
    editor.cbDayList->setCurrentIndex(-1);
    EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), "Please select day list");
    EXPECT_EQ(exception->GetSchedule(), nullptr) << "nothing written";
    Choose(editor.cbDayList, Holidays);
    editor.ApplyChanges();
    EXPECT_EQ(exception->GetDayList(), Holidays);
    EXPECT_EQ(exception->GetSchedule(), Holiday);
    editor.SetObject(nullptr);
    set->Destroy();
}

// A week schedule has no start date to choose: the editor shows "Week schedule" and the list "Weekly".
// The exceptions of the selected access are edited below the list and stored with it. Pass counts
// belong to the groups offered to visitors only.
TEST_F(AccessEditorsTest, WeekSchedulesExceptionsAndPassCountsInTheFullList) {
    BuildSite();
    AddHolidays();
    TfrmEditCardHolder editor;
    editor.SetObject(Staff);
    editor.show();
    TframeEditAccessSet* list = editor.frameEditAccessSet1;
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& access = dynamic_cast<TfrmEditAccess&>(dialog);
        Choose(access.cbAccessPoint, Yard->GetEntrance());
        Choose(access.cbSchedule, Office);
        EXPECT_TRUE(access.dtpStartDate->isVisible());
        EXPECT_FALSE(access.edWeekly->isVisible());
        Choose(access.cbSchedule, Weekdays);
        EXPECT_FALSE(access.dtpStartDate->isVisible());
        EXPECT_TRUE(access.edWeekly->isVisible());
        EXPECT_EQ(access.edWeekly->text(), "Week schedule");
        EXPECT_FALSE(access.cbControlPassCount->isVisible()) << "not a visitors' group";
        ClickLater(access.btnOk);
    });
    list->btnAddClick();
    QTreeWidgetItem* yard = Row(list->lvObjects, Yard->GetEntrance()->GetName());
    ASSERT_NE(yard, nullptr);
    EXPECT_EQ(yard->text(1), "Weekdays");
    EXPECT_EQ(yard->text(2), "Weekly");

    list->lvObjects->setCurrentItem(yard);
    ASSERT_EQ(list->frameEditAccessExceptionSet1->GetObject(), list->CurrentAccess()->GetExceptions());
    driver.Then([&](QDialog& dialog) {
        auto& exception = dynamic_cast<TfrmEditAccessException&>(dialog);
        Choose(exception.cbSchedule, Holiday);
        Choose(exception.cbDayList, Holidays);
        ClickLater(exception.btnOk);
    });
    list->frameEditAccessExceptionSet1->btnAddClick();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(Rows(list->frameEditAccessExceptionSet1->lvObjects, 1), TLines{"Public holidays"});
    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Staff), (TLines{"(own)", Line(Front->GetEntrance(), Office),
                                             Line(Yard->GetEntrance(), Weekdays) + " +1"}));
    editor.SetObject(nullptr);

    // A visitors' group: the pass count column, and the controls in the access editor.
    TVisitorAccessGroup* guests = VisitorAccessGroups->GetDefaultGroup();
    Change([&] {
        TAccess* counted = guests->GetAccesses()->AddAccessPoint(Front->GetEntrance());
        counted->SetSchedule(Office);
        counted->SetControlPassCount(true);
        counted->SetPassCount(3);
        guests->GetAccesses()->AddAccessPoint(Side->GetEntrance())->SetSchedule(Office);
    });
    TframeEditAccessSet guestList;
    guestList.SetDirectEdit(false);
    guestList.SetObject(guests->GetAccesses());
    ASSERT_EQ(guestList.lvObjects->columnCount(), 4);
    EXPECT_EQ(guestList.lvObjects->headerItem()->text(3), "Pass count");
    EXPECT_EQ(Rows(guestList.lvObjects, 3), (TLines{"3", "Do not control"}));
    TfrmEditAccess counted;
    counted.SetObject(guests->GetAccesses()->GetAccess(0));
    counted.show();
    EXPECT_TRUE(counted.cbControlPassCount->isVisible());
    EXPECT_EQ(counted.sePassCount->value(), 3);
    counted.cbControlPassCount->setChecked(false);
    EXPECT_FALSE(counted.sePassCount->isEnabled());
    counted.SetObject(nullptr);
    guestList.SetObject(Staff->GetAccess()->GetAccesses());
    EXPECT_EQ(guestList.lvObjects->columnCount(), 3);
    guestList.SetObject(nullptr);
}

// The simple editor: door groups first; a group's mark marks its doors; unmarking one door unmarks the
// group but no other door; the apply stores one access per marked door no marked group covers, all
// under one schedule (that of the last access that had one); a failed apply rolls the emptying back.
TEST_F(AccessEditorsTest, TheSimpleEditorCascadesItsMarksAndStoresWhatNoGroupCovers) {
    BuildSite();
    AddHolidays();
    TAccessPoint* front = Front->GetEntrance();
    TAccessPoint* side = Side->GetEntrance();
    TAccessPoint* wing = Wing->GetEntrance();
    TfrmEditCardHolder editor;
    editor.SetSimpleAccessEditor(true);
    editor.SetObject(Staff);
    TframeEditAccessSetSimple* simple = editor.frameEditAccessSetSimple1;
    EXPECT_FALSE(editor.frameEditAccessSet1->isVisible());
    const TLines rows = Rows(simple->lvAccessPoints);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], wing->GetName()) << "groups first";
    EXPECT_EQ(rows[1], Wing->GetExit()->GetName());
    const auto checked = [&](TAccessPoint* point) {
        QTreeWidgetItem* row = simple->FindRow(point);
        return row && row->checkState(0) == Qt::Checked;
    };
    EXPECT_TRUE(checked(front));
    EXPECT_EQ(simple->cbSchedule->currentText(), "Office hours");

    simple->FindRow(wing)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(checked(front));
    EXPECT_TRUE(checked(side));
    simple->FindRow(front)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(checked(wing));
    EXPECT_TRUE(checked(side)) << "the other door keeps its mark";
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Staff), (TLines{"(own)", Line(side, Office)}));

    simple->FindRow(wing)->setCheckState(0, Qt::Checked);
    simple->cbEnableExceptions->setChecked(true);
    EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), "Please specify exception day list");
    Choose(simple->cbDayList, Holidays);
    Choose(simple->cbExceptionSchedule, Holiday);
    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Staff), (TLines{"(own)", Line(wing, Office) + " +1"}));

    // Different schedules: the last access's is shown and becomes everybody's.
    Change([&] {
        Staff->GetAccess()->GetAccesses()->Clear();
        Grant(Staff, front, Office);
        Grant(Staff, Yard->GetEntrance(), Night);
    });
    ProcessEventsUntil([&] { return checked(Yard->GetEntrance()); });
    EXPECT_EQ(simple->cbSchedule->currentText(), "Night shift");
    EXPECT_FALSE(simple->cbEnableExceptions->isChecked());
    EXPECT_FALSE(simple->cbDayList->isEnabled());

    // A failed apply stores nothing: the set's emptying goes back with the transaction.
    simple->FindRow(side)->setCheckState(0, Qt::Checked);
    TfrmEditObject::SetBeforeCommit([] { throw std::runtime_error("Tessornet_01 disk full"); });
    EXPECT_THROW(editor.ApplyChanges(), std::runtime_error);
    EXPECT_EQ(StoredAccesses(Staff),
              (TLines{"(own)", Line(front, Office), Line(Yard->GetEntrance(), Night)}));
    EXPECT_EQ(Staff->GetAccess()->GetAccesses()->GetCount(), 2);
    EXPECT_TRUE(checked(side));
    TfrmEditObject::SetBeforeCommit(nullptr);
    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Staff),
              (TLines{"(own)", Line(front, Night), Line(side, Night), Line(Yard->GetEntrance(), Night)}));
    editor.SetObject(nullptr);
}

// Leaving a row whose exceptions were edited asks first: Yes keeps the edit with its access, which the
// apply stores; No drops it. A row left without such edits asks nothing.
TEST_F(AccessEditorsTest, LeavingARowWithUnappliedExceptionsAsksWhetherToKeepThem) {
    BuildSite();
    AddHolidays();
    SetStaffAccesses({Front->GetEntrance(), Yard->GetEntrance()});
    TfrmEditCardHolder editor;
    editor.SetObject(Staff);
    editor.show();
    TframeEditAccessSet* list = editor.frameEditAccessSet1;
    QTreeWidgetItem* front = Row(list->lvObjects, Front->GetEntrance()->GetName());
    QTreeWidgetItem* yard = Row(list->lvObjects, Yard->GetEntrance()->GetName());
    ASSERT_TRUE(front && yard);
    const auto addException = [&] {
        list->lvObjects->setCurrentItem(yard);
        TModalDriver driver;
        driver.Then([&](QDialog& dialog) {
            auto& exception = dynamic_cast<TfrmEditAccessException&>(dialog);
            Choose(exception.cbSchedule, Holiday);
            Choose(exception.cbDayList, Holidays);
            ClickLater(exception.btnOk);
        });
        list->frameEditAccessExceptionSet1->btnAddClick();
        EXPECT_TRUE(driver.Done());
    };
    const auto exceptionsOfYard = [&] {
        list->lvObjects->setCurrentItem(yard);
        return list->frameEditAccessExceptionSet1->lvObjects->topLevelItemCount();
    };

    addException();
    {
        TBoxAnswers boxes({QMessageBox::Yes});
        list->lvObjects->setCurrentItem(front);
        EXPECT_EQ(boxes.Texts, TLines{"Do you want to apply changes was being made?"});
    }
    {
        TBoxAnswers boxes({});
        EXPECT_EQ(exceptionsOfYard(), 1);
        list->lvObjects->setCurrentItem(front);
        EXPECT_TRUE(boxes.Texts.empty()) << "nothing left unapplied";
    }
    addException();
    {
        TBoxAnswers boxes({QMessageBox::No});
        list->lvObjects->setCurrentItem(front);
        EXPECT_EQ(boxes.Texts.size(), 1u);
    }
    EXPECT_EQ(exceptionsOfYard(), 1) << "the second exception was dropped";
    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Staff), (TLines{"(own)", Line(Front->GetEntrance(), Office),
                                             Line(Yard->GetEntrance(), Office) + " +1"}));
    editor.SetObject(nullptr);
}
