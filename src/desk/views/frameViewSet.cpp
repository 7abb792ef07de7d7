/*
 * Lists the members of a model set in a Qt tree view without an item object per row. Refresh puts
 * the accepted members into FStore, which builds their order when rows are first asked for, and
 * TListModel answers the view from one cached row that FilledRow fills through FillListItem.
 * Derived frames override FillListItem, GetItemText and AcceptObject to add cells, choose the sort
 * key and filter members. A changed member marks the order as stale and queues one Relayout; until
 * that runs, rows are read in the order last built, so that they match what the view knows. Code
 * that changes rows has to tell the model and reset FFilledRow.
 */
#include "desk/views/frameViewSet.h"

#include "core/model/ModelSet.h"
#include "desk/common/DraggedObjectList.h"
#include "desk/common/MainWindowSite.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/OperatorRights.h"
#include "desk/common/WindowNotificationEvent.h"
#include "rtl/Trace.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kord {

namespace {

// The hourglass for a scope, restored however the scope is left.
class TViewSetWaitCursor {
public:
    TViewSetWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TViewSetWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so a copy would restore once too often and take away a
    // cursor set elsewhere.
    TViewSetWaitCursor(const TViewSetWaitCursor&) = delete;
    TViewSetWaitCursor& operator=(const TViewSetWaitCursor&) = delete;
};

} // namespace

// The rows of the frame as a Qt model: each cell is asked of the frame's filled row.
class TframeViewSet::TListModel : public QAbstractTableModel {
public:
    explicit TListModel(TframeViewSet& frame) : QAbstractTableModel(&frame), FFrame(frame) {}

    int rowCount(const QModelIndex& parent) const override {
        // A valid parent is a row, and rows have no children: the tree view is used as a flat
        // list.
        return parent.isValid() ? 0 : FFrame.GetRowCount();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(Captions.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Qt asks for many other roles while painting; they are turned away before the lock is
        // taken.
        if (!index.isValid() ||
            (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ForegroundRole))
            return {};
        // Painting asks: the row is read from the model under its lock.
        TModelReadLock model;
        // The reference is to the frame's single cached row and holds until another row is filled,
        // so the value is copied out before returning.
        const TViewListItem& item = FFrame.FilledRow(index.row());
        if (role == Qt::ForegroundRole) {
            if (index.column() != 0 || !item.CaptionColor.isValid()) return {};
            return item.CaptionColor;
        }
        if (role == Qt::DecorationRole) {
            // The icon, like the colour above, belongs to the first column, and a negative image
            // index means that there is none.
            if (index.column() != 0 || item.ImageIndex < 0) return {};
            return ImageIcon(item.ImageIndex);
        }
        if (index.column() == 0) return item.Caption;
        // Sub item 0 belongs to column 1. With three columns and a single sub item, column 2 looks
        // for sub item 1, finds the list too short and shows an empty text.
        const auto sub = static_cast<qsizetype>(index.column() - 1);
        return sub < item.SubItems.size() ? item.SubItems[sub] : QString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= Captions.size())
            return {};
        return Captions[section];
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }
    // The view calls this when a header is clicked; the frame keeps the header's arrow and the
    // store's order in step.
    void sort(int column, Qt::SortOrder order) override {
        TModelReadLock model;
        FFrame.Sort(column, order == Qt::DescendingOrder ? sdDescending : sdAscending);
    }
    // Typing in the list finds the next member whose name begins with the text.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override {
        // The mask leaves the bare kind of match without the wrap and case flags, which would
        // spoil the comparison. Searches for other roles, for more hits or of other kinds go to
        // Qt's general search.
        const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
        if (role != Qt::DisplayRole || hits != 1 ||
            (kind != Qt::MatchStartsWith && kind != Qt::MatchFixedString))
            return QAbstractTableModel::match(start, role, value, hits, flags);
        TModelReadLock model;
        const int32_t row = FFrame.FindRowByName(value.toString(), start.isValid() ? start.row() : 0,
                                                 flags.testFlag(Qt::MatchWrap));
        if (row < 0) return {};
        return {index(row, 0)};
    }

    // The frame owns the rows, so the model's protected change calls are opened to it here. A
    // begin has to be followed by its end, with the change to the store between the two.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void EndRemove() { endRemoveRows(); }
    void BeginLayout() { emit layoutAboutToBeChanged(); }
    void EndLayout() { emit layoutChanged(); }
    QModelIndexList PersistentIndexes() const { return persistentIndexList(); }
    void ChangePersistent(const QModelIndexList& from, const QModelIndexList& to) {
        changePersistentIndexList(from, to);
    }

    QStringList Captions;

