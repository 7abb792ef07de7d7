// The personnel and report selection frames over a stored model: which holders the kinds offer, what a
// person group brings, the categories of an account's visibility, picking holders by their fields, and
// the reports written in category mode.
#include "desk/controls/TreeFrameFixture.h"

#include "core/access/Door.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/reports/Report.h"
#include "core/reports/ReportGroup.h"
#include "core/time/Schedule.h"
#include "desk/common/OperatorRights.h"
#include "desk/filters/frmEditFieldsFilter.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/framePersonnelView.h"
#include "desk/trees/frameReportsSelect.h"
#include "desk/trees/frameReportsView.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <set>

using namespace kord;
using namespace kord::test;

namespace {

// The tests share this small stored model. Staff holds Anna, Ben and the Night shift group, and
// Night shift holds Carl. Guest is a visitor with no parent, and Dora sits in PersonnelTrash,
// which is what the tests mean by dismissed. On the report side Daily holds the Daily totals
// report and the Daily access group, which holds the doors report, while Payroll has no group. The
// expected sets below follow from this nesting, so moving one object changes several tests.
class PersonnelReportsSelectTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be tested again here before the model is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
        Save([&] {
            staff = TCardHolder::Create<TPersonGroup>(Personnel, "Tessornet staff", nullptr);
            nightShift = TCardHolder::Create<TPersonGroup>(Personnel, "Night shift", staff);
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna", staff);
            ben = TCardHolder::Create<TPerson>(Personnel, "Ben", staff);
            carl = TCardHolder::Create<TPerson>(Personnel, "Carl", nightShift);
            guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
            dora = TCardHolder::Create<TPerson>(Personnel, "Dora", PersonnelTrash);
            officeHours = TModelObject::Create<TSchedule>(Schedules, "Office hours");
            gate = TModelObject::Create<TDoor>(Doors, "Gate");
            phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
            auto* group = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff fields");
            // Order matters here: the field joins the group, then the group goes to the holders,
            // and then their phone values are set. GetFieldByParent is dereferenced without a
            // check, so it must find the field. Carl, Dora and Guest get no field group.
            group->GetFields()->Add(phone);
            anna->SetFieldGroup(group);
            ben->SetFieldGroup(group);
            anna->GetFields()->GetFieldByParent(phone)->SetAsString("555-0100");
            ben->GetFields()->GetFieldByParent(phone)->SetAsString("777-0200");

            daily = TModelObject::Create<TReportGroup>(ReportGroups, "Daily");
            dailyAccess = TModelObject::Create<TReportGroup>(ReportGroups, "Daily access");
            dailyAccess->SetParent(daily);
            doorReport = TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
            doorReport->SetParent(dailyAccess);
            dailyTotals = TModelObject::Create<TReport>(Reports, "Daily totals");
            dailyTotals->SetParent(daily);
            payroll = TModelObject::Create<TReport>(Reports, "Payroll");
        });
        target = TModelSet::Create(nullptr, _ModelObject, false);
        ProcessPendingEvents();
    }
    void TearDown() override {
        // When the base SetUp did not finish, this can run with no dispatcher; then neither the
        // set nor the rights are touched. The inner check covers a setup that stopped before
        // target was created.
        if (FDispatcher) {
            if (target) {
                target->Clear();
                target->Destroy();
            }
            OperatorRights().Clear();
        }
        TreeFrameTest::TearDown();
    }

    // Returns the set's contents as object pointers, compared by identity. Order and repeats are
    // lost, so comparisons made through it say which objects are present, not how they are
    // arranged.
    static std::set<TOBPersistent*> Members(const TModelSet& set) {
        std::set<TOBPersistent*> members;
        for (int32_t i = 0; i < set.GetCount(); ++i)
            members.insert(set.GetItems(i));
        return members;
    }
    // Selects the object's node first, because the button works on what is selected in the tree.
    // The assertion leaves just this helper: a missing node marks the test as failed, but the
    // calling test runs on without the click.
    static void Click(TframeTreeView& tree, const TOBPersistent* object, QToolButton* button) {
        ASSERT_NE(tree.FindNode(object), nullptr) << "no node to click";
        tree.SelectObject(object);
        button->click();
    }

    TPersonGroup *staff = nullptr, *nightShift = nullptr;
    TPerson *anna = nullptr, *ben = nullptr, *carl = nullptr, *dora = nullptr;
    TVisitor* guest = nullptr;
    TSchedule* officeHours = nullptr;
    TDoor* gate = nullptr;
    TOBField* phone = nullptr;
    TReportGroup *daily = nullptr, *dailyAccess = nullptr;
    TReport *doorReport = nullptr, *dailyTotals = nullptr, *payroll = nullptr;
    TModelSet* target = nullptr;
};

} // namespace

