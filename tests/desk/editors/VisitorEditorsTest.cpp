// The visitor editors on each engine: the visitor's persons chosen in the selection dialog, refused when
// missing, and proposed to the next visitor while they exist; the group's accesses shown read-only and
// followed at once; a group the operator may not use kept; and the visitor access group's own editor.
#include "desk/editors/CardHolderFixture.h"

#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/personnel/Visitor.h"
#include "core/settings/User.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frmEditAccess.h"
#include "desk/editors/frmEditVisitor.h"
#include "desk/editors/frmEditVisitorAccessGroup.h"
#include "desk/trees/framePersonnelViewFiltered.h"
#include "desk/trees/frmSelectCardHolder.h"
#include "link/framework/DeviceDriver.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

// The tests drive real editor windows on a small site and compare what the controls show with what
// a separate client loads from the database. Model data is prepared through Change and edits are
// written by ApplyChanges, so a check before the apply reads the old state and one after it the
// new. A selection dialog blocks the click that opens it, so its answer is queued in a
// TModalDriver beforehand and Done confirms that it ran. The last persons chosen live outside any
// one editor and are cleared around each test.
class VisitorEditorTest : public CardHolderEditorTest {
protected:
    void SetUp() override {
        CardHolderEditorTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // tested here before the site is built.
        if (IsSkipped() || HasFatalFailure()) return;
        // The remembered persons outlive an editor. Left over from an earlier test, they would
        // fill the boxes that are expected to show "<None>".
        TfrmEditVisitor::ForgetLastPersons();
        BuildSite();
        Change([&] {
            Dora = TCardHolder::Create<TPerson>(Personnel, "Dora", nullptr);
            Emil = TCardHolder::Create<TPerson>(Personnel, "Emil", Staff);
            Guest = TCardHolder::Create<TVisitor>(Personnel, "Tessornet_01 guest", nullptr);
            Courier = TCardHolder::Create<TVisitor>(Personnel, "Courier", nullptr);
            Contractors = TModelObject::Create<TVisitorAccessGroup>(Accesses, "Contractors");
            // The two groups open different doors, Yard for Contractors and Front for the default
            // group, so the list of accesses alone tells which group an editor is showing.
            Grant(Contractors, Yard->GetEntrance(), Night);
            Grant(VisitorAccessGroups->GetDefaultGroup(), Front->GetEntrance(), Office);
        });
    }
    void TearDown() override {
        // The remembered persons belong to this test's site, so they are dropped before the base
        // fixture ends the test.
        TfrmEditVisitor::ForgetLastPersons();
        CardHolderEditorTest::TearDown();
    }
    // Changes the model, so callers run it inside Change. The schedule is set on the access that
    // AddAccessPoint returns.
    static TAccess* Grant(TAccessGroup* group, TAccessPoint* point, TSchedule* schedule) {
        TAccess* access = group->GetAccesses()->AddAccessPoint(point);
        access->SetSchedule(schedule);
        return access;
    }
    // The selection dialog's step: the holder chosen, then OK.
    static TModalDriver::TStep ChooseStep(TCardHolder* holder, std::string* caption = nullptr) {
        // The step runs later, when the dialog is up. It holds copies of both pointers, so a
        // caption string passed in must live until then.
        return [holder, caption](QDialog& dialog) {
            // The cast to a reference throws if a different dialog opened, so a wrong dialog
            // cannot pass for the expected one.
            auto& form = dynamic_cast<TfrmSelectCardHolder&>(dialog);
            if (caption) *caption = form.windowTitle().toStdString();
            form.framePersonnelViewFiltered1->SelectObject(holder);
            ClickLater(form.btnOk);
        };
    }
    // The visitor's persons and group as a second client reads them.
    TLines Stored(const TVisitor* visitor) {
        // A new client is opened on each call, so the answer comes from the database and not from
        // the objects the editor works on. Its storage stays locked while its objects are read.
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TVisitor* stored = other.LoadIn(visitor);
        if (!stored) return {"(gone)"};
        // The order is destination, responsible, group, with "-" for a reference that is not set.
        // A visitor without persons in the default group reads as "-", "-", "Default visitor
        // access group".
        return {GetModelObjectName(stored->GetDestinationPerson(), "-"),
                GetModelObjectName(stored->GetResponsiblePerson(), "-"),
                GetModelObjectName(stored->GetAccess(), "-")};
    }
    static std::vector<std::string> VisiblePages(const TfrmEditVisitor& editor) {
        TLines pages;
        // Hidden pages still count as tabs in a QTabWidget, so each one has to be asked whether it
        // is visible.
        for (int i = 0; i < editor.pcMain->count(); ++i)
            if (editor.pcMain->isTabVisible(i)) pages.push_back(editor.pcMain->tabText(i).toStdString());
        return pages;
    }
    static std::string Shown(const QComboBox* box) { return box->currentText().toStdString(); }

