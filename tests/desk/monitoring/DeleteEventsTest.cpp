// Event deletion on each engine: the dialog's own filter, the whole-day proposal, the confirmation, the
// event flow switched off and on again around a deletion that succeeds or fails (as another client reads
// the device-inquiry calls), what another client still finds, the history entry, an unconfirmed alert
// and the administrator right.
#include "desk/editors/EditorFixture.h"
#include "support/SqlFixture.h"

#include "core/audit/EventDeletionAudit.h"
#include "core/audit/Modification.h"
#include "core/audit/ModificationCollection.h"
#include "core/audit/ModificationType.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/DeviceManagerCall.h"
#include "core/hardware/RemoteCallCollection.h"
#include "core/model/Comment.h"
#include "core/model/ModelStrings.h"
#include "core/reports/AlertConfiguration.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/time/DateTime.h"
#include "desk/common/ModelReadLock.h"
#include "desk/editors/frmEditEventFilter.h"
#include "desk/main/frmMain.h"
#include "desk/monitoring/frmAlertManager.h"
#include "desk/monitoring/frmAlertWindow.h"
#include "desk/monitoring/frmDeleteEvents.h"
#include "desk/monitoring/frmEventList.h"
#include "rtl/Exception.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kord;
using namespace kord::test;

namespace {

// Answers the confirmation with Yes or No and closes every other box, keeping what each showed.
class TBoxAnswers {
public:
    explicit TBoxAnswers(bool yes) : FYes(yes) {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }
    // "caption|text" of each box shown.
    std::vector<std::string> Shown;
    // Called once with each other dialog that comes up modally.
    std::function<void(QDialog&)> OnDialog;

private:
    void Tick() {
        auto* modal = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible() || modal == FAnswered || modal == FOther) return;
        auto* box = dynamic_cast<QMessageBox*>(modal);
        if (!box) {
            FOther = modal;
            if (OnDialog) OnDialog(*modal);
            return;
        }
        FAnswered = box;
        Shown.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
        if (box->button(QMessageBox::Yes))
            box->done(FYes ? QMessageBox::Yes : QMessageBox::No);
        else
            box->done(QMessageBox::Ok);
    }
    bool FYes;
    QPointer<QMessageBox> FAnswered;
    QPointer<QDialog> FOther;
    QTimer FTimer;
};

constexpr int32_t WatchedCode = 8;
constexpr int32_t OtherCode = 72;

const std::string Confirmation = "Confirm delete events|Delete specified events?";
// The error box, captioned with the product name.
std::string ErrorBox(const std::string& text) {
    return std::string(sProductName) + "|" + text;
}

class DeleteEventsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Messages of controllers: the program logs none of them itself.
        Watched = Messages->GetEventMessageByCode(WatchedCode);
        Other = Messages->GetEventMessageByCode(OtherCode);
        ASSERT_NE(Watched, nullptr);
        ASSERT_NE(Other, nullptr);
        Today = std::floor(NowDateTime());
    }
    void BeforeDisconnect() override {
        Form.reset();
        Manager.reset();
        Main.reset();
    }

    // An event of the message at the moment, its card code the name the other client lists it by.
    void Store(const std::string& code, double moment, TEventMessage* message) {
        Change(
            [&] { THardwareEvent::Create("", moment, message, nullptr, code, nullptr, nullptr, nullptr); });
    }
    TfrmDeleteEvents& OpenForm() {
        Form = std::make_unique<TfrmDeleteEvents>(nullptr, Manager.get());
        Form->SetInquiryStopDelay(std::chrono::milliseconds(0));
        return *Form;
    }
    // The card codes of the stored events stored here, as another workstation's program reads them. Its
    // start purges the calls this computer posted before: read them first.
    std::vector<std::string> StoredEvents() {
        const auto file =
            std::filesystem::temp_directory_path() / ("kord-deleted-events-" + std::to_string(getpid()));
        const pid_t reader = StartTestProgram(
            "kord_desk_test_program", {"--event-comments", ConnectionString(), "tester", "secret", file});
        EXPECT_TRUE(ClientProcessSucceeded(reader));
        std::vector<std::string> codes;
        std::ifstream in(file);
        // The program's own events (its start) carry no card code.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '|') codes.push_back(line.substr(0, line.find('|')));
        std::filesystem::remove(file);
        std::sort(codes.begin(), codes.end());
        return codes;
    }
    // The inquiry switch of each stored device-manager call, oldest first, as another client (not a
    // program, which would purge them at its start) reads them.
    std::vector<bool> InquiryCalls() {
        std::vector<std::pair<int64_t, bool>> calls;
        TClient other(ConnectionString());
        TAdoRemoteCallCollection collection(true, "Tessornet_01");
        other.InTransaction([&] {
            auto found = collection.GetEnumerator(*other.Storage, _DeviceManagerCall, 0);
            while (found->MoveNext())
                if (auto* call = dynamic_cast<TDeviceManagerCall*>(found->GetRemoteCall())) {
                    EXPECT_EQ(call->GetName(), "Inqury devices");
                    EXPECT_EQ(call->GetState(), rcsPending);
                    calls.emplace_back(call->GetObjectId().Value, call->GetInquiry());
                }
        });
        std::sort(calls.begin(), calls.end());
        std::vector<bool> switches;
        for (const auto& call : calls)
            switches.push_back(call.second);
        return switches;
    }
    // The texts of the stored event deletion entries of the history.
    std::vector<std::string> DeletionHistory() {
        std::vector<std::string> entries;
        std::lock_guard lock(DatabaseClient().GetStorage());
        auto records = ModificationCollection.Select(nullptr, nullptr, nullptr, TimeUniversum);
        while (records->MoveNext()) {
            TModification* record = records->GetCurrent();
            if (record->GetModificationType() &&
                record->GetModificationType()->GetCode() == EventsDeletedModificationCode)
                entries.push_back(record->GetStringValue());
        }
        return entries;
    }
    void ChooseMessage(TEventMessage* message) {
        Change([&] { Form->GetFilter()->GetEventMessages()->Add(message); });
    }

    TEventMessage* Watched = nullptr;
    TEventMessage* Other = nullptr;
    double Today = 0;
    std::unique_ptr<TfrmAlertManager> Manager;
    std::unique_ptr<TfrmDeleteEvents> Form;
    std::unique_ptr<TfrmMain> Main;
};

// The proposal is "Last day" widened to whole days; the dialog's filter is stored while it is open and
// replaces one that a run before left behind.
TEST_F(DeleteEventsTest, TheDialogsFilterLivesWithItAndThePeriodCoversWholeDays) {
    const double noon = EncodeDate(2026, 12, 18) + 0.5;
    const TInterval proposed = TfrmDeleteEvents::ProposedPeriod(noon);
    EXPECT_DOUBLE_EQ(proposed.Start, EncodeDate(2026, 12, 17));
    EXPECT_DOUBLE_EQ(proposed.Finish, EncodeDate(2026, 12, 19) - 3.0 / 86400000);

    THardwareEventFilter* leftover = nullptr;
    Change([&] {
        leftover = TModelObject::CreateInStorage<THardwareEventFilter>(&DatabaseClient().GetStorage(),
                                                                       "Deleted events filter");
    });
    const TObjectId leftoverId = leftover->GetObjectId();
    TfrmDeleteEvents& form = OpenForm();
    EXPECT_EQ(form.windowTitle(), "Delete events");
    EXPECT_EQ(form.btnDeleteAllEvents->text(), "DELETE  ALL  EVENTS");
    EXPECT_EQ(form.btnEventFilter->text(), "Event filter...");
    EXPECT_TRUE(form.btnOk->isDefault());
    EXPECT_EQ(StoredName(leftoverId), "(gone)");
    const TObjectId filterId = form.GetFilter()->GetObjectId();
    EXPECT_EQ(StoredName(filterId), "Deleted events filter");
    // The edits hold the proposal to the millisecond (opened before midnight or just after it).
    const TInterval period = form.GetPeriod();
    EXPECT_EQ(period.Start, std::floor(period.Start));
    EXPECT_NEAR(period.Finish - period.Start, 2 - 3.0 / 86400000, 1e-9);
    EXPECT_NEAR(period.Finish, std::floor(NowDateTime()) + 1 - 3.0 / 86400000, 1.0 + 1e-9);
    form.SetPeriod({Today, Today - 1});
    EXPECT_THROW(form.GetPeriod(), std::exception);
    // "Event filter..." edits the dialog's own filter with the General page shown.
    TModalDriver driver;
    driver.Then([&](QDialog& dialog) {
        auto* editor = dynamic_cast<TfrmEditEventFilter*>(&dialog);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->pcMain->isTabVisible(editor->pcMain->indexOf(editor->tsGeneral)));
        EXPECT_EQ(editor->edName->text(), "Deleted events filter");
        dialog.reject();
    });
    form.btnEventFilter->click();
    EXPECT_TRUE(driver.Done());
    Form.reset();
    EXPECT_EQ(StoredName(filterId), "(gone)");
}

