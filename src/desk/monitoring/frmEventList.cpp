/*
 * Runs an event window: the window keeps the list of held hardware events, and a Qt table model
 * asks it for text and colour on demand. Events come in by two ways that meet in AddEvent: a
 * reload reads the event log and appends, while a notification of a new event goes through
 * NewEvent to the top. AddEvent applies the filters and the size limit and only marks the list as
 * changed; RepaintTick later brings the view into line. Where both locks are needed, the model's
 * read lock comes before FLock, which also guards the row descriptor's binding. A list of open
 * windows, a number counter and an on/off switch are shared by the windows.
 */
#include "desk/monitoring/frmEventList.h"

#include "core/database/OBClient.h"
#include "core/database/objects/OBTransaction.h"
#include "core/descriptors/HardwareEventDescriptor.h"
#include "core/descriptors/TableDescriptor.h"
#include "core/events/ADOEventCollection.h"
#include "core/events/EventMessage.h"
#include "core/events/HardwareEvent.h"
#include "core/hardware/Device.h"
#include "core/hardware/PhysicalAccessPoint.h"
#include "core/hardware/PhysicalDoor.h"
#include "core/model/Comment.h"
#include "core/personnel/Card.h"
#include "core/personnel/CardHolder.h"
#include "core/registry/KordRegistry.h"
#include "core/reports/HardwareEventFilter.h"
#include "core/settings/Settings.h"
#include "core/time/DateTime.h"
#include "desk/common/DesktopStorage.h"
#include "desk/common/GraphicsConversion.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "desk/editors/frmEditEventFilter.h"
#include "desk/reports/frmReportGenerationProgress.h"
#include "rtl/Trace.h"
#include "rtl/WindowNotifier.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace kord {

const char* const SEventListCaption = "Event list";
const char* const SEventWindowNumberFmt = "Event window #%d";
const char* const SShowHardwareEventError = "Show hardware event error";
const char* const SEventListColumnsDraggingError = "Event list columns dragging error";
const char* const SEventListColumnsSavingError = "Event list columns saving error";
const char* const SEventWindowClosingException = "Event window closing exception";
const char* const SConfirmEventWindowClosing = "Confirm event window closing";
const char* const SCloseEventWindowQuestion = "Close event window and lose its event filter?";
const char* const SExecutingQuery = "Executing query...";

namespace {

constexpr int RepaintInterval = 100;
// One bit per notification kind: the window registers for created and changed objects and for no
// other kind.
constexpr uint32_t NotificationKinds = (1u << nmCreated) | (1u << nmChanged);

// The open windows (not owned), the last window number tried (never lowered while the program runs) and
// whether events may be listed (not while the event log is being deleted).
std::vector<TfrmEventList*> EventWindowList;
int EventWindowCounter = 0;
bool EventWindowsEnabledFlag = true;

// Asked anew for each added event and each fill, so a changed setting takes effect without
// reopening the window. Without a settings object the limit is 100.
int32_t EventListSize() {
    return Settings ? Settings->GetEventListSize() : 100;
}

// Counts on until a number gives a caption that no open window has. With the counter at 2 and a
// restored window already called "Event window #3", the next new window becomes #4.
std::string NextWindowName() {
    for (;;) {
        ++EventWindowCounter;
        char text[64];
        std::snprintf(text, sizeof text, SEventWindowNumberFmt, EventWindowCounter);
        const std::string name = text;
        const bool taken = std::any_of(EventWindowList.begin(), EventWindowList.end(), [&](TfrmEventList* w) {
            return w->windowTitle().toStdString() == name;
        });
        if (!taken) return name;
    }
}

// The date and time as the operator reads them in the progress dialog.
std::string DateTimeText(double dateTime) {
    return FormatDateTime("dd.mm.yyyy hh:nn:ss", dateTime);
}

// A new table descriptor with the event window's default columns.
TTableDescriptor* CreateTableDescriptor(const std::string& name) {
    TOBStorage* storage = &DatabaseClient().GetStorage();
    auto* row = TDataDescriptor::Create<THardwareEventDescriptor>(DataDescriptors, name, nullptr);
    auto* table = TModelObject::CreateInStorage<TTableDescriptor>(storage, name);
    table->SetRowDescriptor(row);
    // Card, card holder and visitor are shown through the first child of their item, not through
    // the item itself. ObjectAt relies on the same choice when it matches a column.
    const auto first = [&](int32_t item) { return row->GetChild(item)->GetChild(0); };
    for (TDataDescriptor* column :
         {row->GetChild(heiDateTime), row->GetChild(heiMessage), row->GetChild(heiPlace), first(heiCard),
          row->GetChild(heiCardCode), first(heiCardHolder), first(heiVisitor), row->GetChild(heiDevice),
          row->GetChild(heiComment), row->GetChild(heiVideo)})
        table->GetVisibleColumns()->Add(column);
    // The first child stands in for its item as a column, so it takes over the item's caption for
    // the header.
    for (int32_t item : {heiCard, heiCardHolder, heiVisitor})
        first(item)->SetCaption(row->GetChild(item)->GetCaption());
    return table;
}

} // namespace

