/*
 * Shows a set of model objects as a sorted tree, follows their changes through window
 * notifications, and lets the user move them by dragging or by cut and paste. A tag slot leads
 * from an object to its record and the record to its node, while the node points back at its
 * object. UpdateNode makes, moves, renames and hides nodes, and the deletion of a node frees its
 * record too. Displayed classes have to be registered before Activate, which fills the tree under
 * a model read lock and then starts listening. The calls that suspend sorting and pruning nest, so
 * each needs its closing call.
 */
#include "desk/controls/frameTreeView.h"

#include "core/database/OBClient.h"
#include "core/database/objects/ClassDefinitions.h"
#include "core/model/ModelObject.h"
#include "core/model/TagManager.h"
#include "desk/common/DraggedObjectList.h"
#include "desk/common/ModelReadLock.h"
#include "desk/common/ObjectImages.h"
#include "desk/common/WindowNotificationEvent.h"
#include "rtl/Trace.h"
#include "rtl/UndoOnFailure.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QCollator>

#include <algorithm>
#include <typeinfo>
#include <unordered_set>

namespace kord {

const char* const SDragDropListException = "Drag drop list exception";

namespace {

// A node of a tree frame: its object (none for a folder) and its rank among the displayed classes.
class TTreeFrameNode : public QTreeWidgetItem {
public:
    // A folder is made with a null object and rank -1, so it sorts before the nodes of displayed
    // classes, whose ranks start at 0.
    TTreeFrameNode(TOBPersistent* object, int32_t rank) : Object(object), Rank(rank) {}
    // The picture last given; -2 for none yet.
    int32_t Image = -2;

    // The rank decides first and the caption only between equal ranks: "Z" of rank 0 comes before
    // "A" of rank 1. Captions that differ only in case are equal, neither less than the other, and
    // InsertSorted and SortChildren then keep the order of arrival.
    bool operator<(const QTreeWidgetItem& other) const override {
        // The cast is unchecked, so the tree may hold no items but TTreeFrameNode.
        const auto& node = static_cast<const TTreeFrameNode&>(other);
        if (Rank != node.Rank) return Rank < node.Rank;
        return CaptionCollator().compare(Caption, node.Caption) < 0;
    }

    // The caption and the picture are the node's own members, handed to the control when it asks:
    // sorting compares the caption as it is, and a node made costs no item data list and no variants.
    QVariant data(int column, int role) const override {
        if (column == 0) {
            if (role == Qt::DisplayRole || role == Qt::EditRole) return Caption;
            // A null picture falls through to the base class, as do the other roles and columns.
            if (role == Qt::DecorationRole && !Picture.isNull()) return Picture;
        }
        return QTreeWidgetItem::data(column, role);
    }
    // Has to take the same roles as data(): a caption stored in the base class would not be read
    // back.
    void setData(int column, int role, const QVariant& value) override {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            SetCaption(value.toString());
        else if (column == 0 && role == Qt::DecorationRole)
            SetPicture(qvariant_cast<QIcon>(value));
        else
            QTreeWidgetItem::setData(column, role, value);
    }
    void SetCaption(const QString& caption) {
        Caption = caption;
        // The base class does not see a change of the member, so without this call the view would
        // go on drawing the old caption.
        emitDataChanged();
    }
    void SetPicture(const QIcon& picture) {
        Picture = picture;
        emitDataChanged();
    }

    // One collator serves all comparisons, as building one for each would weigh on a large sort.
    // It is made at the first comparison and not changed later, so the order stays the same
    // between inserts.
    static const QCollator& CaptionCollator() {
        static const QCollator collator = [] {
            QCollator made;
            made.setCaseSensitivity(Qt::CaseInsensitive);
            return made;
        }();
        return collator;
    }

