// The personnel tree over a stored staff: the synchronised sets and the tree following another
// workstation's card changes, the folders, "Move to..." and "Assign access from group..." with and
// without the operator's rights, the badge list of overlapping selections, and the search panel with the
// personnel filter; the cardholder selection dialog that "Move to..." asks.
#include "desk/controls/TreeFrameFixture.h"

#include "core/descriptors/CardHolderDescriptor.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/personnel/Access.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Card.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/reports/PersonnelFilter.h"
#include "core/settings/User.h"
#include "core/time/Schedule.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/SynchronizedSets.h"
#include "desk/filters/framePersonnelFilter.h"
#include "desk/trees/framePersonnelView.h"
#include "desk/trees/framePersonnelViewFiltered.h"
#include "desk/trees/frmSelectCardHolder.h"

#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <algorithm>

using namespace kord;
using namespace kord::test;

namespace {

// Gives each test the same small stored staff and an operator who may do everything. A test makes
// changes through Save or through another workstation, lets events run, and then compares where
// nodes stand in the tree by caption. The helpers below turn nodes into plain strings, so a failed
// comparison prints captions instead of pointers.
class PersonnelViewTest : public TreeFrameTest {
protected:
    void SetUp() override {
        TreeFrameTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that method, so it must be
        // asked for here; otherwise the objects below would be created without a prepared fixture.
        if (IsSkipped() || HasFatalFailure()) return;
        OperatorRights().PermitEverything();
        Save([&] {
            // Parents come before children, because each Create takes the pointer of the group it
            // goes into. The result is Tessornet staff with Anna, Ben and Night shift, Carl inside
            // Night shift, and Head office and the guest without a parent.
            staff = TCardHolder::Create<TPersonGroup>(Personnel, "Tessornet staff", nullptr);
            nightShift = TCardHolder::Create<TPersonGroup>(Personnel, "Night shift", staff);
            headOffice = TCardHolder::Create<TPersonGroup>(Personnel, "Head office", nullptr);
            anna = TCardHolder::Create<TPerson>(Personnel, "Anna", staff);
            ben = TCardHolder::Create<TPerson>(Personnel, "Ben", staff);
            carl = TCardHolder::Create<TPerson>(Personnel, "Carl", nightShift);
            guest = TCardHolder::Create<TVisitor>(Personnel, "Guest", nullptr);
            // One card with a holder and one without, so that tests have both a used and an unused
            // card from the start.
            annaCard = TCard::Create(Cards, "Anna card", "00A1B2C3D4");
            annaCard->SetCardHolder(anna);
            spareCard = TCard::Create(Cards, "Spare card", "00A1B2C3D5");
            officeHours = TModelObject::Create<TSchedule>(Schedules, "Office hours");
            // This single entry marks Head office's access: the assignment test recognises a copy
            // by finding exactly one entry with this schedule.
            TModelObject::Create<TAccess>(headOffice->GetAccess()->GetAccesses(), std::string())
                ->SetSchedule(officeHours);
        });
        ProcessPendingEvents();
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped or failed SetUp too, hence the check of the
        // dispatcher. The rights are reached through a global function, so they are cleared here
        // to keep one test's permissions out of the next.
        if (FDispatcher) OperatorRights().Clear();
        TreeFrameTest::TearDown();
    }

    // Rights of an operator account holding only these.
    void LoadRights(const std::string& name, std::initializer_list<TUserPermission> permissions) {
        // The account has to be stored before the rights are loaded, since they are looked up by
        // its name. From then on the permissions given here replace the unrestricted ones of
        // SetUp.
        Save([&] {
            auto* account = TModelObject::Create<TUser>(Users, name);
            account->SetPermissions(MakeUserPermissions(permissions));
        });
        OperatorRights().LoadUserPermissions(name);
    }
    // The caption of the node above the object's own node; "" at the root level, "-" for no node.
    static std::string ParentCaption(const TframePersonnelView& tree, const TOBPersistent* object) {
        // A missing record, a record that is not shown and a record without a node all give "-".
        // For a shown node the parent item decides: Carl gives "Night shift", while a top-level
        // node has no parent item and gives "".
        const TTreeNodeRecord* record = tree.FindNodeInfo(object);
        if (!record || !record->Shown || !record->Node) return "-";
        return record->Node->parent() ? record->Node->parent()->text(0).toStdString() : "";
    }
    // Direct children only, in the order displayed. A null parent gives an empty list, because the
    // loop condition tests it before every use.
    static std::vector<std::string> Captions(QTreeWidgetItem* parent) {
        std::vector<std::string> captions;
        for (int i = 0; parent && i < parent->childCount(); ++i)
            captions.push_back(parent->child(i)->text(0).toStdString());
        return captions;
    }
    // Replaces the selection. Every object passed must already have a node in the tree, as the
    // record is used without a check. Selecting an item does not make it the current one, so tests
    // that open the menu set the current item separately.
    static void Select(TframePersonnelView& tree, std::initializer_list<const TOBPersistent*> objects) {
        tree.GetTreeControl()->clearSelection();
        for (const TOBPersistent* object : objects)
            tree.FindNodeInfo(object)->Node->setSelected(true);
    }
    // Asks the other workstation to change the card's holder, with object ids passed as text and 0
    // standing for no holder. The condition looks at this side's card, so it becomes true when the
    // change has reached this process. The sets and the tree are waited for separately by the
    // caller.
    bool CardHolderElsewhere(const TCard* card, const TCardHolder* holder) {
        return OtherWorkstation({"--card-holder", std::to_string(card->GetObjectId().Value),
                                 std::to_string(holder ? holder->GetObjectId().Value : 0)},
                                [&] { return card->GetCardHolder() == holder; });
    }