// No deletes nothing and still closes; Yes deletes the events of the period that the filter takes,
// switching device inquiry off and on again, and records who deleted what.
TEST_F(DeleteEventsTest, OkDeletesTheFilteredEventsOfThePeriodAfterYes) {
    Store("A1", Today - 1 + 0.25, Watched);
    Store("A2", Today + 0.5, Watched);
    Store("B1", Today + 0.5, Other);
    Store("C1", Today - 3, Watched);
    const std::vector<std::string> all{"A1", "A2", "B1", "C1"};

    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TfrmDeleteEvents& form = OpenForm();
        ChooseMessage(Watched);
        form.SetPeriod(TfrmDeleteEvents::ProposedPeriod(Today + 0.5));
        TBoxAnswers answers(yes);
        form.btnOk->click();
        EXPECT_EQ(answers.Shown, std::vector<std::string>{Confirmation});
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.GetBusy());
        EXPECT_TRUE(form.btnOk->isEnabled());
        Form.reset();
        if (!yes) {
            EXPECT_TRUE(InquiryCalls().empty());
            EXPECT_EQ(StoredEvents(), all);
        }
    }
    EXPECT_EQ(InquiryCalls(), (std::vector<bool>{false, true}));
    EXPECT_EQ(StoredEvents(), (std::vector<std::string>{"B1", "C1"}));
    const std::vector<std::string> history = DeletionHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front(), EventDeletionText(TfrmDeleteEvents::ProposedPeriod(Today + 0.5),
                                                 "event messages: " + Watched->GetName(), 2, "tester"));
}