TEST_F(PersonnelReportsSelectTest, VisitorsAndDismissedHoldersAreOfferedOnlyByTheirBits) {
    struct TCase {
        uint16_t Kinds;
        bool Visitor, Dismissed;
    };
    // Visitors are absent from the default kinds and dismissed holders are present, so the second
    // and third rows each change one bit. The last row starts from the folder bit instead of the
    // defaults: Guest appears, Dora does not, and Anna is still offered.
    const TCase cases[] = {
        {DefaultPersonnelKinds, false, true},
        {DefaultPersonnelKinds & ~pkDismissed, false, false},
        {DefaultPersonnelKinds | pkVisitors, true, true},
        {pkPersonnelFolder | pkVisitors, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kinds);
        TframePersonnelSelect frame;
        frame.SetObjectKinds(c.Kinds);
        frame.SetTargetSet(target);
        EXPECT_EQ(frame.framePersonnelUnselected->FindNode(guest) != nullptr, c.Visitor);
        EXPECT_EQ(frame.framePersonnelUnselected->FindNode(dora) != nullptr, c.Dismissed);
        EXPECT_NE(frame.framePersonnelUnselected->FindNode(anna), nullptr);
        frame.btnSelectAllPersons->click();
        EXPECT_EQ(frame.GetSelection()->IsContain(guest), c.Visitor);
        EXPECT_EQ(frame.GetSelection()->IsContain(dora), c.Dismissed);
        EXPECT_TRUE(frame.GetSelection()->IsContain(anna));
        // What the kinds do not offer is not taken, whichever way it is asked for.
        frame.btnUnselectAllPersons->click();
        // The selection was emptied just above, so what is found now comes from these direct calls
        // and not from the earlier select-all. A refused holder is passed over without an error.
        frame.SelectPerson(guest, true);
        frame.SelectPerson(dora, true);
        EXPECT_EQ(frame.GetSelection()->IsContain(guest), c.Visitor);
        EXPECT_EQ(frame.GetSelection()->IsContain(dora), c.Dismissed);
        // One target serves all four passes, so each frame lets go of it before it is destroyed.
        // Nothing was applied, so the next pass starts with it empty.
        frame.SetTargetSet(nullptr);
    }
}

TEST_F(PersonnelReportsSelectTest, APersonGroupBringsEveryHolderBelowItAndOnlyApplyWrites) {
    TframePersonnelSelect frame;
    int changes = 0;
    frame.OnChange = [&](TframeSelect&) { ++changes; };
    frame.SetTargetSet(target);
    Click(*frame.framePersonnelUnselected, staff, frame.btnSelectOnePerson);
    // Five objects enter the selection, yet the host hears of one change for the click.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{staff, nightShift, anna, ben, carl}));
    EXPECT_NE(frame.framePersonnelSelected->FindNode(carl), nullptr);
    EXPECT_EQ(frame.framePersonnelUnselected->FindNode(carl), nullptr);
    EXPECT_EQ(target->GetCount(), 0);

    Click(*frame.framePersonnelSelected, nightShift, frame.btnUnselectOnePerson);
    // Removing the subgroup takes Carl with it but leaves its parent Staff chosen. Report groups
    // in category mode behave differently: they stop being written once something below them is
    // taken out.
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{staff, anna, ben}));
    EXPECT_NE(frame.framePersonnelUnselected->FindNode(carl), nullptr);
    frame.ApplySelection();
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{staff, anna, ben}));

    // Invert touches the holders alone.
    frame.SelectPerson(officeHours, true);
    // The default kinds do not include schedules, so the call above had no effect. The same call
    // works once pkSchedules is added.
    EXPECT_FALSE(frame.GetSelection()->IsContain(officeHours));
    frame.SetObjectKinds(DefaultPersonnelKinds | pkSchedules);
    frame.SelectPerson(officeHours, true);
    frame.btnInvertSelection->click();
    // Before the inversion the selection was Staff, Anna, Ben and Office hours, which also shows
    // that changing the kinds kept it. Afterwards the three holders are out, Night shift, Carl and
    // Dora are in, and the schedule stays. Guest remains out because visitors are still not
    // offered.
    const std::set<TOBPersistent*> inverted = Members(*frame.GetSelection());
    for (TOBPersistent* kept : std::initializer_list<TOBPersistent*>{officeHours, nightShift, carl, dora})
        EXPECT_TRUE(inverted.count(kept)) << dynamic_cast<TModelObject*>(kept)->GetName();
    for (TOBPersistent* gone : std::initializer_list<TOBPersistent*>{staff, anna, ben, guest})
        EXPECT_FALSE(inverted.count(gone)) << dynamic_cast<TModelObject*>(gone)->GetName();
}