    // Plain pointers to the objects created in SetUp; the fixture does not delete them itself.
    TPersonGroup *staff = nullptr, *nightShift = nullptr, *headOffice = nullptr;
    TPerson *anna = nullptr, *ben = nullptr, *carl = nullptr;
    TVisitor* guest = nullptr;
    TCard *annaCard = nullptr, *spareCard = nullptr;
    TSchedule* officeHours = nullptr;
};

// A null set counts as not holding the object, so a negative check alone does not show that the
// set exists. The tests also check the sets positively.
bool Holds(TOBSet* set, TOBPersistent* object) {
    return set && set->IndexOf(object) >= 0;
}

} // namespace

TEST_F(PersonnelViewTest, SetsAndTreeFollowCardsChangedByAnotherWorkstation) {
    TframePersonnelView tree;
    // Visitors are hidden unless this is switched on; without it the guest would have no node and
    // the folder checks below would get "-".
    tree.SetVisitorsShown(true);
    tree.Activate();
    EXPECT_TRUE(Holds(UnusedCards, spareCard));
    EXPECT_FALSE(Holds(UnusedCards, annaCard));
    EXPECT_TRUE(Holds(AllVisitors, guest));
    EXPECT_TRUE(Holds(VisitorsWithoutCards, guest));
    EXPECT_FALSE(Holds(VisitorsWithCards, guest));
    EXPECT_EQ(ParentCaption(tree, annaCard), "Anna");
    EXPECT_EQ(ParentCaption(tree, guest), "Visitors without cards");

    // Anna's card loses its holder elsewhere: it is an unused card here.
    ASSERT_TRUE(CardHolderElsewhere(annaCard, nullptr));
    // The previous line waited for the card's own holder; membership in the set is a further step,
    // so events run until that has happened too.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Holds(UnusedCards, annaCard); }));
    EXPECT_EQ(ParentCaption(tree, annaCard), "Unused cards");

    // The guest's first card moves the guest to the other visitor folder and set.
    ASSERT_TRUE(CardHolderElsewhere(spareCard, guest));
    // One card change has to show in three sets and two nodes. Only one set is waited for; the
    // checks that follow expect the others and the tree to be up to date by then.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Holds(VisitorsWithCards, guest); }));
    EXPECT_FALSE(Holds(VisitorsWithoutCards, guest));
    EXPECT_FALSE(Holds(UnusedCards, spareCard));
    EXPECT_EQ(ParentCaption(tree, guest), "Visitors with cards");
    EXPECT_EQ(ParentCaption(tree, spareCard), "Guest");
    // Here as there: its last card moves it back, and a deleted visitor leaves all three sets.
    Save([&] { spareCard->SetCardHolder(nullptr); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return Holds(VisitorsWithoutCards, guest); }));
    EXPECT_FALSE(Holds(VisitorsWithCards, guest));
    EXPECT_EQ(ParentCaption(tree, guest), "Visitors without cards");
    Save([&] { guest->Destroy(); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Holds(AllVisitors, guest); }));
    EXPECT_FALSE(Holds(VisitorsWithCards, guest));
    EXPECT_FALSE(Holds(VisitorsWithoutCards, guest));
}

