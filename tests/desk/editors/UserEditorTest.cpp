// The operator-account editor and its permitted-objects dialog on each engine: the rights' boxes and the
// administrator rules, the password kept, changed or refused as logons find it, and the visible objects
// split over the dialog's pages and written back as another workstation reads them.
#include "desk/editors/EditorFixture.h"

#include "core/hardware/TestControllerDriver.h"

#include "core/access/Door.h"
#include "core/access/Room.h"
#include "core/database/base/OBException.h"
#include "core/drawings/MyDrawing.h"
#include "core/fields/OBField.h"
#include "core/fields/OBFieldGroup.h"
#include "core/hardware/Controller.h"
#include "core/hardware/Device.h"
#include "core/hardware/Elevator.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/AccessGroup.h"
#include "core/personnel/Assignment.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Person.h"
#include "core/personnel/WTScheme.h"
#include "core/reports/Report.h"
#include "core/settings/User.h"
#include "core/time/Schedule.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frmEditModelSet.h"
#include "desk/editors/frmEditUser.h"
#include "desk/trees/frameHardwareSelect.h"
#include "desk/trees/frameModelObjectsSelect.h"
#include "desk/trees/framePersonnelSelect.h"
#include "desk/trees/frameReportsSelect.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <set>

using namespace kord;
using namespace kord::test;

namespace {

// Both controllers in the elevator test get this type, so their readers can be told apart only by
// the controller they belong to.
constexpr int32_t ElevatorMasterType = 598;

// Helpers for three views of one account: the editor's widgets, the model object the test holds,
// and a second client's copy. NewUser and RunPermittedObjects change state; the others only read
// or try a logon.
class UserEditorTest : public EditorTest {
protected:
    // The account is saved before the method returns, because LogsOn and Stored look for it
    // through clients of their own. The pointer returned is the created object itself, so tests
    // can compare it before and after an apply.
    TUser* NewUser(const std::string& name, TUserPermissions permissions, const std::string& password) {
        TUser* user = nullptr;
        Change([&] {
            user = TModelObject::Create<TUser>(Users, name);
            user->SetPermissions(permissions);
            user->SetPassword(password);
            user->Save();
        });
        return user;
    }
    // Whether a client can log on with the login and password.
    bool LogsOn(const std::string& name, const std::string& password) {
        try {
            TClient client(ConnectionString(), name, password);
            return client.Storage != nullptr;
        } catch (const TOBException& e) {
            // Only a bad login counts as a refusal. Another database error is thrown on, so a
            // failed connection can't pass for a wrong password in the tests that expect false.
            if (e.Code() != ecBadLogin) throw;
            return false;
        }
    }
    // The boxes that are checked, resp. enabled, as permission bits.
    static TUserPermissions Checked(const TfrmEditUser& editor) {
        TUserPermissions bits = 0;
        // Box p gives bit p: boxes 0 and 2 checked make 1 | 4 = 5. The result can then be compared
        // directly with masks built by UserPermissionBit and MakeUserPermissions.
        for (int32_t p = 0; p < UserPermissionCount; ++p)
            if (editor.PermissionBox(static_cast<TUserPermission>(p))->isChecked()) bits |= 1u << p;
        return bits;
    }
    // Read apart from the checks, since a box can be checked and disabled at once, as all of the
    // only administrator's rights are.
    static TUserPermissions Enabled(const TfrmEditUser& editor) {
        TUserPermissions bits = 0;
        for (int32_t p = 0; p < UserPermissionCount; ++p)
            if (editor.PermissionBox(static_cast<TUserPermission>(p))->isEnabled()) bits |= 1u << p;
        return bits;
    }
    // The user as another workstation has it stored.
    template <class Fn>
    void Stored(const TUser* user, Fn&& check) {
        // Declared before the lock, so it is destroyed after it: the storage is unlocked while its
        // client still exists. The check runs under the lock, and the loaded user must not be kept
        // beyond it.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TUser* stored = other.LoadIn(user);
        // A fatal assertion leaves only this helper. The check is skipped and the calling test
        // runs on, already marked as failed.
        ASSERT_NE(stored, nullptr);
        check(*stored);
    }
    // A null set gives an empty result, like a set without items. Order is lost and equal names
    // fall together, so objects that a test has to tell apart need different names.
    static std::set<std::string> Names(const TModelSet* set) {
        std::set<std::string> names;
        for (int32_t i = 0; set && i < set->GetCount(); ++i)
            names.insert(set->GetItemsAs<TModelObject>(i)->GetName());
        return names;
    }
    TController* NewController(int32_t type, const std::string& name, int32_t address) {
        // The driver's reader count is what gives each controller the two readers that the
        // elevator test indexes.
        auto driver = std::make_shared<TTestControllerDriver>(type, "Tessor RC E");
        driver->Readers = 2;
        return TController::Create(Devices, name, driver, nullptr, address, address, 0x0105);
    }
    // Runs the permitted-objects dialog of the editor with the step, then presses OK.
    void RunPermittedObjects(TfrmEditUser& editor,
                             const std::function<void(TframeModelObjectsSelect&)>& step) {
        // The step is queued before the click, as it must be waiting when the dialog opens.
        // Assertions in the step don't stop the handler: OK is still pressed and the dialog
        // closes.
        TModalDriver driver;
        driver.Then([&](QDialog& dialog) {
            // The cast to a reference throws if another kind of dialog opens, while the frame's
            // pointer cast below gives null and is asserted.
            auto& form = dynamic_cast<TfrmEditModelSet&>(dialog);
            auto* frame = dynamic_cast<TframeModelObjectsSelect*>(form.GetSelectFrame());
            ASSERT_NE(frame, nullptr);
            step(*frame);
            // Applied as a change, so that every page writes its selection.
            form.MarkModified(frame, false);
            ClickLater(form.btnOk);
        });
        editor.btPermittedReports->click();
        // Shows that the queued step really ran. Without it, a button that opened nothing would
        // skip all the checks in the step unnoticed.
        ASSERT_TRUE(driver.Done());
        EXPECT_EQ(driver.Boxes.size(), 0u);
    }
};

} // namespace