    // These point into the model and are not owned by the fixture. A test that destroys one of the
    // objects may not use its pointer afterwards.
    TPerson* Dora = nullptr;
    TPerson* Emil = nullptr;
    TVisitor* Guest = nullptr;
    TVisitor* Courier = nullptr;
    TVisitorAccessGroup* Contractors = nullptr;
};

} // namespace

TEST_F(VisitorEditorTest, TheDispatcherOpensTheVisitorEditors) {
    EXPECT_EQ(EditorNameFor(Guest), "TfrmEditVisitor");
    EXPECT_EQ(EditorNameFor(Contractors), "TfrmEditVisitorAccessGroup");
    // The counter-check: an ordinary person must still get the general cardholder editor.
    EXPECT_EQ(EditorNameFor(Anna), "TfrmEditCardHolder");
}

// Without persons the apply is refused with the General page current and the focus on the button that
// chooses the missing one. Chosen in the dialog, both are stored; the next visitor without persons is
// offered them, unless one was deleted meanwhile.
TEST_F(VisitorEditorTest, MissingPersonsAreRefusedAndTheLastOnesAreProposedWhileTheyExist) {
    {
        // Each stage of this test has an editor object of its own, so a proposal seen in a later
        // one can only come from what is remembered outside the editor.
        TfrmEditVisitor editor;
        editor.SetObject(Guest);
        editor.show();
        EXPECT_EQ(Shown(editor.cbeDestinationPerson), "<None>");
        editor.edName->setText("Tessornet_01 visitor");
        struct TCase {
            QPushButton* Focused;
            const char* Message;
        };
        // The order of the rows matters. In the first pass both persons are missing and the
        // destination is reported; that pass then chooses Dora, which lets the second pass get as
        // far as the responsible person.
        for (const TCase& c : {TCase{editor.btDestinationPerson, "Select destination person or group"},
                               TCase{editor.btResponsiblePerson, "Select responsible person or group"}}) {
            // Leaves the General page first, so that finding it current afterwards proves the
            // refusal switched back to it.
            editor.pcMain->setCurrentWidget(editor.tsAccess);
            EXPECT_EQ(MessageOf([&] { editor.ApplyChanges(); }), c.Message);
            EXPECT_EQ(editor.pcMain->currentWidget(), editor.tsGeneral);
            EXPECT_EQ(editor.focusWidget(), c.Focused);
            // Only the destination is chosen inside the loop. The responsible person stays open
            // until the stored state has been checked with one of the two chosen.
            if (c.Focused == editor.btDestinationPerson) {
                TModalDriver driver;
                std::string caption;
                driver.Then(ChooseStep(Dora, &caption));
                editor.btDestinationPerson->click();
                EXPECT_TRUE(driver.Done());
                EXPECT_EQ(caption, "Select destination person or group");
                EXPECT_EQ(Shown(editor.cbeDestinationPerson), "Dora");
            }
        }
        // Dora is already shown in the box but not stored: neither refused apply wrote a part of
        // the edits.
        EXPECT_EQ(Stored(Guest), (TLines{"-", "-", "Default visitor access group"}));
        TModalDriver driver;
        driver.Then(ChooseStep(Emil));
        editor.btResponsiblePerson->click();
        EXPECT_TRUE(driver.Done());
        editor.ApplyChanges();
        EXPECT_EQ(Stored(Guest), (TLines{"Dora", "Emil", "Default visitor access group"}));
        // The name was typed before both refusals, so its arrival shows that they kept the other
        // edits.
        EXPECT_EQ(StoredName(Guest), "Tessornet_01 visitor");
        editor.SetObject(nullptr);
    }
    {
        TfrmEditVisitor editor;
        // Courier is only looked at and not applied, so he still has no persons when he is opened
        // again below.
        editor.SetObject(Courier);
        EXPECT_EQ(Shown(editor.cbeDestinationPerson), "Dora");
        EXPECT_EQ(Shown(editor.cbeResponsiblePerson), "Emil");
        editor.SetObject(nullptr);
    }
    // Dora goes, with the visitor who named her.
    Change([&] {
        // Guest refers to Dora and therefore goes first. Emil stays, which shows that the two
        // remembered persons are checked one by one.
        Guest->Destroy();
        Dora->Destroy();
    });
    Dora = nullptr;
    TfrmEditVisitor editor;
    editor.SetObject(Courier);
    EXPECT_EQ(Shown(editor.cbeDestinationPerson), "<None>");
    EXPECT_EQ(Shown(editor.cbeResponsiblePerson), "Emil");
    editor.SetObject(nullptr);
}