// The rows ask the window for their text on demand; the row count follows the window on the tick.
class TfrmEventList::TModel : public QAbstractTableModel {
public:
    explicit TModel(TfrmEventList& window) : QAbstractTableModel(&window), FWindow(window) {}

    // A flat table: Qt asks for the children of a cell with a valid parent, and the answer must be
    // 0 there.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(FCaptions.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !EventWindowsEnabledFlag || FWindow.FPaintingSuspended) return {};
        if (role == Qt::DisplayRole)
            return QString::fromStdString(FWindow.CellText(index.row(), index.column()));
        if (role == Qt::ForegroundRole) {
            // The read lock spans the lookup and the use of the event, since GetEvent gives back a
            // bare pointer. An event being destroyed or without a message keeps the default
            // colour.
            TModelReadLock model;
            THardwareEvent* event = FWindow.GetEvent(index.row());
            if (event && event->GetState() != osDestruction && event->GetMsg())
                return ColorToQColor(event->GetMsg()->GetColor());
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < static_cast<int>(FCaptions.size()))
            return FCaptions[static_cast<size_t>(section)];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // A reset with new columns also sets the row count to 0. The caller has to mark the list as
    // changed and run a tick afterwards, or the listed events stay out of view.
    void SetColumns(QStringList captions) {
        beginResetModel();
        FCaptions = std::move(captions);
        FRows = 0;
        endResetModel();
    }
    // Rows are added or removed at the end only: going from 3 to 5 inserts rows 3 and 4, going
    // from 5 to 2 removes rows 2 to 4. New events really enter at the top, so the contents shift
    // and the tick follows this with Repaint.
    void SetRowCount(int rows) {
        if (rows > FRows) {
            beginInsertRows({}, FRows, rows - 1);
            FRows = rows;
            endInsertRows();
        } else if (rows < FRows) {
            beginRemoveRows({}, rows, FRows - 1);
            FRows = rows;
            endRemoveRows();
        }
    }
    void Repaint() {
        // Without a row and a column there is no valid corner index to announce.
        if (FRows > 0 && !FCaptions.isEmpty())
            emit dataChanged(index(0, 0), index(FRows - 1, static_cast<int>(FCaptions.size()) - 1));
    }
    int Rows() const { return FRows; }

private:
    TfrmEventList& FWindow;
    QStringList FCaptions;
    int FRows = 0;
};

// The filter and the table descriptor are created under the same name in one transaction. FStored
// stays false, so CloseWindow destroys both again unless SetStored is called before.
TfrmEventList::TfrmEventList(QWidget* parent) : QWidget(parent) {
    const std::string name = NextWindowName();
    DoInTransaction(
        [&] {
            FFilter =
                TModelObject::CreateInStorage<THardwareEventFilter>(&DatabaseClient().GetStorage(), name);
            FTableDescriptor = CreateTableDescriptor(name);
        },
        "Event window creation error", true);
    Initialize();
}

// FStored is true from the start: closing then saves the column widths and does not destroy the
// filter and the descriptors.
TfrmEventList::TfrmEventList(QWidget* parent, TTableDescriptor* tableDescriptor, THardwareEventFilter* filter)
    : QWidget(parent), FFilter(filter), FTableDescriptor(tableDescriptor), FStored(true) {
    Initialize();
}

