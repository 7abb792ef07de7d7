// The editor framework on each engine: the generic editor over stored objects, a failed apply that
// leaves the dialog and its frames as they were, an editor following another workstation's changes,
// the placement kept in the desktop, and the dispatcher's table.
#include "desk/editors/EditorFixture.h"

#include "core/access/Room.h"
#include "core/access/RoomGroup.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/reports/DesktopConfiguration.h"
#include "core/settings/User.h"
#include "desk/editors/EditorDispatcher.h"
#include "desk/editors/frameEditObject.h"
#include "desk/editors/frmEditModelObject.h"
#include "desk/editors/frmEditRoom.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>

using namespace kord;
using namespace kord::test;

namespace {

class EditorFrameworkTest : public EditorTest {
protected:
    void BeforeDisconnect() override { TfrmEditObject::SetBeforeCommit(nullptr); }

    TPhysicalDoor* NewDoor(const std::string& name) {
        TPhysicalDoor* door = nullptr;
        Change([&] { door = TModelObject::Create<TPhysicalDoor>(Doors, name); });
        return door;
    }
};

// The operator's list of an account's permitted objects, edited on a working copy; Add puts in the
// object the test names.
class TframeTestPermitted : public TframeEditObjectSet {
public:
    using TframeEditObjectSet::TframeEditObjectSet;
    TModelObject* Next = nullptr;

protected:
    void FillListItem(QTreeWidgetItem* item, TOBPersistent* element) override {
        item->setText(0, QString::fromStdString(GetObjectText(dynamic_cast<TModelObject*>(element))));
    }
    TOBPersistent* CreateItem() override { return Next; }
    // The operator says Yes.
    bool ConfirmDelete() override { return true; }
};

// An account editor: the generic name page with the permitted objects below it.
class TfrmTestUserEditor : public TfrmEditModelObject {
public:
    TfrmTestUserEditor() {
        Permitted = new TframeTestPermitted(tsGeneral);
        Permitted->SetDirectEdit(false);
        GetBodyLayout()->addWidget(Permitted);
    }
    void SetObject(TOBPersistent* object) override {
        TfrmEditModelObject::SetObject(object);
        auto* user = dynamic_cast<TUser*>(object);
        Permitted->SetObject(user ? user->GetPermittedObjects() : nullptr);
    }
    TframeTestPermitted* Permitted = nullptr;
};

std::vector<std::string> ListTexts(const QTreeWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(0).toStdString());
    return texts;
}

} // namespace

// Rename, Apply, then a further edit cancelled: the editor answers that it applied, and the stored row
// holds the applied name as another workstation reads it.
TEST_F(EditorFrameworkTest, TheGenericEditorAppliesARenameAndCancelKeepsWhatWasApplied) {
    TPhysicalDoor* door = NewDoor("Tessornet_01 door");
    TModalDriver driver;
    bool checked = false;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditModelObject&>(dialog);
        EXPECT_EQ(editor.edName->text(), "Tessornet_01 door");
        EXPECT_EQ(editor.windowTitle(), "Tessornet_01 door");
        EXPECT_FALSE(editor.btnApply->isEnabled()) << "nothing changed yet";
        editor.edName->setText("Tessornet_01 front door");
        EXPECT_TRUE(editor.btnApply->isEnabled());
        editor.btnApply->click();
        EXPECT_FALSE(editor.btnApply->isEnabled());
        EXPECT_EQ(door->GetName(), "Tessornet_01 front door");
        editor.edName->setText("Never stored");
        checked = true;
        ClickLater(editor.btnCancel);
    });
    EXPECT_TRUE(OpenObjectEditor(door, false));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(driver.Boxes.empty());
    EXPECT_EQ(door->GetName(), "Tessornet_01 front door");
    EXPECT_EQ(StoredName(door), "Tessornet_01 front door");

    // Cancel alone applies nothing and answers so.
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditModelObject&>(dialog);
        editor.edName->setText("Never stored");
        ClickLater(editor.btnCancel);
    });
    EXPECT_FALSE(OpenObjectEditor(door, false));
    EXPECT_EQ(StoredName(door), "Tessornet_01 front door");
}

