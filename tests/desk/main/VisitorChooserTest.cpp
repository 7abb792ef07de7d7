// The visitor chooser on each engine: the lookup by any part of a visitor's name, and a new visitor made
// with the unique name, the default period and field group, whose cancelled editor leaves nothing behind
// for another workstation; the new-guest command opens it.
#include "support/DeskClient.h"
#include "support/DeskTestSupport.h"

#include "core/database/OBClient.h"
#include "core/fields/OBFieldGroup.h"
#include "core/model/Root.h"
#include "core/personnel/Person.h"
#include "core/personnel/PersonGroup.h"
#include "core/personnel/Visitor.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/MainThreadDispatcher.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/frmEditVisitor.h"
#include "desk/main/frmChooseVisitor.h"
#include "desk/main/frmMain.h"
#include "desk/views/frameViewCardHolderSet.h"
#include "rtl/ObjectHistory.h"
#include "support/TestClient.h"

#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

using TLines = std::vector<std::string>;

class VisitorChooserTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TestApplication();
        FDispatcher = ConnectDeskClient(ConnectionString());
        OperatorRights().PermitEverything();
        DoInTransaction(
            [&] {
                Staff = TCardHolder::Create<TPersonGroup>(Personnel, "Tessornet staff", nullptr);
                TPerson* keeper = TCardHolder::Create<TPerson>(Personnel, "Tessornet_01 keeper", Staff);
                Guests = TModelObject::Create<TOBFieldGroup>(FieldGroups, "Guests");
                Guest = TCardHolder::Create<TVisitor>(Personnel, "Tessornet_01 guest", nullptr);
                Guest->SetFieldGroup(Guests);
                Guest->SetDestinationPerson(keeper);
                Guest->SetResponsiblePerson(Staff);
                TCardHolder::Create<TVisitor>(Personnel, "Courier of TESSORNET", nullptr);
                TCardHolder::Create<TVisitor>(Personnel, "New visitor", nullptr);
            },
            "Test save", true);
    }
    void TearDown() override {
        if (FDispatcher) {
            Window.reset();
            DesktopStorage().Reset();
            WindowNotifier().GetHistory().Clear();
            FDispatcher.reset();
            TWindowNotifierLock notifications;
            Root().Reset();
            if (DatabaseClient().GetConnected()) DatabaseClient().Disconnect();
            OperatorRights().Clear();
        }
        StorageTest::TearDown();
    }
    static TLines Listed(const TfrmChooseVisitor& form) {
        TLines names;
        for (int32_t i = 0; i < form.frameViewVisitorSet1->GetRowCount(); ++i)
            names.push_back(form.frameViewVisitorSet1->GetRowObject(i)->GetName());
        return names;
    }
    // Whether another workstation finds a stored object of that id.
    bool StoredElsewhere(TObjectId id) {
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        try {
            return other.Storage->GetObject(id) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    }

    std::unique_ptr<TMainThreadDispatcher> FDispatcher;
    std::unique_ptr<TfrmMain> Window;
    TPersonGroup* Staff = nullptr;
    TOBFieldGroup* Guests = nullptr;
    TVisitor* Guest = nullptr;
};

// What the new visitor's editor showed before it was cancelled.
struct TNewVisitor {
    std::string Name;
    TObjectId Id;
    double ValidFrom = 0, Expires = 0;
    TOBFieldGroup* FieldGroup = nullptr;
};

TModalDriver::TStep CancelEditor(TNewVisitor& seen) {
    return [&seen](QDialog& dialog) {
        auto& editor = dynamic_cast<TfrmEditVisitor&>(dialog);
        auto* visitor = dynamic_cast<TVisitor*>(editor.GetObject());
        if (visitor) {
            seen = {visitor->GetName(), visitor->GetObjectId(), visitor->GetValidFrom(),
                    visitor->GetExpires(), visitor->GetFieldGroup()};
        }
        ClickLater(editor.btnCancel);
    };
}

} // namespace

namespace {

// Milliseconds since the scale's day 0: moments compared to the millisecond.
int64_t Milliseconds(double moment) {
    return std::llround(moment * 86400000.0);
}

} // namespace

