/*
 * Runs the deletion of stored events from the choice of period and filter to the entry in the
 * deletion history. The constructor stores a filter of its own, which EditFilter changes and
 * DestroyFilter removes again. Both delete buttons end in DeleteEvents, which switches alerts,
 * device inquiry and event windows off, deletes, records the count and switches them on again in
 * the same order. FBusy is the shared guard: while it is set, the buttons, reject and closeEvent
 * do nothing, which matters because the wait inside DeleteEvents lets other events through.
 */
#include "desk/monitoring/frmDeleteEvents.h"

#include "core/access/Door.h"
#include "core/audit/EventDeletionAudit.h"
#include "core/database/OBClient.h"
#include "core/events/EventEnumerator.h"
#include "core/events/EventMessage.h"
#include "core/hardware/DeviceManagerCall.h"
#include "core/model/Comment.h"
#include "core/model/ObjectEnumerator.h"
#include "core/personnel/CardHolder.h"
#include "core/reports/HardwareEventFilter.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/editors/frmEditEventFilter.h"
#include "desk/monitoring/frmAlertManager.h"
#include "desk/monitoring/frmEventList.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <exception>
#include <vector>

namespace kord {

const char* const SDeleteEventsCaption = "Delete events";
const char* const SDeletedEventsFilter = "Deleted events filter";
const char* const SConfirmDeleteEventsCaption = "Confirm delete events";
const char* const SDeleteSpecifiedEvents = "Delete specified events?";
const char* const SCannotDeleteEvents = "Cannot delete events, try again later";
const char* const SEventDeletionError = "Event deletion error";
const char* const SDeleteEventsInquiryError = "Delete events error at device inquiry control";
const char* const SInquryDevices = "Inqury devices";
const char* const SNoRightToDeleteEvents = "You have no right to delete events";
const char* const SDeletePeriodEmpty = "The period must start before it finishes";

namespace {

const char* const SDeletedEventsFilterError = "Deleted events filter error";
const char* const SEventDeletionHistoryError = "Event deletion history error";
constexpr double MillisecondsPerDay = 86400000.0;
constexpr int DialogMinWidth = 380;

// Day 0 of a stored date-time, so 1.0 is midnight one day later. Both conversions below must count
// from the same day.
QDate ModelEpoch() {
    return QDate(1899, 12, 30);
}

// A stored date-time (days since the epoch, the fraction the time of day) and the edits' local time.
QDateTime ToQDateTime(double moment) {
    // Floor keeps the time of day positive before the epoch too: 45000.75 is day 45000 at 0.75 *
    // 86400000 = 64800000 ms, or 18:00, and -0.25 is day -1, also at 18:00.
    const double day = std::floor(moment);
    auto msecs = static_cast<int64_t>(std::llround((moment - day) * MillisecondsPerDay));
    QDate date = ModelEpoch().addDays(static_cast<qint64>(day));
    // Rounding can reach a full 86400000 ms when the fraction is just below 1. QTime has no such
    // time, so it becomes midnight of the next day.
    if (msecs >= static_cast<int64_t>(MillisecondsPerDay)) {
        date = date.addDays(1);
        msecs -= static_cast<int64_t>(MillisecondsPerDay);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

// The reverse of ToQDateTime: 18:00 is 64800000 ms and adds 0.75 to the day number. Only the date
// and clock time shown count, not the time zone.
double ToModelDateTime(const QDateTime& value) {
    return static_cast<double>(ModelEpoch().daysTo(value.date())) +
           value.time().msecsSinceStartOfDay() / MillisecondsPerDay;
}

void AddNames(std::string& text, const char* title, const TOBSet* set) {
    // An empty set adds nothing, not even its title. Sets with members are joined as in
    // "cardholders: A, B; doors: C".
    if (!set || set->GetCount() == 0) return;
    std::string names;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        if (!names.empty()) names += ", ";
        names += GetModelObjectName(dynamic_cast<const TModelObject*>(set->GetItems(i)), "?");
    }
    if (!text.empty()) text += "; ";
    text += std::string(title) + ": " + names;
}

// Qt stacks override cursors, so each set needs exactly one restore. The destructor gives it on a
// raise too, and copying is barred because a copy would restore twice.
class TOverrideCursor {
public:
    TOverrideCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TOverrideCursor() { QApplication::restoreOverrideCursor(); }
    TOverrideCursor(const TOverrideCursor&) = delete;
    TOverrideCursor& operator=(const TOverrideCursor&) = delete;
};

} // namespace

TfrmDeleteEvents::TfrmDeleteEvents(QWidget* parent, TfrmAlertManager* alertManager)
    : QDialog(parent), FAlertManager(alertManager) {
    // The right is checked before anything is stored, so a refused operator leaves no filter
    // behind. SetPeriod comes last because it writes into the edits that CreateControls makes.
    CheckRight();
    setObjectName("frmDeleteEvents");
    setWindowTitle(tr(SDeleteEventsCaption));
    CreateFilter();
    CreateControls();
    SetPeriod(ProposedPeriod(NowDateTime()));
}

TfrmDeleteEvents::~TfrmDeleteEvents() {
    // A destructor must not let an exception out. After a successful DestroyFilter FFilter is null
    // and the block below is skipped; after a failed one it still gives back the reference taken
    // in CreateFilter.
    try {
        DestroyFilter();
    } catch (const std::exception&) {
        // Traced where it failed; the filter is left for the next run to remove.
    }
    if (FFilter) {
        TModelReadLock model;
        TOBPersistent::Unget(FFilter);
    }
}

void TfrmDeleteEvents::Execute(QWidget* parent, TfrmAlertManager* alertManager) {
    TfrmDeleteEvents form(parent, alertManager);
    form.exec();
    // Called explicitly so that a failure to remove the filter reaches the caller; the destructor
    // would swallow it.
    form.DestroyFilter();
}

void TfrmDeleteEvents::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    // Period and filter controls share this panel, so SetBusy can disable them in one step. OK and
    // Cancel lie outside it and are disabled by name.
    FControls = new QWidget(this);
    FControls->setObjectName("pnlControls");
    auto* controls = new QVBoxLayout(FControls);
    controls->setContentsMargins(0, 0, 0, 0);