private:
    TframeViewSet& FFrame;
};

// The list: its drags carry the selected members.
class TframeViewSet::TListControl : public QTreeView {
public:
    explicit TListControl(TframeViewSet& frame) : QTreeView(&frame), FFrame(frame) {}

protected:
    // Qt's own drag would carry the model's mime data, so the whole drag is left to the frame.
    void startDrag(Qt::DropActions /*actions*/) override { FFrame.StartDrag(); }

private:
    TframeViewSet& FFrame;
};

TframeViewSet::TframeViewSet(QWidget* parent) : TframeViewObject(parent) {
    setObjectName("frameViewSet");
    // The store gets its sort texts through the virtual GetItemText, so a derived frame sets the
    // order by overriding that method.
    FStore.SetTextCallback(
        [this](TModelObject* object, int32_t column) { return GetItemText(object, column); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvChildren = new TListControl(*this);
    lvChildren->setObjectName("lvChildren");
    lvChildren->setRootIsDecorated(false);
    lvChildren->setItemsExpandable(false);
    // Lets the view measure one row for all instead of filling every row to learn its height.
    lvChildren->setUniformRowHeights(true);
    lvChildren->setAllColumnsShowFocus(true);
    lvChildren->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvChildren->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvChildren->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvChildren->setDragEnabled(true);
    lvChildren->setDragDropMode(QAbstractItemView::DragOnly);
    lvChildren->setContextMenuPolicy(Qt::CustomContextMenu);
    FModel = new TListModel(*this);
    FModel->Captions = {"Objects"};
    lvChildren->setModel(FModel);
    lvChildren->header()->resizeSection(0, 200);
    lvChildren->header()->setSectionsClickable(true);
    lvChildren->header()->setSortIndicatorShown(true);
    // This has to come before sorting is enabled, for Qt then sorts at once by the indicated
    // column. Column -1 reaches Sort, which ignores it, so the list opens without a chosen order.
    lvChildren->header()->setSortIndicator(-1, Qt::AscendingOrder);
    lvChildren->setSortingEnabled(true);
    layout->addWidget(lvChildren);

    tmColumnResized = new QTimer(this);
    tmColumnResized->setObjectName("tmColumnResized");
    tmColumnResized->setSingleShot(true);
    tmColumnResized->setInterval(ColumnResizedDelayMs);
    QObject::connect(tmColumnResized, &QTimer::timeout, this, [this] {
        // The columns are moved out first, so a handler that resizes a column again starts a new
        // collection instead of changing the one being walked.
        const std::set<int32_t> columns = std::move(FResizedColumns);
        FResizedColumns.clear();
        for (int32_t column : columns)
            ColumnResized(column);
    });
    QObject::connect(lvChildren->header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // Widths set by SetColumns are not reported. For other changes each signal restarts the
        // timer, so dragging a header edge ends in one ColumnResized call per column, after the
        // movement has paused.
        if (FSettingColumns) return;
        FResizedColumns.insert(column);
        tmColumnResized->start();
    });
    QObject::connect(lvChildren, &QAbstractItemView::doubleClicked, this, [this] { lvChildrenDblClick(); });
    // Qt creates the selection model in setModel, so this connection has to be made after it.
    QObject::connect(lvChildren->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this] { lvChildrenChange(); });
    QObject::connect(lvChildren, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // The menu is made anew for each request and deleted once it closes. There is none without
        // a main window, and a menu holding nothing but its separator counts as empty.
        std::unique_ptr<QMenu> menu(PopupMenu1Popup());
        if (menu && !menu->isEmpty()) menu->exec(lvChildren->viewport()->mapToGlobal(point));
    });
}

TframeViewSet::~TframeViewSet() {
    // The rows must not be asked for once the frame's own parts have gone.
    lvChildren->setModel(nullptr);
}

TModelSet* TframeViewSet::GetSet() const {
    return dynamic_cast<TModelSet*>(GetObject());
}

void TframeViewSet::SetObject(TOBPersistent* object) {
    TframeViewObject::SetObject(object);
    // Once no object is left, the rows go at once, so that the store keeps no pointers to members
    // of the former set.
    if (!GetObject()) EmptyList();
}

void TframeViewSet::EmptyList() {
    FModel->BeginReset();
    FStore.Clear();
    // A relayout that is still queued finds the flag down and does nothing.
    FRelayoutPending = false;
    FFilledRow = -1;
    FModel->EndReset();
}