// The order matters: the holds on filter and descriptor come first, the controls must exist before
// RebuildColumns uses header and model, and the window joins the notifications and the window list
// last. The holds are given back in the destructor; the class read lock and the list entry in
// CloseWindow, or in the destructor if the window was never closed.
void TfrmEventList::Initialize() {
    setObjectName("frmEventList");
    // Closing does not delete the widget, so the object outlives CloseWindow and its owner has to
    // delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    {
        TModelReadLock model;
        FFilter->Get();
        FTableDescriptor->Get();
        // May end up null when the row descriptor is of another type. The column filters then let
        // every event pass, and cells stay blank.
        FRowDescriptor = dynamic_cast<THardwareEventDescriptor*>(FTableDescriptor->GetRowDescriptor());
        setWindowTitle(QString::fromStdString(FFilter->GetName()));
    }
    CreateControls();
    RebuildColumns();
    RegisterHandle(this, NotificationKinds, _HardwareEvent);
    THardwareEvent::LockHardwareEventClassForRead();
    EventWindowList.push_back(this);
}

TfrmEventList::~TfrmEventList() {
    // CloseWindow sets FClosed and has then already left the window list and released the class
    // read lock; a second unlock would upset the balance of the pair.
    if (!FClosed) {
        EventWindowList.erase(std::remove(EventWindowList.begin(), EventWindowList.end(), this),
                              EventWindowList.end());
        THardwareEvent::UnlockHardwareEventClassForRead();
    }
    UnregisterHandle(this);
    {
        // The child widgets still exist here, as the QWidget base deletes them later, so
        // ClearEvents can still use the view and its model.
        TModelReadLock model;
        ClearEvents();
        TOBPersistent::Unget(FFilter);
        TOBPersistent::Unget(FTableDescriptor);
    }
}

void TfrmEventList::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvHardwareEvents = new QTableView(this);
    lvHardwareEvents->setObjectName("lvHardwareEvents");
    FModel = new TModel(*this);
    lvHardwareEvents->setModel(FModel);
    lvHardwareEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHardwareEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHardwareEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHardwareEvents->setShowGrid(false);
    lvHardwareEvents->setWordWrap(false);
    lvHardwareEvents->verticalHeader()->hide();
    lvHardwareEvents->verticalHeader()->setDefaultSectionSize(lvHardwareEvents->fontMetrics().height() + 4);
    lvHardwareEvents->horizontalHeader()->setSectionsMovable(true);
    lvHardwareEvents->horizontalHeader()->setHighlightSections(false);
    lvHardwareEvents->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lvHardwareEvents);

    pmEventWindow = new QMenu(this);
    pmEventWindow->setObjectName("pmEventWindow");
    Font1 = new QAction(tr("Font..."), this);
    Font1->setObjectName("Font1");
    connect(Font1, &QAction::triggered, this, [this] {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, lvHardwareEvents->font(), this);
        if (ok) ApplyFont(font);
    });
    connect(lvHardwareEvents, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        raise();
        // The menu is built afresh at each click. Clearing it does not delete Font1 because the
        // window is that action's parent, so it can be added again below.
        pmEventWindow->clear();
        // The main window's commands for the active event window; those it hides stay hidden here.
        if (IMainWindowSite* site = MainWindowSite()) {
            site->UpdateActions();
            for (const char* name : {"acEventWindowPhotoverification", "acEventWindowVideoverification",
                                     "acEventWindowFilter", "acEventWindowColumns"})
                if (QAction* action = site->GetAction(name)) pmEventWindow->addAction(action);
        }
        pmEventWindow->addAction(Font1);
        pmEventWindow->popup(lvHardwareEvents->viewport()->mapToGlobal(at));
    });
    connect(lvHardwareEvents, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { ShowObjectAt(index.row(), index.column()); });
    connect(lvHardwareEvents->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowSelected(); });
    connect(lvHardwareEvents->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        // Qt does not let an exception travel from a slot through its event loop, so a failed save
        // of the dragged columns ends here in a message box.
        try {
            ColumnsDragged();
        } catch (const std::exception& e) {
            QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
        }
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(RepaintInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { RepaintTick(); });
    Timer1->start();
}

const std::vector<TfrmEventList*>& TfrmEventList::EventWindows() {
    return EventWindowList;
}

bool TfrmEventList::GetEventWindowsEnabled() {
    return EventWindowsEnabledFlag;
}