    auto* period = new QGroupBox(tr("Period"), FControls);
    period->setObjectName("framePeriod1");
    auto* grid = new QGridLayout(period);
    const auto makeEdit = [period](const char* name) {
        auto* edit = new QDateTimeEdit(period);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat("dd.MM.yyyy HH:mm:ss");
        return edit;
    };
    dtpStart = makeEdit("dtpStart");
    dtpFinish = makeEdit("dtpFinish");
    grid->addWidget(new QLabel(tr("From:"), period), 0, 0);
    grid->addWidget(dtpStart, 0, 1);
    grid->addWidget(new QLabel(tr("To:"), period), 1, 0);
    grid->addWidget(dtpFinish, 1, 1);
    grid->setColumnStretch(2, 1);
    controls->addWidget(period);

    auto* filterRow = new QHBoxLayout();
    btnEventFilter = new QPushButton(tr("Event filter..."), FControls);
    btnEventFilter->setObjectName("btnEventFilter");
    btnDeleteAllEvents = new QPushButton(tr("DELETE  ALL  EVENTS"), FControls);
    btnDeleteAllEvents->setObjectName("btnDeleteAllEvents");
    filterRow->addWidget(btnEventFilter);
    filterRow->addStretch();
    filterRow->addWidget(btnDeleteAllEvents);
    controls->addLayout(filterRow);

    auto* buttons = new QHBoxLayout();
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    // Never disabled, so that it shows that the deletion runs.
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    layout->addWidget(FControls);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    setMinimumWidth(DialogMinWidth);