// OK on a new object writes its controls although nothing was changed, and saves the placement.
TEST_F(EditorFrameworkTest, ANewObjectOpensWithApplyEnabledAndOkWritesItAndItsPlacement) {
    TPhysicalDoor* door = NewDoor("New door");
    DesktopStorage().SetEnabled(true);
    TModalDriver driver;
    std::string formName;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditObject&>(dialog);
        EXPECT_TRUE(editor.btnApply->isEnabled());
        formName = editor.objectName().toStdString();
        editor.resize(510, 330);
        ClickLater(editor.btnOk);
    });
    EXPECT_TRUE(OpenObjectEditor(door, true));
    ASSERT_FALSE(formName.empty());
    TWindowConfiguration* stored =
        DesktopConfiguration->GetWindowConfigurations()->ConfigurationByFormName(formName);
    ASSERT_NE(stored, nullptr) << formName;
    EXPECT_EQ(stored->GetWidth(), 510);
    EXPECT_EQ(stored->GetHeight(), 330);

    // The next editor of that kind opens at the stored size.
    QSize opened;
    driver.Then([&](QDialog& dialog) {
        opened = dialog.size();
        ClickLater(dynamic_cast<TfrmEditObject&>(dialog).btnCancel);
    });
    EXPECT_FALSE(OpenObjectEditor(door, false));
    EXPECT_EQ(opened, QSize(510, 330));
}

// A duplicate name fails the apply: nothing is stored, the operator's edit and the flags stay, Apply
// stays enabled, one error box; fixing the name and applying again succeeds.
TEST_F(EditorFrameworkTest, ADuplicateNameFailsTheApplyAndKeepsTheEditsForTheNextTry) {
    NewDoor("Tessornet_01 gate");
    TPhysicalDoor* door = NewDoor("Tessornet_01 door");
    TfrmEditModelObject editor;
    editor.SetObject(door);
    editor.show();
    TModalDriver driver;
    editor.edName->setText("Tessornet_01 gate");
    ClickLater(editor.btnApply);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return driver.Boxes.size() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(driver.Boxes[0].Text, "Specified name already exists");
    ProcessPendingEvents();
    EXPECT_EQ(driver.Boxes.size(), 1u) << "the failure is shown once";
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.edName->text(), "Tessornet_01 gate");
    EXPECT_TRUE(editor.GetModified());
    EXPECT_TRUE(editor.btnApply->isEnabled());
    EXPECT_FALSE(editor.GetApplied());
    EXPECT_EQ(door->GetName(), "Tessornet_01 door");
    EXPECT_EQ(StoredName(door), "Tessornet_01 door");

    editor.edName->setText("Tessornet_01 side door");
    editor.btnApply->click();
    EXPECT_FALSE(editor.btnApply->isEnabled());
    EXPECT_TRUE(editor.GetApplied());
    EXPECT_EQ(driver.Boxes.size(), 1u);
    EXPECT_EQ(StoredName(door), "Tessornet_01 side door");
    editor.SetObject(nullptr);
}

// The commit fails after the frames were written: the frame's working copy, its flag and the form's
// come back as they were, so the next apply writes the frame again rather than skip it.
TEST_F(EditorFrameworkTest, AFailedCommitGivesTheFramesBackTheirEditsAndTheNextApplyWritesThem) {
    TUser* clerk = nullptr;
    TPhysicalDoor* door = NewDoor("Tessornet_01 door");
    Change([&] { clerk = TModelObject::Create<TUser>(Users, "Clerk"); });
    TModalDriver driver;
    TfrmTestUserEditor editor;
    editor.SetObject(clerk);
    editor.Permitted->Next = door;
    editor.Permitted->btnAdd->click();
    EXPECT_TRUE(editor.GetStructureModified());
    EXPECT_TRUE(editor.btnApply->isEnabled());

    TfrmEditObject::SetBeforeCommit([] { throw std::runtime_error("Tessornet_01 disk full"); });
    EXPECT_THROW(editor.ApplyChanges(), std::runtime_error);
    EXPECT_FALSE(clerk->GetPermittedObjects()->IsContain(door)) << "rolled back";
    EXPECT_TRUE(editor.Permitted->GetModified());
    EXPECT_TRUE(editor.GetStructureModified());
    EXPECT_TRUE(editor.btnApply->isEnabled());
    EXPECT_EQ(ListTexts(editor.Permitted->lvObjects), std::vector<std::string>{"Tessornet_01 door"});
    ProcessPendingEvents();
    EXPECT_EQ(ListTexts(editor.Permitted->lvObjects), std::vector<std::string>{"Tessornet_01 door"})
        << "the rollback's announcements load nothing over the edits";

    TfrmEditObject::SetBeforeCommit(nullptr);
    editor.ApplyChanges();
    EXPECT_TRUE(clerk->GetPermittedObjects()->IsContain(door));
    EXPECT_FALSE(editor.Permitted->GetModified());
    EXPECT_FALSE(editor.btnApply->isEnabled());
    EXPECT_TRUE(editor.GetApplied());
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    TUser* stored = other.LoadIn(clerk);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetPermittedObjects()->GetCount(), 1);
    editor.SetObject(nullptr);
}