// The flag and the lists must change in this order. Enabling raises the flag first because
// AddEvent refuses events while it is down. Disabling empties the lists first because
// DeleteEventAt releases an event's hold only while the flag is up.
void TfrmEventList::SetEventWindowsEnabled(bool value) {
    if (value) {
        EventWindowsEnabledFlag = true;
        ReloadAllWindows();
    } else {
        for (TfrmEventList* window : std::vector<TfrmEventList*>(EventWindowList)) {
            TModelReadLock model;
            window->ClearEvents();
        }
        EventWindowsEnabledFlag = false;
    }
}

void TfrmEventList::ReloadAllWindows() {
    // Walks a copy, so the loop's iterators stay valid if a window opens or closes during a
    // reload.
    for (TfrmEventList* window : std::vector<TfrmEventList*>(EventWindowList))
        window->ReloadEvents();
}

std::string TfrmEventList::GetFillCaption() const {
    return windowTitle().toStdString();
}

// --- The list -----------------------------------------------------------------------------------------

int TfrmEventList::GetEventCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FEvents.size());
}

// The pointer carries no hold of its own: it is covered only as long as the list, or the caller,
// holds the event. An index out of range gives null.
THardwareEvent* TfrmEventList::GetEvent(int index) const {
    std::lock_guard lock(FLock);
    return index >= 0 && index < static_cast<int>(FEvents.size()) ? FEvents[static_cast<size_t>(index)]
                                                                  : nullptr;
}

int TfrmEventList::IndexOfEvent(const THardwareEvent* event) const {
    std::lock_guard lock(FLock);
    const auto at = std::find(FEvents.begin(), FEvents.end(), event);
    return at == FEvents.end() ? -1 : static_cast<int>(at - FEvents.begin());
}

// Binds the shared row descriptor to the event and asks it whether the column filters pass.
// AddEvent calls this with FLock held, so that CellText cannot bind another event in between. The
// guard unbinds on return and on an exception alike.
bool TfrmEventList::PassesColumnFilters(THardwareEvent* event) {
    if (!FRowDescriptor) return true;
    struct TUnbind {
        THardwareEventDescriptor* Row;
        ~TUnbind() { Row->Unbind(); }
    } unbind{FRowDescriptor};
    FRowDescriptor->BindEvent(event);
    return FRowDescriptor->GetPassFilter();
}

// Returns true only when the event was really listed, and NewEvent starts its reactions on that
// answer. Callers hold the model's read lock. FLock is recursive, so DeleteEventAt may take it
// again inside.
bool TfrmEventList::AddEvent(THardwareEvent* event, bool append) {
    std::lock_guard lock(FLock);
    if (!event || !EventWindowsEnabledFlag) return false;
    // Read by the fill after it came in live (or the other way round): listed once.
    if (std::find(FEvents.begin(), FEvents.end(), event) != FEvents.end()) return false;
    if (!FFilter->IsAcceptEvent__(event) || !PassesColumnFilters(event)) return false;
    const int size = EventListSize();
    // The fill adds at the old end of the list, so a full list turns the event away here and no
    // listed one has to make room.
    if (append && static_cast<int>(FEvents.size()) >= size) return false;
    // Set with FLock held: a tick that clears the flag right now still waits for the lock in
    // GetEventCount and so counts the new event.
    FListChanged = true;
    // Makes room for one event: with a size of 100 and 100 listed, the last goes and the new one
    // makes 100 again. If the setting was lowered from 100 to 50, this loop drops 51 events at
    // once.
    while (!FEvents.empty() && static_cast<int>(FEvents.size()) >= size)
        DeleteEventAt(static_cast<int>(FEvents.size()) - 1);
    // The list's own hold, given back in DeleteEventAt.
    event->Get();
    if (append)
        FEvents.push_back(event);
    else
        FEvents.insert(FEvents.begin(), event);
    return true;
}

// Takes the event out and gives back the hold from AddEvent, the latter only while event windows
// are enabled. An index out of range does nothing.
void TfrmEventList::DeleteEventAt(int index) {
    std::lock_guard lock(FLock);
    if (index < 0 || index >= static_cast<int>(FEvents.size())) return;
    if (EventWindowsEnabledFlag) FEvents[static_cast<size_t>(index)]->Unget();
    FEvents.erase(FEvents.begin() + index);
}

