/*
 * A diagnostic window for database administrators: it dumps stored objects into the trace,
 * switches the modification trace, shows object and heap figures, tests the window notifications
 * and sends card commands for all visitors. The notification test and the activation run pump
 * events while they are still on the stack, so clicks and timers arrive in the middle of them;
 * disabled buttons, FActivating and FStopActivating keep such calls from nesting. Model data is
 * gathered under a TModelReadLock in short blocks that end before any dialog or card command
 * starts. The activation carries object ids from step to step and looks each object up again.
 */
#include "desk/main/frmDebugWindow.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBModification.h"
#include "core/database/objects/OBPersistent.h"
#include "core/database/objects/OBStorage.h"
#include "core/database/objects/PersistentMonitor.h"
#include "core/database/objects/PersistentText.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/personnel/Visitor.h"
#include "core/registry/KordRegistry.h"
#include "desk/common/GUIUtilities.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/frmCardCommandProgress.h"
#include "desk/editors/frmEditCardHolder.h"
#include "rtl/Exception.h"
#include "rtl/Trace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <charconv>
#include <malloc.h>

namespace kord {

namespace {

// The heap's figures as the C library keeps them; the allocator has no uncommitted space, unused
// blocks, overhead or error code to show.
QString HeapStatusText() {
    const struct mallinfo2 info = mallinfo2();
    const auto line = [](const char* name, size_t value) {
        return QString("%1 = %2\n").arg(name).arg(value);
    };
    // Blocks mapped on their own (hblkhd) are not part of arena, so they are added to both the
    // total and the allocated figure. With arena 1000, hblkhd 400, uordblks 700, fordblks 300 and
    // fsmblks 20, the lines show 1400, 1400, 1100, 300, 20 and 280.
    return line("TotalAddrSpace", info.arena + info.hblkhd) +
           line("TotalCommitted", info.arena + info.hblkhd) +
           line("TotalAllocated", info.uordblks + info.hblkhd) + line("TotalFree", info.fordblks) +
           line("FreeSmall", info.fsmblks) + line("FreeBig", info.fordblks - info.fsmblks);
}

// A whole decimal number, nothing else.
bool ParseObjectNumber(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The parse must use up the whole text: "42" passes, while for "42a" it stops at the letter
    // and the text is then taken as a class name. A number too large for 64 bits sets an error
    // code and is refused as well. A leading minus is accepted, a plus or a blank is not.
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

} // namespace

// Both are needed: the switch in the registry and the administrator permission of the operator.
bool TfrmDebugWindow::IsWanted() {
    return KordRegistry().Data()->DebugWindow && OperatorRights().HasPermission(upDBA);
}

// Returns null when the window is not wanted, so the caller must test the result. Closing the
// window only hides it, as WA_DeleteOnClose is not set; a parent deletes it along with itself.
TfrmDebugWindow* TfrmDebugWindow::Open(QWidget* parent) {
    if (!IsWanted()) return nullptr;
    auto* window = new TfrmDebugWindow(parent);
    window->show();
    return window;
}

TfrmDebugWindow::TfrmDebugWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmDebugWindow");
    setWindowTitle("Debug window");
    const auto button = [this](const char* name, const char* caption) {
        auto* made = new QPushButton(caption, this);
        made->setObjectName(name);
        return made;
    };
    btDumpObjects = button("btDumpObjects", "Dump registered objects");
    edObject = new QLineEdit(this);
    edObject->setObjectName("edObject");
    edObject->setPlaceholderText("Class name or object id");
    btDumpObject = button("btDumpObject", "Dump specified object");
    auto* trace = new QGroupBox(" Modification trace ", this);
    trace->setObjectName("gbModificationTrace");
    cbTraceModificationCommit = new QCheckBox("Commit", trace);
    cbTraceModificationCommit->setObjectName("cbTraceModificationCommit");
    // The boxes take their state from the global flags before the toggled handlers are connected,
    // so this does not write the flags back.
    cbTraceModificationCommit->setChecked(TraceModificationCommit);
    cbTraceModificationApply = new QCheckBox("Apply", trace);
    cbTraceModificationApply->setObjectName("cbTraceModificationApply");
    cbTraceModificationApply->setChecked(TraceModificationApply);
    auto* traceLayout = new QHBoxLayout(trace);
    traceLayout->addWidget(cbTraceModificationCommit);
    traceLayout->addWidget(cbTraceModificationApply);
    stPersistentObjectCount = new QLabel("0 objects in memory", this);
    stPersistentObjectCount->setObjectName("stPersistentObjectCount");
    auto* heap = new QGroupBox("Heap status", this);
    heap->setObjectName("gbHeapStatus");
    mHeapStatus = new QPlainTextEdit(heap);
    mHeapStatus->setObjectName("mHeapStatus");
    mHeapStatus->setReadOnly(true);
    (new QVBoxLayout(heap))->addWidget(mHeapStatus);
    btSendNotifications = button("btSendNotifications", "Send notifications");
    btActivateAllVisitors = button("btActivateAllVisitors", "Activate all visitors");
    btDeactivateAllVisitors = button("btDeactivateAllVisitors", "Deactivate all visitors");
    stActivatedVisitorsCount = new QLabel("0 visitors activated", this);
    stActivatedVisitorsCount->setObjectName("stActivatedVisitorsCount");
    // Without the service's card requests in this program there is nothing behind the two commands.
    btActivateAllVisitors->setEnabled(TfrmCardCommandProgress::Available(ccActivate));
    btDeactivateAllVisitors->setEnabled(TfrmCardCommandProgress::Available(ccDeactivate));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    tmPersistentObjectCountUpdate = new QTimer(this);
    tmPersistentObjectCountUpdate->setObjectName("tmPersistentObjectCountUpdate");
    tmPersistentObjectCountUpdate->setInterval(1000);