// What the boxes show and what an apply stores, from the account they start with and the operator's
// clicks on "Administrator"; the last administrator keeps the right even where the box is forced.
TEST_F(UserEditorTest, TheAdministratorBoxRulesTheOtherRights) {
    const TUserPermissions marks = MakeUserPermissions({upHardware, upReports});
    // The lowest UserPermissionCount bits set: a count of 5 would give 32 - 1 = 31. The count has
    // to stay below the width of unsigned int for the shift to be defined.
    const TUserPermissions all = (1u << UserPermissionCount) - 1;
    const TUserPermissions others = all & ~UserPermissionBit(upDBA);
    struct TCase {
        const char* Name;
        bool SecondAdministrator;
        std::vector<bool> Clicks; // the administrator box's states, in turn
        TUserPermissions ShownChecked;
        TUserPermissions ShownEnabled;
        bool ObjectsEnabled;
        TUserPermissions StoredAfter;
    };
    // A loaded administrator shows the rights as stored, here upDBA and the marks. Unchecking the
    // box leaves the marks and enables every box; checking it again checks every right and leaves
    // only upDBA enabled. A further uncheck returns to the marks, not to all rights, so the
    // earlier choice has to be remembered while the box is checked.
    const std::vector<TCase> cases = {
        {"the only administrator",
         false,
         {},
         UserPermissionBit(upDBA) | marks,
         0,
         false,
         UserPermissionBit(upDBA) | marks},
        {"one of two, unchecked", true, {false}, marks, all, true, marks},
        {"one of two, unchecked and checked", true, {false, true}, all, UserPermissionBit(upDBA), false, all},
        {"one of two, checked again and unchecked", true, {false, true, false}, marks, all, true, marks},
    };
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The only administrator comes first; the accounts stay, so later ones have company.
        const std::string suffix = " " + std::to_string(++number);
        // The number keeps names distinct, since accounts of earlier cases are still there: the
        // second case adds "Boss 2" and "Deputy 2" beside "Boss 1".
        TUser* boss = NewUser("Boss" + suffix, UserPermissionBit(upDBA) | marks, "Tessornet_01");
        if (c.SecondAdministrator) NewUser("Deputy" + suffix, UserPermissionBit(upDBA), "Tessornet_02");
        TfrmEditUser editor;
        editor.SetObject(boss);
        EXPECT_EQ(editor.windowTitle().toStdString(), boss->GetName());
        EXPECT_EQ(Enabled(editor) & others, 0) << "an administrator's other rights are disabled";
        // setChecked signals only a change of state. The box starts checked, so a list of clicks
        // has to begin with false and alternate for each entry to take effect.
        for (bool click : c.Clicks)
            editor.cbDBA->setChecked(click);
        EXPECT_EQ(Checked(editor), c.ShownChecked);
        EXPECT_EQ(Enabled(editor), c.ShownEnabled);
        EXPECT_EQ(editor.btPermittedReports->isEnabled(), c.ObjectsEnabled);
        editor.ApplyChanges();
        editor.SetObject(nullptr);
        // Compared twice, in the object the editor worked on and in a second client's copy, so a
        // change made only in memory is noticed.
        EXPECT_EQ(boss->GetPermissions(), c.StoredAfter);
        Stored(boss, [&](const TUser& stored) { EXPECT_EQ(stored.GetPermissions(), c.StoredAfter); });
    }
}