// Deleting the focused item with the items after it moves the focus to the first following item that
// stays; deleting the last items leaves none focused. The frame and its form count as modified.
TEST_F(EditorFrameworkTest, DeletingInASetFrameKeepsTheFocusOnTheNextItemThatStays) {
    TUser* clerk = nullptr;
    std::vector<TPhysicalDoor*> doors;
    for (const char* name :
         {"Tessornet_01 door A", "Tessornet_01 door B", "Tessornet_01 door C", "Tessornet_01 door D"})
        doors.push_back(NewDoor(name));
    Change([&] {
        clerk = TModelObject::Create<TUser>(Users, "Clerk");
        for (TPhysicalDoor* door : doors)
            clerk->GetPermittedObjects()->Add(door);
    });
    TfrmTestUserEditor editor;
    editor.SetObject(clerk);
    QTreeWidget* list = editor.Permitted->lvObjects;
    ASSERT_EQ(list->topLevelItemCount(), 4);
    list->setCurrentItem(list->topLevelItem(1));
    list->topLevelItem(1)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    editor.Permitted->btnDeleteClick();
    EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"Tessornet_01 door A", "Tessornet_01 door D"}));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), "Tessornet_01 door D");
    EXPECT_TRUE(editor.Permitted->GetModified());
    EXPECT_TRUE(editor.GetStructureModified());
    EXPECT_EQ(clerk->GetPermittedObjects()->GetCount(), 4) << "the working copy changed, not the account";

    list->clearSelection();
    list->setCurrentItem(list->topLevelItem(1));
    list->topLevelItem(1)->setSelected(true);
    editor.Permitted->btnDeleteClick();
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_FALSE(editor.Permitted->btnEdit->isEnabled());
    editor.ApplyChanges();
    EXPECT_EQ(clerk->GetPermittedObjects()->GetCount(), 1);
    EXPECT_TRUE(clerk->GetPermittedObjects()->IsContain(doors[0]));
    editor.SetObject(nullptr);
}

// Another workstation renames the object: the open editor shows the stored name; it deletes it: the
// editor closes and answers that nothing was applied.
TEST_F(EditorFrameworkTest, TheOpenEditorFollowsAnotherWorkstationsRenameAndClosesOnItsDeletion) {
    TPhysicalDoor* door = NewDoor("Tessornet_01 door");
    // the door goes from memory with its deletion
    const TObjectId id = door->GetObjectId();
    TModalDriver driver;
    bool reloaded = false;
    driver.Then([&](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditModelObject&>(dialog);
        editor.edName->setText("Unsaved edit");
        RenameElsewhere(door, "Tessornet_01 renamed");
        reloaded = ProcessEventsUntil([&] { return editor.edName->text() == "Tessornet_01 renamed"; });
        EXPECT_FALSE(editor.btnApply->isEnabled()) << "the stored values replaced the form's edits";
        DeleteElsewhere(door);
    });
    EXPECT_FALSE(OpenObjectEditor(door, false));
    EXPECT_TRUE(reloaded);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(StoredName(id), "(gone)");
}

