#pragma once
// The reusable frame that shows model objects as a tree and keeps it current while the model changes,
// here and in every other program on the same database. It owns no model data: a concrete tree says
// which objects appear, under which parent, with which caption, and what dropping one object on another
// means. The frame keeps one node record per object (through the tag manager, so one object can have a
// node in every open tree), follows the window notifier, sorts by class rank and caption, and moves
// objects by drag and drop or cut and paste, each move in one transaction.
#include "rtl/Object.h"
#include "rtl/WindowNotifier.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <vector>

class QAction;
class QIcon;
class QMimeData;
class QPoint;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kord {

class TOBPersistent;
class TModelObject;
class TDraggedObjectList;

// Option bits of a tree (SetNotifyOptions).
inline constexpr uint8_t noFollowSelect = 1;
inline constexpr uint8_t noFollowChanged = 2;
inline constexpr uint8_t noFollowCreated = 4;
inline constexpr uint8_t noFollowDeleted = 8;
inline constexpr uint8_t noAnnounceSelection = 16;
inline constexpr uint8_t DefaultNotifyOptions = 0x1F;

extern const char* const SDragDropListException; // "Drag drop list exception"

// What a tree knows of one object it has touched.
struct TTreeNodeRecord {
    QTreeWidgetItem* Node = nullptr;
    // The node exists and stands for the object.
    bool Shown = false;
    // The object is not wanted any more; its node stays only while it still has children.
    bool Hidden = false;
};

class TframeTreeView : public QWidget, public TObject {
public:
    explicit TframeTreeView(QWidget* parent = nullptr);
    ~TframeTreeView() override;
    TframeTreeView(const TframeTreeView&) = delete;
    TframeTreeView& operator=(const TframeTreeView&) = delete;

    // For the owners of a tree.
    void SetNotifyOptions(uint8_t options) { FNotifyOptions = options; }
    uint8_t GetNotifyOptions() const { return FNotifyOptions; }
    virtual void Activate();
    virtual void Deactivate();
    virtual void Rebuild();
    bool GetActive() const { return FActive; }

    QTreeWidget* GetTreeControl() const { return tvObjects; }
    TOBPersistent* GetSelectedObject() const;
    // Makes the object's node visible and selects it; nothing when it has none.
    void SelectObject(const TOBPersistent* object);
    // The objects of the selected nodes in tree order, of the class (every class for -1); with topMost
    // a node below one already collected is left out.
    std::vector<TOBPersistent*> CollectSelectedObjects(int32_t classId, bool topMost) const;
    // The object of the next sibling, else the previous one, else of the next visible node.
    TOBPersistent* GetNeighbourObject(QTreeWidgetItem* node) const;
    // Calls back with the node's object, deletes the node, and goes on with each parent left empty that
    // may be removed.
    void RemoveNodeAndEmptyParents(QTreeWidgetItem* node,
                                   const std::function<void(TOBPersistent*)>& callback);
    void AnnounceSelection(TNotificationMessage kind);

    // Whether the objects may all go onto the target and, with perform, moves them in one transaction.
    // A refusal of any object refuses them all and writes nothing.
    bool DropObjects(const std::vector<TModelObject*>& objects, TOBPersistent* target, bool perform);
    // Ctrl+X: the top-most selected objects become the pending cut.
    void CutSelection();
    // Ctrl+V: the pending cut goes onto the selected node's object. A refused paste keeps the cut; a
    // failed one raises and keeps it too.
    bool PasteCut();
    bool HasPendingCut() const { return FCutList != nullptr; }
    virtual void CancelDrag();

    virtual void Clear();
    // The node's object, or the collection a folder node stands for.
    virtual TOBPersistent* GetNodeObject(QTreeWidgetItem* node) const;
    // The node of the object when its record says shown.
    virtual QTreeWidgetItem* FindNode(const TOBPersistent* object) const;
    // The record of the object, none when the tree has not touched it.
    TTreeNodeRecord* FindNodeInfo(const TOBPersistent* object) const;
    // The index of the first displayed class the class inherits from; -1 for none.
    int32_t GetDisplayedClassRank(int32_t classId) const;
    // The picture of the node; -1 for none.
    int32_t GetNodeImageIndex(QTreeWidgetItem* node) const;
    const std::vector<int32_t>& GetDisplayedClasses() const { return FDisplayedClasses; }

    // Items that every popup menu of the tree ends with, whoever owns the tree (the object view window
    // adds its tab switches); the tree does not own them.
    void AddPopupItems(const std::vector<QAction*>& items);
    const std::vector<QAction*>& GetPopupItems() const { return FPopupItems; }

    // Taken over by an owner that gives a double click a meaning of its own (a selection frame moves
    // the node to its other tree); the tree then neither announces nor edits on a double click.
    std::function<void(TframeTreeView& sender)> OnDoubleClick;
    // Whether the operator may move objects here by drag and drop or cut and paste (on unless an owner
    // says). A tree that only chooses objects must not change the model behind a dialog's Cancel.
    void SetObjectMovesEnabled(bool enabled);
    bool GetObjectMovesEnabled() const { return FObjectMovesEnabled; }