TEST_F(PersonnelViewTest, FoldersVisitorsAndOneNodePerChange) {
    TframePersonnelView tree;
    tree.Activate();
    QTreeWidget* control = tree.GetTreeControl();
    // 0x201F: unused cards, personnel, schedules, badges, doors groups and users, folders first; the
    // objects of kinds without their folder stand at the root level.
    const std::vector<std::string> rootObjects = {"Holidays", "Default visitor access group",
                                                  "Default notification template"};
    // Comparing the vectors checks order and length as well as names, so an extra root node fails
    // the test. The folders are in alphabetical order; the three objects after them are not, and
    // are listed exactly as the tree shows them.
    std::vector<std::string> expected = {"Badges",    "Doors groups", "Personnel",
                                         "Schedules", "Unused cards", "Users"};
    expected.insert(expected.end(), rootObjects.begin(), rootObjects.end());
    EXPECT_EQ(Captions(control->invisibleRootItem()), expected);
    EXPECT_EQ(ParentCaption(tree, staff), "Personnel");
    EXPECT_EQ(ParentCaption(tree, carl), "Night shift");
    EXPECT_EQ(ParentCaption(tree, spareCard), "Unused cards");
    // With visitors hidden a visitor and its card are nowhere, not even among the unused cards.
    Save([&] { spareCard->SetCardHolder(guest); });
    ProcessPendingEvents();
    EXPECT_EQ(ParentCaption(tree, guest), "-");
    EXPECT_EQ(ParentCaption(tree, spareCard), "-");
    // Anna's card has a holder and the spare card has just gone to the hidden guest, so nothing is
    // left for this folder.
    EXPECT_EQ(tree.GetFolderNode(TframePersonnelView::fUnusedCards)->childCount(), 0);
    tree.SetHideEmptyFolders(true);
    // Badges, Doors groups and Unused cards drop out as empty, the last one because of the change
    // just made to the spare card. The root objects are not folders and stay.
    expected = {"Personnel", "Schedules", "Users"};
    expected.insert(expected.end(), rootObjects.begin(), rootObjects.end());
    EXPECT_EQ(Captions(control->invisibleRootItem()), expected);
    // No events are processed between this call and the checks: switching visitors on has to bring
    // their nodes back before it returns.
    tree.SetVisitorsShown(true);
    EXPECT_EQ(ParentCaption(tree, spareCard), "Guest");
    EXPECT_EQ(ParentCaption(tree, guest), "Visitors with cards");
    // The folder's node stands for the synchronised set itself, so asking for the node's object
    // gives the set.
    EXPECT_EQ(tree.GetNodeObject(tree.GetFolderNode(TframePersonnelView::fVisitorsWithCards)),
              VisitorsWithCards);
    EXPECT_TRUE(tree.IsObjectShown(guest));

    // A holder renamed elsewhere: one node touched.
    const int64_t touches = tree.GetNodeTouchCount();
    ASSERT_TRUE(OtherWorkstation({"--rename", std::to_string(ben->GetObjectId().Value), "Benjamin"},
                                 [&] { return tree.FindNodeInfo(ben)->Node->text(0) == "Benjamin"; }));
    EXPECT_EQ(tree.GetNodeTouchCount() - touches, 1);
}