// The fields page: the object's group with the values of its fields; a group set back to "<Not
// specified>" hides the grid and clears the object's group on apply; an unchanged cell changes nothing.
TEST_F(EditorFrameworkTest, TheFieldsEditorShowsTheGroupsFieldsAndClearsTheGroup) {
    TPerson* anna = nullptr;
    TOBFieldGroup* staff = nullptr;
    Change([&] {
        auto* badgeNumber = TModelObject::Create<TOBStringField>(Fields, "Badge number");
        badgeNumber->SetAsString("0000");
        staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff");
        staff->GetFields()->Add(badgeNumber);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", nullptr);
        anna->SetFieldGroup(staff);
        anna->GetFields()->GetFieldByParent(badgeNumber)->SetAsString("1001");
    });
    // The cardholder editor builds on the fields editor.
    EXPECT_EQ(EditorNameFor(anna), "TfrmEditCardHolder");
    std::unique_ptr<TfrmEditObject> form(CreateObjectEditor(anna));
    auto& editor = dynamic_cast<TfrmEditModelObjectWithFields&>(*form);
    editor.SetObject(anna);
    EXPECT_EQ(editor.cbFieldGroup->currentText(), "Staff");
    EXPECT_EQ(editor.cbFieldGroup->itemText(0), "<Not specified>");
    ASSERT_EQ(editor.sgAdditionalFields->rowCount(), 1);
    EXPECT_EQ(editor.sgAdditionalFields->item(0, 0)->text(), "Badge number");
    EXPECT_EQ(editor.sgAdditionalFields->item(0, 1)->text(), "1001");
    EXPECT_TRUE(editor.sgAdditionalFields->isVisibleTo(&editor));

    editor.sgAdditionalFields->setCurrentCell(0, 1);
    editor.sgAdditionalFields->item(0, 1)->setText("1001");
    EXPECT_FALSE(editor.btnApply->isEnabled()) << "the same text is no change";
    editor.sgAdditionalFields->item(0, 1)->setText("2002");
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    EXPECT_EQ(anna->GetFields()->GetFieldByParent(staff->GetFields()->GetField(0))->GetAsString(), "2002");

    editor.cbFieldGroup->setCurrentIndex(0);
    EXPECT_FALSE(editor.sgAdditionalFields->isVisibleTo(&editor));
    editor.ApplyChanges();
    EXPECT_EQ(anna->GetFieldGroup(), nullptr);
    editor.SetObject(nullptr);
}

// Every row is tried before the rows of the classes it derives from, so each row can be reached; the
// edge cases of the table; a registered editor takes its row over from the generic one.
TEST_F(EditorFrameworkTest, TheDispatcherTriesTheMostSpecificClassFirst) {
    const auto& table = EditorTable();
    ASSERT_EQ(table.size(), 61u);
    for (size_t j = 0; j < table.size(); ++j)
        for (size_t i = 0; i < j; ++i)
            for (const char* later : table[j].Classes)
                for (const char* earlier : table[i].Classes) {
                    const int32_t laterId = FindClassIdByName(later);
                    const int32_t earlierId = FindClassIdByName(earlier);
                    if (laterId < 0 || earlierId < 0) continue;
                    const bool excluded =
                        table[i].Excluded && ClassInheritsFrom(laterId, FindClassIdByName(table[i].Excluded));
                    EXPECT_TRUE(excluded || !ClassInheritsFrom(laterId, earlierId))
                        << later << " (row " << j + 1 << ") is caught by " << earlier << " (row " << i + 1
                        << ")";
                }

    TRoom* room = nullptr;
    TRoomGroup* wing = nullptr;
    TPerson* anna = nullptr;
    TPersonGroup* office = nullptr;
    Change([&] {
        room = TModelObject::Create<TRoom>(Rooms, "Tessornet_01 lobby");
        wing = TModelObject::Create<TRoomGroup>(RoomGroups, "North wing");
        office = TCardHolder::Create<TPersonGroup>(Personnel, "Office", nullptr);
        anna = TCardHolder::Create<TPerson>(Personnel, "Anna", office);
    });
    EXPECT_EQ(FindEditorRow(room), 0);
    EXPECT_EQ(FindEditorRow(wing), 60) << "a room group is also a room, yet takes the name editor";
    EXPECT_EQ(FindEditorRow(anna), 23);
    EXPECT_EQ(FindEditorRow(office), 23);
    EXPECT_EQ(FindEditorRow(nullptr), -1);
    EXPECT_EQ(FindEditorRow(Rooms), -1) << "a set is no model object";
    EXPECT_FALSE(OpenObjectEditor(nullptr, false));
    EXPECT_FALSE(OpenObjectEditor(Rooms, false));
    EXPECT_EQ(EditorNameFor(room), "TfrmEditRoom");
    EXPECT_EQ(EditorNameFor(anna), "TfrmEditCardHolder");
    EXPECT_EQ(EditorNameFor(office), "TfrmEditCardHolder");
    std::unique_ptr<TfrmEditObject> form(CreateObjectEditor(room));
    EXPECT_NE(dynamic_cast<TfrmEditRoom*>(form.get()), nullptr);
    EXPECT_EQ(EditorNameFor(wing), "TfrmEditModelObject");
}