// The view gives up its rows first, so it keeps no row for an event already released. Callers take
// the model's read lock beforehand, which keeps the lock order.
void TfrmEventList::ClearEvents() {
    if (lvHardwareEvents) lvHardwareEvents->clearSelection();
    if (FModel) FModel->SetRowCount(0);
    std::lock_guard lock(FLock);
    // From the end, so erasing moves no remaining events and the indexes still to come stay right.
    for (int i = static_cast<int>(FEvents.size()) - 1; i >= 0; --i)
        DeleteEventAt(i);
    FListChanged = true;
}

// FLock is kept from the lookup until the text is read, because the binding to the event is shared
// with PassesColumnFilters. The guard stands before BindEvent, so the descriptor is unbound even
// if binding throws.
std::string TfrmEventList::CellText(int row, int column) const {
    if (column < 0 || column >= static_cast<int>(FColumns.size()) || !FRowDescriptor) return {};
    TModelReadLock model;
    std::lock_guard lock(FLock);
    THardwareEvent* event = GetEvent(row);
    if (!event || event->GetState() == osDestruction) return {};
    struct TUnbind {
        THardwareEventDescriptor* Row;
        ~TUnbind() { Row->Unbind(); }
    } unbind{FRowDescriptor};
    try {
        FRowDescriptor->BindEvent(event);
        return FColumns[static_cast<size_t>(column)]->GetBoundText();
    } catch (const std::exception&) {
        // This runs while the view paints, so a failing cell is traced and left blank and the
        // other cells are still drawn.
        TraceException(SShowHardwareEventError);
        return {};
    }
}

void TfrmEventList::RepaintTick() {
    // The exchange reads and clears the flag in one step, so an event listed just after it raises
    // the flag again for the next tick. Twenty events within one interval cost a single update.
    if (FPaintingSuspended || !FListChanged.exchange(false)) return;
    const int count = GetEventCount();
    if (FModel->Rows() != count) FModel->SetRowCount(count);
    FModel->Repaint();
}

// --- Notifications ------------------------------------------------------------------------------------

bool TfrmEventList::event(QEvent* event) {
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    // Notifications reach the window as Qt events. One about another kind of object counts as
    // handled and has no effect; a change repaints only if the event is listed, and the filters
    // are not asked again.
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    auto* hardwareEvent = dynamic_cast<THardwareEvent*>(notification.GetObject());
    if (!hardwareEvent) return true;
    if (notification.GetKind() == nmCreated)
        NewEvent(hardwareEvent);
    else if (notification.GetKind() == nmChanged && IndexOfEvent(hardwareEvent) >= 0)
        FModel->Repaint();
    return true;
}

// An event that AddEvent refuses, be it by a filter, as already listed or while event windows are
// disabled, sets off no reaction.
void TfrmEventList::NewEvent(THardwareEvent* event) {
    // Held for the whole handler: the reactions may still use it after the list dropped it.
    struct THold {
        THardwareEvent* Event;
        explicit THold(THardwareEvent* e) : Event(e) {
            TModelReadLock model;
            Event->Get();
        }
        ~THold() {
            TModelReadLock model;
            Event->Unget();
        }
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;
    } hold(event);
    {
        TModelReadLock model;
        if (!AddEvent(event, false)) return;
    }
    // The reactions run outside the model's lock: they may open windows or play sounds.
    if (FSite.ShowEventOnLiveVideo) FSite.ShowEventOnLiveVideo(event);
    if (FSite.PlayEventSound) FSite.PlayEventSound(event);
    if (FSite.ShowEventOnPlans) FSite.ShowEventOnPlans(event);
}

void TfrmEventList::ShowSelected() {
    const QModelIndex current = lvHardwareEvents->currentIndex();
    // The current index is invalid when the list has been emptied, and there is nothing to show
    // then.
    if (!current.isValid() || !FSite.ShowEventOnPlans) return;
    if (THardwareEvent* event = GetEvent(current.row())) FSite.ShowEventOnPlans(event);
}

// --- Filling ------------------------------------------------------------------------------------------