    // How many nodes the tree has created, moved, renamed or deleted so far (for measurements).
    int64_t GetNodeTouchCount() const { return FNodeTouches; }

protected:
    // What the concrete tree supplies.
    virtual void UpdateObject(TOBPersistent* object) = 0;
    virtual void Fill() = 0;
    virtual void CreateRootNodes() = 0;
    virtual void RegisterNotifications();
    virtual bool DropObject(TModelObject* object, TOBPersistent* target, bool perform) = 0;
    // The tree selected the object because another window announced it.
    virtual void ObjectSelected(TOBPersistent* object);
    virtual void NodeDeleted(QTreeWidgetItem* node);
    virtual bool CanRemoveEmptyParent(QTreeWidgetItem* node);
    // Where the selection is shown (the object view window) and what a double click opens.
    virtual void ShowSelectedObject(TOBPersistent* /*object*/) {}
    virtual void EditSelectedObject() {}

    void RegisterDisplayedClass(int32_t classId);
    // Whether a multiple selection keeps to the siblings of the current node (on unless a tree says).
    void SetSiblingSelection(bool value) { FSiblingSelection = value; }
    // The caption is the object's name when empty.
    QTreeWidgetItem* AddObject(QTreeWidgetItem* parent, TOBPersistent* object, const QString& caption,
                               bool show);
    QTreeWidgetItem* UpdateNode(QTreeWidgetItem* parent, TOBPersistent* object, const QString& caption,
                                bool show);
    void AddFolderNode(QTreeWidgetItem*& field, QTreeWidgetItem* parent, int32_t imageIndex,
                       int32_t selectedImageIndex, const QString& caption, bool enabled);
    TTreeNodeRecord& GetNodeInfo(const TOBPersistent* object);
    void DisableSorting();
    void EnableSorting();
    bool SortingSuspended() const { return FSortSuspend > 0; }
    void BeginPruning();
    void EndPruning();
    // Deletes the node and its subtree, each through NodeDeleted.
    void DeleteNode(QTreeWidgetItem* node);
    // A node's caption and picture; the node moves among its siblings when its caption changes.
    void SetNodeCaption(QTreeWidgetItem* node, const QString& caption);
    void SetNodeImage(QTreeWidgetItem* node, int32_t imageIndex, int32_t selectedImageIndex);

    bool event(QEvent* event) override;

    QTreeWidget* tvObjects = nullptr;
    QTimer* tmDragging = nullptr;

private:
    class TTreeControl;
    friend class TTreeControl;

    void HandleNotification(TNotificationMessage kind, TObject* object, TObject* sender);
    void SelectionChanged();
    void RestrictSelectionToSiblings();
    void DoubleClicked(QTreeWidgetItem* item);
    void StartDrag();
    bool DragOver(const QMimeData* mimeData, const QPoint& point);
    void Drop(const QMimeData* mimeData, const QPoint& point);
    void DraggingTimer();
    bool SortsAsItGoes() const;
    void InsertSorted(QTreeWidgetItem* parent, QTreeWidgetItem* node);
    void SortChildren(QTreeWidgetItem* parent);
    // The parent of the top-level nodes: the control's, or the detached one of a first fill.
    QTreeWidgetItem* RootNode() const;
    void FreeNodeInfo(const TOBPersistent* object);
    void FreeRecordsOfSubtree(QTreeWidgetItem* node);
    void PruneHidden(QTreeWidgetItem* node);
    const QIcon& Icon(int32_t imageIndex);
    int32_t ObjectImageIndex(const TOBPersistent* object);

    std::unique_ptr<TDraggedObjectList> FCutList;
    bool FExpanding = false;
    int32_t FSlot = -1;
    bool FActive = false;
    int32_t FSortSuspend = 0;
    int32_t FPruneNesting = 0;
    int32_t FPrunedCount = 0;
    bool FClearing = false;
    bool FSiblingSelection = true;
    std::vector<int32_t> FDisplayedClasses;
    uint8_t FNotifyOptions = DefaultNotifyOptions;
    // The records the tag manager points at, and those freed for reuse.
    std::deque<TTreeNodeRecord> FRecords;
    std::vector<TTreeNodeRecord*> FFreeRecords;
    // The rank of each class met so far, by class id; -2 when not known yet.
    mutable std::vector<int32_t> FClassRanks;
    // While the first fill runs, the nodes grow under this item outside the control and join it at
    // the end in one insertion: the control then never hears of single nodes.
    QTreeWidgetItem* FFillRoot = nullptr;
    std::unordered_map<int32_t, QIcon> FIcons;
    // What the frame asks of an object's C++ class, once per class: whether it is a model object
    // (named) and whether it shows its class's picture alone.
    struct TTreeClassInfo {
        bool Model = false;
        bool ImageOnly = false;
    };
    const TTreeClassInfo& ClassInfo(const TOBPersistent* object);
    // The answers by C++ class, and the picture of each class by class id (-2 when not known yet).
    std::unordered_map<const std::type_info*, TTreeClassInfo> FClassInfos;
    std::vector<int32_t> FClassImages;
    int64_t FNodeTouches = 0;
    std::vector<QAction*> FPopupItems;
    bool FObjectMovesEnabled = true;
};

} // namespace kord