TEST_F(PersonnelReportsSelectTest, DeselectingAfterSelectAllInCategoryModeListsEveryCategoryFirst) {
    TframePersonnelSelect frame;
    frame.SetCategoryMode(true);
    frame.SetObjectKinds(0x03BF);
    frame.SetTargetSet(target);
    frame.btnSelectAllPersons->click();
    // In category mode select-all raises flags instead of listing objects. That is why Office
    // hours is missing from the selection although all schedules count as chosen.
    EXPECT_TRUE(frame.GetAllCardHolders());
    EXPECT_TRUE(frame.GetAllSchedules());
    EXPECT_TRUE(frame.GetAllPersonnelDoors());
    EXPECT_TRUE(frame.GetAllFields());
    EXPECT_FALSE(frame.GetSelection()->IsContain(officeHours));

    Click(*frame.framePersonnelSelected, anna, frame.btnUnselectOnePerson);
    // A flag cannot say "all but Anna". Taking her out therefore drops all eight flags, including
    // those of categories she has nothing to do with, and the selection must now name the
    // remaining objects, such as the schedule, the door and the field.
    for (bool flag : {frame.GetAllBadges(), frame.GetAllPersonnelDoors(), frame.GetAllFields(),
                      frame.GetAllFieldGroups(), frame.GetAllCardHolders(), frame.GetAllSchedules(),
                      frame.GetAllVisitorAccessGroups(), frame.GetAllWorktimeTemplates()})
        EXPECT_FALSE(flag);
    const std::set<TOBPersistent*> chosen = Members(*frame.GetSelection());
    for (TOBPersistent* listed :
         std::initializer_list<TOBPersistent*>{officeHours, gate, phone, ben, carl, dora})
        EXPECT_TRUE(chosen.count(listed)) << dynamic_cast<TModelObject*>(listed)->GetName();
    EXPECT_FALSE(chosen.count(anna));
    EXPECT_FALSE(chosen.count(guest));
    EXPECT_EQ(frame.framePersonnelSelected->FindNode(anna), nullptr);
    EXPECT_NE(frame.framePersonnelSelected->FindNode(ben), nullptr);
    // The working selection goes to the target as it is.
    frame.ApplySelection();
    // The chosen set was copied before applying, so this compares against what the operator had.
    // Nothing is folded into topmost groups here, unlike in the reports frame.
    EXPECT_EQ(Members(*target), chosen);
}

TEST_F(PersonnelReportsSelectTest, SelectingByFieldsAddsTheMatchingHoldersAndACancelChangesNothing) {
    TframePersonnelSelect frame;
    // The filter is shared between frames and outlives them, so criteria left by an earlier user
    // would show up in the dialog. It is emptied here and again at the end.
    TframePersonnelSelect::SharedCardHolderFilter().SetFieldCriteria({});
    frame.SetTargetSet(target);
    Click(*frame.framePersonnelUnselected, carl, frame.btnSelectOnePerson);
    // The dialog has a row per field, in the order of Fields, so the index of the field is also
    // its row.
    const int row = static_cast<int>(Fields->IndexOf(phone));
    TModalDriver driver;
    // The step is registered before the button is clicked, since the click opens a modal dialog
    // and does not return until that closes.
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditFieldsFilter&>(dialog);
        form.GetRowBox(row)->setEditText("555");
        ClickLater(form.btnOk);
    });
    frame.btnSelectByFields->click();
    ASSERT_TRUE(driver.Done());
    // The text "555" matches Anna's 555-0100 but not Ben's 777-0200. Carl has no phone value and
    // stays because matches are added to the selection, not put in its place.
    EXPECT_EQ(Members(*frame.GetSelection()), (std::set<TOBPersistent*>{carl, anna}));

    // Another frame offers the last criteria again; cancelled, nothing changes.
    TframePersonnelSelect other;
    other.SetTargetSet(target);
    QString offered;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmEditFieldsFilter&>(dialog);
        offered = form.GetRowBox(row)->currentText();
        // This would match Ben if it were accepted, so the empty selection checked below proves
        // that cancelling discards the edit.
        form.GetRowBox(row)->setEditText("777");
        ClickLater(form.btnCancel);
    });
    other.btnSelectByFields->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(offered, "555");
    EXPECT_EQ(other.GetSelection()->GetCount(), 0);
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    TframePersonnelSelect::SharedCardHolderFilter().SetFieldCriteria({});
}