void TframeViewSet::Refresh() {
    TViewSetWaitCursor wait;
    TModelReadLock model;
    lvChildren->clearSelection();
    FModel->BeginReset();
    // The model hears of the new rows also when a getter fails half way.
    struct TEndReset {
        // Declared after the lock, so the reset ends while the model is still locked and the view
        // can read the new rows. The early return for a missing set ends the reset this way too.
        TListModel* Model;
        ~TEndReset() { Model->EndReset(); }
    } endReset{FModel};
    FStore.Clear();
    FRelayoutPending = false;
    FFilledRow = -1;
    TModelSet* set = GetSet();
    if (!set) return;
    const int32_t count = set->GetCount();
    FStore.Reserve(static_cast<size_t>(count));
    // A set holds each member once: the store need not look them up.
    FFillingFromSet = true;
    struct TFilled {
        // The flag falls even when a getter throws; left up, later AddItem calls would skip the
        // look-up and could list a member twice.
        bool& Flag;
        ~TFilled() { Flag = false; }
    } filled{FFillingFromSet};
    for (int32_t i = 0; i < count; ++i) {
        auto* member = dynamic_cast<TModelObject*>(set->GetItems(i));
        if (member && AcceptObject(member)) AddItem(member);
    }
    // The order is built when the rows are first asked for.
    FStore.Invalidate();
}

void TframeViewSet::AddItem(TModelObject* object) {
    // Outside a refill the object may already be listed, so the store's checking Add is used.
    if (FFillingFromSet)
        FStore.AddNew(object);
    else
        FStore.Add(object);
}

int32_t TframeViewSet::GetRowCount() const {
    // While a relayout is pending the view still holds the old rows, so the count has to come from
    // the order last built.
    return FRelayoutPending ? FStore.GetBuiltCount() : FStore.GetCount();
}

TModelObject* TframeViewSet::GetRowObject(int32_t row) const {
    if (row < 0 || row >= GetRowCount()) return nullptr;
    // Building the order is no change of what the frame shows.
    auto& store = const_cast<TListItemObjectSet&>(FStore);
    // Follows the same choice as GetRowCount, so that a row number means the same member in both.
    return FRelayoutPending ? store.GetBuiltItem(row) : store.GetOrderedItem(row);
}

const TViewListItem& TframeViewSet::FilledRow(int32_t row) {
    // Qt asks for the cells and roles of a row one after another, and the cache fills the row once
    // for all of them. Whatever changes the rows or their contents has to set FFilledRow to -1, or
    // the old texts stay on screen.
    if (row == FFilledRow) return FRowItem;
    FRowItem = TViewListItem();
    // The number is stored before the row is filled, so a row whose getter throws stays blank in
    // the cache instead of failing and being traced again for each cell.
    FFilledRow = row;
    // Painting calls this from Qt's event handling, through which an exception must not pass.
    try {
        if (TModelObject* object = GetRowObject(row)) {
            FillListItem(FRowItem, object);
            ++FFilledRows;
        }
    } catch (...) {
        TraceException("Get object list data error");
        FRowItem = TViewListItem();
    }
    return FRowItem;
}

void TframeViewSet::FillListItem(TViewListItem& item, TModelObject* object) {
    // Overrides call this first and then append to SubItems, which is emptied here. The object
    // must not be null.
    item.Data = object;
    item.ImageIndex = GetImageIndex(object);
    item.Caption = QString::fromStdString(object->GetName());
    item.SubItems.clear();
}

int32_t TframeViewSet::GetImageIndex(TModelObject* object) {
    return GetObjectImageIndex(object);
}

bool TframeViewSet::AcceptObject(TModelObject* object) {
    return IsObjectPermitted(object);
}

QString TframeViewSet::GetItemText(TModelObject* object, int32_t /*column*/) {
    return QString::fromStdString(object->GetName());
}

void TframeViewSet::ColumnResized(int32_t /*column*/) {}

void TframeViewSet::SetColumns(const QStringList& captions, const std::vector<int>& widths) {
    FSettingColumns = true;
    // The number of columns may change, which calls for a full reset and not just new header
    // texts.
    FModel->BeginReset();
    FModel->Captions = captions;
    FFilledRow = -1;
    FModel->EndReset();
    for (size_t i = 0; i < widths.size() && static_cast<qsizetype>(i) < captions.size(); ++i)
        if (widths[i] >= 0) lvChildren->header()->resizeSection(static_cast<int>(i), widths[i]);
    FSettingColumns = false;
}