// The visitor editor has no inherit box, worktime or room-owner page and no expiry column; the accesses
// cannot be changed in it, and another group shows its own at once and is stored with the apply.
TEST_F(VisitorEditorTest, AnotherGroupShowsItsAccessesAtOnceAndIsStored) {
    const std::string front = Front->GetEntrance()->GetName(), yard = Yard->GetEntrance()->GetName();
    Change([&] {
        // Both persons are set so that the apply below is not refused. Staff is a group, which the
        // responsible side accepts as well as a person.
        Guest->SetDestinationPerson(Dora);
        Guest->SetResponsiblePerson(Staff);
    });
    TfrmEditVisitor editor;
    editor.SetObject(Guest);
    // A widget of a window that is not shown is never visible in Qt, so without this the checks
    // for hidden controls would pass whatever the editor did.
    editor.show();
    const TLines pages = VisiblePages(editor);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "Worktime"), 0);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "Room owner"), 0);
    EXPECT_FALSE(editor.cbInheritAccess->isVisible());
    EXPECT_FALSE(editor.frameEditAccessSet1->isEnabled());
    EXPECT_FALSE(editor.frameEditAccessSet1->btnAdd->isVisible());
    EXPECT_FALSE(editor.frameEditCardSet1->GetShowExpires());
    EXPECT_EQ(Shown(editor.cbeResponsiblePerson), "Staff");

    TLines groups;
    for (int i = 0; i < editor.cbVisitorAccess->count(); ++i)
        groups.push_back(editor.cbVisitorAccess->itemText(i).toStdString());
    // Compared in list order, which is alphabetical here.
    EXPECT_EQ(groups, (TLines{"Contractors", "Default visitor access group"}));
    EXPECT_EQ(Shown(editor.cbVisitorAccess), "Default visitor access group");
    EXPECT_EQ(Rows(editor.frameEditAccessSet1->lvObjects), TLines{front});
    Choose(editor.cbVisitorAccess, Contractors);
    // Nothing has been applied yet, so the list follows the group chosen in the box and not the
    // visitor's stored one.
    EXPECT_EQ(Rows(editor.frameEditAccessSet1->lvObjects), TLines{yard});
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    EXPECT_EQ(Stored(Guest), (TLines{"Dora", "Staff", "Contractors"}));
    EXPECT_EQ(Rows(editor.frameEditAccessSet1->lvObjects), TLines{yard});
    editor.SetObject(nullptr);
}

// An operator who may use only Contractors still opens a visitor of the default group, finds that group
// listed and selected, and saves the visitor without touching it.
TEST_F(VisitorEditorTest, AVisitorWhoseGroupIsNotPermittedOpensAndSaves) {
    Change([&] {
        Guest->SetDestinationPerson(Dora);
        Guest->SetResponsiblePerson(Emil);
        auto* clerk = TModelObject::Create<TUser>(Users, "Tessornet_01 clerk");
        clerk->SetPermissions(MakeUserPermissions({upVisitors}));
        // The permission for the class as a whole is withdrawn and Contractors alone is permitted
        // as an object, which leaves the default group outside the clerk's rights.
        clerk->SetClassPermitted(_VisitorAccessGroup, false);
        clerk->GetPermittedObjects()->Add(Contractors);
    });
    // The clerk is loaded by name, so he has to be stored first. The data above is also prepared
    // before the rights are narrowed.
    OperatorRights().LoadUserPermissions("Tessornet_01 clerk");
    TfrmEditVisitor editor;
    editor.SetObject(Guest);
    // Two entries: the permitted Contractors and the visitor's own group. With permitted groups
    // alone the box could not show the visitor's group.
    EXPECT_EQ(editor.cbVisitorAccess->count(), 2);
    EXPECT_EQ(Shown(editor.cbVisitorAccess), "Default visitor access group");
    // Only the name is edited, so a different group in the database could come from nothing but
    // the apply itself.
    editor.edName->setText("Tessornet_01 inspector");
    editor.ApplyChanges();
    EXPECT_EQ(StoredName(Guest), "Tessornet_01 inspector");
    EXPECT_EQ(Stored(Guest), (TLines{"Dora", "Emil", "Default visitor access group"}));
    editor.SetObject(nullptr);
    // The rights are held outside the fixture and would narrow later tests. The checks above are
    // EXPECT, which go on after a failure, so a failed one still reaches this line.
    OperatorRights().PermitEverything();
}