    // Not owned. The node must go before the object does, which UpdateNode sees to on
    // osDestruction and HandleNotification on nmDestroyed.
    TOBPersistent* Object;
    // Fixed when the node is made; a class registered later does not change it.
    int32_t Rank;
    QString Caption;
    QIcon Picture;
};

// Not to be used on the control's invisible root, which is a plain QTreeWidgetItem. The root used
// during a fill is a TTreeFrameNode and may be passed.
TTreeFrameNode* FrameNode(QTreeWidgetItem* item) {
    return static_cast<TTreeFrameNode*>(item);
}

// Automatic scrolling bands while dragging, and the delays of the scrolling timer.
constexpr int TreeScrollBand = 20;
// Counted from the latest DragOver call that starts the timer, since each start begins the wait
// anew. The shorter delay below is for the steps the timer repeats by itself.
constexpr int TreeScrollFirstDelayMs = 500;
constexpr int TreeScrollNextDelayMs = 200;

} // namespace

// The tree control: forwards drags, drops, keys and double clicks to its frame.
class TframeTreeView::TTreeControl : public QTreeWidget {
public:
    explicit TTreeControl(TframeTreeView& frame) : QTreeWidget(&frame), FFrame(frame) {}

protected:
    // The base class would drag the item data and might remove the rows after a move. Here model
    // objects are dragged, and the nodes move when their objects have moved.
    void startDrag(Qt::DropActions /*actions*/) override { FFrame.StartDrag(); }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // A refused enter gets no moves at all: a drag that enters over a node that refuses it (its own,
        // to begin with) must still reach the nodes that take it. The moves decide node by node.
        FFrame.DragOver(event->mimeData(), event->position().toPoint());
        if (dynamic_cast<const TDraggedObjectList*>(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (FFrame.DragOver(event->mimeData(), event->position().toPoint()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // The base class is not called, as it would move the items itself. DropObjects changes the
    // model first and lets the nodes follow.
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        FFrame.Drop(event->mimeData(), event->position().toPoint());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cut) ||
            (event->key() == Qt::Key_X && event->modifiers() == Qt::ControlModifier)) {
            FFrame.CutSelection();
            return;
        }
        // The platform's own paste keys and Ctrl+V are both taken, and the key goes no further
        // even when there is nothing to paste.
        if (event->matches(QKeySequence::Paste) ||
            (event->key() == Qt::Key_V && event->modifiers() == Qt::ControlModifier)) {
            // Qt does not support exceptions that leave an event handler, so a failed paste is
            // reported here. PasteCut has put the cut back by then, and the user can try another
            // target.
            try {
                FFrame.PasteCut();
            } catch (const std::exception& e) {
                QMessageBox::critical(this, QString(), QString::fromStdString(e.what()));
            }
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Only a hit on a node's label or icon counts, not on the expander or the empty space.
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        // itemAt finds the item at any place in its row, the indentation included. The rectangle
        // starts behind the indentation, and that is what leaves the expander out.
        if (item && visualItemRect(item).contains(event->position().toPoint()) &&
            event->position().x() >= visualItemRect(item).left()) {
            FFrame.DoubleClicked(item);
            return;
        }
        QTreeWidget::mouseDoubleClickEvent(event);
    }

private:
    TframeTreeView& FFrame;
};

TframeTreeView::TframeTreeView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* control = new TTreeControl(*this);
    tvObjects = control;
    tvObjects->setObjectName("tvObjects");
    tvObjects->setHeaderHidden(true);
    tvObjects->setColumnCount(1);
    tvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvObjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvObjects->setDragEnabled(true);
    tvObjects->setAcceptDrops(true);
    tvObjects->setDragDropMode(QAbstractItemView::DragDrop);
    tvObjects->setDefaultDropAction(Qt::MoveAction);
    tvObjects->setExpandsOnDoubleClick(true);
    // Lets Qt measure one row and use its height for the others, so a node must not need a taller
    // row than the rest.
    tvObjects->setUniformRowHeights(true);
    layout->addWidget(tvObjects);
    tmDragging = new QTimer(this);
    tmDragging->setObjectName("tmDragging");
    // Each tick has to ask for the next one, so scrolling ends by itself once the pointer leaves
    // the bands.
    tmDragging->setSingleShot(true);
    QObject::connect(tmDragging, &QTimer::timeout, this, [this] { DraggingTimer(); });
    // The signal also comes for selections made by code, which is why Clear raises FClearing and
    // RestrictSelectionToSiblings blocks signals.
    QObject::connect(tvObjects, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
}

TframeTreeView::~TframeTreeView() {
    UnregisterHandle(this);
    // The slot is tested and not FActive, because GetNodeInfo can take a slot before the frame is
    // activated.
    if (FSlot >= 0) TagManager().UnregisterWindow(FSlot);
}

// --- lifecycle

void TframeTreeView::Activate() {
    if (FActive) return;
    CreateRootNodes();
    FSlot = TagManager().RegisterWindow(this);
    tvObjects->setUpdatesEnabled(false);
    // The nodes join the control once, whole, also when the fill fails half way.
    auto fillRoot = std::make_unique<TTreeFrameNode>(nullptr, -1);
    // Nodes made by CreateRootNodes move along, so the fill finds them under the root it works on.
    // Until the join, parent() of a top-level node gives this root and not null; its null object
    // ends the upward walk in UpdateNode.
    fillRoot->addChildren(tvObjects->invisibleRootItem()->takeChildren());
    // From here on RootNode gives the detached root, and nodes are placed in order even while
    // sorting is suspended.
    FFillRoot = fillRoot.get();
    struct TJoinFill {
        TframeTreeView& Frame;
        std::unique_ptr<TTreeFrameNode>& Root;
        // The guard is declared after fillRoot and so runs before it is destroyed. The children
        // are taken out first, or they would be deleted with the root. FFillRoot is reset before
        // the join, so that the control's own root counts again.
        ~TJoinFill() {
            Frame.FFillRoot = nullptr;
            Frame.tvObjects->addTopLevelItems(Root->takeChildren());
            Frame.tvObjects->setUpdatesEnabled(true);
        }
    } join{*this, fillRoot};
    {
        TModelReadLock model;
        Fill();
    }
    RegisterNotifications();
    // Not reached when the fill throws: the nodes made so far are joined, but the frame stays
    // inactive and HandleNotification ignores what comes.
    FActive = true;
}

void TframeTreeView::Deactivate() {
    if (!FActive) return;
    UnregisterHandle(this);
    // Must come before the slot is given up, because the records of the nodes are found through
    // it.
    Clear();
    TagManager().UnregisterWindow(FSlot);
    // The free list holds pointers into FRecords, so both are emptied together, after the nodes
    // and the slot are gone.
    FRecords.clear();
    FFreeRecords.clear();
    FSlot = -1;
    FActive = false;
    // The follow and announce options do not outlive the activation; they have to be set again for
    // the next one.
    FNotifyOptions = 0;
}

// The nodes stay, and with them expansion and selection, while Fill brings them up to date through
// UpdateNode. Objects that it hides are only marked at first and leave in one walk at the end. An
// object that Fill does not visit keeps its node as it was.
void TframeTreeView::Rebuild() {
    if (!FActive) return;
    UnregisterHandle(this);
    // The registrations come back also when the fill fails.
    struct TReRegister {
        TframeTreeView& Frame;
        ~TReRegister() {
            Frame.tvObjects->setUpdatesEnabled(true);
            Frame.RegisterNotifications();
        }
    } reRegister{*this};
    tvObjects->setUpdatesEnabled(false);
    BeginPruning();
    {
        // If the fill throws, pruning still has to be closed: a nesting count left above zero
        // would keep hidden nodes in the tree from then on.
        TUndoOnFailure undoOnFailure([&] { EndPruning(); });
        TModelReadLock model;
        Fill();
    }
    EndPruning();
}

void TframeTreeView::RegisterNotifications() {
    // Old registrations go first, so a repeated call does not double them. A class added to the
    // displayed ones later is listened to from the next Rebuild on.
    UnregisterHandle(this);
    for (int32_t classId : FDisplayedClasses)
        RegisterHandle(this, AllNotificationsMask, classId);
}

void TframeTreeView::Clear() {
    // Keeps SelectionChanged quiet, which would otherwise announce objects while their nodes are
    // being deleted.
    FClearing = true;
    tvObjects->clearSelection();
    // Nodes go through DeleteNode and not the control's own clear, because their records must be
    // freed too. Taking the last one each time leaves the other rows where they are.
    while (tvObjects->topLevelItemCount() > 0)
        DeleteNode(tvObjects->topLevelItem(tvObjects->topLevelItemCount() - 1));
    FClearing = false;
}

// --- records and nodes

void TframeTreeView::RegisterDisplayedClass(int32_t classId) {
    // The order of these calls gives the ranks, and so the order of the classes in the tree.
    FDisplayedClasses.push_back(classId);
    // A class remembered as -1 may inherit from the new one, so the answers kept so far are
    // dropped.
    FClassRanks.clear();
}

// The rank is the position of the first displayed class that classId inherits from, or -1 for
// none. With classes 5 and 9 registered in this order, class 12 derived from 9 but not from 5 gets
// rank 1. As the first match wins, a derived class registered after its base still gets the rank
// of the base.
int32_t TframeTreeView::GetDisplayedClassRank(int32_t classId) const {
    if (classId < 0) return -1;
    const auto index = static_cast<size_t>(classId);
    if (index < FClassRanks.size() && FClassRanks[index] != -2) return FClassRanks[index];
    int32_t rank = -1;
    for (size_t i = 0; i < FDisplayedClasses.size() && rank < 0; ++i)
        if (ClassInheritsFrom(classId, FDisplayedClasses[i])) rank = static_cast<int32_t>(i);
    // In the list, -2 means not asked yet and -1 asked without a match. For class 12 an empty list
    // grows to 13 entries, twelve of them still -2.
    if (index >= FClassRanks.size()) FClassRanks.resize(index + 1, -2);
    FClassRanks[index] = rank;
    return rank;
}

// Null means that the object has no record here or the frame has no slot. A record alone does not
// mean there is a node; FindNode checks that.
TTreeNodeRecord* TframeTreeView::FindNodeInfo(const TOBPersistent* object) const {
    if (!object || FSlot < 0) return nullptr;
    return static_cast<TTreeNodeRecord*>(TagManager().GetTagPointer(object, FSlot));
}

TTreeNodeRecord& TframeTreeView::GetNodeInfo(const TOBPersistent* object) {
    // A record needs the slot even before the frame is active.
    if (FSlot < 0) FSlot = TagManager().RegisterWindow(this);
    TTreeNodeRecord* fresh = nullptr;
    if (FFreeRecords.empty()) {
        // The tags keep plain pointers to the records, so FRecords must be a container that does
        // not move its elements as it grows.
        fresh = &FRecords.emplace_back();
    } else {
        fresh = FFreeRecords.back();
        FFreeRecords.pop_back();
        *fresh = TTreeNodeRecord();
    }
    // An object that already has a record keeps it and gets that one back; the record prepared
    // here then returns to the free list.
    auto* record = static_cast<TTreeNodeRecord*>(TagManager().KeepTagPointer(object, FSlot, fresh));
    if (record != fresh) FFreeRecords.push_back(fresh);
    return *record;
}

void TframeTreeView::FreeNodeInfo(const TOBPersistent* object) {
    TTreeNodeRecord* record = FindNodeInfo(object);
    if (!record) return;
    // The tag has to go before the record can be reused, or two objects would lead to the same
    // record.
    TagManager().SetTagPointer(object, FSlot, nullptr);
    FFreeRecords.push_back(record);
}

TOBPersistent* TframeTreeView::GetNodeObject(QTreeWidgetItem* node) const {
    return node ? FrameNode(node)->Object : nullptr;
}

QTreeWidgetItem* TframeTreeView::FindNode(const TOBPersistent* object) const {
    const TTreeNodeRecord* record = FindNodeInfo(object);
    // A node marked hidden but still in the tree, as an ancestor or waiting for the pruning, is
    // found as well.
    return record && record->Shown ? record->Node : nullptr;
}

// Both answers are kept per dynamic type and taken from the first object seen of it, so
// IsClassImageOnly must answer alike for all objects of one type. The object must not be null.
const TframeTreeView::TTreeClassInfo& TframeTreeView::ClassInfo(const TOBPersistent* object) {
    const std::type_info* type = &typeid(*object);
    auto found = FClassInfos.find(type);
    if (found == FClassInfos.end())
        found = FClassInfos
                    .emplace(type, TTreeClassInfo{dynamic_cast<const TModelObject*>(object) != nullptr,
                                                  IsClassImageOnly(object)})
                    .first;
    return found->second;
}

int32_t TframeTreeView::ObjectImageIndex(const TOBPersistent* object) {
    // Most nodes show their class's picture: the question which objects do is asked once per class.
    const int32_t classId = object->GetClassId();
    if (!ClassInfo(object).ImageOnly || classId < 0) return GetObjectImageIndex(object);
    const auto index = static_cast<size_t>(classId);
    if (index >= FClassImages.size()) FClassImages.resize(index + 1, -2);
    // An entry of -2 has not been asked for yet. Objects whose class does not settle the picture,
    // or whose class id is negative, left above and are asked one by one.
    if (FClassImages[index] == -2) FClassImages[index] = GetClassImageIndex(classId);
    return FClassImages[index];
}

void TframeTreeView::AddPopupItems(const std::vector<QAction*>& items) {
    FPopupItems.insert(FPopupItems.end(), items.begin(), items.end());
}

const QIcon& TframeTreeView::Icon(int32_t imageIndex) {
    auto found = FIcons.find(imageIndex);
    if (found == FIcons.end()) found = FIcons.emplace(imageIndex, ImageIcon(imageIndex)).first;
    return found->second;
}

void TframeTreeView::SetNodeImage(QTreeWidgetItem* node, int32_t imageIndex, int32_t /*selectedImageIndex*/) {
    // Qt draws the selected state of the same picture itself.
    if (FrameNode(node)->Image == imageIndex) return;
    // An index that has not changed returned above and costs no repaint. As a new node starts with
    // -2, its first picture gets through.
    FrameNode(node)->Image = imageIndex;
    FrameNode(node)->SetPicture(Icon(imageIndex));
}

int32_t TframeTreeView::GetNodeImageIndex(QTreeWidgetItem* node) const {
    // Gives -1 for no node and -2 for a node that has had no picture yet.
    return node ? FrameNode(node)->Image : -1;
}

void TframeTreeView::SetNodeCaption(QTreeWidgetItem* node, const QString& caption) {
    if (FrameNode(node)->Caption == caption) return;
    // The counter rises when a node is made, moved, renamed or deleted, but not for a new picture
    // or a new folder.
    ++FNodeTouches;
    FrameNode(node)->SetCaption(caption);
    if (!SortsAsItGoes()) return;
    // The siblings stay in order: the renamed node moves to its place.
    QTreeWidgetItem* parent = node->parent() ? node->parent() : RootNode();
    // Taking a node out of the control loses its selection and expansion, so both are read before
    // and set again after.
    const bool selected = node->isSelected();
    const bool expanded = node->isExpanded();
    const int index = parent->indexOfChild(node);
    // Comparing with the two neighbours is enough, as the other siblings are in order. In A, C, E
    // a rename of C to D stays in place; a rename to F finds E less than F, so the node is taken
    // out and inserted behind E.
    const bool inPlace = (index == 0 || !(*node < *parent->child(index - 1))) &&
                         (index + 1 >= parent->childCount() || !(*parent->child(index + 1) < *node));
    if (inPlace) return;
    parent->takeChild(index);
    InsertSorted(parent, node);
    node->setExpanded(expanded);
    node->setSelected(selected);
}

bool TframeTreeView::SortsAsItGoes() const {
    // Detached nodes are cheap to place one by one, mostly behind their last sibling; sorted once in
    // the control instead, every level would be taken out and put back.
    return FSortSuspend == 0 || FFillRoot;
}

// The children must be in order already and the node must not be among them. A node equal to
// others goes behind them.
void TframeTreeView::InsertSorted(QTreeWidgetItem* parent, QTreeWidgetItem* node) {
    int low = 0;
    int high = parent->childCount();
    if (high == 0 || !(*node < *parent->child(high - 1))) {
        parent->insertChild(high, node);
        return;
    }
    // Finds the first child greater than the node. For B in A, C, D: middle 1 is C, so high
    // becomes 1; middle 0 is A, so low becomes 1, and B goes to index 1.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (*node < *parent->child(middle))
            high = middle;
        else
            low = middle + 1;
    }
    parent->insertChild(low, node);
}

void TframeTreeView::SortChildren(QTreeWidgetItem* parent) {
    // Without recursion: take the children out, order them, put them back.
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    // Works on the direct children only; equal nodes keep the order they had.
    std::stable_sort(children.begin(), children.end(),
                     [](QTreeWidgetItem* a, QTreeWidgetItem* b) { return *a < *b; });
    parent->addChildren(children);
}

QTreeWidgetItem* TframeTreeView::AddObject(QTreeWidgetItem* parent, TOBPersistent* object,
                                           const QString& caption, bool show) {
    QString text = caption;
    // An empty caption stands for the object's own name. The static_cast is valid because
    // ClassInfo found by dynamic_cast that objects of this type are model objects.
    if (text.isEmpty() && object && ClassInfo(object).Model)
        text = QString::fromStdString(static_cast<const TModelObject*>(object)->GetName());
    return UpdateNode(parent, object, text, show);
}

// Brings the node of one object to the wanted state and returns it, or null when the object is
// null, hidden or in destruction. A null parent means the top level. The record is the link
// between calls: a second call for the same object changes the node and does not add another.
QTreeWidgetItem* TframeTreeView::UpdateNode(QTreeWidgetItem* parent, TOBPersistent* object,
                                            const QString& caption, bool show) {
    if (!object) return nullptr;
    // An object not shown that has no node costs no record: a tree that shows few of many objects (a
    // selection frame's) is filled without one for each of the others.
    if (!show && !FindNodeInfo(object)) return nullptr;
    const int32_t imageIndex = ObjectImageIndex(object);
    TTreeNodeRecord& record = GetNodeInfo(object);
    // DeleteNode frees the record together with the node; FreeNodeInfo is for a record that has
    // none.
    if (object->GetState() == osDestruction) {
        // A node must never outlive its object.
        if (record.Shown && record.Node)
            DeleteNode(record.Node);
        else
            FreeNodeInfo(object);
        return nullptr;
    }
    QTreeWidgetItem* root = RootNode();
    QTreeWidgetItem* newParent = parent ? parent : root;
    if (show) {
        QTreeWidgetItem* node = record.Node;
        if (record.Shown && node) {
            // In the control a top-level node has no parent(), so the root stands in for it and
            // the comparison below also works at the top level.
            QTreeWidgetItem* oldParent = node->parent() ? node->parent() : root;
            if (oldParent != newParent) {
                ++FNodeTouches;
                const bool parentExpanded = parent && parent->isExpanded();
                const bool selected = node->isSelected();
                const bool expanded = node->isExpanded();
                oldParent->takeChild(oldParent->indexOfChild(node));
                if (SortsAsItGoes())
                    InsertSorted(newParent, node);
                else
                    newParent->addChild(node);
                node->setExpanded(expanded);
                node->setSelected(selected);
                if (parent) parent->setExpanded(parentExpanded);
            }
            // The move above placed the node by its old caption. If the caption differs, this call
            // places it once more among its new siblings.
            SetNodeCaption(node, caption);
        } else {
            ++FNodeTouches;
            const int32_t rank = GetDisplayedClassRank(object->GetClassId());
            // The node is made all the same; with rank -1 it sorts among the folders.
            if (rank < 0)
                Trace("Tree view " + std::string(typeid(*this).name()) +
                          " debug error: Unregistered displayed class " + object->GetClassName(),
                      tlError);
            node = new TTreeFrameNode(object, rank);
            // Set before the insertion, which compares captions. The member is written directly
            // because SetNodeCaption would look for the node among its siblings, where it is not
            // yet.
            FrameNode(node)->Caption = caption;
            // Given before the node joins the tree, so that the tree hears of it once.
            SetNodeImage(node, imageIndex, imageIndex);
            if (SortsAsItGoes())
                InsertSorted(newParent, node);
            else
                newParent->addChild(node);
            record.Node = node;
            record.Shown = true;
        }
        SetNodeImage(node, imageIndex, imageIndex);
        // Takes back an earlier hide, so a pruning still to come leaves the node alone.
        record.Hidden = false;
        return node;
    }
    if (!record.Shown || !record.Node) return nullptr;
    QTreeWidgetItem* node = record.Node;
    if (node->childCount() > 0) {
        // It stays as the ancestor of shown objects.
        SetNodeCaption(node, caption);
        SetNodeImage(node, imageIndex, imageIndex);
    }
    record.Hidden = true;
    TTreeNodeRecord* current = &record;
    // Removes the node and then each parent that is left empty and was itself marked hidden. If A
    // was hidden while it still had the child B, hiding B deletes B and then A. The walk ends at a
    // folder, at a shown parent or at one with other children.
    while (current && current->Node && current->Node->childCount() == 0 && current->Hidden) {
        QTreeWidgetItem* parentNode = current->Node->parent();
        // While pruning is open nothing is deleted; the count just tells EndPruning that a walk is
        // needed.
        if (FPruneNesting > 0) {
            ++FPrunedCount;
            break;
        }
        DeleteNode(current->Node);
        // The parent was read before the deletion, as the deleted node and its record can no
        // longer be asked.
        TOBPersistent* parentObject = parentNode ? FrameNode(parentNode)->Object : nullptr;
        current = parentObject ? FindNodeInfo(parentObject) : nullptr;
        // Goes on only if the record of the parent's object names this very node.
        if (current && current->Node != parentNode) current = nullptr;
    }
    return nullptr;
}

void TframeTreeView::AddFolderNode(QTreeWidgetItem*& field, QTreeWidgetItem* parent, int32_t imageIndex,
                                   int32_t selectedImageIndex, const QString& caption, bool enabled) {
    // The field is both the result and the guard: while it holds a node, further calls do nothing.
    if (!enabled || field) return;
    // Without an object the folder has no record, so neither hiding nor pruning removes it.
    auto* node = new TTreeFrameNode(nullptr, -1);
    node->Caption = caption;
    SetNodeImage(node, imageIndex, selectedImageIndex);
    QTreeWidgetItem* newParent = parent ? parent : RootNode();
    if (SortsAsItGoes())
        InsertSorted(newParent, node);
    else
        newParent->addChild(node);
    field = node;
}

// Qt deletes the children along with an item and tells no one here, so the records of the whole
// subtree are freed beforehand.
void TframeTreeView::FreeRecordsOfSubtree(QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i)
        FreeRecordsOfSubtree(node->child(i));
    NodeDeleted(node);
}

void TframeTreeView::DeleteNode(QTreeWidgetItem* node) {
    if (!node) return;
    ++FNodeTouches;
    FreeRecordsOfSubtree(node);
    // The destructor takes the node out of its parent and deletes its children, so pointers to any
    // node of the subtree are void afterwards.
    delete node;
}

void TframeTreeView::NodeDeleted(QTreeWidgetItem* node) {
    TOBPersistent* object = FrameNode(node)->Object;
    if (!object) return;
    const TTreeNodeRecord* record = FindNodeInfo(object);
    // A record that names another node belongs to that node and is kept.
    if (record && record->Node == node) FreeNodeInfo(object);
}

bool TframeTreeView::CanRemoveEmptyParent(QTreeWidgetItem* /*node*/) {
    // RemoveNodeAndEmptyParents asks this for a parent that has lost its last child; false would
    // end the removal there.
    return true;
}

// --- sorting and pruning

void TframeTreeView::DisableSorting() {
    // Outside a fill, nodes are now added at the end and renamed ones stay where they are, until
    // EnableSorting orders the tree.
    ++FSortSuspend;
}

void TframeTreeView::EnableSorting() {
    // After two DisableSorting calls the first call here goes from 2 to 1 and returns, and the
    // second reaches 0 and sorts. A call without a partner does nothing.
    if (FSortSuspend == 0 || --FSortSuspend > 0) return;
    // During a fill the nodes were put in their places one by one, so there is nothing left to
    // sort.
    if (!FFillRoot) tvObjects->sortItems(0, Qt::AscendingOrder);
}

QTreeWidgetItem* TframeTreeView::RootNode() const {
    return FFillRoot ? FFillRoot : tvObjects->invisibleRootItem();
}

void TframeTreeView::BeginPruning() {
    ++FPruneNesting;
}

void TframeTreeView::EndPruning() {
    // Only the outermost call walks the tree, and only if a node was hidden in the meantime.
    if (FPruneNesting > 0 && --FPruneNesting == 0 && FPrunedCount > 0) {
        QTreeWidgetItem* root = tvObjects->invisibleRootItem();
        // From the last to the first, since a deletion shifts the nodes behind it.
        for (int i = root->childCount() - 1; i >= 0; --i)
            PruneHidden(root->child(i));
        FPrunedCount = 0;
    }
}

void TframeTreeView::PruneHidden(QTreeWidgetItem* node) {
    // Post-order, so that a parent emptied by the walk goes in the same walk.
    for (int i = node->childCount() - 1; i >= 0; --i)
        PruneHidden(node->child(i));
    TOBPersistent* object = FrameNode(node)->Object;
    // Folders stay even when they are empty, and so does a node that still has children.
    if (node->childCount() > 0 || !object) return;
    const TTreeNodeRecord* record = FindNodeInfo(object);
    if (record && record->Node == node && record->Hidden) DeleteNode(node);
}

// --- selection

TOBPersistent* TframeTreeView::GetSelectedObject() const {
    QTreeWidgetItem* node = tvObjects->currentItem();
    // The current node may be unselected in a multiple selection; the first selected one then
    // counts. A folder gives null.
    if (!node || !node->isSelected()) {
        const QList<QTreeWidgetItem*> selected = tvObjects->selectedItems();
        node = selected.isEmpty() ? nullptr : selected.first();
    }
    return GetNodeObject(node);
}

void TframeTreeView::SelectObject(const TOBPersistent* object) {
    QTreeWidgetItem* node = FindNode(object);
    if (!node) return;
    tvObjects->scrollToItem(node);
    // Signals are not blocked, so a changed selection is announced as if the user had made it.
    tvObjects->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
}

// A negative classId takes objects of every class. With topMost an object is left out when one of
// its ancestors was collected: of a selected parent and its selected child only the parent is
// returned, as the child goes with it.
std::vector<TOBPersistent*> TframeTreeView::CollectSelectedObjects(int32_t classId, bool topMost) const {
    std::vector<TOBPersistent*> objects;
    std::unordered_set<const QTreeWidgetItem*> collected;
    for (QTreeWidgetItemIterator it(tvObjects, QTreeWidgetItemIterator::Selected); *it; ++it) {
        QTreeWidgetItem* node = *it;
        if (topMost) {
            bool below = false;
            // The iterator reaches a parent before its children, so the ancestors have been
            // decided on by now. A selected folder, or an ancestor of another class, was not
            // collected and does not cover what is below it.
            for (QTreeWidgetItem* up = node->parent(); up && !below; up = up->parent())
                below = collected.count(up) > 0;
            if (below) continue;
        }
        TOBPersistent* object = GetNodeObject(node);
        if (!object || (classId >= 0 && !object->InheritsFrom(classId))) continue;
        collected.insert(node);
        objects.push_back(object);
    }
    return objects;
}

// Has to be asked while the node is still in the tree. Among A, B, C the neighbour of B is C and
// that of C is B; a node without siblings gives the item shown below it.
TOBPersistent* TframeTreeView::GetNeighbourObject(QTreeWidgetItem* node) const {
    if (!node) return nullptr;
    QTreeWidgetItem* parent = node->parent() ? node->parent() : tvObjects->invisibleRootItem();
    const int index = parent->indexOfChild(node);
    if (index + 1 < parent->childCount()) return GetNodeObject(parent->child(index + 1));
    if (index > 0) return GetNodeObject(parent->child(index - 1));
    return GetNodeObject(tvObjects->itemBelow(node));
}

void TframeTreeView::RemoveNodeAndEmptyParents(QTreeWidgetItem* node,
                                               const std::function<void(TOBPersistent*)>& callback) {
    while (node) {
        // The callback runs while the node still exists, and it must not delete the node, which is
        // used again below.
        if (TOBPersistent* object = GetNodeObject(node); object && callback) callback(object);
        QTreeWidgetItem* parent = node->parent();
        DeleteNode(node);
        node = parent && parent->childCount() == 0 && CanRemoveEmptyParent(parent) ? parent : nullptr;
    }
}

void TframeTreeView::AnnounceSelection(TNotificationMessage kind) {
    // The option bit must be set for the frame to announce at all. A hidden frame stays silent.
    if (!(FNotifyOptions & noAnnounceSelection) || !isVisible()) return;
    if (parentWidget() && !parentWidget()->isVisible()) return;
    TOBPersistent* object = GetSelectedObject();
    if (!object) return;
    // The frame names itself as the sender, and HandleNotification ignores selections sent by tree
    // frames, so the announcement does not come back.
    WindowNotifier().Notify(kind, object, this);
    ShowSelectedObject(object);
}

void TframeTreeView::RestrictSelectionToSiblings() {
    QTreeWidgetItem* current = tvObjects->currentItem();
    const QList<QTreeWidgetItem*> selected = tvObjects->selectedItems();
    if (!current || selected.size() < 2) return;
    // One command works on the objects of one parent: a node of another parent leaves the selection.
    const QSignalBlocker blocker(tvObjects);
    // Deselecting with signals blocked does not start SelectionChanged again. Top-level nodes all
    // have a null parent and count as siblings.
    for (QTreeWidgetItem* node : selected)
        if (node->parent() != current->parent()) node->setSelected(false);
}

void TframeTreeView::SelectionChanged() {
    if (FClearing) return;
    if (FSiblingSelection) RestrictSelectionToSiblings();
    // In a multiple selection the current node need not be selected itself.
    QTreeWidgetItem* current = tvObjects->currentItem();
    if (current && !current->isSelected()) {
        const QList<QTreeWidgetItem*> selected = tvObjects->selectedItems();
        if (selected.isEmpty()) return;
    }
    AnnounceSelection(nmShowOrSelect);
}

void TframeTreeView::DoubleClicked(QTreeWidgetItem* item) {
    // FExpanding is set while DropObjects opens the target, and a double click is ignored for that
    // time.
    if (FExpanding || !item || tvObjects->selectedItems().isEmpty()) return;
    // A handler replaces the default entirely: neither the announcement nor the editing below
    // takes place.
    if (OnDoubleClick) {
        OnDoubleClick(*this);
        return;
    }
    AnnounceSelection(nmShowOrSelect);
    if (FNotifyOptions & noAnnounceSelection) EditSelectedObject();
}

void TframeTreeView::ObjectSelected(TOBPersistent* object) {
    // Reached when a notification has selected the node; it shows the object without announcing
    // it.
    ShowSelectedObject(object);
}

// --- the window notifier

bool TframeTreeView::event(QEvent* event) {
    // The notifier's messages arrive as Qt events of a type of their own, which is what allows the
    // cast below.
    if (event->type() != TWindowNotificationEvent::EventType()) return QWidget::event(event);
    const auto& notification = static_cast<const TWindowNotificationEvent&>(*event);
    HandleNotification(notification.GetKind(), notification.GetObject(), notification.GetSender());
    return true;
}

void TframeTreeView::HandleNotification(TNotificationMessage kind, TObject* object, TObject* sender) {
    auto* persistent = dynamic_cast<TOBPersistent*>(object);
    // Before the activation and after the deactivation notifications have no effect.
    if (!persistent || !FActive) return;
    const bool fromHere = sender == static_cast<TObject*>(this);
    switch (kind) {
    case nmChanged:
        // The cut list holds pointers to objects, so a change or a destruction, whoever sent it,
        // drops the pending cut.
        CancelDrag();
        if ((FNotifyOptions & noFollowChanged) && !fromHere && persistent->GetStorage())
            UpdateObject(persistent);
        break;
    case nmCreated:
        if ((FNotifyOptions & noFollowCreated) && !fromHere && persistent->GetStorage()) {
            const TTreeNodeRecord* record = FindNodeInfo(persistent);
            // An object that already has a node, for example from a fill, is not updated a second
            // time.
            if (!record || !record->Shown) UpdateObject(persistent);
        }
        break;
    case nmDestroyed: {
        CancelDrag();
        if (!(FNotifyOptions & noFollowDeleted) || fromHere) break;
        const TTreeNodeRecord* record = FindNodeInfo(persistent);
        if (record && record->Shown && record->Node)
            DeleteNode(record->Node);
        else if (record)
            // A record of an object that goes would be found again by a new object at its address.
            FreeNodeInfo(persistent);
        break;
    }
    case nmShowOrSelect:
    case nmGoTo:
        // Selections made in another tree frame are not followed, or two trees would drive each
        // other.
        if ((FNotifyOptions & noFollowSelect) && !dynamic_cast<TframeTreeView*>(sender)) {
            if (QTreeWidgetItem* node = FindNode(persistent)) {
                tvObjects->scrollToItem(node);
                tvObjects->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
                ObjectSelected(persistent);
            }
        }
        break;
    }
}

// --- drag and drop, cut and paste

void TframeTreeView::CancelDrag() {
    // Drops a pending cut; a drag already running has its own list and goes on.
    FCutList.reset();
}

namespace {

std::vector<TModelObject*> TreeFrameModelObjects(const std::vector<TOBPersistent*>& objects) {
    std::vector<TModelObject*> models;
    // Persistent objects that are not model objects are left out, and the rest keep their order.
    for (TOBPersistent* object : objects)
        if (auto* model = dynamic_cast<TModelObject*>(object)) models.push_back(model);
    return models;
}

} // namespace

void TframeTreeView::StartDrag() {
    CancelDrag();
    if (!FObjectMovesEnabled) return;
    // Only the topmost nodes are taken, as their children move with them. The drag takes ownership
    // of the list in setMimeData.
    auto* list = new TDraggedObjectList(TreeFrameModelObjects(CollectSelectedObjects(-1, true)));
    auto* drag = new QDrag(tvObjects);
    drag->setMimeData(list);
    drag->exec(Qt::MoveAction);
    // The last DragOver may have started the timer, and a drag dropped elsewhere or given up does
    // not reach Drop to stop it.
    tmDragging->stop();
}

void TframeTreeView::SetObjectMovesEnabled(bool enabled) {
    FObjectMovesEnabled = enabled;
    tvObjects->setDragEnabled(enabled);
    tvObjects->setAcceptDrops(enabled);
    tvObjects->setDragDropMode(enabled ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
    // Otherwise a cut made earlier could be pasted once moves are enabled again.
    if (!enabled) CancelDrag();
}

void TframeTreeView::CutSelection() {
    CancelDrag();
    if (!FObjectMovesEnabled) return;
    // The nodes stay where they are; the objects are merely remembered until PasteCut moves them.
    FCutList = std::make_unique<TDraggedObjectList>(TreeFrameModelObjects(CollectSelectedObjects(-1, true)));
}

bool TframeTreeView::PasteCut() {
    if (!FCutList || !FObjectMovesEnabled) return false;
    tvObjects->setUpdatesEnabled(false);
    // Notifications handled meanwhile cancel whatever cut is pending: this one is out of their reach.
    std::unique_ptr<TDraggedObjectList> list = std::move(FCutList);
    bool pasted = false;
    {
        // When the drop throws, the cut is pending again and the control repaints again.
        TUndoOnFailure undoOnFailure([&] {
            FCutList = std::move(list);
            tvObjects->setUpdatesEnabled(true);
        });
        pasted = DropObjects(list->GetObjects(), GetSelectedObject(), true);
    }
    // A cut is used once.
    if (!pasted) FCutList = std::move(list);
    tvObjects->setUpdatesEnabled(true);
    return pasted;
}

// Asks DropObject about every object before the first one is moved, so one refusal leaves all in
// place. With perform false it is just this test, which DragOver uses for the node under the
// pointer.
bool TframeTreeView::DropObjects(const std::vector<TModelObject*>& objects, TOBPersistent* target,
                                 bool perform) {
    if (objects.empty()) return false;
    for (TModelObject* object : objects)
        if (!DropObject(object, target, false)) return false;
    if (!perform) return true;
    DoInTransaction(
        [&] {
            // From the last to the first: where DropObject puts an object directly behind the
            // target T, handling C, B, A gives T, A, B, C.
            for (auto it = objects.rbegin(); it != objects.rend(); ++it)
                DropObject(*it, target, true);
        },
        SDragDropListException, true);
    // The model's own notifications come later; the moved nodes go to their new parents now, so that
    // they can be brought into view and selected under the target.
    std::vector<QTreeWidgetItem*> moved;
    for (TModelObject* object : objects) {
        UpdateObject(object);
        if (QTreeWidgetItem* node = FindNode(object)) moved.push_back(node);
    }
    if (!moved.empty()) {
        if (QTreeWidgetItem* parent = moved.front()->parent(); parent && !parent->isExpanded()) {
            FExpanding = true;
            parent->setExpanded(true);
            FExpanding = false;
        }
        tvObjects->scrollToItem(moved.front());
        tvObjects->clearSelection();
        // NoUpdate moves the current node without selecting it; the loop then selects all moved
        // nodes, this one included.
        tvObjects->setCurrentItem(moved.front(), 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem* node : moved)
            node->setSelected(true);
    }
    return true;
}

bool TframeTreeView::DragOver(const QMimeData* mimeData, const QPoint& point) {
    const int y = point.y();
    const int height = tvObjects->viewport()->height();
    QTreeWidgetItem* item = tvObjects->itemAt(point);
    // In a viewport 300 high the bands are 0 to 20 and 280 downwards. A closed node with children
    // starts the timer too, so that it opens under a resting pointer.
    if ((y >= 0 && y <= TreeScrollBand) || y >= height - TreeScrollBand ||
        (item && !item->isExpanded() && item->childCount() > 0))
        tmDragging->start(TreeScrollFirstDelayMs);
    if (!dynamic_cast<const TDraggedObjectList*>(mimeData)) return false;
    if (!item) return false;
    // For a folder the target is null, and DropObject decides whether it accepts that.
    return DropObjects(TDraggedObjectList::ObjectsOf(mimeData), GetNodeObject(item), false);
}

void TframeTreeView::Drop(const QMimeData* mimeData, const QPoint& point) {
    // The tree must not scroll or open a node after the drop.
    tmDragging->stop();
    QTreeWidgetItem* item = tvObjects->itemAt(point);
    if (!item) return;
    try {
        DropObjects(TDraggedObjectList::ObjectsOf(mimeData), GetNodeObject(item), true);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QString(), QString::fromStdString(e.what()));
    }
}

void TframeTreeView::DraggingTimer() {
    tmDragging->stop();
    // A timer brings no position, so the cursor is asked where it is now, which may differ from
    // the last DragOver.
    const QPoint point = tvObjects->viewport()->mapFromGlobal(QCursor::pos());
    const int height = tvObjects->viewport()->height();
    QScrollBar* bar = tvObjects->verticalScrollBar();
    if (point.y() >= 0 && point.y() <= TreeScrollBand) {
        bar->setValue(bar->value() - bar->singleStep());
        // The next step is started here, so scrolling goes on while the pointer rests in the band.
        tmDragging->start(TreeScrollNextDelayMs);
    } else if (point.y() >= height - TreeScrollBand && point.y() <= height) {
        bar->setValue(bar->value() + bar->singleStep());
        tmDragging->start(TreeScrollNextDelayMs);
    } else if (QTreeWidgetItem* item = tvObjects->itemAt(point);
               item && !item->isExpanded() && item->childCount() > 0) {
        // Opening happens once, so the timer is not started again.
        item->setExpanded(true);
    }
}

} // namespace kord
