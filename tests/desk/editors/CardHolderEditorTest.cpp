// The cardholder editor on each engine: inheriting access or owning it, the private copy kept across
// toggles and failed applies, the record of loaded controllers kept for unchanged controllers, the
// access-error warning, the pages an operator sees, and the card list's add and activation.
#include "desk/editors/CardHolderFixture.h"

#include "core/events/CardActivationCall.h"
#include "core/events/CardActivationProxy.h"
#include "core/hardware/Controller.h"
#include "core/hardware/ControllerLoadedElement.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/personnel/AccessLoadingCalculator.h"
#include "core/settings/User.h"
#include "desk/editors/frameEditAccessSet.h"
#include "desk/editors/frameEditAccessSetSimple.h"
#include "desk/editors/frameEditCardSet.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "desk/editors/frmEditAccess.h"
#include "desk/editors/frmEditCardHolder.h"
#include "link/framework/DeviceDriver.h"
#include "support/WaitFor.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

class CardHolderEditTest : public CardHolderEditorTest {
protected:
    // The access editor's step: the point and the schedule chosen, then OK.
    static TModalDriver::TStep AccessStep(TAccessPoint* point, TSchedule* schedule) {
        return [point, schedule](QDialog& dialog) {
            auto& access = dynamic_cast<TfrmEditAccess&>(dialog);
            if (point) Choose(access.cbAccessPoint, point);
            Choose(access.cbSchedule, schedule);
            ClickLater(access.btnOk);
        };
    }
    std::string Name(const TModelObject* object) { return object->GetName(); }
};

} // namespace

// A top-level holder owns its access and cannot inherit. A member that inherits shows Staff's accesses
// read-only; cleared, it shows a copy that the operator edits; checked again it shows Staff's again, and
// the copy with the edit comes back when cleared once more. OK gives Anna a group of her own with
// exactly the edited accesses, leaves Staff's as it was, and checking the box again shares Staff's.
TEST_F(CardHolderEditTest, ClearingInheritGivesAMemberAnOwnGroupWithExactlyTheEditedAccesses) {
    BuildSite();
    const std::string front = Name(Front->GetEntrance()), side = Name(Side->GetEntrance());
    TfrmEditCardHolder editor;
    editor.SetObject(Staff);
    EXPECT_FALSE(editor.cbInheritAccess->isEnabled());
    EXPECT_FALSE(editor.cbInheritAccess->isChecked());
    EXPECT_EQ(editor.cbInheritAccess->text(), "Inherit access of ");
    EXPECT_TRUE(editor.frameEditAccessSet1->isEnabled());

    editor.SetObject(Anna);
    editor.show();
    TframeEditAccessSet* list = editor.frameEditAccessSet1;
    EXPECT_TRUE(editor.cbInheritAccess->isEnabled());
    EXPECT_TRUE(editor.cbInheritAccess->isChecked());
    EXPECT_EQ(editor.cbInheritAccess->text(), "Inherit access of Staff");
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(Rows(list->lvObjects), TLines{front});

    editor.cbInheritAccess->setChecked(false);
    TAccessSet* copy = editor.GetOwnAccessCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(list->isEnabled());
    TModalDriver driver;
    driver.Then(AccessStep(Side->GetEntrance(), Night));
    list->btnAddClick();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(Rows(list->lvObjects), (TLines{front, side}));

    editor.cbInheritAccess->setChecked(true);
    EXPECT_EQ(list->GetObject(), Staff->GetAccess()->GetAccesses());
    EXPECT_EQ(Rows(list->lvObjects), TLines{front});
    editor.cbInheritAccess->setChecked(false);
    EXPECT_EQ(editor.GetOwnAccessCopy(), copy) << "the copy is made once";
    EXPECT_EQ(Rows(list->lvObjects), (TLines{front, side})) << "and keeps the edit";
    EXPECT_EQ(StoredAccesses(Anna), (TLines{"(shares Staff access)", front + " / Office hours"}));

    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Anna), (TLines{"(own)", front + " / Office hours", side + " / Night shift"}));
    EXPECT_EQ(StoredAccesses(Staff), (TLines{"(own)", front + " / Office hours"}));
    EXPECT_EQ(editor.GetOwnAccessCopy(), nullptr);
    EXPECT_EQ(list->GetObject(), Anna->GetAccess()->GetAccesses());
    EXPECT_FALSE(editor.btnApply->isEnabled());

    editor.cbInheritAccess->setChecked(true);
    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Anna), (TLines{"(shares Staff access)", front + " / Office hours"}));
    editor.SetObject(nullptr);
}