// The group's editor edits its name and accesses on a working copy: nothing is stored before the apply.
// Two controllers hold the group; changing the access of one's door loads only that one again.
TEST_F(VisitorEditorTest, TheGroupEditorStoresNameAndAccessesAndReloadsOnlyTheChangedController) {
    const std::string front = Front->GetEntrance()->GetName(), yard = Yard->GetEntrance()->GetName();
    Change([&] {
        // The index ties things together: 0 gives Tessornet_01 with Yard, 1 gives Tessornet_02
        // with Front. The final check relies on this pairing.
        const std::vector<TPhysicalDoor*> doors{Yard, Front};
        for (int i = 0; i < 2; ++i) {
            auto* controller = dynamic_cast<TController*>(
                TDeviceDriver::AddNewDevice(585, "Tessornet_0" + std::to_string(i + 1), nullptr, i + 1));
            ASSERT_NE(controller, nullptr);
            controller->GetDoors()->Add(doors[static_cast<size_t>(i)]);
            Contractors->GetLoadedElements()->Add(
                TControllerLoadedElement::Create(&DatabaseClient().GetStorage(), controller, 0, i + 1));
        }
        // SetUp gave the group Yard with Night, so that access has index 0 and this one index 1.
        Grant(Contractors, Front->GetEntrance(), Office);
    });
    TfrmEditVisitorAccessGroup editor;
    editor.SetObject(Contractors);
    editor.show();
    QTreeWidget* list = editor.frameEditAccessSet1->lvObjects;
    EXPECT_EQ(Rows(list), (TLines{front, yard}));
    editor.edName->setText("Tessornet_01 contractors");
    // The row is looked up by name because the list shows Front before Yard, the reverse of the
    // order in the group.
    list->setCurrentItem(Row(list, yard));
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& access = dynamic_cast<TfrmEditAccess&>(dialog);
        Choose(access.cbSchedule, Office);
        ClickLater(access.btnOk);
    });
    editor.frameEditAccessSet1->btnEditClick();
    EXPECT_TRUE(driver.Done());
    // Index 0 is the Yard access. The list's copy already has Office, while the model keeps Night.
    EXPECT_EQ(Contractors->GetAccesses()->GetAccess(0)->GetSchedule(), Night)
        << "a working copy until the apply";
    editor.ApplyChanges();
    editor.SetObject(nullptr);

    EXPECT_EQ(StoredName(Contractors), "Tessornet_01 contractors");
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    const TAccessGroup* stored = other.LoadIn(static_cast<const TAccessGroup*>(Contractors));
    ASSERT_NE(stored, nullptr);
    TLines accesses;
    for (int32_t i = 0; i < stored->GetAccesses()->GetCount(); ++i) {
        const TAccess* access = stored->GetAccesses()->GetAccess(i);
        accesses.push_back(GetModelObjectName(access->GetAccessPoint(), "-") + " / " +
                           GetModelObjectName(access->GetSchedule(), "-"));
    }
    // In the group's own order: Yard went from Night to Office hours, and Front is as it was
    // granted.
    EXPECT_EQ(accesses, (TLines{yard + " / Office hours", front + " / Office hours"}));
    TLines holders;
    for (int32_t i = 0; i < stored->GetLoadedElements()->GetCount(); ++i)
        holders.push_back(
            stored->GetLoadedElements()->GetItemsAs<TControllerLoadedElement>(i)->GetController()->GetName());
    // Yard hangs on Tessornet_01, so its entry is gone and that controller has to load the group
    // again. Front did not change, so the entry of Tessornet_02 stays.
    EXPECT_EQ(holders, TLines{"Tessornet_02"});
}