// A deletion that fails switches the flow on again and says so; DELETE  ALL  EVENTS then stays open,
// and once it works every event is gone.
TEST_F(DeleteEventsTest, AFailedDeletionSwitchesTheFlowOnAgainAndDeleteAllEmptiesTheLog) {
    Store("A1", Today + 0.5, Watched);
    Store("B1", Today - 30, Other);
    TfrmDeleteEvents& form = OpenForm();
    ChooseMessage(Watched);
    form.SetDeleteProcedure(
        [](TEventEnumerator&) -> int64_t { throw Exception("Tessornet_01 log is locked"); });
    {
        TTraceCapture trace;
        TBoxAnswers answers(true);
        form.btnDeleteAllEvents->click();
        EXPECT_EQ(answers.Shown,
                  (std::vector<std::string>{Confirmation, ErrorBox("Cannot delete events, try again later")}))
            << trace.Text();
        EXPECT_NE(trace.Text().find("Event deletion error"), std::string::npos);
        EXPECT_NE(trace.Text().find("Tessornet_01 log is locked"), std::string::npos);
    }
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(InquiryCalls(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(DeletionHistory().empty());

    form.SetDeleteProcedure(nullptr);
    {
        TBoxAnswers answers(true);
        form.btnDeleteAllEvents->click();
        EXPECT_EQ(answers.Shown, std::vector<std::string>{Confirmation});
    }
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(InquiryCalls(), (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(StoredEvents().empty());
    const std::vector<std::string> history = DeletionHistory();
    ASSERT_EQ(history.size(), 1u);
    // Every event went, the program's own ones too.
    EXPECT_EQ(history.front().rfind("all time; all events; ", 0), 0u) << history.front();
    EXPECT_NE(history.front().find(" events; operator tester"), std::string::npos) << history.front();
}

// The wait for the controller service runs the event loop: meanwhile the dialog is disabled with a busy
// bar, refuses to close and to start a second deletion.
TEST_F(DeleteEventsTest, WhileItWaitsTheDialogIsDisabledAndStaysOpen) {
    TfrmDeleteEvents& form = OpenForm();
    form.show();
    form.SetInquiryStopDelay(std::chrono::milliseconds(300));
    bool checked = false;
    QTimer::singleShot(0, &form, [&] {
        checked = true;
        EXPECT_TRUE(form.GetBusy());
        EXPECT_FALSE(form.btnOk->isEnabled());
        EXPECT_FALSE(form.btnCancel->isEnabled());
        EXPECT_FALSE(form.btnDeleteAllEvents->isEnabled());
        EXPECT_FALSE(form.dtpStart->isEnabled());
        EXPECT_EQ(form.ProgressBar1->maximum(), 0);
        EXPECT_FALSE(form.close());
        form.reject();
        EXPECT_TRUE(form.isVisible());
        form.DeleteEvents(TimeUniversum);
    });
    form.DeleteEvents(TfrmDeleteEvents::ProposedPeriod(Today + 0.5));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.btnOk->isEnabled());
    EXPECT_EQ(form.ProgressBar1->maximum(), 100);
    EXPECT_EQ(InquiryCalls(), (std::vector<bool>{false, true}));
    EXPECT_EQ(DeletionHistory().size(), 1u);
}

// An unconfirmed alert stops the deletion before anything is switched off; an inquiry call that cannot be
// stored switches the alert manager on again and deletes nothing.
TEST_F(DeleteEventsTest, AnOpenAlertDeletesNothingAndLeavesInquiryAlone) {
    ASSERT_NE(AlertConfiguration, nullptr);
    Change([&] {
        AlertConfiguration->SetEnabled(true);
        AlertConfiguration->GetFilter()->GetEventMessages()->Clear();
        AlertConfiguration->GetFilter()->GetEventMessages()->Add(Watched);
        auto* row = dynamic_cast<THardwareEventDescriptor*>(
            AlertConfiguration->GetTableDescriptor()->GetRowDescriptor());
        ASSERT_NE(row, nullptr);
        TDataDescriptorSet* columns = AlertConfiguration->GetTableDescriptor()->GetVisibleColumns();
        columns->Clear();
        columns->Add(row->GetChild(heiMessage));
    });
    Manager = std::make_unique<TfrmAlertManager>();
    Store("A1", NowDateTime(), Watched);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Manager->GetAlertWindows().empty(); }));

    TfrmDeleteEvents& form = OpenForm();
    {
        TBoxAnswers answers(true);
        form.btnDeleteAllEvents->click();
        EXPECT_EQ(
            answers.Shown,
            (std::vector<std::string>{
                Confirmation, ErrorBox("Cannot deactivate alert manager - some alerts is not confirmed")}));
    }
    EXPECT_TRUE(Manager->GetActive());
    EXPECT_TRUE(InquiryCalls().empty());

    // Confirmed, but the inquiry call cannot be stored: the manager is on again and nothing is deleted.
    for (TfrmAlertWindow* window : Manager->GetAlertWindows())
        window->close();
    TOBTransaction& transaction = DatabaseClient().GetStorage().GetTransaction();
    transaction.SetOnBeforeCommit([](TOBTransaction&) { throw Exception("Tessornet_01 refuses the save"); });
    {
        TTraceCapture trace;
        TBoxAnswers refused(true);
        form.btnOk->click();
        transaction.SetOnBeforeCommit(nullptr);
        EXPECT_EQ(refused.Shown,
                  (std::vector<std::string>{Confirmation, ErrorBox("Tessornet_01 refuses the save")}));
        EXPECT_NE(trace.Text().find("Delete events error at device inquiry control"), std::string::npos);
    }
    EXPECT_TRUE(Manager->GetActive());
    EXPECT_TRUE(TfrmEventList::GetEventWindowsEnabled());
    EXPECT_TRUE(InquiryCalls().empty());
    EXPECT_EQ(StoredEvents(), std::vector<std::string>{"A1"});
}