// The commit fails after the copy became Anna's own group: nothing is stored, and the editor keeps the
// copy with the edit and the cleared box, so OK again stores the same accesses.
TEST_F(CardHolderEditTest, AFailedApplyStoresNothingAndTheNextApplyWritesTheSameEdits) {
    BuildSite();
    const std::string front = Name(Front->GetEntrance()), side = Name(Side->GetEntrance());
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    editor.show();
    editor.cbInheritAccess->setChecked(false);
    TModalDriver driver;
    driver.Then(AccessStep(Side->GetEntrance(), Night));
    editor.frameEditAccessSet1->btnAddClick();

    TfrmEditObject::SetBeforeCommit([] { throw std::runtime_error("Tessornet_01 disk full"); });
    EXPECT_THROW(editor.ApplyChanges(), std::runtime_error);
    ProcessPendingEvents();
    EXPECT_FALSE(Anna->GetOwnAccess());
    EXPECT_EQ(StoredAccesses(Anna), (TLines{"(shares Staff access)", front + " / Office hours"}));
    EXPECT_FALSE(editor.cbInheritAccess->isChecked());
    ASSERT_NE(editor.GetOwnAccessCopy(), nullptr);
    EXPECT_EQ(Rows(editor.frameEditAccessSet1->lvObjects), (TLines{front, side}));
    EXPECT_TRUE(editor.btnApply->isEnabled());

    TfrmEditObject::SetBeforeCommit(nullptr);
    editor.ApplyChanges();
    EXPECT_EQ(StoredAccesses(Anna), (TLines{"(own)", front + " / Office hours", side + " / Night shift"}));
    EXPECT_EQ(StoredAccesses(Staff), (TLines{"(own)", front + " / Office hours"}));
    editor.SetObject(nullptr);
}

// Three controllers each serve one of Bob's doors and hold his group. Changing the schedule of one
// door's access drops the loaded elements of that door's controller only: the other two are not loaded
// again.
TEST_F(CardHolderEditTest, ChangingOneDoorsAccessKeepsTheLoadedElementsOfTheOtherControllers) {
    BuildSite();
    TPerson* bob = nullptr;
    std::vector<TController*> controllers;
    std::vector<TPhysicalDoor*> doors{Front, Side, Yard};
    Change([&] {
        bob = TCardHolder::Create<TPerson>(Personnel, "Bob", nullptr);
        for (int i = 0; i < 3; ++i) {
            auto* controller = dynamic_cast<TController*>(
                TDeviceDriver::AddNewDevice(585, "Tessornet_0" + std::to_string(i + 1), nullptr, i + 1));
            ASSERT_NE(controller, nullptr);
            controller->GetDoors()->Add(doors[i]);
            controllers.push_back(controller);
            Grant(bob, doors[i]->GetEntrance(), Office);
            bob->GetAccess()->GetLoadedElements()->Add(
                TControllerLoadedElement::Create(&DatabaseClient().GetStorage(), controller, 0, i + 1));
        }
    });
    ASSERT_EQ(TAccessLoadingCalculator(nullptr, bob->GetAccess()).GetControllers().size(), 3u);

    TfrmEditCardHolder editor;
    editor.SetObject(bob);
    editor.show();
    QTreeWidget* list = editor.frameEditAccessSet1->lvObjects;
    QTreeWidgetItem* row = Row(list, Side->GetEntrance()->GetName());
    ASSERT_NE(row, nullptr);
    list->setCurrentItem(row);
    TModalDriver driver;
    driver.Then(AccessStep(nullptr, Night));
    editor.frameEditAccessSet1->btnEditClick();
    EXPECT_TRUE(driver.Done());
    editor.ApplyChanges();
    editor.SetObject(nullptr);

    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    TOBShortSet* loaded = other.LoadIn(bob)->GetAccess()->GetLoadedElements();
    TLines holders;
    for (int32_t i = 0; i < loaded->GetCount(); ++i)
        holders.push_back(loaded->GetItemsAs<TControllerLoadedElement>(i)->GetController()->GetName());
    EXPECT_EQ(holders, (TLines{"Tessornet_01", "Tessornet_03"}));
    const TAccessSet* accesses = other.LoadIn(bob)->GetAccess()->GetAccesses();
    ASSERT_EQ(accesses->GetCount(), 3);
    EXPECT_EQ(accesses->GetAccess(1)->GetSchedule()->GetName(), "Night shift");
}