// The model refuses too: a box forced open does not demote the last administrator. "Permitted
// objects..." does nothing while "Administrator" is checked.
TEST_F(UserEditorTest, TheLastAdministratorStaysOne) {
    TUser* boss = NewUser("Boss", UserPermissionBit(upDBA), "Tessornet_01");
    TfrmEditUser editor;
    editor.SetObject(boss);
    EXPECT_FALSE(editor.cbDBA->isEnabled());
    // Enabling the box by hand gets round the form's own guard, so the refusal has to come from
    // ApplyChanges.
    editor.cbDBA->setEnabled(true);
    editor.cbDBA->setChecked(false);
    try {
        editor.ApplyChanges();
        // Records a failure without throwing, so the handler below doesn't take it for the
        // expected refusal.
        ADD_FAILURE() << "the last administrator was demoted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), SCannotDemoteLastAdministrator);
    }
    EXPECT_TRUE(boss->HasPermission(upDBA));
    EXPECT_TRUE(editor.btnApply->isEnabled()) << "the edits wait for another try";

    // The refused apply left the box unchecked. It has to be checked again for the next step to
    // run under the administrator rule.
    editor.cbDBA->setChecked(true);
    TModalDriver driver;
    // The handler is called directly because click() on a disabled button does nothing, which
    // would leave the handler's own check untested.
    editor.btPermittedReportsClick();
    // Events are run before the count is read, so a dialog that was only queued would be counted
    // too.
    ProcessPendingEvents();
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    editor.SetObject(nullptr);
}