void TfrmEventList::RebuildColumns() {
    QStringList captions;
    std::vector<int> widths;
    {
        TModelReadLock model;
        // FColumns, the captions and the widths are filled side by side, so one index means the
        // same column in each and also in the model. A column without a stored width takes the
        // default width.
        FColumns.clear();
        TDataDescriptorSet* visible = FTableDescriptor->GetVisibleColumns();
        for (int32_t i = 0; visible && i < visible->GetCount(); ++i) {
            TDataDescriptor* column = visible->GetDataDescriptor(i);
            FColumns.push_back(column);
            // The stored captions double an ampersand ("Date && time"); a header shows it once.
            captions << QString::fromStdString(column->GetCaption())
                            .replace(QStringLiteral("&&"), QStringLiteral("&"));
            widths.push_back(i < FTableDescriptor->GetColWidthCount()
                                 ? FTableDescriptor->GetColWidth(i)
                                 : FTableDescriptor->GetDefaultColWidth());
        }
    }
    QHeaderView* header = lvHardwareEvents->horizontalHeader();
    // Moving the sections below would otherwise emit sectionMoved and start ColumnsDragged, which
    // itself ends in RebuildColumns.
    const QSignalBlocker blocker(header);
    FModel->SetColumns(captions);
    // The descriptor holds the columns in display order: the view starts from it again.
    for (int visual = 0; visual < header->count(); ++visual)
        if (header->logicalIndex(visual) != visual) header->moveSection(header->visualIndex(visual), visual);
    for (size_t i = 0; i < widths.size(); ++i)
        header->resizeSection(static_cast<int>(i), widths[i]);
}

// Prepares the row descriptor, rebuilds the columns, empties the list and has the progress dialog
// refill it through FillFromEventLog. The guard reports the windows as ready again even if a step
// throws.
void TfrmEventList::ReloadEvents() {
    if (FSite.SetEventWindowsReady) FSite.SetEventWindowsReady(false);
    struct TReady {
        TfrmEventList& Window;
        ~TReady() {
            if (Window.FSite.SetEventWindowsReady) Window.FSite.SetEventWindowsReady(true);
        }
    } ready{*this};
    if (FRowDescriptor) {
        TModelReadLock model;
        DoInTransaction([&] { FRowDescriptor->Prepare(); }, "Prepare Descriptor Exception", true);
    }
    RebuildColumns();
    {
        TModelReadLock model;
        ClearEvents();
    }
    // A progress dialog that already exists is used again; otherwise one is made for this reload
    // alone.
    if (frmReportGenerationProgress) {
        frmReportGenerationProgress->RedrawEventList(*this);
    } else {
        TfrmReportGenerationProgress dialog(this);
        dialog.RedrawEventList(*this);
    }
    // RebuildColumns left the model with 0 rows, so a pass is forced here and the result shows
    // without waiting for the timer.
    FListChanged = true;
    RepaintTick();
}

void TfrmEventList::FillFromEventLog(const TFillProgress& progress) {
    const int size = EventListSize();
    TInterval interval = ReverseTimeUniversum;
    const int days = KordRegistry().Data()->EventWindowLastDays;
    // The interval runs backwards in time, so Finish is its older end. With 7 days, an afternoon
    // on the 20th gives the 13th as the limit; a value below 1 leaves the interval open.
    if (days >= 1) interval.Finish = DateOf(NowDateTime() - days);
    // A progress callback that answers false cancels the fill, here even before the query. An
    // empty callback means a fill without reports.
    if (progress && !progress({SExecutingQuery, GetEventCount(), size, false})) return;
    std::unique_ptr<TEventEnumerator> events;
    {
        TModelReadLock model;
        events = EventCollection->FindEventsByParties(FFilter->GetCardHolders(), FFilter->GetEventMessages(),
                                                      FFilter->GetSenders(), nullptr, interval, size, false);
    }
    // Ends when the list is full, the log gives no more events or the operator cancels. The read
    // lock is taken anew for each step and is not held during the progress call, which is why the
    // date is copied out as text first.
    for (;;) {
        std::string dateTime;
        {
            TModelReadLock model;
            if (GetEventCount() >= size || !events->MoveNext()) break;
            dateTime = DateTimeText(events->GetEvent()->GetDateTime());
        }
        if (progress && !progress({dateTime, GetEventCount(), size, false})) break;
        try {
            TModelReadLock model;
            // The query was given only parts of the filter; AddEvent applies the whole of it and
            // the column filters, and skips events that came in live meanwhile.
            AddEvent(events->GetEvent(), true);
        } catch (const std::exception&) {
            // An event that cannot be checked is traced and left out, and the loop goes on with
            // the next one.
            TraceException(SShowHardwareEventError);
        }
    }
    TModelReadLock model;
    // Released by hand while the lock is held: at the end of the function the lock, declared
    // later, would go first and the enumerator would be destroyed without it.
    events.reset();
}

