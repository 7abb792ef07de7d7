// The field and field-group editors on each engine: the default value as text, the two lists of a group
// with their move rules, and the fields an operator may not see kept in the group, as another
// workstation reads it.
#include "desk/editors/EditorFixture.h"

#include "core/fields/OBFieldGroup.h"
#include "core/fields/OBStringField.h"
#include "core/settings/User.h"
#include "desk/editors/frmEditField.h"
#include "desk/editors/frmEditFieldGroup.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <set>

using namespace kord;
using namespace kord::test;

namespace {

// Checks the field editor and the field-group editor by setting their widgets, applying, and
// reading the result through a second client. Each test creates its fields with NewField, gives
// them to a form with SetObject, works on the lists or the text, and calls ApplyChanges before
// SetObject(nullptr) lets the object go. The list helpers compare rows by their text, so the field
// names within a test have to differ. The last test also swaps the operator's rights while the
// editor is in use and gives full rights back before it reads the group.
class FieldEditorsTest : public EditorTest {
protected:
    TOBField* NewField(const std::string& name) {
        TOBField* field = nullptr;
        Change([&] { field = TModelObject::Create<TOBStringField>(Fields, name); });
        return field;
    }
    static QStringList Rows(const QListWidget* list) {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }
    // Gives the rows in list order, not in the order they were selected.
    static QStringList Selected(const QListWidget* list) {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected()) rows << list->item(i)->text();
        return rows;
    }
    // Replaces the whole selection. A text that is not in the list is passed over silently, so a
    // mistyped name shows up only in the checks that follow.
    static void Select(QListWidget* list, const QStringList& texts) {
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            if (texts.contains(list->item(i)->text())) list->item(i)->setSelected(true);
    }
    // Reads the group through a new client and copies the names out before that client goes. If
    // the group cannot be loaded, the loop does not run and the empty set makes the caller's
    // comparison fail instead of crashing.
    std::set<std::string> StoredFields(const TOBFieldGroup* group) {
        std::set<std::string> names;
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        const TOBFieldGroup* stored = other.LoadIn(group);
        for (int32_t i = 0; stored && i < stored->GetFields()->GetCount(); ++i)
            names.insert(stored->GetFields()->GetField(i)->GetName());
        return names;
    }
};

} // namespace

TEST_F(FieldEditorsTest, TheFieldEditorStoresTheDefaultValueAsText) {
    TOBField* badge = NewField("Badge number");
    Change([&] { badge->SetAsString("0000"); });
    TfrmEditField editor;
    editor.SetObject(badge);
    EXPECT_EQ(editor.eDefaultValue->text(), "0000");
    // Filling the form from the field does not count as a change; the edit below does, and enables
    // Apply.
    EXPECT_FALSE(editor.btnApply->isEnabled());
    editor.eDefaultValue->setText("Tessornet_01");
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    TClient other(ConnectionString());
    std::lock_guard lock(*other.Storage);
    EXPECT_EQ(other.LoadIn(badge)->GetAsString(), "Tessornet_01");
}