// The main window's command opens the dialog with the main window's alert manager, made at its start;
// its open event window is emptied for the deletion and then lists what is left.
TEST_F(DeleteEventsTest, TheMainWindowsCommandDeletesAndItsEventWindowReloads) {
    Store("A1", NowDateTime(), Watched);
    Store("B1", Today - 3, Watched);
    Main = std::make_unique<TfrmMain>();
    Main->resize(800, 500);
    Main->show();
    ASSERT_NE(Main->GetAlertManager(), nullptr);
    TfrmEventList* window = Main->NewEventWindow();
    const auto listed = [window] {
        TModelReadLock model;
        std::vector<std::string> codes;
        for (int i = 0; i < window->GetEventCount(); ++i)
            if (const std::string code = window->GetEvent(i)->GetCardCode(); !code.empty())
                codes.push_back(code);
        return codes;
    };
    ASSERT_TRUE(ProcessEventsUntil([&] { return listed() == std::vector<std::string>{"A1", "B1"}; }));

    QAction* command = Main->GetAction("acDeleteEvents");
    Main->UpdateActions();
    ASSERT_TRUE(command->isEnabled());
    TBoxAnswers answers(true);
    bool opened = false;
    // Other dialogs (the event window's refill) go their own way.
    answers.OnDialog = [&](QDialog& dialog) {
        auto* form = dynamic_cast<TfrmDeleteEvents*>(&dialog);
        if (!form) return;
        opened = true;
        form->SetInquiryStopDelay(std::chrono::milliseconds(0));
        ClickLater(form->btnOk);
    };
    command->trigger();
    EXPECT_TRUE(opened);
    EXPECT_EQ(answers.Shown, std::vector<std::string>{Confirmation});
    EXPECT_TRUE(Main->GetAlertManager()->GetActive());
    EXPECT_TRUE(TfrmEventList::GetEventWindowsEnabled());
    EXPECT_TRUE(ProcessEventsUntil([&] { return listed() == std::vector<std::string>{"B1"}; }));
    EXPECT_EQ(StoredEvents(), std::vector<std::string>{"B1"});

    OperatorRights().Clear();
    Main->UpdateActions();
    EXPECT_FALSE(command->isEnabled());
    OperatorRights().PermitEverything();
}

// Only an administrator opens the dialog, and the right is asked again at OK.
TEST_F(DeleteEventsTest, OnlyAnAdministratorDeletesEvents) {
    Store("A1", Today + 0.5, Watched);
    TfrmDeleteEvents& form = OpenForm();
    OperatorRights().Clear();
    {
        TBoxAnswers answers(true);
        form.btnOk->click();
        EXPECT_EQ(answers.Shown, std::vector<std::string>{ErrorBox("You have no right to delete events")});
    }
    Form.reset();
    try {
        OpenForm();
        ADD_FAILURE() << "opened without the right";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "You have no right to delete events");
    }
    OperatorRights().PermitEverything();
    EXPECT_TRUE(InquiryCalls().empty());
    EXPECT_EQ(StoredEvents(), std::vector<std::string>{"A1"});
}

} // namespace