// --- Commands -----------------------------------------------------------------------------------------

void TfrmEventList::EditFilter() {
    TfrmEditEventFilter::EditFilter(FFilter, true);
    {
        TModelReadLock model;
        setWindowTitle(QString::fromStdString(FFilter->GetName()));
    }
    ReloadEvents();
}

// Matches the column by its descriptor and not by its position, since the operator can drag
// columns. Columns such as date, comment and video match nothing and give null. The caller holds
// the model's read lock.
TModelObject* TfrmEventList::ObjectAt(int row, int column) const {
    THardwareEvent* event = GetEvent(row);
    if (!event || column < 0 || column >= static_cast<int>(FColumns.size()) || !FRowDescriptor)
        return nullptr;
    TDataDescriptor* descriptor = FColumns[static_cast<size_t>(column)];
    const auto item = [&](int32_t index) { return FRowDescriptor->GetChild(index); };
    const auto first = [&](int32_t index) {
        TDataDescriptor* parent = item(index);
        // Picks the same first child that CreateTableDescriptor puts among the visible columns, or
        // the item itself if it has no children.
        return parent->GetChildCount() > 0 ? parent->GetChild(0) : parent;
    };
    TModelObject* object = nullptr;
    if (descriptor == item(heiDevice))
        object = event->GetDevice();
    else if (descriptor == item(heiMessage))
        object = event->GetMsg();
    else if (descriptor == first(heiCard) || descriptor == item(heiCardCode))
        object = event->GetCard();
    else if (descriptor == first(heiCardHolder) || descriptor == first(heiVisitor))
        object = event->GetCardHolder();
    else if (descriptor == item(heiPlace))
        object = event->GetSender();
    // A door's reader stands for the door's logical access point in the trees.
    if (auto* point = dynamic_cast<TPhysicalAccessPoint*>(object); point && point->GetPhysicalDoor())
        if (TAccessPoint* logical = point->GetPhysicalDoor()->GetCorrespondAccessPoint(point))
            object = logical;
    return object;
}

void TfrmEventList::ShowObjectAt(int row, int column) {
    TModelObject* object = nullptr;
    {
        TModelReadLock model;
        object = ObjectAt(row, column);
    }
    // Sent after the read lock is gone, so the receivers do not run under it.
    if (object) WindowNotifier().Notify(nmShowOrSelect, object, this);
}

int TfrmEventList::ColumnWidth(int column) const {
    return lvHardwareEvents->horizontalHeader()->sectionSize(column);
}

// Reads order and widths from the header completely before touching the descriptor; a section
// without a known column ends the method with nothing changed.
void TfrmEventList::ColumnsDragged() {
    QHeaderView* header = lvHardwareEvents->horizontalHeader();
    std::vector<TDataDescriptor*> order;
    std::vector<int> widths;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= static_cast<int>(FColumns.size())) return;
        order.push_back(FColumns[static_cast<size_t>(logical)]);
        widths.push_back(ColumnWidth(logical));
    }
    {
        TModelReadLock model;
        DoInTransaction(
            [&] {
                TDataDescriptorSet* visible = FTableDescriptor->GetVisibleColumns();
                for (int32_t position = 0; position < static_cast<int32_t>(order.size()); ++position) {
                    // Brings each column to its place by a swap. With A, B, C stored and C, A, B
                    // in view, the first swap gives C, B, A and the second C, A, B. Places already
                    // passed stay as they are.
                    const int32_t current = visible->IndexOf(order[static_cast<size_t>(position)]);
                    if (current >= 0 && current != position) visible->Swap(position, current);
                }
                for (int32_t i = 0; i < static_cast<int32_t>(widths.size()); ++i)
                    FTableDescriptor->SetColWidth(i, widths[static_cast<size_t>(i)]);
            },
            SEventListColumnsDraggingError, true);
    }
    // Makes the logical order equal to the displayed one again, which SaveColumnWidths and
    // CloseWindow need when they store widths by index. The reset empties the view, hence the
    // forced tick.
    RebuildColumns();
    FListChanged = true;
    RepaintTick();
}