// The stored password is shown masked and kept unless typed anew twice; cleared or different edits are
// refused with nothing stored. Logons tell.
TEST_F(UserEditorTest, ThePasswordIsKeptChangedOrRefused) {
    NewUser("Boss", UserPermissionBit(upDBA), "Tessornet_00");
    TUser* clerk = NewUser("Clerk", UserPermissionBit(upPersonnel), "Tessornet_01");
    // Taken before any edit, as the reference for the kept password and for each refusal.
    const std::string hash = clerk->GetPasswordHash();
    TfrmEditUser editor;
    editor.SetObject(clerk);
    // The mask has eight characters and the password twelve, so it doesn't show the length either.
    EXPECT_EQ(editor.edPassword->text(), "********");
    EXPECT_EQ(editor.edConfirmPassword->text(), "********");
    EXPECT_EQ(editor.edPassword->echoMode(), QLineEdit::Password);
    // Filling the boxes from the account must not count as an edit.
    EXPECT_FALSE(editor.btnApply->isEnabled());

    // Changes a right and leaves the mask in both password boxes. If the mask were taken as typed
    // text, the hash would change and the old logon would fail.
    editor.cbGuard->setChecked(true);
    editor.ApplyChanges();
    EXPECT_EQ(clerk->GetPasswordHash(), hash);
    EXPECT_TRUE(LogsOn("Clerk", "Tessornet_01"));
    Stored(clerk, [](const TUser& stored) {
        EXPECT_EQ(stored.GetPermissions(), MakeUserPermissions({upPersonnel, upGuard}));
    });

    struct TCase {
        const char* Name;
        const char* Password;
        const char* Confirmation;
        const char* Refusal;
    };
    // One editor goes through all rows, each starting from the previous refusal, so every row sets
    // all three boxes. Two empty passwords agree with each other and still get the message about
    // emptiness. In the last row the passwords are valid and equal, which leaves the name as the
    // only reason.
    for (const TCase& c :
         std::vector<TCase>{{"Clerk", "", "", "Password should not be empty!"},
                            {"Clerk", "Tessornet_02", "Tessornet_03", "Password is not confirmed!"},
                            {"Clerk", "Tessornet_02", "", "Password is not confirmed!"},
                            {"", "Tessornet_02", "Tessornet_02", "User name should not be empty!"}}) {
        SCOPED_TRACE(c.Name + std::string("/") + c.Password + "/" + c.Confirmation);
        editor.edName->setText(c.Name);
        editor.edPassword->setText(c.Password);
        editor.edConfirmPassword->setText(c.Confirmation);
        try {
            editor.ApplyChanges();
            ADD_FAILURE() << "applied";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.Refusal);
        }
        // A refusal must leave the account as it was in memory too, and keep Apply enabled so that
        // the entries can be corrected.
        EXPECT_EQ(clerk->GetPasswordHash(), hash);
        EXPECT_EQ(clerk->GetName(), "Clerk");
        EXPECT_TRUE(editor.btnApply->isEnabled());
    }
    // The last row left the name empty, which would have the valid password change below refused
    // as well.
    editor.edName->setText("Clerk");
    EXPECT_TRUE(LogsOn("Clerk", "Tessornet_01"));

    editor.edPassword->setText("Tessornet_02");
    editor.edConfirmPassword->setText("Tessornet_02");
    editor.ApplyChanges();
    // A successful apply puts the editor back to its untouched state: the flag is cleared and the
    // mask returns, so a next apply keeps the new password.
    EXPECT_FALSE(editor.GetPasswordChanged());
    EXPECT_EQ(editor.edPassword->text(), "********") << "the stored password is never shown";
    EXPECT_TRUE(LogsOn("Clerk", "Tessornet_02"));
    // The old password has to stop working, otherwise the new one would merely have been added.
    EXPECT_FALSE(LogsOn("Clerk", "Tessornet_01"));
    editor.SetObject(nullptr);
}