    auto* layout = new QGridLayout(this);
    layout->addWidget(btDumpObjects, 0, 0, 1, 2);
    layout->addWidget(edObject, 1, 0);
    layout->addWidget(btDumpObject, 1, 1);
    layout->addWidget(trace, 2, 0, 1, 2);
    layout->addWidget(stPersistentObjectCount, 3, 0, 1, 2);
    layout->addWidget(heap, 4, 0, 1, 2);
    layout->addWidget(btSendNotifications, 5, 0, 1, 2);
    layout->addWidget(btActivateAllVisitors, 6, 0);
    layout->addWidget(btDeactivateAllVisitors, 6, 1);
    layout->addWidget(stActivatedVisitorsCount, 7, 0, 1, 2);
    layout->addWidget(StatusBar1, 8, 0, 1, 2);

    QObject::connect(btDumpObjects, &QPushButton::clicked, this, [] { PersistentMonitor().DumpObjects(); });
    QObject::connect(btDumpObject, &QPushButton::clicked, this, [this] {
        // An empty dump covers several cases alike: no text, no connection, or no object found.
        const std::string dump = DumpSpecified(edObject->text().trimmed().toStdString());
        StatusBar1->showMessage(dump.empty() ? "Nothing to dump" : "Dumped into the trace");
    });
    QObject::connect(cbTraceModificationCommit, &QCheckBox::toggled, this,
                     [](bool on) { TraceModificationCommit = on; });
    QObject::connect(cbTraceModificationApply, &QCheckBox::toggled, this,
                     [](bool on) { TraceModificationApply = on; });
    QObject::connect(btSendNotifications, &QPushButton::clicked, this, [this] {
        // SendNotifications processes events while it waits, so a second click would start a test
        // inside the running one. The button is enabled again after success and after a reported
        // error.
        btSendNotifications->setEnabled(false);
        try {
            SendNotifications();
            QMessageBox::information(this, windowTitle(), "OK");
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        }
        btSendNotifications->setEnabled(true);
    });
    QObject::connect(btActivateAllVisitors, &QPushButton::clicked, this, [this] {
        // The same button starts and stops the run. ActivateAllVisitors runs nested event loops,
        // so a click during a run arrives here while that call is still active; it only raises the
        // flag, which the run tests at its next step.
        if (FActivating) {
            FStopActivating = true;
            return;
        }
        ActivateAllVisitors();
    });
    QObject::connect(btDeactivateAllVisitors, &QPushButton::clicked, this,
                     [this] { DeactivateAllVisitors(); });
    QObject::connect(tmPersistentObjectCountUpdate, &QTimer::timeout, this, [this] { UpdateFigures(); });
    // Fills the figures at once, as the timer first fires a second later.
    UpdateFigures();
    tmPersistentObjectCountUpdate->start();
}

TfrmDebugWindow::~TfrmDebugWindow() {
    // The notifier must not keep a pointer to a window that is gone.
    UnregisterHandle(this);
}

void TfrmDebugWindow::UpdateFigures() {
    stPersistentObjectCount->setText(QString("%1 objects in memory").arg(PersistentMonitor().GetCount()));
    mHeapStatus->setPlainText(HeapStatusText());
}

// Builds the text while the model is locked and writes it to the trace after the lock is released.
// The text is also returned, so that the caller can tell whether anything was found.
std::string TfrmDebugWindow::DumpSpecified(const std::string& text) {
    if (text.empty() || !DatabaseClient().GetConnected()) return {};
    TOBStorage& storage = DatabaseClient().GetStorage();
    std::string lines;
    {
        TModelReadLock model;
        // A number names an object by its id, looked up among the objects the storage holds.
        int64_t id = 0;
        // A text that parses as a number is looked up as an id only; if no object has it, no class
        // name is tried.
        if (ParseObjectNumber(text, id)) {
            if (TOBPersistent* object = storage.FindObject(TObjectId(id))) lines = PersistentToStr(*object);
        } else {
            // Class names are compared exactly, letter case included, and the objects found are
            // joined by line breaks.
            const TOBStorage::TObjectsSnapshot objects = storage.GetRegisteredObjects();
            for (TOBPersistent* object : objects)
                if (object->GetClassName() == text)
                    lines += (lines.empty() ? "" : "\r\n") + PersistentToStr(*object);
        }
    }
    if (lines.empty()) return {};
    Trace("\r\n--------- Dump start --------\r\n" + lines + "\r\n--------- Dump end --------", tlInformation);
    return lines;
}

// Takes every window notification as handled, but records the object only for an nmShowOrSelect
// sent by this window. Notifications from other senders therefore cannot pass for the answer
// SendNotifications waits for.
bool TfrmDebugWindow::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    if (notification.GetKind() == nmShowOrSelect && notification.GetSender() == static_cast<TObject*>(this))
        FReceived = notification.GetObject();
    return true;
}