// An access for a door group beside one for a member door: the apply asks first. Yes shows the Access
// page and stores nothing, Cancel stores nothing, No stores. The simple editor never asks.
TEST_F(CardHolderEditTest, AGroupAndItsMemberInOneSetAskBeforeTheApply) {
    BuildSite();
    const std::string expected = "Access contains errors:\nSeparate access for group \"" +
                                 Name(Wing->GetEntrance()) + "\" and its part \"" +
                                 Name(Front->GetEntrance()) +
                                 "\" is inadmissible\nWould you like to fix them now?";
    TfrmEditCardHolder editor;
    editor.SetObject(Staff);
    editor.show();
    {
        TModalDriver driver;
        driver.Then(AccessStep(Wing->GetEntrance(), Office));
        editor.frameEditAccessSet1->btnAddClick();
        ASSERT_TRUE(driver.Done());
    }
    EXPECT_TRUE(editor.GetAccessEdited());

    for (auto answer : {QMessageBox::Yes, QMessageBox::Cancel}) {
        editor.pcMain->setCurrentWidget(editor.tsGeneral);
        TBoxAnswers boxes({answer});
        EXPECT_THROW(editor.ApplyChanges(), EApplyAborted);
        EXPECT_EQ(boxes.Texts, TLines{expected});
        EXPECT_EQ(editor.pcMain->currentWidget(),
                  answer == QMessageBox::Yes ? editor.tsAccess : editor.tsGeneral);
        EXPECT_EQ(StoredAccesses(Staff).size(), 2u) << "nothing stored";
    }
    {
        TBoxAnswers boxes({QMessageBox::No});
        editor.ApplyChanges();
        EXPECT_EQ(boxes.Texts.size(), 1u);
    }
    EXPECT_EQ(StoredAccesses(Staff).size(), 3u);

    // The simple editor's marks are never checked so.
    TfrmEditCardHolder simple;
    simple.SetSimpleAccessEditor(true);
    simple.SetObject(Anna);
    simple.cbInheritAccess->setChecked(false);
    QTreeWidgetItem* yard = simple.frameEditAccessSetSimple1->FindRow(Yard->GetEntrance());
    ASSERT_NE(yard, nullptr);
    yard->setCheckState(0, Qt::Checked);
    TBoxAnswers boxes({});
    simple.ApplyChanges();
    EXPECT_TRUE(boxes.Texts.empty());
    EXPECT_FALSE(simple.GetAccessEdited());
    // The checked group covers its checked member.
    EXPECT_EQ(StoredAccesses(Anna), (TLines{"(own)", Name(Wing->GetEntrance()) + " / Office hours",
                                            Name(Yard->GetEntrance()) + " / Office hours"}));
    simple.SetObject(nullptr);
    editor.SetObject(nullptr);
}

// Which pages an operator sees, by right and by the holder's class.
TEST_F(CardHolderEditTest, ThePagesFollowTheOperatorsRightsAndTheHoldersClass) {
    BuildSite();
    TUser* clerk = nullptr;
    Change([&] { clerk = TModelObject::Create<TUser>(Users, "Clerk"); });
    struct TCase {
        std::vector<TUserPermission> Rights;
        TCardHolder* Holder;
        TLines Pages;
    };
    for (const TCase& c :
         {TCase{{upPersonnel, upAccess},
                Anna,
                {"General", "Access", "Cards", "Photo", "Badge", "Room owner", "WEB access"}},
          TCase{{upPersonnel}, Anna, {"General", "Photo", "Badge", "WEB access"}},
          TCase{{upAccess}, Staff, {"Access", "Cards", "Room owner", "WEB access"}},
          TCase{{upPersonnel, upAccess}, PersonnelTrash, {"General", "WEB access"}},
          TCase{{upVisitors, upWorktime}, Anna, {"Worktime", "Working territory", "WEB access"}}}) {
        Change([&] {
            TUserPermissions rights = 0;
            for (TUserPermission right : c.Rights)
                rights |= UserPermissionBit(right);
            clerk->SetPermissions(rights);
        });
        OperatorRights().Load(*clerk);
        TfrmEditCardHolder editor;
        editor.SetObject(c.Holder);
        TLines pages;
        for (int i = 0; i < editor.pcMain->count(); ++i)
            if (editor.pcMain->isTabVisible(i)) pages.push_back(editor.pcMain->tabText(i).toStdString());
        EXPECT_EQ(pages, c.Pages) << c.Holder->GetName();
        editor.SetObject(nullptr);
    }
    OperatorRights().PermitEverything();
}