TEST_F(PersonnelReportsSelectTest, InCategoryModeTheTargetGetsOnlyTheTopmostChosenReports) {
    // The group is in the target before the frame is attached, so the frame has to expand it into
    // its contents when it loads.
    target->Add(daily);
    TframeReportsSelect frame;
    frame.SetCategoryMode(true);
    frame.SetTargetSet(target);
    // The group's reports and subgroups stand on the selected side.
    for (TOBPersistent* below : std::initializer_list<TOBPersistent*>{dailyAccess, doorReport, dailyTotals}) {
        EXPECT_NE(frame.frameReportsSelected->FindNode(below), nullptr);
        EXPECT_EQ(frame.frameReportsUnselected->FindNode(below), nullptr);
    }
    Click(*frame.frameReportsUnselected, payroll, frame.btnSelectOneReport);
    frame.ApplySelection();
    // Daily stands for Daily access and both reports below it, so those are not written; Payroll
    // has no chosen group above it and is written itself.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{daily, payroll}));
    // All three reports are chosen at this point, but choosing them one by one does not raise the
    // flag.
    EXPECT_FALSE(frame.GetAllReports());
    // The working selection stays as the operator sees it.
    EXPECT_TRUE(frame.GetSelection()->IsContain(doorReport));

    // A report taken out of a chosen group: the group no longer stands for all of it.
    Click(*frame.frameReportsSelected, doorReport, frame.btnUnselectOneReport);
    EXPECT_NE(frame.frameReportsUnselected->FindNode(doorReport), nullptr);
    frame.ApplySelection();
    // Without the doors report neither Daily access nor Daily is complete, so both drop out. Daily
    // totals, until now covered by Daily, has to be written by name.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{dailyTotals, payroll}));
}

TEST_F(PersonnelReportsSelectTest, AllReportsSurviveSelectAllAndEndWithInvertOrOneDeselected) {
    TframeReportsSelect frame;
    frame.SetCategoryMode(true);
    frame.SetTargetSet(target);
    frame.btnSelectAllReportsClick();
    EXPECT_TRUE(frame.GetAllReports());
    frame.ApplySelection();
    EXPECT_TRUE(frame.GetAllReports());
    // The flag alone carries the choice and the target stays empty, so a host must read
    // GetAllReports as well; an empty target by itself does not mean that nothing was chosen.
    EXPECT_EQ(target->GetCount(), 0);

    frame.btnInvertSelection->click();
    EXPECT_FALSE(frame.GetAllReports());
    // The inverse of all reports is none, so the flag falls and no objects are listed in its
    // place.
    EXPECT_EQ(frame.GetSelection()->GetCount(), 0);
    EXPECT_NE(frame.frameReportsUnselected->FindNode(payroll), nullptr);

    // Held as a flag by the host: one report taken out leaves the others chosen, one by one.
    frame.SetTargetSet(nullptr);
    // The flag is set while no target is attached; attaching the empty target afterwards must
    // still show Payroll as selected.
    frame.SetAllReports(true);
    frame.SetTargetSet(target);
    EXPECT_NE(frame.frameReportsSelected->FindNode(payroll), nullptr);
    Click(*frame.frameReportsSelected, payroll, frame.btnUnselectOneReport);
    EXPECT_FALSE(frame.GetAllReports());
    frame.ApplySelection();
    // Payroll lies outside Daily, so that group is still complete and alone stands for the two
    // remaining reports.
    EXPECT_EQ(Members(*target), (std::set<TOBPersistent*>{daily}));
}