void TframeViewSet::Sort(int32_t column, int32_t direction) {
    // Qt passes -1 when no column is indicated. ClearSort is the way to give up an order.
    if (column < 0) return;
    const Qt::SortOrder order = direction == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    QHeaderView* header = lvChildren->header();
    if (header->sortIndicatorSection() != column || header->sortIndicatorOrder() != order) {
        // Without the blocker the header's signal would make the view call TListModel::sort, which
        // leads back here.
        const QSignalBlocker blocker(header);
        header->setSortIndicator(column, order);
        header->viewport()->update();
    }
    FStore.SetSort(column, direction);
    Relayout();
}

void TframeViewSet::ClearSort() {
    QHeaderView* header = lvChildren->header();
    {
        const QSignalBlocker blocker(header);
        header->setSortIndicator(-1, header->sortIndicatorOrder());
    }
    // Sort refuses a negative column, so the store is told directly that no column orders it.
    FStore.SetSort(-1, sdAscending);
    Relayout();
}

void TframeViewSet::ScheduleRelayout() {
    // Dropped even when a relayout is already queued, so a repaint before it runs shows the new
    // text in the old place.
    FFilledRow = -1;
    if (FRelayoutPending) return;
    FRelayoutPending = true;
    // The zero timer fires when control returns to the event loop, so a hundred changes in one go
    // cost one relayout. With the frame as its context, the call is dropped if the frame is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (FRelayoutPending) Relayout();
    });
}

void TframeViewSet::Relayout() {
    // The flag has to fall first: while it is up, GetRowCount and GetRowObject answer from the old
    // order.
    FRelayoutPending = false;
    FFilledRow = -1;
    // The view's selection and current row are held as persistent indexes, which Qt expects to be
    // moved along when rows change places.
    const QModelIndexList before = FModel->PersistentIndexes();
    if (before.isEmpty()) {
        // Nothing selected or current: the rows stay where they are, only their members change.
        FStore.EnsureIndex();
        const int rows = GetRowCount();
        if (rows > 0)
            emit FModel->dataChanged(
                FModel->index(0, 0),
                FModel->index(rows - 1, std::max(0, FModel->columnCount(QModelIndex()) - 1)));
        return;
    }
    // The selection's rows are read in the order last built; then the order is built again and each
    // selected member keeps its selection.
    FModel->BeginLayout();
    std::vector<TModelObject*> objects;
    objects.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before)
        objects.push_back(FStore.GetBuiltItem(index.row()));
    FStore.EnsureIndex();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int32_t row = FStore.IndexOfOrdered(objects[static_cast<size_t>(i)]);
        // If a rename moves a selected member from row 2 to row 0, its index moves from 2 to 0 in
        // the same column. A member that is no longer in the order gets an invalid index and so
        // leaves the selection.
        after.push_back(row < 0 ? QModelIndex() : FModel->index(row, before[i].column()));
    }
    FModel->ChangePersistent(before, after);
    FModel->EndLayout();
}

void TframeViewSet::RemoveMember(TModelObject* object) {
    if (!FStore.Contains(object)) return;
    // The removal is announced by row number, so the view and the store have to agree on the order
    // first.
    if (FRelayoutPending) Relayout();
    const int32_t row = FStore.IndexOfOrdered(object);
    // A member held by the store but absent from its order has no row in the view, so there is
    // nothing to announce.
    if (row < 0) {
        FStore.Delete(object);
        return;
    }
    FModel->BeginRemove(row);
    FStore.Delete(object);
    // The cached row may be the removed one, or one that has moved up by one.
    FFilledRow = -1;
    FModel->EndRemove();
}

void TframeViewSet::SelectObject(const TModelObject* object) {
    if (FRelayoutPending) Relayout();
    const int32_t row = FStore.IndexOfOrdered(object);
    // An object that is not listed leaves the selection as it was.
    if (row < 0) return;
    const QModelIndex index = FModel->index(row, 0);
    lvChildren->scrollTo(index);
    lvChildren->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
}

std::vector<TModelObject*> TframeViewSet::GetSelectedObjects() {
    QModelIndexList rows = lvChildren->selectionModel()->selectedRows(0);
    // Qt returns the rows by selection range, not from top to bottom. After sorting, the front
    // element is the topmost selected member, on which the double click and the popup menu rely.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<TModelObject*> objects;
    objects.reserve(static_cast<size_t>(rows.size()));
    for (const QModelIndex& index : rows)
        if (TModelObject* object = GetRowObject(index.row())) objects.push_back(object);
    return objects;
}

void TframeViewSet::GetSelectedObjects(TModelSet& set) {
    // The caller's set is replaced, not added to, and is left in shared mode.
    set.Clear();
    set.SetSharedObjects(true);
    for (TModelObject* object : GetSelectedObjects())
        set.Add(object);
}