// Measures whether notifications make the round trip: two cardholders in turn, 100 rounds, so 200
// notifications, each given about one second to come back to event(). The first one missing ends
// the test with an exception.
void TfrmDebugWindow::SendNotifications() {
    std::vector<TCardHolder*> holders;
    {
        TModelReadLock model;
        for (int32_t i = 0; Personnel && i < Personnel->GetCount() && holders.size() < 2; ++i)
            holders.push_back(Personnel->GetCardHolder(i));
    }
    if (holders.size() < 2) throw Exception("Two cardholders are needed");
    // Ends the registration on every way out, including the exception thrown when an answer is
    // missing.
    struct TRegistration {
        TfrmDebugWindow* Window;
        ~TRegistration() { UnregisterHandle(Window); }
    } registration{this};
    RegisterHandle(this, NotificationMask(nmShowOrSelect), _CardHolder);
    // Sent without a sender, so event() does not record it as an answer.
    WindowNotifier().Notify(nmShowOrSelect, holders[1]);
    for (int round = 0; round < 100; ++round)
        for (TCardHolder* holder : holders) {
            const QString start = QTime::currentTime().toString("hh:mm:ss.zzz");
            // Cleared before sending, so that only a notification handled from here on can end the
            // wait.
            FReceived = nullptr;
            WindowNotifier().Notify(nmShowOrSelect, holder, this);
            QElapsedTimer waited;
            waited.start();
            while (FReceived != static_cast<TObject*>(holder)) {
                if (waited.elapsed() > 1000)
                    throw Exception(
                        QString("The notification sent at %1 to window %2 about %3 did not come back")
                            .arg(start)
                            .arg(reinterpret_cast<quintptr>(this), 0, 16)
                            .arg(QString::fromStdString(holder->GetName()))
                            .toStdString());
                // The notification reaches event() through this thread's event loop; a wait that
                // did not process events would block the very thing it waits for. The limit of 10
                // ms brings control back to the time check above.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
    StatusBar1->showMessage("OK");
}

namespace {

// The ids of the cardholders, in the order of the personnel; looked up again at each step, since
// another workstation may delete one meanwhile.
std::vector<TObjectId> PersonnelIds() {
    // Takes its own read lock, also when the caller already holds one, as DeactivateAllVisitors
    // does; the lock must therefore allow nesting in one thread.
    std::vector<TObjectId> ids;
    TModelReadLock model;
    for (int32_t i = 0; Personnel && i < Personnel->GetCount(); ++i)
        ids.push_back(Personnel->GetCardHolder(i)->GetObjectId());
    return ids;
}

// The cardholder of that id while it is stored, none otherwise.
TCardHolder* StoredCardHolder(TObjectId id) {
    // Asked anew on each call, because the connection may end between two steps of a run. An id
    // that now belongs to something other than a cardholder gives null through the cast.
    if (!DatabaseClient().GetConnected()) return nullptr;
    return dynamic_cast<TCardHolder*>(DatabaseClient().GetStorage().FindObject(id));
}

// A set of no storage holding the cards (it shares them; clearing it leaves them as they are).
struct TCardsToSend {
    TCardsToSend() : Cards(TCardSet::Create(nullptr, false)) {}
    ~TCardsToSend() {
        TModelReadLock model;
        Cards->Clear();
        Cards->Destroy();
    }
    // The destructor destroys the set, so a copy would destroy the same set twice.
    TCardsToSend(const TCardsToSend&) = delete;
    TCardsToSend& operator=(const TCardsToSend&) = delete;

    // To be called under a model read lock, as both callers do. A holder without a card set adds
    // nothing.
    void AddCardsOf(const TCardHolder& holder) {
        for (int32_t i = 0; holder.GetCards() && i < holder.GetCards()->GetCount(); ++i)
            Cards->Add(holder.GetCards()->GetCard(i));
    }

    TCardSet* Cards;
};

} // namespace

// Sends the cards person by person, so that the run can be watched and stopped between two of
// them. The list of ids is fixed at the start: people added later are not reached, and those
// deleted meanwhile are passed over.
void TfrmDebugWindow::ActivateAllVisitors() {
    if (FActivating || !TfrmCardCommandProgress::Available(ccActivate)) return;
    if (QMessageBox::question(this, windowTitle(), "Activate the cards of every visitor?") !=
        QMessageBox::Yes)
        return;
    const std::vector<TObjectId> ids = PersonnelIds();
    // Set only after the question is answered with Yes; from here on a click on the button means
    // stop.
    FActivating = true;
    FStopActivating = false;
    btActivateAllVisitors->setText("Stop");
    btDeactivateAllVisitors->setEnabled(false);
    int visitors = 0;
    for (size_t i = 0; i < ids.size() && !FStopActivating; ++i) {
        // The pause lets the program draw and answer meanwhile, and the operator stop the run.
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
        // Stop may have been pressed during the pause. Without this test one more visitor would be
        // sent before the loop condition saw the flag.
        if (FStopActivating) break;
        TCardsToSend cards;
        QString name;
        {
            // Covers the lookup and the copying of name and cards, and ends before the command
            // runs, so the model is not locked while the progress is shown.
            TModelReadLock model;
            if (auto* holder = StoredCardHolder(ids[i])) {
                name = QString::fromStdString(holder->GetName());
                if (dynamic_cast<TVisitor*>(holder)) cards.AddCardsOf(*holder);
            }
        }
        // Other cardholders and visitors without cards send nothing, yet they count as processed
        // in the text below.
        if (cards.Cards->GetCount() > 0) {
            ++visitors;
            // Closing the progress window stops the run as well.
            if (!TfrmCardCommandProgress::RunQuiet(ccActivate, cards.Cards, this)) FStopActivating = true;
        }
        // At i = 4 with 20 ids and the third visitor that has cards, the text begins "5 of 20
        // persons processed (3-th visitor". For a deleted person the name stays empty.
        stActivatedVisitorsCount->setText(QString("%1 of %2 persons processed (%3-th visitor %4)")
                                              .arg(i + 1)
                                              .arg(ids.size())
                                              .arg(visitors)
                                              .arg(name));
    }
    FActivating = false;
    btActivateAllVisitors->setText("Activate all visitors");
    btDeactivateAllVisitors->setEnabled(TfrmCardCommandProgress::Available(ccDeactivate));
}

// Unlike the activation, gathers the cards of all visitors into one set and sends them with a
// single command after one question.
void TfrmDebugWindow::DeactivateAllVisitors() {
    if (FActivating || !TfrmCardCommandProgress::Available(ccDeactivate)) return;
    // Declared outside the locked block because the set has to last until the command has run,
    // while the lock must not.
    TCardsToSend cards;
    {
        TModelReadLock model;
        // The ids are read once, before the first step; each is then looked up, and whatever is
        // not a visitor is skipped.
        for (const TObjectId id : PersonnelIds())
            if (auto* visitor = dynamic_cast<TVisitor*>(StoredCardHolder(id))) cards.AddCardsOf(*visitor);
    }
    if (cards.Cards->GetCount() == 0) {
        QMessageBox::information(this, windowTitle(), SNoCardsToDeactivate);
        return;
    }
    // The number asked about is that of the cards in the set, not of the visitors: two visitors
    // with three different cards each give 6.
    if (QMessageBox::question(
            this, windowTitle(),
            QString("Deactivate the %1 cards of every visitor?").arg(cards.Cards->GetCount())) !=
        QMessageBox::Yes)
        return;
    TfrmCardCommandProgress::Run(ccDeactivate, cards.Cards, this);
}

} // namespace kord