TEST_F(PersonnelViewTest, MoveToMovesTheTopMostSelectionInOneSaveAndNeedsTheRight) {
    TframePersonnelView tree;
    tree.Activate();
    // A group with its own member: only the group moves, the member stays in it.
    Select(tree, {staff, anna});
    tree.MoveSelectedTo(headOffice);
    // The parents are checked before any event is processed, since the move is complete when the
    // call returns. The tree is checked only after the events have run.
    EXPECT_EQ(staff->GetParent(), headOffice);
    EXPECT_EQ(anna->GetParent(), staff);
    ProcessPendingEvents();
    EXPECT_EQ(ParentCaption(tree, staff), "Head office");
    EXPECT_EQ(ParentCaption(tree, anna), "Tessornet staff");
    // A second client reads the storage for itself, which shows that the move was written and not
    // just made in this process's memory. The parent is tested for null first because staff had
    // none before the move, and is compared by name because the second client has its own objects.
    TClient second(ConnectionString());
    TCardHolder* secondsStaff = second.LoadIn(static_cast<TCardHolder*>(staff));
    EXPECT_TRUE(WaitInStorage(*second.Storage, [&] {
        return secondsStaff->GetParent() && secondsStaff->GetParent()->GetName() == "Head office";
    }));
    // A group never goes into its own descendant: the selection is left where it is.
    Select(tree, {headOffice});
    // After the first move Night shift lies in staff and staff in Head office, so this move would
    // close the groups into a ring with no way up to the root.
    tree.MoveSelectedTo(nightShift);
    EXPECT_EQ(headOffice->GetParent(), nullptr);

    // Without the right over personnel: the command is disabled, refused when run, and writes nothing;
    // dropping a card onto a holder is refused too.
    LoadRights("Tessornet_01 clerk", {upAccess});
    Select(tree, {ben});
    tree.GetTreeControl()->setCurrentItem(tree.FindNodeInfo(ben)->Node);
    std::unique_ptr<QMenu> menu(tree.CreatePopupMenu());
    EXPECT_FALSE(tree.mnMoveTo->isEnabled());
    EXPECT_TRUE(tree.mnAssignAccessFromGroup->isEnabled());
    // A disabled menu item does not stop a direct call, so the method must refuse by itself. Ben's
    // parent is checked afterwards to make sure that nothing changed before the exception.
    EXPECT_THROW(tree.MoveSelectedTo(headOffice), std::exception);
    EXPECT_EQ(ben->GetParent(), staff);
    // Refused with either value of the last argument, and the card must still have no holder
    // afterwards.
    EXPECT_FALSE(tree.DropObjects({spareCard}, ben, false));
    EXPECT_FALSE(tree.DropObjects({spareCard}, ben, true));
    EXPECT_EQ(spareCard->GetCardHolder(), nullptr);
    EXPECT_FALSE(tree.DropObjects({ben}, headOffice, false));
}

TEST_F(PersonnelViewTest, AssignAccessFromGroupCopiesTheGroupsRightsToEverySelectedHolder) {
    TframePersonnelView tree;
    tree.SetVisitorsShown(true);
    tree.Activate();
    TAccessGroup* visitorAccess = guest->GetAccess();
    ASSERT_NE(visitorAccess, nullptr);
    // Copied to a string of its own, so that the later comparison is with the name as it was
    // before the assignment.
    const std::string visitorAccessName = visitorAccess->GetName();
    Select(tree, {staff, anna, carl, guest});
    tree.AssignAccessFromGroup(headOffice);
    // A visitor's group is shared by other visitors: it stays as it was.
    EXPECT_EQ(guest->GetAccess(), visitorAccess);
    EXPECT_EQ(visitorAccess->GetAccesses()->GetCount(), 0);
    EXPECT_EQ(visitorAccess->GetName(), visitorAccessName);
    // Unlike a move, the assignment is not reduced to the topmost selection: Anna lies inside
    // staff and still gets a group of her own. The list type is spelled out because group and
    // person pointers share no type that the compiler could deduce.
    for (TCardHolder* holder : std::initializer_list<TCardHolder*>{staff, anna, carl}) {
        SCOPED_TRACE(holder->GetName());
        EXPECT_TRUE(holder->GetOwnAccess());
        ASSERT_NE(holder->GetAccess(), nullptr);
        // The entries are copied into a separate group. Sharing Head office's group would let a
        // later change for one holder reach the others.
        EXPECT_NE(holder->GetAccess(), headOffice->GetAccess());
        // The holder's own group keeps the holder's name.
        EXPECT_EQ(holder->GetAccess()->GetName(), holder->MakeOwnAccessName());
        // A fatal check, because the next line reads entry 0.
        ASSERT_EQ(holder->GetAccess()->GetAccesses()->GetCount(), 1);
        EXPECT_EQ(holder->GetAccess()->GetAccesses()->GetAccess(0)->GetSchedule(), officeHours);
    }
    // Ben, not selected, still shares the group's.
    EXPECT_FALSE(ben->GetOwnAccess());
    // Staff has just received a group of its own, and Ben, its member, already answers with that
    // new one: a holder without own access follows its parent group.
    EXPECT_EQ(ben->GetAccess(), staff->GetAccess());

    LoadRights("Tessornet_01 clerk", {upPersonnel});
    Select(tree, {ben});
    tree.GetTreeControl()->setCurrentItem(tree.FindNodeInfo(ben)->Node);
    std::unique_ptr<QMenu> menu(tree.CreatePopupMenu());
    EXPECT_FALSE(tree.mnAssignAccessFromGroup->isEnabled());
    EXPECT_TRUE(tree.mnMoveTo->isEnabled());
    EXPECT_THROW(tree.AssignAccessFromGroup(headOffice), std::exception);
    EXPECT_FALSE(ben->GetOwnAccess());
}