// Adding a card with unsaved changes asks first: Cancel keeps the edit and adds nothing, No drops the
// edit and adds nothing, Yes stores it and runs the wizard in the way the add button shows.
TEST_F(CardHolderEditTest, AddingACardSettlesUnsavedChangesFirst) {
    BuildSite();
    std::vector<TAddCardAction> runs;
    TfrmEditCardHolder editor;
    editor.SetObject(Anna);
    EXPECT_FALSE(editor.frameEditCardSet1->btnAdd->isEnabled()) << "no card wizard";
    TframeEditCardSet::SetCardWizard([&](TAddCardAction action) {
        runs.push_back(action);
        return false;
    });
    editor.SetObject(nullptr);
    editor.SetObject(Anna);
    ASSERT_TRUE(editor.frameEditCardSet1->btnAdd->isEnabled());

    editor.edName->setText("Anna Smith");
    {
        TBoxAnswers boxes({QMessageBox::Cancel});
        editor.frameEditCardSet1->btnAdd->click();
        EXPECT_EQ(boxes.Texts, TLines{"Would you like to save changes made?"});
    }
    EXPECT_EQ(editor.edName->text(), "Anna Smith");
    {
        TBoxAnswers boxes({QMessageBox::No});
        editor.frameEditCardSet1->btnAdd->click();
    }
    EXPECT_EQ(editor.edName->text(), "Anna");
    EXPECT_TRUE(runs.empty());
    editor.edName->setText("Anna Smith");
    {
        TBoxAnswers boxes({QMessageBox::Yes});
        editor.frameEditCardSet1->btnAdd->click();
    }
    EXPECT_EQ(StoredName(Anna), "Anna Smith");
    EXPECT_EQ(runs, std::vector<TAddCardAction>{acaWizard});
    editor.SetObject(nullptr);
}

// Activate sends the selected cards, and only those, as a call the controller service carries out;
// the progress window shows the controller it failed on. Deactivate without cards says so.
TEST_F(CardHolderEditTest, ActivateSendsTheSelectedCardsAndShowsTheFailedControllers) {
    BuildSite();
    std::vector<TDevice*> controllers;
    TCard *first = nullptr, *second = nullptr;
    Change([&] {
        for (int i = 0; i < 2; ++i)
            controllers.push_back(
                TDeviceDriver::AddNewDevice(585, "Tessornet_0" + std::to_string(i + 1), nullptr, i + 1));
        first = TCard::Create(Cards, "Anna card", "00A1B2C3D4");
        second = TCard::Create(Cards, "Anna spare card", "00A1B2C3D5");
        first->SetCardHolder(Anna);
        second->SetCardHolder(Anna);
    });
    TfrmEditCardHolder editor;
    editor.SetObject(Staff);
    EXPECT_FALSE(editor.btnActivate->isEnabled()) << "no card activation in this program";
    {
        TBoxAnswers boxes({});
        editor.btnDeactivateClick();
        EXPECT_EQ(boxes.Texts, TLines{"There are no cards to deactivate."});
    }

    auto proxy = TCardActivationProxy::Create();
    editor.SetObject(Anna);
    ASSERT_TRUE(editor.btnActivate->isEnabled());
    QTreeWidget* cards = editor.frameEditCardSet1->lvObjects;
    QTreeWidgetItem* spare = Row(cards, "Anna spare card");
    ASSERT_NE(spare, nullptr);
    spare->setSelected(true);

    // The service finishes at once (the go file is there): the call failed on the first controller.
    const auto go =
        std::filesystem::temp_directory_path() / ("kord-editor-card-go-" + std::to_string(getpid()));
    std::ofstream(go.string()).put('x');
    std::string result;
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto& progress = dynamic_cast<TfrmCardCommandProgress&>(dialog);
        const pid_t service =
            StartTestProgram("kord_card_service", {ConnectionString(), "partial", go.string(),
                                                   std::to_string(controllers[0]->GetObjectId().Value)});
        EXPECT_TRUE(ClientProcessSucceeded(service));
        EXPECT_TRUE(ProcessEventsUntil([&] { return progress.GetFinished(); }));
        result = progress.lblResult->text().toStdString();
        ClickLater(progress.btnClose);
    });
    editor.btnActivateClick();
    EXPECT_TRUE(driver.Done());
    std::filesystem::remove(go);
    EXPECT_EQ(result, "Failed on: Tessornet_01");

    // What the service was asked to activate, as another client reads the call.
    TLines sent;
    {
        TClient other(ConnectionString());
        TAdoRemoteCallCollection calls(true, "Tessornet_01");
        other.InTransaction([&] {
            auto found = calls.GetEnumerator(*other.Storage, _CardActivationCall, 0);
            while (found->MoveNext())
                if (auto* call = dynamic_cast<TCardActivationCall*>(found->GetRemoteCall()))
                    for (int32_t i = 0; i < call->GetCards()->GetCount(); ++i)
                        sent.push_back(call->GetCards()->GetCard(i)->GetName());
        });
    }
    EXPECT_EQ(sent, TLines{"Anna spare card"});
    editor.SetObject(nullptr);
    SetCardActivator(nullptr);
    proxy.reset();
}