    connect(btnEventFilter, &QPushButton::clicked, this, [this] {
        try {
            EditFilter();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    // OK closes the dialog whatever came of it; an unusable period is asked again.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (FBusy) return;
        try {
            // Called only for its check; DeleteSpecified reads the period again. A bad period
            // returns here with the dialog still open.
            GetPeriod();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
            return;
        }
        try {
            DeleteSpecified();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
        accept();
    });
    // Unlike OK, this button does not close the dialog itself. DeleteAll does so when it succeeds,
    // so after an error or a "No" the dialog stays open.
    connect(btnDeleteAllEvents, &QPushButton::clicked, this, [this] {
        if (FBusy) return;
        try {
            DeleteAll();
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Asked when the dialog is built and again at the start of each deletion the operator requests.
void TfrmDeleteEvents::CheckRight() const {
    if (!OperatorRights().HasPermission(upDBA)) throw Exception(SNoRightToDeleteEvents);
}

void TfrmDeleteEvents::CreateFilter() {
    DoInTransaction(
        [this] {
            TOBStorage& storage = DatabaseClient().GetStorage();
            // A run that ended without closing its dialog left its filter behind.
            std::vector<TObjectId> leftovers;
            {
                // The comma operator runs InitMetadata before the class reference to its right is
                // read.
                TObjectEnumerator stored(storage,
                                         (THardwareEventFilter::InitMetadata(), _HardwareEventFilter));
                // Only the ids are collected here, and the enumerator is gone before the first
                // Destroy, so no object is removed while the storage is being enumerated. A filter
                // that has an owner is left alone even if it bears the same name.
                while (stored.MoveNext())
                    if (auto* filter = stored.GetCurrentAs<THardwareEventFilter>();
                        filter && !filter->GetOwner() && filter->GetName() == SDeletedEventsFilter)
                        leftovers.push_back(filter->GetObjectId());
            }
            for (const TObjectId& id : leftovers)
                if (auto* filter = storage.GetObjectAs<THardwareEventFilter>(id)) filter->Destroy();
            FFilter = TModelObject::CreateInStorage<THardwareEventFilter>(&storage, SDeletedEventsFilter);
        },
        SDeletedEventsFilterError, true);
    // DoInTransaction can return without having run the work, as when there is no database
    // connection, and the dialog is of no use without its filter.
    if (!FFilter) throw Exception(SCannotDeleteEvents);
    TModelReadLock model;
    // This reference keeps the filter object for the dialog's lifetime; DestroyFilter, or the
    // destructor after a failure, gives it back with Unget.
    FFilter->Get();
}

void TfrmDeleteEvents::DestroyFilter() {
    // Makes a second call harmless: after Execute has destroyed the filter, the destructor calls
    // this again.
    if (!FFilter) return;
    THardwareEventFilter* filter = FFilter;
    DoInTransaction([filter] { filter->Destroy(); }, SDeletedEventsFilterError, true);
    // Cleared only once the transaction has succeeded, so that after a raise the destructor still
    // knows the filter. The local copy serves the Unget that follows.
    FFilter = nullptr;
    TModelReadLock model;
    TOBPersistent::Unget(filter);
}

TInterval TfrmDeleteEvents::ProposedPeriod(double now) {
    // "Last day" is the day up to now; the proposal widens it to its whole days.
    const TInterval lastDay{now - 1, now};
    // With now = 45000.6 the last day runs from 44999.6 to 45000.6, and the proposal from 44999.0
    // to just before 45001.0: the whole of yesterday and today.
    return {std::floor(lastDay.Start), std::floor(lastDay.Finish) + 1 - MinimalTimeSpan};
}

TInterval TfrmDeleteEvents::GetPeriod() const {
    const TInterval period{ToModelDateTime(dtpStart->dateTime()), ToModelDateTime(dtpFinish->dateTime())};
    // Equal ends are refused as well, so a period always has some length.
    if (period.Start >= period.Finish) throw Exception(SDeletePeriodEmpty);
    return period;
}

void TfrmDeleteEvents::SetPeriod(const TInterval& period) {
    dtpStart->setDateTime(ToQDateTime(period.Start));
    dtpFinish->setDateTime(ToQDateTime(period.Finish));
}

void TfrmDeleteEvents::EditFilter() {
    if (FBusy) return;
    TfrmEditEventFilter::EditFilter(FFilter, true);
}

bool TfrmDeleteEvents::Confirmed() {
    QMessageBox box(QMessageBox::Question, tr(SConfirmDeleteEventsCaption), tr(SDeleteSpecifiedEvents),
                    QMessageBox::Yes | QMessageBox::No, this);
    // "No" is the default, so pressing Enter without reading deletes nothing; any answer but "Yes"
    // counts as a refusal.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TfrmDeleteEvents::DeleteSpecified() {
    if (FBusy) return;
    CheckRight();
    // Rights and period are checked before the question, so the operator is not asked to confirm
    // something that would then be refused.
    const TInterval period = GetPeriod();
    if (!Confirmed()) return;
    DeleteEvents(period);
}

void TfrmDeleteEvents::DeleteAll() {
    if (FBusy) return;
    CheckRight();
    if (!Confirmed()) return;
    // The filter is emptied only after the confirmation, so a "No" keeps the operator's choice. It
    // is a stored object, hence the transaction. Should the deletion fail afterwards, the filter
    // stays empty.
    DoInTransaction([this] { FFilter->Clear(); }, SDeletedEventsFilterError, true);
    DeleteEvents(TimeUniversum);
    accept();
}

// Sets the flag and the look of the dialog together. A range of 0 to 0 is how QProgressBar is told
// to show endless movement instead of a percentage.
void TfrmDeleteEvents::SetBusy(bool value) {
    FBusy = value;
    for (QWidget* control :
         {static_cast<QWidget*>(FControls), static_cast<QWidget*>(btnOk), static_cast<QWidget*>(btnCancel)})
        control->setEnabled(!value);
    // A busy bar while it runs; idle otherwise.
    ProgressBar1->setRange(0, value ? 0 : 100);
    ProgressBar1->setValue(0);
}

void TfrmDeleteEvents::reject() {
    // Escape arrives here without passing through the disabled Cancel button, so the flag has to
    // be tested as well.
    if (FBusy) return;
    QDialog::reject();
}

void TfrmDeleteEvents::closeEvent(QCloseEvent* event) {
    if (FBusy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Returning means only that the call is stored as pending, not that the service has carried it
// out. That is why DeleteEvents waits after switching off.
void TfrmDeleteEvents::SwitchInquiry(bool on) {
    DoInTransaction(
        [on] {
            auto* call = TModelObject::Create<TDeviceManagerCall>(nullptr, SInquryDevices);
            call->SetInquiry(on);
            call->SetState(rcsPending);
            call->RegisterSelf();
        },
        SDeleteEventsInquiryError, true);
}

void TfrmDeleteEvents::WaitForInquiryStop() {
    // A delay of zero or less skips the wait altogether, and then no local event loop runs.
    if (FInquiryStopDelay.count() <= 0) return;
    // The program goes on meanwhile; the dialog is disabled and refuses to close.
    QEventLoop loop;
    // The timer is the only thing here that ends the loop. SetBusy(true) must come before it,
    // since clicks are handled while it runs.
    QTimer::singleShot(FInquiryStopDelay, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives the names in the four sets, or "all events" when none of them has a member. The read lock
// is held while the filter's sets and the objects in them are read.
std::string TfrmDeleteEvents::SelectionText() const {
    TModelReadLock model;
    std::string text;
    AddNames(text, "cardholders", FFilter->GetCardHolders());
    AddNames(text, "event messages", FFilter->GetEventMessages());
    AddNames(text, "hardware", FFilter->GetHardware());
    AddNames(text, "doors", FFilter->GetDoors());
    return text.empty() ? std::string("all events") : text;
}

void TfrmDeleteEvents::DeleteEvents(const TInterval& interval) {
    if (FBusy) return;
    TOverrideCursor cursor;
    SetBusy(true);
    // Ends the busy state on every way out, including a raise from SetActive or SwitchInquiry
    // below. It is declared after the cursor, so the dialog is enabled before the cursor is
    // restored.
    struct TEndBusy {
        TfrmDeleteEvents* Form;
        ~TEndBusy() { Form->SetBusy(false); }
    } endBusy{this};

    // Off: an unconfirmed alert stops everything here, with nothing switched off.
    if (FAlertManager) FAlertManager->SetActive(false);
    {
        // An inquiry that cannot be switched off leaves the alerts on again and deletes nothing.
        TUndoOnFailure alertsOn([this] {
            if (FAlertManager) FAlertManager->SetActive(true);
        });
        SwitchInquiry(false);
    }
    // From here on things are switched off, so an error is kept instead of leaving the method; it
    // is raised again only after everything is back on.
    std::exception_ptr failure;
    int64_t count = 0;
    try {
        WaitForInquiryStop();
        TfrmEventList::SetEventWindowsEnabled(false);
        // Taken before the deletion starts, so the history describes the choice as it stood when
        // the events were picked.
        const std::string selection = SelectionText();
        try {
            // Both locks last to the end of this block. The enumerator is declared after them and
            // so is destroyed while they are still held; the read lock covers only its creation.
            TWindowNotifierLock notifications;
            TDatabaseClientLock client;
            if (!client.Locked()) throw Exception(SCannotDeleteEvents);
            std::unique_ptr<TEventEnumerator> events;
            {
                TModelReadLock model;
                events = FFilter->GetEnumerator(interval);
            }
            // A procedure set from outside replaces the normal deletion entirely, and its answer
            // is the number recorded in the history.
            count = FDeleteProcedure ? FDeleteProcedure(*events) : events->Delete();
        } catch (...) {
            // The real cause goes to the trace, while the caller gets only the general message.
            // The refusal of the client lock above passes through here too.
            TraceException(SEventDeletionError);
            throw Exception(SCannotDeleteEvents);
        }
        // Recorded once the events are gone, with their number.
        DoInTransaction(
            [&] {
                // This is a transaction of its own, after the deletion: if it fails, the error is
                // reported although the events are already gone.
                RecordEventDeletion(interval, selection, count,
                                    DatabaseClient().GetStorage().GetCurrentUserName());
            },
            SEventDeletionHistoryError, true);
    } catch (...) {
        failure = std::current_exception();
    }

    // On again in the same order, also after a failure; the first failure is the one reported.
    if (FAlertManager) FAlertManager->SetActive(true);
    // Caught separately so that the event windows are enabled even when this fails. Its error is
    // kept only if nothing failed earlier, so the operator sees the first cause.
    try {
        SwitchInquiry(true);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    TfrmEventList::SetEventWindowsEnabled(true);
    if (failure) std::rethrow_exception(failure);
}

} // namespace kord