int32_t TframeViewSet::FindRowByName(const QString& text, int32_t start, bool wrap) {
    const int32_t count = GetRowCount();
    for (int32_t n = 0; n < count; ++n) {
        if (!wrap && start + n >= count) break;
        // With five rows, a start at 3 and wrapping, the rows tried are 3, 4, 0, 1, 2; without
        // wrapping the search ends after 4. The start row itself is tried first, and an empty list
        // never reaches the division.
        const int32_t row = (start + n) % count;
        const TModelObject* object = GetRowObject(row);
        if (object && QString::fromStdString(object->GetName()).startsWith(text, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

void TframeViewSet::lvChildrenChange() {
    const QModelIndex current = lvChildren->currentIndex();
    // The current row can move without being selected, as with Ctrl and the arrow keys; the main
    // window then keeps its object.
    if (!current.isValid() || !lvChildren->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return;
    if (IMainWindowSite* main = MainWindowSite()) main->SetCurrentObject(GetRowObject(current.row()));
}

void TframeViewSet::lvChildrenDblClick() {
    const std::vector<TModelObject*> selected = GetSelectedObjects();
    if (selected.empty()) return;
    const QModelIndex current = lvChildren->currentIndex();
    TModelObject* object = current.isValid() ? GetRowObject(current.row()) : selected.front();
    // The current row is preferred, but if it is not part of the selection the topmost selected
    // member is taken.
    if (std::find(selected.begin(), selected.end(), object) == selected.end()) object = selected.front();
    if (EditOnDoubleClick) {
        if (!MainWindowSite()) return;
        // The edit action takes no object, so the main window has to know the object before the
        // action is triggered.
        MainWindowSite()->SetCurrentObject(object);
        if (QAction* edit = MainWindowSite()->GetAction("acEditObject"); edit && edit->isEnabled())
            edit->trigger();
        return;
    }
    WindowNotifier().Notify(nmGoTo, object, this);
}

QMenu* TframeViewSet::PopupMenu1Popup() {
    if (!MainWindowSite()) return nullptr;
    const std::vector<TModelObject*> selected = GetSelectedObjects();
    // The menu's actions belong to the main window and work on its current object, which is
    // therefore set to the topmost selected member first.
    if (!selected.empty()) MainWindowSite()->SetCurrentObject(selected.front());
    auto* menu = new QMenu(this);
    menu->setObjectName("PopupMenu1");
    QAction* remove = MainWindowSite()->GetAction("acDeleteObject");
    QAction* properties = MainWindowSite()->GetAction("acEditObject");
    // Adding an action does not hand it over to the menu, so the main window's actions outlive the
    // menu that the caller deletes.
    if (remove) menu->addAction(remove);
    menu->addSeparator()->setObjectName("N1");
    if (properties) menu->addAction(properties);
    return menu;
}

void TframeViewSet::StartDrag() {
    const std::vector<TModelObject*> selected = GetSelectedObjects();
    if (selected.empty()) return;
    auto* drag = new QDrag(lvChildren);
    drag->setMimeData(new TDraggedObjectList(selected));
    // Runs until the drop or its cancelling. Qt takes charge of the drag and its data, so neither
    // is deleted here.
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

void TframeViewSet::RegisterNotifier() {
    TframeViewObject::RegisterNotifier();
    TModelSet* set = GetSet();
    if (!set || set->GetItemClass() < 0) return;
    // The class is remembered because the frame may show another set, or none, by the time it has
    // to be unregistered.
    FRegisteredClass = set->GetItemClass();
    RegisterHandle(this, NotificationMask(nmDestroyed) | NotificationMask(nmChanged), FRegisteredClass);
}

void TframeViewSet::UnregisterNotifier() {
    TframeViewObject::UnregisterNotifier();
    if (FRegisteredClass >= 0) UnregisterHandle(this, FRegisteredClass);
    FRegisteredClass = -1;
}

void TframeViewSet::HandleNotification(TNotificationMessage kind, TOBPersistent* object, TObject* sender) {
    auto* member = dynamic_cast<TModelObject*>(object);
    // Notices come for the whole class, so members of other sets are sorted out here, as are
    // changes sent by this frame itself.
    if (kind == nmChanged && GetSet() && sender != static_cast<TObject*>(this) && member &&
        FStore.Contains(member)) {
        // Its row may have to move: the order is built again once, after the burst of changes.
        FStore.Invalidate();
        ScheduleRelayout();
        lvChildren->viewport()->update();
    }
    TframeViewObject::HandleNotification(kind, object, sender);
    // RemoveMember ignores an object that is not listed, so the destruction of members of other
    // sets does no more here.
    if (kind == nmDestroyed && member) RemoveMember(member);
}

} // namespace kord