// Moving selects the copies in the target and, in the source, the row that followed the last moved one
// (or, when that one ended the list, the row after the moved row before it).
TEST_F(FieldEditorsTest, MovingFieldsSelectsTheCopiesAndTheNeighbour) {
    TOBFieldGroup* staff = nullptr;
    for (const char* name : {"A", "B", "C", "D", "E"})
        NewField(name);
    Change([&] { staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff"); });
    TfrmEditFieldGroup editor;
    editor.SetObject(staff);
    EXPECT_EQ(editor.windowTitle(), "Staff");
    EXPECT_EQ(Rows(editor.lvAllFields), QStringList({"A", "B", "C", "D", "E"})) << "no built-in name field";
    EXPECT_TRUE(Rows(editor.lvFieldsOfGroup).isEmpty());
    struct TCase {
        QStringList Moved;
        QStringList Available;
        QStringList SelectedAfter;
        QStringList Group;
    };
    // The second row starts from the lists the first one left. Moving B and D out of A to E
    // selects E, which followed D. Moving A and E out of A, C, E finds nothing after E, so C,
    // which followed A, is selected. The group then reads A, B, D, E: moved rows take their place
    // in the order and are not appended.
    const std::vector<TCase> cases = {
        {{"B", "D"}, {"A", "C", "E"}, {"E"}, {"B", "D"}},
        {{"A", "E"}, {"C"}, {"C"}, {"A", "B", "D", "E"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Moved.join(",").toStdString());
        Select(editor.lvAllFields, c.Moved);
        editor.btnAdd->click();
        EXPECT_EQ(Rows(editor.lvAllFields), c.Available);
        EXPECT_EQ(Selected(editor.lvAllFields), c.SelectedAfter);
        EXPECT_EQ(Rows(editor.lvFieldsOfGroup), c.Group);
        // In the second round B and D are in the group too, but must no longer be selected.
        EXPECT_EQ(Selected(editor.lvFieldsOfGroup), c.Moved) << "the copies are selected";
        EXPECT_EQ(editor.lvFieldsOfGroup->currentItem()->text(), c.Moved.last());
    }
    // The last row moved back: nothing follows it, and the row before it was not moved.
    Select(editor.lvFieldsOfGroup, {"E"});
    // Emits the list's signal directly, with no mouse involved. Row 3 of A, B, D, E is E.
    editor.lvFieldsOfGroup->itemDoubleClicked(editor.lvFieldsOfGroup->item(3));
    EXPECT_EQ(Rows(editor.lvFieldsOfGroup), QStringList({"A", "B", "D"}));
    EXPECT_TRUE(Selected(editor.lvFieldsOfGroup).isEmpty());
    EXPECT_TRUE(editor.btnApply->isEnabled());
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    EXPECT_EQ(StoredFields(staff), (std::set<std::string>{"A", "B", "D"}));
}

// An operator who sees only some fields edits only those: the others stay in the group.
TEST_F(FieldEditorsTest, FieldsTheOperatorMayNotSeeStayInTheGroup) {
    // Each field plays one part: the badge is in the group and visible to the clerk, the shoe size
    // is visible but not in the group, and the salary is in the group but not visible.
    TOBField* badge = NewField("Badge number");
    TOBField* shoe = NewField("Shoe size");
    TOBField* salary = NewField("Salary");
    TOBFieldGroup* staff = nullptr;
    TUser* clerk = nullptr;
    Change([&] {
        staff = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Staff");
        staff->GetFields()->Add(badge);
        staff->GetFields()->Add(salary);
        clerk = TModelObject::Create<TUser>(Users, "Clerk");
        clerk->SetPermissions(MakeUserPermissions({upPersonnel}));
        // The class as a whole is denied, and then two single fields are permitted, which leaves
        // the salary out of the clerk's sight.
        clerk->SetClassPermitted(_OBField, false);
        clerk->GetPermittedObjects()->Add(badge);
        clerk->GetPermittedObjects()->Add(shoe);
    });
    // Loaded before the editor gets the group, because its lists are filled according to the
    // operator's rights.
    OperatorRights().Load(*clerk);
    TfrmEditFieldGroup editor;
    editor.SetObject(staff);
    // The salary appears in neither list, though the group holds it.
    EXPECT_EQ(Rows(editor.lvAllFields), QStringList({"Shoe size"}));
    EXPECT_EQ(Rows(editor.lvFieldsOfGroup), QStringList({"Badge number"}));
    Select(editor.lvFieldsOfGroup, {"Badge number"});
    editor.btnRemove->click();
    Select(editor.lvAllFields, {"Shoe size"});
    editor.btnAdd->click();
    editor.ApplyChanges();
    editor.SetObject(nullptr);
    // The clerk's rights stay in force until this call, so it comes only after the editor has
    // applied its changes.
    OperatorRights().PermitEverything();
    // The group held the badge and the salary; the badge went out and the shoe size came in. Had
    // the editor written only the rows it showed, the salary would be gone.
    EXPECT_EQ(StoredFields(staff), (std::set<std::string>{"Salary", "Shoe size"}));
}