TEST_F(PersonnelViewTest, TheBadgeListHoldsEachHolderOnce) {
    TframePersonnelView tree;
    tree.Activate();
    // A group, its member and a member of its sub-group: every person below, each once.
    Select(tree, {staff, anna, carl});
    std::vector<TCardHolder*> holders = tree.CollectBadgeHolders();
    std::vector<TCardHolder*> expected = {anna, ben, carl};
    EXPECT_EQ(holders.size(), expected.size());
    // Both lists are sorted by address, so the order in which the holders are collected does not
    // matter here.
    std::sort(holders.begin(), holders.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(holders, expected);
    // Groups alone still print their members; nothing but a card prints nothing.
    Select(tree, {nightShift});
    EXPECT_EQ(tree.CollectBadgeHolders(), (std::vector<TCardHolder*>{carl}));
    Select(tree, {spareCard});
    EXPECT_TRUE(tree.CollectBadgeHolders().empty());
    // Without a badge print window the command is not offered.
    std::unique_ptr<QMenu> menu(tree.CreatePopupMenu());
    // The action must be absent, not merely disabled, so it is looked for by object name among all
    // the menu's descendants.
    for (QAction* action : menu->findChildren<QAction*>())
        EXPECT_NE(action->objectName(), "acBadgePrint");
}

// The search panel and the filter: what passes, which groups come with it, and the field criteria.
TEST_F(PersonnelViewTest, TheFilterPanelNarrowsTheTreeAndUntickingDropsTheFieldCriteria) {
    TOBStringField* phone = nullptr;
    TOBFieldGroup* group = nullptr;
    // The definition goes into a field group and the group to Carl; only then can his own value be
    // looked up by its definition. Nobody else gets the group, so Carl is the one holder a phone
    // criterion can match.
    Save([&] {
        phone = TModelObject::Create<TOBStringField>(Fields, "Phone");
        group = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff fields");
        group->GetFields()->Add(phone);
        carl->SetFieldGroup(group);
        carl->GetFields()->GetFieldByParent(phone)->SetAsString("555-0100");
    });
    ProcessPendingEvents();
    TframePersonnelViewFiltered tree;
    tree.Activate();
    TframePersonnelFilter& panel = *tree.GetFilterFrame();

    // A person that passes brings its chain of groups, though they fail themselves.
    panel.lblSearchOptionsClick();
    // The filter type is used directly as the index, so the entries of the box must stay in the
    // order of the enumeration.
    panel.cbPersonFilter->setCurrentIndex(ftCustom);
    panel.cbFields->click();
    ASSERT_TRUE(panel.sgFields->isEnabled());
    ASSERT_EQ(panel.sgFields->rowCount(), 1);
    EXPECT_EQ(panel.sgFields->item(0, 0)->text(), "Phone");
    // Part of the stored "555-0100" is enough: the criterion matches text inside the value.
    panel.sgFields->item(0, 1)->setText("0100");
    panel.btnApply->click();
    ASSERT_EQ(tree.GetFilter().CardHolderFilter.GetFieldCriteria().size(), 1u);
    EXPECT_EQ(ParentCaption(tree, carl), "Night shift");
    EXPECT_EQ(ParentCaption(tree, nightShift), "Tessornet staff");
    EXPECT_EQ(ParentCaption(tree, staff), "Personnel");
    EXPECT_EQ(ParentCaption(tree, ben), "-");
    // Anna fails too, but stays as the holder of her card, which passes.
    EXPECT_EQ(ParentCaption(tree, annaCard), "Anna");

    // Unticking the box: no field criterion stays in force, everyone is back.
    panel.cbFields->click();
    panel.btnApply->click();
    EXPECT_TRUE(tree.GetFilter().CardHolderFilter.GetFieldCriteria().empty());
    EXPECT_EQ(ParentCaption(tree, ben), "Tessornet staff");
    // Reset does the same.
    panel.cbFields->click();
    panel.sgFields->item(0, 1)->setText("0100");
    panel.btnApply->click();
    // Shows that the criterion is in force again; without this the checks after the reset would
    // pass even if the reset did nothing.
    EXPECT_EQ(ParentCaption(tree, ben), "-");
    // Takes effect without pressing Apply, and also unticks the box, which is why the next step
    // clicks it to tick it again.
    panel.lblResetClick();
    EXPECT_TRUE(tree.GetFilter().CardHolderFilter.GetFieldCriteria().empty());
    EXPECT_FALSE(panel.cbFields->isChecked());
    EXPECT_EQ(ParentCaption(tree, ben), "Tessornet staff");

    // A field deleted while its row is filled leaves the grid at the next refresh.
    panel.cbFields->click();
    panel.sgFields->item(0, 1)->setText("0100");
    Save([&] {
        // The field leaves its group before it is destroyed, so the group does not go on listing a
        // destroyed definition.
        group->GetFields()->Delete(phone);
        phone->Destroy();
    });
    ProcessPendingEvents();
    panel.RefreshFields();
    EXPECT_FALSE(panel.sgFields->isEnabled());
    // An empty grid keeps one blank row, so the row count is the same as with one field. The
    // missing item in the first cell and the disabled grid tell the two apart.
    EXPECT_EQ(panel.sgFields->rowCount(), 1);
    EXPECT_EQ(panel.sgFields->item(0, 0), nullptr);
}

TEST_F(PersonnelViewTest, TheFilterJudgesCardsAndHoldersByTheirOwnParts) {
    TCard* expiring = nullptr;
    // Sets the values the cases rely on: Ben's card with expiry 46000, PIN 4711 and VIP, and Anna
    // with access of her own. The spare card has none of these, and Ben goes on sharing his
    // group's access.
    Save([&] {
        expiring = TCard::Create(Cards, "Expiring card", "00A1B2C3D6");
        expiring->SetIsExpiredUsed(true);
        expiring->SetExpired(46000);
        expiring->SetPIN("4711");
        expiring->SetVIP(true);
        expiring->SetCardHolder(ben);
        anna->SetOwnAccess(true);
    });
    // One row of the table: Set adjusts a new filter, Object is judged by it, Passes is the
    // expected answer and What names the row in a failure message.
    struct TCase {
        const char* What;
        std::function<void(TPersonnelFilter&)> Set;
        const TOBPersistent* Object;
        bool Passes;
    };
    const std::vector<TCase> cases = {
        {"a new filter passes a card", [](TPersonnelFilter&) {}, spareCard, true},
        {"a new filter passes a holder", [](TPersonnelFilter&) {}, anna, true},
        {"the name text applies to every object, without case",
         [](TPersonnelFilter& f) { f.SetNameFilter("ANNA"); }, annaCard, true},
        {"the name text rejects what lacks it", [](TPersonnelFilter& f) { f.SetNameFilter("ANNA"); }, ben,
         false},
        {"no cards", [](TPersonnelFilter& f) { f.CardFilter.SetFilterType(ftNone); }, spareCard, false},
        {"no cards leaves holders", [](TPersonnelFilter& f) { f.CardFilter.SetFilterType(ftNone); }, anna,
         true},
        {"a card without expiry passes expired-after",
         [](TPersonnelFilter& f) {
             // A card without expiry counts as valid without end: it passes any "expired after"
             // day and, in the next case, fails any "expired before" day.
             f.CardFilter.SetFilterType(ftCustom);
             f.CardFilter.SetExpiredAfterChecked(true);
             f.CardFilter.SetExpiredAfter(47000);
         },
         spareCard, true},
        {"a card without expiry fails expired-before",
         [](TPersonnelFilter& f) {
             f.CardFilter.SetFilterType(ftCustom);
             f.CardFilter.SetExpiredBeforeChecked(true);
             f.CardFilter.SetExpiredBefore(47000);
         },
         spareCard, false},
        {"an expiring card passes expired-before a later day",
         [](TPersonnelFilter& f) {
             f.CardFilter.SetFilterType(ftCustom);
             f.CardFilter.SetExpiredBeforeChecked(true);
             // The card expires at 46000, which is before 47000.
             f.CardFilter.SetExpiredBefore(47000);
         },
         expiring, true},
        {"criteria count only under Custom...",
         [](TPersonnelFilter& f) {
             f.CardFilter.SetFilterType(ftAll);
             // The PIN 4711 does not contain 99, so the card can pass only because the criterion
             // is ignored under this filter type.
             f.CardFilter.SetPIN("99");
         },
         expiring, true},
        {"the PIN text must occur in the PIN",
         [](TPersonnelFilter& f) {
             f.CardFilter.SetFilterType(ftCustom);
             // Found in the middle of 4711; neither a full match nor a match at the start is
             // needed.
             f.CardFilter.SetPIN("71");
         },
         expiring, true},
        {"a card without PIN fails a PIN text",
         [](TPersonnelFilter& f) {
             f.CardFilter.SetFilterType(ftCustom);
             f.CardFilter.SetPIN("71");
         },
         spareCard, false},
        {"VIP when ticked",
         [](TPersonnelFilter& f) {
             f.CardFilter.SetFilterType(ftCustom);
             f.CardFilter.SetVIPChecked(true);
             // Ticked with the value false asks for cards that are not VIP, so the VIP card is
             // rejected. Leaving the box unticked would mean no such condition.
             f.CardFilter.SetVIP(false);
         },
         expiring, false},
        {"status when ticked",
         [](TPersonnelFilter& f) {
             f.CardFilter.SetFilterType(ftCustom);
             f.CardFilter.SetCardTypeChecked(true);
             f.CardFilter.SetCardType(ctLost);
         },
         spareCard, false},
        {"own access when ticked",
         [](TPersonnelFilter& f) {
             f.CardHolderFilter.SetFilterType(ftCustom);
             f.CardHolderFilter.SetOwnAccessChecked(true);
             f.CardHolderFilter.SetOwnAccess(true);
         },
         anna, true},
        {"own access when ticked rejects a sharing holder",
         [](TPersonnelFilter& f) {
             f.CardHolderFilter.SetFilterType(ftCustom);
             f.CardHolderFilter.SetOwnAccessChecked(true);
             f.CardHolderFilter.SetOwnAccess(true);
         },
         ben, false},
        {"no employees rejects every holder",
         [](TPersonnelFilter& f) { f.CardHolderFilter.SetFilterType(ftNone); }, anna, false},
        {"a badge name rejects a holder without badge",
         [](TPersonnelFilter& f) {
             f.CardHolderFilter.SetFilterType(ftCustom);
             f.CardHolderFilter.SetBadgeName("Visitor");
         },
         anna, false},
        {"the personnel filter's own None rejects everything",
         [](TPersonnelFilter& f) { f.SetFilterType(ftNone); }, anna, false},
    };
    for (const TCase& c : cases) {
        // A new filter for every row, so that no criterion carries over from the row before.
        TPersonnelFilter filter;
        c.Set(filter);
        EXPECT_EQ(filter.Accept(c.Object), c.Passes) << c.What;
    }
}

// The keeper of the cardholder descriptors prepares each stored one again when a field definition
// comes or goes, leaving out one that is removed while it collects.
TEST_F(PersonnelViewTest, FieldChangesPrepareEveryStoredCardholderDescriptorAgain) {
    TCardHolderDescriptor *first = nullptr, *second = nullptr;
    Save([&] {
        first =
            TDataDescriptor::Create<TCardHolderDescriptor>(DataDescriptors, "Tessornet_01 holders", nullptr);
        second =
            TDataDescriptor::Create<TCardHolderDescriptor>(DataDescriptors, "Tessornet_02 holders", nullptr);
    });
    TCardHolderDescriptorSynchronizer* keeper = CardHolderDescriptorSynchronizer();
    ASSERT_NE(keeper, nullptr);
    int32_t stored = 0;
    // Counted instead of assuming two, as the storage may hold cardholder descriptors besides this
    // test's own, and descriptors of other kinds that must not count.
    for (int32_t i = 0; i < DataDescriptors->GetCount(); ++i)
        stored += dynamic_cast<TCardHolderDescriptor*>(DataDescriptors->GetItems(i)) != nullptr;
    EXPECT_EQ(keeper->UpdateDescriptors(), stored);

    int updates = 0;
    keeper->OnCollected = [&] { ++updates; };
    Save([&] { TModelObject::Create<TOBStringField>(Fields, "Phone"); });
    // Saving one new field definition leads to exactly one round, and it has run by the time Save
    // returns, without events being processed.
    EXPECT_EQ(updates, 1);

    // The callback runs when the descriptors have been collected but not yet prepared. Removing
    // one at that moment must lower the returned count by one, and the rest must still be
    // prepared.
    keeper->OnCollected = [&] { DataDescriptors->Delete(second); };
    EXPECT_EQ(keeper->UpdateDescriptors(), stored - 1);
    // The keeper is not owned by this test, and the callback refers to a local variable, so it
    // must not stay in place after the test ends.
    keeper->OnCollected = nullptr;
    EXPECT_GE(DataDescriptors->IndexOf(first), 0);
}

// The selection dialog offers groups, and persons only where a holder is asked for; never a visitor, and
// the trash only to a group choice that allows it. Cancel answers the preselected object, OK without a
// selection none. "Move to..." asks it for the group and moves the selection there, which another
// workstation reads.
TEST_F(PersonnelViewTest, TheSelectionDialogOffersWhatTheCallerMayTakeAndMoveToUsesIt) {
    ASSERT_NE(PersonnelTrash, nullptr);
    // What the dialog offered while it was open, noted then because the form is no longer at hand
    // once the call has returned.
    struct TShown {
        std::string Caption;
        bool Anna = false, Staff = false, Guest = false, Trash = false;
        TOBPersistent* Preselected = nullptr;
    };
    TModalDriver driver;
    // Records what the dialog shows, selects the object (none: clears the selection) and presses the button.
    const auto answer = [&](TShown& shown, const TOBPersistent* select, bool ok) {
        driver.Then([this, &shown, select, ok](QDialog& dialog) {
            // A cast to a reference throws if another kind of dialog has opened, instead of going
            // on with a wrong form.
            auto& form = dynamic_cast<TfrmSelectCardHolder&>(dialog);
            TframePersonnelViewFiltered& tree = *form.framePersonnelViewFiltered1;
            shown.Caption = form.windowTitle().toStdString();
            shown.Preselected = tree.GetSelectedObject();
            const auto listed = [&](const TOBPersistent* object) {
                const TTreeNodeRecord* record = tree.FindNodeInfo(object);
                return record && record->Shown;
            };
            shown.Anna = listed(anna);
            shown.Staff = listed(staff);
            shown.Guest = listed(guest);
            shown.Trash = listed(PersonnelTrash);
            tree.GetTreeControl()->clearSelection();
            // Clearing the selection leaves the current item in place, so it is reset as well;
            // otherwise "OK without selection" could still find an object.
            tree.GetTreeControl()->setCurrentItem(nullptr);
            if (select) tree.SelectObject(select);
            ClickLater(ok ? form.btnOk : form.btnCancel);
        });
    };
    // Run is a function so that the dialog opens inside the loop, after its answer is queued.
    // Persons and Trash say whether those nodes should be offered.
    struct TCase {
        const char* Name;
        std::function<TOBPersistent*()> Run;
        TOBPersistent* Preselected;
        const TOBPersistent* Select;
        bool Ok;
        TOBPersistent* Expected;
        bool Persons, Trash;
    };
    const auto group = [](TPersonGroup* preselected, bool trash) {
        // Captures by value, because the returned function is called after the parameters are
        // gone.
        return [=] { return TfrmSelectCardHolder::SelectPersonGroup(preselected, trash, "Select group"); };
    };
    const auto holder = [](TCardHolder* preselected) {
        return [=] {
            return TfrmSelectCardHolder::SelectCardHolder(preselected, "Select destination person or group");
        };
    };
    const std::vector<TCase> cases = {
        {"group, trash allowed, OK", group(nullptr, true), nullptr, PersonnelTrash, true, PersonnelTrash,
         false, true},
        {"group, no trash, Cancel", group(staff, false), staff, headOffice, false, staff, false, false},
        {"holder, OK on a person", holder(anna), anna, ben, true, ben, true, false},
        {"holder, OK without selection", holder(anna), anna, nullptr, true, nullptr, true, false},
        {"holder, Cancel", holder(anna), anna, ben, false, anna, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TShown shown;
        // The answer must be queued before the call, which does not return until the modal dialog
        // is closed.
        answer(shown, c.Select, c.Ok);
        EXPECT_EQ(c.Run(), c.Expected);
        // The queued answer was used, so a dialog really did open and the result did not come
        // about without asking.
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(shown.Preselected, c.Preselected);
        EXPECT_EQ(shown.Anna, c.Persons);
        EXPECT_TRUE(shown.Staff);
        EXPECT_FALSE(shown.Guest);
        EXPECT_EQ(shown.Trash, c.Trash);
    }

    TframePersonnelView tree;
    tree.SetVisitorsShown(true);
    tree.Activate();
    Select(tree, {ben});
    TShown shown;
    answer(shown, headOffice, true);
    tree.mnMoveToClick();
    EXPECT_TRUE(driver.Done());
    // The caption and the visible trash show that the command asks for a group and accepts the
    // trash as a destination.
    EXPECT_EQ(shown.Caption, "Select group");
    EXPECT_TRUE(shown.Trash);
    EXPECT_EQ(ben->GetParent(), headOffice);
    TClient second(ConnectionString());
    TCardHolder* secondsBen = second.LoadIn(static_cast<TCardHolder*>(ben));
    // For the second client Ben may still be in his old group at first, so the wait goes on until
    // the parent's name is the new one.
    EXPECT_TRUE(WaitInStorage(*second.Storage, [&] {
        return secondsBen->GetParent() && secondsBen->GetParent()->GetName() == "Head office";
    }));
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
}