// The text is looked for in every visitor's name in any letter case and at any position, never in a
// person's or a group's; an empty text lists nothing. A found visitor opens on a double click; the
// dialog closes once its editor applied a change, and stays after a cancelled one.
TEST_F(VisitorChooserTest, TheLookupFindsVisitorsByAnyPartOfTheirNameAndOpensThem) {
    TfrmChooseVisitor form;
    struct TCase {
        const char* Text;
        TLines Expected;
    };
    for (const TCase& c : {TCase{"tessornet", {"Tessornet_01 guest", "Courier of TESSORNET"}},
                           TCase{"  NET_0 ", {"Tessornet_01 guest"}}, TCase{"keeper", {}}, TCase{"staff", {}},
                           TCase{"   ", {}}, TCase{"visitor", {"New visitor"}}}) {
        SCOPED_TRACE(c.Text);
        form.edVisitorName->setText(c.Text);
        form.btnLookupVisitor->click();
        EXPECT_EQ(Listed(form), c.Expected);
        if (!c.Expected.empty()) {
            EXPECT_EQ(form.frameViewVisitorSet1->GetSelectedObjects().front()->GetName(), c.Expected.front());
        }
    }

    form.edVisitorName->setText("guest");
    form.btnLookupVisitor->click();
    TModalDriver driver;
    for (bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "applied" : "cancelled");
        driver.Then([apply](QDialog& dialog) {
            auto& editor = dynamic_cast<TfrmEditVisitor&>(dialog);
            editor.edName->setText("Tessornet_01 inspector");
            ClickLater(apply ? editor.btnOk : editor.btnCancel);
        });
        // The double click's row.
        form.frameViewVisitorSet1->SelectObject(Guest);
        form.frameViewVisitorSet1lvChildrenDblClick();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(form.result(), apply ? QDialog::Accepted : QDialog::Rejected);
        TClient other(ConnectionString());
        std::lock_guard lock(*other.Storage);
        EXPECT_EQ(other.LoadIn(Guest)->GetName(), apply ? "Tessornet_01 inspector" : "Tessornet_01 guest");
    }
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
    EXPECT_TRUE(driver.Boxes.empty());
}

// "New visitor..." makes the visitor under a unique name with the default period and the field group of
// a like visitor, opens its editor and closes; the cancelled editor deletes the visitor, which another
// workstation then never finds. The new-guest command shows the dialog.
TEST_F(VisitorChooserTest, ANewVisitorsCancelledEditorLeavesNothing) {
    DoInTransaction([] { Settings->SetDefaultVisitorPeriod(dvpEndOfDay); }, "Test save", true);
    Window = std::make_unique<TfrmMain>();
    TModalDriver driver;
    struct TCase {
        const char* Typed;
        const char* Name;
    };
    for (const TCase& c : {TCase{"", "New visitor[1]"}, TCase{"  ", "New visitor[1]"},
                           TCase{"Tessornet_01 guest", "Tessornet_01 guest[1]"}}) {
        SCOPED_TRACE(c.Name);
        TNewVisitor seen;
        driver.Then(CancelEditor(seen));
        TfrmChooseVisitor form(Window.get());
        form.edVisitorName->setText(c.Typed);
        form.btnNewClick();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(seen.Name, c.Name);
        EXPECT_EQ(seen.FieldGroup, Guests);
        EXPECT_EQ(Milliseconds(seen.Expires), Milliseconds(DateOf(seen.ValidFrom)) + 86399000);
        EXPECT_FALSE(seen.Id.IsEmpty());
        EXPECT_FALSE(StoredElsewhere(seen.Id));
        EXPECT_EQ(Personnel->IndexByName(c.Name), -1);
    }

    Window->UpdateActions();
    QAction* command = Window->GetAction("acNewGuest");
    ASSERT_TRUE(command->isEnabled());
    bool shown = false;
    driver.Then([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmChooseVisitor&>(dialog);
        shown = form.windowTitle() == "Choose visitor";
        ClickLater(form.btnCancel);
    });
    command->trigger();
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(shown);
    EXPECT_EQ(driver.UnexpectedDialogs, 0);
}