// An untouched apply of the dialog stores the same set: each object on its page (doors on the Doors page,
// hidden for an account), an object no page offers carried through, and the class rights written back.
TEST_F(UserEditorTest, ThePermittedObjectsComeBackUnchangedFromTheirPages) {
    TUser* clerk = NewUser("Clerk", UserPermissionBit(upPersonnel), "Tessornet_01");
    TReport* report = nullptr;
    TPerson* anna = nullptr;
    TRoom* hall = nullptr;
    TPhysicalDoor* door = nullptr;
    TAssignment* shift = nullptr;
    Change([&] {
        report = TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        hall = TModelObject::Create<TRoom>(Rooms, "Hall");
        door = TModelObject::Create<TPhysicalDoor>(Doors, "Tessornet_01 door");
        shift = TAssignment::Create(Assignments, "Night shift", nullptr, {});
        // The list holds pointers to the common base because the five objects are of different
        // classes. One goes to each of four pages, and the assignment to none.
        for (TOBPersistent* object : std::vector<TOBPersistent*>{report, anna, hall, door, shift})
            clerk->GetPermittedObjects()->Add(object);
        // Whole classes closed, but plans and schedules open.
        for (int32_t classId : {_Door, _Room, _Device, _WTSchemeTemplate, _Badge, _CardHolder, _OBField,
                                _OBFieldGroup, _VisitorAccessGroup, _Report})
            clerk->SetClassPermitted(classId, false);
    });
    const std::set<std::string> members = {"Anna", "Hall", "Night shift", "Tessornet_01 door",
                                           "Tessornet_01 doors"};
    TfrmEditUser editor;
    editor.SetObject(clerk);
    ASSERT_TRUE(editor.btPermittedReports->isEnabled());
    // The step only looks. Whatever differs afterwards comes from the pages being read and written
    // back on OK.
    RunPermittedObjects(editor, [&](TframeModelObjectsSelect& frame) {
        EXPECT_FALSE(frame.pcObjects->isTabVisible(frame.pcObjects->indexOf(frame.tsDoors)));
        EXPECT_TRUE(frame.pcObjects->isTabVisible(frame.pcObjects->indexOf(frame.tsReports)));
        EXPECT_EQ(Names(frame.GetReportObjects()), std::set<std::string>{"Tessornet_01 doors"});
        EXPECT_EQ(Names(frame.GetPersonnelObjects()), std::set<std::string>{"Anna"});
        EXPECT_EQ(Names(frame.GetHardwareObjects()), std::set<std::string>{"Hall"});
        EXPECT_EQ(Names(frame.GetDoorObjects()), std::set<std::string>{"Tessornet_01 door"});
        // No page has a set for the assignment, so rebuilding the list from the pages alone would
        // lose it. The comparison with all five members below catches that.
        EXPECT_EQ(frame.PageSetFor(shift), nullptr);
    });
    EXPECT_TRUE(editor.btnApply->isEnabled());
    // OK writes to the editor's copy of the user, and the account gets the result only with
    // ApplyChanges.
    EXPECT_EQ(Names(editor.GetUserCopy()->GetPermittedObjects()), members);
    EXPECT_EQ(Names(clerk->GetPermittedObjects()), members) << "only the copy was edited";
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(clerk, [&](const TUser& stored) {
        EXPECT_EQ(Names(stored.GetPermittedObjects()), members);
        // Plans and schedules were never closed and the other three classes were, so a write-back
        // that opened or closed everything would fail here. The door right belongs to the hidden
        // page.
        EXPECT_TRUE(stored.GetClassPermitted(_Plan));
        EXPECT_TRUE(stored.GetClassPermitted(_Schedule));
        EXPECT_FALSE(stored.GetClassPermitted(_CardHolder));
        EXPECT_FALSE(stored.GetClassPermitted(_Report));
        EXPECT_FALSE(stored.GetClassPermitted(_Door));
    });
}

// The class boxes of the pages start from the account's class rights, and what the pages end with is
// written back: all reports chosen opens the class and drops the single report.
TEST_F(UserEditorTest, TheClassRightsFollowThePages) {
    TUser* clerk = NewUser("Clerk", UserPermissionBit(upReports), "Tessornet_01");
    Change([&] {
        TModelObject::Create<TReport>(Reports, "Tessornet_01 doors");
        // Two classes are closed and the rest left as a new account has them, so the boxes can be
        // checked in both states.
        clerk->SetClassPermitted(_Report, false);
        clerk->SetClassPermitted(_Room, false);
    });
    TfrmEditUser editor;
    editor.SetObject(clerk);
    RunPermittedObjects(editor, [&](TframeModelObjectsSelect& frame) {
        EXPECT_FALSE(frame.frameReportsSelect1->GetAllReports());
        EXPECT_FALSE(frame.frameHardwareSelect1->GetAllRooms());
        EXPECT_TRUE(frame.frameHardwareSelect1->GetAllPlans());
        EXPECT_TRUE(frame.framePersonnelSelect1->GetAllCardHolders());
        // Chooses all reports through the button's handler. The room box isn't touched, so its
        // class has to be still closed at the end.
        frame.frameReportsSelect1->btnSelectAllReportsClick();
    });
    EXPECT_TRUE(editor.GetUserCopy()->GetClassPermitted(_Report));
    EXPECT_FALSE(clerk->GetClassPermitted(_Report)) << "stored only on apply";
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    Stored(clerk, [&](const TUser& stored) {
        EXPECT_TRUE(stored.GetClassPermitted(_Report));
        EXPECT_FALSE(stored.GetClassPermitted(_Room));
        // With the class open, its reports need no entries of their own in the permitted set.
        EXPECT_EQ(stored.GetPermittedObjects()->GetCount(), 0);
    });
}