void TfrmEventList::SaveColumnWidths() {
    TModelReadLock model;
    DoInTransaction(
        [&] {
            for (int32_t i = 0; i < static_cast<int32_t>(FColumns.size()); ++i)
                FTableDescriptor->SetColWidth(i, ColumnWidth(i));
        },
        SEventListColumnsSavingError, true);
}

void TfrmEventList::ApplyFont(const QFont& font) {
    const int oldSize = lvHardwareEvents->font().pointSize();
    const int newSize = font.pointSize();
    // Qt gives -1 as the point size of a font set in pixels, and no scale can be worked out from
    // that. The old size has to be read before setFont replaces the font.
    if (oldSize > 0 && newSize > 0 && newSize != oldSize) {
        QHeaderView* header = lvHardwareEvents->horizontalHeader();
        // Multiplies before dividing because these are whole numbers: from size 8 to 12 a width of
        // 100 becomes 12 * 100 / 8 = 150, while 12 / 8 alone would be cut to 1.
        for (int i = 0; i < header->count(); ++i)
            header->resizeSection(i, newSize * header->sectionSize(i) / oldSize);
        SaveColumnWidths();
    }
    lvHardwareEvents->setFont(font);
    lvHardwareEvents->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
    FModel->Repaint();
}

// --- Closing ------------------------------------------------------------------------------------------

void TfrmEventList::closeEvent(QCloseEvent* event) {
    const bool mainClosing = FSite.MainWindowClosing && FSite.MainWindowClosing();
    bool allowed = mainClosing;
    // An operator without any right is not asked and the window stays open, unless the main window
    // itself is closing.
    if (!allowed && OperatorRights().GetAnyRight()) {
        if (FSite.ConfirmClose) {
            allowed = FSite.ConfirmClose();
        } else {
            QMessageBox box(QMessageBox::Question, QString::fromUtf8(SConfirmEventWindowClosing),
                            QString::fromUtf8(SCloseEventWindowQuestion),
                            QMessageBox::Ok | QMessageBox::Cancel, this);
            allowed = box.exec() == QMessageBox::Ok;
        }
    }
    if (!allowed) {
        event->ignore();
        return;
    }
    // An error while closing is shown, but the window still closes: CloseWindow has set FClosed by
    // then and would do nothing on a second call.
    try {
        CloseWindow(mainClosing);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
    event->accept();
}

void TfrmEventList::CloseWindow(bool mainClosing) {
    if (FClosed) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestoreCursor {
        ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restoreCursor;
    // Set before anything is given up, so neither a second call nor the destructor leaves the
    // window list or unlocks the event class again.
    FClosed = true;
    Timer1->stop();
    lvHardwareEvents->clearSelection();
    EventWindowList.erase(std::remove(EventWindowList.begin(), EventWindowList.end(), this),
                          EventWindowList.end());
    THardwareEvent::UnlockHardwareEventClassForRead();
    // From here on no new event can be announced to the window, so the list stays empty once it is
    // cleared below.
    UnregisterHandle(this);
    TModelReadLock model;
    {
        TModelReadLock again;
        ClearEvents();
    }
    DoInTransaction(
        [&] {
            // A stored window writes its widths back to the configuration; a window that was never
            // stored takes its descriptors and filter with it.
            if (FStored) {
                for (int32_t i = 0; i < static_cast<int32_t>(FColumns.size()); ++i)
                    FTableDescriptor->SetColWidth(i, ColumnWidth(i));
                // Closed by the operator, not with the program: the desktop forgets the window, and its
                // filter and columns go with the configuration that kept them.
                if (!mainClosing && DesktopStorage().ForgetEventWindow(FFilter)) FRowDescriptor = nullptr;
            } else {
                // The pointers to the table descriptor and the filter are kept after Destroy,
                // because the destructor still has to give back the holds taken in Initialize.
                // Only the row descriptor, which has no such hold, is set to null.
                FTableDescriptor->Destroy();
                if (FRowDescriptor) FRowDescriptor->Destroy();
                FFilter->Destroy();
                FRowDescriptor = nullptr;
            }
        },
        SEventWindowClosingException, true);
}

} // namespace kord