// Floors chosen on the Doors page bring their elevator master's readers when the Hardware page has
// nothing, and readers of other elevator masters go.
TEST_F(UserEditorTest, ElevatorFloorsBringTheirMastersReaders) {
    TController *master = nullptr, *other = nullptr;
    TElevator* lift = nullptr;
    TUser* clerk = NewUser("Clerk", UserPermissionBit(upGuard), "Tessornet_01");
    Change([&] {
        master = NewController(ElevatorMasterType, "Tessornet_RC_E", 1);
        other = NewController(ElevatorMasterType, "Tessornet_RC_E2", 2);
        // The general creator returns a base pointer. The unchecked cast holds because the class
        // asked for is _Elevator.
        lift = static_cast<TElevator*>(TModelObject::CreateOfClass(_Elevator, Elevators, "Lift"));
        lift->SetController(master);
        lift->SetFloorCount(2);
        // Devices listed one by one: an open class would stand for every reader.
        clerk->SetClassPermitted(_Device, false);
    });
    // Fatal, because the cases index readers 0 and 1 and expect both of the master's readers
    // beside the floor.
    ASSERT_EQ(master->GetReaderSet()->GetCount(), 2);
    TFloor* floor = lift->GetFloor(0);
    ASSERT_NE(floor, nullptr);

    struct TCase {
        const char* Name;
        std::vector<TOBPersistent*> Start;
        std::set<std::string> Stored;
    };
    std::set<std::string> masterReaders = Names(master->GetReaderSet());
    std::set<std::string> withFloor = masterReaders;
    withFloor.insert(floor->GetName());
    // The first case starts with one object and ends with three: the floor and its master's two
    // readers. The second starts with three and also ends with three, as the other master's two
    // readers give way to the right ones. Without a floor nothing is exchanged, and the single
    // foreign reader stays.
    const std::vector<TCase> cases = {
        {"a floor alone", {floor}, withFloor},
        {"a floor and another master's readers",
         {floor, other->GetReaderSet()->GetItems(0), other->GetReaderSet()->GetItems(1)},
         withFloor},
        {"no floor keeps other readers",
         {other->GetReaderSet()->GetItems(0)},
         {dynamic_cast<TModelObject*>(other->GetReaderSet()->GetItems(0))->GetName()}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Change([&] {
            // The cases share one account, so what the previous one stored has to go first.
            clerk->GetPermittedObjects()->Clear();
            for (TOBPersistent* object : c.Start)
                clerk->GetPermittedObjects()->Add(object);
        });
        TfrmEditUser editor;
        editor.SetObject(clerk);
        // Nothing is chosen by hand: pressing OK alone has to bring about the exchange of readers.
        RunPermittedObjects(editor, [&](TframeModelObjectsSelect&) {});
        editor.ApplyChanges();
        editor.SetObject(nullptr);
        EXPECT_EQ(Names(clerk->GetPermittedObjects()), c.Stored);
        Stored(clerk, [&](const TUser& stored) { EXPECT_EQ(Names(stored.GetPermittedObjects()), c.Stored); });
    }
}

// The editor's name is checked for three kinds of object, but a form is created only for the
// account. The test owns that form and deletes it through the base class; the cast shows that it
// is of the type the name promises.
TEST_F(UserEditorTest, TheDispatcherOpensTheAccountFieldAndGroupEditors) {
    TUser* clerk = NewUser("Clerk", UserPermissionBit(upGuard), "Tessornet_01");
    EXPECT_EQ(EditorNameFor(clerk), "TfrmEditUser");
    std::unique_ptr<TfrmEditObject> form(CreateObjectEditor(clerk));
    EXPECT_NE(dynamic_cast<TfrmEditUser*>(form.get()), nullptr);
    EXPECT_EQ(EditorNameFor(NameField), "TfrmEditField");
    TOBFieldGroup* staff = nullptr;
    Change([&] { staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff"); });
    EXPECT_EQ(EditorNameFor(staff), "TfrmEditFieldGroup");
}
